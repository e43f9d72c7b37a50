// SuperFX test ROMs run through the headless runner: the 65816 starts a GSU
// job, waits for its IRQ and shows what the GSU drew. Each frame is compared,
// pixel for pixel, with a golden picture under tests/goldens.
//
// VELMORA_UPDATE_GOLDENS=1 writes the pictures as the new goldens; on a
// mismatch the drawn picture goes to the golden-actual folder of the build.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 224;

bool updating() {
  const char* v = getenv("VELMORA_UPDATE_GOLDENS");
  return v && v[0] && v[0] != '0';
}

// Runs `frames` frames of the ROM and compares the picture with `golden`.
void check_rom(const char* rom_name, int frames, const char* golden_name) {
  std::string error;
  std::string rom = std::string(VELMORA_TEST_ROM_DIR) + "/" + rom_name;
  ASSERT_TRUE(headless_boot_file(rom.c_str(), &error)) << error;
  for (int i = 0; i < frames; i++) RtlRunFrame(0);
  std::vector<u32> picture(kWidth * kHeight);
  headless_draw_frame(picture.data());
  rtl_machine_destroy();
  std::vector<u8> rgb(picture.size() * 3);
  for (size_t i = 0; i < picture.size(); i++) {
    rgb[i * 3 + 0] = (u8)(picture[i] >> 16);
    rgb[i * 3 + 1] = (u8)(picture[i] >> 8);
    rgb[i * 3 + 2] = (u8)picture[i];
  }
  fs::path golden = fs::path(VELMORA_GOLDEN_DIR) / golden_name;
  if (updating()) {
    EXPECT_TRUE(stbi_write_png(golden.string().c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3)) << golden;
    return;
  }
  int w = 0, h = 0, channels = 0;
  u8* want = stbi_load(golden.string().c_str(), &w, &h, &channels, 3);
  ASSERT_NE(want, nullptr) << "cannot read " << golden << " (VELMORA_UPDATE_GOLDENS=1 writes it)";
  int differing = 0, first = -1;
  if (w == kWidth && h == kHeight) {
    for (int i = 0; i < kWidth * kHeight; i++) {
      if (memcmp(&want[i * 3], &rgb[i * 3], 3) != 0) {
        if (first < 0) first = i;
        differing++;
      }
    }
  }
  stbi_image_free(want);
  ASSERT_EQ(w, kWidth);
  ASSERT_EQ(h, kHeight);
  if (differing) {
    fs::path actual = fs::path(VELMORA_GOLDEN_ACTUAL_DIR) / golden_name;
    fs::create_directories(actual.parent_path());
    stbi_write_png(actual.string().c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3);
    ADD_FAILURE() << rom_name << ": " << differing << " pixels differ from " << golden_name << ", first at x="
                  << first % kWidth << " y=" << first / kWidth << "\n  drawn picture: " << actual.string();
  }
}

}  // namespace

// Fill, dots, a diagonal line, a filled diamond and a dithered rectangle at
// each colour depth and screen height.
TEST(SuperFxGolden, PlotScenes) {
  for (int bpp : {2, 4, 8}) {
    for (int height : {128, 160, 192}) {
      std::string name = "gsu_plot_" + std::to_string(bpp) + "bpp_" + std::to_string(height);
      SCOPED_TRACE(name);
      check_rom((name + ".sfc").c_str(), 8, (name + ".png").c_str());
    }
  }
}

// Instruction cases recorded by the GSU and checked by the 65816: every cell
// green; the first job runs from code written through the cache window.
TEST(SuperFxGolden, InstructionChecks) { check_rom("gsu_alu.sfc", 4, "gsu_alu.png"); }
