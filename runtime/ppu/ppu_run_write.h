// Runs of PPU writes made with the beam standing still: the bytes of an HDMA
// line, and those of a general DMA where the clock within the line changes
// nothing they do. What ppu_write works out from the beam for each byte
// (whose PPU it is, the line the raster record keeps the write with) is
// worked out once for the run.
#pragma once
#include "base/types.h"

struct Ppu;

// The most bytes of one HDMA line: 8 channels of 4.
enum { kPpuHdmaMaxBytes = 32 };

// What ppu_write does with each of `count` HDMA bytes in order: values[i] to
// $2100 + regs[i]. Called while the writes are tagged kPpuWlogHdma.
void ppu_writeHdma(Ppu* ppu, const u8* regs, const u8* values, int count);

// Whether the bytes of a general DMA written to `ppu` from the current slot
// on (the beam standing still, the slots only later) come out the same at
// every one of them. Off the machine, while the beam does not follow the CPU
// clock or past the lines the PPU draws, nothing they do depends on the clock
// within the line; on a drawn line in forced blank (while the transfer does
// not write INIDISP) only the raster record's line does, which stays put from
// the first pixel on.
enum PpuDmaRun : u8 {
  kPpuDmaRunSteady,  // from this slot on
  kPpuDmaRunNotYet,  // not at this slot, from a later one perhaps
  kPpuDmaRunByByte,  // not in this transfer while the beam stands here
};
PpuDmaRun ppu_dmaRun(Ppu* ppu, bool writes_inidisp);
// What ppu_write does with each of `count` general DMA bytes in order, where
// ppu_dmaRun finds them steady. Called while the writes are tagged kPpuWlogDma.
void ppu_writeDmaRun(Ppu* ppu, const u8* regs, const u8* values, int count);
// The same for `count` bytes all to $2100 + reg.
void ppu_writeDmaRunTo(Ppu* ppu, u8 reg, const u8* values, int count);

// Raster record entries of the runs (ppu_raster.cpp).
// The line the record keeps a write made now with, the beam at (h, v).
u16 ppu_rasterWriteLineAt(u16 h, u16 v);
// ppu_rasterRecord of each of `count` writes in order, their record line known.
void ppu_rasterRecordAt(u16 record_line, const u16* addresses, const u8* values, int count);
// ppu_rasterRecordMemory of a write at a known beam and record line.
void ppu_rasterRecordMemoryAt(u8 kind, u16 index, u16 before, u16 after, u16 beam_line, u16 record_line);
