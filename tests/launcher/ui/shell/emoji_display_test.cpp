// Emoji in the launcher's texts: sequences become the code points of their
// colour sprites, everything else is copied, and the sprite list's limits.
// Also the backdrop every view is drawn over.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "launcher/platform/emoji/emoji_render.h"
#include "launcher/ui/shell/crt_background.h"
#include "launcher/ui/shell/emoji_display.h"
#include "launcher/ui/shell/emoji_sprites.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "tests/launcher/ui/ui_harness.h"

namespace {

const std::string kGrin = "\xF0\x9F\x98\x80";                                                       // U+1F600
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ chain
const std::string kHeart = "\xE2\x9D\xA4\xEF\xB8\x8F";                                               // U+2764 U+FE0F

// The four UTF-8 bytes of a sprite's code point.
std::string sprite_bytes(uint32_t index) {
  const uint32_t cp = kEmojiSpriteBase + index;
  return {(char)(0xF0 | (cp >> 18)), (char)(0x80 | ((cp >> 12) & 0x3F)), (char)(0x80 | ((cp >> 6) & 0x3F)),
          (char)(0x80 | (cp & 0x3F))};
}

// Each test starts with no sprites, as the launcher does, and fonts built at
// 18 pixels unless it says otherwise.
class EmojiDisplay : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    g_emoji_sprite_bytes = 0;
    g_emoji_atlas_dirty = false;
    g_emoji_px = 18;
  }
  // A sprite as an earlier display and font build left it.
  static void AddSprite(const std::string& text, bool ready) {
    const size_t index = g_emoji_sprites.size();
    g_emoji_sprites.push_back({text, kEmojiSpriteBase + (uint32_t)index, ready ? 2 : 0, ready ? 2 : 0,
                               std::vector<uint8_t>(ready ? 16 : 0, 255), ready, -1});
    g_emoji_lookup.emplace(text, index);
  }
  static std::string Show(const std::string& text, size_t size = 256) {
    std::string out(size, '\x7F');
    emoji_display(text.c_str(), out.data(), size);
    EXPECT_NE(out.find('\0'), std::string::npos) << "always terminated";
    return out.c_str();
  }
};

}  // namespace

TEST_F(EmojiDisplay, TextWithoutSpritesIsCopiedAndCutToTheBuffer) {
  struct Case {
    std::string text;
    size_t size;
    std::string shown;
  } cases[] = {
      {"Player One", 64, "Player One"},
      {"Player One", 7, "Player"},  // size - 1 bytes
      {"Player One", 1, ""},
      {"", 8, ""},
      {"caf\xC3\xA9 #1 \xE2\x9D\xA4 ok", 64, "caf\xC3\xA9 #1 \xE2\x9D\xA4 ok"},  // text-style heart, "#1": no emoji
      {"\x80\xFF stray", 64, "\x80\xFF stray"},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(c.text, c.size), c.shown) << c.text;

  char out[4] = "xyz";
  emoji_display(nullptr, out, sizeof out);
  EXPECT_STREQ(out, "");
  emoji_display("abc", out, 0);  // nothing written without room
  EXPECT_STREQ(out, "");
  emoji_display("abc", nullptr, 8);
  EXPECT_TRUE(g_emoji_sprites.empty());

  // Before the first font build emoji stay as their own bytes and get no sprite.
  g_emoji_px = 0;
  EXPECT_EQ(Show("hi " + kGrin + kFamily), "hi " + kGrin + kFamily);
  EXPECT_TRUE(g_emoji_sprites.empty());
  EXPECT_TRUE(g_emoji_lookup.empty());
}

TEST_F(EmojiDisplay, ReadySpritesReplaceTheirWholeSequence) {
  AddSprite(kGrin, true);
  AddSprite(kFamily, true);
  AddSprite(kHeart, false);  // its render failed: shown as text from then on
  EXPECT_EQ(Show("a" + kGrin + "b" + kFamily + kHeart + "c" + kGrin),
            "a" + sprite_bytes(0) + "b" + sprite_bytes(1) + kHeart + "c" + sprite_bytes(0));
  EXPECT_EQ(g_emoji_sprites.size(), 3u) << "known sequences are looked up, not rendered again";
  EXPECT_FALSE(g_emoji_atlas_dirty);
  // A ZWJ chain with a trailing joiner: the joiner stays text after the sprite.
  EXPECT_EQ(Show(kFamily + "\xE2\x80\x8D"), sprite_bytes(1) + "\xE2\x80\x8D");

  // A code point that does not fit ends the text before it; a sequence kept
  // as text is cut like any text.
  EXPECT_EQ(Show("ab" + kGrin + "c", 6), "ab");
  EXPECT_EQ(Show("ab" + kGrin + "c", 7), "ab" + sprite_bytes(0));
  EXPECT_EQ(Show("ab" + kHeart, 5), "ab\xE2\x9D");
  EXPECT_EQ(Show(kGrin, 4), "");
}

