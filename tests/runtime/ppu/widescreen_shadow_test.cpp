// Background tile shadow: world mode and history mode fed with synthetic
// scroll sequences, the tilemap write hook, prefill and force with the
// game-write stamps, the periodic fold and the margin lookups. The shadow is
// process-wide, so each test starts from a reset with default settings.
#include <vector>

#include "render_scene.h"

namespace {

constexpr u32 kMap = 0x1000;

void resetShadow() {
  WsShadowReset();
  for (int l = 0; l < 2; l++) {
    WsShadowSetRetainHistory(l, 0);
    WsShadowSetBlankTile(l, 0x10000);
    WsShadowSetRespectGameWrites(l, 0);
    WsShadowSetCaptureCols(l, 0);
    WsShadowSetWestKeep(l, 0);
    WsShadowSetEastKeep(l, 0);
    WsShadowSetRejectEastEcho(l, 0);
  }
}

struct ShadowTest : ::testing::Test {
  void SetUp() override { resetShadow(); }
  void TearDown() override { resetShadow(); }
};

std::array<u64, 12> stats(int layer) {
  std::array<u64, 12> s{};
  WsShadowGetMarginStats(layer, s.data());
  return s;
}

// World content: a sky of blank entries above row `ground`, then tiles that
// differ by column and row.
u16 world(int col, int row, int ground = 0) {
  if (row < ground) return 0;
  return (u16)(0x0400 | ((col * 5 + row * 3) & 0x3FF));
}

// The game's side of a horizontally scrolling level: the 32-column tilemap
// holds the world columns around the view, written as they come into view.
struct Level {
  Scene s;
  int ground;
  explicit Level(int ground_row = 0) : ground(ground_row) {
    s.ppu->bgsc[0] = 0x10;
    s.ppu->bgmode = 1;
  }
  void drawView(int wx_tiles, int wy_tiles) {
    for (int c = wx_tiles; c < wx_tiles + 32; c++)
      for (int r = wy_tiles; r < wy_tiles + 32; r++) s.mapEntry(kMap, c & 31, r & 31, world(c, r, ground));
  }
  // One frame at world position (x, y) pixels.
  void frame(int layer, int x, int y) {
    drawView(x >> 3, y >> 3);
    step(layer, x, y);
  }
  // A frame step without redrawing the tilemap.
  void step(int layer, int x, int y) {
    WsShadowSetWorld(layer, x, y);
    WsShadowFrame(s.ppu);
  }
  // The game writes a tilemap entry through the data port.
  void write(u32 address, u16 value) {
    s.ppu->vram[address] = value;
    WsShadowOnVramWrite(address, value);
  }
  u32 entryAddress(int x, int y) const {
    return kMap + (u32)(((y >> 3) & 31) * 32 + ((x >> 3) & 31));
  }
};

TEST_F(ShadowTest, InactiveLayersChangeNothing) {
  Scene s;
  EXPECT_FALSE(WsShadowLayerActive(0));
  EXPECT_FALSE(WsShadowLayerActive(1));
  EXPECT_EQ(WsShadowTile(0, -8, 0, 0, kMap, 0x1234), 0x1234);
  WsShadowFrame(s.ppu);  // nothing requested
  WsShadowOnVramWrite(kMap, 0x55);
  u16 out = 0;
  EXPECT_EQ(WsShadowLookupWorldTile(0, 0, 0, &out), 0);
  EXPECT_EQ(WsShadowTile(2, -8, 0, 0, kMap, 0x1234), 0x1234);
  EXPECT_EQ(WsShadowWorldX(5), 0);
}

// Scrolling right through a level: the left margin shows the world columns
// that left the screen, although the tilemap already holds columns from the
// right there; columns never seen stay misses.
TEST_F(ShadowTest, WorldModeKeepsTheColumnsThatScrolledOut) {
  Level lv;
  for (int k = 0; k <= 40; k++) lv.frame(0, 12 * k, 16);
  int wx = 480, wy = 16;
  ASSERT_TRUE(WsShadowLayerActive(0));
  std::array<u64, 12> before = stats(0);
  for (int tx : {-64, -8, -200}) {
    int line = 40;
    int y = wy + line;  // source y with the vertical scroll equal to the world y
    int col = (wx + tx) >> 3, row = (wy + line) >> 3;
    u32 addr = lv.entryAddress(wx + tx, y);
    u16 fetched = lv.s.ppu->vram[addr];
    ASSERT_NE(fetched, world(col, row)) << tx;  // the tilemap moved on
    EXPECT_EQ(WsShadowTile(0, tx, y, wx, addr, fetched), world(col, row)) << tx;
  }
  std::array<u64, 12> after = stats(0);
  EXPECT_EQ(after[0] - before[0], 3u);  // world hits on the left
  // Right of the view nothing was seen yet: a miss, then the fetched entry.
  u16 fetched = 0x0123;
  EXPECT_EQ(WsShadowTile(0, 256 + 16, wy, wx, kMap, fetched), fetched);
  std::array<u64, 12> last = stats(0);
  EXPECT_EQ(last[3] - after[3], 1u);   // world miss on the right
  EXPECT_EQ(last[11] - after[11], 1u);  // fallback on the right
  // With a blank tile the miss shows the blank instead.
  WsShadowSetBlankTile(0, 0xFFFF);
  EXPECT_EQ(WsShadowTile(0, 256 + 16, wy, wx, kMap, fetched), 0xFFFF);
  EXPECT_EQ(stats(0)[9] - last[9], 1u);
}

TEST_F(ShadowTest, TilesInsideTheScreenAndLeftOfTheWorldFallThrough) {
  Level lv;
  lv.frame(0, 0, 0);
  WsShadowSetBlankTile(0, 0x0077);
  // x = 248 with 8x8 tiles ends at 256: inside. x = 250 reaches past it.
  EXPECT_EQ(WsShadowTile(0, 248, 0, 0, kMap, 0x0111), 0x0111);
  EXPECT_EQ(WsShadowTile(0, 250, 0, 0, kMap, 0x0111), world(31, 0));
  // Left of world column 0: neither hit nor miss, the blank.
  std::array<u64, 12> before = stats(0);
  EXPECT_EQ(WsShadowTile(0, -8, 0, 0, kMap, 0x0111), 0x0077);
  std::array<u64, 12> after = stats(0);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[8] - before[8], 1u);
}

