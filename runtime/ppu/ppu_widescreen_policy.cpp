// Widescreen layer policies: what a BG layer shows in the margins (nothing,
// the layer wrapped, mirrored, stretched, offset by a gap, mirrored at world
// columns or remapped piecewise), the setters the game's frame-draw code
// calls, the band lookups and the two policy renderers that wrap the
// ordinary BG renderers.
#include <cstring>

#include "runtime/ppu/ppu_render.h"

// ---- Setters.

void PpuSetWidescreenLayerMask(Ppu* ppu, u8 mask) { ppu->ws_layer_mask = mask & 0x0F; }
void PpuSetWidescreenBg3Widen(Ppu* ppu, u8 line) { ppu->bg3_widen_line = line; }

void PpuSetWidescreenWindowExpansion(Ppu* ppu, u8 layers, u8 sides) {
  ppu->window_expansion_mask = layers & 0x3F;
  ppu->window_expansion_sides = sides & 3;
}

void PpuSetWidescreenLayerClamp(Ppu* ppu, u8 mask) { ppu->layer_clamp_mask = mask; }
void PpuSetWidescreenLayerMirror(Ppu* ppu, u8 mask) { ppu->layer_mirror_mask = mask; }
void PpuSetWidescreenLayerRepeat(Ppu* ppu, u8 mask) { ppu->layer_repeat_mask = mask; }

void PpuSetWidescreenLayerClampBand(Ppu* ppu, u8 layer, u8 y0, u8 y1) {
  if (layer > 3) return;
  ppu->clamp_band_y0[layer] = y0;
  ppu->clamp_band_y1[layer] = y1;
}

// Bands include y0 and exclude y1, as coversLine tests them, so equal or reversed bounds simply
// turn the band off.
void PpuSetWidescreenLayerRepeatBand(Ppu* ppu, u8 layer, u8 y0, u8 y1) {
  if (layer > 3) return;
  ppu->repeat_band_y0[layer] = y0;
  ppu->repeat_band_y1[layer] = y1;
}

void PpuSetWidescreenLayerStretchBand(Ppu* ppu, u8 layer, u8 y0, u8 y1) {
  if (layer > 3) return;
  ppu->stretch_band_y0[layer] = y0;
  ppu->stretch_band_y1[layer] = y1;
}

void PpuSetWidescreenLayerAnchorBandSlot(Ppu* ppu, u8 slot, u8 layer, u8 y0, u8 y1, u8 x0, u8 x1) {
  if (slot > 1 || layer > 3) return;
  // An invalid band is stored as zeros, which also removes the band the slot held before; a bad
  // slot or layer number leaves everything as it was.
  bool ok = x0 != 0 && y0 < y1 && x0 < x1;
  ppu->anchor_band_y0[slot][layer] = ok ? y0 : 0;
  ppu->anchor_band_y1[slot][layer] = ok ? y1 : 0;
  ppu->anchor_band_x0[slot][layer] = ok ? x0 : 0;
  ppu->anchor_band_x1[slot][layer] = ok ? x1 : 0;
}

void PpuSetWidescreenLayerAnchorBand(Ppu* ppu, u8 layer, u8 y0, u8 y1, u8 x0, u8 x1) {
  PpuSetWidescreenLayerAnchorBandSlot(ppu, 0, layer, y0, y1, x0, x1);
}

void PpuSetWidescreenLayerMarginGap(Ppu* ppu, u8 layer, u8 left_gap, u8 right_gap) {
  if (layer > 3) return;
  ppu->margin_gap_a[layer] = left_gap;
  ppu->margin_gap_b[layer] = right_gap;
}

void PpuSetWidescreenLayerViewportInset(Ppu* ppu, u8 layer, u8 left, u8 right) {
  if (layer > 3) return;
  ppu->viewport_inset_left[layer] = left;
  ppu->viewport_inset_right[layer] = right;
}

