/*
 * Keeps a record with the ROM pointer, its size and a save-state block, while the register,
 * mapping, DMA and CPU read calls ignore it and give fixed answers: 0, false or the offset
 * 0xFFFFFFFF.
 */
#include "runtime/machine/sdd1.h"

#include <cstdlib>

Sdd1* sdd1_create(const u8* rom, u32 romSize) {
  Sdd1* sdd1 = static_cast<Sdd1*>(calloc(1, sizeof(Sdd1)));
  if (!sdd1) return nullptr;
  sdd1->rom = rom;
  sdd1->romSize = romSize;
  return sdd1;
}

void sdd1_reset(Sdd1*) {}
void sdd1_destroy(Sdd1* sdd1) { free(sdd1); }
void sdd1_sync(Sdd1*, u64) {}
void sdd1_saveload(Sdd1* sdd1, SaveLoadInfo* stream) {
  // The block starts as zeros from calloc and changes only here.
  if (sdd1 && stream) saveload_bytes(stream, sdd1->state, sizeof(sdd1->state));
}
u8 sdd1_read(Sdd1*, u16) { return 0; }
void sdd1_write(Sdd1*, u16, u8) {}
void sdd1_dma_channel_write(Sdd1*, u16, u8) {}
u32 sdd1_mmc_offset(Sdd1*, u32) { return 0xFFFFFFFFu; }
u8 sdd1_mmc_read(Sdd1*, u32) { return 0; }
u32 sdd1_lorom_window_offset(Sdd1*, u8, u16) { return 0xFFFFFFFFu; }
void sdd1_dma_init(Sdd1*, int, u32, u16) {}
bool sdd1_dma_active(Sdd1*, int) { return false; }
u8 sdd1_dma_get_byte(Sdd1*, int) { return 0; }
bool sdd1_cpu_read(Sdd1*, u32, u8*) { return false; }
