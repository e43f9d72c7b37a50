// The overlay drawing primitives: clipping at every edge (nothing written
// outside the image, partly visible glyphs and badges cut, not dropped), text
// advance and scaling, the fonts' shapes and ranges, the disc, the outline,
// the panel fit, the alpha blit and the frame copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/overlay_draw.h"

namespace {

// Paper, ink and guard are three different values, so a pixel left alone, a pixel drawn and a word
// outside the image can be told apart.
constexpr u32 kPaper = 0x11223344u;
constexpr u32 kGuard = 0xDEADBEEFu;
constexpr u32 kInk = 0xFFFFD24Du;
// Counted in words on each side. For a 10 pixel wide image this catches writes up to about six
// rows above or below it; a write further out lands outside the vector.
constexpr int kGuardCount = 64;

// An image with guard words before and after it, so a write outside the
// pixels shows up.
struct Canvas {
  int width, height;
  std::vector<u32> store;
  // The whole store starts as guard and the image part is then painted over, so an 8 x 8 canvas
  // holds 64 + 128 = 192 words with the pixels in the middle. The rows are packed, with no padding
  // at their ends.
  Canvas(int w, int h) : width(w), height(h), store((size_t)(w * h + 2 * kGuardCount), kGuard) {
    std::fill(pixels(), pixels() + w * h, kPaper);
  }
  u32* pixels() { return store.data() + kGuardCount; }
  // No bounds check: x equal to width reads the first pixel of the next row, so callers keep both
  // coordinates inside the image.
  u32 at(int x, int y) const { return store[kGuardCount + (size_t)(y * width + x)]; }
  bool guards_intact() const {
    // One index walks both guard bands, forward from the first word and backward from the last.
    for (int i = 0; i < kGuardCount; i++)
      if (store[i] != kGuard || store[store.size() - 1 - i] != kGuard) return false;
    return true;
  }
  // Looks at image pixels only, so ink that strayed into the guards is not counted; that is what
  // guards_intact() is for.
  int count(u32 colour) const {
    int n = 0;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) n += at(x, y) == colour;
    return n;
  }
};

// Each character as an 8 x 8 mask at scale 1 ('#' for ink).
std::vector<std::string> glyph_mask(char c) {
  // The canvas is exactly one character cell, so canvas coordinates are font coordinates.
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
  // The comparison below reads the reference at px - x + pad. Its smallest value, with px = 0 and
  // x = range, is pad - range = 8, so the lookup stays inside the reference at every offset.
  const int pad = range + 8;
  Canvas ref(small_w + 2 * pad + 64, small_h + 2 * pad + 32);
  draw(ref.pixels(), ref.width, ref.height, pad, pad);
  // Without ink in the reference, a draw call that does nothing would match at every offset and
  // the test would pass.
  ASSERT_GT(ref.count(kInk), 0) << what;
  for (int y = -range; y <= range; y++) {
    for (int x = -range; x <= range; x++) {
      // A new canvas for each offset, or ink from the previous position would remain and spoil the
      // comparison.
      Canvas cv(small_w, small_h);
      draw(cv.pixels(), small_w, small_h, x, y);
      ASSERT_TRUE(cv.guards_intact()) << what << " at " << x << "," << y;
      // Both lookups name the same point of the drawing. With pad 44 and the drawing at x = -10,
      // pixel 0 of the small image shows column 10 of the drawing, which the reference holds at 0
      // + 10 + 44 = 54.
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
        // Computed in 64 bits because x + w can exceed int, as in "huge at the far right". In
        // "huge from far left" the right end is INT_MIN + INT_MAX = -1, so nothing is expected. A
        // zero or negative size also gives an empty range, since no x is both >= c.x and < c.x +
        // c.w.
        bool in = (long long)x >= c.x && (long long)x < (long long)c.x + c.w && (long long)y >= c.y &&
                  (long long)y < (long long)c.y + c.h;
        ASSERT_EQ(cv.at(x, y), in ? kInk : kPaper) << c.name << " pixel " << x << "," << y;
      }
  }
}

