// The launcher's whole state as one plain record: what it knows of the game
// (copied from the host's description), the console profile, the media, the
// live settings the user edits, the view and the action that ends the run,
// prompts, the worker job's visible state, the netplay page state, the
// binding labels and the capture state. Built by launcher_model_init, edited
// only on the launcher's UI thread, handed back by launcher_model_commit.
//
// The core operations (start-up, hand-back, views, media choice and
// verification, restore defaults) are declared here; each family of further
// operations has its own header and source beside this one.
#pragma once
#include <cstdint>

#include "launcher/model/launcher_netplay_state.h"
#include "launcher/model/launcher_netplay_table.h"
#include "launcher/model/launcher_profiles.h"
#include "launcher/model/launcher_records.h"

enum LauncherView {
  kLauncherViewDashboard = 0,
  kLauncherViewSettings = 1,
  kLauncherViewController = 2,
  kLauncherViewNetplay = 3,
  kLauncherViewMods = 4,
  kLauncherViewAssistTools = 5,
  kLauncherViewCredits = 6,
  kLauncherViewLobby = 7,
  kLauncherViewNetplayMode = 8,
  kLauncherViewSignIn = 9,
};

enum LauncherAction {
  kLauncherActionNone = 0,
  kLauncherActionPlay = 1,
  kLauncherActionQuit = 2,
  kLauncherActionRelaunch = 3,  // start the rebuilt executable
};

constexpr int kLauncherMaxDiscs = 8;
constexpr int kLauncherLabelSize = 32;

struct LauncherMemcardSlot {
  uint16_t used_mask;  // bit n: block n + 1 in use
  bool new_card;
  bool usable;
  bool inspected;
};

struct LauncherTpakSlot {
  LauncherTpakInfo info;
  bool valid;
};

// The description as the launcher uses it: a copy whose texts and lists stay
// the host's pointers, cleaned at start-up (defaults for missing texts, counts
// clamped, a list's pointer and count kept only together, the setup block
// only in setup mode), and what the launcher keeps beside it.
struct LauncherGameInfo {
  RecompLauncherCGameDesc desc;
  bool has_desc;
  bool netplay_on;                 // netplay_enabled and a table
  bool netplay_activity_reported;  // netplay_activity was told 1
  int chord_shortcut;              // assist shortcut stored as chords; -1 none
  char password[128];              // the game password as shown
  LauncherMemcardSlot memcard[2];
  LauncherTpakSlot tpak[4];
  bool zapper_mouse;
  bool zapper_crosshair;
  bool msu1_offer;
  bool msu1_done;  // the MSU-1 patch was applied or skipped
  bool has_sram;
  char sram_path[1024];  // the save row's file: sram_path, or sram_path_for's for the ROM
  long sram_size;        // the battery RAM the game gives the chosen ROM (sram_size_for); 0 unknown
  bool build_done;
  char rebuilt_exe[512];
};

struct LauncherPatchState {
  char message[80];
  char effective_rom[512];  // the prepared patched ROM, or empty
  char patched_sha1[41];
};

struct LauncherRomState {
  bool set;
  char path[512];
  char sha1[41];  // lower-case hex of the loaded image, when asked for
  char display_name[128];
  char size_text[48];
  long long size;  // bytes; 0 when empty or unreadable
  bool crc32_matched;
  bool sha256_matched;
  bool sha1_matched;
  char problem[160];  // why the game's loader refuses the file; empty when it takes it
  char warning[160];  // what is wrong with a file the loader takes (cut short); empty when nothing
  // The ROM the launcher was opened on, when that file is gone (moved or
  // deleted) and a remembered one is shown in its place; empty otherwise.
  char missing[512];
};

struct LauncherDiscState {
  int count;     // usable rows of the description's disc list, 0..8
  int selected;  // -1 without a list
  char user_path[kLauncherMaxDiscs][512];
  char label[kLauncherMaxDiscs][kLauncherLabelSize];
  LauncherDiscInfo info;  // of the loaded disc (disc consoles)
};

struct LauncherPrompts {
  bool pgo_confirm;
  bool fmv_timing_confirm;
  bool skip_launcher_confirm;
  bool restore_defaults_confirm;
  bool bios_switch;    // "Switch BIOS?"
  bool bios_not_ready;  // "BIOS not ready to Play"
};

struct LauncherSetupState {
  bool wizard_open;
  bool toolchain_step_done;
  bool auto_download;
  bool toolchain_ready;
  bool update_available;
  bool update_skipped;
  char installed_version[64];
  char latest_version[64];
  char toolchain_zip[512];
};

struct LauncherBiosState {
  bool usable;
  bool warning;
  bool needs_regen;  // a retail BIOS not compiled into this build
  bool not_needed;
  bool error;
  char message[256];
  char pending_path[512];  // awaiting confirmation
  char saved_path[512];    // to go back to
  bool revert_pending;
  bool wizard_hidden;  // the wizard was closed for a job and reopens if it fails
};

