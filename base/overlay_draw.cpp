#include "base/overlay_draw.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The 8x8 glyph art of printable ASCII 0x20-0x7E, drawn with the most
// significant bit as the leftmost pixel (so the hex reads like the glyph).
// Glyphs sit in columns 1-5 so the blank columns space the text; capitals
// and digits use rows 0-6 and row 7 holds only descenders.
constexpr u8 kFontArt[95][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0x20 space
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x00, 0x10, 0x00},  // 0x21 !
    {0x28, 0x28, 0x28, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0x22 "
    {0x28, 0x28, 0x7C, 0x28, 0x7C, 0x28, 0x28, 0x00},  // 0x23 #
    {0x10, 0x3C, 0x50, 0x38, 0x14, 0x78, 0x10, 0x00},  // 0x24 $
    {0x60, 0x64, 0x08, 0x10, 0x20, 0x4C, 0x0C, 0x00},  // 0x25 %
    {0x30, 0x48, 0x50, 0x20, 0x54, 0x48, 0x34, 0x00},  // 0x26 &
    {0x10, 0x10, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0x27 '
    {0x08, 0x10, 0x20, 0x20, 0x20, 0x10, 0x08, 0x00},  // 0x28 (
    {0x20, 0x10, 0x08, 0x08, 0x08, 0x10, 0x20, 0x00},  // 0x29 )
    {0x00, 0x10, 0x54, 0x38, 0x54, 0x10, 0x00, 0x00},  // 0x2A *
    {0x00, 0x10, 0x10, 0x7C, 0x10, 0x10, 0x00, 0x00},  // 0x2B +
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x08, 0x10},  // 0x2C ,
    {0x00, 0x00, 0x00, 0x7C, 0x00, 0x00, 0x00, 0x00},  // 0x2D -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x30, 0x00},  // 0x2E .
    {0x00, 0x04, 0x08, 0x10, 0x20, 0x40, 0x00, 0x00},  // 0x2F /
    {0x38, 0x44, 0x4C, 0x54, 0x64, 0x44, 0x38, 0x00},  // 0x30 0
    {0x10, 0x30, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00},  // 0x31 1
    {0x38, 0x44, 0x04, 0x08, 0x10, 0x20, 0x7C, 0x00},  // 0x32 2
    {0x7C, 0x08, 0x10, 0x08, 0x04, 0x44, 0x38, 0x00},  // 0x33 3
    {0x08, 0x18, 0x28, 0x48, 0x7C, 0x08, 0x08, 0x00},  // 0x34 4
    {0x7C, 0x40, 0x78, 0x04, 0x04, 0x44, 0x38, 0x00},  // 0x35 5
    {0x18, 0x20, 0x40, 0x78, 0x44, 0x44, 0x38, 0x00},  // 0x36 6
    {0x7C, 0x04, 0x08, 0x10, 0x20, 0x20, 0x20, 0x00},  // 0x37 7
    {0x38, 0x44, 0x44, 0x38, 0x44, 0x44, 0x38, 0x00},  // 0x38 8
    {0x38, 0x44, 0x44, 0x3C, 0x04, 0x08, 0x30, 0x00},  // 0x39 9
    {0x00, 0x30, 0x30, 0x00, 0x30, 0x30, 0x00, 0x00},  // 0x3A :
    {0x00, 0x30, 0x30, 0x00, 0x30, 0x30, 0x10, 0x20},  // 0x3B ;
    {0x08, 0x10, 0x20, 0x40, 0x20, 0x10, 0x08, 0x00},  // 0x3C <
    {0x00, 0x00, 0x7C, 0x00, 0x7C, 0x00, 0x00, 0x00},  // 0x3D =
    {0x20, 0x10, 0x08, 0x04, 0x08, 0x10, 0x20, 0x00},  // 0x3E >
    {0x38, 0x44, 0x04, 0x08, 0x10, 0x00, 0x10, 0x00},  // 0x3F ?
    {0x38, 0x44, 0x5C, 0x54, 0x5C, 0x40, 0x3C, 0x00},  // 0x40 @
    {0x38, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x44, 0x00},  // 0x41 A
    {0x78, 0x44, 0x44, 0x78, 0x44, 0x44, 0x78, 0x00},  // 0x42 B
    {0x38, 0x44, 0x40, 0x40, 0x40, 0x44, 0x38, 0x00},  // 0x43 C
    {0x78, 0x44, 0x44, 0x44, 0x44, 0x44, 0x78, 0x00},  // 0x44 D
    {0x7C, 0x40, 0x40, 0x78, 0x40, 0x40, 0x7C, 0x00},  // 0x45 E
    {0x7C, 0x40, 0x40, 0x78, 0x40, 0x40, 0x40, 0x00},  // 0x46 F
    {0x38, 0x44, 0x40, 0x5C, 0x44, 0x44, 0x3C, 0x00},  // 0x47 G
    {0x44, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x44, 0x00},  // 0x48 H
    {0x38, 0x10, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00},  // 0x49 I
    {0x1C, 0x08, 0x08, 0x08, 0x08, 0x48, 0x30, 0x00},  // 0x4A J
    {0x44, 0x48, 0x50, 0x60, 0x50, 0x48, 0x44, 0x00},  // 0x4B K
    {0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x7C, 0x00},  // 0x4C L
    {0x44, 0x6C, 0x54, 0x54, 0x44, 0x44, 0x44, 0x00},  // 0x4D M
    {0x44, 0x44, 0x64, 0x54, 0x4C, 0x44, 0x44, 0x00},  // 0x4E N
    {0x38, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00},  // 0x4F O
    {0x78, 0x44, 0x44, 0x78, 0x40, 0x40, 0x40, 0x00},  // 0x50 P
    {0x38, 0x44, 0x44, 0x44, 0x54, 0x48, 0x34, 0x00},  // 0x51 Q
    {0x78, 0x44, 0x44, 0x78, 0x50, 0x48, 0x44, 0x00},  // 0x52 R
    {0x3C, 0x40, 0x40, 0x38, 0x04, 0x04, 0x78, 0x00},  // 0x53 S
    {0x7C, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00},  // 0x54 T
    {0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00},  // 0x55 U
    {0x44, 0x44, 0x44, 0x44, 0x44, 0x28, 0x10, 0x00},  // 0x56 V
    {0x44, 0x44, 0x44, 0x54, 0x54, 0x54, 0x28, 0x00},  // 0x57 W
    {0x44, 0x44, 0x28, 0x10, 0x28, 0x44, 0x44, 0x00},  // 0x58 X
    {0x44, 0x44, 0x44, 0x28, 0x10, 0x10, 0x10, 0x00},  // 0x59 Y
    {0x7C, 0x04, 0x08, 0x10, 0x20, 0x40, 0x7C, 0x00},  // 0x5A Z
    {0x38, 0x20, 0x20, 0x20, 0x20, 0x20, 0x38, 0x00},  // 0x5B [
    {0x00, 0x40, 0x20, 0x10, 0x08, 0x04, 0x00, 0x00},  // 0x5C backslash
    {0x38, 0x08, 0x08, 0x08, 0x08, 0x08, 0x38, 0x00},  // 0x5D ]
    {0x10, 0x28, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0x5E ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7C},  // 0x5F _
    {0x20, 0x10, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0x60 `
    {0x00, 0x00, 0x38, 0x04, 0x3C, 0x44, 0x3C, 0x00},  // 0x61 a
    {0x40, 0x40, 0x58, 0x64, 0x44, 0x44, 0x78, 0x00},  // 0x62 b
    {0x00, 0x00, 0x38, 0x40, 0x40, 0x44, 0x38, 0x00},  // 0x63 c
    {0x04, 0x04, 0x34, 0x4C, 0x44, 0x44, 0x3C, 0x00},  // 0x64 d
    {0x00, 0x00, 0x38, 0x44, 0x7C, 0x40, 0x38, 0x00},  // 0x65 e
    {0x18, 0x24, 0x20, 0x70, 0x20, 0x20, 0x20, 0x00},  // 0x66 f
    {0x00, 0x00, 0x3C, 0x44, 0x44, 0x3C, 0x04, 0x38},  // 0x67 g
    {0x40, 0x40, 0x58, 0x64, 0x44, 0x44, 0x44, 0x00},  // 0x68 h
    {0x10, 0x00, 0x30, 0x10, 0x10, 0x10, 0x38, 0x00},  // 0x69 i
    {0x08, 0x00, 0x18, 0x08, 0x08, 0x08, 0x48, 0x30},  // 0x6A j
    {0x40, 0x40, 0x48, 0x50, 0x60, 0x50, 0x48, 0x00},  // 0x6B k
    {0x30, 0x10, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00},  // 0x6C l
    {0x00, 0x00, 0x68, 0x54, 0x54, 0x44, 0x44, 0x00},  // 0x6D m
    {0x00, 0x00, 0x58, 0x64, 0x44, 0x44, 0x44, 0x00},  // 0x6E n
    {0x00, 0x00, 0x38, 0x44, 0x44, 0x44, 0x38, 0x00},  // 0x6F o
    {0x00, 0x00, 0x78, 0x44, 0x44, 0x78, 0x40, 0x40},  // 0x70 p
    {0x00, 0x00, 0x3C, 0x44, 0x44, 0x3C, 0x04, 0x04},  // 0x71 q
    {0x00, 0x00, 0x58, 0x64, 0x40, 0x40, 0x40, 0x00},  // 0x72 r
    {0x00, 0x00, 0x3C, 0x40, 0x38, 0x04, 0x78, 0x00},  // 0x73 s
    {0x20, 0x20, 0x70, 0x20, 0x20, 0x24, 0x18, 0x00},  // 0x74 t
    {0x00, 0x00, 0x44, 0x44, 0x44, 0x4C, 0x34, 0x00},  // 0x75 u
    {0x00, 0x00, 0x44, 0x44, 0x44, 0x28, 0x10, 0x00},  // 0x76 v
    {0x00, 0x00, 0x44, 0x44, 0x54, 0x54, 0x28, 0x00},  // 0x77 w
    {0x00, 0x00, 0x44, 0x28, 0x10, 0x28, 0x44, 0x00},  // 0x78 x
    {0x00, 0x00, 0x44, 0x44, 0x44, 0x3C, 0x04, 0x38},  // 0x79 y
    {0x00, 0x00, 0x7C, 0x08, 0x10, 0x20, 0x7C, 0x00},  // 0x7A z
    {0x08, 0x10, 0x10, 0x20, 0x10, 0x10, 0x08, 0x00},  // 0x7B {
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00},  // 0x7C |
    {0x20, 0x10, 0x10, 0x08, 0x10, 0x10, 0x20, 0x00},  // 0x7D }
    {0x00, 0x00, 0x20, 0x54, 0x08, 0x00, 0x00, 0x00},  // 0x7E ~
};

// The caption font's art, one string per character 32-126: seven rows
// top to bottom separated by spaces, each exactly the character's advance
// width wide, '#' for ink. Capitals stand in rows 0-5, lower case in rows
// 2-5, and row 6 holds the descenders.
constexpr const char* kCapArt[95] = {
    ".. .. .. .. .. .. ..",  // space
    "# # # # . # .",  // !
    "#.# #.# ... ... ... ... ...",  // "
    ".#.#. ##### .#.#. ##### .#.#. ..... .....",  // #
    ".#. ### #.. .#. ..# ### .#.",  // $
    "#..# ...# ..#. .#.. #... #..# ....",  // %
    ".##. #... .#.. #.## #..# .##. ....",  // &
    "# # . . . . .",  // '
    ".# #. #. #. #. .# ..",  // (
    "#. .# .# .# .# #. ..",  // )
    "... #.# .#. #.# ... ... ...",  // *
    "... ... .#. ### .#. ... ...",  // +
    ".. .. .. .. .. .# #.",  // ,
    "... ... ... ### ... ... ...",  // -
    ". . . . . # .",  // .
    "..# ..# .#. .#. #.. #.. ...",  // /
    ".##. #..# #.## ##.# #..# .##. ....",  // 0
    ".#. ##. .#. .#. .#. ### ...",  // 1
    ".##. #..# ...# ..#. .#.. #### ....",  // 2
    "###. ...# .##. ...# ...# ###. ....",  // 3
    "#..# #..# #..# #### ...# ...# ....",  // 4
    "#### #... ###. ...# ...# ###. ....",  // 5
    ".##. #... ###. #..# #..# .##. ....",  // 6
    "#### ...# ..#. .#.. .#.. .#.. ....",  // 7
    ".##. #..# .##. #..# #..# .##. ....",  // 8
    ".##. #..# #..# .### ...# .##. ....",  // 9
    ". # . . # . .",  // :
    ".. .# .. .. .# #. ..",  // ;
    "... ..# .#. #.. .#. ..# ...",  // <
    "... ... ### ... ### ... ...",  // =
    "... #.. .#. ..# .#. #.. ...",  // >
    ".##. #..# ..#. .#.. .... .#.. ....",  // ?
    ".##. #..# #.## #.## #... .##. ....",  // @
    ".##. #..# #..# #### #..# #..# ....",  // A
    "###. #..# ###. #..# #..# ###. ....",  // B
    ".##. #..# #... #... #..# .##. ....",  // C
    "###. #..# #..# #..# #..# ###. ....",  // D
    "### #.. ##. #.. #.. ### ...",  // E
    "### #.. ##. #.. #.. #.. ...",  // F
    ".##. #... #... #.## #..# .### ....",  // G
    "#..# #..# #### #..# #..# #..# ....",  // H
    "### .#. .#. .#. .#. ### ...",  // I
    "...# ...# ...# ...# #..# .##. ....",  // J
    "#..# #.#. ##.. #.#. #..# #..# ....",  // K
    "#.. #.. #.. #.. #.. ### ...",  // L
    "#...# ##.## #.#.# #...# #...# #...# .....",  // M
    "#..# ##.# #.## #..# #..# #..# ....",  // N
    ".##. #..# #..# #..# #..# .##. ....",  // O
    "###. #..# #..# ###. #... #... ....",  // P
    ".##. #..# #..# #..# #.#. .#.# ....",  // Q
    "###. #..# #..# ###. #.#. #..# ....",  // R
    ".### #... .##. ...# ...# ###. ....",  // S
    "### .#. .#. .#. .#. .#. ...",  // T
    "#..# #..# #..# #..# #..# .##. ....",  // U
    "#.# #.# #.# #.# #.# .#. ...",  // V
    "#...# #...# #...# #.#.# ##.## #...# .....",  // W
    "#.# #.# .#. .#. #.# #.# ...",  // X
    "#.# #.# .#. .#. .#. .#. ...",  // Y
    "#### ...# ..#. .#.. #... #### ....",  // Z
    "## #. #. #. #. ## ..",  // [
    "#.. #.. .#. .#. ..# ..# ...",  // backslash
    "## .# .# .# .# ## ..",  // ]
    ".#. #.# ... ... ... ... ...",  // ^
    ".... .... .... .... .... .... ####",  // _
    "#. .# .. .. .. .. ..",  // `
    ".... .... .### #..# #..# .### ....",  // a
    "#... #... ###. #..# #..# ###. ....",  // b
    "... ... .## #.. #.. .## ...",  // c
    "...# ...# .### #..# #..# .### ....",  // d
    ".... .... .##. #### #... .### ....",  // e
    ".## #.. ### #.. #.. #.. ...",  // f
    ".... .... .### #..# .### ...# .##.",  // g
    "#... #... ###. #..# #..# #..# ....",  // h
    ". # . # # # .",  // i
    ".. .# .. .# .# .# #.",  // j
    "#.. #.. #.# ##. #.# #.# ...",  // k
    "#. #. #. #. #. .# ..",  // l
    "..... ..... ####. #.#.# #.#.# #.#.# .....",  // m
    ".... .... ###. #..# #..# #..# ....",  // n
    ".... .... .##. #..# #..# .##. ....",  // o
    ".... .... ###. #..# ###. #... #...",  // p
    ".... .... .### #..# .### ...# ...#",  // q
    ".... .... #.## ##.. #... #... ....",  // r
    "... ... .## #.. ..# ##. ...",  // s
    ".#. .#. ### .#. .#. ..# ...",  // t
    ".... .... #..# #..# #..# .### ....",  // u
    "... ... #.# #.# #.# .#. ...",  // v
    "..... ..... #...# #.#.# #.#.# .#.#. .....",  // w
    ".... .... #..# .##. .##. #..# ....",  // x
    ".... .... #..# #..# .### ...# .##.",  // y
    ".... .... #### ..#. .#.. #### ....",  // z
    "..# .#. .#. #.. .#. .#. ..#",  // {
    "# # # # # # #",  // |
    "#.. .#. .#. ..# .#. .#. #..",  // }
    ".... .... .#.# #.#. .... .... ....",  // ~
};

constexpr u8 kCapWidths[95] = {
    2, 1, 3, 5, 3, 4, 4, 1, 2, 2, 3, 3, 2, 3, 1, 3,
    4, 3, 4, 4, 4, 4, 4, 4, 4, 4, 1, 2, 3, 3, 3, 4,
    4, 4, 4, 4, 4, 3, 3, 4, 4, 3, 4, 4, 3, 5, 4, 4,
    4, 4, 4, 4, 3, 4, 3, 5, 3, 3, 4, 2, 3, 2, 3, 4,
    2, 4, 4, 3, 4, 4, 3, 4, 4, 1, 2, 3, 2, 5, 4, 4,
    4, 4, 4, 3, 3, 4, 3, 5, 4, 4, 4, 3, 1, 3, 4,
};

constexpr u8 reverse_bits(u8 v) {
  u8 r = 0;
  for (int i = 0; i < 8; i++)
    if (v & (1 << i)) r |= (u8)(0x80 >> i);
  return r;
}

// The art turned into rows with bit 0 as the leftmost pixel.
constexpr std::array<u8, 95 * 8> make_font8x8() {
  std::array<u8, 95 * 8> out{};
  for (int g = 0; g < 95; g++)
    for (int r = 0; r < 8; r++) out[g * 8 + r] = reverse_bits(kFontArt[g][r]);
  return out;
}

// True when every caption glyph has seven rows of exactly its width.
constexpr bool cap_art_matches_widths() {
  for (int g = 0; g < 95; g++) {
    const char* p = kCapArt[g];
    for (int r = 0; r < 7; r++) {
      int n = 0;
      while (p[n] == '#' || p[n] == '.') n++;
      if (n != kCapWidths[g]) return false;
      p += n;
      if (r < 6 && *p++ != ' ') return false;
    }
    if (*p) return false;
  }
  return true;
}
static_assert(cap_art_matches_widths(), "caption glyph art must match the advance widths");

constexpr std::array<u8, 96 * 7> make_cap_font() {
  std::array<u8, 96 * 7> out{};
  for (int g = 0; g < 95; g++) {
    const char* p = kCapArt[g];
    for (int r = 0; r < 7; r++, p++)
      for (int c = 0; *p == '#' || *p == '.'; c++, p++)
        if (*p == '#') out[g * 7 + r] |= (u8)(1 << c);
  }
  return out;  // glyph 127 stays blank: it is drawn as '?'
}

constexpr std::array<u8, 95 * 8> kFont8x8 = make_font8x8();
constexpr std::array<u8, 96 * 7> kCapFont = make_cap_font();

template <size_t N>
constexpr std::array<u8, N> prefix(const std::array<u8, 95 * 8>& all) {
  std::array<u8, N> out{};
  for (size_t i = 0; i < N; i++) out[i] = all[i];
  return out;
}

}  // namespace

