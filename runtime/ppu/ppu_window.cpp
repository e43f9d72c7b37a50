// Window registers of one layer turned into a short list of column spans,
// widened into the widescreen margins, so the renderers test windows once per
// span instead of once per pixel.
#include <algorithm>
#include <cstring>

#include "runtime/ppu/ppu_render.h"

static bool inBand(int line, u8 y0, u8 y1) { return y0 < y1 && line >= y0 && line < y1; }

void ppu_layerMargins(const Ppu* ppu, int layer, int line, int left, int right, int* l, int* r) {
  *l = left;
  *r = right;
  if (layer >= 4) return;  // sprites and the colour window always span the side margins
  if (left == 0 && right == 0) return;  // nothing to take away
  u8 bit = (u8)(1 << layer);
  bool gets = true;
  if (ppu->ws_layer_mask != 0 && !(ppu->ws_layer_mask & bit)) gets = false;
  if ((ppu->layer_clamp_mask | ppu->layer_mirror_mask | ppu->layer_repeat_mask) & bit) gets = false;
  if (inBand(line, ppu->clamp_band_y0[layer], ppu->clamp_band_y1[layer]) ||
      inBand(line, ppu->repeat_band_y0[layer], ppu->repeat_band_y1[layer]) ||
      inBand(line, ppu->stretch_band_y0[layer], ppu->stretch_band_y1[layer]))
    gets = false;
  if (layer == 2 && !(ppu->bg3_widen_line != 0 && line >= ppu->bg3_widen_line)) gets = false;
  if (!gets) *l = *r = 0;
}

// Inserts value into the sorted edge list unless it is already there.
static void insertEdge(PpuWindows* win, int value) {
  int n = win->count + 1;  // number of edges
  int i = 0;
  while (i < n && win->edges[i] < value) i++;
  if (i < n && win->edges[i] == value) return;
  // Each later edge moves up one place (a rotation the compiler keeps inline).
  i16 moving = (i16)value;
  for (int k = i; k <= n; k++) {
    i16 t = win->edges[k];
    win->edges[k] = moving;
    moving = t;
  }
  win->count++;
}

static u8 spansInside(const PpuWindows* win, int lo, int hi_excl) {
  u8 bits = 0;
  for (int i = 0; i < win->count; i++)
    if (win->edges[i] >= lo && win->edges[i + 1] <= hi_excl) bits |= (u8)(1 << i);
  return bits;
}

static void calcSpans(PpuWindows* win, const Ppu* ppu, u8 layer, int l, int r, i32 left, u32 right) {
  win->edges[0] = (i16)-l;
  win->edges[1] = (i16)(256 + r);
  win->count = 1;
  win->bits = 0;

  int wl1 = ppu->window[0], wr1 = ppu->window[1];
  int wl2 = ppu->window[2], wr2 = ppu->window[3];
  if (l != 0 || r != 0) {
    // A window touching a screen edge reaches on to the edge of the widened line.
    if (wl1 == 0) wl1 = -l;
    if (wr1 == 255) wr1 = 255 + r;
    if (wl2 == 0) wl2 = -l;
    if (wr2 == 255) wr2 = 255 + r;
  }
  if (ppu->window_expansion_mask & (1 << layer)) {
    if ((ppu->window_expansion_sides & 1) && ppu->window[1] >= ppu->window[0]) {
      wr1 = std::min(wr1 + (int)right, 255 + r);
      wl1 = std::max(wl1 - left, -l);
    }
    if ((ppu->window_expansion_sides & 2) && ppu->window[3] >= ppu->window[2]) {
      wr2 = std::min(wr2 + (int)right, 255 + r);
      wl2 = std::max(wl2 - left, -l);
    }
  }

  int q = (int)(ppu->windowsel >> (4 * layer)) & 15;
  bool en1 = q & 2, en2 = q & 8;
  bool act1 = en1 && wr1 >= wl1;
  bool act2 = en2 && wr2 >= wl2;
  if (act1) {
    if (wl1 > -l) insertEdge(win, wl1);
    if (wr1 + 1 < 256 + r) insertEdge(win, wr1 + 1);
  }
  if (act2) {
    if (wl2 > -l) insertEdge(win, wl2);
    if (wr2 + 1 < 256 + r) insertEdge(win, wr2 + 1);
  }
  u8 all = (u8)((1 << win->count) - 1);
  u8 m1 = act1 ? spansInside(win, wl1, wr1 + 1) : 0;
  u8 m2 = act2 ? spansInside(win, wl2, wr2 + 1) : 0;
  if ((q & 3) == 3) m1 ^= all;
  if ((q & 12) == 12) m2 ^= all;
  u8 bits;
  if (en1 && en2) {
    switch ((ppu->wbgobjlog >> (2 * layer)) & 3) {
      case 0: bits = m1 | m2; break;
      case 1: bits = m1 & m2; break;
      case 2: bits = m1 ^ m2; break;
      default: bits = (u8)~(m1 ^ m2); break;
    }
  } else {
    bits = m1 | m2;
  }
  win->bits = bits & all;
}

// The spans of each layer worked out last, by everything they depend on
// once the margins are known: registers and margins mostly stay the same
// from line to line (one cache per thread serves every PPU).
struct WindowMemo {
  bool valid;
  u64 regs, margins;
  PpuWindows win;
};
static thread_local WindowMemo t_window_memo[6];

void PpuWindows_CalcWithExtra(PpuWindows* win, const Ppu* ppu, u8 layer, i32 line, i32 left, u32 right) {
  int l, r;
  ppu_layerMargins(ppu, layer, line, left, (int)right, &l, &r);
  if (layer <= 5 && !((ppu->windowsel >> (4 * layer)) & 0xA)) {
    // Neither window is enabled for the layer: one span, shown.
    win->edges[0] = (i16)-l;
    win->edges[1] = (i16)(256 + r);
    win->count = 1;
    win->bits = 0;
    return;
  }
  if (layer > 5 || (u32)left > 0xFFFF || right > 0xFFFF) {
    calcSpans(win, ppu, layer, l, r, left, right);
    return;
  }
  u32 window;
  memcpy(&window, ppu->window, sizeof window);
  // The requested margins matter only to the window expansion.
  bool expand = ppu->window_expansion_mask & (1 << layer);
  u64 regs = (u64)window | (u64)((ppu->windowsel >> (4 * layer)) & 15) << 32 |
             (u64)((ppu->wbgobjlog >> (2 * layer)) & 3) << 36 |
             (u64)(expand ? 1 | (ppu->window_expansion_sides & 3) << 1 : 0) << 38;
  u64 margins = (u64)(u16)l | (u64)(u16)r << 16 | (expand ? (u64)left << 32 | (u64)right << 48 : 0);
  WindowMemo& m = t_window_memo[layer];
  if (!m.valid || m.regs != regs || m.margins != margins) {
    calcSpans(&m.win, ppu, layer, l, r, left, right);
    m.valid = true;
    m.regs = regs;
    m.margins = margins;
  }
  *win = m.win;
}

void PpuWindows_Clear(PpuWindows* win, const Ppu* ppu, u8 layer, i32 line) {
  int l, r;
  ppu_layerMargins(ppu, layer, line, ppu->extra_left, ppu->extra_right, &l, &r);
  win->edges[0] = (i16)-l;
  win->edges[1] = (i16)(256 + r);
  win->count = 1;
  win->bits = 0;
}
