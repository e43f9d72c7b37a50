// A byte stored into work RAM as the guest bus stores it: the byte, the
// stage-window hook and the debugger's store observer. Shared by the bus and
// the interpreter bridge's direct store.
#pragma once
#include "base/program_tables.h"
#include "base/types.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/cpu/interp816.h"

// off is the offset into the 128 KB of work RAM.
[[gnu::always_inline]] inline void cpu_wram_store_byte(CpuState* cpu, u32 off, u8 value) {
  u8 old = cpu->ram[off];
  cpu->ram[off] = value;
  if (g_stage_window_store_hook && off >= 0x1E72 && off <= 0x1E79) g_stage_window_store_hook(off, g_interp816_cur_pc);
  debug_on_wram_write_byte(off, old, value);
}