TEST(OverlayFillRect, IgnoresMissingImage) {
  // Nothing can be read back from a null image; the call passes by returning.
  snes_ovl_fill_rect(nullptr, 10, 10, 0, 0, 5, 5, kInk);
  Canvas cv(4, 4);
  // The pointer is valid here and only the stated size is empty or negative, so a pixel drawn by
  // mistake would show up in the count.
  snes_ovl_fill_rect(cv.pixels(), 0, 4, 0, 0, 5, 5, kInk);
  snes_ovl_fill_rect(cv.pixels(), 4, -1, 0, 0, 5, 5, kInk);
  EXPECT_EQ(cv.count(kInk), 0);
  EXPECT_TRUE(cv.guards_intact());
}

// The rows of a FONT8X8 glyph as an 8 x 8 mask.
static std::vector<std::string> status_mask(char c) {
  // The cast keeps codes from 0x80 up positive where plain char is signed.
  const u8* rows = snes_ovl_font8x8_glyph((unsigned char)c);
  std::vector<std::string> out(8, std::string(8, '.'));
  // Bit 0 of a row byte is the leftmost column. The top row of 'L', with ink in column 1 only, is
  // therefore the byte 0x02, and its foot over columns 1 to 5 is 0x3E.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      if (rows[y] >> x & 1) out[y][x] = '#';
  return out;
}

TEST(OverlayText, GlyphsAreUprightAndReadLeftToRight) {
  // 'L': a stem on the left and a foot at the bottom; '7': a bar on top.
  std::vector<std::string> L = glyph_mask('L');
  // 'L' and '7' have no symmetry to hide behind: a mirrored glyph would move the stem of 'L' to
  // the right, and an upside-down one would put its foot in row 0.
  for (int y = 0; y < 7; y++) EXPECT_EQ(L[y][1], '#') << y;
  EXPECT_EQ(L[6], ".#####..");
  EXPECT_EQ(L[0], ".#......");
  EXPECT_EQ(glyph_mask('7')[0], ".#####..");
  EXPECT_EQ(glyph_mask('7')[6], "..#.....");
  // One mask comes from drawn pixels and the other from the font bytes, so this ties the bit order
  // of the bytes to what appears on screen.
  EXPECT_EQ(status_mask('L'), L);
  // The status font's 'g' reaches into the descender row, capitals do not.
  EXPECT_NE(status_mask('g')[7], "........");
  EXPECT_EQ(glyph_mask('E')[7], "........");
}

TEST(OverlayText, StatusFontHasAGlyphPerPrintableCharacterInsideTheCell) {
  std::set<std::vector<std::string>> seen;
  EXPECT_EQ(status_mask(' '), std::vector<std::string>(8, "........"));
  // Starts after the space, which is checked above and would fail the ink test below.
  for (int c = 33; c <= 126; c++) {
    std::vector<std::string> m = status_mask((char)c);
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
    // insert() reports false in second when an equal mask is already in the set, so two characters
    // sharing a shape fail here.
    EXPECT_TRUE(seen.insert(m).second) << "'" << (char)c << "' looks like another character";
  }
  // Codes outside 32 to 126 fall back to the question mark. The cast through u8 prints '\x80' as
  // 128 rather than as a negative number.
  for (char c : {'\t', '\x1F', '\x7F', '\x80', '\xFF'}) EXPECT_EQ(status_mask(c), status_mask('?')) << (int)(u8)c;
}

TEST(OverlayText, MenuFontDrawsLowerCaseAsCapitalsAndTheRestAsQuestionMarks) {
  // Lower case lies 32 above upper case in ASCII: 'a' is 97 and 'A' is 65.
  for (char c = 'a'; c <= 'z'; c++) EXPECT_EQ(glyph_mask(c), glyph_mask((char)(c - 32))) << c;
  // From '!' to 'Z' both fonts have the same shapes, so a change to one of these glyphs must be
  // made in both.
  for (int c = 33; c <= 90; c++) EXPECT_EQ(glyph_mask((char)c), status_mask((char)c)) << (char)c;
  // Includes the neighbours of the letter ranges: '[' follows 'Z', '`' precedes 'a' and '{'
  // follows 'z'. An off-by-one in the lower case mapping would show here.
  for (char c : {'[', '\\', '_', '`', '{', '~', '\t', '\x7F', '\x80', '\xFF'})
    EXPECT_EQ(glyph_mask(c), glyph_mask('?')) << (int)(u8)c;
  // The status font has its own '[', so the fallback above belongs to the menu font alone.
  EXPECT_NE(status_mask('['), status_mask('?'));
}

