// Renderer features against hand-computed expectations: mode 7 texels,
// offset-per-tile, mosaic, colour math and brightness, the black margins, and
// line 0 bookkeeping. Each runs on both renderers.
#include "render_scene.h"

namespace {

const bool kPaths[] = {true, false};

// ---- Mode 7 with a known matrix.
// Texel (X, Y) of the scene: tile = (X/8 + 3*(Y/8)) & 0xFF, colour = tile ^ (X&7)*8 ^ (Y&7), never 0.
int sceneTile(int X, int Y) { return ((X >> 3) + 3 * (Y >> 3)) & 0xFF; }
int sceneColour(int tile, int px, int py) { return ((tile ^ (px * 8) ^ py) & 0xFF) | 1; }

void mode7Scene(Scene& s) {
  Ppu* p = s.ppu;
  for (int ty = 0; ty < 128; ty++)
    for (int tx = 0; tx < 128; tx++) p->vram[ty * 128 + tx] = (u16)sceneTile(tx * 8, ty * 8);
  for (int t = 0; t < 256; t++)
    for (int py = 0; py < 8; py++)
      for (int px = 0; px < 8; px++) {
        u16& w = p->vram[t * 64 + py * 8 + px];
        w = (u16)((w & 0xFF) | (sceneColour(t, px, py) << 8));
      }
  for (int i = 0; i < 256; i++) p->cgram[i] = (u16)i;
  p->bgmode = 7;
  p->tm = 0x01;
}

TEST(RenderMode7, KnownMatrixGivesHandComputedTexels) {
  // A = 1.0, B = 0.5, C = -0.5, D = 1.0, centre (128, 112), H offset 32, V offset 16.
  // Line 20, x = 10: h = v = -96; X = 32768 - 24576 - 12288 + 2560 + 10*256 = 1024 -> 4;
  // Y = 28672 + 12288 - 24576 + 5120 - 10*128 = 20224 -> 79.
  // Line 20, x = 200: X = -1536 + 51200 = 49664 -> 194; Y = 21504 - 25600 = -4096 -> -16 (wraps to 1008).
  // Line 100, x = 0: X = -22016 + ((128*100)&~63 = 12800) ... = 32768-24576-12288+12800 = 8704 -> 34;
  //                  Y = 28672 + 12288 - 24576 + 25600 = 41984 -> 164.
  struct Probe {
    int line, x, X, Y;
  } probes[] = {{20, 10, 4, 79}, {20, 200, 194, 1008}, {100, 0, 34, 164}};
  for (bool opt : kPaths) {
    Scene s;
    s.setOptimized(opt);
    mode7Scene(s);
    Ppu* p = s.ppu;
    p->m7matrix[0] = 0x0100;
    p->m7matrix[1] = 0x0080;
    p->m7matrix[2] = 0xFF80;
    p->m7matrix[3] = 0x0100;
    p->m7matrix[4] = 128;
    p->m7matrix[5] = 112;
    p->m7matrix[6] = 32;
    p->m7matrix[7] = 16;
    s.renderFrame();
    for (const Probe& pr : probes) {
      int c = sceneColour(sceneTile(pr.X, pr.Y), pr.X & 7, pr.Y & 7);
      EXPECT_EQ(s.at(pr.line, pr.x), full((u16)c)) << (opt ? "optimized" : "legacy") << " line " << pr.line
                                                     << " x " << pr.x;
    }
    // Outside the 1024x1024 plane: M7SEL $80 leaves the backdrop, $C0 shows character 0.
    p->cgram[0] = 0x1234;
    p->m7sel = 0x80;
    s.renderFrame();
    EXPECT_EQ(s.at(20, 200), full(0x1234));
    EXPECT_EQ(s.at(20, 10), full((u16)sceneColour(sceneTile(4, 79), 4, 79 & 7)));
    p->m7sel = 0xC0;
    s.renderFrame();
    EXPECT_EQ(s.at(20, 200), full((u16)sceneColour(0, 194 & 7, 1008 & 7)));
  }
}

TEST(RenderMode7, HorizontalFlipMirrorsTheLine) {
  for (bool opt : kPaths) {
    Scene s;
    s.setOptimized(opt);
    mode7Scene(s);
    Ppu* p = s.ppu;
    p->m7matrix[0] = p->m7matrix[3] = 0x0100;
    p->m7sel = 0x01;
    s.renderLine(5);
    // Identity matrix: screen (x, 5) samples (255 - x, 5).
    for (int x : {0, 77, 255})
      EXPECT_EQ(s.at(5, x), full((u16)sceneColour(sceneTile(255 - x, 5), (255 - x) & 7, 5)));
  }
}

// ---- Offset-per-tile.
// BG1 column tile c (of row r) shows colour index tag(c, r).
int tag(int c, int r) { return 16 * ((c + 32 * (r & 1)) / 15 % 8) + ((c + 32 * (r & 1)) % 15) + 1; }

void optScene(Scene& s, int mode) {
  Ppu* p = s.ppu;
  p->bgmode = (u8)mode;
  p->tm = 0x01;
  p->bgsc[0] = 0x00;      // BG1 map at 0x0000
  p->bgsc[2] = 0x08;      // BG3 map at 0x0800
  p->bg_tile_adr = 0x0002;  // BG1 characters at 0x2000
  for (int k = 1; k <= 15; k++) s.solidTile(0x2000, mode == 4 ? 8 : 4, k, k);
  for (int r = 0; r < 32; r++)
    for (int c = 0; c < 32; c++) {
      int t = tag(c, r);
      s.mapEntry(0, c, r, (u16)((t % 16) | ((t / 16) << 10)));
    }
  for (int i = 0; i < 256; i++) p->cgram[i] = (u16)(i * 97 & 0x7FFF);
}

TEST(RenderOffsetPerTile, Mode2ScrollsTileColumnsFromBg3) {
  for (bool opt : kPaths) {
    Scene s;
    s.setOptimized(opt);
    optScene(s, 2);
    Ppu* p = s.ppu;
    // BG3 column 0 feeds screen tile 1, column 1 screen tile 2, column 2 screen tile 3.
    s.mapEntry(0x800, 0, 0, 0x2000 | 40);  // H: tile 1 shows BG1 from column 5 on -> map column 6
    s.mapEntry(0x800, 1, 1, 0x2000 | 8);   // V: tile 2 reads BG1 row 1
    s.mapEntry(0x800, 2, 0, 0x4000 | 80);  // valid for BG2 only: BG1 tile 3 unchanged
    s.renderLine(1);
    auto idx = [&](int x) { return s.at(1, x); };
    int c = (int)p->cgram[tag(0, 0)];
    EXPECT_EQ(idx(4), full((u16)c)) << opt;  // tile 0 never changes
    EXPECT_EQ(idx(12), full(p->cgram[tag(6, 0)])) << opt;
    EXPECT_EQ(idx(20), full(p->cgram[tag(2, 1)])) << opt;
    EXPECT_EQ(idx(28), full(p->cgram[tag(3, 0)])) << opt;
  }
}

TEST(RenderOffsetPerTile, Mode4EntryBit15SelectsVertical) {
  for (bool opt : kPaths) {
    Scene s;
    s.setOptimized(opt);
    optScene(s, 4);
    Ppu* p = s.ppu;
    for (int i = 0; i < 256; i++) p->cgram[i] = (u16)(i * 97 & 0x7FFF);
    s.mapEntry(0x800, 0, 0, 0x2000 | 40);           // horizontal for tile 1
    s.mapEntry(0x800, 1, 0, 0x8000 | 0x2000 | 8);   // vertical for tile 2
    s.renderLine(1);
    // 8-bit tiles: the index is the tile's colour alone (palette bits unused).
    auto colourOfTag = [&](int t) { return full(p->cgram[t % 16]); };
    EXPECT_EQ(s.at(1, 12), colourOfTag(tag(6, 0))) << opt;
    EXPECT_EQ(s.at(1, 20), colourOfTag(tag(2, 1))) << opt;
  }
}

// ---- Mosaic: blocks start at each block's first column and, vertically, at
// line 1 of the frame (line 0 after a MOSAIC write).
TEST(RenderMosaic, BlocksSampleTheirFirstColumnAndLine) {
  for (bool opt : kPaths) {
    Scene s;
    s.setOptimized(opt);
    Ppu* p = s.ppu;
    p->bgmode = 1;
    p->tm = 0x01;
    p->bg_tile_adr = 0x0002;
    s.patternTile4(0x2000, 1, [](int x, int y) { return (x + 2 * y) % 15 + 1; });
    for (int c = 0; c < 32; c++)
      for (int r = 0; r < 32; r++) s.mapEntry(0, c, r, 1);
    for (int i = 0; i < 16; i++) p->cgram[i] = (u16)(i * 0x0421);
    p->mosaic = 0x31;  // size 4 on BG1
    auto expectRow = [&](int line, int srcRow) {
      for (int x : {0, 3, 5, 6, 7, 9}) {
        int sx = x - x % 4;
        EXPECT_EQ(s.at(line, x), full(p->cgram[(sx % 8 + 2 * (srcRow % 8)) % 15 + 1]))
            << (opt ? "optimized" : "legacy") << " line " << line << " x " << x;
      }
    };
    s.renderFrame();
    expectRow(1, 1);
    expectRow(4, 1);
    expectRow(5, 5);
    // After a MOSAIC write blocks are counted from line 0.
    ppu_runLine(p, 0);
    p->mosaic_start = 0;
    ppu_runLine(p, 3);
    ppu_runLine(p, 4);
    expectRow(3, 0);
    expectRow(4, 4);
  }
}

// ---- Colour math and brightness (backdrop on the main screen, BG1 or the fixed colour as addend).
struct MathCase {
  const char* name;
  u8 cgwsel, cgadsub;
  u16 main, sub, fixed;  // sub = 0xFFFF: no sub-screen layer
  u16 expect;
};

TEST(RenderColourMath, Table) {
  const MathCase cases[] = {
      {"add fixed", 0x00, 0x20, 0x2944, 0xFFFF, 0x0421, 0x2D65},
      {"add clamps at 31", 0x00, 0x20, 0x7FFF, 0xFFFF, 0x0421, 0x7FFF},
      {"add halves", 0x00, 0x60, 0x5294, 0xFFFF, 0x5294, 0x5294},
      {"subtract", 0x00, 0xA0, 0x5294, 0xFFFF, 0x0421, 0x4E73},
      {"subtract floors at 0", 0x00, 0xA0, 0x0421, 0xFFFF, 0x1084, 0x0000},
      {"subtract halves", 0x00, 0xE0, 0x5294, 0xFFFF, 0x1084, 0x2108},
      {"sub screen addend", 0x02, 0x20, 0x0421, 0x0842, 0x7FFF, 0x0C63},
      {"sub screen halves", 0x02, 0x60, 0x0842, 0x1084, 0x7FFF, 0x0C63},
      {"transparent sub screen: fixed, not halved", 0x02, 0x60, 0x0842, 0xFFFF, 0x0421, 0x0C63},
      {"clip always: addend alone", 0xC0, 0x20, 0x7FFF, 0xFFFF, 0x0421, 0x0421},
      {"clip always, no math: black", 0xC0, 0x00, 0x7FFF, 0xFFFF, 0x0421, 0x0000},
      {"math prevented everywhere", 0x30, 0x20, 0x2944, 0xFFFF, 0x0421, 0x2944},
      {"layer bit clear", 0x00, 0x01, 0x2944, 0xFFFF, 0x0421, 0x2944},
  };
  for (bool opt : kPaths)
    for (const MathCase& c : cases) {
      Scene s;
      s.setOptimized(opt);
      Ppu* p = s.ppu;
      p->bgmode = 1;
      p->cgwsel = c.cgwsel;
      p->cgadsub = c.cgadsub;
      p->fixed_color = c.fixed;
      p->cgram[0] = c.main;
      if (c.sub != 0xFFFF) {
        p->ts = 0x01;
        p->bg_tile_adr = 0x0002;
        s.solidTile(0x2000, 4, 1, 1);
        for (int col = 0; col < 32; col++) s.mapEntry(0, col, 0, 1);
        p->cgram[1] = c.sub;
      }
      s.renderLine(1);
      EXPECT_EQ(s.at(1, 100), full(c.expect)) << c.name << (opt ? " optimized" : " legacy");
    }
}

TEST(RenderColourMath, BrightnessScalesEveryComponent) {
  struct B {
    int bright;
    u16 colour;
    u32 expect;
  } cases[] = {{15, 0x7FFF, 0x00FFFFFF}, {0, 0x7FFF, 0}, {8, 0x001F, 136u << 16}, {15, 0x0001, 8u << 16},
               {7, 0x001F, 119u << 16}};
  for (bool opt : kPaths)
    for (const B& b : cases) {
      Scene s;
      s.setOptimized(opt);
      s.ppu->inidisp = (u8)b.bright;
      s.ppu->cgram[0] = b.colour;
      s.renderLine(1);
      EXPECT_EQ(s.at(1, 0), b.expect) << "brightness " << b.bright << (opt ? " optimized" : " legacy");
    }
}

// ---- Columns outside a line's visible span are written black on every line.
TEST(RenderMargins, ColumnsOutsideTheVisibleSpanAreBlack) {
  for (bool opt : kPaths)
    for (bool blank : {false, true}) {
      Scene s(16, 0);  // a 288-wide target whose picture keeps its 256 centre columns
      s.setOptimized(opt);
      s.ppu->cgram[0] = 0x7FFF;
      if (blank) s.ppu->inidisp = 0x8F;
      s.renderLine(7);
      for (int c = 0; c < s.width; c++) {
        u32 px = s.target[(size_t)6 * s.width + c];
        bool centre = c >= 16 && c < 272;
        EXPECT_EQ(px, (centre && !blank) ? 0x00FFFFFFu : 0u) << "column " << c << (opt ? " optimized" : " legacy");
      }
    }
}

// ---- Lines the optimized path lacks are drawn by the reference renderer.
TEST(RenderRouting, LinesNeedingTheReferenceRendererAreHandedOver) {
  struct R {
    u8 bgmode, mosaic, cgwsel, setini;
    bool legacy;
  } cases[] = {
      {0x01, 0x00, 0, 0, false}, {0x04, 0x00, 0, 0, true},  {0x05, 0x00, 0, 0, true},  {0x06, 0x00, 0, 0, true},
      {0x02, 0x11, 0, 0, true},  {0x03, 0x12, 0, 0, true},  {0x02, 0x10, 0, 0, false}, {0x12, 0x00, 0, 0, true},
      {0x03, 0x00, 1, 0, true},  {0x07, 0x00, 1, 0, true},  {0x07, 0x00, 0, 0x40, true}, {0x07, 0x11, 0, 0, false},
      {0x13, 0x00, 0, 0, false},
  };
  for (const R& r : cases) {
    Scene s;
    s.ppu->bgmode = r.bgmode;
    s.ppu->mosaic = r.mosaic;
    s.ppu->cgwsel = r.cgwsel;
    s.ppu->setini = r.setini;
    EXPECT_EQ(ppu_lineNeedsLegacy(s.ppu), r.legacy) << std::hex << "bgmode " << (int)r.bgmode << " mosaic "
                                                     << (int)r.mosaic;
  }
}

// ---- Line 0 draws nothing and starts the frame's bookkeeping.
TEST(RenderLine, LineZeroDrawsNothingAndResetsFlags) {
  Scene s;
  s.setOptimized(true);
  s.ppu->time_over = s.ppu->range_over = 1;
  s.ppu->mosaic = 0x30;
  u8 even = s.ppu->even_frame;
  ppu_runLine(s.ppu, 0);
  EXPECT_EQ(s.ppu->time_over, 0);
  EXPECT_EQ(s.ppu->range_over, 0);
  EXPECT_NE(s.ppu->even_frame, even);
  EXPECT_EQ(s.ppu->mosaic_start, 1);
  EXPECT_EQ(s.ppu->mosaic_table[7], 4);
  for (u32 px : s.target) ASSERT_EQ(px, 0xDEADBEEF);
}

}  // namespace
