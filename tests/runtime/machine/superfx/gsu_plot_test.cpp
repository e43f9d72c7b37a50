// PLOT and RPIX: bitplane addresses for each depth and screen height, the
// two pixel caches, transparency, dither and the side-buffer plot of
// widescreen replay copies.
#include <algorithm>
#include <map>

#include "tests/runtime/machine/superfx/gsu_asm.h"

namespace {

using namespace gsu;

Code setup_color(int colr, int por) { return iwt(0, colr) + color() + iwt(0, por) + cmode(); }

// PLOT at (x, y), then RPIX of the same pixel into R3.
Code plot_and_read(int x, int y) { return iwt(1, x) + iwt(2, y) + plot() + iwt(1, x) + to(3) + rpix(); }

std::map<u32, u8> nonzero(const std::vector<u8>& ram) {
  std::map<u32, u8> m;
  for (u32 i = 0; i < ram.size(); i++)
    if (ram[i]) m[i] = ram[i];
  return m;
}

TEST_F(GsuTest, PlotAddressesEachDepthAndHeight) {
  struct Case {
    const char* name;
    u8 scmr, scbr, por;
    int x, y;
    u8 colr;
    std::map<u32, u8> bytes;  // every non-zero RAM byte afterwards
  } cases[] = {
      // cn = 1 * 16 + 1 = 17; row 2; pixel bit 6
      {"2bpp 128 lines", 0x00, 0, 0, 9, 10, 0x3, {{0x114, 0x40}, {0x115, 0x40}}},
      // cn = 2 * 20 + 4 = 44; 32 bytes a tile; row 1; bit 3; colour 0101
      {"4bpp 160 lines", 0x05, 0, 0, 20, 33, 0x5, {{0x582, 0x08}, {0x592, 0x08}}},
      // cn = 31 * 24 + 23 = 767 at SCBR 2 ($800); row 7; bit 0; colour 1000 0001
      {"8bpp 192 lines", 0x23, 2, 0, 255, 191, 0x81, {{0xC7CE, 0x01}, {0xC7FF, 0x01}}},
      // cn = $200 + $100 + 0 + 2 = 770; row 5; bit 4; colour 1111
      {"4bpp OBJ mode", 0x25, 0, 0, 0x93, 0x85, 0xF, {{0x604A, 0x10}, {0x604B, 0x10}, {0x605A, 0x10}, {0x605B, 0x10}}},
      // OBJ addressing forced by POR bit 4: cn = 16 + 1 = 17
      {"2bpp OBJ through POR", 0x00, 0, 0x10, 8, 8, 0x1, {{0x110, 0x80}}},
      // cn = 2 * 20 + 1 = 41; row 1; bit 6; colour 10: plane 1 only
      {"2bpp 160 lines", 0x04, 0, 0, 17, 9, 0x2, {{0x293, 0x40}}},
      // cn = 31 * 24 + 12 = 756; row 4; bit 0
      {"2bpp 192 lines", 0x20, 0, 0, 255, 100, 0x1, {{0x2F48, 0x01}}},
      // cn = $200 + 0 + $F0 + 15 = 767; row 7; bit 0
      {"2bpp OBJ mode", 0x24, 0, 0, 0x7F, 0xFF, 0x3, {{0x2FFE, 0x01}, {0x2FFF, 0x01}}},
      // cn = 128 * 2 + 15 = 271; row 7; bit 5; colour 1010: planes 1 and 3
      {"4bpp 128 lines", 0x01, 0, 0, 130, 127, 0xA, {{0x21EF, 0x20}, {0x21FF, 0x20}}},
      // cn = 8 * 24 + 23 = 215 at SCBR 3 ($C00); row 7; bit 7; colour 1001
      {"4bpp 192 lines", 0x21, 3, 0, 64, 191, 0x9, {{0x26EE, 0x80}, {0x26FF, 0x80}}},
      // cn = 1 * 20 + 1 = 21; row 0; bit 7; colour $42: planes 1 and 6
      {"8bpp 160 lines", 0x07, 0, 0, 8, 8, 0x42, {{0x541, 0x80}, {0x570, 0x80}}},
      // cn = $200 + $100 + 0 + 9 = 777; row 2; bit 7
      {"8bpp OBJ mode", 0x27, 0, 0, 200, 130, 0x01, {{0xC244, 0x80}}},
      // all eight planes of tile 0, bit 4
      {"8bpp 128 lines",
       0x03,
       0,
       0,
       3,
       0,
       0xFF,
       {{0x00, 0x10}, {0x01, 0x10}, {0x10, 0x10}, {0x11, 0x10}, {0x20, 0x10}, {0x21, 0x10}, {0x30, 0x10}, {0x31, 0x10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    superfx_reset(g);
    std::fill(ram.begin(), ram.end(), 0);
    io(0x303A, c.scmr);
    io(0x3038, c.scbr);
    run_program(setup_color(c.colr, c.por) + plot_and_read(c.x, c.y));
    EXPECT_EQ(nonzero(ram), c.bytes);
    u8 depthMask = (c.scmr & 3) == 3 ? 0xFF : (c.scmr & 3) == 0 ? 0x3 : 0xF;
    EXPECT_EQ(r(3), c.colr & depthMask) << "RPIX reads the pixel back";
    EXPECT_EQ(r(1), c.x) << "RPIX leaves R1 alone";
  }
}

TEST_F(GsuTest, PlotTransparencyAndDither) {
  struct Case {
    const char* name;
    u8 scmr, por, colr;
    int x, y;
    u8 read;  // RPIX result; 0 when nothing was drawn
  } cases[] = {
      {"colour 0 is transparent", 0x01, 0x00, 0x00, 0, 0, 0},
      {"high nibble alone is transparent at 4 bpp", 0x01, 0x00, 0x30, 0, 0, 0},
      {"8 bpp tests the whole byte", 0x03, 0x00, 0x30, 0, 0, 0x30},
      {"8 bpp with POR bit 3 tests the low nibble", 0x03, 0x08, 0x30, 0, 0, 0},
      {"dither, x ^ y even: low nibble", 0x01, 0x02, 0x21, 2, 4, 0x1},
      {"dither, x ^ y odd: high nibble", 0x01, 0x02, 0x21, 3, 4, 0x2},
      {"no dither at 8 bpp", 0x03, 0x02, 0x21, 3, 4, 0x21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    superfx_reset(g);
    std::fill(ram.begin(), ram.end(), 0);
    io(0x303A, c.scmr);
    run_program(setup_color(c.colr, 0) + iwt(0, c.por) + cmode() + plot_and_read(c.x, c.y));
    EXPECT_EQ(r(3), c.read);
    EXPECT_EQ(nonzero(ram).empty(), c.read == 0);
  }
  // Plotting colour 0 with POR bit 0 clears a drawn pixel; R1 advances
  // either way.
  superfx_reset(g);
  std::fill(ram.begin(), ram.end(), 0xFF);
  io(0x303A, 0x00);
  run_program(setup_color(0, 0) + iwt(1, 0) + iwt(2, 0) + plot() + iwt(0, 1) + cmode() + plot() + iwt(1, 0) +
              to(3) + rpix());
  EXPECT_EQ(ram[0], 0xBF) << "pixel 1 cleared, pixel 0 kept";
  EXPECT_EQ(ram[1], 0xBF);
  EXPECT_EQ(r(3), 3) << "pixel 0 untouched";
}

TEST_F(GsuTest, PixelCachesFlushRowsOnceAndMergeOnlyPartialRows) {
  io(0x303A, 0x00);  // 2 bpp, 128 lines: tile row (x, y) of tile 0 at 2y
  std::fill(ram.begin(), ram.end(), 0xFF);
  ram[0x00] = ram[0x01] = 0x0F;
  // Row 0: all eight pixels, colour 1 (written without reading: 0xFF, 0x00).
  Code full = setup_color(1, 0) + iwt(1, 0) + iwt(2, 0);
  for (int i = 0; i < 8; i++) full = full + plot();
  // Row 1: one pixel, colour 2, merged into $FF $FF.
  Code partial = iwt(1, 0) + iwt(2, 1) + iwt(0, 2) + color() + plot();
  put(0, full + partial + stop());
  start(0x00, 0x8000);
  ASSERT_TRUE(run());
  // The full row moved to cache 1 at its eighth pixel and went out when the
  // next row came in; the new row sits in cache 0.
  EXPECT_EQ(ram[0x00], 0xFF);
  EXPECT_EQ(ram[0x01], 0x00);
  EXPECT_EQ(ram[0x02], 0xFF) << "row 1 not yet written";
  EXPECT_EQ(g->s.pixel[1].pending, 0);
  EXPECT_EQ(g->s.pixel[0].pending, 0x80);

  // A third row pushes row 1 into cache 1, where it waits.
  put(0, iwt(1, 0) + iwt(2, 2) + plot() + stop());
  start(0x00, 0x8000);
  ASSERT_TRUE(run());
  EXPECT_EQ(ram[0x02], 0xFF) << "row 1 still cached";
  EXPECT_EQ(g->s.pixel[1].pending, 0x80);

  // RPIX flushes both caches first, merging the partial rows.
  put(0, iwt(1, 0) + iwt(2, 1) + rpix() + stop());
  start(0x00, 0x8000);
  ASSERT_TRUE(run());
  EXPECT_EQ(r(0), 2);
  EXPECT_EQ(ram[0x02], 0x7F) << "row 1 plane 0: pixel 0 cleared, the rest kept";
  EXPECT_EQ(ram[0x03], 0xFF);
  EXPECT_EQ(ram[0x04], 0x7F) << "row 2";
  EXPECT_EQ(ram[0x05], 0xFF);
  EXPECT_EQ(g->s.pixel[0].pending | g->s.pixel[1].pending, 0);
}

TEST_F(GsuTest, PlotCostsItsRamTraffic) {
  // Eight pixels of one row, then single pixels on three other rows. With
  // CLSR 0 a full row costs one 6-cycle write per plane; a partial row also
  // reads each plane first.
  io(0x303A, 0x00);
  Code code = setup_color(1, 0) + iwt(1, 0) + iwt(2, 0);
  for (int i = 0; i < 8; i++) code = code + plot();
  code = code + iwt(2, 8) + plot() + iwt(2, 16) + plot() + iwt(2, 24) + plot() + stop();
  inject(code);
  go(0x0000);
  std::vector<i64> costs;
  while (superfx_is_running(g)) costs.push_back(step());
  ASSERT_GE(costs.size(), 4u);
  size_t n = costs.size();
  // ...PLOT(y=8), IWT, PLOT(y=16), IWT, PLOT(y=24), STOP
  EXPECT_EQ(costs[n - 6], 2 + 2 * 6) << "full row: two plane writes";
  EXPECT_EQ(costs[n - 4], 2) << "cache 1 was empty";
  EXPECT_EQ(costs[n - 2], 2 + 4 * 6) << "partial row: read and write per plane";
}

TEST_F(GsuTest, EnhancedPlotDrawsIntoTheSideBuffer) {
  std::vector<u8> color_buf(kSuperFxSideBufferSize), mask_buf(kSuperFxSideBufferSize);
  g->enhancementMode = 1;
  g->enhancedPlotting = 1;
  g->sideColor = color_buf.data();
  g->sideMask = mask_buf.data();
  g->sideStride = 320;
  g->sideRows = 8;
  g->extraColumns = 32;
  run_program(setup_color(0x21, 0x02) + iwt(1, 300) + iwt(2, 3) + plot() + plot() + iwt(1, 320) + plot() +
              iwt(2, 8) + iwt(1, 0) + plot() + iwt(1, 301) + iwt(2, 3) + to(4) + rpix() + iwt(1, 400) + to(5) + rpix());
  // Dither by (y ^ (x - extra)): 3 ^ 268 is odd, 3 ^ 269 even.
  EXPECT_EQ(color_buf[300 + 3 * 320], 0x2);
  EXPECT_EQ(color_buf[301 + 3 * 320], 0x1);
  EXPECT_EQ(mask_buf[300 + 3 * 320], 1);
  EXPECT_EQ(std::count(mask_buf.begin(), mask_buf.end(), 1), 2) << "x 320 and row 8 are outside";
  EXPECT_EQ(r(4), 0x1);
  EXPECT_EQ(r(5), 0) << "outside the stride";
  EXPECT_TRUE(nonzero(ram).empty()) << "no bitplane touched";
  g->sideColor = g->sideMask = nullptr;
}

}  // namespace
