// The call protocol of recompiled code: the shadow call stack of recompiled and
// interpreted routines, the tail-call return context, the interrupt nesting
// depth, the table of abandoned dispatch sites, the DRAM-refresh charge on the
// guest master clock and the per-frame watchdog.
#pragma once
#include <csetjmp>
#include <cstdio>

#include "base/types.h"

struct CpuState;

enum { kRecompStackMax = 64, kUnresolvedAbandonMax = 256 };

// Shadow call stack, index 0 outermost.
extern const char* g_recomp_stack[kRecompStackMax];
extern u16 g_cpu_entry_s[kRecompStackMax];
extern u8 g_cpu_entry_return_frame[kRecompStackMax];
extern u8 g_cpu_entry_s_valid[kRecompStackMax];
extern u8 g_cpu_entry_tailcall[kRecompStackMax];
extern i32 g_recomp_stack_top;
extern const char* g_last_recomp_func;

// Tail-call return context handed from a caller to the routine it tail-calls.
extern u16 g_tailcall_entry_s;
extern u8 g_tailcall_hrv;
extern u8 g_tailcall_context_valid;

struct CpuTailcallContext {
  u8 valid;
  u16 entry_s;
  u8 hrv;
};

extern u32 g_interrupt_context_depth;

struct UnresolvedAbandon {
  u32 site;
  u64 hits;
  i32 first_frame;
  i32 last_frame;
  u8 last_hrv;
};
extern UnresolvedAbandon g_unresolved_abandons[kUnresolvedAbandonMax];
extern u32 g_unresolved_abandon_count;
extern u64 g_unresolved_abandon_total;
extern u64 g_unresolved_abandon_overflow;

extern u64 g_refresh_charged_upto;

struct Snes;
// What the last full refresh charge saw of the beam: the machine, its clock and
// dot, `zero`, the refresh point at or before the charged-up-to clock, and
// `next`, the one after it. While the beam reads the same and the clock stays
// short of `next`, a charge only moves `g_refresh_charged_upto`, and `quick` says
// the phase is measured from `zero` instead of being held. Anything else that
// sets the charged-up-to clock forgets the window (`snes` null).
struct RefreshWindow {
  const Snes* snes;
  u64 master;
  u64 zero;
  u64 next;
  u16 hpos;
  u8 quick;
};
extern RefreshWindow g_refresh_window;

// Watchdog. g_frame_start_clock is the process CPU clock (ms) at frame start.
extern i64 g_frame_start_clock;
extern u8 g_watchdog_enabled;
extern u32 g_watchdog_tripped;
extern u32 g_watchdog_counter;
extern jmp_buf g_watchdog_jmp;

void RecompStackPush(const char* name);
void RecompStackPushInterpreter(const char* name);
void RecompStackPop();
void RecompStackPopYield();

void cpu_tailcall_inherit_return_context(u16 entry_s, u8 hrv);
int cpu_take_tailcall_return_context(u16* entry_s_out, u8* frame_out);
void cpu_tailcall_context_save(CpuTailcallContext* out);
void cpu_tailcall_context_restore(const CpuTailcallContext* in);

void cpu_interrupt_context_enter();
void cpu_interrupt_context_leave();
int cpu_interrupt_context_active();

// Makes an unresolvable dispatch look like a normal return to the caller; 0.
u32 cpu_unresolved_abandon_balanced(CpuState* cpu, u32 site, u16 entry_s, u8 hrv);

// Levels to unwind so that execution continues in the matching ancestor; -1 if none.
int cpu_resolve_ancestor_skip(u16 ret_s);
int cpu_resolve_post_return_skip(u16 s);

void recomp_dump_frame_array(FILE* out, u16 match_s);
void RecompStackDump();
void CpuUnresolvedAbandonDumpJson(FILE* out);
void RecompStackBalDumpStderr();
void RecompStackBalDumpJson(FILE* out);
int recomp_snap_lookup();

void snes_refresh_charge();
void snes_refresh_exempt();
void snes_refresh_state_get(u64* phase, u64* upto);
void snes_refresh_state_set(u64 phase, u64 upto);

// Process CPU clock in milliseconds, the watchdog's time base.
i64 watchdog_process_clock_ms();
i64 WatchdogFrameStart();
void WatchdogCheck();
