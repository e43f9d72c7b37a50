// The scrolling scene ROM drawn 800 pixels wide, once per widescreen layer
// policy, compared pixel for pixel with golden pictures under tests/goldens.
// VELMORA_UPDATE_GOLDENS=1 writes the pictures as the new goldens instead.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "runtime/ppu/ppu.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;

namespace {

// 272 columns on each side of the 256-pixel picture give 256 + 2 * 272 = 800.
constexpr int kMargin = 272;
constexpr int kWidth = 256 + 2 * kMargin;
constexpr int kHeight = 224;

// Only the first character counts: unset, empty, "0" and even "01" mean compare, while "1" or
// "yes" means write.
bool updating() {
  const char* v = getenv("VELMORA_UPDATE_GOLDENS");
  return v && v[0] && v[0] != '0';
}

// One row of the test table: the golden's file name and the PPU calls that select the policy. An
// empty setup draws with the margins alone.
struct Policy {
  const char* golden;
  std::function<void(Ppu*)> setup;
};

// Draws the frame just run at 800 pixels with the policy set after the margins.
std::vector<u8> drawWide(const Policy& policy) {
  // Starts out magenta, so a pixel the draw leaves unwritten stands out in the picture and counts
  // in the comparison.
  std::vector<u32> target((size_t)kWidth * kHeight, 0xFF00FF);
  PpuBeginDrawing(g_ppu, target.data(), kWidth * 4, 1);
  PpuSetExtraSpace(g_ppu, kMargin);
  if (policy.setup) policy.setup(g_ppu);
  g_rtl_game_info->draw_ppu_frame();
  std::vector<u8> rgb(target.size() * 3);
  // Each u32 holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The PNG calls want
  // those as three bytes, red first, and the top byte is dropped.
  for (size_t i = 0; i < target.size(); i++) {
    rgb[i * 3 + 0] = (u8)(target[i] >> 16);
    rgb[i * 3 + 1] = (u8)(target[i] >> 8);
    rgb[i * 3 + 2] = (u8)target[i];
  }
  return rgb;
}

// Returns an empty string on an exact match, otherwise the text for the failure message. There is
// no tolerance: one channel off by one makes a pixel differ.
std::string compare(const fs::path& golden, const std::vector<u8>& rgb) {
  int w = 0, h = 0, channels = 0;
  // The final 3 makes stb_image convert to RGB whatever the file holds, so both buffers have the
  // same layout.
  u8* data = stbi_load(golden.string().c_str(), &w, &h, &channels, 3);
  if (!data) return "cannot read golden " + golden.string() + " (VELMORA_UPDATE_GOLDENS=1 writes it)";
  std::string result;
  // Must come before the loop, which indexes the golden by this test's own dimensions.
  if (w != kWidth || h != kHeight) {
    result = "golden is " + std::to_string(w) + "x" + std::to_string(h);
  } else {
    int differing = 0, first = -1;
    for (int i = 0; i < kWidth * kHeight; i++)
      if (memcmp(&data[i * 3], &rgb[i * 3], 3) != 0) {
        // Pixels are numbered row by row, so index 1700 is reported as x=100, y=2.
        if (first < 0) first = i;
        differing++;
      }
    if (differing)
      result = std::to_string(differing) + " pixels differ; first at x=" + std::to_string(first % kWidth) +
               " y=" + std::to_string(first / kWidth);
  }
  stbi_image_free(data);
  return result;
}

TEST(WidescreenGolden, ScrollingSceneInEachPolicy) {
  // The order is part of the goldens: the scene moves on one frame per entry, so inserting or
  // moving a row changes the pictures of the rows it shifts.
  const Policy policies[] = {
      {"ws_scroll_wide.png", nullptr},
      {"ws_scroll_clamp.png", [](Ppu* p) { PpuSetWidescreenLayerClamp(p, 0x03); }},
      {"ws_scroll_repeat.png", [](Ppu* p) { PpuSetWidescreenLayerRepeat(p, 0x03); }},
      {"ws_scroll_mirror.png", [](Ppu* p) { PpuSetWidescreenLayerMirror(p, 0x03); }},
      {"ws_scroll_stretch.png",
       [](Ppu* p) {
         for (u8 l = 0; l < 3; l++) PpuSetWidescreenLayerStretchBand(p, l, 0, 225);
       }},
      {"ws_scroll_world_mirror.png", [](Ppu* p) { PpuSetWidescreenLayerWorldMirrorBand(p, 0, 0, 225, 100, 400); }},
      {"ws_scroll_elastic.png",
       [](Ppu* p) {
         for (u8 l = 0; l < 2; l++) PpuSetWidescreenLayerElasticSplitBandSlot(p, 0, l, 0, 225, 0, 64, 192, 256);
       }},
      {"ws_scroll_margin_gap.png", [](Ppu* p) { PpuSetWidescreenLayerMarginGap(p, 0, 32, 32); }},
      {"ws_scroll_anchor.png", [](Ppu* p) { PpuSetWidescreenLayerAnchorBand(p, 0, 144, 225, 64, 192); }},
      {"ws_scroll_hud.png",
       [](Ppu* p) {
         // Runs after drawWide has set the plain margins, so this call comes last.
         PpuSetExtraSpaceCentered(p, kMargin);
         PpuSetWidescreenHudAlwaysVisible(p, 1);
         PpuSetWidescreenHudSplit(p, 17, 48, 208);
       }},
  };
  std::string error;
  std::string rom = std::string(VELMORA_TEST_ROM_DIR) + "/ws_scroll.sfc";
  ASSERT_TRUE(headless_boot_file(rom.c_str(), &error)) << error;
  // With the loop's own frame, the first picture shows frame 22 and the tenth frame 31.
  for (int i = 0; i < 21; i++) RtlRunFrame(0);
  for (const Policy& policy : policies) {
    RtlRunFrame(0);  // the scene keeps scrolling from one picture to the next
    std::vector<u8> rgb = drawWide(policy);
    fs::path golden = fs::path(VELMORA_GOLDEN_DIR) / policy.golden;
    if (updating()) {
      fs::create_directories(golden.parent_path());
      // stbi_write_png returns 0 on failure; EXPECT records it and lets the remaining goldens be
      // written.
      EXPECT_NE(stbi_write_png(golden.string().c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3), 0) << golden;
      continue;
    }
    std::string diff = compare(golden, rgb);
    if (!diff.empty()) {
      fs::path actual = fs::path(VELMORA_GOLDEN_ACTUAL_DIR) / policy.golden;
      fs::create_directories(actual.parent_path());
      stbi_write_png(actual.string().c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3);
      // Not fatal, so one run reports every policy that differs and still reaches the machine's
      // teardown.
      ADD_FAILURE() << policy.golden << ": " << diff << "\n  drawn picture: " << actual.string();
    }
  }
  rtl_machine_destroy();
}

}  // namespace
