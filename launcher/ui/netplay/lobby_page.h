// The lobby (view 7), the waiting room of a netplay match: who sits where
// (lobby_seats.h), the BIOS and memory-card agreements, seat-swap requests,
// the lobby chat, the "Lobby Settings", "Swap seats?" and "Game ROM needed"
// dialogs, the lobby's mods (lobby_mods.h) and the footer with "Leave
// Lobby", the room and mods buttons and the PLAY button that starts the
// match. The page rebuilds a snapshot of the lobby from the provider every
// frame; what it shows and what a click does are plain functions over the
// snapshot and the model. Nothing is drawn or called while netplay is off.
#pragma once
#include <cstddef>

#include "launcher/model/launcher_netplay_records.h"

struct LauncherModel;
struct LauncherTheme;

constexpr int kLobbySeats = 8;
constexpr int kLobbySpectatorSlots = 4;

// The lobby as the provider reports it this frame.
struct LobbySnapshot {
  RecompLauncherCNetplayMember seats[kLobbySeats];  // by seat
  bool seat_occupied[kLobbySeats];                  // holds a member with a name
  RecompLauncherCNetplayMember spectators[kLobbySpectatorSlots];  // by slot
  bool spectator_occupied[kLobbySpectatorSlots];
  int room_size;           // 2..8
  int spectator_capacity;  // 0..4
  int spectator_base;      // seat number of spectator slot 0
  int seated;              // occupied seats among the first room_size
  int not_ready;           // seated non-host players not ready or lacking mods
  char not_ready_names[160];
  int missing_files;  // seated others (not host, not us) with every mod but missing files
  char missing_files_text[256];
  int local_missing;  // files the local player still has to select
  char local_missing_names[160];
  bool needs_rom;  // no verified copy of the game
  bool is_host;
  bool two_console;  // a two-console link lobby
};

void np_lobby_snapshot(LauncherModel* m, LobbySnapshot* out);

// What the page keeps between frames.
extern bool g_lobby_settings_synced;  // Lobby Settings pulled the match settings
// A new launcher run, or a test, starts from scratch.
void lobby_page_reset();

// --- Footer ---

// Why the host's PLAY is disabled (a tooltip), or null when it may start.
const char* lobby_play_blocked_reason(const LobbySnapshot& s);
// The input delay the launcher sets at the start from the highest latency
// (ms) over the other members: delay-sync covers the round trip at 60 Hz plus
// a 3-frame pad; rollback steps by latency bands.
int lobby_auto_input_delay(int latency_ms, bool rollback);
// Rollback's prediction runway for delay D.
int lobby_auto_prediction(int delay);
// The highest latency over the members other than the local player; 0 none.
int lobby_highest_latency(const LauncherModel* m);
// PLAY: the match settings the start needs, then the provider's start; the
// status line tells how it went. A waiting launch record launches at once.
void lobby_start_match(LauncherModel* m);
// "Leave Lobby".
void lobby_leave(LauncherModel* m);
// "Settings" / "Room Info".
void lobby_open_settings(LauncherModel* m);

// --- Seat swaps ---

// Answers a request the player declined to see (within the 30 seconds
// after "Keep my seat"); true when one waits for the "Swap seats?" dialog,
// its name and the seat asked about filled in.
bool lobby_take_swap_request(LauncherModel* m, double now, char* name, size_t size, int* seat);
void lobby_answer_swap(LauncherModel* m, bool accept, double now);
// The whole seconds left of the decline window, plus one; 0 after it.
int lobby_decline_seconds_left(double now);
// The dialog's second line for a request about `seat` ("" for none).
void lobby_swap_where(const LobbySnapshot& s, int seat, char* out, size_t size);

// --- Agreements ---

enum LobbyBiosAgreement {
  kLobbyBiosNone = 0,  // nothing to say: no host seated, or not a PlayStation game
  kLobbyBiosOpen,      // the host chose the open BIOS
  kLobbyBiosRetail,    // every seated player has the retail BIOS
  kLobbyBiosLacking,   // someone lacks it: the open BIOS is used
};
LobbyBiosAgreement lobby_bios_agreement(const LauncherModel* m, const LobbySnapshot& s);
// The slot-1 memory card is enabled and, when inspected, usable.
bool lobby_slot1_card_usable(const LauncherModel* m);
// P2 brings their card this match: the note under the seats ("" for none).
void lobby_p2_card_note(const LauncherModel* m, const LobbySnapshot& s, char* out, size_t size);

// --- Lobby Settings ---

// The match settings from the provider into the model: guests every frame,
// the host once per opening.
void lobby_settings_pull(LauncherModel* m, bool is_host);
void lobby_set_input_delay(LauncherModel* m, int frames);
void lobby_set_input_prediction(LauncherModel* m, int frames);
// A LAN lobby's address split at its last ':' ("7777" without a port).
void lobby_split_address(const char* address, char (&host)[64], char (&port)[16]);

// --- Game ROM needed ---

// The dialog's first line and, when the last check refused a file, its
// warning ("" otherwise).
void lobby_rom_needed_text(const LauncherModel* m, char* line, size_t line_size, char* warning, size_t warning_size);
void lobby_pick_game_rom(LauncherModel* m);

void draw_lobby(LauncherModel* m, const LauncherTheme* theme);
// The footer items of view 7 on the row that starts at (left, top) and is
// `width` wide.
void draw_lobby_footer(LauncherModel* m, const LauncherTheme* theme, float left, float top, float width);
// The lobby's dialogs show one at a time: `title` opens while `wanted` once
// no other dialog is open, and closes when no longer wanted. With
// `close_box`, its close box clears that flag. True while drawn; the caller
// ends it with end_flag_modal.
bool lobby_begin_dialog(const char* title, bool wanted, bool* close_box, float width);
// A read-only field whose text can be selected and copied.
void np_copyable_readonly_input(const char* id, const char* text, float width, const LauncherTheme* theme);
