/*
 * Draws emoji with the installed colour font and judges the pictures by size and by counts of
 * coloured pixels, so no reference images are needed. The fixture opens the font once for its
 * whole suite and skips each of its tests when that fails. The tests cover single glyphs,
 * sequences that must merge into one picture, skin tones, refused arguments and the general
 * renderer built on the same font. A separate suite checks which files can be opened at all and
 * runs even without the font.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "launcher/platform/emoji/emoji_freetype.h"
#include "launcher/platform/emoji/emoji_render.h"

namespace {

const std::string kGrinning = "\xF0\x9F\x98\x80";
const std::string kFamily =  // man, woman, girl
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
// The digit, the emoji selector U+FE0F and the enclosing keycap U+20E3, seven bytes in all.
const std::string kKeycapOne = "1\xEF\xB8\x8F\xE2\x83\xA3";
const std::string kFlagJapan = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";
// A black flag, then tag characters spelling gbeng, then the closing tag.
const std::string kFlagEngland =
    "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF";
const std::string kThumbsUp = "\xF0\x9F\x91\x8D";
const std::string kThumbsUpMedium = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";

class EmojiFreetype : public testing::Test {
 protected:
  // Static, so the font is opened once per suite and shared. Tests must not close it, since the
  // next one uses the same pointer.
  static void SetUpTestSuite() { font_ = emoji_font_open(kEmojiFontPath); }
  static void TearDownTestSuite() {
    emoji_font_close(font_);
    font_ = nullptr;
  }
  // Skipping here keeps the test body from running, so the tests can use font_ without a null
  // check.
  void SetUp() override {
    if (!font_) GTEST_SKIP() << "no colour-emoji font at " << kEmojiFontPath << " (fonts-noto-color-emoji)";
  }
  static EmojiFont* font_;
};
EmojiFont* EmojiFreetype::font_;

// The first three counts add up to width * height. The colour counts overlap them, because they
// look only at pixels with alpha above 200.
struct Counts {
  int transparent = 0, opaque = 0, partial = 0, yellow = 0, red = 0, white = 0;
  long partial_brightness = 0;  // sum of the brightest channel of partly covered pixels
};

// Expects straight RGBA in tightly packed rows. Fully transparent pixels are left out of the
// colour counts, as their colour is not visible.
Counts count(const RecompEmojiBitmap& b) {
  Counts c;
  for (int i = 0; i < b.width * b.height; ++i) {
    const unsigned char* p = b.pixels + i * 4;
    if (p[3] == 0) {
      ++c.transparent;
      continue;
    }
    if (p[3] == 255) ++c.opaque;
    else {
      ++c.partial;
      c.partial_brightness += std::max({p[0], p[1], p[2]});
    }
    // The three colour ranges exclude each other: yellow needs green above 150 and red needs it
    // below 80, while white needs blue above 230 and the others keep it under 100. So (255, 200,
    // 50) counts as yellow alone.
    if (p[3] > 200 && p[0] > 200 && p[1] > 150 && p[2] < 100) ++c.yellow;
    if (p[3] > 200 && p[0] > 170 && p[1] < 80 && p[2] < 80) ++c.red;
    if (p[3] > 200 && p[0] > 230 && p[1] > 230 && p[2] > 230) ++c.white;
  }
  return c;
}

TEST_F(EmojiFreetype, SmilingFaceIsColouredAtTheRequestedHeight) {
  RecompEmojiBitmap b{};
  ASSERT_EQ(emoji_font_render(font_, kGrinning.data(), kGrinning.size(), 32, &b), 1);
  EXPECT_EQ(b.height, 32);
  EXPECT_GE(b.width, 28);
  EXPECT_LE(b.width, 40);
  Counts c = count(b);
  EXPECT_GT(c.yellow, 200);
  EXPECT_GT(c.transparent, 0);  // the corners around the face
  // Must stay an ASSERT: the average below divides by this count.
  ASSERT_GT(c.partial, 0);
  // Straight alpha: the face's soft edge keeps its bright yellow; left
  // premultiplied it would be dark.
  EXPECT_GT(c.partial_brightness / c.partial, 180);
  recomp_emoji_free(&b);
}

// Glyph count and width are checked together. Three people side by side at height 32 would be far
// wider than the 40 pixels allowed.
TEST_F(EmojiFreetype, SequencesShapeToOneGlyph) {
  struct Case {
    const char* name;
    const std::string* text;
  } cases[] = {
      {"family", &kFamily},          {"keycap", &kKeycapOne},       {"flag pair", &kFlagJapan},
      {"tag flag", &kFlagEngland},   {"skin tone", &kThumbsUpMedium},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(emoji_font_shape(font_, c.text->data(), c.text->size(), 32), 1) << c.name;
    RecompEmojiBitmap b{};
    ASSERT_EQ(emoji_font_render(font_, c.text->data(), c.text->size(), 32, &b), 1) << c.name;
    EXPECT_EQ(b.height, 32) << c.name;
    EXPECT_LE(b.width, 40) << c.name;  // one picture, not a row of them
    recomp_emoji_free(&b);
  }
  // An unknown joiner chain stays its parts side by side.
  const std::string two = kGrinning + "\xE2\x80\x8D" + kGrinning;
  // At least two, not exactly two, so a separate glyph for the joiner would pass as well. The
  // width limit of 56 is twice the 28 asked of a single face.
  EXPECT_GE(emoji_font_shape(font_, two.data(), two.size(), 32), 2);
  RecompEmojiBitmap b{};
  ASSERT_EQ(emoji_font_render(font_, two.data(), two.size(), 32, &b), 1);
  EXPECT_GE(b.width, 56);
  recomp_emoji_free(&b);
}

TEST_F(EmojiFreetype, FlagPairDrawsTheFlagAndToneChangesTheColour) {
  RecompEmojiBitmap flag{};
  ASSERT_EQ(emoji_font_render(font_, kFlagJapan.data(), kFlagJapan.size(), 48, &flag), 1);
  Counts c = count(flag);
  EXPECT_GT(c.red, 50);
  EXPECT_GT(c.white, 200);
  recomp_emoji_free(&flag);

  RecompEmojiBitmap plain{}, toned{};
  ASSERT_EQ(emoji_font_render(font_, kThumbsUp.data(), kThumbsUp.size(), 32, &plain), 1);
  ASSERT_EQ(emoji_font_render(font_, kThumbsUpMedium.data(), kThumbsUpMedium.size(), 32, &toned), 1);
  // More than 50 yellow pixels in the plain hand keep the next limit meaningful: 51 / 4 = 12, so
  // the toned hand could have at most 11.
  EXPECT_GT(count(plain).yellow, 50);
  EXPECT_LT(count(toned).yellow, count(plain).yellow / 4);
  recomp_emoji_free(&plain);
  recomp_emoji_free(&toned);
}

TEST_F(EmojiFreetype, SizesAndRefusals) {
  for (int height : {1, 9, 200}) {
    RecompEmojiBitmap b{};
    ASSERT_EQ(emoji_font_render(font_, kGrinning.data(), kGrinning.size(), height, &b), 1) << height;
    EXPECT_EQ(b.height, height);
    // At height 1 the scaled width must not round down to zero.
    EXPECT_GE(b.width, 1);
    recomp_emoji_free(&b);
  }
  // One zeroed bitmap serves all the refusals, so a single null check afterwards covers each call
  // that was given it.
  RecompEmojiBitmap b{};
  const std::string text = "abc";
  EXPECT_EQ(emoji_font_render(font_, text.data(), text.size(), 32, &b), 0);  // no such glyphs
  EXPECT_EQ(emoji_font_render(font_, kGrinning.data(), kGrinning.size(), 0, &b), 0);
  EXPECT_EQ(emoji_font_render(font_, kGrinning.data(), kGrinning.size(), 1025, &b), 0);
  EXPECT_EQ(emoji_font_render(font_, kGrinning.data(), 0, 32, &b), 0);
  EXPECT_EQ(emoji_font_render(font_, nullptr, 4, 32, &b), 0);
  EXPECT_EQ(b.pixels, nullptr);
  EXPECT_EQ(emoji_font_render(font_, kGrinning.data(), kGrinning.size(), 32, nullptr), 0);
  EXPECT_EQ(emoji_font_render(nullptr, kGrinning.data(), kGrinning.size(), 32, &b), 0);
}

// font_ is not passed to any call here. The fixture serves to skip the test where the font cannot
// be opened.
TEST_F(EmojiFreetype, SystemRendererUsesTheFont) {
  EXPECT_STREQ(recomp_emoji_freetype_name(), "freetype");
  EXPECT_STREQ(recomp_emoji_backend_name(), "freetype");
  EXPECT_TRUE(recomp_emoji_backend_available());
  RecompEmojiBitmap b{};
  ASSERT_EQ(recomp_emoji_render(kFamily.data(), kFamily.size(), 24, &b), 1);
  EXPECT_EQ(b.height, 24);
  recomp_emoji_free(&b);
  EXPECT_EQ(recomp_emoji_render(kFamily.data(), kFamily.size(), -1, &b), 0);
  EXPECT_EQ(recomp_emoji_render(kFamily.data(), kFamily.size(), 24, nullptr), 0);
}

// Fonts without colour glyphs, or no font at all, give no renderer.
TEST(EmojiFont, OpensOnlyColourFonts) {
  EXPECT_EQ(emoji_font_open(nullptr), nullptr);
  EXPECT_EQ(emoji_font_open("/nonexistent/emoji.ttf"), nullptr);
  const char* outline = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // The outline font is not installed everywhere, so this check runs only where the file exists.
  if (std::filesystem::exists(outline)) {
    EXPECT_EQ(emoji_font_open(outline), nullptr);
  }
  // Closing null must be accepted: the fixture's teardown does it whenever the font failed to
  // open.
  emoji_font_close(nullptr);
}

}  // namespace
