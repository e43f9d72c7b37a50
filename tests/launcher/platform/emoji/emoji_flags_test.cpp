/*
 * Tests flag pictures cut from a 26 x 26 PNG sheet, where the first letter of a country code picks
 * the row and the second the column. Sheets are painted in memory, written to a temporary
 * directory and loaded back, and rendered pixels are then compared with values worked out by hand.
 * The loaded sheet is global state, so one long test walks through it in order: nothing loaded, a
 * good sheet, refused files, a replacement. Two smaller tests cover decoding a flag's UTF-8 bytes
 * and converting premultiplied BGRA to straight RGBA, neither of which needs a sheet.
 */
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/platform/emoji/emoji_pixels.h"
#include "launcher/platform/emoji/emoji_render.h"

namespace {

// Owns a fresh directory for one test and deletes it with all its contents on scope exit, also
// when an ASSERT returns early.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bw_emoji_XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so the pattern must be a writable string, and
    // afterwards it holds the real path.
    path_ = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempDir() {
    // The error_code overload reports failure without throwing a filesystem error out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A sheet image whose cells are cell_w x cell_h; `paint` colours single cells.
struct Sheet {
  int cell_w, cell_h;
  std::vector<unsigned char> rgba;
  // All bytes start at zero, so a cell that is not painted is fully transparent, which is what an
  // absent flag looks like.
  Sheet(int cw, int ch) : cell_w(cw), cell_h(ch), rgba(static_cast<size_t>(26 * cw) * 26 * ch * 4, 0) {}
  // Letters must be upper case and x, y inside the cell, as nothing is checked. With 4 x 2 cells,
  // at('D', 'E', 1, 0) gives sx = 4*4 + 1 = 17 and sy = 3*2 = 6, so byte (6*104 + 17)*4 = 2564.
  unsigned char* at(char row, char col, int x, int y) {
    int sx = (col - 'A') * cell_w + x, sy = (row - 'A') * cell_h + y;
    return &rgba[(static_cast<size_t>(sy) * 26 * cell_w + sx) * 4];
  }
  void fill(char row, char col, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    for (int y = 0; y < cell_h; ++y)
      for (int x = 0; x < cell_w; ++x) {
        unsigned char* p = at(row, col, x, y);
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
      }
  }
  bool write(const std::string& path) const {
    return stbi_write_png(path.c_str(), 26 * cell_w, 26 * cell_h, 4, rgba.data(), 26 * cell_w * 4) != 0;
  }
};

// Writes opaque white at any size, for pictures whose sides do not divide into 26 cells.
bool write_png(const std::string& path, int w, int h) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4, 255);
  return stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4) != 0;
}

