// Internal interface of the scanline renderers: the optimized span/depth
// renderer (backgrounds, sprites, windows, pixel output), the per-pixel reference
// renderer, and the widescreen entry points they call.
#pragma once
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/ppu/ppu.h"

// The vector paths of colour math, each giving the same results: plain
// (SSE2, pair outputs loaded one by one), gather (pair outputs gathered with
// AVX2), wide (every column worked out with AVX-512, colours looked up with
// permutes) and windows (wide, its output bytes picked from the colours with
// the byte windows of AVX-512 VBMI). The colour math takes the best the
// processor has; tests may pick a lesser one. Returns the path taken: the one
// asked for, or the best there is below it.
enum PpuMathPath { kPpuMathPlain, kPpuMathGather, kPpuMathWide, kPpuMathWindows };
PpuMathPath ppu_mathPathSet(PpuMathPath path);

// render_flags bits.
enum {
  kPpuRenderOptimized = 1 << 0,
  kPpuRenderNoSpriteLimits = 1 << 3,
};

// Pixel words of the line buffers: depth << 12 | layer << 8 | CGRAM index.
constexpr u16 kPpuPixelEmpty = 0x0500;  // backdrop, depth 0, colour 0
constexpr int kPpuLayerObjMath = 4;      // sprite with palette 4-7
constexpr int kPpuLayerBackdrop = 5;
constexpr int kPpuLayerObjNoMath = 6;    // sprite with palette 0-3

// Buffer index range [begin, end) that a line touches: x = -m .. 255 + m with
// m = extra_max, widened to whole 4-column groups.
static inline void ppu_columnsInUse(const Ppu* ppu, int* begin, int* end) {
  int m = ppu->extra_max < (int)kPpuMaxExtra ? (int)ppu->extra_max : (int)kPpuMaxExtra;
  *begin = (kPpuLineOrigin - m) & ~3;
  int e = (m + 531) & ~3;
  *end = e < (int)kPpuLineWidth ? e : (int)kPpuLineWidth;
}

// Decoded 8-pixel rows: byte i (bits 8i..8i+7) is the colour of pixel i in
// screen order. kPpuPlaneSpread[v] spreads one bitplane byte that way (byte i
// = bit 7 - i of v), so a row decodes with a few table look-ups instead of
// per-pixel bit extraction.
struct PpuPlaneSpread {
  u64 v[256];
  constexpr PpuPlaneSpread() : v() {
    for (int b = 0; b < 256; b++)
      for (int i = 0; i < 8; i++) v[b] |= (u64)((b >> (7 - i)) & 1) << (8 * i);
  }
};
inline constexpr PpuPlaneSpread kPpuPlaneSpread;

// Two bitplanes (low byte plane n, high byte plane n + 1) placed at bit `shift` of each pixel.
static inline u64 ppu_planePair(u16 planes, int shift) {
  return (kPpuPlaneSpread.v[planes & 0xFF] | kPpuPlaneSpread.v[planes >> 8] << 1) << shift;
}
// The row mirrored left to right.
static inline u64 ppu_flipRow(u64 row) { return __builtin_bswap64(row); }
// Stores a row as 8 bytes in screen order on any host.
static inline void ppu_storeRow(u8* out, u64 row) {
  if constexpr (std::endian::native == std::endian::little) {
    memcpy(out, &row, sizeof row);
  } else {
    for (int i = 0; i < 8; i++) out[i] = (u8)(row >> (8 * i));
  }
}
// The row stored by ppu_storeRow.
static inline u64 ppu_loadRow(const u8* in) {
  u64 row = 0;
  if constexpr (std::endian::native == std::endian::little) {
    memcpy(&row, in, sizeof row);
  } else {
    for (int i = 0; i < 8; i++) row |= (u64)in[i] << (8 * i);
  }
  return row;
}

// The eight words at q take word | c for each non-zero pixel c of a row
// (byte i = pixel i); the others are left as they are.
static inline void ppu_placeRow8(u16* q, u64 pixels, u16 word) {
#if defined(__SSE2__)
  __m128i zero = _mm_setzero_si128();
  __m128i c = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)pixels), zero);
  __m128i keep = _mm_cmpeq_epi16(c, zero);
  __m128i put = _mm_or_si128(c, _mm_set1_epi16((short)word));
  __m128i v = _mm_loadu_si128((const __m128i*)q);
  _mm_storeu_si128((__m128i*)q, _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, put)));
