// Tier-2 dispatch entries used by the runtime's dispatch fallback. Each runs
// the target in the interpreter bridge as a plain run and turns the run's
// result into a recompiled-code status. Capture is off in this build, so
// discovery records nothing.
#include "runtime/core/tier2.h"

#include "runtime/core/call_stack.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/interp_bridge.h"

static u32 s_tier_hits;

u8 tier2_capture_enabled() { return 0; }

i32 tier2_discover(u32, u32, u8, u8, int) { return -1; }

void tier2_record(u32, u32, u8, u8, int) {}

void tier2_capture_instruction(u32, u8, u8, u32) {}

void Tier2CoverageTick() {}

u32 interp_tier_hit_count() { return s_tier_hits; }

static u8 entry_flags_of(const CpuState* cpu) {
  return (u8)(((cpu->m & 1) << 1) | (cpu->x & 1) | ((cpu->e & 1) << 2));
}

// Hit class of a finished run (step 4 of the common sequence).
static int hit_class_of(int result) {
  if (interp_bridge_unwind_active() || interp_bridge_wai_yield_pending()) return kTier2HitYielded;
  return result ? kTier2HitCompleted : kTier2HitBail;
}

u32 interp_tier_dispatch_popped_return(CpuState* cpu, u32 target, u32 site, u16 s) {
  target &= 0xFFFFFF;
  site &= 0xFFFFFF;
  s_tier_hits++;
  u8 flags = entry_flags_of(cpu);
  tier2_discover(site, target, flags, kTier2IndirectDispatch, -1);
  u32 first_pc = 0;
  int r = interp_bridge_run_ex2(cpu, target, cpu->S, &first_pc, nullptr, 0, 0, 0, 0, nullptr, 0, 0);
  tier2_record(site, target, flags, kTier2IndirectDispatch, hit_class_of(r));
  if (interp_bridge_unwind_active()) return 0x40000000u;
  if (r >= 2) return (u32)(r - 2);
  if (r == 0) cpu->S = s;
  return 0;
}

u32 interp_tier_run_call_frame(CpuState* cpu, u32 target, u32 site, u8 return_bytes, int* return_pc_out) {
  target &= 0xFFFFFF;
  site &= 0xFFFFFF;
  s_tier_hits++;
  u8 flags = entry_flags_of(cpu);
  tier2_discover(site, target, flags, kTier2IndirectDispatch, -1);
  u16 s0 = cpu->S;
  u32 first_pc = 0, return_pc = 0;
  int r = interp_bridge_run_ex2(cpu, target, s0, &first_pc, &return_pc, 0, 0, 0, 0, nullptr, 0, 0);
  if (return_pc_out) *return_pc_out = (int)return_pc;
  tier2_record(site, target, flags, kTier2IndirectDispatch, hit_class_of(r));
  if (interp_bridge_unwind_active()) return 0x40000000u;
  if (r >= 2) return (u32)(r - 2);
  u16 balanced = (u16)(s0 + return_bytes);
  if (r == 0) {
    cpu->S = balanced;
    return 0;
  }
  if (cpu->S != balanced) {
    int skip = cpu_resolve_post_return_skip(cpu->S);
    return skip >= 1 ? (u32)skip : 1u;
  }
  return 0;
}

u32 interp_tier_run_call(CpuState* cpu, u32 target, u32 site) {
  return interp_tier_run_call_frame(cpu, target, site, 2, nullptr);
}
