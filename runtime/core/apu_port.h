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
