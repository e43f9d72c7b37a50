// Cx4 board. The HG51B core is not built yet: the chip is halted, never owns
// the bus or raises an IRQ, its window reads 0 and ignores writes, and the
// record keeps only its save-state blocks.
#pragma once
#include "base/types.h"
#include "base/saveload.h"

constexpr u32 kCx4StateBlockSize = 4337;

struct Cx4 {
  const u8* rom;
  u32 romSize;
  u8* ram;
  u32 ramSize;
  u64 lastMasterClock;  // streamed by cx4_saveload_clock
  u8 state[kCx4StateBlockSize];
};

Cx4* cx4_create(const u8* rom, u32 romSize, u8* ram, u32 ramSize);
void cx4_reset(Cx4* cx4);
void cx4_destroy(Cx4* cx4);
int cx4_load_firmware(Cx4* cx4, const char* rom_path);
void cx4_sync(Cx4* cx4, u64 masterClock);
u8 cx4_read(Cx4* cx4, u32 address);
void cx4_write(Cx4* cx4, u32 address, u8 value);
u8* cx4_ram_ptr(Cx4* cx4, u32 address);
bool cx4_owns_bus(Cx4* cx4);
u8 cx4_read_vector_override(Cx4* cx4, u32 address);
int cx4_irq_pending(Cx4* cx4);
void cx4_irq_acknowledge(Cx4* cx4);
int cx4_firmware_loaded(Cx4* cx4);
void cx4_saveload(Cx4* cx4, SaveLoadInfo* stream);
void cx4_saveload_clock(Cx4* cx4, SaveLoadInfo* stream);