namespace {

constexpr std::array<u8, 59 * 8> kFont8 = prefix<59 * 8>(kFont8x8);

bool image_ok(const void* pixels, int width, int height) { return pixels && width > 0 && height > 0; }

// The overlap of [start, start + length) with [0, limit), in 64 bits so that
// far-off or huge rectangles cannot overflow.
bool clip_span(i64 start, i64 length, i64 limit, int* lo, int* hi) {
  i64 a = start < 0 ? 0 : start;
  i64 b = start + length > limit ? limit : start + length;
  if (a >= b) return false;
  *lo = (int)a;
  *hi = (int)b;
  return true;
}

void fill_rect64(u32* pixels, int width, int height, i64 x, i64 y, i64 w, i64 h, u32 colour) {
  int x0, x1, y0, y1;
  if (w <= 0 || h <= 0) return;
  if (!clip_span(x, w, width, &x0, &x1) || !clip_span(y, h, height, &y0, &y1)) return;
  for (int yy = y0; yy < y1; yy++) {
    u32* row = pixels + (size_t)yy * (size_t)width;
    for (int xx = x0; xx < x1; xx++) row[xx] = colour;
  }
}

void draw_glyph(u32* pixels, int width, int height, i64 x, i64 y, const u8* rows, u32 colour, i64 scale) {
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++)
      if (rows[r] >> c & 1) fill_rect64(pixels, width, height, x + c * scale, y + r * scale, scale, scale, colour);
}

