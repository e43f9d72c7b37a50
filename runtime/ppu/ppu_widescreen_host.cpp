// Host-facing widescreen configuration: the render target, the margin widths,
// the HUD rules that pin the status display to the outer edges, the sprite
// edge hints and the per-sprite X history behind the left-margin rules. The
// setters only store values; the renderers apply them while drawing.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/env_switch.h"
#include "runtime/ppu/ppu.h"
#include "runtime/ppu/ppu_render.h"

// Stores the host's widescreen settings in the Ppu and keeps a short motion history for each
// sprite. The margin setters fix extra_max first, since PpuSetExtraSideSpace clamps to it, and
// they wipe the per-layer policies, so those have to be set again afterwards. Values out of range
// are clamped or switch the feature off. Two environment switches are read once per process and
// kept in file-level state.
u8 g_snes_ppu_dbg_layer_mask = 0xFF;

static u8 s_mask_init;
static i32 s_ov = -2;  // margin asked for by VELMORA_WS_EXTRA; -2 = not read yet

void PpuBeginDrawing(Ppu* ppu, u32* pixels, u32 pitch, u32 render_flags) {
  ppu->pixels = pixels;
  ppu->pitch = pitch;
  ppu->render_flags = render_flags;
  if (!s_mask_init) {
    s_mask_init = 1;
    const char* v = env_switch_text("VELMORA_LAYER_MASK");
    // Base 0 accepts decimal, 0x hexadecimal and octal text; without the switch the mask stays
    // 0xFF and hides nothing.
    if (v) g_snes_ppu_dbg_layer_mask = (u8)strtoul(v, nullptr, 0);
  }
}

// Per-layer policies live from layer_clamp_mask to window_expansion_sides;
// every new margin starts the frame without them.
static void ppu_clear_layer_policies(Ppu* ppu) {
  // This clears raw bytes from the first field to the end of the last, so the order of the fields
  // in Ppu matters: whatever is declared between the two is zeroed as well.
  size_t first = offsetof(Ppu, layer_clamp_mask);
  size_t last = offsetof(Ppu, window_expansion_sides) + sizeof ppu->window_expansion_sides;
  memset(reinterpret_cast<u8*>(ppu) + first, 0, last - first);
}

static u16 clampMargin(u32 margin) {
  u16 m = (u16)margin;
  return m > kPpuMaxExtra ? (u16)kPpuMaxExtra : m;
}

void PpuSetExtraSpace(Ppu* ppu, u32 margin) {
  u16 m = clampMargin(margin);
  ppu->extra_max = ppu->extra_left = ppu->extra_right = m;
  ppu_clear_layer_policies(ppu);
}

// Reserves the width but leaves both margins closed until PpuSetExtraSideSpace opens them.
void PpuSetExtraSpaceCentered(Ppu* ppu, u32 margin) {
  ppu->extra_max = clampMargin(margin);
  ppu->extra_left = ppu->extra_right = 0;
  ppu_clear_layer_policies(ppu);
}