// x0 and x1 are columns of the layer's own plane, not of the screen, hence 16 bits; drawPolicy
// subtracts the horizontal scroll to place them. Invalid bounds clear the slot.
void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu* ppu, u8 slot, u8 layer, u8 y0, u8 y1, u16 x0, u16 x1) {
  if (slot > 1 || layer > 3) return;
  bool ok = y0 < y1 && x0 < x1;
  ppu->world_mirror_y0[slot][layer] = ok ? y0 : 0;
  ppu->world_mirror_y1[slot][layer] = ok ? y1 : 0;
  ppu->world_mirror_x0[slot][layer] = ok ? x0 : 0;
  ppu->world_mirror_x1[slot][layer] = ok ? x1 : 0;
}

void PpuSetWidescreenLayerWorldMirrorBand(Ppu* ppu, u8 layer, u8 y0, u8 y1, u16 x0, u16 x1) {
  PpuSetWidescreenLayerWorldMirrorBandSlot(ppu, 0, layer, y0, y1, x0, x1);
}

static void clearElastic(Ppu* ppu, int slot, int layer) {
  ppu->elastic_y0[slot][layer] = ppu->elastic_y1[slot][layer] = 0;
  ppu->elastic_count[slot][layer] = 0;
  memset(ppu->elastic_segments[slot][layer], 0, sizeof ppu->elastic_segments[slot][layer]);
}

// Sources must lie within columns 0 to 256, end excluded. Destinations must run left to right
// without overlap, though gaps between them are allowed.
static bool segmentsValid(const PpuElasticSegment* s, u32 count) {
  if (!s || count < 1 || count > 8) return false;
  for (u32 i = 0; i < count; i++) {
    if (s[i].src_x0 < 0 || s[i].src_x0 >= s[i].src_x1 || s[i].src_x1 > 256) return false;
    if (s[i].dst_x0 >= s[i].dst_x1) return false;
    if (i > 0 && s[i].dst_x0 < s[i - 1].dst_x1) return false;
  }
  return true;
}

// Stores the band, or clears the slot when anything about it is invalid.
static bool storeElastic(Ppu* ppu, u8 slot, u8 layer, u8 y0, u8 y1, const PpuElasticSegment* segs, u32 count) {
  // Clearing first means a rejected call leaves no band behind, and no old segments remain beyond
  // a shorter new list.
  clearElastic(ppu, slot, layer);
  if (!(y0 < y1) || !segmentsValid(segs, count)) return false;
  ppu->elastic_y0[slot][layer] = y0;
  ppu->elastic_y1[slot][layer] = y1;
  ppu->elastic_count[slot][layer] = (u8)count;
  memcpy(ppu->elastic_segments[slot][layer], segs, count * sizeof *segs);
  return true;
}

void PpuSetWidescreenLayerElasticBandSlot(Ppu* ppu, u8 slot, u8 layer, u8 y0, u8 y1,
                                          const PpuElasticSegment* segments, u32 count) {
  if (slot > 5 || layer > 3) return;
  storeElastic(ppu, slot, layer, y0, y1, segments, count);
}

void PpuSetWidescreenLayerElasticBand(Ppu* ppu, u8 layer, u8 y0, u8 y1, const PpuElasticSegment* segments,
                                      u32 count) {
  PpuSetWidescreenLayerElasticBandSlot(ppu, 0, layer, y0, y1, segments, count);
}

