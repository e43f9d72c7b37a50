// The core's step for an owner that makes the opcode fetch itself, inline so
// that the owner's run loop keeps it among its own code.
#pragma once
#include "base/types.h"
#include "runtime/core/cpu/interp816.h"

extern u64 g_interp816_opcodes_run;
extern u64 g_interp816_insns;
extern u64 g_interp816_cycles;
extern u64 g_interp_page_cycles[65536];
extern u64 g_interp_page_insns[65536];
// Set until the profile switches are read, then only while a profile is on.
extern int g_interp816_profile_gate;
extern const u8 kInterp816BaseCycles[256];

u8 interp816_runFetched_profiled(Interp816* core, u8 opcode);

// Past the fetched opcode: PC, the instruction's address and its base cycles.
[[gnu::always_inline]] inline void interp816_step_enter(Interp816* c, u8 opcode) {
  c->pc++;
  g_interp816_cur_pc = (u32)c->k << 16 | (u16)(c->pc - 1);
  c->cycles = kInterp816BaseCycles[opcode];
}

// The counters an executed instruction adds to: totals and its code page's.
[[gnu::always_inline]] inline void interp816_step_count(const Interp816* c) {
  g_interp816_insns++;
  g_interp816_cycles += c->cycles;
  u32 page = g_interp816_cur_pc >> 8;
  g_interp_page_cycles[page] += c->cycles;
  g_interp_page_insns[page]++;
}

// The step of interp816_runOpcode for a core whose interrupt, WAI and STP lines
// are all clear (interp816_lines_clear) and whose owner has already made the
// opcode fetch at PB:PC. Returns the instruction's cycles. An owner with its
// own build of the instruction set passes that build's step. Its steps add to
// the step counters (totals and pages) only while a profile is on: nothing
// else reads them, and the owner's loop is the hottest of the program (four
// more stores an instruction, some 2-3% of a busy frame's instructions; the
// idle skips, which take passes without steps, would have to count theirs
// too).
template <void (*kDoOpcode)(Interp816*, u8) = interp816_doOpcode>
[[gnu::always_inline]] inline u8 interp816_runFetched(Interp816* c, u8 opcode) {
  if (g_interp816_profile_gate) return interp816_runFetched_profiled(c, opcode);
  interp816_step_enter(c, opcode);
  kDoOpcode(c, opcode);
  return c->cycles;
}
