// The reference renderer: resolves every pixel by walking the BG mode's
// front-to-back layer list. It covers everything the hardware draws (all BG
// modes, hires, interlace, offset-per-tile, direct colour, EXTBG) and serves as
// the fallback for lines the optimized renderer does not handle.
#include <cstring>

#include "runtime/ppu/ppu_render.h"

// Draws one scanline at a time by asking, for each column, which layer shows there. A resolver
// goes down the mode's ordered list of layer and priority pairs, skips what is disabled, windowed
// out or transparent, and stops at the first hit. The line drawer calls it for the main screen
// and, where colour math needs it, again for the sub screen, then clips, blends and scales the
// result. In mode 7 the line's start position lives in the Ppu and must be computed before a pixel
// of that line is resolved.
static const int layer_count_per_mode[10] = {12, 10, 8, 8, 8, 8, 6, 5, 10, 7};

// Rows 0-7 are the BG modes, row 8 is mode 1 with BG3 raised to the front, row 9 is mode 7 with
// EXTBG. Each entry pairs with the same position in priorities_per_mode. The 5s are padding beyond
// the row's count, so the three tables must change together.
static const int layers_per_mode[10][12] = {
    {4, 0, 1, 4, 0, 1, 4, 2, 3, 4, 2, 3},
    {4, 0, 1, 4, 0, 1, 4, 2, 4, 2, 5, 5},
    {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5},
    {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5},
    {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5},
    {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5},
    {4, 0, 4, 4, 0, 4, 5, 5, 5, 5, 5, 5},
    {4, 4, 4, 0, 4, 5, 5, 5, 5, 5, 5, 5},
    {2, 4, 0, 1, 4, 0, 1, 4, 4, 2, 5, 5},
    {4, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5, 5},
};