TEST(OverlayText, DrawCharMatchesTextAndScalesInBlocks) {
  Canvas a(24, 24), b(24, 24);
  snes_ovl_draw_char(a.pixels(), 24, 24, 3, 5, 'K', kInk, 2);
  snes_ovl_draw_text(b.pixels(), 24, 24, 3, 5, "K", kInk, 2);
  // Comparing the stores covers the guard words as well as the pixels.
  EXPECT_EQ(a.store, b.store);
  std::vector<std::string> k = glyph_mask('K');
  // At scale 2 the cell is 16 x 16 and halving a coordinate gives the font pixel: offset (5, 9) in
  // the cell shows font column 2, row 4.
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) ASSERT_EQ(a.at(3 + x, 5 + y) == kInk, k[y / 2][x / 2] == '#') << x << "," << y;
  Canvas none(24, 24);
  snes_ovl_draw_char(none.pixels(), 24, 24, 3, 5, 'K', kInk, 0);
  EXPECT_EQ(none.count(kInk), 0);
}

TEST(OverlayText, CaptionFontWidthsAndGlyphsStayInsideTheirWidth) {
  // The advance widths the caption layout depends on.
  const char* sample = " !#.0@AIMW[_`ijmw|~";
  // Paired with the sample by position, so both lists must keep the same length and order: '#' is
  // 5 wide, 'I' is 3. The loop ends at the terminator of the string.
  const int widths[] = {2, 1, 5, 1, 4, 4, 4, 3, 5, 5, 2, 4, 2, 1, 2, 5, 5, 1, 4};
  for (int i = 0; sample[i]; i++) EXPECT_EQ(snes_ovl_cap_width(sample[i]), widths[i]) << sample[i];
  EXPECT_EQ(snes_ovl_cap_width(7), snes_ovl_cap_width('?'));
  EXPECT_EQ(snes_ovl_cap_width(200), snes_ovl_cap_width('?'));
  // This compares addresses, not bytes: an unsupported code must return the very same glyph entry
  // as '?'.
  EXPECT_EQ(snes_ovl_cap_glyph(127), snes_ovl_cap_glyph('?'));
  for (int c = 32; c <= 126; c++) {
    const u8* g = snes_ovl_cap_glyph(c);
    int ink = 0;
    for (int r = 0; r < 7; r++) {
      // Shifting out as many bits as the glyph is wide must leave nothing. A width of 5 allows
      // bits 0 to 4, so a row with bit 5 set would spill over the advance width and fail.
      EXPECT_EQ(g[r] >> snes_ovl_cap_width(c), 0) << "'" << (char)c << "' row " << r;
      // Counts rows that have ink, not pixels, which is enough to tell a blank glyph from a drawn
      // one.
      ink += g[r] != 0;
    }
    EXPECT_EQ(ink > 0, c != ' ') << "'" << (char)c << "'";
  }
  // Only descenders use the last row.
  EXPECT_NE(snes_ovl_cap_glyph('g')[6], 0);
  EXPECT_EQ(snes_ovl_cap_glyph('A')[6], 0);
}

TEST(OverlayText, AdvancesEightPixelsPerCharacterTimesScale) {
  for (int scale : {1, 2, 3}) {
    // Large enough for the biggest scale without clipping: at scale 3 the text ends at 3 + 24 * 3
    // = 75 across and 2 + 24 = 26 down.
    const int W = 80, H = 30;
    Canvas whole(W, H), parts(W, H);
    snes_ovl_draw_text(whole.pixels(), W, H, 3, 2, "A#g", kInk, scale);
    snes_ovl_draw_text(parts.pixels(), W, H, 3, 2, "A", kInk, scale);
    snes_ovl_draw_text(parts.pixels(), W, H, 3 + 8 * scale, 2, "#", kInk, scale);
    snes_ovl_draw_text(parts.pixels(), W, H, 3 + 16 * scale, 2, "g", kInk, scale);
    EXPECT_EQ(whole.store, parts.store) << "scale " << scale;
    // Two blank canvases would also compare equal, so some ink is required.
    EXPECT_GT(whole.count(kInk), 0);
  }
}

