// What differs between the consoles the launcher serves and is not given by
// the host: button set, pad pictures, player limit, save media, the panels of
// each view, media picker patterns, screen kinds and hotkeys. One constant
// profile per console, picked once from the description's console label.
#pragma once
#include <cstdint>

#include "launcher/model/launcher_records.h"

struct LauncherModel;

struct LauncherPadButton {
  const char* label;
  int32_t input;
};

struct LauncherPadMode {
  int32_t id;
  const char* label;
  int32_t input_count;
};

struct LauncherSystemProfile {
  const char* key;          // "psx", "snes", "n64", ...
  const char* label;        // the host's system_label for this console
  const char* media_label;  // "Disc" or "ROM"
  const LauncherPadButton* pad_buttons;
  int32_t button_count;
  const char* pad_image;  // under "assets/img/"; null: "pad.tga"
  const char* pad_image_analog;
  const char* pad_image_digital;
  int32_t max_players;  // 0: no bound
  int32_t key_slots;    // 2: a primary and an alternate key per input
  const LauncherPadMode* pad_modes;
  int32_t pad_mode_count;
  int32_t binds_pads;  // the generic binding table binds pad buttons too
  // Input numbers stored column by column; used when columns x rows equals the
  // active input count.
  const int32_t* bind_grid;
  int32_t bind_grid_columns;
  int32_t bind_grid_rows;
  int32_t per_player_paks;
  int32_t save_kind;  // 0 none, 1 save-RAM file, 2 memory cards
  int32_t save_slots;
  bool (*memcard_preview)();
  int32_t ws_cells_offered;
  int32_t disc_based;
  bool (*disc_fallback)(LauncherModel* model, LauncherDiscInfo* info);
  int32_t hotkey_mask;  // bit n: hotkey n is listed
  const char* const* dashboard_panels;  // null-terminated
  const char* const* settings_panels;
  const char* const* controller_panels;
  const char* const* screen_kinds;  // null: "Raw", "CRT", "Composite", "Trinitron"
  int32_t screen_kind_count;
  const char* const* rom_patterns;
  int32_t rom_pattern_count;
  const char* rom_pattern_label;
  const char* const* renderer_labels;  // two labels, or null: "Software", "OpenGL"
  int32_t fixed_sample_rate;
  const char* brand_image;     // null: "brand_mark.tga"; empty: none
  const char* wordmark_image;  // null: none
};

extern const LauncherSystemProfile kSystemProfilePsx;
extern const LauncherSystemProfile kSystemProfileSnes;
extern const LauncherSystemProfile kSystemProfileN64;
extern const LauncherSystemProfile kSystemProfileGenesis;
extern const LauncherSystemProfile kSystemProfileGba;
extern const LauncherSystemProfile kSystemProfileNes;
extern const LauncherSystemProfile kSystemProfileGbc;
extern const LauncherSystemProfile kSystemProfileGb;
extern const LauncherSystemProfile kSystemProfileNds;
extern const LauncherSystemProfile kSystemProfileSmsgg;
extern const LauncherSystemProfile kSystemProfileVb;

// The PlayStation map-all order of the 24 inputs.
extern const int32_t kPsxGamepadBindOrder[24];

// Whole-text comparison folding only A-Z; false when either text is null.
bool lps_streq_ci(const char* a, const char* b);
// The profile for a description: by its console label, else by the offered
// switches that only a disc console sets, else the SNES profile.
const LauncherSystemProfile* launcher_profile_pick(const RecompLauncherCGameDesc* desc);
