// The S-CPU's access to the four APU ports ($2140-$217F): port writes stamped
// on the guest timeline, port reads that first bring the APU up to the guest
// moment, the accounting of port touches into owed APU time, the pace check of
// long-running recompiled code, and the direct upload of a sound program.
#pragma once
#include "base/types.h"

struct CpuState;

// CPU write to APU port addr & 3 (observers, then the APU under the lock).
void RtlApuWrite(u16 addr, u8 value);
// CPU byte read of APU port addr & 3: sync, port value, read observers, trace.
// This is the machine's apu_port_read hook.
u8 rtl_apu_read_port(u16 addr);
// CPU word read at addr in $2140-$217F: ports addr & 3 and (addr + 1) & 3.
u16 rtl_apu_read_port_word(u16 addr);

// APU cycles that catch-ups have owed the APU without running them yet (the
// interpreter bridge defers its catch-ups while nothing looks at the APU).
// Every path that looks at or drives the APU runs them first, in one go: the
// APU steps the same cycles either way.
extern u64 g_apu_deferred_cycles;
// Set by a deferred catch-up that needed no guest-clock sync: until the next
// settle the following ones need none either (what could change that, a port
// write, the frame timeline, settles first), so they only take the owed time.
extern bool g_apu_deferral_plain;
// Set while the APU owes no more than the catch-up to the guest moment of
// g_apu_deferred_master: it follows the guest timeline, no port write waits
// for it, and nothing has looked at it since. The moment is only noted; the
// APU runs there in one go when something next looks (a port access, the
// frame's end, a snapshot), with the same result as the syncs one by one.
extern bool g_apu_deferral_timeline;
extern u64 g_apu_deferred_master;
void rtl_apu_settle_slow();
static inline void rtl_apu_settle() {
  if (g_apu_deferred_cycles || g_apu_deferral_plain || g_apu_deferral_timeline) rtl_apu_settle_slow();
}
// rtl_apu_settle for the machine's own catch-up, which does not look at the
// APU: the owed cycles run, the timeline catch-up stays noted.
static inline void rtl_apu_settle_owed() {
  if (g_apu_deferred_cycles || g_apu_deferral_plain) rtl_apu_settle_slow();
}

// The bridge's APU catch-up (owed APU cycles added to the machine's owed time,
// its whole cycles taken, then rtl_sync_apu_to_cpu_locked) with the cycles
// added to the deferred ones instead of run. False, with nothing changed, when
// the outcome needs the APU to run now (port writes queued, or the pace
// accounting outside the bridge).
bool rtl_apu_catch_up_deferred(double owed);
// The bridge's catch-up on the guest timeline (rtl_sync_apu_to_cpu_locked at
// g_cpu's clock) noted instead of run. False, with nothing changed, when the
// APU does not follow the timeline or a port write waits for it.
bool rtl_apu_defer_to_guest();

// Master clocks from g_cpu.master to the port access being made: the
// interpreter charges an instruction's clocks once it has run, so its access
// comes this far into it (0 outside an access).
extern u64 g_apu_port_access_lead;

void rtl_sync_apu_to_cpu_locked();
void rtl_accumulate_apu_catchup();
void rtl_apu_pace_check();

int RtlUploadSpcImageFromDp(CpuState* cpu);
int RtlUploadSpcImageFromDpLive(CpuState* cpu);
int RtlHandleSpcUpload(CpuState* cpu);
int RtlUploadSpcImageFromDpInternal(CpuState* cpu, int set_results, int live);

// Time spent in the frame-boundary APU step, kept by the frame entry.
extern u64 s_apu_boundary_ns;
extern u64 s_apu_boundary_calls;
void rtl_apu_perf_snapshot(u64* out_ns, u64* out_calls);
