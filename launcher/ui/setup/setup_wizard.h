// The first-run setup wizard of a setup build: a modal over the main view
// that leads from the portable toolchain (where the game asks for that step)
// through the media (a BIOS where the console needs one, then the ROM or the
// disc images) to the job that generates the sources and rebuilds the game.
// It keeps no state of its own: it reads the launcher model, changes it
// through the model's operations and the pickers, and gives way to the
// progress modal while a job runs. Its texts follow the console (SNES, GBA,
// PlayStation or any other).
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// Once per frame while the main view is drawn.
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* theme);

// --- Decisions -------------------------------------------------------------

enum SetupConsole {
  kSetupGeneric = 0,
  kSetupPlayStation = 1,
  kSetupGba = 2,
  kSetupSnes = 3,
};
// From the system label, without regard to case: "PLAYSTATION", "PSX" or
// "PS1"; "GAME BOY ADVANCE" or "GBA"; "SUPER NINTENDO" or "SNES"; else generic.
SetupConsole setup_console_class(const char* system_label);

bool setup_has_bios_step(const LauncherModel* m);
int setup_media_step(const LauncherModel* m);    // 1, or 2 after a BIOS step
int setup_prepare_step(const LauncherModel* m);  // 2, or 3 after a BIOS step
// The toolchain page shows (instead of the media page).
bool setup_shows_toolchain_page(const LauncherModel* m);
// A newer toolchain is offered and was not kept.
bool setup_update_offered(const LauncherModel* m);

// The media page's heading and its text.
void setup_media_intro(const LauncherModel* m, char* heading, size_t heading_size, char* text, size_t text_size);
// The prepare step's heading, help and button.
void setup_prepare_heading(const LauncherModel* m, char* out, size_t size);
const char* setup_prepare_help(const LauncherModel* m);
const char* setup_prepare_label(const LauncherModel* m);
// The prepare button works on the loaded ROM and is enabled.
bool setup_prepare_enabled(const LauncherModel* m);
// The media's tag: "OK" (true) or not.
bool setup_media_ok(const LauncherModel* m);
// The media row: its tag ("OK", "Needed", "Unusable", "Not a ROM") and, for
// a chosen file that cannot be used, why (also the greyed button's tip).
struct SetupMediaVerdict {
  bool ok;
  const char* tag;
  char why[128];
  char warning[192];  // of a file that may still play (cut short); shown under it
};
SetupMediaVerdict setup_media_verdict(const LauncherModel* m);
// The toolchain page's zip row asks for a zip: no build tools are in place,
// an update is offered, or a zip was chosen.
bool setup_zip_needed(const LauncherModel* m);
// The status line is drawn (in the success colour) above the error line
// unless it is empty or the error line already says it (a failed job's last
// word, such as the generator's reason, is part of its error).
bool setup_status_shown(const LauncherModel* m);

// The finish button: shown, its label, enabled, and why it is not.
struct SetupFinishButton {
  bool shown;
  char label[64];
  bool enabled;
  char tooltip[96];  // empty: none
};
SetupFinishButton setup_finish_button(const LauncherModel* m);

// The picker answers the wizard hands out (null: cancelled, ignored).
void setup_zip_chosen(LauncherModel* m, const char* path);
void setup_disc_chosen(LauncherModel* m, const char* path);
// "Back" from the media page to the toolchain page.
void setup_back_to_toolchain(LauncherModel* m);