TEST(OverlayText, ScaleTwoDrawsEachFontPixelAsATwoByTwoBlock) {
  const char* text = "Rewind -1.5S";
  const int n = (int)strlen(text);
  // Sized to fit the text exactly: 12 characters give 96 x 8 at scale 1 and 192 x 16 at scale 2.
  Canvas one(8 * n, 8), two(16 * n, 16);
  snes_ovl_draw_text(one.pixels(), one.width, 8, 0, 0, text, kInk, 1);
  snes_ovl_draw_text(two.pixels(), two.width, 16, 0, 0, text, kInk, 2);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < two.width; x++) ASSERT_EQ(two.at(x, y), one.at(x / 2, y / 2)) << x << "," << y;
  EXPECT_EQ(two.count(kInk), 4 * one.count(kInk));
}

TEST(OverlayText, ClipsPartlyVisibleGlyphsAtEveryEdge) {
  for (int scale : {1, 2}) {
    // The helper supplies the position. The text is 32 pixels wide at scale 1 and 64 at scale 2,
    // wider than the 12 pixel image, so at some offsets it is cut on the left and right at once.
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
  // The first 16 pixel glyph already reaches past INT_MAX from here, so an end position worked out
  // in int would overflow.
  snes_ovl_draw_text(cv.pixels(), 16, 16, INT_MAX - 3, 0, "ABCDEFGH", kInk, 2);
  snes_ovl_draw_text(cv.pixels(), 16, 16, 0, INT_MAX - 3, "ABCDEFGH", kInk, 2);
  // At x = -16 the second character would start at column 0, so only the vertical position keeps
  // this text out of the image.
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

TEST(OverlayButton, IsARingAroundADarkFaceWithTheLetter) {
  const int W = 40, H = 40, x0 = 10, y0 = 7;
  const u32 ring = 0xFF6BE06Bu;
  Canvas cv(W, H);
  snes_ovl_draw_button(cv.pixels(), W, H, x0, y0, 'A', ring);
  std::vector<std::string> a = glyph_mask('A');
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      // The badge is 19 pixels across with its centre 9 in from the corner (x0, y0). Squared
      // distances avoid a square root: 64 is a radius of 8 and 81 a radius of 9.
      const int dx = x - (x0 + 9), dy = y - (y0 + 9), d = dx * dx + dy * dy;
      // The letter's 8 x 8 cell starts 5 pixels in from the corner of the badge.
      const int gx = x - (x0 + 5), gy = y - (y0 + 5);
      const bool letter = gx >= 0 && gx < 8 && gy >= 0 && gy < 8 && a[gy][gx] == '#';
      // The order matters. The letter lies over the face, so it is tested first, and the face is
      // tested before the ring because its pixels also satisfy d <= 81. Eight pixels right of the
      // centre d is 64, still face; nine pixels right it is 81, ring.
      const u32 want = letter ? ring : d <= 64 ? kOvlButtonFace : d <= 81 ? ring : kPaper;
      ASSERT_EQ(cv.at(x, y), want) << x << "," << y;
    }
  EXPECT_EQ(cv.at(x0, y0 + 9), ring);
  EXPECT_EQ(cv.at(x0 + 18, y0 + 9), ring);
  // The corner of the bounding square is at d = 81 + 81 = 162, outside the ring, so the background
  // must show through.
  EXPECT_EQ(cv.at(x0, y0), kPaper);
}

TEST(OverlayButton, ClipsAtEveryEdge) {
  // The ring is drawn in kInk because the helper looks for that colour in the reference.
  auto draw = [](u32* px, int w, int h, int x, int y) { snes_ovl_draw_button(px, w, h, x, y, 'B', kInk); };
  // A range of 22 exceeds the badge's 19 pixels and both image sides, so the offsets run from
  // wholly outside on one side to wholly outside on the other.
  expect_clipped_like_reference(draw, 14, 12, 22, "badge");
  Canvas cv(8, 8);
  snes_ovl_draw_button(cv.pixels(), 8, 8, INT_MIN, INT_MAX, 'B', kInk);
  snes_ovl_draw_button(cv.pixels(), 8, 8, INT_MAX, INT_MIN, 'B', kInk);
  EXPECT_EQ(cv.count(kInk), 0);
  EXPECT_TRUE(cv.guards_intact());
}

TEST(OverlayStrokeRect, DrawsTheOutlineOnlyAndClips) {
  struct Case {
    const char* name;
    int x, y, w, h;
  } cases[] = {
      {"inside", 1, 1, 5, 4},       {"one pixel", 3, 2, 1, 1},     {"over the corner", -2, -1, 5, 4},
      {"larger than the image", -1, -1, 12, 8}, {"zero width", 2, 2, 0, 3}, {"zero height", 2, 2, 3, 0},
      {"far off", INT_MIN, INT_MAX, INT_MAX, 5},
  };
  const int W = 10, H = 6;
  for (const Case& c : cases) {
    Canvas cv(W, H);
    snes_ovl_stroke_rect(cv.pixels(), W, H, c.x, c.y, c.w, c.h, kInk);
    EXPECT_TRUE(cv.guards_intact()) << c.name;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        // x1 and y1 are the last column and row, inclusive, in 64 bits because "far off" puts y1
        // beyond INT_MAX. "Larger than the image" gives x1 = 10 and y1 = 6, just outside a 10 x 6
        // image, so its whole outline is out of view and nothing is drawn.
        long long X = x, Y = y, x1 = (long long)c.x + c.w - 1, y1 = (long long)c.y + c.h - 1;
        // With a zero width x1 is x - 1, so in_x is false everywhere and the rows vanish. A zero
        // height does the same to in_y, which leaves the two rows y and y - 1.
        bool in_x = X >= c.x && X <= x1, in_y = Y >= c.y && Y <= y1;
        // Rows when w > 0, columns when h > 0: a zero width still draws the
        // two columns x and x - 1.
        bool edge = (c.w > 0 && in_x && (Y == c.y || Y == y1)) || (c.h > 0 && in_y && (X == c.x || X == x1));
        ASSERT_EQ(cv.at(x, y), edge ? kInk : kPaper) << c.name << " pixel " << x << "," << y;
      }
  }
}

