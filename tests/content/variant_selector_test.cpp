#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "content/variant_selector.h"
#include "content/variants.h"
#include "tests/content/variant_fixture.h"

using namespace variant_test;

namespace {

// The group of "title": title (10), hack (20, ready), title-alt (30),
// broken (40, its module is missing); "elsewhere" sits in another group.
// The title plays on profile 3.
void make_group() {
  ensure();
  snes_variant_clear_declared();
  SnesVariantDecl hack = declared("hack");
  std::snprintf(hack.name, sizeof(hack.name), "Hack Run");
  hack.selector_order = 20;
  SnesVariantDecl broken = declared("broken");
  std::snprintf(broken.module, sizeof(broken.module), "nomod");
  broken.selector_order = 40;
  SnesVariantDecl elsewhere = declared("elsewhere");
  std::snprintf(elsewhere.selector_group, sizeof(elsewhere.selector_group), "other");
  snes_variant_register_declared(&broken);
  snes_variant_register_declared(&elsewhere);
  snes_variant_register_declared(&hack);
  snes_variant_refresh(launched_rom().data(), launched_rom().size());
  ASSERT_EQ(prepare("title", 3), "");
  snes_variant_selector_sync();
}

struct Frame {
  u32 pad;
  bool test_holds;
};

}  // namespace

TEST(VariantSelector, ScriptedPadSequence) {
  make_group();
  static u8 wram[0x20000];
  const Frame script[] = {
      {0x000, false},                  // hidden: the test does not hold
      {kPadRight, false},              // hidden: Right reaches the game
      {0x000, true},                   // shown on the active variant
      {kPadRight, true},               // to "hack", profile 1
      {kPadRight | kPadSelect | kPadL, true},  // Right held: no second move; Select and L pass
      {kPadUp, true},                  // profile 1 -> 3
      {kPadDown, true},                // 3 -> 1
      {0x000, true},
      {kPadDown, true},                // 1 -> 2
      {0x80001000, true},              // bits above the pad pass untouched
      {kPadA, true},                   // switch to hack on profile 2
      {0x000, true},
      {kPadRight, true},               // title-alt
      {0x000, true},
      {kPadRight, true},               // broken
      {kPadA, true},                   // not ready: no switch, A still hidden
      {kPadB, true},                   // back to the active variant and profile
      {kPadA, true},                   // on the active variant A reaches the game
      {kPadA | kPadLeft, true},        // wraps to broken
      {kPadLeft, true},
      {0x000, true},
      {kPadLeft, true},                // title-alt
      {kPadLeft | kPadY, true},        // Left held; Y returns to the active variant
      {kPadLeft, false},               // hidden again; Left stays hidden until released
      {0x000, false},
      {kPadLeft, false},
  };
  const char* golden[] = {
      "out=00000 visible=0 highlight=0 profile=3", "out=00080 visible=0 highlight=0 profile=3",
      "out=00000 visible=1 highlight=0 profile=3", "out=00000 visible=1 highlight=1 profile=1",
      "out=00404 visible=1 highlight=1 profile=1", "out=00000 visible=1 highlight=1 profile=3",
      "out=00000 visible=1 highlight=1 profile=1", "out=00000 visible=1 highlight=1 profile=1",
      "out=00000 visible=1 highlight=1 profile=2", "out=80001000 visible=1 highlight=1 profile=2",
      "out=00000 visible=1 highlight=1 profile=2 switch=hack/2", "out=00000 visible=1 highlight=1 profile=2",
      "out=00000 visible=1 highlight=2 profile=1", "out=00000 visible=1 highlight=2 profile=1",
      "out=00000 visible=1 highlight=3 profile=1", "out=00000 visible=1 highlight=3 profile=1",
      "out=00000 visible=1 highlight=0 profile=3", "out=00100 visible=1 highlight=0 profile=3",
      "out=00000 visible=1 highlight=3 profile=1", "out=00000 visible=1 highlight=3 profile=1",
      "out=00000 visible=1 highlight=3 profile=1", "out=00000 visible=1 highlight=2 profile=1",
      "out=00000 visible=1 highlight=0 profile=3", "out=00000 visible=0 highlight=0 profile=3",
      "out=00000 visible=0 highlight=0 profile=3", "out=00040 visible=0 highlight=0 profile=3",
  };
  ASSERT_EQ(std::size(script), std::size(golden));
  for (size_t i = 0; i < std::size(script); i++) {
    wram[0x100] = script[i].test_holds ? 0x42 : 0x41;
    u32 out = snes_variant_selector_filter_input(script[i].pad, wram);
    char line[128];
    std::snprintf(line, sizeof(line), "out=%05X visible=%d highlight=%d profile=%d", out,
                  snes_variant_selector_visible(), snes_variant_selector_highlight_index(),
                  snes_variant_selector_highlight_profile());
    std::string row = line;
    SnesVariant* chosen = nullptr;
    int profile = 0;
    if (snes_variant_selector_take_switch(&chosen, &profile))
      row += std::string(" switch=") + chosen->decl.id + "/" + std::to_string(profile);
    EXPECT_EQ(row, golden[i]) << "frame " << i;
  }
  EXPECT_EQ(snes_variant_selector_take_switch(nullptr, nullptr), 0);
}

