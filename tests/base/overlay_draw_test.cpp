// The overlay drawing primitives: clipping at every edge (nothing written
// outside the image, partly visible glyphs and badges cut, not dropped), text
// advance and scaling, and the font's shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/overlay_draw.h"

namespace {

constexpr u32 kPaper = 0x11223344u;
constexpr u32 kGuard = 0xDEADBEEFu;
constexpr u32 kInk = 0xFFFFD24Du;
constexpr int kGuardCount = 64;

// An image with guard words before and after it, so a write outside the
// pixels shows up.
struct Canvas {
  int width, height;
  std::vector<u32> store;
  Canvas(int w, int h) : width(w), height(h), store((size_t)(w * h + 2 * kGuardCount), kGuard) {
    std::fill(pixels(), pixels() + w * h, kPaper);
  }
  u32* pixels() { return store.data() + kGuardCount; }
  u32 at(int x, int y) const { return store[kGuardCount + (size_t)(y * width + x)]; }
  bool guards_intact() const {
    for (int i = 0; i < kGuardCount; i++)
      if (store[i] != kGuard || store[store.size() - 1 - i] != kGuard) return false;
    return true;
  }
  int count(u32 colour) const {
    int n = 0;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) n += at(x, y) == colour;
    return n;
  }
};

// Each character as an 8 x 8 mask at scale 1 ('#' for ink).
std::vector<std::string> glyph_mask(char c) {
  Canvas cv(8, 8);
  char text[2] = {c, 0};
  snes_ovl_draw_text(cv.pixels(), 8, 8, 0, 0, text, kInk, 1);
  std::vector<std::string> rows(8, std::string(8, '.'));
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      if (cv.at(x, y) == kInk) rows[y][x] = '#';
  return rows;
}

// Compares a small image drawn at (x, y) with the same drawing made far from
// the edges of a large reference image.
template <typename Draw>
void expect_clipped_like_reference(Draw draw, int small_w, int small_h, int range, const char* what) {
  const int pad = range + 8;
  Canvas ref(small_w + 2 * pad + 64, small_h + 2 * pad + 32);
  draw(ref.pixels(), ref.width, ref.height, pad, pad);
  ASSERT_GT(ref.count(kInk), 0) << what;
  for (int y = -range; y <= range; y++) {
    for (int x = -range; x <= range; x++) {
      Canvas cv(small_w, small_h);
      draw(cv.pixels(), small_w, small_h, x, y);
      ASSERT_TRUE(cv.guards_intact()) << what << " at " << x << "," << y;
      for (int py = 0; py < small_h; py++)
        for (int px = 0; px < small_w; px++)
          ASSERT_EQ(cv.at(px, py), ref.at(px - x + pad, py - y + pad))
              << what << " drawn at " << x << "," << y << ", pixel " << px << "," << py;
    }
  }
}

}  // namespace

TEST(OverlayFillRect, ClipsToTheImage) {
  struct Case {
    const char* name;
    int x, y, w, h;
  } cases[] = {
      {"inside", 2, 1, 3, 2},          {"over the left edge", -2, 1, 4, 3},
      {"over the right edge", 7, 2, 5, 2}, {"over the top edge", 3, -3, 2, 5},
      {"over the bottom edge", 1, 5, 3, 9}, {"larger than the image", -5, -5, 30, 30},
      {"left of the image", -4, 0, 4, 6}, {"right of the image", 10, 0, 3, 6},
      {"above the image", 0, -2, 10, 2}, {"below the image", 0, 6, 10, 2},
      {"zero width", 3, 3, 0, 2},        {"negative size", 5, 4, -3, -2},
      {"huge at the far right", INT_MAX - 1, 0, INT_MAX, 6},
      {"huge from far left", INT_MIN, INT_MIN, INT_MAX, INT_MAX},
      {"huge from the origin", 0, 0, INT_MAX, INT_MAX},
  };
  const int W = 10, H = 6;
  for (const Case& c : cases) {
    Canvas cv(W, H);
    snes_ovl_fill_rect(cv.pixels(), W, H, c.x, c.y, c.w, c.h, kInk);
    EXPECT_TRUE(cv.guards_intact()) << c.name;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        bool in = (long long)x >= c.x && (long long)x < (long long)c.x + c.w && (long long)y >= c.y &&
                  (long long)y < (long long)c.y + c.h;
        ASSERT_EQ(cv.at(x, y), in ? kInk : kPaper) << c.name << " pixel " << x << "," << y;
      }
  }
}