TEST(OverlayDisc, SetsExactlyThePixelsWithinTheRadius) {
  const int W = 24, H = 20;
  for (int r : {-1, 0, 1, 2, 5, 9, 30}) {
    // The last centre lies outside the image. Its nearest pixel (0, 19) is at squared distance 9 +
    // 36 = 45, so radius 5 draws nothing and radius 9 shows a slice.
    for (auto [cx, cy] : {std::pair{10, 9}, std::pair{0, 0}, std::pair{23, 19}, std::pair{-3, 25}}) {
      Canvas cv(W, H);
      snes_ovl_fill_disc(cv.pixels(), W, H, cx, cy, r, kInk);
      EXPECT_TRUE(cv.guards_intact());
      for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
          int dx = x - cx, dy = y - cy;
          // The sign needs its own test, because a radius of -1 squares to 1 and would otherwise
          // look like a small disc.
          bool in = r >= 0 && dx * dx + dy * dy <= r * r;
          ASSERT_EQ(cv.at(x, y), in ? kInk : kPaper) << "r " << r << " at " << cx << "," << cy << " pixel " << x
                                                      << "," << y;
        }
    }
  }
  Canvas one(5, 5);
  snes_ovl_fill_disc(one.pixels(), 5, 5, 2, 2, 0, kInk);
  EXPECT_EQ(one.count(kInk), 1);
  EXPECT_EQ(one.at(2, 2), kInk);
  snes_ovl_fill_disc(one.pixels(), 5, 5, INT_MAX, INT_MIN, INT_MAX, kInk);
  EXPECT_TRUE(one.guards_intact());
}