// Widens the picture by stretching source columns la to lb over the left margin's width and ra to
// rb over the right's, while the parts outside them shift outwards whole. With margins of 32 and
// ranges 64-96 and 160-192, columns 0-64 move to -32 to 32, 64-96 spread over 32 to 96, 96-160
// stay, 160-192 spread over 160 to 224, and 192-256 move to 224 to 288.
int PpuSetWidescreenLayerElasticSplitBandSlot(Ppu* ppu, u8 slot, u8 layer, u8 y0, u8 y1, u16 la, u16 lb, u16 ra,
                                              u16 rb) {
  if (slot > 5 || layer > 3) return 0;
  PpuElasticSegment s[5];
  u32 n = 0;
  auto add = [&](int sx0, int sx1, int dx0, int dx1) { s[n++] = {(i16)sx0, (i16)sx1, (i16)dx0, (i16)dx1}; };
  if (la < lb || ra < rb) {
    // Once either range is non-empty both must be, in order and without overlap; otherwise the
    // slot is cleared and 0 returned.
    if (!(la < lb && ra < rb && rb <= 256 && ra >= lb)) {
      clearElastic(ppu, slot, layer);
      return 0;
    }
    // The margins are built into the segments here, so the band has to be set again when the
    // margins change.
    int lm = ppu->extra_left, rm = ppu->extra_right;
    // Empty pieces are left out because segmentsValid would reject the whole list for one of them.
    if (la != 0) add(0, la, -lm, la - lm);
    add(la, lb, la - lm, lb);
    if (lb < ra) add(lb, ra, lb, ra);
    add(ra, rb, ra, rb + rm);
    if (rb < 256) add(rb, 256, rb + rm, 256 + rm);
  } else {
    // With both ranges empty the centre is copied unchanged and the margins receive nothing from
    // this layer.
    add(0, 256, 0, 256);
  }
  return storeElastic(ppu, slot, layer, y0, y1, s, n) ? 1 : 0;
}

// ---- Lookups.

static bool coversLine(int line, int y0, int y1) { return y0 < y1 && line >= y0 && line < y1; }

// A layer takes part in the world-mirror and elastic bands only while it
// receives margins on the line.
static bool layerGetsMargins(const Ppu* ppu, u8 layer, i32 line) {
  if (ppu->extra_left == 0 && ppu->extra_right == 0) return false;
  int l, r;
  ppu_layerMargins(ppu, layer, line, 1, 1, &l, &r);
  return l != 0;
}

// Returns the lowest slot whose band covers the line, so slot 0 wins where two overlap, or -1 when
// there is none.
int PpuWidescreenLayerWorldBandAt(const Ppu* ppu, u8 layer, i32 line) {
  if (layer > 3 || !layerGetsMargins(ppu, layer, line)) return -1;
  for (int s = 0; s < 2; s++)
    if (coversLine(line, ppu->world_mirror_y0[s][layer], ppu->world_mirror_y1[s][layer]) &&
        ppu->world_mirror_x0[s][layer] < ppu->world_mirror_x1[s][layer])
      return s;
  return -1;
}

int PpuWidescreenLayerElasticBandAt(const Ppu* ppu, u8 layer, i32 line) {
  if (layer > 3 || !layerGetsMargins(ppu, layer, line)) return -1;
  for (int s = 0; s < 6; s++)
    if (ppu->elastic_count[s][layer] != 0 && coversLine(line, ppu->elastic_y0[s][layer], ppu->elastic_y1[s][layer]))
      return s;
  return -1;
}

// ---- Margin gap.

// Splits span i at column c (the new span copies the shift and the mask bit).
static bool splitSpan(PpuWindows* win, i16* shifts, int i, int c) {
  if (win->count >= 5) return false;
  // Runs from the end downwards so that no edge or shift is overwritten before it has been moved;
  // there is one more edge than spans.
  for (int k = win->count; k > i; k--) {
    win->edges[k + 1] = win->edges[k];
    shifts[k] = shifts[k - 1];
  }
  win->edges[i + 1] = (i16)c;
  // Mask bits up to i stay, those above move up by one, and the new span repeats bit i. Splitting
  // span 1 of binary 101 gives 1001.
  u8 low = (u8)(win->bits & ((1 << (i + 1)) - 1));
  u8 high = (u8)(win->bits & ~((1 << (i + 1)) - 1));
  u8 same = (u8)((win->bits >> i) & 1);
  win->bits = (u8)(low | (high << 1) | (same << (i + 1)));
  win->count++;
  return true;
}

