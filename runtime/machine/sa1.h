// SA-1 coprocessor board. The SA-1 core is not built yet: the record keeps
// only its save-state block, and the S-CPU sees an idle chip whose bus reads
// return the open-bus value.
#pragma once
#include "base/types.h"
#include "base/saveload.h"

constexpr u32 kSa1StateBlockSize = 2238;

struct Sa1 {
  const u8* rom;
  u32 romSize;
  u8* bwram;
  u32 bwramSize;
  u32 cpuBusAddress;
  u8 state[kSa1StateBlockSize];  // streamed so saves keep the block's size
};

Sa1* sa1_create(const u8* rom, u32 romSize, u8* bwram, u32 bwramSize);
void sa1_destroy(Sa1* sa1);
void sa1_reset(Sa1* sa1);
u8 sa1_cpu_read(Sa1* sa1, u8 bank, u16 address, u8 openBus);
void sa1_cpu_write(Sa1* sa1, u8 bank, u16 address, u8 value);
u8* sa1_cpu_memory_ptr(Sa1* sa1, u8 bank, u16 address);
int sa1_cpu_irq_pending(Sa1* sa1);
void sa1_sync(Sa1* sa1, u64 masterClock);
void sa1_set_cpu_bus_address(Sa1* sa1, u32 address);
u64 sa1_instructions_executed(Sa1* sa1);
u64 sa1_master_clock(Sa1* sa1);
void sa1_saveload(Sa1* sa1, SaveLoadInfo* stream);