#else
  for (int i = 0; i < 8; i++) {
    u16 c = (u16)((pixels >> (8 * i)) & 0xFF);
    if (c != 0) q[i] = (u16)(word | c);
  }
#endif
}

// ---- Helpers both renderers share.
// Mode-7 matrix words: a 13-bit signed value, and a scroll-minus-centre
// difference wrapped to 10 signed bits.
static inline int ppu_sext13(u16 v) { return (int)((v & 0x1FFF) ^ 0x1000) - 0x1000; }
static inline int ppu_clip10(int v) { return (v & 0x2000) ? (v | ~0x3FF) : (v & 0x3FF); }

// VRAM word address of the tilemap entry at tile column/row (each 0..63).
static inline u32 ppu_mapAddress(u8 sc, int col, int row) {
  u32 a = ((u32)(sc & 0xFC) << 8) + ((u32)(row & 31) << 5) + (u32)(col & 31);
  if ((col & 32) && (sc & 1)) a += 0x400;
  if ((row & 32) && (sc & 2)) a += (sc & 1) ? 0x800 : 0x400;
  return a & 0x7FFF;
}

// Colour index of the mode-7 plane at texel (ix, iy); outside 0..1023 the
// M7SEL rule gives transparency or tile 0.
static inline u8 ppu_mode7Texel(const Ppu* ppu, int ix, int iy) {
  if ((ppu->m7sel & 0x80) && ((unsigned)ix > 1023 || (unsigned)iy > 1023)) {
    if (!(ppu->m7sel & 0x40)) return 0;
    return (u8)(ppu->vram[(iy & 7) * 8 + (ix & 7)] >> 8);
  }
  u8 tile = (u8)ppu->vram[((ix >> 3) & 0x7F) | ((iy & 0x3F8) << 4)];
  return (u8)(ppu->vram[(tile * 64 + (iy & 7) * 8 + (ix & 7)) & 0x7FFF] >> 8);
}

// Whether overlay surface n is bound and its capture rectangle covers the line.
static inline bool ppu_overlayCoversLine(const Ppu* ppu, int n, int line) {
  const PpuOverlayCapture& c = ppu->overlay_captures[n];
  return ppu->overlay_pixels[n] && ppu->overlay_pitch[n] && c.x0 < c.x1 && c.y0 < c.y1 && c.y0 < line &&
         line <= c.y1;
}

// BGR555 colour of a pixel word at buffer index idx: CGRAM, or the extra
// object's own colour for object pixels.
static inline u16 ppu_wordColor(const Ppu* ppu, u16 p, int idx) {
  int layer = (p >> 8) & 15;
  if (ppu->extra_object_count > 0 && (layer == kPpuLayerObjMath || layer == kPpuLayerObjNoMath) &&
      (ppu->extra_obj_color[idx] & 0x8000))
    return ppu->extra_obj_color[idx] & 0x7FFF;
  return ppu->cgram[p & 0xFF];
}

// Colour math of two BGR555 colours, channel by channel: the sum (0..62) or
// the difference clamped at 0. Halving and the clamp at 31 belong to the
// output stage (the brightness tables take indices up to 62).
struct PpuMathRgb {
  int r, g, b;
};
static inline PpuMathRgb ppu_colorMath(u16 color, u16 addend, bool subtract) {
  int r = color & 31, g = (color >> 5) & 31, b = (color >> 10) & 31;
  int ar = addend & 31, ag = (addend >> 5) & 31, ab = (addend >> 10) & 31;
  if (subtract) return {r > ar ? r - ar : 0, g > ag ? g - ag : 0, b > ab ? b - ab : 0};
  return {r + ar, g + ag, b + ab};
}
// The math result through a brightness table (bright_full, or bright_half when halved).
static inline u32 ppu_colorMathOut(const u8* table, u16 color, u16 addend, bool subtract) {
  PpuMathRgb m = ppu_colorMath(color, addend, subtract);
  return (u32)table[m.r] << 16 | (u32)table[m.g] << 8 | table[m.b];
}

// One layer's window as column spans: span i covers [edges[i], edges[i+1]);
// bit i of bits set means span i is inside the window (masked).
struct PpuWindows {
  i16 edges[6];
  u8 count;
  u8 bits;
};

// ---- Windows (ppu_window.cpp). layer 0-3 BG, 4 sprites, 5 colour window.
void PpuWindows_CalcWithExtra(PpuWindows* win, const Ppu* ppu, u8 layer, i32 line, i32 left, u32 right);
void PpuWindows_Clear(PpuWindows* win, const Ppu* ppu, u8 layer, i32 line);
// Margins a layer may draw into on a line (0 when its policies keep it inside 0..255).
void ppu_layerMargins(const Ppu* ppu, int layer, int line, int left, int right, int* l, int* r);

