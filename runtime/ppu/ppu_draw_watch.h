// Counts of the PPU's memory changes while a frame is drawn. From
// ppu_drawWatchBegin to ppu_drawWatchEnd the frame driver draws the lines of
// one frame, and the memories change only through the PPU's own write paths
// (its data ports and the raster replay), which count here what they change:
// each 1K-word part of VRAM, CGRAM, and OAM with high OAM. A renderer cache
// keeps the count it was made under and, while the count stands, trusts what
// it holds without comparing memory again. Begin and end compare the memories
// with what they held at the last of these calls and count what differs, so
// changes made in between, in any way, count too. A VRAM part is compared the
// first time in a drawing that its count is asked for (ppu_drawWatchParts,
// ppu_drawWatchVramAll), so parts no cache relies on cost nothing.
#pragma once
#include "runtime/ppu/ppu.h"

enum { kPpuWatchParts = 32, kPpuWatchPartShift = 10 };  // VRAM parts of 1024 words

struct PpuDrawWatch {
  const Ppu* ppu;  // the PPU being drawn; null outside a frame's drawing
  u64 vram[kPpuWatchParts];  // changes of VRAM words 1024 x i .. 1024 x i + 1023
  u64 vram_all;              // their sum
  u64 cgram;
  u64 oam;         // OAM and high OAM
  u64 frames;      // drawings begun on this thread
  u32 unchecked;   // bit i: VRAM part i not yet compared in this drawing
};
extern thread_local PpuDrawWatch t_ppu_draw_watch;

// Compares the VRAM parts of `parts` (bits) with what was held and counts those that differ.
void ppu_drawWatchCheck(u32 parts);

// VRAM parts lo..hi as bits (none when lo > hi).
static inline u32 ppu_drawWatchPartBits(int lo, int hi) {
  return lo > hi ? 0u : (u32)(((u64)2 << hi) - ((u64)1 << lo));
}

// Compares the parts of `parts` not yet compared in this drawing.
static inline void ppu_drawWatchCompare(u32 parts) {
  PpuDrawWatch& w = t_ppu_draw_watch;
  if (w.unchecked & parts) ppu_drawWatchCheck(w.unchecked & parts);
}

// Changes counted in VRAM parts lo..hi, comparing the parts not yet compared.
static inline u64 ppu_drawWatchParts(int lo, int hi) {
  ppu_drawWatchCompare(ppu_drawWatchPartBits(lo, hi));
  u64 count = 0;
  for (int part = lo; part <= hi; part++) count += t_ppu_draw_watch.vram[part];
  return count;
}

// Changes counted in all of VRAM, comparing the parts not yet compared.
static inline u64 ppu_drawWatchVramAll() {
  PpuDrawWatch& w = t_ppu_draw_watch;
  if (w.unchecked) ppu_drawWatchCheck(w.unchecked);
  return w.vram_all;
}

static inline bool ppu_drawWatched(const Ppu* ppu) { return ppu && t_ppu_draw_watch.ppu == ppu; }

// A write path changed a memory word; kind as for ppu_rasterRecordMemory,
// index the VRAM word for VRAM.
static inline void ppu_drawWatchWrite(const Ppu* ppu, u8 kind, u16 index) {
  PpuDrawWatch& w = t_ppu_draw_watch;
  if (w.ppu != ppu) return;
  if (kind == kPpuRasterVram) {
    w.vram[(index >> kPpuWatchPartShift) & (kPpuWatchParts - 1)]++;
    w.vram_all++;
  } else if (kind == kPpuRasterCgram)
    w.cgram++;
  else
    w.oam++;
}
