// S-DD1 decompressor and memory controller board. The decompressor is not
// built yet: the record keeps only its save-state block; the chip reports no
// active stream and its memory controller declines every address, so the
// cartridge falls back to the plain LoROM mapping.
#pragma once
#include "base/types.h"
#include "base/saveload.h"

constexpr u32 kSdd1StateBlockSize = 118;

struct Sdd1 {
  const u8* rom;
  u32 romSize;
  u8 state[kSdd1StateBlockSize];
};

Sdd1* sdd1_create(const u8* rom, u32 romSize);
void sdd1_reset(Sdd1* sdd1);
void sdd1_destroy(Sdd1* sdd1);
void sdd1_sync(Sdd1* sdd1, u64 masterClock);
void sdd1_saveload(Sdd1* sdd1, SaveLoadInfo* stream);
u8 sdd1_read(Sdd1* sdd1, u16 address);
void sdd1_write(Sdd1* sdd1, u16 address, u8 value);
void sdd1_dma_channel_write(Sdd1* sdd1, u16 address, u8 value);
u32 sdd1_mmc_offset(Sdd1* sdd1, u32 address24);
u8 sdd1_mmc_read(Sdd1* sdd1, u32 address24);
u32 sdd1_lorom_window_offset(Sdd1* sdd1, u8 bank, u16 address16);
void sdd1_dma_init(Sdd1* sdd1, int channel, u32 address24, u16 size);
bool sdd1_dma_active(Sdd1* sdd1, int channel);
u8 sdd1_dma_get_byte(Sdd1* sdd1, int channel);
bool sdd1_cpu_read(Sdd1* sdd1, u32 address24, u8* out);