TEST(OverlayFillRect, IgnoresMissingImage) {
  snes_ovl_fill_rect(nullptr, 10, 10, 0, 0, 5, 5, kInk);
  Canvas cv(4, 4);
  snes_ovl_fill_rect(cv.pixels(), 0, 4, 0, 0, 5, 5, kInk);
  snes_ovl_fill_rect(cv.pixels(), 4, -1, 0, 0, 5, 5, kInk);
  EXPECT_EQ(cv.count(kInk), 0);
  EXPECT_TRUE(cv.guards_intact());
}

TEST(OverlayText, GlyphsAreUprightAndReadLeftToRight) {
  // 'L': a stem on the left and a foot at the bottom; '7': a bar on top.
  std::vector<std::string> L = glyph_mask('L');
  for (int y = 0; y < 7; y++) EXPECT_EQ(L[y][1], '#') << y;
  EXPECT_EQ(L[6], ".#####..");
  EXPECT_EQ(L[0], ".#......");
  EXPECT_EQ(glyph_mask('7')[0], ".#####..");
  EXPECT_EQ(glyph_mask('7')[6], "..#.....");
  // 'g' reaches into the descender row, capitals do not.
  EXPECT_NE(glyph_mask('g')[7], "........");
  EXPECT_EQ(glyph_mask('E')[7], "........");
}

TEST(OverlayText, EveryPrintableCharacterHasItsOwnGlyphInsideTheCell) {
  std::set<std::vector<std::string>> seen;
  EXPECT_EQ(glyph_mask(' '), std::vector<std::string>(8, "........"));
  for (int c = 33; c <= 126; c++) {
    std::vector<std::string> m = glyph_mask((char)c);
    int ink = 0;
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        ink += m[y][x] == '#';
        // Columns 0, 6 and 7 stay blank so neighbouring characters never touch.
        if (x == 0 || x >= 6) {
          EXPECT_EQ(m[y][x], '.') << "'" << (char)c << "' column " << x;
        }
      }
    EXPECT_GT(ink, 0) << "'" << (char)c << "'";
    EXPECT_TRUE(seen.insert(m).second) << "'" << (char)c << "' looks like another character";
  }
}

TEST(OverlayText, UnknownCharactersDrawAFilledBox) {
  std::vector<std::string> box = glyph_mask('\x01');
  int ink = 0;
  for (const std::string& row : box)
    for (char p : row) ink += p == '#';
  EXPECT_GE(ink, 30);
  EXPECT_EQ(box[3], ".#####..");
  for (char c : {'\t', '\n', '\x7F', '\x80', '\xC3', '\xFF'}) EXPECT_EQ(glyph_mask(c), box) << (int)(u8)c;
}

TEST(OverlayText, AdvancesEightPixelsPerCharacterTimesScale) {
  for (int scale : {1, 2, 3}) {
    const int W = 80, H = 30;
    Canvas whole(W, H), parts(W, H);
    snes_ovl_draw_text(whole.pixels(), W, H, 3, 2, "A#g", kInk, scale);
    snes_ovl_draw_text(parts.pixels(), W, H, 3, 2, "A", kInk, scale);
    snes_ovl_draw_text(parts.pixels(), W, H, 3 + 8 * scale, 2, "#", kInk, scale);
    snes_ovl_draw_text(parts.pixels(), W, H, 3 + 16 * scale, 2, "g", kInk, scale);
    EXPECT_EQ(whole.store, parts.store) << "scale " << scale;
    EXPECT_GT(whole.count(kInk), 0);
  }
}

TEST(OverlayText, ScaleTwoDrawsEachFontPixelAsATwoByTwoBlock) {
  const char* text = "Rewind -1.5S";
  const int n = (int)strlen(text);
  Canvas one(8 * n, 8), two(16 * n, 16);
  snes_ovl_draw_text(one.pixels(), one.width, 8, 0, 0, text, kInk, 1);
  snes_ovl_draw_text(two.pixels(), two.width, 16, 0, 0, text, kInk, 2);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < two.width; x++) ASSERT_EQ(two.at(x, y), one.at(x / 2, y / 2)) << x << "," << y;
  EXPECT_EQ(two.count(kInk), 4 * one.count(kInk));
}

TEST(OverlayText, ClipsPartlyVisibleGlyphsAtEveryEdge) {
  for (int scale : {1, 2}) {
    auto draw = [scale](u32* px, int w, int h, int x, int y) {
      snes_ovl_draw_text(px, w, h, x, y, "W@g~", kInk, scale);
    };
    // Offsets from -20 to 20 put the text across every edge of the 12 x 10 image
    // and wholly outside it on each side.
    expect_clipped_like_reference(draw, 12, 10, 20 + 16 * scale, scale == 1 ? "scale 1" : "scale 2");
  }
}

