/*
 * Allocates and frees the chip's record and streams its two saved blocks, the state bytes and the
 * last master clock. The ROM and RAM pointers are stored but not used here. The bus, sync and IRQ
 * calls take no part in this flow.
 */
#include "runtime/machine/cx4.h"

#include <cstdlib>

Cx4* cx4_create(const u8* rom, u32 romSize, u8* ram, u32 ramSize) {
  // Zeroed memory gives the state block defined bytes even when it is saved before any load.
  Cx4* cx4 = static_cast<Cx4*>(calloc(1, sizeof(Cx4)));
  if (!cx4) return nullptr;
  cx4->rom = rom;
  cx4->romSize = romSize;
  cx4->ram = ram;
  cx4->ramSize = ramSize;
  return cx4;
}

void cx4_reset(Cx4* cx4) {
  if (cx4) cx4->lastMasterClock = 0;
}
void cx4_destroy(Cx4* cx4) { free(cx4); }
// Succeeds for any record without using the path.
int cx4_load_firmware(Cx4* cx4, const char*) { return cx4 ? 1 : 0; }
void cx4_sync(Cx4*, u64) {}
u8 cx4_read(Cx4*, u32) { return 0; }
void cx4_write(Cx4*, u32, u8) {}
u8* cx4_ram_ptr(Cx4*, u32) { return nullptr; }
bool cx4_owns_bus(Cx4*) { return false; }
u8 cx4_read_vector_override(Cx4*, u32) { return 0; }
int cx4_irq_pending(Cx4*) { return 0; }
void cx4_irq_acknowledge(Cx4*) {}
int cx4_firmware_loaded(Cx4*) { return 0; }
void cx4_saveload(Cx4* cx4, SaveLoadInfo* stream) {
  if (cx4 && stream) saveload_bytes(stream, cx4->state, sizeof(cx4->state));
}
void cx4_saveload_clock(Cx4* cx4, SaveLoadInfo* stream) {
  if (cx4 && stream) saveload_bytes(stream, &cx4->lastMasterClock, sizeof(cx4->lastMasterClock));
}