TEST(VariantSelector, PendingSwitchAndSync) {
  make_group();
  static u8 wram[0x20000];
  wram[0x100] = 0x42;
  snes_variant_selector_filter_input(0, wram);
  snes_variant_selector_filter_input(kPadRight, wram);
  snes_variant_selector_filter_input(kPadStart, wram);
  // A later sync drops the pending switch and the consumed buttons.
  snes_variant_selector_sync();
  EXPECT_EQ(snes_variant_selector_take_switch(nullptr, nullptr), 0);
  EXPECT_EQ(snes_variant_selector_highlight_index(), 0);
  EXPECT_EQ(snes_variant_selector_filter_input(kPadStart, wram), (u32)kPadStart);

  snes_variant_selector_filter_input(kPadRight, wram);
  snes_variant_selector_filter_input(kPadStart, wram);
  SnesVariant* chosen = nullptr;
  EXPECT_EQ(snes_variant_selector_take_switch(&chosen, nullptr), 1);
  EXPECT_EQ(chosen, snes_variant_find("hack"));
  EXPECT_EQ(snes_variant_selector_take_switch(&chosen, nullptr), 0);

  // The WRAM test belongs to the active variant; no WRAM, no selector.
  EXPECT_EQ(snes_variant_selector_filter_input(0, nullptr), 0u);
  EXPECT_EQ(snes_variant_selector_visible(), 0);
}

TEST(VariantSelector, GroupOfOneNeverShows) {
  make_group();
  static u8 wram[0x20000];
  wram[0x100] = 0x42;
  ASSERT_EQ(prepare("elsewhere", 1), "");
  for (u32 pad : {0u, (u32)kPadRight, 0u, (u32)kPadLeft}) {
    EXPECT_EQ(snes_variant_selector_filter_input(pad, wram), pad);
    EXPECT_EQ(snes_variant_selector_visible(), 0);
  }
  ASSERT_EQ(prepare("title", 1), "");
}

namespace {

constexpr u32 kBackground = 0xFF000000;

struct Picture {
  int width, height, stride;
  std::vector<u32> pixels;
  Picture(int w, int h, int s) : width(w), height(h), stride(s), pixels((size_t)s * h, kBackground) {}
  u32 at(int x, int y) const { return pixels[(size_t)y * stride + x]; }
  void draw() { snes_variant_selector_draw(pixels.data(), stride * 4, width, height); }
  // Pixels of `colour` inside the rectangle.
  int count(u32 colour, int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) n += at(x, y) == colour;
    return n;
  }
};

// Shows the selector with the highlight `moves` steps to the right.
void show(int moves) {
  make_group();
  static u8 wram[0x20000];
  wram[0x100] = 0x42;
  snes_variant_selector_filter_input(0, wram);
  for (int i = 0; i < moves; i++) {
    snes_variant_selector_filter_input(kPadRight, wram);
    snes_variant_selector_filter_input(0, wram);
  }
}

}  // namespace

