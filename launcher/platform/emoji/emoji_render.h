// Colour emoji as bitmaps: each emoji sequence (see emoji_scan.h) becomes one
// straight-alpha RGBA picture of a requested pixel height, ready to be copied
// into a texture atlas as a coloured glyph (rows top-down, bytes R, G, B, A,
// the same layout as ImGui's RGBA32 atlas). Country flags come from a flag
// sheet when one is loaded, everything else from the system's colour-emoji
// font. Plain functions for the UI thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct RecompEmojiBitmap {
  int32_t width;
  int32_t height;
  unsigned char* pixels;  // width * height * 4 bytes; freed by recomp_emoji_free
};

// Renders one emoji sequence `height` pixels high. 1 with the bitmap filled,
// else 0 (the bitmap is then empty).
int recomp_emoji_render(const char* text, size_t length, int height, RecompEmojiBitmap* out);
// Frees the pixels and zeroes the record; null is allowed.
void recomp_emoji_free(RecompEmojiBitmap* bitmap);
// Whether the system renderer works; tries it once on first use.
bool recomp_emoji_backend_available();
// "freetype" when the system renderer works, else "none".
const char* recomp_emoji_backend_name();

// The system renderer itself: the Noto Color Emoji font through FreeType,
// each sequence shaped as a whole by HarfBuzz. 1 on success.
int recomp_emoji_render_freetype(const char* text, size_t length, int height, RecompEmojiBitmap* out);
// "freetype" when the font opens, else "none".
const char* recomp_emoji_freetype_name();

// Country-flag sheet: a PNG of 26 x 26 equal cells, row = first letter of the
// country code, column = second letter.
bool recomp_emoji_flags_load(const char* png_path);
bool recomp_emoji_flags_available();
bool recomp_emoji_flags_has(char first, char second);
// True when the text is exactly one regional-indicator pair; writes its letters.
bool recomp_emoji_flags_code(const char* text, size_t length, char* first, char* second);
// The country's flag scaled to `height` pixels. 1 on success.
int recomp_emoji_flags_render(char first, char second, int height, RecompEmojiBitmap* out);
