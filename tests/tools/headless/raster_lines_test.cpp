// Raster effects of our own test ROMs, checked on the lines where they land:
// colour 0 changed per band by HDMA and by the CPU, a brightness change after
// counting H-blanks through HVBJOY, VRAM written while the picture is drawn,
// the brightness and CGRAM written in the middle of a drawn line, and OAM
// written while the PPU walks it for its sprites.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "tools/headless/headless_game.h"

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 224;

constexpr u32 kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF,
              kYellow = 0xFFFF00;

std::vector<u32> draw_rom(const char* name, int frames) {
  std::string error;
  std::string rom = std::string(VELMORA_TEST_ROM_DIR) + "/" + name;
  std::vector<u32> picture(kWidth * kHeight, 0x123456);
  EXPECT_TRUE(headless_boot_file(rom.c_str(), &error)) << error;
  if (!error.empty()) return picture;
  for (int i = 0; i < frames; i++) RtlRunFrame(0);
  headless_draw_frame(picture.data());
  rtl_machine_destroy();
  return picture;
}

// The colour of a picture row whose pixels all share one colour, else -1.
long long row_colour(const std::vector<u32>& picture, int row) {
  u32 first = picture[row * kWidth] & 0xFFFFFF;
  for (int x = 1; x < kWidth; x++)
    if ((picture[row * kWidth + x] & 0xFFFFFF) != first) return -1;
  return first;
}

struct RowCase {
  int first_row, last_row;  // picture rows (row n shows line n + 1)
  u32 colour;
};

void expect_rows(const std::vector<u32>& picture, std::initializer_list<RowCase> cases) {
  for (const RowCase& c : cases) {
    for (int row = c.first_row; row <= c.last_row; row++) {
      EXPECT_EQ(row_colour(picture, row), (long long)c.colour) << "row " << row;
      if (row_colour(picture, row) != (long long)c.colour) break;
    }
  }
}

}  // namespace

// HDMA bands land from the line after each transfer; a table entry the CPU
// rewrites after its transfer does not reach its band; the CPU's own colour
// write at line 200 or later shows from the next line on, over the yellow band.
TEST(RasterLines, ColourZeroPerBand) {
  std::vector<u32> picture = draw_rom("raster_cgram.sfc", 4);
  expect_rows(picture, {{0, 55, kRed}, {56, 111, kGreen}, {112, 167, kBlue}, {168, 198, kYellow}, {203, 223, kBlack}});
}

// Polling HVBJOY takes the CPU's time: the brightness change made after the
// 100th H-blank start lands on line 100 (picture row 99).
TEST(RasterLines, HblankCountingReachesItsLine) {
  std::vector<u32> picture = draw_rom("raster_hblank.sfc", 4);
  expect_rows(picture, {{0, 98, kWhite}, {99, 223, kBlack}});
}

// The VRAM row written in vblank shows; the one written on line 100 with the
// display on is dropped.
TEST(RasterLines, VramWritesWhileDrawingAreDropped) {
  std::vector<u32> picture = draw_rom("raster_vram.sfc", 4);
  for (int row = 0; row < kHeight; row++) {
    SCOPED_TRACE(row);
    EXPECT_EQ(row_colour(picture, row), (long long)(row % 8 == 0 ? kWhite : kBlack));
    if (row_colour(picture, row) != (long long)(row % 8 == 0 ? kWhite : kBlack)) break;
  }
}

// The brightness written on line 100 once the H counter has reached 128 (the
// beam over column 106) changes that line from about there on: white before,
// grey (brightness 7) after; every line below is grey.
TEST(RasterLines, BrightnessChangesFromTheBeamsColumn) {
  constexpr u32 kGrey = 0x777777;
  std::vector<u32> picture = draw_rom("raster_brightness_midline.sfc", 4);
  expect_rows(picture, {{0, 98, kWhite}, {100, 223, kGrey}});
  const u32* row = &picture[99 * kWidth];
  int column = 0;
  while (column < kWidth && (row[column] & 0xFFFFFF) == kWhite) column++;
  EXPECT_GE(column, 128 - 22);
  EXPECT_LE(column, 240);
  for (int x = column; x < kWidth; x++) {
    EXPECT_EQ(row[x] & 0xFFFFFF, kGrey) << "column " << x;
    if ((row[x] & 0xFFFFFF) != kGrey) break;
  }
}

// CGRAM written while a line is drawn lands in the entry of the pixel at the
// beam, not at CGADD (colour 128): the green written over columns 0-127
// replaces colour 1, the yellow written over the backdrop replaces colour 0.
TEST(RasterLines, CgramWritesWhileDrawingLandOnThePixelsEntry) {
  std::vector<u32> picture = draw_rom("raster_cgram_midline.sfc", 4);
  struct Band {
    int first_row, last_row;
    u32 left, right;
  };
  for (const Band& b : {Band{0, 98, kRed, kBlue}, Band{100, 148, kGreen, kBlue}, Band{150, 223, kGreen, kYellow}}) {
    for (int row = b.first_row; row <= b.last_row; row++) {
      SCOPED_TRACE(row);
      ASSERT_EQ(picture[row * kWidth + 0] & 0xFFFFFF, b.left);
      ASSERT_EQ(picture[row * kWidth + 127] & 0xFFFFFF, b.left);
      ASSERT_EQ(picture[row * kWidth + 128] & 0xFFFFFF, b.right);
      ASSERT_EQ(picture[row * kWidth + 255] & 0xFFFFFF, b.right);
    }
  }
}

// OAM written on line 100 through OAMADD lands on the sprite the PPU is
// checking, not on sprite 1: a green block, not the red one, shows at
// (128, 160) on lines 161-168; sprite 0 keeps its place; nothing else shows.
TEST(RasterLines, OamWritesWhileDrawingLandOnTheSpriteThePpuReads) {
  std::vector<u32> picture = draw_rom("raster_oam_midline.sfc", 4);
  auto in_block = [](int row, int x, int top, int left) { return row >= top && row < top + 8 && x >= left && x < left + 8; };
  for (int row = 0; row < kHeight; row++) {
    for (int x = 0; x < kWidth; x++) {
      u32 want = in_block(row, x, 20, 8) || in_block(row, x, 160, 128) ? kGreen : kBlack;
      ASSERT_EQ(picture[row * kWidth + x] & 0xFFFFFF, want) << "row " << row << " column " << x;
    }
  }
}