static i32 clampInt(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

void PpuSetExtraSideSpace(Ppu* ppu, i32 left, i32 right, i32 limit) {
  ppu->extra_left = (u16)clampInt(left, 0, ppu->extra_max);
  ppu->extra_right = (u16)clampInt(right, 0, ppu->extra_max);
  ppu->extra_side_limit = (u8)clampInt(limit, 0, 16);
}

i32 PpuParseExtraOverride(const char* text) {
  if (!text || !*text) return -1;
  errno = 0;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  // Text after the number is ignored, so "40px" gives 40. Negative or missing numbers give -1, and
  // numbers too large give kPpuMaxExtra.
  if (end == text) return -1;  // no number at all
  if (v < 0) return -1;
  if (errno == ERANGE || v > (long)kPpuMaxExtra) return kPpuMaxExtra;
  return (i32)v;
}

i32 PpuWsExtraOverride() {
  // A result of -1 is cached too, which is why "not read yet" needs its own value.
  if (s_ov == -2) s_ov = PpuParseExtraOverride(env_switch_value("VELMORA_WS_EXTRA"));
  return s_ov;
}

void PpuSetWidescreenLineEnhancer(Ppu* ppu, PpuLineEnhancer fn, void* ctx) {
  ppu->line_enhancer = fn;
  ppu->line_enhancer_ctx = fn ? ctx : nullptr;
}

static bool hudColumnsValid(u8 x0, u8 x1) { return x0 != 0 && x0 < x1; }

u8 PpuSetWidescreenHudSplit(Ppu* ppu, u32 lines, u32 x0, u32 x1) {
  u8 a = (u8)x0, b = (u8)x1;
  u8 v = hudColumnsValid(a, b) ? (u8)(lines & 0x7F) : 0;
  // Bit 7 belongs to PpuSetWidescreenHudAlwaysVisible and is kept; the line count has the low
  // seven bits. Invalid columns store a count of 0.
  ppu->hud_split = (u8)((ppu->hud_split & 0x80) | v);
  // The OAM band follows the split, so a different band from PpuSetWsHudOamBand has to be set
  // after this call.
  ppu->hud_oam_band_line = v;
  ppu->hud_band_x0 = a;
  ppu->hud_band_x1 = b;
  return ppu->hud_split;
}

void PpuSetWidescreenHudAlwaysVisible(Ppu* ppu, u32 on) {
  ppu->hud_split = (u8)((ppu->hud_split & 0x7F) | ((on & 1) << 7));
}

void PpuSetWsHudOamBand(Ppu* ppu, u32 line, u32 x0, u32 x1) {
  u8 a = (u8)x0, b = (u8)x1;
  ppu->hud_oam_band_line = hudColumnsValid(a, b) ? (u8)line : 0;
  ppu->hud_band_x0 = a;
  ppu->hud_band_x1 = b;
}

void PpuSetWsHudOamShift(Ppu* ppu, u32 n) {
  u8 c = (u8)n;
  ppu->hud_oam_shift1_first = 0;
  ppu->hud_oam_shift1_count = c > 128 ? 128 : c;
}

// Cuts the range at the last of the 128 sprites: first 120 with count 20 stores 8. An empty range
// or a start past the end stores 0 for both.
static u8 storeShiftRange(u8* first, u8* count, u32 f, u32 c) {
  u8 a = (u8)f, n = (u8)c;
  if (n == 0 || a >= 128) {
    *first = *count = 0;
    return 0;
  }
  *first = a;
  *count = n > 128 - a ? (u8)(128 - a) : n;
  return *count;
}

u8 PpuSetWsHudOamShiftRange(Ppu* ppu, u32 first, u32 count) {
  return storeShiftRange(&ppu->hud_oam_shift1_first, &ppu->hud_oam_shift1_count, first, count);
}

u8 PpuSetWsHudOamShiftRange2(Ppu* ppu, u32 first, u32 count) {
  return storeShiftRange(&ppu->hud_oam_shift2_first, &ppu->hud_oam_shift2_count, first, count);
}

static void storeHints(u8* on, u8* bits, const u8* src) {
  if (src) {
    *on = 1;
    // 16 bytes hold one bit for each of the 128 sprites. They are copied, so the caller's bitmap
    // need not outlive the call.
    memcpy(bits, src, 16);
  } else {
    *on = 0;
    memset(bits, 0, 16);
  }
}

void PpuWsSetOamLeftHints(Ppu* ppu, const u8* bitmap) {
  storeHints(&ppu->oam_left_hints_on, ppu->oam_left_hints, bitmap);
}

void PpuWsSetOamRightHints(Ppu* ppu, const u8* bitmap) {
  storeHints(&ppu->oam_right_hints_on, ppu->oam_right_hints, bitmap);
}

// A loaded snapshot starts the sprite margin history afresh.
void PpuResetWidescreenOamHistory(Ppu* ppu) {
  if (!ppu) return;
  ppu->oam_hist_gate = 1;
  ppu->oam_hist_line = -1;
  memset(ppu->oam_hist_x, 0, sizeof ppu->oam_hist_x);
  memset(ppu->oam_hist_key, 0, sizeof ppu->oam_hist_key);
  // With the seen bits cleared, the next PpuWsUpdateOamHistory takes each sprite as new and does
  // not compare it with an old position.
  memset(ppu->oam_hist_seen, 0, sizeof ppu->oam_hist_seen);
  memset(ppu->oam_edge_count, 0, sizeof ppu->oam_edge_count);
}

static bool oamBit(const u8* bits, int i) { return (bits[i >> 3] >> (i & 7)) & 1; }

void PpuWsUpdateOamHistory(Ppu* ppu) {
  for (int i = 0; i < 128; i++) {
    u16 w0 = ppu->oam[i * 2];
    // Each high OAM byte holds two bits for each of four sprites, X bit 8 and then the size:
    // sprite 5 is in byte 1, shifted by 2.
    int hi = ppu->high_oam[i >> 2] >> ((i & 3) * 2);
    int x = ppu_spriteWideX(ppu, i, (w0 & 0xFF) | ((hi & 1) << 8));
    // The key joins size, tile, attributes and Y. When any of them changes the slot counts as a
    // new sprite, so its jump in X is not taken for motion.
    u32 key = ((u32)((hi >> 1) & 1) << 24) | ((u32)ppu->oam[i * 2 + 1] << 8) | (w0 >> 8);
    if (oamBit(ppu->oam_hist_seen, i) && key == ppu->oam_hist_key[i]) {
      int d = x - ppu->oam_hist_x[i];
      // A move of 1 to 31 pixels either way sets the count to 4; standing still or a larger jump
      // lets it run down by one per update.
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