u32* row_at(u32* base, int pitch, int y) { return (u32*)((u8*)base + (size_t)y * (size_t)pitch); }
const u32* row_at(const u32* base, int pitch, int y) {
  return (const u32*)((const u8*)base + (size_t)y * (size_t)pitch);
}

u32 blend(u32 src, u32 dst) {
  u32 a = src >> 24;
  if (a == 0) return dst;
  if (a == 0xFF) return src;
  u32 out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    u32 s = src >> shift & 0xFF, t = dst >> shift & 0xFF;
    out |= (s * a + t * (255 - a)) / 255 << shift;
  }
  return out;
}

}  // namespace

const u8* const FONT8 = kFont8.data();
const u8* const FONT8X8 = kFont8x8.data();
const u8* const CAP_FONT = kCapFont.data();
const u8* const CAP_FONT_W = kCapWidths;

const u8* snes_ovl_font8_glyph(int ch) {
  if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  if (ch < 32 || ch > 90) ch = '?';
  return FONT8 + (ch - 32) * 8;
}

const u8* snes_ovl_font8x8_glyph(int ch) {
  if (ch < 32 || ch > 126) ch = '?';
  return FONT8X8 + (ch - 32) * 8;
}

const u8* snes_ovl_cap_glyph(int ch) {
  if (ch < 32 || ch > 126) ch = '?';
  return CAP_FONT + (ch - 32) * 7;
}

