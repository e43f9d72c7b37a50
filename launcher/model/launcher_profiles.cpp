/*
 * Describes each console as a constant record of buttons, panels, file patterns and limits, and
 * picks the record that fits a game. base_profile supplies shared defaults, a lambda per console
 * overrides them at compile time, and launcher_profile_pick matches the game's system label before
 * falling back on the options it offers. The records point at the arrays defined above them
 * instead of copying them, so those arrays need static storage, and an edit to a shared array
 * reaches each console that uses it.
 */
#include "launcher/model/launcher_profiles.h"

#include <iterator>

namespace {

// Each number equals the entry's position in its table, and the bind grids refer to buttons by it.
// An entry inserted in the middle would shift the meaning of the grids. The NINTENDO DS, MASTER
// SYSTEM and VIRTUAL BOY profiles use this table too.
constexpr LauncherPadButton kSnesPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},  {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},      {"Start", 10}, {"Select", 11},
};
// Stick directions count as buttons of their own, 16 to 23, which brings the table to the 24
// entries that kPsxGamepadBindOrder arranges.
constexpr LauncherPadButton kPsxPadButtons[] = {
    {"Up", 0},           {"Down", 1},           {"Left", 2},           {"Right", 3},
    {"Triangle", 4},     {"Circle", 5},         {"Cross", 6},          {"Square", 7},
    {"L1", 8},           {"L2", 9},             {"R1", 10},            {"R2", 11},
    {"L3", 12},          {"R3", 13},            {"Start", 14},         {"Select", 15},
    {"L-Stick Up", 16},  {"L-Stick Down", 17},  {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20},  {"R-Stick Down", 21},  {"R-Stick Left", 22},  {"R-Stick Right", 23},
};
// Starts with A, and the D-pad sits at 4 to 7, whereas the other tables have Up to Right at 0 to
// 3. A button number therefore cannot be carried from one console to another.
constexpr LauncherPadButton kN64PadButtons[] = {
    {"A", 0},        {"B", 1},           {"Z", 2},           {"Start", 3},        {"D-Pad Up", 4},
    {"D-Pad Down", 5}, {"D-Pad Left", 6}, {"D-Pad Right", 7}, {"L", 8},            {"R", 9},
    {"C-Up", 10},    {"C-Down", 11},     {"C-Left", 12},     {"C-Right", 13},     {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17},
};
// X, Y, Z and Mode come last so that the first eight entries, Up to Start, form the smaller pad on
// their own.
constexpr LauncherPadButton kGenesisPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},  {"B", 5},
    {"C", 6},  {"Start", 7}, {"X", 8},   {"Y", 9},     {"Z", 10}, {"Mode", 11},
};
constexpr LauncherPadButton kGbaPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
    {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9},
};
// Also the table of both Game Boy profiles, whose pads have the same eight buttons.
constexpr LauncherPadButton kNesPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7},
};

// 8 matches the entries from Up to Start in kGenesisPadButtons and 12 the whole table, so both
// must change together.
constexpr LauncherPadMode kGenesisPadModes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