TEST(OverlayText, FarOffTextAndBadArgumentsDrawNothing) {
  Canvas cv(16, 16);
  snes_ovl_draw_text(cv.pixels(), 16, 16, INT_MIN, 0, "ABCDEFGH", kInk, 2);
  snes_ovl_draw_text(cv.pixels(), 16, 16, INT_MAX - 3, 0, "ABCDEFGH", kInk, 2);
  snes_ovl_draw_text(cv.pixels(), 16, 16, 0, INT_MAX - 3, "ABCDEFGH", kInk, 2);
  snes_ovl_draw_text(cv.pixels(), 16, 16, -16, INT_MIN, "ABCDEFGH", kInk, 2);
  snes_ovl_draw_text(cv.pixels(), 16, 16, 0, 0, "ABC", kInk, 0);
  snes_ovl_draw_text(cv.pixels(), 16, 16, 0, 0, "ABC", kInk, -1);
  snes_ovl_draw_text(cv.pixels(), 16, 16, 0, 0, nullptr, kInk, 1);
  snes_ovl_draw_text(nullptr, 16, 16, 0, 0, "ABC", kInk, 1);
  EXPECT_EQ(cv.count(kInk), 0);
  EXPECT_TRUE(cv.guards_intact());
  // A scale far beyond the image still clips instead of overflowing.
  snes_ovl_draw_text(cv.pixels(), 16, 16, 0, 0, "A", kInk, 1 << 28);
  EXPECT_TRUE(cv.guards_intact());
}

TEST(OverlayButton, IsARoundBadgeNineteenPixelsAcrossWithTheLetter) {
  const int W = 40, H = 40, x0 = 10, y0 = 7;
  const u32 badge = 0xFF6BE06Bu;
  Canvas cv(W, H);
  snes_ovl_draw_button(cv.pixels(), W, H, x0, y0, 'A', badge);
  int min_x = W, max_x = -1, min_y = H, max_y = -1, letter = 0, disc = 0;
  u32 ink = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      u32 p = cv.at(x, y);
      if (p == kPaper) continue;
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_y = std::min(min_y, y), max_y = std::max(max_y, y);
      if (p == badge) {
        disc++;
      } else {
        if (!ink) ink = p;
        EXPECT_EQ(p, ink) << "one letter colour";
        letter++;
      }
    }
  EXPECT_EQ(min_x, x0);
  EXPECT_EQ(max_x, x0 + 18);
  EXPECT_EQ(min_y, y0);
  EXPECT_EQ(max_y, y0 + 18);
  // Round, not square: the bounding square's corners stay clear, and the area
  // is close to a disc's (pi x 9.5^2 ~ 284).
  for (int dx : {0, 18})
    for (int dy : {0, 18}) EXPECT_EQ(cv.at(x0 + dx, y0 + dy), kPaper);
  EXPECT_NEAR(disc + letter, 284, 12);
  EXPECT_EQ(ink >> 24, badge >> 24);
  // The letter is the font's 'A', centred: its crossbar runs through the middle row.
  std::vector<std::string> a = glyph_mask('A');
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      EXPECT_EQ(cv.at(x0 + 6 + x, y0 + 6 + y) == ink, a[y][x] == '#') << x << "," << y;
  EXPECT_EQ(cv.at(x0 + 9, y0 + 9), ink);
  // Mirror symmetric outline.
  for (int y = 0; y < 19; y++)
    for (int x = 0; x < 19; x++)
      EXPECT_EQ(cv.at(x0 + x, y0 + y) == kPaper, cv.at(x0 + 18 - x, y0 + 18 - y) == kPaper) << x << "," << y;
}

TEST(OverlayButton, ClipsAtEveryEdge) {
  auto draw = [](u32* px, int w, int h, int x, int y) { snes_ovl_draw_button(px, w, h, x, y, 'B', kInk); };
  expect_clipped_like_reference(draw, 14, 12, 22, "badge");
  Canvas cv(8, 8);
  snes_ovl_draw_button(cv.pixels(), 8, 8, INT_MIN, INT_MAX, 'B', kInk);
  snes_ovl_draw_button(cv.pixels(), 8, 8, INT_MAX, INT_MIN, 'B', kInk);
  EXPECT_EQ(cv.count(kInk), 0);
  EXPECT_TRUE(cv.guards_intact());
}
