// The high-resolution mode-7 surface: a host buffer that receives each line at
// `scale` times the resolution, sampling the mode-7 plane once per surface
// pixel. Lines it cannot draw that way are the ordinary row, enlarged.
#include <cmath>
#include <cstring>

#include "runtime/ppu/ppu_render.h"

// Fills the `scale` surface rows that belong to one PPU line. A line that can be sampled gets one
// mask byte per column, built from the layer, sprite and colour windows; then each surface pixel
// takes a mode-7 word from texelWord and composeHd merges it with the sprite line and applies
// clipping, colour math and brightness. Other lines are cleared or copied enlarged from the
// ordinary picture, so that row has to be drawn before this runs. The mask bits are 1 and 2 for
// the layer on the main and sub screen, 4 and 8 for sprites, and 16 for inside the colour window.
void ppu_renderMode7Hd(Ppu* ppu, u32 n);

static bool captureCoversRow(const Ppu* ppu, u32 n) {
  for (int i = 0; i < 5; i++)
    if (ppu_overlayCoversLine(ppu, i, (int)n)) return true;
  return false;
}

// Span i runs from edges[i] up to but not including edges[i + 1], and bit i of w.bits tells
// whether it is inside the window. Bits are only ORed in, so the mask has to start zeroed.
static void markSpans(u8* mask, const PpuWindows& w, u8 bit, bool wantInside) {
  for (int i = 0; i < w.count; i++) {
    bool inside = (w.bits >> i) & 1;
    if (inside != wantInside) continue;
    for (int x = w.edges[i]; x < w.edges[i + 1]; x++) mask[x + kPpuLineOrigin] |= bit;
  }
}

static void layerMask(const Ppu* ppu, u8* mask, u32 n, bool sub) {
  u8 t = (sub ? ppu->ts : ppu->tm) & g_snes_ppu_dbg_layer_mask;
  u8 tw = sub ? ppu->tsw : ppu->tmw;
  PpuWindows w;
  if (t & 1) {
    if (tw & 1)
      PpuWindows_CalcWithExtra(&w, ppu, 0, (i32)n, ppu->extra_left, ppu->extra_right);
    else
      PpuWindows_Clear(&w, ppu, 0, (i32)n);
    markSpans(mask, w, sub ? 2 : 1, false);
  }
  if (t & 0x10) {
    if (tw & 0x10) {
      PpuWindows_CalcWithExtra(&w, ppu, 4, (i32)n, ppu->extra_left, ppu->extra_right);
    } else {
      w.edges[0] = (i16)-ppu->extra_left;
      w.edges[1] = (i16)(256 + ppu->extra_right);
      w.count = 1;
      w.bits = 0;
    }
    markSpans(mask, w, sub ? 8 : 4, false);
  }
}

static inline u16 texelWord(const Ppu* ppu, double fx, double fy) {
  if (!std::isfinite(fx) || !std::isfinite(fy)) return kPpuPixelEmpty;
  double flx = std::floor(fx), fly = std::floor(fy);
  // Converting a double outside the int range is undefined, so such a value is first reduced by
  // multiples of 1024, the plane's size in pixels.
  if (flx > 2147483647.0 || flx < -2147483648.0) flx = std::fmod(flx, 1024.0);
  if (fly > 2147483647.0 || fly < -2147483648.0) fly = std::fmod(fly, 1024.0);
  u8 colour = ppu_mode7Texel(ppu, (int)flx, (int)fly);
  // The word sorts by its top bits and carries the layer in bits 8-11: colour 0x23 becomes 0x5023,
  // layer 0, which a sprite word of 0x6480 beats in composeHd.
  return colour ? (u16)(0x5000 | colour) : kPpuPixelEmpty;
}

static u32 composeHd(const Ppu* ppu, u8 m, u16 pixel, int idx) {
  u16 mainW = (m & 1) ? pixel : kPpuPixelEmpty;
  u16 subW = (m & 2) ? pixel : kPpuPixelEmpty;
  if ((m & 4) && ppu->obj_line[idx] > mainW) mainW = ppu->obj_line[idx];
  if ((m & 8) && ppu->obj_line[idx] > subW) subW = ppu->obj_line[idx];
  bool inside = m & 16;
  int c4 = (ppu->cgwsel >> 4) & 3, c6 = ppu->cgwsel >> 6;
  int layer = (mainW >> 8) & 15;
  bool noMath = (c4 == 2 && inside) || c4 == 3 || (c4 == 1 && !inside) || layer > 5 ||
                !((ppu->cgadsub >> layer) & 1);
  bool black = (c6 == 2 && inside) || c6 == 3 || (c6 == 1 && !inside);
  const u8* bf = ppu->bright_full;
  // Clipped to black, the main colour counts as 0 in the math too.
  u16 mc = black ? 0 : ppu_wordColor(ppu, mainW, idx);
  if (noMath) return (u32)bf[mc & 31] << 16 | (u32)bf[(mc >> 5) & 31] << 8 | bf[(mc >> 10) & 31];
  const u8* table = (ppu->cgadsub & 0x40) ? ppu->bright_half : bf;
  u16 add = ppu->fixed_color;
  if (ppu->cgwsel & 2) {
    // Where the sub screen is transparent the fixed colour stays the addend.
    if (subW & 0xFF)
      add = ppu_wordColor(ppu, subW, idx);
    else
      table = bf;  // a transparent sub screen is never halved
  }
  return ppu_colorMathOut(table, mc, add, ppu->cgadsub & 0x80);
}