TEST_F(ShadowTest, TilemapWritesLandAtTheirWorldPosition) {
  Level lv;
  lv.frame(0, 264, 16);  // world screen 1 holds the view's left edge
  lv.frame(0, 264, 16);  // active now
  WsShadowOnVramWrite(kMap + 5 * 32 + 3, 0x0ABC);
  u16 out = 0;
  ASSERT_EQ(WsShadowLookupWorldTile(0, 35, 5, &out), 1);
  EXPECT_EQ(out, 0x0ABC);
  EXPECT_EQ(WsShadowDebugCell(0, 35, 5, nullptr), 1);
  // A row above the view's top row belongs to the next 32-row band.
  WsShadowOnVramWrite(kMap + 1 * 32 + 4, 0x0DEF);
  ASSERT_EQ(WsShadowLookupWorldTile(0, 36, 33, &out), 1);
  EXPECT_EQ(out, 0x0DEF);
  // Outside the 32-column tilemap: ignored.
  WsShadowOnVramWrite(kMap + 0x400 + 2, 0x0FFF);
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 34, 2, &out) == 1 && out == 0x0FFF);
}

TEST_F(ShadowTest, PrefillGuessesAndGameData) {
  Level lv;
  lv.frame(0, 0, 0);
  std::array<u64, 12> s0 = stats(0);
  u16 out = 0;
  WsShadowPrefillTile(0, 100, 50, 0x0111);
  EXPECT_EQ(WsShadowDebugCell(0, 100, 50, &out), 2);
  EXPECT_EQ(out, 0x0111);
  WsShadowPrefillTile(0, 100, 50, 0x0111);  // same guess: nothing
  WsShadowPrefillTile(0, 100, 50, 0x0222);  // another guess replaces it
  EXPECT_EQ(WsShadowDebugCell(0, 100, 50, &out), 2);
  EXPECT_EQ(out, 0x0222);
  WsShadowForceTile(0, 100, 50, 0x0333);  // game data now
  WsShadowPrefillTile(0, 100, 50, 0x0444);
  EXPECT_EQ(WsShadowDebugCell(0, 100, 50, &out), 1);
  EXPECT_EQ(out, 0x0333);
  WsShadowPrefillTile(0, 4096, 0, 0x0555);
  std::array<u64, 12> s1 = stats(0);
  EXPECT_EQ(s1[4] - s0[4], 2u);  // the first prefill and the one outside the map
  EXPECT_EQ(s1[5] - s0[5], 1u);
  WsShadowInvalidateTile(0, 100, 50);
  EXPECT_EQ(WsShadowDebugCell(0, 100, 50, &out), 0);
  // History-mode calls do nothing in world mode.
  WsShadowForceWestViewportTile(0, 0, 0, 0x0666);
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 0, 0, &out) == 1 && out == 0x0666);
}

