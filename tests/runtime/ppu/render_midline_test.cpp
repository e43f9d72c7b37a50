// Changes in the middle of a drawn line: a brightness write lights the line
// from the beam's column on, and the CGRAM entry the PPU reads at a column is
// the one of the main-screen pixel there.
#include "render_scene.h"

namespace {

constexpr u32 kWhite = 0xFFFFFF, kGrey = 0x777777;  // backdrop $7FFF at brightness 15 and 7

// Every column of row `line` from screen x0 to x1 (exclusive), margins included.
void expectColumns(const Scene& s, int line, int x0, int x1, u32 want) {
  for (int x = x0; x < x1; x++) {
    ASSERT_EQ(s.at(line, x) & 0xFFFFFF, want) << "x " << x;
  }
}

}  // namespace

TEST(RenderMidLine, BrightnessWriteLightsTheLineFromItsColumn) {
  const struct {
    const char* name;
    bool optimized;
    int margin;
    int column;
    u8 inidisp;
    int from;    // first screen column that changes (256: none)
    u32 after;   // what the changed columns show
  } cases[] = {
      {"optimized", true, 0, 100, 0x07, 100, kGrey},
      {"legacy", false, 0, 100, 0x07, 100, kGrey},
      {"before the first pixel, margins too", true, 16, -5, 0x07, -16, kGrey},
      {"forced blank", true, 0, 40, 0x87, 40, 0},
      {"in H-blank", true, 0, 256, 0x07, 256, kGrey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(c.margin);
    s.setOptimized(c.optimized);
    s.ppu->cgram[0] = 0x7FFF;
    s.renderLine(50);
    ppu_relightLine(s.ppu, 50, c.column, c.inidisp);
    expectColumns(s, 50, -c.margin, c.from, kWhite);
    expectColumns(s, 50, c.from, 256 + c.margin, c.after);
    EXPECT_EQ(s.ppu->inidisp, 0x0F);  // the register itself is the replay's business
  }
}

// Only the line drawn last can change, and a line drawn in forced blank stays black.
TEST(RenderMidLine, BrightnessWriteReachesOnlyALitLineJustDrawn) {
  Scene s;
  s.setOptimized(true);
  s.ppu->cgram[0] = 0x7FFF;
  s.renderLine(50);
  ppu_relightLine(s.ppu, 49, 0, 0x07);
  expectColumns(s, 50, 0, 256, kWhite);
  s.ppu->inidisp = 0x8F;
  ppu_runLine(s.ppu, 51);
  ppu_relightLine(s.ppu, 51, 0, 0x0F);
  expectColumns(s, 51, 0, 256, 0);
}

// BG1 (mode 1, 4 bpp) shows colour 17 in tile columns 0-3 and nothing after;
// a priority-1 sprite with palette 2 covers columns 64-71 of lines 10-17.
TEST(RenderMidLine, CgramEntryReadAtAColumn) {
  Scene s;
  s.ppu->bgmode = 0x01;
  s.ppu->bgsc[0] = 0x10;  // map at $1000
  s.ppu->bg_tile_adr = 0x0002;  // characters at $2000
  s.ppu->tm = 0x11;
  s.solidTile(0x2000, 4, 1, 1);
  for (int col = 0; col < 4; col++)
    for (int row = 0; row < 32; row++) s.mapEntry(0x1000, col, row, (u16)(1 | 1 << 10));
  s.ppu->obsel = 0x03;  // sprite characters at $6000
  s.solidTile(0x6000, 4, 2, 5);
  s.hideAllSprites();
  s.sprite(0, 64, 9, 2, 0x24);  // priority 2, palette 2
  s.ppu->time_over = 1;
  const struct {
    int line, x;
    u8 index;
  } cases[] = {{5, 0, 17}, {5, 31, 17}, {5, 32, 0}, {5, 200, 0}, {12, 64, 128 + 2 * 16 + 5}, {12, 72, 0}, {30, 64, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << " x " << c.x);
    EXPECT_EQ(ppu_cgramIndexAt(s.ppu, c.line, c.x), c.index);
  }
  EXPECT_EQ(s.ppu->time_over, 1);  // the sprite status flags are left alone
  EXPECT_EQ(s.ppu->range_over, 0);
}
