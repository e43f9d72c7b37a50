// Scene ROMs rendered through the headless runner and compared, pixel for
// pixel, with golden pictures kept as PNG files under tests/goldens.
//
// VELMORA_UPDATE_GOLDENS=1 writes the pictures as the new goldens instead of
// comparing. On a mismatch the drawn picture is written to the golden-actual
// folder of the build tree so it can be viewed next to the golden.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/hash.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 224;

struct Capture {
  int frame;           // number of frames run before the picture is drawn
  const char* golden;  // file name under tests/goldens
};

struct Scene {
  const char* rom;
  std::vector<Capture> captures;
};

bool updating() {
  const char* v = getenv("VELMORA_UPDATE_GOLDENS");
  return v && v[0] && v[0] != '0';
}

// 8-bit RGB rows, top to bottom.
std::vector<u8> to_rgb(const std::vector<u32>& xrgb) {
  std::vector<u8> rgb(xrgb.size() * 3);
  for (size_t i = 0; i < xrgb.size(); i++) {
    rgb[i * 3 + 0] = (u8)(xrgb[i] >> 16);
    rgb[i * 3 + 1] = (u8)(xrgb[i] >> 8);
    rgb[i * 3 + 2] = (u8)xrgb[i];
  }
  return rgb;
}

bool write_png(const fs::path& path, const std::vector<u8>& rgb) {
  fs::create_directories(path.parent_path());
  return stbi_write_png(path.string().c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3) != 0;
}

// Compares the picture with the golden; returns an empty string when equal.
std::string compare_with_golden(const fs::path& golden, const std::vector<u8>& rgb) {
  int w = 0, h = 0, channels = 0;
  u8* data = stbi_load(golden.string().c_str(), &w, &h, &channels, 3);
  if (!data) return "cannot read golden " + golden.string() + " (VELMORA_UPDATE_GOLDENS=1 writes it)";
  std::string result;
  if (w != kWidth || h != kHeight) {
    result = "golden is " + std::to_string(w) + "x" + std::to_string(h) + ", picture is 256x224";
  } else {
    int differing = 0, first = -1;
    for (int i = 0; i < kWidth * kHeight; i++) {
      if (memcmp(&data[i * 3], &rgb[i * 3], 3) != 0) {
        if (first < 0) first = i;
        differing++;
      }
    }
    if (differing) {
      char msg[200];
      const u8* e = &data[first * 3];
      const u8* a = &rgb[first * 3];
      snprintf(msg, sizeof msg,
               "%d pixels differ; first at x=%d y=%d: golden #%02X%02X%02X, drawn #%02X%02X%02X", differing,
               first % kWidth, first / kWidth, e[0], e[1], e[2], a[0], a[1], a[2]);
      result = msg;
    }
  }
  stbi_image_free(data);
  return result;
}

void run_scene(const Scene& scene) {
  std::string error;
  std::string rom = std::string(VELMORA_TEST_ROM_DIR) + "/" + scene.rom;
  ASSERT_TRUE(headless_boot_file(rom.c_str(), &error)) << error;
  std::vector<u32> picture(kWidth * kHeight);
  int frame = 0;
  for (const Capture& c : scene.captures) {
    while (frame < c.frame) {
      RtlRunFrame(0);
      frame++;
    }
    headless_draw_frame(picture.data());
    std::vector<u8> rgb = to_rgb(picture);
    fs::path golden = fs::path(VELMORA_GOLDEN_DIR) / c.golden;
    if (updating()) {
      EXPECT_TRUE(write_png(golden, rgb)) << golden;
      continue;
    }
    std::string diff = compare_with_golden(golden, rgb);
    if (!diff.empty()) {
      fs::path actual = fs::path(VELMORA_GOLDEN_ACTUAL_DIR) / c.golden;
      write_png(actual, rgb);
      ADD_FAILURE() << scene.rom << " frame " << c.frame << " does not match " << c.golden << ": " << diff
                    << "\n  drawn picture: " << actual.string() << "\n  picture CRC-32: " << std::hex
                    << crc32_compute(rgb.data(), rgb.size());
    }
  }
  rtl_machine_destroy();
}

}  // namespace

// Each program's start-up (a 64 KiB VRAM clear and the uploads, DMA time on
// the CPU's clock) takes its first frames; the frame numbers count from power-on.

// Modes 0-6 in bands of 32 lines: each priority pair shows its front item
// 16 columns wide and the item behind it 8 columns wide.
TEST(RenderGolden, TileModesAndPriorities) { run_scene({"render_modes.sfc", {{4, "render_modes.png"}}}); }

// The NMI handler applies scene (NMI count & 3); frames 4-7 show the rotation,
// the half-size view with a transparent outside, both flips with tile 0
// outside, and the identity matrix. (Start-up ends in vblank with the NMI
// flag up and unread: enabling the NMI there takes one at once.)
TEST(RenderGolden, Mode7Matrices) {
  run_scene({"render_mode7.sfc", {{4, "render_mode7_rotate.png"},
                                   {5, "render_mode7_half_transparent.png"},
                                   {6, "render_mode7_flip_fill.png"},
                                   {7, "render_mode7_identity.png"}}});
}

// Frames 4-7 show the same OAM at OBSEL size selections 5, 6, 7 and 0.
TEST(RenderGolden, SpriteSizesFlipsAndPriorities) {
  run_scene({"render_sprites.sfc", {{4, "render_sprites_32_64.png"},
                                     {5, "render_sprites_16x32_32x64.png"},
                                     {6, "render_sprites_16x32_32x32.png"},
                                     {7, "render_sprites_8_16.png"}}});
}

// Frame 6 shows BG1's window logic bands (OR, AND, XOR, XNOR), frame 7 the
// colour math bands.
TEST(RenderGolden, WindowsAndColorMath) {
  run_scene({"render_windows.sfc", {{6, "render_windows_logic.png"}, {7, "render_color_math.png"}}});
}
