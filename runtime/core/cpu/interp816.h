// A 65816 interpreter core: registers and flags that run one instruction at a
// time through bus callbacks of its owner. It knows nothing of the machine; the
// interpreter bridge and the SA-1 wrap it around their own buses.
#pragma once
#include <cstddef>
#include <cstring>

#include "base/types.h"

struct SaveLoadInfo;

typedef u8 (*Interp816Read8)(void* user, u32 addr24);
typedef void (*Interp816Write8)(void* user, u32 addr24, u8 value);
// Optional word accesses of two (not necessarily adjacent) addresses; returning
// false declines and the core falls back to byte accesses.
typedef bool (*Interp816Read16)(void* user, u32 addr_lo, u32 addr_hi, u16* out);
typedef bool (*Interp816Write16)(void* user, u32 addr_lo, u32 addr_hi, u16 value, bool rmw);

struct Interp816 {
  void* user;
  Interp816Read8 read8;
  Interp816Write8 write8;
  Interp816Read16 read16;
  Interp816Write16 write16;
  u16 a, x, y;
  u16 sp;
  u16 pc;
  u16 dp;
  u8 k;
  u8 db;
  // Status flags as 0/1 bytes.
  u8 c, z, v, n, i, d, xf, mf, e;
  u8 irq_wanted;  // IRQ line held by the owner; cleared when the IRQ is taken
  u8 nmi_wanted;  // NMI requested by the owner; cleared when it is taken
  u8 waiting;     // WAI
  u8 stopped;     // STP
  u8 brk_hook_enabled;
  u8 cycles;      // cycles of the step in progress
};

// Size of the save block (a .. brk_hook_enabled).
enum { kInterp816SaveBytes = 28 };

// 24-bit address of the instruction being executed.
extern u32 g_interp816_cur_pc;

Interp816* interp816_init(void* user, Interp816Read8 read8, Interp816Write8 write8);
void interp816_free(Interp816* core);
void interp816_reset(Interp816* core);
void interp816_set_brk_hook_enabled(Interp816* core, int on);
void interp816_saveload(Interp816* core, SaveLoadInfo* sli);

// One step (interrupt, wait or instruction); returns its cycles.
u8 interp816_runOpcode(Interp816* core);
// The IRQ and NMI lines, WAI and STP, looked at together: all clear on almost
// every step, and then interp816_runOpcode only fetches and runs an
// instruction (see interp816_runFetched in interp816_step.h).
static_assert(offsetof(Interp816, stopped) - offsetof(Interp816, irq_wanted) == 3, "line bytes adjacent");
inline bool interp816_lines_clear(const Interp816* core) {
  u32 lines;
  memcpy(&lines, &core->irq_wanted, sizeof(lines));
  return lines == 0;
}
// Executes one instruction whose opcode the step has fetched (pc already past it).
void interp816_doOpcode(Interp816* core, u8 opcode);

u8 interp816_getFlags(const Interp816* core);
void interp816_setFlags(Interp816* core, u8 value);

u64 velmora_host_now_ns();

// Instructions, their cycles and the same per 256-byte code page. A core
// stepped by interp816_runOpcode (the SA-1's) counts every instruction; the
// interpreter bridge's run counts its instructions only while a profile
// switch is on (VELMORA_PHASE_MS, VELMORA_INTERP_OPCODE_HIST), so for the main
// CPU these are a profile's figures (interp816_step.h says why).
u64 interp816_insns_total();
u64 interp816_cycles_total();
u64 interp816_page_cycles(u32 page);
u64 interp816_page_insns(u32 page);
u32 interp816_page_count();
void interp816_perf_dump();
void interp816_opcode_hist_dump();