// ---- Sprites (ppu_obj.cpp).
// Evaluates and draws the line's sprites into obj_line, then the extra objects;
// returns whether the line has any object pixels or sliver fetches.
bool ppu_evaluateSprites(Ppu* ppu, int line);
// Brings the sprite line into a screen line (copied, or merged by depth);
// false when sprites are off on that screen and the line is left alone.
bool PpuDrawSprites(Ppu* ppu, u32 line, bool sub, bool copy);
// Sprite column in the wide picture for a 9-bit OAM X (left or right margin).
int ppu_spriteWideX(const Ppu* ppu, int index, int x9);
// Width and height of a sprite by OBSEL size selection and its size bit.
void ppu_spriteSize(u8 obsel, int large, int* width, int* height);

// Words [begin, end) of a line buffer set to `value`, with vector stores
// where the processor has them.
void ppu_fillWords(u16* p, int begin, int end, u16 value);

// ---- Backgrounds (ppu_bg.cpp).
// `cleared`: the screen line holds backdrop words only (just filled).
void PpuDrawBackgrounds(Ppu* ppu, u32 line, bool sub, bool cleared);
// Backdrop words in columns [a, b) of the screen line, then its backgrounds
// over them (where the first layer stores every word itself, it alone).
void PpuClearAndDrawBackgrounds(Ppu* ppu, u32 line, bool sub, int a, int b);
void PpuDrawBackground_2bpp(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low);
void PpuDrawBackground_2bpp_mosaic(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low);
void PpuDrawBackground_4bpp(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low);
void PpuDrawBackground_4bpp_mosaic(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low);
void PpuDrawBackgroundBig(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low, int bpp,
                          bool mosaic);
void PpuDrawBackground_4bpp_opt(Ppu* ppu, u32 line, bool sub, u8 layer, u16 high, u16 low);
// The line's vertical mosaic source line for a block size (the hardware rule:
// blocks counted from mosaic_start).
int ppu_mosaicLine(const Ppu* ppu, int line, int size);
// First column of the horizontal mosaic block holding x.
static inline int ppu_mosaicColumn(int x, int size) {
  int m = x % size;
  return x - (m < 0 ? m + size : m);
}
// Whether a line needs what only the reference renderer draws (modes 4-6, mosaic in
// modes 2-3, 16x16 tiles in mode 2, direct colour, EXTBG).
bool ppu_lineNeedsLegacy(const Ppu* ppu);

// ---- Reference whole-line renderer (ppu_reference_renderer.cpp).
void ppu_draw_whole_line_legacy(Ppu* ppu, i32 line);
int ppu_resolve_pixel(Ppu* ppu, i32 x, i32 line, u8 sub, int* red, int* green, int* blue);
// CGRAM entry of the main-screen pixel at column x (obj_line must hold the line's sprites).
int ppu_main_cgram_index(Ppu* ppu, i32 x, i32 line);

// ---- Widescreen entry points (ppu_widescreen_*.cpp, ppu_ws_shadow.cpp).
void PpuDrawBackground_2bpp_policy(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low,
                                   bool mosaic);
void PpuDrawBackground_4bpp_policy(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low,
                                   bool mosaic);
void PpuApplyMarginGap(const Ppu* ppu, u8 layer, PpuWindows* win, i16* shifts);
int PpuWidescreenLayerElasticBandAt(const Ppu* ppu, u8 layer, i32 line);
int PpuWidescreenLayerWorldBandAt(const Ppu* ppu, u8 layer, i32 line);
void PpuWriteOverlayRenderLine(Ppu* ppu, int index, u32 line);
void PpuCaptureBackground_4bpp(Ppu* ppu, u32 line, bool sub, u8 layer);
// Once per frame: the per-sprite X history behind the left-margin rules.
void PpuWsUpdateOamHistory(Ppu* ppu);
// Forgets the sprite margin history (after a snapshot load); null does nothing.
void PpuResetWidescreenOamHistory(Ppu* ppu);
bool WsShadowLayerActive(int layer);
u16 WsShadowTile(int layer, int x, int y, int hscroll, u32 address, u16 entry);
i32 WsShadowWorldX(int layer);
i32 WsShadowScrollY(int layer);
i32 WsShadowPresentWorldY(int layer);
