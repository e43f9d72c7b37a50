// Tier-2 dispatch entries of recompiled code (targets run in the interpreter
// bridge) and tier-2 discovery and coverage capture. This build carries the
// dispatch entries that the runtime's own dispatch falls back to, with capture
// switched off: no discovery row, journal or cost sample is ever kept.
#pragma once
#include "base/types.h"

struct CpuState;

enum Tier2SiteKind : u8 {
  kTier2IndirectDispatch = 0,
  kTier2IndirectGoto = 1,
  kTier2BankMiss = 2,
  kTier2CallGap = 3,
  kTier2GotoGap = 4,
};

enum Tier2HitClass : int {
  kTier2HitBail = 0,
  kTier2HitCompleted = 1,
  kTier2HitObserved = 2,
  kTier2HitYielded = 3,
};

// Capture switch; always off here.
u8 tier2_capture_enabled();
// Whether capture is on when nothing else chose (the registered game's default).
void tier2_capture_set_default_enabled(bool on);
bool tier2_capture_default_enabled();
// Whether the user selected the coverage feature in the mods runtime.
void tier2_capture_set_selection(int selection);
bool tier2_capture_selected();
// Row index of the (site, target, flags, kind) key, -1 while capture is off.
i32 tier2_discover(u32 site, u32 target, u8 entry_flags, u8 site_kind, int mode);
void tier2_record(u32 site, u32 target, u8 entry_flags, u8 site_kind, int hit_class);
// Cost sample of one interpreted S-CPU instruction.
void tier2_capture_instruction(u32 pc24, u8 mx, u8 e, u32 cycles);
// The capture's periodic journal flush and checkpoint.
void Tier2CoverageTick();

u32 interp_tier_hit_count();

// Dispatch entries; results are statuses of the recompiled-code call protocol.
u32 interp_tier_dispatch_popped_return(CpuState* cpu, u32 target, u32 site, u16 s);
u32 interp_tier_run_call_frame(CpuState* cpu, u32 target, u32 site, u8 return_bytes, int* return_pc_out);
u32 interp_tier_run_call(CpuState* cpu, u32 target, u32 site);