struct LauncherJobView {
  bool running;
  float spinner;
  float progress;  // -1: none shown
  char title[128];
  uint32_t token;  // which start of the worker job is this model's
  // The window was closed while the job ran: the launcher closes once the
  // job, and any job it chains, has ended.
  bool close_when_done;
};

struct LauncherPadRuntime {
  int pad_id[8];
  char pad_name[8][64];
};

struct LauncherBindLabels {
  char key[8][24][kLauncherLabelSize];
  char alt_key[8][24][kLauncherLabelSize];
  char pad[8][24][kLauncherLabelSize];
  char camera[12][kLauncherLabelSize];
  char hotkey[18][kLauncherLabelSize];
};

struct LauncherCaptureState {
  bool armed;
  int input;
  int slot;  // 0 primary key, 1 alternate key
  bool pad;
  bool map_all;
  bool map_all_pad;
  int map_all_step;
  bool started;
  bool camera;
  int camera_index;
  bool assist;
  bool hotkey;
  int hotkey_index;
  bool wait_for_rest;  // a pad capture waits until the player's pad is released
  bool mouse;          // a slotted key capture also takes mouse buttons
};

// What the Mods page keeps while the launcher runs; the page writes it
// directly.
enum LauncherModsView {
  kLauncherModsFeatures = 0,
  kLauncherModsPackages = 1,
};
struct LauncherModsPage {
  char search[96];  // shared by both views
  int package;      // selected package index
  int feature;      // selected feature index
  int view;         // LauncherModsView
};

struct LauncherModel {
  LauncherGameInfo info;
  RecompLauncherCSettings quality_baseline;
  bool quality_baseline_taken;
  LauncherPatchState patch;
  int assist_default_keys[8];
  int assist_default_pads[8];
  const LauncherSystemProfile* profile;
  LauncherRomState rom;
  LauncherDiscState disc;
  RecompLauncherCSettings settings;  // live
  RecompLauncherCSettings defaults;
  bool has_defaults;
  bool settings_supported;  // the settings file serves this console

  LauncherView view;
  LauncherAction action;
  int player;  // selected player, 0..7
  LauncherPrompts prompt;
  LauncherSetupState setup;
  LauncherBiosState bios;
  LauncherJobView job;
  char status[256];
  char error[256];
  // What the save row's last Import or Clear did or why it refused (""
  // none); `save_note_refused` when it is a warning: the Import or Clear
  // failed, or its save went where no file keeps it.
  char save_note[1200];
  bool save_note_refused;
  // Why the last binding change the player made (a capture, an unbind, a
  // reset) was not kept, "<file>: <reason>" as its file refused it; "" when
  // it was kept.
  char binding_not_kept[320];

  LauncherNetplayPage np;
  LauncherPadRuntime pads;
  LauncherBindLabels labels;
  LauncherCaptureState capture;
  LauncherModsPage mods;
};

// Start-up: any input may be null. `rom` is the path the host already knows.
void launcher_model_init(LauncherModel* m, const RecompLauncherCSettings* settings,
                         const RecompLauncherCGameDesc* desc, const char* rom);
// Copies the live settings into `out` (when given) and remembers a verified
// cartridge ROM in the ROM sidecar.
void launcher_model_commit(LauncherModel* m, RecompLauncherCSettings* out);

void launcher_model_set_view(LauncherModel* m, int view);
void launcher_model_open_config(LauncherModel* m, int player);
const char* launcher_view_name(int view);

const char* launcher_model_rom_path(const LauncherModel* m);
// What the game's file is called in texts ("ROM", "Disc"; "ROM" when unnamed).
const char* launcher_model_media_label(const LauncherModel* m);
// The prepared patched ROM when there is one, else the ROM: what the host starts.
const char* launcher_model_effective_rom_path(const LauncherModel* m);
bool launcher_model_rom_verified(const LauncherModel* m);
// The description names at least one digest (CRC-32, SHA-256 or SHA-1) the ROM
// is checked against; without one no ROM can verify, nor fail to.
bool launcher_model_rom_checksum_expected(const LauncherModel* m);
void launcher_model_set_rom(LauncherModel* m, const char* path);

int launcher_model_disc_count(const LauncherModel* m);
int launcher_model_disc_selected(const LauncherModel* m);
int launcher_model_disc_number(const LauncherModel* m, int i);
const char* launcher_model_disc_label(LauncherModel* m, int i);
const char* launcher_model_disc_path(const LauncherModel* m, int i);
void launcher_model_select_disc(LauncherModel* m, int i);
void launcher_model_set_disc_path(LauncherModel* m, int i, const char* path);
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int i);
bool launcher_model_disc_ready(const LauncherModel* m, int i);
int launcher_model_discs_ready_count(const LauncherModel* m);
int launcher_model_autofill_sibling_discs(LauncherModel* m);

bool launcher_model_can_restore_defaults(const LauncherModel* m);
void launcher_model_request_restore_defaults(LauncherModel* m);
void launcher_model_restore_defaults(LauncherModel* m);
void launcher_model_cancel_restore_defaults(LauncherModel* m);
