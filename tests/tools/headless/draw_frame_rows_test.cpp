// The headless runner's picture: every row of it comes from the frame drawn,
// whatever the caller's buffer held before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "tools/headless/headless_game.h"

namespace {

std::string rom_path(const char* name) { return std::string(VELMORA_TEST_ROM_DIR) + "/" + name; }

struct DrawCase {
  const char* rom;
  int frames;  // run before the frame is drawn
};

}  // namespace

// The same frame drawn into two buffers of different contents comes out the
// same in both: lines in forced blank, lines of colour math, hires and mode 7
// lines, lines handed to the per-pixel renderer and lines lit again mid-line.
TEST(HeadlessDrawFrame, EveryRowComesFromTheFrame) {
  const DrawCase cases[] = {
      {"smoke.sfc", 1},          {"bench_wai_add.sfc", 4},          {"bench_wai_8bpp.sfc", 4},
      {"hires_mode5.sfc", 3},    {"render_mode7.sfc", 3},           {"render_windows.sfc", 3},
      {"render_sprites.sfc", 3}, {"raster_brightness_midline.sfc", 3},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.rom);
    std::string error;
    ASSERT_TRUE(headless_boot_file(rom_path(c.rom).c_str(), &error)) << error;
    for (int i = 0; i < c.frames; i++) RtlRunFrame(0);
    std::vector<u32> first(256 * 224, 0x00A5A5A5u), second(256 * 224, 0x005A5A5Au);
    headless_draw_frame(first.data());
    headless_draw_frame(second.data());
    rtl_machine_destroy();
    int differ = 0;
    for (size_t i = 0; i < first.size(); i++)
      if (first[i] != second[i] && differ++ < 3) ADD_FAILURE() << "row " << i / 256 << " column " << i % 256;
    EXPECT_EQ(differ, 0);
  }
}
