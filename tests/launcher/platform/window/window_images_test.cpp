// Without a display: the size the launcher window is created at for a
// display's usable area, and image decoding.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <string>
#include <vector>

#include "launcher/platform/window/launcher_platform.h"
#include "tests/host/test_files.h"

TEST(LauncherWindowSize, CreationSizeFitsTheUsableArea) {
  struct Case {
    int w, h, bounds_w, bounds_h;
    int want_w, want_h;
  } cases[] = {
      {1100, 880, 1280, 720, 820, 656},   // scaled by 656/880; the width meets the 820 floor
      {1100, 880, 800, 600, 670, 536},    // no floors on a display that small
      {1100, 880, 1920, 1080, 1100, 880},  // fits
      {1100, 880, 1164, 944, 1100, 880},   // fits exactly, 64 to spare
      {1100, 880, 1163, 944, 1099, 879},   // one short
      {1600, 400, 1000, 900, 936, 600},    // height raised to the floor
      {1600, 1200, 884, 664, 820, 600},    // both floors, then cut to the area (820 x 600)
      {1600, 1200, 883, 663, 798, 599},    // just below the floors
      {1100, 880, 64, 720, 1100, 880},     // bounds below 65: as asked
      {1100, 880, 0, 0, 1100, 880},        // no display
      {0, 880, 800, 600, 0, 880},          // nothing asked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.bounds_w << "x" << c.bounds_h);
    int w = -1, h = -1;
    launcher_window_creation_size(c.w, c.h, c.bounds_w, c.bounds_h, &w, &h);
    EXPECT_EQ(w, c.want_w);
    EXPECT_EQ(h, c.want_h);
  }
}

TEST(LauncherImages, DecodesToRgba) {
  TempDir dir;
  // 2 x 2 RGB: red, green / blue, white.
  const unsigned char rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  const std::string png = dir.Path("a.png"), jpg = dir.Path("a.jpg");
  ASSERT_TRUE(stbi_write_png(png.c_str(), 2, 2, 3, rgb, 6));
  ASSERT_TRUE(stbi_write_jpg(jpg.c_str(), 2, 2, 3, rgb, 100));
  int w = 0, h = 0;
  uint8_t* px = launcher_image_load_rgba(png.c_str(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  const std::vector<uint8_t> want = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(std::vector<uint8_t>(px, px + 16), want);  // top row first, four bytes a pixel
  launcher_image_free(px);
  px = launcher_image_load_rgba(jpg.c_str(), nullptr, nullptr);  // sizes not wanted
  ASSERT_NE(px, nullptr);
  EXPECT_GT(px[0], 200);  // the red corner stays red through JPEG
  EXPECT_EQ(px[3], 255);
  launcher_image_free(px);

  dir.Write("broken.png", "\x89PNG\r\n\x1a\nnot really");
  for (std::string path : {std::string(), dir.Path("missing.png"), dir.Path("broken.png")}) {
    w = h = 7;
    EXPECT_EQ(launcher_image_load_rgba(path.c_str(), &w, &h), nullptr) << path;
    EXPECT_EQ(w * 10 + h, 77) << "sizes untouched";
  }
  EXPECT_EQ(launcher_image_load_rgba(nullptr, &w, &h), nullptr);
  launcher_image_free(nullptr);
}
