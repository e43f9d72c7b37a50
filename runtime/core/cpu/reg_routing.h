// The register window ($2000-$5FFF of banks $00-$3F/$80-$BF) as recompiled
// code and the interpreter bridge reach it: each access is dispatched by
// address to the PPU, the APU ports, the WRAM port, the S-CPU registers, DMA,
// the joypads, MSU-1 and the cartridge's coprocessor registers.
#pragma once
#include "base/types.h"

// FastROM bit, kept from writes to $420D.
extern u8 g_memsel;

void WriteReg(u16 addr, u8 value);
// Unmapped registers return open_bus.
u8 ReadRegOpenBus(u16 addr, u8 open_bus);
// ReadRegOpenBus with the CPU's open-bus byte; does not update it.
u8 ReadReg(u16 addr);
u16 ReadRegWord(u16 addr);
void WriteRegWord(u16 addr, u16 value);
