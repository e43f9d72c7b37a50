// Widescreen margins, HUD bands and sprite placement at the screen edges:
// the host setters, the sprite X rules, the HUD moves, the per-frame X
// history, the left-edge rules and the BG3 HUD split.
#include <vector>

#include "render_scene.h"

namespace {

TEST(WidescreenHost, MarginSettersClampAndKeepTheInvariant) {
  Scene s(0);
  Ppu* p = s.ppu;
  PpuSetExtraSpace(p, 300);
  EXPECT_EQ(p->extra_max, 272);
  EXPECT_EQ(p->extra_left, 272);
  EXPECT_EQ(p->extra_right, 272);
  PpuSetExtraSideSpace(p, -5, 400, 20);
  EXPECT_EQ(p->extra_left, 0);
  EXPECT_EQ(p->extra_right, 272);
  EXPECT_EQ(p->extra_side_limit, 16);
  PpuSetExtraSpace(p, 40);
  PpuSetExtraSideSpace(p, 30, 41, -1);
  EXPECT_EQ(p->extra_left, 30);
  EXPECT_EQ(p->extra_right, 40);
  EXPECT_EQ(p->extra_side_limit, 0);
}

TEST(WidescreenHost, ExtraOverrideParsing) {
  struct Case {
    const char* text;
    i32 want;
  } cases[] = {
      {nullptr, -1}, {"", -1}, {"abc", -1}, {"-3", -1}, {"0", 0}, {"100", 100}, {"272", 272},
      {"500", 272},  {"99999999999999999999999", 272}, {" 64", 64},
  };
  for (const Case& c : cases) EXPECT_EQ(PpuParseExtraOverride(c.text), c.want) << (c.text ? c.text : "(null)");
}

TEST(WidescreenHost, HudSettersValidateTheColumnPair) {
  Scene s(64);
  Ppu* p = s.ppu;
  PpuSetWidescreenHudAlwaysVisible(p, 3);
  EXPECT_EQ(PpuSetWidescreenHudSplit(p, 200, 0, 100), 0x80);  // x0 = 0: no HUD lines
  EXPECT_EQ(p->hud_oam_band_line, 0);
  EXPECT_EQ(p->hud_band_x0, 0);
  EXPECT_EQ(p->hud_band_x1, 100);
  EXPECT_EQ(PpuSetWidescreenHudSplit(p, 0x1A0, 32, 200), 0x80 | 0x20);  // low 7 bits of the low byte
  EXPECT_EQ(p->hud_oam_band_line, 0x20);
  PpuSetWidescreenHudAlwaysVisible(p, 2);
  EXPECT_EQ(p->hud_split, 0x20);
  PpuSetWsHudOamBand(p, 0xF0, 50, 40);
  EXPECT_EQ(p->hud_oam_band_line, 0);
  PpuSetWsHudOamBand(p, 0xF0, 40, 50);
  EXPECT_EQ(p->hud_oam_band_line, 0xF0);
  EXPECT_EQ(p->hud_split, 0x20);

  EXPECT_EQ(PpuSetWsHudOamShiftRange(p, 120, 50), 8);
  EXPECT_EQ(p->hud_oam_shift1_first, 120);
  EXPECT_EQ(PpuSetWsHudOamShiftRange(p, 128, 5), 0);
  EXPECT_EQ(p->hud_oam_shift1_first, 0);
  EXPECT_EQ(PpuSetWsHudOamShiftRange2(p, 3, 0), 0);
  EXPECT_EQ(PpuSetWsHudOamShiftRange2(p, 3, 4), 4);
  PpuSetWsHudOamShift(p, 200);
  EXPECT_EQ(p->hud_oam_shift1_count, 128);

  u8 bits[16] = {0x81};
  PpuWsSetOamLeftHints(p, bits);
  EXPECT_EQ(p->oam_left_hints_on, 1);
  EXPECT_EQ(p->oam_left_hints[0], 0x81);
  PpuWsSetOamLeftHints(p, nullptr);
  EXPECT_EQ(p->oam_left_hints_on, 0);
  EXPECT_EQ(p->oam_left_hints[0], 0);
}

TEST(WidescreenSprites, WideXPlacement) {
  struct Case {
    int x9, right;
    bool hints;
    bool bit;
    int want;
  } cases[] = {
      {300, 40, false, false, -212}, {290, 40, false, false, 290}, {290, 40, true, false, -222},
      {290, 40, true, true, 290},    {296, 40, true, true, -216},  {255, 40, true, false, 255},
      {256, 0, false, false, -256},  {511, 272, false, false, 511}, {511, 200, false, false, -1},
  };
  for (const Case& c : cases) {
    Scene s(272, c.right);
    u8 bits[16] = {};
    if (c.bit) bits[0] = 1 << 5;
    if (c.hints) PpuWsSetOamRightHints(s.ppu, bits);
    EXPECT_EQ(ppu_spriteWideX(s.ppu, 5, c.x9), c.want) << "X9 " << c.x9 << " right margin " << c.right;
  }
}

// One 8x8 sprite of colour 1 drawn on line 2; returns its first column, or
// -1000 when the line has none of its pixels.
struct SpriteScene {
  Scene s;
  explicit SpriteScene(int margin, int side = -1) : s(margin, side) {
    s.solidTile(0, 4, 0, 1);
    s.hideAllSprites();
    s.ppu->tm = 0x10;
    s.setOptimized(true);
  }
  int firstColumn(int line = 2) {
    s.renderLine((u32)line);
    int a, b;
    ppu_columnsInUse(s.ppu, &a, &b);
    for (int i = a; i < b; i++)
      if (s.ppu->obj_line[i] != kPpuPixelEmpty) return i - kPpuLineOrigin;
    return -1000;
  }
  int lastColumn() {
    int a, b;
    ppu_columnsInUse(s.ppu, &a, &b);
    for (int i = b - 1; i >= a; i--)
      if (s.ppu->obj_line[i] != kPpuPixelEmpty) return i - kPpuLineOrigin;
    return -1000;
  }
};

TEST(WidescreenSprites, HudMovesPinSpritesToTheEdges) {
  struct Case {
    const char* name;
    int index, x9, y;
    bool always;
    int want;
  } cases[] = {
      {"left part moves to the left edge", 3, 10, 0, false, 10 - 64},
      {"right part moves to the right edge", 3, 240, 0, false, 240 + 64},
      {"centre stays", 3, 100, 0, false, 100},
      {"right margin sprite stays", 3, 260, 0, false, 260},
      {"outside the OAM ranges", 20, 10, 0, false, 10},
      {"second range", 41, 10, 0, false, 10 - 64},
      {"below the band line", 3, 10, 40, false, 10},
      {"at or past line 224 counts as HUD", 3, 10, 250, false, 10 - 64},
  };
  for (const Case& c : cases) {
    SpriteScene sc(64);
    Ppu* p = sc.s.ppu;
    PpuSetExtraSpace(p, 64);
    PpuSetWidescreenHudSplit(p, 20, 32, 200);
    PpuSetWsHudOamShiftRange(p, 0, 8);
    PpuSetWsHudOamShiftRange2(p, 40, 2);
    sc.s.sprite(c.index, c.x9, c.y, 0, 0x30);
    // A sprite at Y 224 or more wraps: its last row shows on line (Y + 8) & 255.
    int line = c.y >= 224 ? ((c.y + 8) & 0xFF) : c.y + 2;
    EXPECT_EQ(sc.firstColumn(line), c.want) << c.name;
  }
}

// With the HUD always visible and the centred margins, HUD sprites reach the
// outer edges of the target while other pixels of the margins stay black.
TEST(WidescreenSprites, AlwaysVisibleHudUsesTheWholeTarget) {
  SpriteScene sc(64);
  Ppu* p = sc.s.ppu;
  p->cgram[0] = 0x001F;
  p->cgram[129] = 0x7C00;
  PpuSetExtraSpaceCentered(p, 64);
  PpuSetWidescreenHudAlwaysVisible(p, 1);
  PpuSetWidescreenHudSplit(p, 20, 32, 200);
  PpuSetWsHudOamShiftRange(p, 0, 1);
  sc.s.sprite(0, 10, 0, 0, 0x30);
  EXPECT_EQ(sc.firstColumn(), 10 - 64);
  EXPECT_EQ(sc.s.at(2, -54), full(0x7C00));
  EXPECT_EQ(sc.s.at(2, -60), 0u);           // margin backdrop: black
  EXPECT_EQ(sc.s.at(2, 100), full(0x001F));  // centre backdrop
}

TEST(WidescreenSprites, XHistoryOverFrames) {
  struct Frame {
    int x;
    int tile;
    int want;  // edge counter after the frame's first line
  } frames[] = {
      {100, 0, 0},  // first sight
      {131, 0, 4},  // moved 31 columns
      {131, 0, 3},  // still
      {163, 0, 2},  // moved 32: not a smooth move
      {164, 0, 4},
      {165, 1, 0},  // another tile: a different sprite
  };
  SpriteScene sc(64);
  Ppu* p = sc.s.ppu;
  int n = 0;
  for (const Frame& f : frames) {
    sc.s.sprite(5, f.x, 10, f.tile, 0x30);
    sc.s.renderLine(20);
    EXPECT_EQ(p->oam_edge_count[5], f.want) << "frame " << n;
    EXPECT_EQ(p->oam_hist_x[5], f.x) << "frame " << n;
    n++;
  }
  // Another line of the same frame does not count as a frame.
  sc.s.sprite(5, 180, 10, 1, 0x30);
  ppu_runLine(p, 30);
  EXPECT_EQ(p->oam_hist_x[5], 165);
  PpuResetWidescreenOamHistory(p);
  EXPECT_EQ(p->oam_hist_line, -1);
  EXPECT_EQ(p->oam_edge_count[5], 0);
  EXPECT_EQ(p->oam_hist_seen[0], 0);
  PpuResetWidescreenOamHistory(nullptr);
}

TEST(WidescreenSprites, LeftEdgeHintsAndClip) {
  struct Case {
    const char* name;
    int x9;
    bool hints, bit, moving;
    int first, last;
  } cases[] = {
      {"no hints: the margin shows it", 504, false, false, false, -8, -1},
      {"hints, bit clear: dropped", 504, true, false, false, -1000, -1000},
      {"hints, bit set: kept", 504, true, true, false, -8, -1},
      {"hints, moving smoothly: kept", 504, true, false, true, -8, -1},
      {"straddling, bit clear: clipped at 0", 508, true, false, false, 0, 3},
      {"straddling, bit set: whole", 508, true, true, false, -4, 3},
  };
  for (const Case& c : cases) {
    SpriteScene sc(64);
    Ppu* p = sc.s.ppu;
    PpuSetExtraSpace(p, 64);
    u8 bits[16] = {};
    if (c.bit) bits[0] = 1 << 2;
    if (c.hints) PpuWsSetOamLeftHints(p, bits);
    if (c.moving) {
      sc.s.sprite(2, c.x9 - 3, 0, 0, 0x30);
      sc.s.renderLine(2);
    }
    sc.s.sprite(2, c.x9, 0, 0, 0x30);
    EXPECT_EQ(sc.firstColumn(), c.first) << c.name;
    EXPECT_EQ(sc.lastColumn(), c.last) << c.name;
  }
}

// BG3 on HUD lines: columns left of x0 go to the left edge, those from x1 on
// to the right edge, with gaps of the margin's width beside the centre.
TEST(WidescreenHud, Bg3SplitMovesTheHudToTheEdges) {
  Scene s(80);
  Ppu* p = s.ppu;
  p->bgmode = 1;
  p->bg_tile_adr = 0x0200;
  p->bgsc[2] = 0x18;
  p->tm = 0x04;
  s.solidTile(0x2000, 2, 0, 1);
  s.solidTile(0x2000, 2, 1, 2);
  s.solidTile(0x2000, 2, 2, 3);
  for (int row = 0; row < 32; row++)
    for (int col = 0; col < 32; col++) s.mapEntry(0x1800, col, row, col == 0 ? 1 : (col == 31 ? 2 : 0));
  s.hideAllSprites();
  s.setOptimized(true);
  PpuSetExtraSpace(p, 80);
  PpuSetWidescreenHudSplit(p, 30, 64, 192);
  s.renderLine(5);
  auto colour = [&](int x) {
    u16 w = p->bg_line[0][x + kPpuLineOrigin];
    return ((w >> 8) & 15) == 2 ? (int)(w & 3) : 0;
  };
  struct Range {
    int x0, x1, c;
  } ranges[] = {{-80, -72, 2}, {-72, -16, 1}, {-16, 64, 0}, {64, 192, 1}, {192, 272, 0}, {272, 328, 1}, {328, 336, 3}};
  for (const Range& r : ranges)
    for (int x = r.x0; x < r.x1; x++) ASSERT_EQ(colour(x), r.c) << "x " << x;
  // Below the HUD lines BG3 is not widened at all.
  s.renderLine(40);
  EXPECT_EQ(colour(-80), 0);
  EXPECT_EQ(colour(0), 2);
}

TEST(WidescreenHost, LineEnhancerRunsWhileAMarginIsOpen) {
  struct Call {
    u32 line;
    bool sub;
  };
  std::vector<Call> calls;
  auto hook = [](Ppu* ppu, u32 line, bool sub, void* ctx) {
    static_cast<std::vector<Call>*>(ctx)->push_back({line, sub});
    ppu->bg_line[sub ? 1 : 0][kPpuLineOrigin - 1] = 0x5001;  // paints one margin column
  };
  Scene s(32);
  Ppu* p = s.ppu;
  p->cgram[1] = 0x03E0;
  p->tm = 0x01;
  p->ts = 0x01;
  p->cgwsel = 0x02;
  p->cgadsub = 0x01;
  s.setOptimized(true);
  PpuSetExtraSpace(p, 32);
  PpuSetWidescreenLineEnhancer(p, hook, &calls);
  s.renderLine(7);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].line, 7u);
  EXPECT_FALSE(calls[0].sub);
  EXPECT_TRUE(calls[1].sub);
  EXPECT_NE(s.at(7, -1), full(0));
  calls.clear();
  PpuSetExtraSpaceCentered(p, 32);  // no side margin: no call
  s.renderLine(7);
  EXPECT_TRUE(calls.empty());
  PpuSetWidescreenLineEnhancer(p, nullptr, &calls);
  EXPECT_EQ(p->line_enhancer_ctx, nullptr);
}

}  // namespace
