/*
 * Wraps the caller's ROM and RAM buffers in a heap record. Freeing the record leaves both buffers
 * alone. With a missing record, pointer or size, ROM reads 0, RAM reads the caller's openBus value
 * and writes are dropped.
 */
#include "runtime/machine/superfx.h"

#include <cstdlib>

SuperFx* superfx_create(const u8* rom, u32 romSize, u8* ram, u32 ramSize) {
  // Zeroed memory gives the save-state block defined contents before its first save.
  SuperFx* gsu = static_cast<SuperFx*>(calloc(1, sizeof(SuperFx)));
  if (!gsu) return nullptr;
  gsu->rom = rom;
  gsu->romSize = romSize;
  gsu->ram = ram;
  gsu->ramSize = ramSize;
  return gsu;
}

void superfx_reset(SuperFx*) {}
void superfx_destroy(SuperFx* gsu) { free(gsu); }
void superfx_sync(SuperFx*, u64) {}
int superfx_is_running(SuperFx*) { return 0; }
u8 superfx_cpu_read_io(SuperFx*, u16) { return 0; }
void superfx_cpu_write_io(SuperFx*, u16, u8) {}

// ROM and RAM sizes are powers of two, so a mask wraps the offset.
u8 superfx_cpu_read_rom(SuperFx* gsu, u32 offset) {
  if (!gsu || !gsu->rom || !gsu->romSize) return 0;
  // With 0x8000 bytes of ROM, offset 0x8005 reads byte 5.
  return gsu->rom[offset & (gsu->romSize - 1)];
}

u8 superfx_cpu_read_ram(SuperFx* gsu, u32 offset, u8 openBus) {
  if (!gsu || !gsu->ram || !gsu->ramSize) return openBus;
  return gsu->ram[offset & (gsu->ramSize - 1)];
}

void superfx_cpu_write_ram(SuperFx* gsu, u32 offset, u8 value) {
  if (gsu && gsu->ram && gsu->ramSize) gsu->ram[offset & (gsu->ramSize - 1)] = value;
}

void superfx_saveload(SuperFx* gsu, SaveLoadInfo* stream) {
  if (gsu && stream) saveload_bytes(stream, gsu->state, sizeof(gsu->state));
}
