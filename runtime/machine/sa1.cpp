/*
 * Keeps an allocated record behind the SA-1 interface and runs no coprocessor code. After creation
 * only the bus address setter and a state load change it; both ignore a null record. The ROM and
 * BW-RAM pointers are borrowed, so sa1_destroy frees the record alone.
 */
#include "runtime/machine/sa1.h"

#include <cstdlib>

Sa1* sa1_create(const u8* rom, u32 romSize, u8* bwram, u32 bwramSize) {
  Sa1* sa1 = static_cast<Sa1*>(calloc(1, sizeof(Sa1)));
  if (!sa1) return nullptr;
  sa1->rom = rom;
  sa1->romSize = romSize;
  sa1->bwram = bwram;
  sa1->bwramSize = bwramSize;
  return sa1;
}

void sa1_destroy(Sa1* sa1) { free(sa1); }
void sa1_reset(Sa1*) {}
u8 sa1_cpu_read(Sa1*, u8, u16, u8 openBus) { return openBus; }
void sa1_cpu_write(Sa1*, u8, u16, u8) {}
u8* sa1_cpu_memory_ptr(Sa1*, u8, u16) { return nullptr; }
int sa1_cpu_irq_pending(Sa1*) { return 0; }
void sa1_sync(Sa1*, u64) {}
void sa1_set_cpu_bus_address(Sa1* sa1, u32 address) {
  if (sa1) sa1->cpuBusAddress = address & 0xFFFFFF;
}
u64 sa1_instructions_executed(Sa1*) { return 0; }
u64 sa1_master_clock(Sa1*) { return 0; }
void sa1_saveload(Sa1* sa1, SaveLoadInfo* stream) {
  if (sa1 && stream) saveload_bytes(stream, sa1->state, sizeof(sa1->state));
}
