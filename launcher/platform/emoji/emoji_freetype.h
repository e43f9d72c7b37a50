// The FreeType + HarfBuzz emoji renderer behind recomp_emoji_render_freetype,
// open on any font file so that callers can check a font before using it.
#pragma once
#include <cstddef>

struct RecompEmojiBitmap;
struct EmojiFont;

// Debian's colour-emoji font (package fonts-noto-color-emoji).
inline constexpr const char* kEmojiFontPath = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// Null when the file is missing or is not a font with colour glyphs.
EmojiFont* emoji_font_open(const char* path);
void emoji_font_close(EmojiFont* font);
// Number of glyphs the sequence shapes to at `height` pixels, 0 when the font
// lacks any of them.
int emoji_font_shape(EmojiFont* font, const char* text, size_t length, int height);
// Renders the shaped sequence `height` pixels high, straight-alpha RGBA. 1 on success.
int emoji_font_render(EmojiFont* font, const char* text, size_t length, int height, RecompEmojiBitmap* out);
