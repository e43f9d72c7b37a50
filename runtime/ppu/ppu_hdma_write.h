// The PPU side of HDMA: all the bytes of an HDMA line reach the PPU with the
// beam standing still, so what ppu_write works out from the beam for each byte
// (whose PPU it is, the line the raster record keeps the write with) is worked
// out once for the line.
#pragma once
#include "base/types.h"

struct Ppu;

// The most bytes of one HDMA line: 8 channels of 4.
enum { kPpuHdmaMaxBytes = 32 };

// What ppu_write does with each of `count` HDMA bytes in order: values[i] to
// $2100 + regs[i]. Called while the writes are tagged kPpuWlogHdma.
void ppu_writeHdma(Ppu* ppu, const u8* regs, const u8* values, int count);

// Raster record entries of ppu_writeHdma (ppu_raster.cpp).
// The line the record keeps a write made now with, the beam at (h, v).
u16 ppu_rasterWriteLineAt(u16 h, u16 v);
// ppu_rasterRecord of each of `count` HDMA writes in order, their record line known.
void ppu_rasterRecordHdma(u16 record_line, const u16* addresses, const u8* values, int count);
// ppu_rasterRecordMemory of an HDMA write at a known beam and record line.
void ppu_rasterRecordMemoryHdma(u8 kind, u16 index, u16 before, u16 after, u16 beam_line, u16 record_line);
