/*
 * Checks which console profile a game description selects, how that profile limits the player
 * count, and that the profile tables are consistent in themselves. A label match decides first,
 * then the offered switches, and the SNES profile is the last resort. The table checks read
 * constant profiles directly, while the player check goes through Init and reads the model's
 * description.
 */
#include <cstring>

#include "model_fixture.h"

// The console label picks the profile: ASCII letters in any case, the whole
// text only; without a match the offered switches choose.
TEST_F(ModelTest, ProfileFromTheConsoleLabel) {
  struct Case {
    const char* label;
    // Pointer to the one switch to turn on, or null for none. The rows with a trailing space show
    // its part: the label no longer matches, so bios_used gives psx, and without a switch the
    // result is snes.
    int32_t RecompLauncherCGameDesc::*flag;
    const char* key;
  } cases[] = {
      {"SUPER NINTENDO", nullptr, "snes"},
      {"super nintendo", nullptr, "snes"},
      {"Super Nintendo", &RecompLauncherCGameDesc::renderer_offered, "snes"},
      {"SUPER NINTENDO ", nullptr, "snes"},
      {"SUPER NINTENDO ", &RecompLauncherCGameDesc::bios_used, "psx"},
      {"PlayStation", nullptr, "psx"},
      {"NINTENDO", nullptr, "nes"},
      {"Famicom Disk System", nullptr, "nes"},
      {"NINTENDO 64", nullptr, "n64"},
      {"Genesis", nullptr, "genesis"},
      {"SEGA GENESIS", nullptr, "genesis"},
      {"GAME BOY ADVANCE", nullptr, "gba"},
      {"game boy color", nullptr, "gbc"},
      {"GAME BOY", nullptr, "gb"},
      {"NINTENDO DS", nullptr, "nds"},
      {"MASTER SYSTEM", nullptr, "smsgg"},
      {"VIRTUAL BOY", nullptr, "vb"},
      {"", &RecompLauncherCGameDesc::pad_modes_offered, "psx"},
      {"", &RecompLauncherCGameDesc::window_size_offered, "psx"},
      {"", &RecompLauncherCGameDesc::supersampling_offered, "psx"},
      {nullptr, &RecompLauncherCGameDesc::renderer_offered, "psx"},
      {nullptr, &RecompLauncherCGameDesc::widescreen_offered, "snes"},
      {"SÜPER NINTENDO", nullptr, "snes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label ? c.label : "(null)");
    RecompLauncherCGameDesc d{};
    d.system_label = c.label;
    if (c.flag) d.*c.flag = 1;
    EXPECT_STREQ(launcher_profile_pick(&d)->key, c.key);
  }
  EXPECT_STREQ(launcher_profile_pick(nullptr)->key, "snes");
  EXPECT_FALSE(lps_streq_ci(nullptr, "snes"));
  EXPECT_FALSE(lps_streq_ci("a", nullptr));
  EXPECT_TRUE(lps_streq_ci("", ""));
  // These two bytes differ by 0x20, just as 'a' and 'A' do, so a comparison that merely ignored
  // that bit would call them equal.
  EXPECT_FALSE(lps_streq_ci("\xE4", "\xC4"));  // only A-Z fold
}

// Each console's player bound applies after the description's own clamp.
TEST_F(ModelTest, PlayersClampedPerProfile) {
  struct Case {
    const char* label;
    int players;
    int expected;
  } cases[] = {
      {"PLAYSTATION", 4, 4}, {"PLAYSTATION", 0, 2},  {"GAME BOY", 2, 1},      {"NINTENDO 64", 6, 4},
      {"SEGA GENESIS", 8, 4}, {"VIRTUAL BOY", 3, 2}, {"SUPER NINTENDO", 5, 2}, {"NINTENDO", 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecompLauncherCGameDesc d{};
    d.system_label = c.label;
    d.player_count = c.players;
    Init(&d);
    // A count of 0 becomes 2 before the console's bound applies; 6 players on NINTENDO 64 become
    // 4, and 2 on GAME BOY become 1.
    EXPECT_EQ(model->info.desc.player_count, c.expected);
  }
}

TEST(LauncherProfiles, SnesProfileAndTheTableShapes) {
  const LauncherSystemProfile& snes = kSystemProfileSnes;
  EXPECT_STREQ(snes.label, "SUPER NINTENDO");
  EXPECT_EQ(snes.button_count, 12);
  EXPECT_STREQ(snes.pad_buttons[11].label, "Select");
  EXPECT_EQ(snes.hotkey_mask, 51199);
  // The grid has no spare cells: columns times rows must give exactly the 12 buttons.
  EXPECT_EQ(snes.bind_grid_columns * snes.bind_grid_rows, snes.button_count);
  // Column by column: the third cell of the first row is input bind_grid[0 + 2 * rows].
  EXPECT_EQ(snes.bind_grid[0 + 2 * snes.bind_grid_rows], 8);
  EXPECT_STREQ(snes.rom_pattern_label, "SNES ROM (.sfc .smc .fig .swc)");
  EXPECT_EQ(snes.brand_image, nullptr);

  const LauncherSystemProfile* all[] = {&kSystemProfilePsx, &kSystemProfileSnes, &kSystemProfileN64,
                                        &kSystemProfileGenesis, &kSystemProfileGba, &kSystemProfileNes,
                                        &kSystemProfileGbc, &kSystemProfileGb, &kSystemProfileNds,
                                        &kSystemProfileSmsgg, &kSystemProfileVb};
  for (const LauncherSystemProfile* p : all) {
    SCOPED_TRACE(p->key);
    // An assertion, not an expectation, so that an oversized count ends the test before the loop
    // uses it to index pad_buttons.
    ASSERT_LE(p->button_count, 24);
    // A button's position equals its input number, so an entry can be found by input without a
    // search; reordering the buttons would break that.
    for (int i = 0; i < p->button_count; i++) EXPECT_EQ(p->pad_buttons[i].input, i);
    if (p->bind_grid) {
      EXPECT_EQ(p->bind_grid_columns * p->bind_grid_rows, p->button_count);
    }
    EXPECT_STREQ(p->controller_panels[0], "controller_config");
    EXPECT_EQ(p->controller_panels[1], nullptr);
    EXPECT_EQ(launcher_profile_pick(nullptr) == p, p == &kSystemProfileSnes);
    RecompLauncherCGameDesc d{};
    d.system_label = p->label;
    // Compares addresses, so each label must lead back to its own table; two profiles sharing a
    // label could not both pass.
    EXPECT_EQ(launcher_profile_pick(&d), p);
  }
  EXPECT_EQ(kSystemProfilePsx.hotkey_mask, 181137);
  EXPECT_EQ(kSystemProfileGba.hotkey_mask, 1013);
  EXPECT_STREQ(kSystemProfileN64.brand_image, "");
  EXPECT_EQ(kSystemProfileGenesis.pad_modes[1].input_count, 12);
  // Position and input number differ in this table: position 4 holds input 16, so one cannot stand
  // in for the other.
  EXPECT_EQ(kPsxGamepadBindOrder[4], 16);
  EXPECT_EQ(kPsxGamepadBindOrder[23], 13);
}