// Moves the margin parts of a layer apart from its centre by changing the spans' shifts. Spans are
// first split at columns 0 and 256 so that none lies partly in a margin: -32 to 288 with gaps 8
// and 4 becomes three spans, shifted by -8, 0 and +4 relative to before.
void PpuApplyMarginGap(const Ppu* ppu, u8 layer, PpuWindows* win, i16* shifts) {
  if (layer > 3) return;
  int ga = ppu->margin_gap_a[layer], gb = ppu->margin_gap_b[layer];
  if ((ga == 0 && gb == 0) || (ppu->extra_left == 0 && ppu->extra_right == 0)) return;
  for (int i = 0; i < win->count; i++)
    if (win->edges[i] < 0 && 0 < win->edges[i + 1]) {
      splitSpan(win, shifts, i, 0);
      break;
    }
  // The search starts over because the first split may have moved the spans and their indices.
  for (int i = 0; i < win->count; i++)
    if (win->edges[i] <= 255 && win->edges[i + 1] > 256) {
      splitSpan(win, shifts, i, 256);
      break;
    }
  for (int i = 0; i < win->count; i++) {
    if (win->edges[i + 1] <= 0) shifts[i] = (i16)(shifts[i] - ga);
    if (win->edges[i] > 255) shifts[i] = (i16)(shifts[i] + gb);
  }
}

// ---- Policy renderers.

static void drawOrdinary(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low, bool mosaic,
                         int bpp) {
  // Bits 4-7 of BGMODE select large tiles for the four layers.
  if (ppu->bgmode & (0x10 << layer))
    PpuDrawBackgroundBig(ppu, dst, line, sub, layer, high, low, bpp, mosaic);
  else if (bpp == 2)
    (mosaic ? PpuDrawBackground_2bpp_mosaic : PpuDrawBackground_2bpp)(ppu, dst, line, sub, layer, high, low);
  else
    (mosaic ? PpuDrawBackground_4bpp_mosaic : PpuDrawBackground_4bpp)(ppu, dst, line, sub, layer, high, low);
}

// Source column of the layer shown at column x by reflection about columns 0
// and 255, neither of them repeated; margins wider than the screen keep folding.
static int mirrorColumn(int x) {
  // The second modulo makes negative remainders positive: x = -3 gives 507 and then column 3,
  // while x = 256 gives 254.
  int t = ((x % 510) + 510) % 510;
  return t <= 255 ? t : 510 - t;
}

namespace {
// Copies single columns from the separately drawn layer into the line. The larger word wins, as
// the priority is in its high bits, so what other layers have already drawn with higher priority
// survives.
struct Merge {
  u16* dst;
  const u16* temp;
  // Screen column x takes the temp word of source column u when it is larger.
  void at(int x, int u) const {
    if (x < -kPpuLineOrigin || x >= kPpuLineWidth - kPpuLineOrigin) return;
    if (u < -kPpuLineOrigin || u >= kPpuLineWidth - kPpuLineOrigin) return;
    u16 w = temp[u + kPpuLineOrigin];
    u16& d = dst[x + kPpuLineOrigin];
    if (w > d) d = w;
  }
};
}  // namespace

