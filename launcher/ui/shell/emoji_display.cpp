#include "launcher/ui/shell/emoji_display.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "launcher/platform/emoji/emoji_scan.h"
#include "launcher/ui/shell/emoji_sprites.h"

EmojiLookup g_emoji_lookup;

namespace {

// The sprite of one sequence, created and rendered at g_emoji_px the first
// time it is seen while the limits allow; null when there is none.
const EmojiSprite* sprite_for(std::string_view sequence) {
  if (auto it = g_emoji_lookup.find(sequence); it != g_emoji_lookup.end())
    return it->second < g_emoji_sprites.size() ? &g_emoji_sprites[it->second] : nullptr;
  if (g_emoji_sprites.size() >= kEmojiSpriteMax || g_emoji_sprite_bytes > kEmojiSpriteBudget - 1) return nullptr;
  const size_t index = g_emoji_sprites.size();
  EmojiSprite s{std::string(sequence), kEmojiSpriteBase + (uint32_t)index, 0, 0, {}, false, -1};
  if (emoji_sprite_render(&s, g_emoji_px)) g_emoji_atlas_dirty = true;
  // A failed render keeps its entry: the sequence stays text until the next
  // font size renders every sprite again.
  g_emoji_lookup.emplace(s.text, index);
  g_emoji_sprites.push_back(std::move(s));
  return &g_emoji_sprites.back();
}

// U+F0000 and up take four bytes.
void put_code_point(uint32_t cp, char* out) {
  out[0] = (char)(0xF0 | (cp >> 18));
  out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
  out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
  out[3] = (char)(0x80 | (cp & 0x3F));
}

}  // namespace

void emoji_display(const char* text, char* out, size_t size) {
  if (!out || size == 0) return;
  size_t n = 0;
  // Copies as much of [src, src + count) as leaves room for the terminator.
  auto copy = [&](const char* src, size_t count) {
    count = std::min(count, size - 1 - n);
    memcpy(out + n, src, count);
    n += count;
  };
  const size_t length = text ? strlen(text) : 0;
  size_t pos = 0;
  while (pos < length && n + 1 < size) {
    size_t offset = 0, seq = 0;
    const bool found = recomp_emoji_scan(text, length, pos, &offset, &seq) != 0;
    copy(text + pos, (found ? offset : length) - pos);
    if (!found) break;
    const EmojiSprite* sprite = g_emoji_px > 0 ? sprite_for(std::string_view(text + offset, seq)) : nullptr;
    if (sprite && sprite->ready) {
      if (n + 4 >= size) break;
      put_code_point(sprite->code_point, out + n);
      n += 4;
    } else {
      copy(text + offset, seq);
    }
    pos = offset + seq;
  }
  out[n] = 0;
}
