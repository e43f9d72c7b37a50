// SuperFX (GSU) board. The GSU core is not built yet: the chip never runs, so
// the 65816 sees the cartridge ROM and RAM directly, its register window reads
// 0 and ignores writes, and the record keeps only its save-state block.
#pragma once
#include "base/types.h"
#include "base/saveload.h"

constexpr u32 kSuperFxStateBlockSize = 696;

struct SuperFx {
  const u8* rom;
  u32 romSize;
  u8* ram;
  u32 ramSize;
  u8 state[kSuperFxStateBlockSize];
};

SuperFx* superfx_create(const u8* rom, u32 romSize, u8* ram, u32 ramSize);
void superfx_reset(SuperFx* gsu);
void superfx_destroy(SuperFx* gsu);
void superfx_sync(SuperFx* gsu, u64 masterClock);
int superfx_is_running(SuperFx* gsu);
// The GSU raised its IRQ to the S-CPU (it never does while the core is absent).
int superfx_irq_pending(SuperFx* gsu);
u8 superfx_cpu_read_io(SuperFx* gsu, u16 address);
void superfx_cpu_write_io(SuperFx* gsu, u16 address, u8 value);
u8 superfx_cpu_read_rom(SuperFx* gsu, u32 offset);
u8 superfx_cpu_read_ram(SuperFx* gsu, u32 offset, u8 openBus);
void superfx_cpu_write_ram(SuperFx* gsu, u32 offset, u8 value);
void superfx_saveload(SuperFx* gsu, SaveLoadInfo* stream);

// One GSU job: start and stop master clock (stop 0 while running), start PC.
struct SuperFxJob {
  u64 start_master;
  u64 stop_master;
  u32 pc24;
};
// Copies up to `max` of the most recent jobs; returns the count.
int superfx_job_log(SuperFx* gsu, SuperFxJob* out, int max);