TEST_F(EmojiDisplay, NewSequencesGetSpritesWithinTheLimits) {
  // A new sequence is rendered at the font's size and recorded whether or not
  // that worked; with a colour emoji font it is ready for the next rebuild.
  const std::string shown = Show("gg " + kGrin);
  ASSERT_EQ(g_emoji_sprites.size(), 1u);
  const EmojiSprite& s = g_emoji_sprites[0];
  EXPECT_EQ(s.text, kGrin);
  EXPECT_EQ(s.code_point, kEmojiSpriteBase);
  EXPECT_EQ(s.atlas_rect, -1);
  EXPECT_EQ(g_emoji_lookup.at(kGrin), 0u);
  if (recomp_emoji_backend_available()) {
    EXPECT_TRUE(s.ready);
    EXPECT_EQ(s.height, 18);
    EXPECT_EQ(s.pixels.size(), (size_t)s.width * s.height * 4);
    EXPECT_EQ(g_emoji_sprite_bytes, s.pixels.size());
    EXPECT_TRUE(g_emoji_atlas_dirty) << "the atlas takes the new glyph on the next frame";
    EXPECT_EQ(shown, "gg " + sprite_bytes(0));
  } else {
    EXPECT_FALSE(s.ready);
    EXPECT_EQ(g_emoji_sprite_bytes, 0u);
    EXPECT_EQ(shown, "gg " + kGrin);
  }
  Show(kGrin + kGrin);
  EXPECT_EQ(g_emoji_sprites.size(), 1u);

  // The 1025th distinct sequence gets no sprite and stays text.
  Reset();
  for (uint32_t i = 0; i < kEmojiSpriteMax; i++) AddSprite("seq" + std::to_string(i), true);
  EXPECT_EQ(Show("x" + kGrin), "x" + kGrin);
  EXPECT_EQ(g_emoji_sprites.size(), kEmojiSpriteMax);
  EXPECT_EQ(g_emoji_lookup.count(kGrin), 0u);

  // Past the pixel budget no sprite is made either.
  Reset();
  g_emoji_sprite_bytes = kEmojiSpriteBudget;
  EXPECT_EQ(Show(kGrin), kGrin);
  EXPECT_TRUE(g_emoji_sprites.empty());
  g_emoji_sprite_bytes = kEmojiSpriteBudget - 1;
  Show(kGrin);
  EXPECT_EQ(g_emoji_sprites.size(), 1u);
}

namespace {

// The vertices a draw list holds after the frame.
struct Quad {
  ImVec2 min, max;
  ImU32 top, bottom;
};
Quad quad(const ImDrawList* list, int first_vertex) {
  const ImDrawVert* v = &list->VtxBuffer[first_vertex];
  return {v[0].pos, v[2].pos, v[0].col, v[2].col};
}

}  // namespace

TEST(CrtBackground, GradientGlowAndScanlines) {
  UiHarness ui;
  const ImVec2 pos(10, 20), size(300, 30);
  for (int scanlines : {1, 0}) {
    g_th.crt_scanlines = scanlines;
    ui.Frame([&] { draw_crt_background(pos, size); });
    const ImDrawList* back = ImGui::GetBackgroundDrawList();
    ASSERT_EQ(back->VtxBuffer.Size, 12) << "three rectangles";
    const ImU32 c0 = ui_col(g_th.bg), c1 = ui_col(g_th.bg_raised);
    const float split = 20 + 30 * 0.42f;
    const Quad upper = quad(back, 0), lower = quad(back, 4), glow = quad(back, 8);
    EXPECT_EQ(upper.min.x, 10);
    EXPECT_EQ(upper.min.y, 20);
    EXPECT_EQ(upper.max.x, 310);
    EXPECT_FLOAT_EQ(upper.max.y, split);
    EXPECT_EQ(upper.top, c0);
    EXPECT_EQ(upper.bottom, c1);
    EXPECT_FLOAT_EQ(lower.min.y, split);
    EXPECT_EQ(lower.max.y, 50);
    EXPECT_EQ(lower.top, c1);
    EXPECT_EQ(lower.bottom, c0);
    EXPECT_EQ(glow.min.y, 20);
    EXPECT_EQ(glow.max.y, 110) << "the glow is 90 units tall whatever the window";
    EXPECT_EQ(glow.top, ui_col(g_th.accent, 0.1f));
    EXPECT_EQ(glow.bottom & IM_COL32_A_MASK, 0u);

    const ImDrawList* front = ImGui::GetForegroundDrawList();
    if (!scanlines) {
      EXPECT_EQ(front->VtxBuffer.Size, 0) << "no scanlines without the theme's flag";
      continue;
    }
    // Lines every 3 units from the top while above the bottom: 20, 23, ..., 47.
    ASSERT_GT(front->VtxBuffer.Size, 0);
    ASSERT_EQ(front->VtxBuffer.Size % 10, 0);
    const int per_line = front->VtxBuffer.Size / 10;
    std::set<int> rows;
    for (int i = 0; i < front->VtxBuffer.Size; i += per_line) {
      float y = 0;
      for (int k = 0; k < per_line; k++) y += front->VtxBuffer[i + k].pos.y;
      rows.insert((int)std::floor(y / (float)per_line));  // lines sit half a unit down
    }
    EXPECT_EQ(rows, (std::set<int>{20, 23, 26, 29, 32, 35, 38, 41, 44, 47}));
    for (const ImDrawVert& v : front->VtxBuffer)
      EXPECT_EQ(v.col & ~IM_COL32_A_MASK, ui_col(g_th.shadow) & ~IM_COL32_A_MASK);
  }
  g_th.crt_scanlines = launcher_theme_snes().crt_scanlines;
}
