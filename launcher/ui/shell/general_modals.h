// Six confirmations not tied to one panel: switching to a retail BIOS the
// build does not contain, a BIOS that blocks PLAY, the two FMV rebuild jobs,
// skipping the launcher on boot and restoring the default settings. Each is a
// modal popup open exactly while its model flag is set; the model's request
// operation raises the flag and its accept and cancel operations clear it.
// The dialogs only show texts and call those operations.
#pragma once

struct LauncherModel;

// The first button of the two BIOS dialogs.
struct GenerateButton {
  const char* label;
  bool enabled;
  const char* tooltip;  // while disabled; null otherwise
};
GenerateButton general_modals_generate_button(const LauncherModel* m);

void draw_bios_switch_modal(LauncherModel* m);    // "Switch BIOS?"
void draw_bios_play_modal(LauncherModel* m);      // "BIOS not ready to Play"
void draw_pgo_modal(LauncherModel* m);            // "Optimize FMV Playback?"
void draw_fmv_timing_modal(LauncherModel* m);     // "Apply FMV Timing Opt?"
void draw_skip_launcher_modal(LauncherModel* m);  // "Skip the launcher on boot?"
void draw_restore_defaults_modal(LauncherModel* m);  // "Restore default settings?"
