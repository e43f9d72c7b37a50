// Window span lists (all combine logics, margins) and the sprite step (per-line
// limits, priority rotation, interlace rows, the non-square sizes and the
// name-table wrap of tile rows).
#include "render_scene.h"

namespace {

struct WinCase {
  const char* name;
  u8 sel;    // the layer's window nibble
  u8 logic;  // 0 OR, 1 AND, 2 XOR, 3 XNOR
  std::vector<int> edges;
  u8 bits;
};

TEST(RenderWindows, TwoWindowsCombineByTheLayerLogic) {
  // Window 1 [20, 40], window 2 [30, 60] on BG2, no margins.
  const std::vector<int> five = {0, 20, 30, 41, 61, 256};
  const WinCase cases[] = {
      {"none", 0x0, 0, {0, 256}, 0x00},
      {"window 1", 0x2, 0, {0, 20, 41, 256}, 0x02},
      {"window 1 inverted", 0x3, 0, {0, 20, 41, 256}, 0x05},
      {"window 2", 0x8, 0, {0, 30, 61, 256}, 0x02},
      {"OR", 0xA, 0, five, 0x0E},
      {"AND", 0xA, 1, five, 0x04},
      {"XOR", 0xA, 2, five, 0x0A},
      {"XNOR", 0xA, 3, five, 0x15},
      {"AND, window 1 inverted", 0xB, 1, five, 0x08},
  };
  for (const WinCase& c : cases) {
    Scene s;
    Ppu* p = s.ppu;
    p->window[0] = 20, p->window[1] = 40, p->window[2] = 30, p->window[3] = 60;
    p->windowsel = (u32)c.sel << 4;
    p->wbgobjlog = (u16)(c.logic << 2);
    PpuWindows w;
    PpuWindows_CalcWithExtra(&w, p, 1, 10, 0, 0);
    std::vector<int> edges(w.edges, w.edges + w.count + 1);
    EXPECT_EQ(edges, c.edges) << c.name;
    EXPECT_EQ(w.bits, c.bits) << c.name;
  }
}

TEST(RenderWindows, FullWidthWindowReachesIntoTheMargins) {
  Scene s(32);
  Ppu* p = s.ppu;
  p->window[0] = 0, p->window[1] = 255;
  PpuWindows w;
  p->windowsel = 0x2u << 16;  // sprites, window 1
  PpuWindows_CalcWithExtra(&w, p, 4, 10, 32, 32);
  ASSERT_EQ(w.count, 1);
  EXPECT_EQ(w.edges[0], -32);
  EXPECT_EQ(w.edges[1], 288);
  EXPECT_EQ(w.bits, 1);
  p->windowsel = 0x3u << 16;  // inverted
  PpuWindows_CalcWithExtra(&w, p, 4, 10, 32, 32);
  EXPECT_EQ(w.bits, 0);
  // An empty window (left > right) masks nothing; inverted it masks everything.
  p->window[0] = 100, p->window[1] = 50;
  p->windowsel = 0x2u << 16;
  PpuWindows_CalcWithExtra(&w, p, 4, 10, 32, 32);
  EXPECT_EQ(w.bits, 0);
  p->windowsel = 0x3u << 16;
  PpuWindows_CalcWithExtra(&w, p, 4, 10, 32, 32);
  EXPECT_EQ(w.bits, 1);
}

TEST(RenderWindows, MaskedLayerColumnsShowWhatIsBehind) {
  for (bool opt : {true, false}) {
    Scene s;
    s.setOptimized(opt);
    Ppu* p = s.ppu;
    p->bgmode = 1;
    p->tm = p->tmw = 0x01;
    p->bg_tile_adr = 0x0002;
    s.solidTile(0x2000, 4, 1, 1);
    for (int c = 0; c < 32; c++) s.mapEntry(0, c, 0, 1);
    p->cgram[0] = 0x7C00;
    p->cgram[1] = 0x001F;
    p->window[0] = 20, p->window[1] = 40;
    p->windowsel = 0x2;
    s.renderLine(1);
    EXPECT_EQ(s.at(1, 19), full(0x001F)) << opt;
    EXPECT_EQ(s.at(1, 20), full(0x7C00)) << opt;
    EXPECT_EQ(s.at(1, 40), full(0x7C00)) << opt;
    EXPECT_EQ(s.at(1, 41), full(0x001F)) << opt;
  }
}

// ---- Sprites.
struct SpriteScene : Scene {
  SpriteScene() {
    ppu->tm = 0x10;
    ppu->obsel = 0x03;  // names at 0x6000, 8x8 / 16x16
    hideAllSprites();
    for (int t = 0; t < 256; t++) solidTile(0x6000, 4, t, 1 + t % 15);
    for (int i = 0; i < 256; i++) ppu->cgram[i] = (u16)(i * 131 & 0x7FFF);
  }
  u32 colourOfTile(int tile, int pal) const { return full(ppu->cgram[128 + pal * 16 + 1 + tile % 15]); }
};

TEST(RenderSprites, ThirtyThreeOnALineSetRangeOver) {
  for (bool unlimited : {false, true}) {
    SpriteScene s;
    s.setOptimized(true);
    if (unlimited) s.ppu->render_flags |= kPpuRenderNoSpriteLimits;
    for (int i = 0; i < 33; i++) s.sprite(i, i * 7, 10, 1, 0x30);
    s.renderLine(11);
    EXPECT_EQ(s.ppu->range_over, unlimited ? 0 : 1);
    // Sprite 32 (last in evaluation order) is at x = 224..231; only drawn without limits.
    EXPECT_EQ(s.at(11, 230) == s.colourOfTile(1, 0), unlimited);
  }
}

TEST(RenderSprites, ThirtyFiveSliversSetTimeOverAndDropTheEarliestSpritesLastSlivers) {
  SpriteScene s;
  s.setOptimized(true);
  s.ppu->obsel = 0x63;  // 16x32 / 32x32: large sprites are 32 wide
  for (int i = 0; i < 9; i++) s.sprite(i, i * 28, 10, (u8)(4 * i), 0x30, true);
  s.renderLine(11);
  EXPECT_EQ(s.ppu->time_over, 1);
  // Sprite 0 is fetched last: its first two slivers are drawn, its last two are not.
  EXPECT_EQ(s.at(11, 4), s.colourOfTile(0, 0));
  EXPECT_EQ(s.at(11, 12), s.colourOfTile(1, 0));
  EXPECT_EQ(s.at(11, 20), full(s.ppu->cgram[0]));
  // Sprite 8's slivers are all there.
  EXPECT_EQ(s.at(11, 8 * 28 + 28), s.colourOfTile(32 + 3, 0));
}

TEST(RenderSprites, PriorityRotationPutsTheFirstSpriteInFront) {
  SpriteScene s;
  s.setOptimized(true);
  s.sprite(4, 50, 10, 1, 0x30);
  s.sprite(5, 54, 10, 2, 0x30);
  s.renderLine(11);
  EXPECT_EQ(s.at(11, 55), s.colourOfTile(1, 0));  // sprite 4 is earlier
  s.ppu->oamaddh = 0x80;
  s.ppu->oamaddl = 10;  // rotation starts at sprite 5
  s.renderLine(11);
  EXPECT_EQ(s.at(11, 55), s.colourOfTile(2, 0));
}

TEST(RenderSprites, InterlaceShowsOddOrEvenRowsByField) {
  SpriteScene s;
  s.setOptimized(true);
  s.ppu->setini = 0x02;
  // Tile 1: row r has colour r + 1.
  s.patternTile4(0x6000, 1, [](int, int y) { return y + 1; });
  s.sprite(0, 0, 10, 1, 0x30);
  for (int even : {0, 1}) {
    s.ppu->even_frame = (u8)even;
    for (int k = 0; k < 4; k++) {
      ppu_runLine(s.ppu, 11 + k);
      int row = 2 * k + (even ? 0 : 1);
      EXPECT_EQ(s.at(11 + k, 3), full(s.ppu->cgram[128 + row + 1])) << "field " << even << " line " << k;
    }
  }
}

TEST(RenderSprites, Obsel6And7AreTheHardwareRectangles) {
  struct C {
    u8 sel;
    bool large;
    int w, h;
  } cases[] = {{6, false, 16, 32}, {6, true, 32, 64}, {7, false, 16, 32}, {7, true, 32, 32}, {5, true, 64, 64}};
  for (const C& c : cases) {
    SpriteScene s;
    s.setOptimized(true);
    s.ppu->obsel = (u8)(0x03 | (c.sel << 5));
    s.sprite(0, 40, 20, 0, 0x30, c.large);
    int w = 0, h = 0;
    for (int line = 1; line <= 224; line++) {
      s.renderLine((u32)line);
      if (s.at(line, 40) != full(s.ppu->cgram[0])) h++;
      if (line == 22)
        for (int x = 0; x < 256; x++)
          if (s.at(line, x) != full(s.ppu->cgram[0])) w++;
    }
    EXPECT_EQ(w, c.w) << "obsel " << (int)c.sel << (c.large ? " large" : " small");
    EXPECT_EQ(h, c.h) << "obsel " << (int)c.sel << (c.large ? " large" : " small");
  }
}

TEST(RenderSprites, TileRowsWrapInsideTheNameTable) {
  SpriteScene s;
  s.setOptimized(true);
  // A 16x16 sprite with tile $F0: its second tile row is $00/$01, not $100/$101.
  s.solidTile(0x6000 + 0x1000, 4, 0x00, 14);  // what the second table's tile 0 would show
  s.sprite(0, 0, 10, 0xF0, 0x30, true);
  s.renderLine(11 + 8);
  EXPECT_EQ(s.at(19, 3), s.colourOfTile(0x00, 0));
  EXPECT_EQ(s.at(19, 11), s.colourOfTile(0x01, 0));
}

}  // namespace

