// The shared 65816 register record that recompiled code and the interpreter
// bridge run on, and the guest bus as recompiled code sees it: byte and word
// accesses by bank and address, SRAM mapping, region speeds and the paced
// accessors that charge those speeds to the guest master clock.
#pragma once
#include "base/types.h"

struct CpuState {
  u16 A;  // both bytes kept whatever the width
  u16 X;
  u16 Y;
  u16 S;
  u16 D;
  u8 DB;
  u8 PB;
  // Size of the return address the caller of the current recompiled entry
  // pushed: 2 near (JSR), 3 long (JSL), 0 reached by a jump, 1 old boolean form.
  u8 host_return_valid;
  // Packed status, refreshed from the flag bytes when a frame is pushed or state
  // is written back; the flag bytes below are the source of truth.
  u8 P;
  u8 m;  // 1 = 8-bit accumulator/memory
  u8 x;  // 1 = 8-bit index
  u8 e;
  u8 n;
  u8 v;
  u8 z;
  u8 c;
  u8 i;
  u8 d;
  u8 open_bus;  // last byte that crossed the data bus through the accessors
  u8 stopped;   // STP executed: the CPU runs nothing, interrupts included, until reset
  u8* ram;      // 128 KB work RAM (normally g_ram); not owned
  u64 cycles;   // CPU cycles run by the interpreter bridge
  u64 master;   // master clock of the guest CPU
  u64 bus_master;  // master clock at the bridge's last machine/coprocessor sync
};

extern CpuState g_cpu;

// Called after stores into the stage-window WRAM bytes (see cpu_write8/16).
typedef void (*CpuStageWindowStoreHook)(u32 wram_offset, u32 pc24);
extern CpuStageWindowStoreHook g_stage_window_store_hook;

// Register-window touches, counted for pacing; the APU counter is consumed by
// the APU pacing.
extern u64 g_main_cpu_cycles_estimate;
extern u64 g_apu_pace_cycles_estimate;

// Power-on state: S=$01FF, P=$34 (emulation, 8-bit widths, IRQs masked).
void cpu_state_init(CpuState* cpu, u8* ram);

// Master clocks of one access at the address: 6, 8 or 12.
u32 cpu_region_speed(u32 addr24);

u8 cpu_read8(CpuState* cpu, u8 bank, u16 addr);
u16 cpu_read16(CpuState* cpu, u8 bank, u16 addr);
void cpu_write8(CpuState* cpu, u8 bank, u16 addr, u8 value);
void cpu_write16(CpuState* cpu, u8 bank, u16 addr, u16 value);

// Byte offset into g_sram, or -1 when the address is not battery RAM.
int cpu_sram_offset(u8 bank, u16 addr);

// As the plain forms, after adding the access time to cpu->master.
u8 cpu_read8_paced(CpuState* cpu, u8 bank, u16 addr);
u16 cpu_read16_paced(CpuState* cpu, u8 bank, u16 addr);
void cpu_write8_paced(CpuState* cpu, u8 bank, u16 addr, u8 value);
void cpu_write16_paced(CpuState* cpu, u8 bank, u16 addr, u16 value);

void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook hook);
void cpu_dbg_funcname();