// Draws the layer by the first policy that applies: elastic band, world mirror, stretch band, then
// repeat or mirror. Without any of them the ordinary renderer writes straight to dst. Otherwise
// the layer is drawn to a temporary line and its columns are rearranged from there.
static void drawPolicy(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low, bool mosaic, int bpp) {
  int y = (int)line;
  bool repeatBand = layer <= 3 && coversLine(y, ppu->repeat_band_y0[layer], ppu->repeat_band_y1[layer]);
  bool stretchBand = layer <= 3 && coversLine(y, ppu->stretch_band_y0[layer], ppu->stretch_band_y1[layer]);
  int world = PpuWidescreenLayerWorldBandAt(ppu, layer, y);
  int elastic = PpuWidescreenLayerElasticBandAt(ppu, layer, y);
  u8 bit = (u8)(1 << layer);
  bool repeatMask = ppu->layer_repeat_mask & bit, mirrorMask = ppu->layer_mirror_mask & bit;
  if (elastic < 0 && world < 0 && !repeatBand && !stretchBand && !repeatMask && !mirrorMask) {
    drawOrdinary(ppu, dst, line, sub, layer, high, low, mosaic, bpp);
    return;
  }

  u16 temp[kPpuLineWidth];
  // The layer has to be alone in an empty line: copying columns out of dst would carry other
  // layers' pixels along, and would read columns already changed.
  for (u16& w : temp) w = kPpuPixelEmpty;
  drawOrdinary(ppu, temp, line, sub, layer, high, low, mosaic, bpp);
  Merge m{dst, temp};
  int el = ppu->extra_left, er = ppu->extra_right;

  if (elastic >= 0) {
    for (int i = 0; i < ppu->elastic_count[elastic][layer]; i++) {
      const PpuElasticSegment& s = ppu->elastic_segments[elastic][layer][i];
      int sw = s.src_x1 - s.src_x0, dw = s.dst_x1 - s.dst_x0;
      if (sw <= 0 || dw <= 0) continue;
      // Destinations are cut to the open margins, while the source column is still counted from
      // the segment's uncut start, so cutting does not change the scale.
      int a = s.dst_x0 > -el ? s.dst_x0 : -el;
      int b = s.dst_x1 < 256 + er ? s.dst_x1 : 256 + er;
      for (int x = a; x < b; x++) {
        // Samples at the middle of each destination column. With 32 source columns over 64, offset
        // 0 gives 0 and offset 63 gives 127 * 32 / 128 = 31, so the result stays inside the
        // segment.
        int u = s.src_x0 + (2 * (x - s.dst_x0) + 1) * sw / (2 * dw);
        if (u >= 0 && u <= 255) m.at(x, u);
      }
    }
    // Columns that no segment covers get nothing from the layer.
    return;
  }
  if (world >= 0) {
    int h = ppu->hscroll[layer] & 0x3FF;
    // The band's bounds become screen columns. With x0 = 512 and a scroll of 500, a is 12, so
    // column 11 shows column 12 and column 10 shows 13: the edge column itself is repeated.
    int a = ppu->world_mirror_x0[world][layer] - h, b = ppu->world_mirror_x1[world][layer] - h;
    for (int x = -el; x < 256 + er; x++) {
      int u = x < a ? 2 * a - 1 - x : (x >= b ? 2 * b - 1 - x : x);
      // Only one reflection is made. A source beyond the band or outside the drawn margins leaves
      // the column empty.
      if (u >= a && u < b && u >= -el && u < 256 + er) m.at(x, u);
    }
    return;
  }
  if (stretchBand) {
    // The 256 centre columns are spread over the full width, extra_max on both sides, even where
    // the open margins are narrower. With e = 32 the width is 320, so p = 160 takes column 128 and
    // p = 319 takes 255.
    int e = ppu->extra_max, w = 256 + 2 * e;
    for (int p = 0; p < w; p++) {
      int u = 256 * p / w;
      m.at(p - e, u < 255 ? u : 255);
    }
    return;
  }
  for (int x = 0; x < 256; x++) m.at(x, x);
  bool repeat = repeatBand || repeatMask;
  // A repeat band fills out to extra_max, while the repeat and mirror masks stop at the currently
  // open margins.
  int left = repeatBand ? ppu->extra_max : el, right = repeatBand ? ppu->extra_max : er;
  // Repeating wins when a layer has both mask bits set. x & 255 wraps column -1 to 255 and column
  // 256 to 0.
  for (int x = -left; x < 0; x++) m.at(x, repeat ? (x & 255) : mirrorColumn(x));
  for (int x = 256; x < 256 + right; x++) m.at(x, repeat ? (x & 255) : mirrorColumn(x));
}

void PpuDrawBackground_2bpp_policy(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low,
                                   bool mosaic) {
  drawPolicy(ppu, dst, line, sub, layer, high, low, mosaic, 2);
}

void PpuDrawBackground_4bpp_policy(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low,
                                   bool mosaic) {
  drawPolicy(ppu, dst, line, sub, layer, high, low, mosaic, 4);
}