TEST(VariantSelector, PictureOfAReadyVariant) {
  show(1);  // "HACK RUN", ready, profile 1 of 3
  Picture p(256, 224, 300);
  for (int y = 0; y < 224; y++)
    for (int x = 256; x < 300; x++) p.pixels[(size_t)y * 300 + x] = 0x12345678;  // beyond the frame's width
  p.draw();
  const u32 band = 0xC0101018, white = 0xFFF0F0F0, gold = 0xFFFFD24D, grey = 0xFF8A8A96;
  EXPECT_EQ(p.at(0, 3), kBackground);
  EXPECT_EQ(p.at(0, 4), band);
  EXPECT_EQ(p.at(255, 29), band);
  EXPECT_EQ(p.at(0, 30), kBackground);
  EXPECT_EQ(p.count(0x12345678, 256, 0, 300, 224), 44 * 224) << "nothing drawn past the width";
  // Title "HACK RUN" at x (256 - 64) / 2 = 96, y 7; arrows at 80 and 168.
  EXPECT_GT(p.count(white, 96, 7, 160, 15), 20);
  EXPECT_EQ(p.count(white, 0, 7, 96, 15), 0);
  EXPECT_GT(p.count(gold, 80, 7, 88, 15), 0);
  EXPECT_GT(p.count(gold, 168, 7, 176, 15), 0);
  // "PROFILE 1/3  A: PLAY  B: BACK" (29 characters) from x 12 at y 17.
  EXPECT_GT(p.count(white, 12, 17, 244, 25), 100);
  EXPECT_EQ(p.count(white, 0, 17, 12, 25), 0);
  // Four dots from x (256 - 24) / 2 = 116, the second one highlighted.
  EXPECT_EQ(p.at(116, 27), grey);
  EXPECT_EQ(p.at(119, 28), grey);
  EXPECT_EQ(p.at(120, 27), band);
  EXPECT_EQ(p.at(122, 27), gold);
  EXPECT_EQ(p.at(125, 28), gold);
  EXPECT_EQ(p.at(134, 27), grey);
  EXPECT_EQ(p.at(138, 27), band);
}

TEST(VariantSelector, PictureOfAVariantThatIsNotReady) {
  show(3);  // "broken": its status in orange
  Picture p(256, 224, 256);
  p.draw();
  // "MODULE 'NOMOD' IS NOT PART OF THIS BUILD" is wider than the frame: from x 0.
  EXPECT_GT(p.count(0xFFFF8A6B, 0, 17, 8, 25), 0);
  EXPECT_GT(p.count(0xFFFF8A6B, 0, 17, 256, 25), 100);
  EXPECT_EQ(p.count(0xFFF0F0F0, 0, 17, 256, 25), 0);
}

TEST(VariantSelector, PictureDoublesAtWidth512AndBlinksOnTheActiveVariant) {
  show(0);
  Picture wide(512, 448, 512);
  wide.draw();
  EXPECT_EQ(wide.at(0, 7), kBackground);
  EXPECT_EQ(wide.at(0, 8), 0xC0101018);
  EXPECT_EQ(wide.at(511, 59), 0xC0101018);
  EXPECT_EQ(wide.at(0, 60), kBackground);
  // "PLAYING  PROFILE 3" in grey; dots 8x4 from x (512 - 48) / 2 = 232, y 54.
  EXPECT_GT(wide.count(0xFF8A8A96, 0, 34, 512, 50), 100);
  EXPECT_EQ(wide.at(232, 54), 0xFFFFD24D);
  EXPECT_EQ(wide.at(239, 57), 0xFFFFD24D);
  EXPECT_EQ(wide.at(240, 54), 0xC0101018);
  EXPECT_EQ(wide.at(244, 54), 0xFF8A8A96);

  // The arrows blink in blocks of 16 frames while the active variant is highlighted.
  static u8 wram[0x20000];
  wram[0x100] = 0x42;
  int with_arrows = 0;
  for (int frame = 0; frame < 64; frame++) {
    snes_variant_selector_filter_input(0, wram);
    Picture p(256, 224, 256);
    p.draw();
    with_arrows += p.count(0xFFFFD24D, 0, 7, 256, 15) > 0;
  }
  EXPECT_EQ(with_arrows, 32);

  // Hidden: nothing is drawn.
  wram[0x100] = 0;
  snes_variant_selector_filter_input(0, wram);
  Picture hidden(256, 224, 256);
  hidden.draw();
  EXPECT_EQ(hidden.count(kBackground, 0, 0, 256, 224), 256 * 224);
  snes_variant_selector_draw(nullptr, 1024, 256, 224);
}