constexpr int32_t kSnesBindGrid[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Holds each number from 0 to 17 once, 18 cells for the profile's 3 columns by 6 rows. The order
// is D-pad, then A, B, Z and Start, the stick, the C buttons, and finally L and R.
constexpr int32_t kN64BindGrid[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};

// Panel lists end with nullptr because the profile stores only their address. Dropping the
// terminator would let a reader run past the array. The file pattern lists have none and go with a
// count instead.
constexpr const char* kPanelsControllerCommon[] = {"controller_config", nullptr};
constexpr const char* kPanelsDashboardCommon[] = {"game", "controller", nullptr};

constexpr const char* kPanelsSettingsSnes[] = {"video", "audio", "hotkeys", nullptr};
// The default from base_profile. Only the MASTER SYSTEM and VIRTUAL BOY profiles end up with it,
// since the others set their own list.
constexpr const char* kPanelsSettingsStub[] = {"video", "audio", "hotkeys", nullptr};
constexpr const char* kPanelsDashboardPsx[] = {"game", "controller", "save", nullptr};
constexpr const char* kPanelsSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
constexpr const char* kPanelsDashboardN64[] = {"game", "controller", "tpak", nullptr};
constexpr const char* kPanelsSettingsN64[] = {"video", "audio", nullptr};
constexpr const char* kPanelsSettingsGenesis[] = {"video", "audio", nullptr};
constexpr const char* kPanelsSettingsGb[] = {"video", "audio", nullptr};
constexpr const char* kPanelsSettingsGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
constexpr const char* kPanelsSettingsNes[] = {"video", "audio", "system", nullptr};
constexpr const char* kPanelsDashboardNds[] = {"game", "controller", "identity", nullptr};
constexpr const char* kPanelsSettingsNds[] = {"video", "audio", "input", nullptr};

constexpr const char* kGbaScreenKinds[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
constexpr const char* kGbScreenKinds[] = {"DMG",          "Game Boy Pocket",  "Game Boy Light",
                                      "Black & White", "Amber (Phosphor)", "Super Game Boy",
                                      "Super Game Boy (No Border)"};

constexpr const char* kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
// "*.bin" also appears in the Genesis and Game Boy Advance lists, so an extension alone does not
// tell the console.
constexpr const char* kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
constexpr const char* kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
constexpr const char* kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
constexpr const char* kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
constexpr const char* kNesPatterns[] = {"*.nes"};
constexpr const char* kGbPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
constexpr const char* kNdsPatterns[] = {"*.nds", "*.srl"};

constexpr const char* kNesRendererLabels[] = {"Accelerated", "Software"};

// Taking the array by reference lets the compiler deduce its length: kSnesPatterns gives 4. A
// plain pointer fails to compile instead of yielding a wrong count.
template <typename T, size_t N>
constexpr int32_t count(const T (&)[N]) {
  return (int32_t)N;
}

// A profile with the fields most consoles share; each console then sets its own.
constexpr LauncherSystemProfile base_profile(const char* key, const char* label, const LauncherPadButton* buttons,
                                             int32_t button_count, int32_t max_players) {
  // The braces initialize the whole record, so a field that neither this function nor the console
  // sets still has a defined value. Constant evaluation depends on that, as reading an
  // indeterminate field would not compile.
  LauncherSystemProfile p{};
  p.key = key;
  p.label = label;
  p.media_label = "ROM";
  p.pad_buttons = buttons;
  p.button_count = button_count;
  p.pad_image = "pad.tga";
  p.max_players = max_players;
  // One save slot is the default; a console without saves has to reset both save fields, as the
  // NINTENDO DS profile does.
  p.save_kind = 1;
  p.save_slots = 1;
  p.dashboard_panels = kPanelsDashboardCommon;
  p.settings_panels = kPanelsSettingsStub;
  p.controller_panels = kPanelsControllerCommon;
  return p;
}

}  // namespace

// A permutation of 0 to 23 in kPsxPadButtons numbering: each button must appear exactly once.
// Position 8 holds 6, so Cross comes ninth, followed by Circle, Square and Triangle.
constexpr int32_t kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6,  5,  7,  4,
                                          20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

// The lambda is called on the spot, so the record can be built with ordinary assignments and still
// be a compile-time constant.
constexpr LauncherSystemProfile kSystemProfileSnes = [] {
  LauncherSystemProfile p = base_profile("snes", "SUPER NINTENDO", kSnesPadButtons, count(kSnesPadButtons), 2);
  p.key_slots = 1;
  p.binds_pads = 1;
  p.bind_grid = kSnesBindGrid;
  // 3 columns by 4 rows must equal the 12 entries of kSnesBindGrid.
  p.bind_grid_columns = 3;
  p.bind_grid_rows = 4;
  p.hotkey_mask = 0xC7FF;
  p.settings_panels = kPanelsSettingsSnes;
  p.rom_patterns = kSnesPatterns;
  p.rom_pattern_count = count(kSnesPatterns);
  // The extensions are repeated by hand, so a pattern added to the array does not show up in this
  // text by itself.
  p.rom_pattern_label = "SNES ROM (.sfc .smc .fig .swc)";
  return p;
}();

constexpr LauncherSystemProfile kSystemProfilePsx = [] {
  LauncherSystemProfile p = base_profile("psx", "PLAYSTATION", kPsxPadButtons, count(kPsxPadButtons), 8);
  p.media_label = "Disc";
  p.pad_image_analog = "pad_analog.tga";
  p.pad_image_digital = "pad_digital.tga";
  p.key_slots = 2;
  p.save_kind = 2;
  p.save_slots = 2;
  // Makes launcher_model_can_launch judge the disc's verdict instead of the ROM checksums.
  p.disc_based = 1;
  p.hotkey_mask = 0x2C391;
  p.dashboard_panels = kPanelsDashboardPsx;
  p.settings_panels = kPanelsSettingsPsx;
  p.rom_patterns = kPsxPatterns;
  p.rom_pattern_count = count(kPsxPatterns);
  p.rom_pattern_label = "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)";
  p.brand_image = "brand_psx.tga";
  return p;
}();

constexpr LauncherSystemProfile kSystemProfileN64 = [] {
  LauncherSystemProfile p = base_profile("n64", "NINTENDO 64", kN64PadButtons, count(kN64PadButtons), 4);
  p.settings_panels = kPanelsSettingsN64;
  p.pad_image = "pad_n64.tga";
  p.key_slots = 1;
  p.binds_pads = 1;
  p.bind_grid = kN64BindGrid;
  p.bind_grid_columns = 3;
  p.bind_grid_rows = 6;
  p.per_player_paks = 1;
  p.dashboard_panels = kPanelsDashboardN64;
  p.rom_patterns = kN64Patterns;
  p.rom_pattern_count = count(kN64Patterns);
  p.rom_pattern_label = "N64 ROM (.z64 .n64 .v64)";
  p.brand_image = "";
  p.wordmark_image = "wordmark_n64.tga";
  return p;
}();

constexpr LauncherSystemProfile kSystemProfileGenesis = [] {
  LauncherSystemProfile p =
      base_profile("genesis", "SEGA GENESIS", kGenesisPadButtons, count(kGenesisPadButtons), 4);
  p.settings_panels = kPanelsSettingsGenesis;
  p.pad_image = "pad_genesis.tga";
  p.key_slots = 1;
  p.pad_modes = kGenesisPadModes;
  p.pad_mode_count = count(kGenesisPadModes);
  p.binds_pads = 1;
  p.ws_cells_offered = 1;
  p.rom_patterns = kGenesisPatterns;
  p.rom_pattern_count = count(kGenesisPatterns);
  p.rom_pattern_label = "Sega Genesis ROM (.bin/.md/.gen/.smd)";
  p.brand_image = "brand_genesis.tga";
  return p;
}();

constexpr LauncherSystemProfile kSystemProfileGba = [] {
  LauncherSystemProfile p = base_profile("gba", "GAME BOY ADVANCE", kGbaPadButtons, count(kGbaPadButtons), 1);
  p.pad_image = "pad_gba.tga";
  p.hotkey_mask = 0x3F5;
  p.settings_panels = kPanelsSettingsGba;
  p.screen_kinds = kGbaScreenKinds;
  p.screen_kind_count = count(kGbaScreenKinds);
  p.rom_patterns = kGbaPatterns;
  p.rom_pattern_count = count(kGbaPatterns);
  p.rom_pattern_label = "Game Boy Advance ROM (.gba)";
  return p;
}();

constexpr LauncherSystemProfile kSystemProfileNes = [] {
  LauncherSystemProfile p =
      base_profile("nes", "NINTENDO ENTERTAINMENT SYSTEM", kNesPadButtons, count(kNesPadButtons), 4);
  p.pad_image = "pad_nes.tga";
  p.settings_panels = kPanelsSettingsNes;
  p.rom_patterns = kNesPatterns;
  p.rom_pattern_count = count(kNesPatterns);
  p.rom_pattern_label = "NES ROM (.nes)";
  p.renderer_labels = kNesRendererLabels;
  p.fixed_sample_rate = 1;
  p.brand_image = "brand_nes.tga";
  return p;
}();

constexpr LauncherSystemProfile kSystemProfileGbc = [] {
  LauncherSystemProfile p = base_profile("gbc", "GAME BOY COLOR", kNesPadButtons, count(kNesPadButtons), 1);
  p.settings_panels = kPanelsSettingsGb;
  p.pad_image = "pad_gbc.tga";
  p.key_slots = 2;
  p.screen_kinds = kGbScreenKinds;
  p.screen_kind_count = count(kGbScreenKinds);
  p.rom_patterns = kGbPatterns;
  p.rom_pattern_count = count(kGbPatterns);
  p.rom_pattern_label = "Game Boy Color ROM (.gbc/.gb)";
  p.brand_image = "brand_gbc.tga";
  return p;
}();

constexpr LauncherSystemProfile kSystemProfileGb = [] {
  // Starts as a copy of the GAME BOY COLOR record, so a later change there, for example to the
  // screen kinds or key slots, applies here too unless it is overridden below.
  LauncherSystemProfile p = kSystemProfileGbc;
  p.key = "gb";
  p.label = "GAME BOY";
  p.pad_image = "pad_gb.tga";
  p.rom_pattern_label = "Game Boy ROM (.gb/.gbc)";
  p.brand_image = "brand_gb.tga";
  return p;
}();

constexpr LauncherSystemProfile kSystemProfileNds = [] {
  LauncherSystemProfile p = base_profile("nds", "NINTENDO DS", kSnesPadButtons, count(kSnesPadButtons), 1);
  p.pad_image = "pad_nds.tga";
  p.save_kind = 0;
  p.save_slots = 0;
  p.dashboard_panels = kPanelsDashboardNds;
  p.settings_panels = kPanelsSettingsNds;
  p.rom_patterns = kNdsPatterns;
  p.rom_pattern_count = count(kNdsPatterns);
  p.rom_pattern_label = "Nintendo DS ROM (.nds .srl)";
  p.fixed_sample_rate = 1;
  p.brand_image = "brand_nds.tga";
  return p;
}();

constexpr LauncherSystemProfile kSystemProfileSmsgg = [] {
  LauncherSystemProfile p = base_profile("smsgg", "MASTER SYSTEM", kSnesPadButtons, count(kSnesPadButtons), 2);
  p.save_kind = 0;
  p.save_slots = 0;
  p.hotkey_mask = 0x7FF;
  p.settings_panels = kPanelsSettingsStub;
  return p;
}();

constexpr LauncherSystemProfile kSystemProfileVb = [] {
  // Only the key and label differ from the MASTER SYSTEM record; everything else follows it.
  LauncherSystemProfile p = kSystemProfileSmsgg;
  p.key = "vb";
  p.label = "VIRTUAL BOY";
  return p;
}();

// Compares two texts without regard to ASCII case. A null on either side gives false, even when
// both are null, so a missing label matches nothing.
bool lps_streq_ci(const char* a, const char* b) {
  if (!a || !b) return false;
  for (;; a++, b++) {
    // Folding by hand touches only A to Z and does not depend on the locale; other bytes must
    // match exactly.
    char x = *a >= 'A' && *a <= 'Z' ? (char)(*a - 'A' + 'a') : *a;
    char y = *b >= 'A' && *b <= 'Z' ? (char)(*b - 'A' + 'a') : *b;
    if (x != y) return false;
    // x and y are equal here, so a zero means both texts ended together. "GAME BOY" against "GAME
    // BOY COLOR" already failed above, where a zero met a space.
    if (!x) return true;
  }
}

// Finds the profile for a game and never returns null: with no description, or nothing to go by,
// it answers with the SNES record. The pointers refer to constants, so the caller has nothing to
// free.
const LauncherSystemProfile* launcher_profile_pick(const RecompLauncherCGameDesc* desc) {
  if (!desc) return &kSystemProfileSnes;
  // Whole labels are compared, so the order of entries does not matter: "NINTENDO" does not catch
  // "NINTENDO 64". Several labels may share one profile.
  static const struct {
    const char* label;
    const LauncherSystemProfile* profile;
  } kLabels[] = {
      {"PLAYSTATION", &kSystemProfilePsx},
      {"SUPER NINTENDO", &kSystemProfileSnes},
      {"NINTENDO 64", &kSystemProfileN64},
      {"SEGA GENESIS", &kSystemProfileGenesis},
      {"GENESIS", &kSystemProfileGenesis},
      {"GAME BOY ADVANCE", &kSystemProfileGba},
      {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
      {"NINTENDO", &kSystemProfileNes},
      {"FAMICOM", &kSystemProfileNes},
      {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
      {"GAME BOY COLOR", &kSystemProfileGbc},
      {"GAME BOY", &kSystemProfileGb},
      {"NINTENDO DS", &kSystemProfileNds},
      {"MASTER SYSTEM", &kSystemProfileSmsgg},
      {"VIRTUAL BOY", &kSystemProfileVb},
  };
  for (const auto& entry : kLabels) {
    if (lps_streq_ci(desc->system_label, entry.label)) return entry.profile;
  }
  // Reached only when the label is missing or unknown. Any one of these options then selects
  // PlayStation: an unlisted label with bios_used set does, while "NINTENDO 64" with
  // renderer_offered has already returned its own profile.
  if (desc->pad_modes_offered || desc->window_size_offered || desc->renderer_offered || desc->bios_used ||
      desc->supersampling_offered)
    return &kSystemProfilePsx;
  return &kSystemProfileSnes;
}
