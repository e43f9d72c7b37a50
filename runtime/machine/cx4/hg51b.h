// HG51B instruction core of the Cx4: what the interface (cx4.cpp) calls.
#pragma once
#include "runtime/machine/cx4/cx4.h"

// Charges k cycles; a pending bus transfer counts down and completes at 0.
void cx4_step(Cx4* cx4, u32 cycles);
// Makes the page for PB and the cache base current, loading it when neither
// page holds it. False when both pages are locked and neither matches.
bool cx4_cache(Cx4* cx4);
// Fetches and runs one instruction.
void cx4_execute(Cx4* cx4);
// Stops the chip; raises the IRQ unless it is disabled.
void cx4_halt(Cx4* cx4);
// The chip's view of the cartridge bus (24-bit address).
u8 cx4_bus_read(Cx4* cx4, u32 address);
void cx4_bus_write(Cx4* cx4, u32 address, u8 value);
// Cycles one bus access to the address costs.
u32 cx4_bus_wait(const Cx4* cx4, u32 address);
bool cx4_bus_is_rom(u32 address);
bool cx4_bus_is_ram(u32 address);
u32 cx4_read_register(Cx4* cx4, u8 number);
void cx4_write_register(Cx4* cx4, u8 number, u32 value);

// Register window of the interface, by address & 0x3FF ($7F40 is 0x340).
u8 cx4_io_read(Cx4* cx4, u32 reg);
void cx4_io_write(Cx4* cx4, u32 reg, u8 value);