static const int priorities_per_mode[10][12] = {
    {3, 1, 1, 2, 0, 0, 1, 1, 1, 0, 0, 0},
    {3, 1, 1, 2, 0, 0, 1, 1, 0, 0, 0, 0},
    {3, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {3, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {3, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {3, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {3, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 3, 1, 1, 2, 0, 0, 1, 0, 0, 0, 0},
    {3, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
};

// A 5 marks a BG the mode lacks. The 7 for EXTBG's second layer keeps it from matching the depth-8
// test for direct colour.
static const int bit_depths_per_mode[10][4] = {
    {2, 2, 2, 2}, {4, 4, 2, 5}, {4, 4, 5, 5}, {8, 4, 5, 5}, {8, 2, 5, 5},
    {4, 2, 5, 5}, {4, 5, 5, 5}, {8, 5, 5, 5}, {4, 4, 2, 5}, {8, 7, 5, 5},
};

// Whether layer (0-3 BG, 4 sprites, 5 colour) has column x inside its window.
static bool windowMasks(const Ppu* ppu, int layer, int x) {
  // Four bits per layer: invert and enable for window 1, then the same for window 2.
  int q = (int)(ppu->windowsel >> (4 * layer)) & 15;
  bool en1 = q & 2, en2 = q & 8;
  // Both edges are inclusive. A left edge beyond the right one gives an empty window, which
  // inversion turns into the whole line.
  bool in1 = (x >= ppu->window[0] && x <= ppu->window[1]) != (bool)(q & 1);
  bool in2 = (x >= ppu->window[2] && x <= ppu->window[3]) != (bool)(q & 4);
  if (en1 && en2) {
    switch ((ppu->wbgobjlog >> (2 * layer)) & 3) {
      case 0: return in1 || in2;
      case 1: return in1 && in2;
      case 2: return in1 != in2;
      default: return in1 == in2;
    }
  }
  if (en1) return in1;
  if (en2) return in2;
  return false;
}

static int mosaicSize(const Ppu* ppu) { return (ppu->mosaic >> 4) + 1; }

// Offset-per-tile: the scroll values of the tile column holding screen x.
static void offsetPerTile(const Ppu* ppu, int mode, int layer, int x, int* hs, int* vs) {
  int fine = *hs & 7;
  int xt = x - ((x + *hs) & 7);  // first screen column of the tile
  // The leftmost, possibly partial, tile keeps the layer's own scroll. With a fine scroll of 3,
  // columns 0-4 return here and column 5 is the first to look up an entry.
  if (xt < 8 - fine) return;
  bool big = ppu->bgmode & 0x40;
  int s = big ? 4 : 3, m = big ? 1023 : 511;
  int hs2 = ppu->hscroll[2] & 0x3FF, vs2 = ppu->vscroll[2] & 0x3FF;
  // OR-ing in 0x3F8 leaves the fine scroll minus 8 once masked, so the second visible tile uses
  // the first entry: fine 3 at xt 5 gives 5 + 3 - 8 = 0, plus BG3's own coarse scroll.
  int col = ((xt + (hs2 & 0x3F8) + (*hs | 0x3F8)) & m) >> s;
  u16 valid = (u16)(0x2000 << layer);
  u8 sc = ppu->bgsc[2];
  u16 e1 = ppu->vram[ppu_mapAddress(sc, col, (vs2 & m) >> s)];
  // Mode 4 has a single entry per column, and its bit 15 picks whether it replaces the vertical or
  // the horizontal scroll.
  if (mode == 4) {
    if (!(e1 & valid)) return;
    if (e1 & 0x8000)
      *vs = e1 & 0x3FF;
    else
      *hs = ((e1 & ~7) + fine) & 0x3FF;
    return;
  }
  // Modes 2 and 6 take the vertical value from 8 pixels further down, which with 16-pixel tiles
  // can still be the same map row.
  u16 e2 = ppu->vram[ppu_mapAddress(sc, col, ((vs2 + 8) & m) >> s)];
  if (e1 & valid) *hs = ((e1 & ~7) + fine) & 0x3FF;
  if (e2 & valid) *vs = e2 & 0x3FF;
}

// Pixel of a tiled BG layer: colour index (0 = transparent) and the tile's palette.
static int bgPixel(const Ppu* ppu, int layer, int x, int line, bool sub, int prio, int* palette, int* pixel) {
  int mode = ppu->bgmode & 7;
  bool mos = (ppu->mosaic & (1 << layer)) && mosaicSize(ppu) > 1;
  if (mos) {
    x = ppu_mosaicColumn(x, mosaicSize(ppu));
    line = ppu_mosaicLine(ppu, line, mosaicSize(ppu));
  }
  int hs = ppu->hscroll[layer] & 0x3FF, vs = ppu->vscroll[layer] & 0x3FF;
  if ((mode == 2 || mode == 4 || mode == 6) && layer < 2) offsetPerTile(ppu, mode, layer, x, &hs, &vs);
  bool hires = mode == 5 || mode == 6;
  int col = x + hs;
  if (hires) {
    // Hires has two half-columns per pixel: the sub screen shows the even one, the main screen the
    // odd one. At x 10 without scroll these are 20 and 21. Under mosaic both use the even one.
    col = col * 2 + ((!sub && !mos) ? 1 : 0);
    if (ppu->setini & 1) line = line * 2 + ((!mos && ppu->even_frame == 0) ? 1 : 0);
  }
  int row = line + vs;
  bool big = ppu->bgmode & (0x10 << layer);
  int tw = (big || hires) ? 16 : 8, th = big ? 16 : 8;
  int mw = (big || hires) ? 4 : 3, mh = big ? 4 : 3;
  col &= (tw * 64 - 1);
  row &= (th * 64 - 1);
  u16 entry = ppu->vram[ppu_mapAddress(ppu->bgsc[layer], col >> mw, row >> mh)];
  // A tile of the other priority counts as transparent here; the layer's other list entry picks it
  // up. The palette and pixel outputs stay untouched.
  if (((entry >> 13) & 1) != prio) return 0;
  int fx = col & (tw - 1), fy = row & (th - 1);
  if (entry & 0x4000) fx = tw - 1 - fx;
  if (entry & 0x8000) fy = th - 1 - fy;
  // Large tiles are built from neighbouring characters, one to the right and 16 for the row below:
  // tile 0x20 at (9, 12) reads character 0x31.
  int ch = ((entry & 0x3FF) + (fx >> 3) + ((fy >> 3) << 4)) & 0x3FF;
  int bpp = bit_depths_per_mode[mode][layer];
  u32 charbase = (u32)((ppu->bg_tile_adr >> (4 * layer)) & 0xF) << 12;
  u32 a = charbase + (u32)ch * (u32)(bpp * 4) + (u32)(fy & 7);
  int bit = 7 - (fx & 7);
  int p = 0;
  for (int plane = 0; plane < bpp; plane += 2) {
    u16 w = ppu->vram[(a + (u32)plane * 4) & 0x7FFF];
    // Each word holds two bitplanes, the lower in its low byte, and bit 7 is the leftmost pixel.
    p |= (((w >> bit) & 1) | (((w >> (8 + bit)) & 1) << 1)) << plane;
  }
  int pal = (entry >> 10) & 7;
  *palette = pal;
  *pixel = p;
  if (p == 0) return 0;
  // Mode 0 gives each BG its own 32 colours: pixel 1 of palette 3 on layer 2 is 1 + 12 + 64 = 77.
  if (bpp == 2) return p + pal * 4 + (mode == 0 ? 32 * layer : 0);
  if (bpp == 4) return p + pal * 16;
  return p;
}

// Mode-7 pixel (8 bits) at column x of the line whose start was computed per line.
static int mode7Pixel(const Ppu* ppu, int x) {
  int a = (i16)ppu->m7matrix[0], c = (i16)ppu->m7matrix[2];
  int xx = (ppu->m7sel & 1) ? 255 - x : x;
  // Only the terms that depend on x are added here, so mode7LineStart must have run for this line.
  i32 X = xx * a + ppu->m7_start_x, Y = xx * c + ppu->m7_start_y;
  return ppu_mode7Texel(ppu, X >> 8, Y >> 8);
}

// Anchor bands: the source column a BG layer shows at x; false when the layer
// shows nothing there (the gaps beside the anchored centre).
static bool anchorColumn(const Ppu* ppu, int layer, int x, int line, int* source) {
  int el = ppu->extra_left, er = ppu->extra_right;
  *source = x;
  for (int s = 0; s < 2; s++) {
    // The first band holding the line decides; its end line is exclusive.
    if (!(line >= ppu->anchor_band_y0[s][layer] && line < ppu->anchor_band_y1[s][layer])) continue;
    int x0 = ppu->anchor_band_x0[s][layer], x1 = ppu->anchor_band_x1[s][layer];
    if (!(x0 > 0 && x0 < x1)) return true;
    // The sides slide outward by the extra width. With 43 extra columns and a centre of 100-155, x
    // -43 shows column 0, 57-99 is a gap, and x 199 shows column 156.
    if (x < x0 - el) {
      *source = x + el;
    } else if (x < x0) {
      return false;
    } else if (x >= x1 && x < x1 + er) {
      return false;
    } else if (x >= x1 + er) {
      *source = x - er;
    }
    return true;
  }
  return true;
}

// The mode-7 source position of the line's x = 0 (8.8 fixed point).
static void mode7LineStart(Ppu* ppu, i32 n) {
  int y = n;
  int s = mosaicSize(ppu);
  if ((ppu->mosaic & 1) && s > 1) y = ppu_mosaicLine(ppu, n, s);
  int yy = (ppu->m7sel & 2) ? 255 - y : y;
  int a = (i16)ppu->m7matrix[0], b = (i16)ppu->m7matrix[1];
  int c = (i16)ppu->m7matrix[2], d = (i16)ppu->m7matrix[3];
  int cx = ppu_sext13(ppu->m7matrix[4]), cy = ppu_sext13(ppu->m7matrix[5]);
  int h = ppu_clip10(ppu_sext13(ppu->m7matrix[6]) - cx), v = ppu_clip10(ppu_sext13(ppu->m7matrix[7]) - cy);
  // Each product loses its low 6 bits separately, leaving quarter-pixel steps; summing first and
  // masking once would give different positions.
  ppu->m7_start_x = ((a * h) & ~63) + (cx << 8) + ((b * v) & ~63) + ((b * yy) & ~63);
  ppu->m7_start_y = ((d * yy) & ~63) + (cy << 8) + ((c * h) & ~63) + ((d * v) & ~63);
}

// Walks the mode's layers front to back for column x: returns the layer that
// shows (or the backdrop) with its BGR555 colour and the CGRAM entry the
// colour comes from (for direct colour, the pixel value the PPU puts out).
static inline int resolvePixel(const Ppu* ppu, i32 x, i32 line, u8 sub, u16* color, int* index) {
  int mode = ppu->bgmode & 7;
  int rowi = (mode == 7 && (ppu->setini & 0x40)) ? 9 : ((ppu->bgmode & 15) == 9 ? 8 : mode);
  u8 screen = (sub ? ppu->ts : ppu->tm) & g_snes_ppu_dbg_layer_mask;
  u8 windowed = sub ? ppu->tsw : ppu->tmw;
  int idx = x + kPpuLineOrigin;
  for (int i = 0; i < layer_count_per_mode[rowi]; i++) {
    int layer = layers_per_mode[rowi][i], prio = priorities_per_mode[rowi][i];
    if (!(screen & (1 << layer))) continue;
    if ((windowed & (1 << layer)) && windowMasks(ppu, layer, x)) continue;
    if (layer == 4) {
      u16 w = ppu->obj_line[idx];
      // The word's top nibble must be 2, 6, 10 or 14 for priorities 0 to 3, so a zero word matches
      // none.
      if ((w >> 12) != 4 * prio + 2) continue;
      int ci = w & 0xFF;
      *color = ppu_wordColor(ppu, w, idx);
      *index = ci;
      // Only sprite colours from 192 up, palettes 4-7, take part in colour math.
      return ci < 192 ? kPpuLayerObjNoMath : kPpuLayerObjMath;
    }
    int pal = 0, raw = 0, ci;
    if (mode == 7) {
      bool mos = (ppu->mosaic & (1 << layer)) && mosaicSize(ppu) > 1;
      int p = mode7Pixel(ppu, mos ? ppu_mosaicColumn(x, mosaicSize(ppu)) : x);
      if (layer == 1) {  // EXTBG: bit 7 is the pixel's priority
        if (((p >> 7) & 1) != prio) continue;
        p &= 0x7F;
      }
      ci = raw = p;
    } else {
      int sx = x;
      // Anchoring applies only to lines with extra columns, and not to a layer that is windowed on
      // this screen.
      if ((ppu->extra_left || ppu->extra_right) && !(windowed & (1 << layer)) &&
          !anchorColumn(ppu, layer, x, line, &sx))
        continue;
      ci = bgPixel(ppu, layer, sx, line, sub, prio, &pal, &raw);
    }
    if (ci == 0) continue;
    *index = ci & 0xFF;
    if ((ppu->cgwsel & 1) && bit_depths_per_mode[rowi][layer] == 8) {
      // Direct colour takes 3, 3 and 2 bits from the pixel and one more per channel from the
      // tile's palette: pixel 0xFF with palette 7 gives 30, 30, 28.
      int r = ((raw & 7) << 2) | ((pal & 1) << 1);
      int g = (((raw >> 3) & 7) << 2) | (((pal >> 1) & 1) << 1);
      int b = ((raw >> 6) << 3) | (((pal >> 2) & 1) << 2);
      *color = (u16)(r | g << 5 | b << 10);
      return layer;
    }
    *color = ppu->cgram[ci & 0xFF];
    return layer;
  }
  *color = ppu->cgram[0];
  *index = 0;
  return kPpuLayerBackdrop;
}

int ppu_resolve_pixel(Ppu* ppu, i32 x, i32 line, u8 sub, int* red, int* green, int* blue) {
  u16 color;
  int index;
  int layer = resolvePixel(ppu, x, line, sub, &color, &index);
  *red = color & 31;
  *green = (color >> 5) & 31;
  *blue = (color >> 10) & 31;
  return layer;
}

int ppu_main_cgram_index(Ppu* ppu, i32 x, i32 line) {
  // Overwrites the line start kept in the Ppu, so a mode 7 line being drawn must compute its own
  // again afterwards.
  if ((ppu->bgmode & 7) == 7) mode7LineStart(ppu, line);
  u16 color;
  int index;
  resolvePixel(ppu, x, line, 0, &color, &index);
  return index;
}

void ppu_draw_whole_line_legacy(Ppu* ppu, i32 n) {
  if ((ppu->bgmode & 7) == 7) mode7LineStart(ppu, n);
  if (!ppu->pixels) return;
  int el = ppu->extra_left, er = ppu->extra_right, em = ppu->extra_max;
  u8* row = (u8*)ppu->pixels + (size_t)(n - 1) * ppu->pitch;
  // Columns beyond the line's visible range are black, so no earlier frame shows there.
  if (em - el > 0) memset(row, 0, (size_t)(em - el) * 4);
  if (em - er > 0) memset(row + (size_t)(em + 256 + er) * 4, 0, (size_t)(em - er) * 4);
  bool blank = ppu->inidisp & 0x80;
  int bright = ppu->inidisp & 15;
  int cw = (ppu->cgwsel >> 4) & 3, clip = ppu->cgwsel >> 6;
  for (int x = -el; x < 256 + er; x++) {
    u8* out = row + (size_t)(em + x) * 4;
    if (blank) {
      out[0] = out[1] = out[2] = out[3] = 0;
      continue;
    }
    int r, g, b;
    int layer = ppu_resolve_pixel(ppu, x, n, 0, &r, &g, &b);
    bool inside = windowMasks(ppu, 5, x);
    // Clipping only blackens the main pixel; colour math below can still add to it.
    if (clip == 3 || (clip == 2 && inside) || (clip == 1 && !inside)) r = g = b = 0;
    bool prevented = cw == 3 || (cw == 2 && inside) || (cw == 1 && !inside);
    // Layers above 5 must stay out, because bits 6 and 7 of cgadsub select halving and
    // subtraction.
    if (layer <= 5 && ((ppu->cgadsub >> layer) & 1) && !prevented) {
      u16 addend = ppu->fixed_color;
      int half = (ppu->cgadsub >> 6) & 1;
      if (ppu->cgwsel & 2) {
        int sr, sg, sb;
        if (ppu_resolve_pixel(ppu, x, n, 1, &sr, &sg, &sb) != kPpuLayerBackdrop)
          addend = (u16)(sr | sg << 5 | sb << 10);
        else
          half = 0;  // a transparent sub screen is never halved
      }
      PpuMathRgb m = ppu_colorMath((u16)(r | g << 5 | b << 10), addend, ppu->cgadsub & 0x80);
      // Halving comes before the cap: 20 + 20 gives 20 when halved, where capping at 31 first
      // would give 15.
      auto limit = [half](int v) { return (v >> half) > 31 ? 31 : v >> half; };
      r = limit(m.r);
      g = limit(m.g);
      b = limit(m.b);
    }
    // Repeating the top bits stretches 0-31 to the full 0-255 before brightness scales it: 16
    // becomes 132, and 70 at brightness 8.
    out[0] = (u8)((((b << 3) | (b >> 2)) * bright) / 15);
    out[1] = (u8)((((g << 3) | (g >> 2)) * bright) / 15);
    out[2] = (u8)((((r << 3) | (r >> 2)) * bright) / 15);
    out[3] = 0;
  }
}
