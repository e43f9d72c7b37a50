// Counts of the PPU's memory changes while a frame is drawn (see
// ppu_draw_watch.h): the comparison with what the memories held at the last
// begin or end.
#include "runtime/ppu/ppu_draw_watch.h"

#include <cstring>
#include <memory>
#include <new>

thread_local PpuDrawWatch t_ppu_draw_watch;

namespace {

constexpr int kPartWords = (int)kPpuVramWords / (int)kPpuWatchParts;

// What the memories held at the last begin or end on this thread.
struct Held {
  bool valid;
  u16 vram[kPpuVramWords];
  u16 cgram[256];
  u16 oam[256];
  u8 high_oam[32];
};
thread_local std::unique_ptr<Held> t_held;

// Counts each VRAM part of `parts` that differs from what was held, and holds it now.
void checkParts(const Ppu* ppu, Held& h, u32 parts) {
  PpuDrawWatch& w = t_ppu_draw_watch;
  for (; parts; parts &= parts - 1) {
    int part = __builtin_ctz(parts);
    const u16* now = ppu->vram + part * kPartWords;
    u16* held = h.vram + part * kPartWords;
    if (h.valid && memcmp(now, held, kPartWords * sizeof(u16)) == 0) continue;
    memcpy(held, now, kPartWords * sizeof(u16));
    w.vram[part]++;
    w.vram_all++;
  }
}

// Counts every memory that differs from what was held, and holds it now. At
// the begin (no `since`) the VRAM parts are left to be compared when asked
// for; at the end, `since` holds the counts at the drawing's begin: a part
// whose count has not moved since then was not written in the drawing, and
// is compared at the next one.
bool countChanges(const Ppu* ppu, const PpuDrawWatch* since) {
  if (!t_held) {
    t_held.reset(new (std::nothrow) Held());
    if (!t_held) return false;
  }
  Held& h = *t_held;
  PpuDrawWatch& w = t_ppu_draw_watch;
  u32 moved = 0;
  if (since)
    for (int part = 0; part < kPpuWatchParts; part++)
      if (since->vram[part] != w.vram[part]) moved |= 1u << part;
  if (!h.valid)
    checkParts(ppu, h, ~0u);
  else if (since)
    checkParts(ppu, h, moved);
  w.unchecked = since || !h.valid ? 0 : ~0u;
  if (!(h.valid && since && since->cgram == w.cgram) &&
      (!h.valid || memcmp(h.cgram, ppu->cgram, sizeof h.cgram) != 0)) {
    memcpy(h.cgram, ppu->cgram, sizeof h.cgram);
    w.cgram++;
  }
  if (!(h.valid && since && since->oam == w.oam) &&
      (!h.valid || memcmp(h.oam, ppu->oam, sizeof h.oam) != 0 ||
       memcmp(h.high_oam, ppu->high_oam, sizeof h.high_oam) != 0)) {
    memcpy(h.oam, ppu->oam, sizeof h.oam);
    memcpy(h.high_oam, ppu->high_oam, sizeof h.high_oam);
    w.oam++;
  }
  h.valid = true;
  return true;
}

// The counts when the drawing began.
thread_local PpuDrawWatch t_begun;

}  // namespace

void ppu_drawWatchCheck(u32 parts) {
  PpuDrawWatch& w = t_ppu_draw_watch;
  w.unchecked &= ~parts;
  if (w.ppu && t_held) checkParts(w.ppu, *t_held, parts);
}

void ppu_drawWatchBegin(const Ppu* ppu) {
  t_ppu_draw_watch.ppu = nullptr;
  if (!ppu || !countChanges(ppu, nullptr)) return;
  t_ppu_draw_watch.ppu = ppu;
  t_ppu_draw_watch.frames++;
  t_begun = t_ppu_draw_watch;
}

void ppu_drawWatchEnd(const Ppu* ppu) {
  if (!ppu || t_ppu_draw_watch.ppu != ppu) return;
  t_ppu_draw_watch.ppu = nullptr;
  countChanges(ppu, &t_begun);
}
