// The launcher theme: which console family a system id picks, and the
// values every theme shares.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/model/launcher_records.h"
#include "launcher/platform/window/launcher_theme.h"

namespace {

// Two themes count as equal only if all their bytes match, so a field added to LauncherTheme is
// compared without a change here. The tests use this to tell which family function a lookup ended
// in.
bool same(const LauncherTheme& a, const LauncherTheme& b) { return memcmp(&a, &b, sizeof a) == 0; }

// Exact float comparison works because the expected literals are floats written with the same
// decimals as the theme's values; a rounded value would fail. Alpha defaults to opaque.
bool same_colour(const LauncherColor& c, float r, float g, float b, float a = 1.f) {
  return c.r == r && c.g == g && c.b == b && c.a == a;
}

TEST(LauncherTheme, SystemIdPicksTheFamily) {
  // The rows pin matching by the start of the id, in either case. "pS" is enough for psx and "GE"
  // for genesis, while "n6" and "nd" are too short. "GBC" and "gba" must win over the shorter
  // "gb", which also takes "gbx" and "gb2". "snes" does not match nes, since nes is not at its
  // start. Whatever matches nothing, null and empty included, gets the snes theme.
  struct Case {
    const char* id;
    LauncherTheme (*family)();
  } cases[] = {
      {"psx", launcher_theme_psx},   {"PS1", launcher_theme_psx},     {"pS", launcher_theme_psx},
      {"p", launcher_theme_snes},    {"pc", launcher_theme_snes},     {"gba", launcher_theme_gba},
      {"GBA", launcher_theme_gba},   {"GBC", launcher_theme_gbc},     {"gb", launcher_theme_gb},
      {"gbx", launcher_theme_gb},    {"gb2", launcher_theme_gb},      {"genesis", launcher_theme_genesis},
      {"GE", launcher_theme_genesis}, {"g", launcher_theme_snes},     {"gx", launcher_theme_snes},
      {"n64", launcher_theme_n64},   {"N64", launcher_theme_n64},     {"n65", launcher_theme_snes},
      {"n6", launcher_theme_snes},   {"NDS", launcher_theme_nds},     {"nd", launcher_theme_snes},
      {"nes", launcher_theme_nes},   {"NESICA", launcher_theme_nes},  {"ne", launcher_theme_snes},
      {"n", launcher_theme_snes},    {"snes", launcher_theme_snes},   {"", launcher_theme_snes},
      {nullptr, launcher_theme_snes}, {"megadrive", launcher_theme_snes},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(same(launcher_theme_by_name(c.id), c.family())) << (c.id ? c.id : "(null)");
}

TEST(LauncherTheme, GameDescriptionChoosesItsTheme) {
  EXPECT_TRUE(same(launcher_theme_for_desc(nullptr), launcher_theme_snes()));
  // Value-initialised, so theme_id is null and takes the same fallback as a null description.
  RecompLauncherCGameDesc desc{};
  EXPECT_TRUE(same(launcher_theme_for_desc(&desc), launcher_theme_snes()));
  desc.theme_id = "gbc";
  EXPECT_TRUE(same(launcher_theme_for_desc(&desc), launcher_theme_gbc()));
}

TEST(LauncherTheme, SharedValuesAndPalettes) {
  // Listed by hand: a new family is checked for the shared values only once it is added here.
  LauncherTheme (*const families[])() = {launcher_theme_snes,    launcher_theme_psx, launcher_theme_gba,
                                         launcher_theme_gbc,     launcher_theme_gb,  launcher_theme_genesis,
                                         launcher_theme_nds,     launcher_theme_n64, launcher_theme_nes};
  for (auto family : families) {
    // A named copy, because the alpha loop below takes addresses of its fields.
    const LauncherTheme t = family();
    EXPECT_TRUE(same_colour(t.ok, 0.275f, 0.89f, 0.608f));
    EXPECT_TRUE(same_colour(t.warn, 0.961f, 0.698f, 0.235f));
    EXPECT_TRUE(same_colour(t.focus, 0.22f, 0.882f, 0.902f));
    // The one shared colour that is not opaque, hence the explicit alpha.
    EXPECT_TRUE(same_colour(t.shadow, 0.f, 0.f, 0.f, 0.18f));
    EXPECT_EQ(t.space_xs, 4.f);
    EXPECT_EQ(t.space_s, 8.f);
    EXPECT_EQ(t.space_m, 16.f);
    EXPECT_EQ(t.space_l, 24.f);
    EXPECT_EQ(t.radius_s, 6.f);
    EXPECT_EQ(t.radius_l, 14.f);
    EXPECT_EQ(t.row_height, 44.f);
    EXPECT_EQ(t.font_size, 18.f);
    EXPECT_EQ(t.outline_width, 2.5f);
    for (const LauncherColor* c : {&t.bg, &t.panel, &t.accent, &t.link, &t.text, &t.text_dim}) EXPECT_EQ(c->a, 1.f);
  }
  // A few colours of each family, and which ones draw scanlines.
  EXPECT_TRUE(same_colour(launcher_theme_snes().accent, 0.604f, 0.361f, 1.f));
  // Components are fractions of 255 rounded to three decimals: 0.039, 0.047, 0.078 stand for 10,
  // 12, 20.
  EXPECT_TRUE(same_colour(launcher_theme_psx().bg, 0.039f, 0.047f, 0.078f));
  EXPECT_TRUE(same_colour(launcher_theme_gba().border, 0.204f, 0.188f, 0.325f));
  EXPECT_TRUE(same_colour(launcher_theme_gbc().link, 0.604f, 0.361f, 1.f));
  EXPECT_TRUE(same_colour(launcher_theme_gb().on_accent, 0.043f, 0.055f, 0.031f));
  EXPECT_TRUE(same_colour(launcher_theme_genesis().accent_pressed, 0.055f, 0.451f, 0.702f));
  EXPECT_TRUE(same_colour(launcher_theme_nds().on_accent, 0.02f, 0.043f, 0.055f));
  EXPECT_TRUE(same_colour(launcher_theme_n64().panel, 0.098f, 0.102f, 0.114f));
  EXPECT_TRUE(same_colour(launcher_theme_nes().text_dim, 0.541f, 0.557f, 0.588f));
  EXPECT_EQ(launcher_theme_snes().crt_scanlines, 1);
  EXPECT_EQ(launcher_theme_genesis().crt_scanlines, 1);
  EXPECT_EQ(launcher_theme_nes().crt_scanlines, 1);
  // These six and the three above make up the nine families.
  for (auto family : {launcher_theme_psx, launcher_theme_gba, launcher_theme_gbc, launcher_theme_gb,
                      launcher_theme_nds, launcher_theme_n64})
    EXPECT_EQ(family().crt_scanlines, 0);
}

}  // namespace
