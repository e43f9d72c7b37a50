// Frames with hires lines (BG mode 5) drawn at 512 columns, in the headless
// runner and in the state dump of snes-headless.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;

namespace {

constexpr u32 kWhite = 0xFFFFFF;

std::string rom_path(const char* name) { return std::string(VELMORA_TEST_ROM_DIR) + "/" + name; }

// Boots a test ROM in the headless runner and runs its first three frames.
::testing::AssertionResult boot_three_frames(const char* name) {
  std::string error;
  if (!headless_boot_file(rom_path(name).c_str(), &error)) return ::testing::AssertionFailure() << error;
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  return ::testing::AssertionSuccess();
}

}  // namespace

// Even columns come from the sub screen's half-pixels, odd ones from the main
// screen's; the 256-column picture keeps the odd half-pixels.
TEST(Hires, Mode5ShowsBothHalfPixels) {
  ASSERT_TRUE(boot_three_frames("hires_mode5.sfc"));
  std::vector<u32> narrow(256 * 224), wide(512 * 224);
  bool hires = headless_draw_frame_wide(narrow.data(), wide.data());
  std::vector<u32> plain(256 * 224);
  headless_draw_frame(plain.data());
  rtl_machine_destroy();
  EXPECT_TRUE(hires);
  int wrong = 0;
  for (int y = 0; y < 224; y++) {
    for (int x = 0; x < 512; x++) {
      u32 want = x % 2 == 0 ? kWhite : 0;
      if ((wide[y * 512 + x] & 0xFFFFFF) != want && wrong++ < 4)
        ADD_FAILURE() << "x=" << x << " y=" << y << " is " << std::hex << wide[y * 512 + x];
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(narrow, plain) << "the 256-column picture does not depend on the wide surface";
  EXPECT_EQ(narrow[100 * 256 + 10] & 0xFFFFFF, 0u);
}

// A mosaic block in BG mode 5 counts whole dots: all six half-pixels of a
// 3-dot block, on both screens, show the even half-pixel of its first dot.
TEST(Hires, MosaicBlocksRepeatTheEvenHalfPixelOfTheirFirstDot) {
  ASSERT_TRUE(boot_three_frames("hires_mosaic.sfc"));
  std::vector<u32> narrow(256 * 224), wide(512 * 224);
  bool hires = headless_draw_frame_wide(narrow.data(), wide.data());
  rtl_machine_destroy();
  EXPECT_TRUE(hires);
  auto expand = [](int c) { return (u32)((c << 3) | (c >> 2)); };
  auto colour = [&](int k) { return expand(3 * k) << 16 | expand(31 - 3 * k) << 8 | expand(k & 1 ? 31 : 0); };
  int wrong = 0;
  for (int y = 0; y < 224; y++) {
    for (int x = 0; x < 512; x++) {
      int dot = x / 2, first = dot - dot % 3;
      u32 want = colour(2 * first % 8 + 1);
      if ((wide[y * 512 + x] & 0xFFFFFF) != want && wrong++ < 4)
        ADD_FAILURE() << "x=" << x << " y=" << y << " is " << std::hex << wide[y * 512 + x] << ", want " << want;
    }
    for (int x = 0; x < 256; x++)
      ASSERT_EQ(narrow[y * 256 + x] & 0xFFFFFF, wide[y * 512 + 2 * x + 1] & 0xFFFFFF) << x << "," << y;
  }
  EXPECT_EQ(wrong, 0);
}

// A 256-column frame reports no hires lines and is doubled at 512 columns.
TEST(Hires, OtherFramesAreDoubled) {
  ASSERT_TRUE(boot_three_frames("raster_vram.sfc"));
  std::vector<u32> narrow(256 * 224), wide(512 * 224);
  EXPECT_FALSE(headless_draw_frame_wide(narrow.data(), wide.data()));
  rtl_machine_destroy();
  for (int y : {0, 1, 100}) {
    for (int x = 0; x < 256; x++) {
      ASSERT_EQ(wide[y * 512 + 2 * x], narrow[y * 256 + x]) << x << "," << y;
      ASSERT_EQ(wide[y * 512 + 2 * x + 1], narrow[y * 256 + x]) << x << "," << y;
    }
  }
}

// An interlaced frame fills every other row of a 448-row surface, the rows
// of its field: two frames in a row give the whole picture, the even BG rows
// (red) from one field and the odd ones (blue) from the other.
TEST(Hires, InterlacedFramesFillTheRowsOfTheirField) {
  std::string error;
  ASSERT_TRUE(headless_boot_file(rom_path("hires_interlace.sfc").c_str(), &error)) << error;
  constexpr u32 kRed = 0xFF0000, kBlue = 0x0000FF;
  std::vector<u32> narrow(256 * 224), wide(512 * 448, 0x123456);
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  bool interlaced = false;
  // Drawn alone into a fresh surface, a field fills the other field's rows too.
  EXPECT_TRUE(headless_draw_frame_tall(narrow.data(), wide.data(), &interlaced));
  EXPECT_TRUE(interlaced);
  u32 first = narrow[100 * 256 + 10] & 0xFFFFFF;
  EXPECT_TRUE(first == kRed || first == kBlue) << std::hex << first;
  for (int y = 0; y < 448; y++)
    ASSERT_EQ(wide[y * 512 + 7] & 0xFFFFFF, first) << "row " << y;
  RtlRunFrame(0);
  headless_draw_frame_tall(narrow.data(), wide.data(), &interlaced);
  EXPECT_NE(narrow[100 * 256 + 10] & 0xFFFFFF, first) << "the next frame shows the other field";
  int wrong = 0;
  for (int y = 0; y < 448; y++) {
    for (int x = 0; x < 512; x++) {
      u32 want = y % 2 == 0 ? kRed : kBlue;
      if ((wide[y * 512 + x] & 0xFFFFFF) != want && wrong++ < 4)
        ADD_FAILURE() << "x=" << x << " y=" << y << " is " << std::hex << wide[y * 512 + x];
    }
  }
  EXPECT_EQ(wrong, 0);
  // At 224 rows the surface takes one field as before.
  std::vector<u32> short_wide(512 * 224);
  RtlRunFrame(0);
  headless_draw_frame_wide(narrow.data(), short_wide.data());
  for (int y = 0; y < 224; y++) ASSERT_EQ(short_wide[y * 512 + 7], narrow[y * 256 + 3]) << "row " << y;
  rtl_machine_destroy();
}

// snes-headless writes a hires frame's dump at 512 columns, an interlaced
// one at 448 rows.
TEST(Hires, StateDumpKeepsTheWidth) {
  fs::path dir = fs::temp_directory_path() / ("velmora-hires-" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* rom;
    int width, height;
  };
  for (const auto& [rom, width, height] :
       {Case{"hires_mode5.sfc", 512, 224}, Case{"raster_vram.sfc", 256, 224}, Case{"hires_interlace.sfc", 512, 448}}) {
    SCOPED_TRACE(rom);
    std::string stem = (dir / "s").string();
    std::string cmd = "timeout -s KILL 120 " + std::string(SNES_HEADLESS_BIN) + " " + rom_path(rom) + " --frames 3 --dump-state " + stem +
                      " > /dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    std::ifstream info(stem + ".info.json");
    std::stringstream text;
    text << info.rdbuf();
    EXPECT_NE(text.str().find("\"fb_width\": " + std::to_string(width) + ","), std::string::npos) << text.str();
    EXPECT_EQ(fs::file_size(stem + ".fb.bgrx"), (uintmax_t)width * height * 4);
    std::ifstream bmp(stem + ".fb.bmp", std::ios::binary);
    u8 header[26] = {};
    bmp.read(reinterpret_cast<char*>(header), sizeof header);
    EXPECT_EQ(header[18] | header[19] << 8, width);
    EXPECT_EQ((i32)(header[22] | header[23] << 8 | header[24] << 16 | (u32)header[25] << 24), height);
  }
  fs::remove_all(dir);
}