void ppu_renderMode7Hd(Ppu* ppu, u32 n) {
  PpuMode7HdSurface& s = ppu->mode7hd;
  if (!s.pixels || n == 0 || n > s.rows) return;
  u32 S = s.scale, W = s.width;
  u8* base = (u8*)s.pixels + (size_t)S * (n - 1) * s.pitch;
  u32 tw = 256 + 2u * ppu->extra_max;
  if (!ppu->pixels || W != tw || ppu->pitch < 4 * W) {
    for (u32 j = 0; j < S; j++) memset(base + j * s.pitch, 0, (size_t)4 * W * S);
    return;
  }
  // Sampling handles plain mode 7 only; forced blank, interlace, pseudo-hires, EXTBG, direct
  // colour, an active BG1 mosaic, a line enhancer, the always-visible HUD or an overlay capture
  // sends the line to the enlarging path.
  bool hd = S > 1 && (ppu->bgmode & 7) == 7 && !(ppu->inidisp & 0x80) && !(ppu->setini & 0x49) &&
            !(ppu->cgwsel & 1) && !((ppu->mosaic & 1) && (ppu->mosaic >> 4)) && !ppu->line_enhancer &&
            !(ppu->hud_split & 0x80) && !captureCoversRow(ppu, n);
  if (!hd) {
    const u32* src = (const u32*)((const u8*)ppu->pixels + (size_t)(n - 1) * ppu->pitch);
    u32* d = (u32*)base;
    for (u32 c = 0; c < W; c++)
      for (u32 k = 0; k < S; k++) d[c * S + k] = src[c];
    for (u32 j = 1; j < S; j++) memcpy(base + j * s.pitch, base, (size_t)4 * W * S);
    return;
  }

  u8 mask[kPpuLineWidth];
  memset(mask, 0, sizeof(mask));
  layerMask(ppu, mask, n, false);
  layerMask(ppu, mask, n, true);
  PpuWindows cw;
  PpuWindows_CalcWithExtra(&cw, ppu, 5, (i32)n, ppu->extra_left, ppu->extra_right);
  markSpans(mask, cw, 16, true);

  double A = (i16)ppu->m7matrix[0], B = (i16)ppu->m7matrix[1];
  double C = (i16)ppu->m7matrix[2], D = (i16)ppu->m7matrix[3];
  int X = ppu_sext13(ppu->m7matrix[4]), Y = ppu_sext13(ppu->m7matrix[5]);
  int h = ppu_clip10(ppu_sext13(ppu->m7matrix[6]) - X), v = ppu_clip10(ppu_sext13(ppu->m7matrix[7]) - Y);
  double y = (ppu->m7sel & 2) ? 255.0 - n : (double)n;
  double x0 = (A * h + B * (v + y)) / 256.0 + X, y0 = (C * h + D * (v + y)) / 256.0 + Y;
  double dxX = A / 256.0, dxY = C / 256.0, dyX = B / 256.0, dyY = D / 256.0;
  // A horizontal flip starts at screen column 255 and steps backwards, so column x samples what
  // 255 - x would have.
  if (ppu->m7sel & 1) {
    x0 += 255.0 * A / 256.0;
    y0 += 255.0 * C / 256.0;
    dxX = -dxX;
    dxY = -dxY;
  }
  if (ppu->m7sel & 2) {
    dyX = -dyX;
    dyY = -dyY;
  }
  int el = ppu->extra_left, er = ppu->extra_right, em = ppu->extra_max;
  for (u32 j = 0; j < S; j++) {
    u32* row = (u32*)(base + j * s.pitch);
    // Columns between the open margins and extra_max are not visited below and stay black.
    memset(row, 0, (size_t)4 * W * S);
    double fj = (double)j / S;
    for (int x = -el; x < 256 + er; x++) {
      int idx = x + kPpuLineOrigin;
      for (u32 k = 0; k < S; k++) {
        double u = x + (double)k / S;
        u16 px = texelWord(ppu, x0 + u * dxX + fj * dyX, y0 + u * dxY + fj * dyY);
        row[(size_t)(x + em) * S + k] = composeHd(ppu, mask[idx], px, idx);
      }
    }
  }
}
