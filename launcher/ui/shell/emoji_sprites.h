// Colour emoji as glyphs: each emoji sequence a page shows gets a private-use
// code point and a colour bitmap, and the front end's font rebuild adds the
// ready bitmaps to the base font as custom glyphs. The list only grows; a
// sprite's index gives its code point. UI thread only.
#pragma once
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct EmojiSprite {
  std::string text;     // the sequence's UTF-8 bytes
  uint32_t code_point;  // kEmojiSpriteBase + index
  int32_t width;
  int32_t height;
  std::vector<uint8_t> pixels;  // straight RGBA, width * height * 4
  bool ready;
  int32_t atlas_rect;  // the atlas's custom-rect id, -1 when none
};

constexpr uint32_t kEmojiSpriteBase = 0xF0000;
constexpr size_t kEmojiSpriteBudget = 8u << 20;  // pixel bytes of all sprites
constexpr size_t kEmojiSpriteMax = 1024;

// Sequence text -> sprite index, looked up by a view of the text shown.
struct EmojiTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using EmojiLookup = std::unordered_map<std::string, size_t, EmojiTextHash, std::equal_to<>>;

extern std::vector<EmojiSprite> g_emoji_sprites;
extern EmojiLookup g_emoji_lookup;
extern bool g_emoji_atlas_dirty;  // new sprites wait for the atlas
extern ImFont* g_emoji_font;      // the base font the glyphs belong to
extern int g_emoji_px;            // pixel height the sprites were rendered at; 0 before the first build
extern size_t g_emoji_sprite_bytes;

// Renders the sprite's sequence `px` pixels high into it (ready, its size
// and pixels) and counts its bytes; false, leaving it as it was, when the
// renderer cannot draw it.
bool emoji_sprite_render(EmojiSprite* s, int px);