// ---- Host extra objects joining the sprites.
namespace {

struct ExtraObjectScene : SpriteScene {
  std::vector<u16> pixels;
  PpuExtraObject object{};
  // A solid 16x8 object of colour `bgr` whose top-left pixel is at (x, line).
  void place(int x, int line, int depth, u16 bgr) {
    pixels.assign(16 * 8, (u16)(0x8000 | bgr));
    object = {};
    object.x = x;
    object.y = line - 1;
    object.width = 16;
    object.height = 8;
    object.stride = 16;
    object.priority = 3;
    object.depth = (i8)depth;
    object.order_key = 1;
    object.pixels = pixels.data();
    ppu->extra_objects = &object;
    ppu->extra_object_count = 1;
  }
};

TEST(RenderExtraObjects, DepthRanksTheObjectAmongTheSprites) {
  for (bool opt : {true, false}) {
    ExtraObjectScene s;
    s.setOptimized(opt);
    s.sprite(2, 40, 10, 1, 0x30);  // columns 40-47
    s.sprite(4, 56, 10, 2, 0x30);  // columns 56-63
    s.place(44, 11, 3, 0x03E0);    // columns 44-59, behind sprite 2 and in front of sprite 4
    s.renderLine(11);
    EXPECT_EQ(s.at(11, 45), s.colourOfTile(1, 0)) << opt;
    EXPECT_EQ(s.at(11, 50), full(0x03E0)) << opt;
    EXPECT_EQ(s.at(11, 57), full(0x03E0)) << opt;
    EXPECT_EQ(s.at(11, 60), s.colourOfTile(2, 0)) << opt;
  }
}

TEST(RenderExtraObjects, StillDrawnOnALineWhoseSpritesHitTheSliverLimit) {
  for (bool opt : {true, false}) {
    ExtraObjectScene s;
    s.setOptimized(opt);
    s.ppu->obsel = 0x63;  // large sprites are 32x32
    for (int i = 0; i < 9; i++) s.sprite(i, i * 24, 10, 0, 0x30, true);  // 36 slivers, columns 0-223
    s.place(232, 11, 100, 0x7C00);
    s.renderLine(11);
    EXPECT_EQ(s.ppu->time_over, 1) << opt;
    EXPECT_EQ(s.at(11, 240), full(0x7C00)) << opt;
  }
}

}  // namespace