int snes_ovl_cap_width(int ch) {
  if (ch < 32 || ch > 126) ch = '?';
  return CAP_FONT_W[ch - 32];
}

void snes_ovl_fill_rect(u32* pixels, int width, int height, int x, int y, int w, int h, u32 colour) {
  if (!image_ok(pixels, width, height)) return;
  fill_rect64(pixels, width, height, x, y, w, h, colour);
}

void snes_ovl_stroke_rect(u32* pixels, int width, int height, int x, int y, int w, int h, u32 colour) {
  if (!image_ok(pixels, width, height)) return;
  if (w > 0) {
    fill_rect64(pixels, width, height, x, y, w, 1, colour);
    fill_rect64(pixels, width, height, x, (i64)y + h - 1, w, 1, colour);
  }
  if (h > 0) {
    fill_rect64(pixels, width, height, x, y, 1, h, colour);
    fill_rect64(pixels, width, height, (i64)x + w - 1, y, 1, h, colour);
  }
}

void snes_ovl_fill_disc(u32* pixels, int width, int height, int cx, int cy, int r, u32 colour) {
  if (!image_ok(pixels, width, height) || r < 0) return;
  const i64 rr = (i64)r * r;
  // Only the rows inside the image: a huge radius costs no more than the image.
  const i64 top = std::max<i64>(-r, -(i64)cy), bottom = std::min<i64>(r, (i64)height - 1 - cy);
  for (i64 dy = top; dy <= bottom; dy++) {
    // The widest dx on this row with dx*dx + dy*dy <= r*r, exactly.
    const i64 room = rr - dy * dy;
    i64 dx = (i64)std::sqrt((double)room);
    while (dx * dx > room) dx--;
    while ((dx + 1) * (dx + 1) <= room) dx++;
    fill_rect64(pixels, width, height, (i64)cx - dx, (i64)cy + dy, 2 * dx + 1, 1, colour);
  }
}