// Copies the four bytes out, so the result outlives the bitmap. Rows are taken as tightly packed,
// with no padding after width * 4 bytes.
std::vector<unsigned char> pixel(const RecompEmojiBitmap& b, int x, int y) {
  const unsigned char* p = b.pixels + (static_cast<size_t>(y) * b.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Letters come from the last byte of each indicator: A6 is A, so AF is 9 further on, J, and B5 is
// 15 further on, P. A pair is exactly eight bytes, and the ASCII row has that length but the wrong
// content.
TEST(EmojiFlags, CodeOfARegionalIndicatorPair) {
  struct Case {
    std::string text;
    bool ok;
    char first, second;
  } cases[] = {
      {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", true, 'J', 'P'},
      {"\xF0\x9F\x87\xA6\xF0\x9F\x87\xBF", true, 'A', 'Z'},
      {"\xF0\x9F\x87\xAF", false, 0, 0},                          // one indicator
      {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xF0", false, 0, 0},      // nine bytes
      {"\xF0\x9F\x87\xA5\xF0\x9F\x87\xB5", false, 0, 0},          // below A
      {"\xF0\x9F\x87\xAF\xF0\x9F\x88\x80", false, 0, 0},          // past Z
      {"ABCDEFGH", false, 0, 0},
  };
  for (const Case& c : cases) {
    char first = '?', second = '?';
    EXPECT_EQ(recomp_emoji_flags_code(c.text.data(), c.text.size(), &first, &second), c.ok)
        << testing::PrintToString(c.text);
    if (c.ok) {
      EXPECT_EQ(first, c.first);
      EXPECT_EQ(second, c.second);
    }
  }
  EXPECT_FALSE(recomp_emoji_flags_code(nullptr, 8, nullptr, nullptr));
}

// Each colour is divided by its alpha with the fraction dropped: 64*255/128 = 127.5 gives 127.
// Alpha 0 must skip the division, and the cap keeps 510 from wrapping round in a byte.
TEST(EmojiFlags, UnpremultipliesAndSwapsToRgba) {
  struct Case {
    unsigned char bgra[4];
    unsigned char rgba[4];
  } cases[] = {
      {{10, 20, 30, 0}, {30, 20, 10, 0}},        // transparent: channels kept
      {{10, 20, 30, 255}, {30, 20, 10, 255}},    // opaque: channels kept
      {{64, 32, 128, 128}, {255, 63, 127, 128}}, // 128*255/128 = 255, 32*255/128 = 63
      {{200, 0, 100, 100}, {255, 0, 255, 100}},  // 200*255/100 capped at 255
  };
  for (const Case& c : cases) {
    unsigned char px[4] = {c.bgra[0], c.bgra[1], c.bgra[2], c.bgra[3]};
    emoji_unpremultiply_bgra(px, 1);
    EXPECT_EQ(std::vector<unsigned char>(px, px + 4), std::vector<unsigned char>(c.rgba, c.rgba + 4));
  }
}

// One test, because the sheet is process-wide: before, while and after loads.
TEST(EmojiFlags, SheetLoadLookupAndScaling) {
  TempDir dir;
  RecompEmojiBitmap bm{};
  // These checks have to precede the first load, because nothing later in the test returns to the
  // state without a sheet.
  EXPECT_FALSE(recomp_emoji_flags_available());
  EXPECT_FALSE(recomp_emoji_flags_has('J', 'P'));
  EXPECT_EQ(recomp_emoji_flags_render('J', 'P', 16, &bm), 0);

  // Cells of 4 x 2 pixels. JP: solid red. DE: left half opaque blue, right
  // half transparent. GB: one quarter-opaque green pixel and one opaque white.
  Sheet sheet(4, 2);
  sheet.fill('J', 'P', 255, 0, 0, 255);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      unsigned char* p = sheet.at('D', 'E', x, y);
      p[2] = 255, p[3] = 255;
    }
  // Alpha 64 is about a quarter. The pixels below these two stay transparent and still count in
  // the 2 x 2 average further down.
  unsigned char* g = sheet.at('G', 'B', 0, 0);
  g[1] = 255, g[3] = 64;
  g = sheet.at('G', 'B', 1, 0);
  g[0] = g[1] = g[2] = g[3] = 255;
  ASSERT_TRUE(sheet.write(dir / "flags.png"));

  EXPECT_FALSE(recomp_emoji_flags_load(nullptr));
  EXPECT_FALSE(recomp_emoji_flags_load(""));
  ASSERT_TRUE(recomp_emoji_flags_load((dir / "flags.png").c_str()));
  EXPECT_TRUE(recomp_emoji_flags_available());
  EXPECT_TRUE(recomp_emoji_flags_has('J', 'P'));
  EXPECT_TRUE(recomp_emoji_flags_has('j', 'p'));
  EXPECT_TRUE(recomp_emoji_flags_has('G', 'B'));
  // Order matters, as PJ is a different cell from JP. '[' directly follows 'Z' and '1' lies before
  // 'A', so both must be refused before they index the sheet.
  EXPECT_FALSE(recomp_emoji_flags_has('P', 'J'));
  EXPECT_FALSE(recomp_emoji_flags_has('[', 'A'));
  EXPECT_FALSE(recomp_emoji_flags_has('1', 'A'));

  // Geometry: width = height * 4 / 2, rounded.
  ASSERT_EQ(recomp_emoji_flags_render('j', 'p', 7, &bm), 1);
  EXPECT_EQ(bm.width, 14);
  EXPECT_EQ(bm.height, 7);
  for (int y = 0; y < bm.height; ++y)
    for (int x = 0; x < bm.width; ++x) ASSERT_EQ(pixel(bm, x, y), (std::vector<unsigned char>{255, 0, 0, 255}));
  recomp_emoji_free(&bm);
  EXPECT_EQ(bm.pixels, nullptr);
  EXPECT_EQ(bm.width, 0);

  // Shrinking averages by alpha: transparent pixels lower the alpha, never the colour.
  ASSERT_EQ(recomp_emoji_flags_render('D', 'E', 1, &bm), 1);
  ASSERT_EQ(bm.width, 2);
  EXPECT_EQ(pixel(bm, 0, 0), (std::vector<unsigned char>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(bm, 1, 0), (std::vector<unsigned char>{0, 0, 0, 0}));
  recomp_emoji_free(&bm);
  ASSERT_EQ(recomp_emoji_flags_render('G', 'B', 1, &bm), 1);
  // Box of 2 x 2 pixels: sum a = 1.25, R = 255/1.25 = 204, G = (0.25*255 + 255)/1.25 = 255,
  // A = 1.25 / 4 * 255 = 79.7.
  EXPECT_EQ(pixel(bm, 0, 0), (std::vector<unsigned char>{204, 255, 204, 80}));
  recomp_emoji_free(&bm);

  // Enlarging repeats source pixels.
  ASSERT_EQ(recomp_emoji_flags_render('D', 'E', 4, &bm), 1);
  ASSERT_EQ(bm.width, 8);
  EXPECT_EQ(pixel(bm, 3, 3)[3], 255);
  EXPECT_EQ(pixel(bm, 4, 0)[3], 0);
  recomp_emoji_free(&bm);

  // The bitmap was just freed, so its null pixels after these calls show that a refused render
  // leaves no allocation behind.
  EXPECT_EQ(recomp_emoji_flags_render('A', 'A', 16, &bm), 0);  // empty cell
  EXPECT_EQ(recomp_emoji_flags_render('J', 'P', 0, &bm), 0);
  EXPECT_EQ(recomp_emoji_flags_render('J', '!', 16, &bm), 0);
  EXPECT_EQ(bm.pixels, nullptr);

  // The sheet wins over the font for the flags it holds.
  const std::string jp = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";
  // Goes through the general renderer with UTF-8 text. Width 20 at height 10 follows from the
  // sheet's 4 x 2 cells.
  ASSERT_EQ(recomp_emoji_render(jp.data(), jp.size(), 10, &bm), 1);
  EXPECT_EQ(bm.width, 20);
  EXPECT_EQ(pixel(bm, 10, 5), (std::vector<unsigned char>{255, 0, 0, 255}));
  recomp_emoji_free(&bm);

  // A wrong sheet is refused and the loaded one stays.
  ASSERT_TRUE(write_png(dir / "narrow.png", 25, 26));
  ASSERT_TRUE(write_png(dir / "uneven.png", 52, 27));
  {
    std::ofstream(dir / "junk.png") << "not a picture";
  }
  for (const char* name : {"narrow.png", "uneven.png", "junk.png", "missing.png"}) {
    EXPECT_FALSE(recomp_emoji_flags_load((dir / name).c_str())) << name;
    EXPECT_TRUE(recomp_emoji_flags_has('J', 'P')) << name;
  }
  // Width 4 at height 2 shows that the old cell size survived the refused loads along with the
  // pixels.
  ASSERT_EQ(recomp_emoji_flags_render('J', 'P', 2, &bm), 1);
  EXPECT_EQ(bm.width, 4);
  recomp_emoji_free(&bm);

  // A good sheet replaces it, with its own cells.
  Sheet square(3, 3);
  square.fill('F', 'R', 0, 0, 255, 255);
  ASSERT_TRUE(square.write(dir / "square.png"));
  ASSERT_TRUE(recomp_emoji_flags_load((dir / "square.png").c_str()));
  EXPECT_FALSE(recomp_emoji_flags_has('J', 'P'));
  ASSERT_EQ(recomp_emoji_flags_render('F', 'R', 6, &bm), 1);
  EXPECT_EQ(bm.width, 6);
  recomp_emoji_free(&bm);
  recomp_emoji_free(nullptr);
}

}  // namespace
