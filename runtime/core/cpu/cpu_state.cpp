// The runtime's one guest CPU register record.
#include "runtime/core/cpu/cpu_state.h"

// Static storage starts it all zero, so ram is null until cpu_state_init runs.
CpuState g_cpu;
CpuStageWindowStoreHook g_stage_window_store_hook;

void cpu_state_init(CpuState* cpu, u8* ram) {
  cpu->A = cpu->X = cpu->Y = 0;
  cpu->S = 0x01FF;
  cpu->D = 0;
  cpu->DB = cpu->PB = 0;
  cpu->host_return_valid = 0;
  // $34 has bits 5, 4 and 2 set, which agrees with the m, x and i bytes stored below.
  cpu->P = 0x34;
  cpu->m = cpu->x = cpu->e = 1;
  cpu->n = cpu->v = cpu->z = cpu->c = 0;
  cpu->i = 1;
  cpu->d = 0;
  cpu->open_bus = 0;
  cpu->stopped = 0;
  cpu->ram = ram;
  cpu->cycles = cpu->master = cpu->bus_master = 0;
}

void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook hook) { g_stage_window_store_hook = hook; }

void cpu_dbg_funcname() {}
