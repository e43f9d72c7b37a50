// The host's per-frame binding of the render target and the widescreen margin.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "runtime/ppu/ppu.h"
#include "runtime/ppu/ppu_render.h"

static u8 s_mask_init;

void PpuBeginDrawing(Ppu* ppu, u32* pixels, u32 pitch, u32 render_flags) {
  ppu->pixels = pixels;
  ppu->pitch = pitch;
  ppu->render_flags = render_flags;
  if (!s_mask_init) {
    s_mask_init = 1;
    const char* v = getenv("VELMORA_LAYER_MASK");
    if (v && *v) g_snes_ppu_dbg_layer_mask = (u8)strtoul(v, nullptr, 0);
  }
}

// Per-layer policies live from layer_clamp_mask to window_expansion_sides;
// every new margin starts the frame without them.
static void ppu_clear_layer_policies(Ppu* ppu) {
  size_t first = offsetof(Ppu, layer_clamp_mask);
  size_t last = offsetof(Ppu, window_expansion_sides) + sizeof ppu->window_expansion_sides;
  memset(reinterpret_cast<u8*>(ppu) + first, 0, last - first);
}

void PpuSetExtraSpace(Ppu* ppu, u32 margin) {
  u16 m = (u16)margin;
  if (m > kPpuMaxExtra) m = kPpuMaxExtra;
  ppu->extra_max = ppu->extra_left = ppu->extra_right = m;
  ppu_clear_layer_policies(ppu);
}

void PpuSetExtraSpaceCentered(Ppu* ppu, u32 margin) {
  u16 m = (u16)margin;
  if (m > kPpuMaxExtra) m = kPpuMaxExtra;
  ppu->extra_max = m;
  ppu->extra_left = ppu->extra_right = 0;
  ppu_clear_layer_policies(ppu);
}

// A loaded snapshot starts the sprite margin history afresh.
void PpuResetWidescreenOamHistory(Ppu* ppu) {
  if (!ppu) return;
  ppu->oam_hist_gate = 1;
  ppu->oam_hist_line = -1;
  memset(ppu->oam_hist_x, 0, sizeof ppu->oam_hist_x);
  memset(ppu->oam_hist_key, 0, sizeof ppu->oam_hist_key);
  memset(ppu->oam_hist_seen, 0, sizeof ppu->oam_hist_seen);
  memset(ppu->oam_edge_count, 0, sizeof ppu->oam_edge_count);
}