namespace {

// A picture with a distinct opaque colour per pixel.
std::vector<u32> numbered(int w, int h) {
  std::vector<u32> px((size_t)(w * h));
  // The unsigned product wraps and its upper 24 bits become the colour, so neighbouring pixels
  // differ strongly. Full alpha lets a blit copy the values unchanged.
  for (int i = 0; i < w * h; i++) px[(size_t)i] = 0xFF000000u | (u32)(i * 2654435761u >> 8);
  return px;
}

}  // namespace

TEST(OverlayBlit, PanelFitKeepsTheAspectAndCentres) {
  struct Case {
    int src_w, src_h, dst_w, dst_h;
    // The size is fitted first and rounded down, then the space left over is halved. For 1024 x
    // 600 the height limits: 600 * 512 / 448 gives 685 wide and 685 * 448 / 512 gives 599 high.
    // The remaining 339 columns and 1 row put the panel at x = 169, y = 0.
    int x, y, w, h;  // expected placement
  } cases[] = {
      {512, 448, 512, 448, 0, 0, 512, 448},
      {512, 448, 1024, 600, 169, 0, 685, 599},
      {512, 448, 1024, 896, 0, 0, 1024, 896},
      {512, 448, 512, 900, 0, 226, 512, 448},
      {4, 2, 9, 9, 0, 2, 9, 4},
  };
  for (const Case& c : cases) {
    // One opaque colour that differs from the paper, so the bounding box of the changed pixels is
    // the placement.
    std::vector<u32> src((size_t)(c.src_w * c.src_h), 0xFF123456u);
    std::vector<u32> dst((size_t)(c.dst_w * c.dst_h), kPaper);
    // The pitch is in bytes, 4 per pixel, while the widths are in pixels.
    snes_ovl_blit_panel(dst.data(), 4 * c.dst_w, c.dst_w, c.dst_h, src.data(), c.src_w, c.src_h);
    // The limits start inside out so that the first changed pixel sets all four. If nothing is
    // drawn the width comes out negative and the check fails.
    int min_x = c.dst_w, min_y = c.dst_h, max_x = -1, max_y = -1;
    for (int y = 0; y < c.dst_h; y++)
      for (int x = 0; x < c.dst_w; x++)
        if (dst[(size_t)(y * c.dst_w + x)] != kPaper) {
          min_x = std::min(min_x, x), max_x = std::max(max_x, x);
          min_y = std::min(min_y, y), max_y = std::max(max_y, y);
        }
    EXPECT_EQ(min_x, c.x) << c.dst_w << "x" << c.dst_h;
    EXPECT_EQ(min_y, c.y) << c.dst_w << "x" << c.dst_h;
    EXPECT_EQ(max_x - min_x + 1, c.w) << c.dst_w << "x" << c.dst_h;
    EXPECT_EQ(max_y - min_y + 1, c.h) << c.dst_w << "x" << c.dst_h;
  }
  // Same size: a plain copy.
  std::vector<u32> src = numbered(512, 448), dst(512 * 448, kPaper);
  snes_ovl_blit_panel(dst.data(), 4 * 512, 512, 448, src.data(), 512, 448);
  EXPECT_EQ(dst, src);
}