void snes_ovl_draw_char(u32* pixels, int width, int height, int x, int y, char ch, u32 colour, int scale) {
  if (!image_ok(pixels, width, height) || scale < 1) return;
  draw_glyph(pixels, width, height, x, y, snes_ovl_font8_glyph((unsigned char)ch), colour, scale);
}

void snes_ovl_draw_text(u32* pixels, int width, int height, int x, int y, const char* text, u32 colour,
                        int scale) {
  if (!image_ok(pixels, width, height) || !text || scale < 1) return;
  const i64 cell = 8 * (i64)scale;
  if (y >= height || y + cell <= 0) return;
  i64 cx = x;
  for (const char* p = text; *p && cx < width; p++, cx += cell)
    if (cx + cell > 0)
      draw_glyph(pixels, width, height, cx, y, snes_ovl_font8_glyph((unsigned char)*p), colour, scale);
}

void snes_ovl_draw_button(u32* pixels, int width, int height, int x, int y, char letter, u32 colour) {
  if (!image_ok(pixels, width, height)) return;
  // Centre and letter corner in 64 bits: far-off corners must not wrap.
  const i64 cx = (i64)x + 9, cy = (i64)y + 9;
  if (cx < -9 || cy < -9 || cx > (i64)width + 9 || cy > (i64)height + 9) return;
  snes_ovl_fill_disc(pixels, width, height, (int)cx, (int)cy, 9, colour);
  snes_ovl_fill_disc(pixels, width, height, (int)cx, (int)cy, 8, kOvlButtonFace);
  draw_glyph(pixels, width, height, cx - 4, cy - 4, snes_ovl_font8_glyph((unsigned char)letter), colour, 1);
}