// Entries the game wrote within the last `respect` frames resist forcing; the
// stamps neither expire early nor come back after the counter wraps.
TEST_F(ShadowTest, RecentGameWritesResistForcing) {
  Level lv;
  WsShadowSetRespectGameWrites(0, 300);
  lv.frame(0, 0, 0);
  lv.frame(0, 0, 0);
  WsShadowSetRespectGameWrites(0, 10);
  u16 out = 0;
  struct Case {
    int age;
    bool kept;
  } cases[] = {{0, true}, {10, true}, {11, false}, {256 + 5, false}};
  for (const Case& c : cases) {
    lv.write(kMap + 2 * 32 + 7, 0x0101);  // world column 7, row 2
    for (int k = 0; k < c.age; k++) lv.step(0, 0, 0);
    WsShadowForceTile(0, 7, 2, 0x0202);
    ASSERT_EQ(WsShadowLookupWorldTile(0, 7, 2, &out), 1);
    EXPECT_EQ(out, c.kept ? 0x0101 : 0x0202) << "age " << c.age;
  }
  // A cell the game never wrote is always forced.
  WsShadowForceTile(0, 900, 300, 0x0303);
  ASSERT_EQ(WsShadowLookupWorldTile(0, 900, 300, &out), 1);
  EXPECT_EQ(out, 0x0303);
  // Every frame's write is protected, whatever the counter's low bits.
  for (int k = 0; k < 260; k++) {
    lv.write(kMap + 3 * 32 + 9, (u16)(0x0100 + (k & 0xFF)));
    WsShadowForceTile(0, 9, 3, 0x0FFF);
    ASSERT_EQ(WsShadowLookupWorldTile(0, 9, 3, &out), 1);
    ASSERT_EQ(out, 0x0100 + (k & 0xFF)) << "frame " << k;
    lv.step(0, 0, 0);
  }
}

// A tilemap row that repeats every 8 columns from the view's left edge gives
// tiles fetched behind the view from the same phase of the pattern.
TEST_F(ShadowTest, PeriodicFoldContinuesTheRowPattern) {
  Scene s;
  Ppu* p = s.ppu;
  p->bgsc[0] = 0x11;  // 64 columns
  const int k = 5, q = 3;
  for (int i = 0; i < 64; i++) {
    int col = (k + i) & 63;
    u16 v8 = i < 32 ? (u16)(0x100 + (i % 8)) : 0x3FF;  // repeats every 8, not every 4
    u16 none = (u16)(0x200 + i);                       // no period at all
    s.mapEntry(kMap + (col & 32 ? 0x400 : 0), col & 31, q, v8);
    s.mapEntry(kMap + (col & 32 ? 0x400 : 0), col & 31, q + 1, none);
  }
  WsShadowSetPeriodicFold(0);
  WsShadowFrame(p);
  ASSERT_TRUE(WsShadowLayerActive(0));
  std::array<u64, 12> before = stats(0);
  // Column 40 lies 35 columns right of the view's left column: behind the view.
  u32 addr = kMap + 0x400 + q * 32 + 8;
  EXPECT_EQ(WsShadowTile(0, -8, 0, k * 8, addr, p->vram[addr]), 0x100 + 35 % 8);
  // Column 20 is in front of the view: the fetched entry.
  u32 front = kMap + q * 32 + 20;
  EXPECT_EQ(WsShadowTile(0, -8, 0, k * 8, front, p->vram[front]), p->vram[front]);
  // No period: the fetched entry (a fallback).
  u32 other = kMap + 0x400 + (q + 1) * 32 + 8;
  EXPECT_EQ(WsShadowTile(0, 300, 0, k * 8, other, p->vram[other]), p->vram[other]);
  std::array<u64, 12> after = stats(0);
  EXPECT_EQ(after[6] - before[6], 1u);
  EXPECT_EQ(after[11] - before[11], 1u);
}

// History mode: the columns that scrolled out to the left stay for west_keep
// columns (12 by default) and then age out.
TEST_F(ShadowTest, HistoryModeKeepsRecentColumnsAndForgetsOldOnes) {
  struct Case {
    int west_keep, age_tiles;
    bool kept;
  } cases[] = {{0, 3, true}, {0, 12, true}, {0, 13, false}, {0, 30, false}, {20, 18, true}, {40, 32, true}, {40, 33, false}};
  for (const Case& c : cases) {
    resetShadow();
    Level lv(20);
    WsShadowSetRetainHistory(0, 1);
    WsShadowSetWestKeep(0, c.west_keep);
    for (int k = 0; k <= 60; k++) lv.frame(0, 8 * k, 0);
    int wx = 60;
    for (int row : {5, 22, 28}) {
      u16 out = 0;
      int col = wx - c.age_tiles;
      bool found = WsShadowLookupWorldTile(0, (u32)col, (u32)row, &out) == 1;
      EXPECT_EQ(found, c.kept) << "keep " << c.west_keep << " age " << c.age_tiles << " row " << row;
      if (found) {
        EXPECT_EQ(out, world(col, row, 20)) << "keep " << c.west_keep << " age " << c.age_tiles << " row " << row;
      }
    }
  }
}

