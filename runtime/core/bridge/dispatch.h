// Dispatch of 24-bit guest addresses into recompiled routines: lookup in the
// selected program's dispatch table (with the LoROM mirror retry), choice of
// the variant for the current register widths, the WRAM-code guard, fallback
// to the interpreter, and the registry of program modules.
#pragma once
#include <cstdio>

#include "base/program_tables.h"
#include "base/types.h"

struct CpuState;

enum { kProgramModuleMax = 16, kRamGuardWarnSlots = 32 };

// Dispatches that ran compiled code, and dispatches that did not.
extern u64 g_dispatch_found1;
extern u64 g_dispatch_found0;

struct RamGuardWarning {
  u32 pc24;
  u64 count;
};

u32 cpu_dispatch_pc(CpuState* cpu, u32 pc, u16 s);
u32 cpu_dispatch_pc_from(CpuState* cpu, u32 pc, u16 s, u32 from);
u32 cpu_dispatch_call_pc(CpuState* cpu, u32 pc, u32 site);
u32 cpu_dispatch_call_pc_pushed(CpuState* cpu, u32 pc, u32 site, u8 frame, int* out);
u32 cpu_dispatch_pc_paired(CpuState* cpu, u32 pc, u8 frame);
int cpu_dispatch_has_entry(CpuState* cpu, u32 pc);
u32 cpu_dispatch_inline_arg_bytes(u32 pc);
const char* cpu_dispatch_entry_reason(u32 pc, u32 variant);
void cpu_dispatch_found_totals(u64* found, u64* not_found);

// The dispatch log is compiled out of this system.
int cpu_dispatch_log_count();
int cpu_dispatch_log_at(int index, void* out);
void CpuDispatchLogDumpJson(FILE* out);

int cpu_aot_rom_mapping_matches(u32 pc, u32 rom_offset, u32 len);

void cpu_select_program(const DispatchEntry* table, u32 count, const RamRoutineGuard* guards,
                        u32 guard_count);
void cpu_select_interpreted_program();

// The WRAM-code guard's warning table (for tests and reports).
const RamGuardWarning* cpu_dispatch_guard_warnings(u32* count);

int snes_program_module_register(SnesProgramModule* module);
SnesProgramModule* snes_program_module_find(const char* id);
u32 snes_program_module_count();
SnesProgramModule* snes_program_module_at(u32 index);
int snes_program_module_rom_matches(SnesProgramModule* module, const u8* data, size_t size);
void snes_program_module_select(SnesProgramModule* module);
SnesProgramModule* snes_program_module_active();