void snes_ovl_blit_panel(u32* dst, int dst_pitch, int dst_w, int dst_h, const u32* src, int src_w, int src_h) {
  if (dst_w <= 0 || dst_h <= 0 || src_w <= 0 || src_h <= 0) return;
  const u64 dw = (u64)dst_w, dh = (u64)dst_h, sw = (u64)src_w, sh = (u64)src_h;
  u64 w, h;
  if (dw * sh >= dh * sw) {
    w = dh * sw / sh;
    h = sh * w / sw;
  } else {
    w = dw;
    h = dw * sh / sw;
  }
  if (h > dh) {
    h = dh;
    w = dh * sw / sh;
  }
  snes_ovl_blit_panel_rect(dst, dst_pitch, dst_w, dst_h, src, src_w, src_h, (dst_w - (int)w) / 2,
                           (dst_h - (int)h) / 2, (int)w, (int)h);
}

void snes_ovl_blit_panel_rect(u32* dst, int dst_pitch, int dst_w, int dst_h, const u32* src, int src_w, int src_h,
                              int x, int y, int w, int h) {
  if (!dst || !src || dst_pitch <= 0 || dst_w <= 0 || dst_h <= 0 || src_w <= 0 || src_h <= 0 || w <= 0 || h <= 0)
    return;
  int x0, x1, y0, y1;
  if (!clip_span(x, w, dst_w, &x0, &x1) || !clip_span(y, h, dst_h, &y0, &y1)) return;
  for (int ty = y0; ty < y1; ty++) {
    const i64 i = (i64)ty - y;
    const u32* srow = src + (size_t)((i64)src_h * i / h) * (size_t)src_w;
    u32* drow = row_at(dst, dst_pitch, ty);
    for (int tx = x0; tx < x1; tx++) {
      const i64 j = (i64)tx - x;
      drow[tx] = blend(srow[j * src_w / w], drow[tx]);
    }
  }
}

void snes_ovl_upscale_frame(u32* dst, int dst_pitch, int dst_w, int dst_h, const u32* src, int src_pitch, int src_w,
                            int src_h) {
  if (!dst || !src || dst_pitch <= 0 || src_pitch <= 0 || dst_w <= 0 || dst_h <= 0 || src_w <= 0 || src_h <= 0)
    return;
  for (int y = 0; y < dst_h; y++) {
    const u32* srow = row_at(src, src_pitch, (int)((i64)y * src_h / dst_h));
    u32* drow = row_at(dst, dst_pitch, y);
    for (int x = 0; x < dst_w; x++) drow[x] = srow[(i64)x * src_w / dst_w];
  }
}
