// Types of recompiled game code and the tables generated code supplies. A build
// without generated code links the sentinel tables of base/game_link_tables.cpp.
#pragma once
#include "base/types.h"

struct CpuState;

// A recompiled guest routine. Returns 0 when it returned normally, 0x40000000
// while a yield unwind is in progress, any other value a return-skip count.
typedef u32 (*RecompFunc)(CpuState* cpu);
// The status every routine returns unchanged while a yield unwind is in progress.
inline constexpr u32 kRecompStatusYieldUnwind = 0x40000000u;

// One row of a dispatch table, sorted by pc24. fn is indexed by (M << 1) | X.
struct DispatchEntry {
  u32 pc24;
  RecompFunc fn[4];
  u8 inline_arg_bytes;
};

// One row of a WRAM-code guard table: FNV-1a of the bytes as compiled.
struct RamRoutineGuard {
  u32 pc24;
  u32 len;
  u32 fnv;
};

// A registered program of recompiled code.
struct SnesProgramModule {
  const char* id;
  const void* reserved;
  const DispatchEntry* dispatch;
  u32 dispatch_count;
  const RamRoutineGuard* guards;
  u32 guard_count;
  u32 rom_size;  // 0 = any size
  u8 rom_sha256[32];
};

// Built-in tables (generated code overrides the sentinel definitions).
extern const DispatchEntry g_dispatch_table[];
extern const u32 g_dispatch_table_count;
extern const RamRoutineGuard g_ram_routine_guards[];
extern const u32 g_ram_routine_guard_count;

// CPU clock scale in 1/256 applied by the interpreter bridge to guest time.
extern u32 g_snes_cpu_clock_q8;

// Debug hooks of the game module; empty in this system.
void debug_on_block_enter(u32 pc24, u16 a, u16 x, u16 y);
void debug_on_wram_write_byte(u32 wram_offset, u8 old_value, u8 new_value);
void debug_on_wram_write_word(u32 wram_offset, u16 old_value, u16 new_value);
// False when debug_on_block_enter does nothing: the interpreter then skips the call.
extern const bool g_debug_block_hook_on;
// True when debug_on_block_enter reads or changes the CPU state record; the
// interpreter then brings the record up to date around every call.
extern const bool g_debug_block_hook_uses_cpu;
