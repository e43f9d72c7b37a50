// Counts of the PPU's memory changes while a frame is drawn. From
// ppu_drawWatchBegin to ppu_drawWatchEnd the frame driver draws the lines of
// one frame, and the memories change only through the PPU's own write paths
// (its data ports and the raster replay), which count here what they change:
// each 1K-word part of VRAM, CGRAM, and OAM with high OAM. A renderer cache
// keeps the count it was made under and, while the count stands, trusts what
// it holds without comparing memory again. Begin and end compare the memories
// with what they held at the last of these calls and count what differs, so
// changes made in between, in any way, count too.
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
};
extern thread_local PpuDrawWatch t_ppu_draw_watch;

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
