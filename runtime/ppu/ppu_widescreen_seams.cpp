// Entry points of the widescreen extensions that the rest of the PPU calls.
// The extensions are not part of this build yet, so each behaves as
// "nothing active".
#include "runtime/ppu/ppu.h"

// Background tile shadow: no layer is active, so VRAM writes are not recorded.
void WsShadowOnVramWrite(u32 vram_word_address, u16 value) {
  (void)vram_word_address;
  (void)value;
}

// ---- Entry points the scanline renderers call.
#include "runtime/ppu/ppu_render.h"

u8 g_snes_ppu_dbg_layer_mask = 0xFF;

// Tile shadow lookups: no layer is ever active, so fetched entries stand.
bool WsShadowLayerActive(int layer) {
  (void)layer;
  return false;
}
u16 WsShadowTile(int layer, int x, int y, int hscroll, u32 address, u16 entry) {
  (void)layer, (void)x, (void)y, (void)hscroll, (void)address;
  return entry;
}
i32 WsShadowWorldX(int layer) {
  (void)layer;
  return 0;
}
i32 WsShadowScrollY(int layer) {
  (void)layer;
  return 0;
}
i32 WsShadowPresentWorldY(int layer) {
  (void)layer;
  return 0;
}

// Layer policy renderers: without a configured policy a layer is drawn straight
// into the destination by its ordinary renderer.
static void drawOrdinary(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low, bool mosaic,
                         int bpp) {
  if (ppu->bgmode & (0x10 << layer))
    PpuDrawBackgroundBig(ppu, dst, line, sub, layer, high, low, bpp, mosaic);
  else if (bpp == 2)
    (mosaic ? PpuDrawBackground_2bpp_mosaic : PpuDrawBackground_2bpp)(ppu, dst, line, sub, layer, high, low);
  else
    (mosaic ? PpuDrawBackground_4bpp_mosaic : PpuDrawBackground_4bpp)(ppu, dst, line, sub, layer, high, low);
}
void PpuDrawBackground_2bpp_policy(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low,
                                   bool mosaic) {
  drawOrdinary(ppu, dst, line, sub, layer, high, low, mosaic, 2);
}
void PpuDrawBackground_4bpp_policy(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low,
                                   bool mosaic) {
  drawOrdinary(ppu, dst, line, sub, layer, high, low, mosaic, 4);
}

static bool coversLine(int line, int y0, int y1) { return y0 < y1 && line >= y0 && line < y1; }

// A layer takes part in the world-mirror and elastic bands only while it
// receives margins on the line.
static bool layerGetsMargins(const Ppu* ppu, u8 layer, i32 line) {
  if (ppu->extra_left == 0 && ppu->extra_right == 0) return false;
  int l, r;
  ppu_layerMargins(ppu, layer, line, 1, 1, &l, &r);
  return l != 0;
}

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

// Splits span i at column c (the new span copies the shift and the mask bit).
static bool splitSpan(PpuWindows* win, i16* shifts, int i, int c) {
  if (win->count >= 5) return false;
  for (int k = win->count; k > i; k--) {
    win->edges[k + 1] = win->edges[k];
    shifts[k] = shifts[k - 1];
  }
  win->edges[i + 1] = (i16)c;
  u8 low = (u8)(win->bits & ((1 << (i + 1)) - 1));
  u8 high = (u8)(win->bits & ~((1 << (i + 1)) - 1));
  u8 same = (u8)((win->bits >> i) & 1);
  win->bits = (u8)(low | (high << 1) | (same << (i + 1)));
  win->count++;
  return true;
}

void PpuApplyMarginGap(const Ppu* ppu, u8 layer, PpuWindows* win, i16* shifts) {
  if (layer > 3) return;
  int ga = ppu->margin_gap_a[layer], gb = ppu->margin_gap_b[layer];
  if ((ga == 0 && gb == 0) || (ppu->extra_left == 0 && ppu->extra_right == 0)) return;
  for (int i = 0; i < win->count; i++)
    if (win->edges[i] < 0 && 0 < win->edges[i + 1]) {
      splitSpan(win, shifts, i, 0);
      break;
    }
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

void PpuWriteOverlayRenderLine(Ppu* ppu, int n, u32 line) {
  if (n < 0 || n > 4 || !ppu->overlay_pixels[n] || !ppu->overlay_pitch[n]) return;
  const PpuOverlayCapture& c = ppu->overlay_captures[n];
  if (!(c.x0 < c.x1 && c.y0 < c.y1 && c.y0 < (int)line && (int)line <= c.y1)) return;
  int w = (int)(ppu->overlay_pitch[n] / 4);
  int h = (w - 256) / 2;
  if (h < 0) h = 0;
  int x0 = c.x0 > -h ? c.x0 : -h;
  int x1 = c.x1 < w - h ? c.x1 : w - h;
  if (x1 > 528 || x0 < -272 || x0 >= x1) return;
  const u16* src = n == 4 ? ppu->overlay_obj_line : ppu->overlay_layer_line[n];
  u32* row = (u32*)((u8*)ppu->overlay_pixels[n] + (size_t)(line - 1) * ppu->overlay_pitch[n]);
  for (int x = x0; x < x1; x++) {
    int ci = src[x + kPpuLineOrigin] & 0xFF;
    u32 out = 0;
    if (ci != 0) {
      u16 col = ppu->cgram[ci];
      out = 0xFF000000u | (u32)ppu->bright_full[col & 31] << 16 | (u32)ppu->bright_full[(col >> 5) & 31] << 8 |
            ppu->bright_full[(col >> 10) & 31];
    }
    row[x + h] = out;
  }
}

// Mode-1 capture of BG1/BG2 colour indexes: the capture switch has no setter in
// this build, so the renderer never reaches here with capture on.
void PpuCaptureBackground_4bpp(Ppu* ppu, u32 line, bool sub, u8 layer) {
  (void)ppu, (void)line, (void)sub, (void)layer;
}

static bool oamBit(const u8* bits, int i) { return (bits[i >> 3] >> (i & 7)) & 1; }

void PpuWsUpdateOamHistory(Ppu* ppu) {
  for (int i = 0; i < 128; i++) {
    u16 w0 = ppu->oam[i * 2];
    int hi = ppu->high_oam[i >> 2] >> ((i & 3) * 2);
    int x = ppu_spriteWideX(ppu, i, (w0 & 0xFF) | ((hi & 1) << 8));
    u32 key = ((u32)((hi >> 1) & 1) << 24) | ((u32)ppu->oam[i * 2 + 1] << 8) | (w0 >> 8);
    if (oamBit(ppu->oam_hist_seen, i) && key == ppu->oam_hist_key[i]) {
      int d = x - ppu->oam_hist_x[i];
      if (d == 0 || d < -31 || d > 31) {
        if (ppu->oam_edge_count[i]) ppu->oam_edge_count[i]--;
      } else {
        ppu->oam_edge_count[i] = 4;
      }
    } else {
      ppu->oam_edge_count[i] = 0;
      ppu->oam_hist_seen[i >> 3] |= (u8)(1 << (i & 7));
    }
    ppu->oam_hist_x[i] = (i16)x;
    ppu->oam_hist_key[i] = key;
  }
}