// History mode with a vertical scroll of one tile: the kept columns move up
// with the picture, so the margin keeps lining up with the screen.
TEST_F(ShadowTest, HistoryModeFollowsAVerticalScroll) {
  Level lv(20);
  WsShadowSetRetainHistory(0, 1);
  for (int k = 0; k <= 30; k++) lv.frame(0, 8 * k, 0);
  lv.frame(0, 8 * 30, 8);  // one tile down, no horizontal move
  int wx = 30;
  int bad = 0;
  for (int col = wx - 12; col < wx; col++)
    for (int row = 0; row < 28; row++) {
      u16 out = 0;
      if (WsShadowLookupWorldTile(0, (u32)col, (u32)row, &out) != 1) continue;
      if (out != world(col, row + 1, 20) && ++bad < 4)
        ADD_FAILURE() << "column " << col << " row " << row << ": " << std::hex << out << ", expected "
                      << world(col, row + 1, 20);
    }
  EXPECT_EQ(bad, 0);
  u16 out = 0;
  ASSERT_EQ(WsShadowLookupWorldTile(0, (u32)(wx - 5), 19, &out), 1);  // the ground's first row moved up
  EXPECT_EQ(out, world(wx - 5, 20, 20));
}

// Rejecting east echoes: captured columns right of the screen that repeat a
// visible column (the tilemap wrapping around) are not kept.
TEST_F(ShadowTest, EastEchoColumnsAreNotKept) {
  for (u32 reject : {0u, 1u}) {
    resetShadow();
    Scene s;
    Ppu* p = s.ppu;
    p->bgmode = 1 | 0x10;  // 16x16 tiles: 16 columns fill the screen
    p->bgsc[0] = 0x10;
    for (int r = 0; r < 32; r++)
      for (int c = 0; c < 32; c++) {
        int src = (c >= 16 && c < 20) ? c - 16 : c;  // columns 16-19 echo 0-3
        s.mapEntry(kMap, c, r, (u16)(0x0400 + src * 3 + r));
      }
    WsShadowSetRetainHistory(0, 1);
    WsShadowSetRejectEastEcho(0, reject);
    WsShadowSetCaptureCols(0, 24);
    WsShadowSetWorld(0, 0, 0);
    WsShadowFrame(p);
    u16 out = 0;
    for (int c : {0, 15, 16, 19, 20, 23}) {
      bool echo = c >= 16 && c < 20;
      EXPECT_EQ(WsShadowLookupWorldTile(0, (u32)c, 3, &out), (reject && echo) ? 0 : 1)
          << "reject " << reject << " column " << c;
    }
    EXPECT_EQ(WsShadowLookupWorldTile(0, 24, 3, &out), 0);  // beyond the captured columns
  }
}

// Margin tiles of a 16x16 layer are read at their world column: each margin
// pixel shows the texel of its world column whatever the scroll's phase.
TEST_F(ShadowTest, BigTilesInTheMarginUseTheWorldColumnsPhase) {
  for (int hscroll : {0, 3, 13}) {
    resetShadow();
    Scene s(32);
    Ppu* p = s.ppu;
    p->bgmode = 1 | 0x10;
    p->bgsc[0] = 0x10;
    p->tm = 0x01;
    p->hscroll[0] = (u16)hscroll;
    for (int ch : {0, 1, 16, 17}) s.patternTile4(0, ch, [](int x, int) { return x + 1; });
    for (int r = 0; r < 32; r++)
      for (int c = 0; c < 32; c++) s.mapEntry(kMap, c, r, 0);
    s.hideAllSprites();
    s.setOptimized(true);
    PpuSetExtraSpace(p, 32);
    const int worldX = 1001;
    WsShadowSetWorld(0, worldX, 0);
    WsShadowFrame(p);
    ASSERT_TRUE(WsShadowLayerActive(0));
    s.renderLine(10);
    for (int x = -32; x < 0; x++) {
      u16 w = p->bg_line[0][x + kPpuLineOrigin];
      EXPECT_EQ(w & 15, ((worldX + x) & 7) + 1) << "scroll " << hscroll << " x " << x;
    }
    for (int x = 0; x < 256; x += 37) EXPECT_EQ(p->bg_line[0][x + kPpuLineOrigin] & 15, ((hscroll + x) & 7) + 1);
  }
}

}  // namespace