TEST(OverlayBlit, RectangleBlitSamplesNearestAndBlendsAlpha) {
  // Source 2 x 2: transparent, opaque, alpha 80, alpha 01.
  const u32 src[4] = {0x00FFFFFFu, 0xFF0A0B0Cu, 0x80FF8000u, 0x01FFFFFFu};
  const u32 under = 0xFF204060u;
  // Doubled into a 4 x 4 rectangle at (1, 1) of a 6 x 5 target with a pitch
  // of 8 pixels; columns 6 and 7 are padding that must stay.
  std::vector<u32> dst(8 * 5, under);
  snes_ovl_blit_panel_rect(dst.data(), 32, 6, 5, src, 2, 2, 1, 1, 4, 4);
  auto mix = [](u32 s, u32 t, u32 a) {
    u32 out = 0xFF000000u;
    // Each colour channel is blended on its own and the division rounds down; the result's alpha
    // is forced to 255.
    for (int sh = 0; sh <= 16; sh += 8) out |= (((s >> sh & 255) * a + (t >> sh & 255) * (255 - a)) / 255) << sh;
    return out;
  };
  // White at alpha 1 adds less than one step per channel: red is (255 + 32 * 254) / 255 = 32.87,
  // cut to 32. Green and blue round back the same way, so faint equals under.
  const u32 half = mix(0xFF8000u, under, 0x80), faint = mix(0xFFFFFFu, under, 1);
  // A literal check on mix itself. Red is (255 * 128 + 32 * 127) / 255 = 143, which is 0x8F.
  EXPECT_EQ(half, 0xFF8F602Fu);  // (s*128 + t*127) / 255 per channel
  // Target column x takes source column (x - 1) * 2 / 4, so columns 1 and 2 show the left source
  // pixel and columns 3 and 4 the right one; rows work the same way.
  const u32 want[5][8] = {
      {under, under, under, under, under, under, under, under},
      {under, under, under, 0xFF0A0B0Cu, 0xFF0A0B0Cu, under, under, under},
      {under, under, under, 0xFF0A0B0Cu, 0xFF0A0B0Cu, under, under, under},
      {under, half, half, faint, faint, under, under, under},
      {under, half, half, faint, faint, under, under, under},
  };
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(dst[(size_t)(y * 8 + x)], want[y][x]) << x << "," << y;
  // Clipped at every edge without touching anything outside.
  std::vector<u32> small(3 * 3 + 2, kGuard);
  std::fill(small.begin() + 1, small.end() - 1, under);
  snes_ovl_blit_panel_rect(small.data() + 1, 12, 3, 3, src, 2, 2, -1, -1, 6, 6);
  EXPECT_EQ(small.front(), kGuard);
  EXPECT_EQ(small.back(), kGuard);
  // The 6 x 6 rectangle starts at -1, so each source pixel covers 3 x 3 and the second column and
  // row begin at 2. The last image pixel therefore shows source pixel (1, 1).
  EXPECT_EQ(small[1 + 2 * 3 + 2], faint);
  // A zero width and a missing target: both calls pass by returning.
  snes_ovl_blit_panel_rect(small.data() + 1, 12, 3, 3, src, 2, 2, 0, 0, 0, 3);
  snes_ovl_blit_panel_rect(nullptr, 12, 3, 3, src, 2, 2, 0, 0, 3, 3);
}

TEST(OverlayBlit, UpscaleFrameCopiesNearestWithAlphaAndPitches) {
  const int sw = 3, sh = 2, spitch = 5;  // source rows padded to 5 pixels
  std::vector<u32> src((size_t)(spitch * sh), kGuard);
  for (int y = 0; y < sh; y++)
    for (int x = 0; x < sw; x++) src[(size_t)(y * spitch + x)] = (u32)(0x10000000u * (y * sw + x)) | (u32)(y * 16 + x);
  const int dw = 7, dh = 5, dpitch = 8;
  std::vector<u32> dst((size_t)(dpitch * dh), kPaper);
  snes_ovl_upscale_frame(dst.data(), 4 * dpitch, dw, dh, src.data(), 4 * spitch, sw, sh);
  for (int y = 0; y < dh; y++)
    for (int x = 0; x < dpitch; x++) {
      // The division must come before the multiplication by the pitch, since it picks a whole
      // source row. For (5, 3) the row is 3 * 2 / 5 = 1 and the column 5 * 3 / 7 = 2, so src[7] is
      // expected. Column 7 is target padding and keeps the paper.
      u32 want = x < dw ? src[(size_t)(y * sh / dh * spitch + x * sw / dw)] : kPaper;
      ASSERT_EQ(dst[(size_t)(y * dpitch + x)], want) << x << "," << y;
    }
  std::vector<u32> untouched((size_t)(dpitch * dh), kPaper);
  // A zero target pitch, a missing source and a zero source width must each leave the target as it
  // was.
  snes_ovl_upscale_frame(untouched.data(), 0, dw, dh, src.data(), 4 * spitch, sw, sh);
  snes_ovl_upscale_frame(untouched.data(), 4 * dpitch, dw, dh, nullptr, 4 * spitch, sw, sh);
  snes_ovl_upscale_frame(untouched.data(), 4 * dpitch, dw, dh, src.data(), 4 * spitch, 0, sh);
  EXPECT_EQ(untouched, std::vector<u32>((size_t)(dpitch * dh), kPaper));
}
