// The interpreter bridge's run core: entry points, the per-instruction loop
// with its exit rules, clock accounting and bounces into recompiled code.
//
// A frame that runs away is cut by the watchdog's long jump, which can land
// while runs of this file are on the stack: everything a run keeps is plain
// data (BridgeRun), and the bridge-wide bookkeeping is put back by
// interp_bridge_abandon_runs.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/env_switch.h"
#include "base/program_tables.h"
#include "base/runtime_globals.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/bridge/call_stack.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/bridge/dispatch.h"
#include "runtime/core/cpu/interp816_step.h"
#include "runtime/core/bridge/interp_bridge_internal.h"
#include "runtime/core/frame/ppudma_diag.h"
#include "runtime/core/bridge/refresh_charge.h"
#include "runtime/core/cpu/reg_routing.h"
#include "runtime/core/bridge/tier2.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/cx4/cx4.h"
#include "runtime/machine/sa1/sa1.h"
#include "runtime/machine/sdd1/sdd1.h"
#include "runtime/machine/snes.h"
#include "runtime/machine/superfx/superfx.h"

// Instruction lengths with 8-bit immediates.
static constexpr u8 k_interp_op_len[256] = {
    // 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 0
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 1
    3, 2, 4, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 2
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 3
    1, 2, 2, 2, 3, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 4
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4,  // 5
    1, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 6
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 7
    2, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 8
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 9
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // A
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // B
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // C
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // D
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // E
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // F
};

// Lengths by M and X flag (index m * 2 + x).
struct OpLengths {
  u8 len[4][256];
};
static constexpr OpLengths make_op_lengths() {
  OpLengths t{};
  for (int mx = 0; mx < 4; mx++) {
    for (int op = 0; op < 256; op++) {
      u32 len = k_interp_op_len[op];
      if ((op & 0x1F) == 0x09 && !(mx >> 1)) len++;
      if ((op == 0xA0 || op == 0xA2 || op == 0xC0 || op == 0xE0) && !(mx & 1)) len++;
      t.len[mx][op] = (u8)len;
    }
  }
  return t;
}
static constexpr OpLengths k_op_lengths = make_op_lengths();

// Opcodes the loop acts on after they ran: indirect jumps, calls, returns.
static constexpr struct OpFollowed {
  bool on[256];
  constexpr OpFollowed() : on() {
    for (u8 op : {0x6C, 0xDC, 0x7C, 0x20, 0x22, 0xFC, 0x60, 0x6B}) on[op] = true;
  }
  constexpr bool operator[](u8 op) const { return on[op]; }
} k_op_followed;

// Opcodes after which the core's PC is always the next instruction's: no
// branch, jump, call, return, interrupt, block move or wait.
static constexpr struct OpSequential {
  bool on[256];
  constexpr OpSequential() : on() {
    for (bool& b : on) b = true;
    for (u8 op : {0x00, 0x02, 0x10, 0x20, 0x22, 0x30, 0x40, 0x44, 0x4C, 0x50, 0x54, 0x5C, 0x60, 0x6B, 0x6C, 0x70,
                  0x7C, 0x80, 0x82, 0x90, 0xB0, 0xCB, 0xD0, 0xDB, 0xDC, 0xF0, 0xFC})
      on[op] = false;
  }
  constexpr bool operator[](u8 op) const { return on[op]; }
} k_op_sequential;

// Opcodes whose last cycle is an internal one when they take more cycles than
// bus accesses: the implied ones, XBA, REP and SEP, RTS, block moves and
// branches (taken).
static constexpr struct OpEndsInternal {
  bool on[256];
  constexpr OpEndsInternal() : on() {
    for (u8 op : {0x0A, 0x18, 0x1A, 0x1B, 0x2A, 0x38, 0x3A, 0x3B, 0x4A, 0x58, 0x5B, 0x6A, 0x78, 0x7B, 0x88, 0x8A,
                  0x98, 0x9A, 0x9B, 0xA8, 0xAA, 0xB8, 0xBA, 0xBB, 0xC8, 0xCA, 0xD8, 0xE8, 0xEA, 0xF8, 0xFB, 0xEB,
                  0xC2, 0xE2, 0x60, 0x44, 0x54, 0x10, 0x30, 0x50, 0x70, 0x80, 0x82, 0x90, 0xB0, 0xD0, 0xF0})
      on[op] = true;
  }
  constexpr bool operator[](u8 op) const { return on[op]; }
} k_op_ends_internal;

// The master clock at which the instruction that just ran looked at its
// interrupt lines: the start of its last cycle (its end is the CPU clock).
// An interrupt raised later, in that cycle, waits for the end of the next
// instruction.
static inline u64 interrupt_sample_clock(const BridgeRun* run) {
  u64 last = k_op_ends_internal[run->prev_op] && run->core.cycles > s_interp_bus_cycles ? 6 : s_interp_bus_last_speed;
  if (g_snes_cpu_clock_q8 != 256) last = last * g_snes_cpu_clock_q8 / 256;
  return run->cpu->master - last;
}

// Opcodes that set the I flag in their last cycle, after the CPU looked at
// its lines: CLI lets an IRQ in only after the next instruction, SEI still
// lets one in after itself.
static constexpr struct OpSetsIFlagLate {
  bool on[256];
  constexpr OpSetsIFlagLate() : on() {
    for (u8 op : {0x58, 0x78, 0x28, 0xC2, 0xE2}) on[op] = true;
  }
  constexpr bool operator[](u8 op) const { return on[op]; }
} k_op_sets_i_late;

// Whether the I flag masked the IRQ when the instruction that just ran looked.
static inline u8 irq_masked_at_sample(const BridgeRun* run) {
  return k_op_sets_i_late[run->prev_op] ? run->prev_i : run->core.i;
}

static constexpr bool op_lengths_flag_free_off_sequence() {
  for (int op = 0; op < 256; op++)
    if (!k_op_sequential[(u8)op])
      for (int mx = 1; mx < 4; mx++)
        if (k_op_lengths.len[mx][op] != k_op_lengths.len[0][op]) return false;
  return true;
}
static_assert(op_lengths_flag_free_off_sequence(), "no opcode that may move PC elsewhere has an immediate operand");

// Kind of the edge an opcode makes when the next PC is not the one after it.
static constexpr struct EdgeKinds {
  u8 kind[256];
  constexpr EdgeKinds() : kind() {
    for (u8& k : kind) k = kEdgeExternal;
    for (u8 op : {0x00, 0x02}) kind[op] = kEdgeVector;
    for (u8 op : {0x10, 0x30, 0x50, 0x70, 0x80, 0x82, 0x90, 0xB0, 0xD0, 0xF0}) kind[op] = kEdgeBranch;
    for (u8 op : {0x20, 0x22, 0xFC}) kind[op] = kEdgeCall;
    for (u8 op : {0x40, 0x60, 0x6B}) kind[op] = kEdgeReturn;
    for (u8 op : {0x4C, 0x5C, 0x6C, 0x7C, 0xDC}) kind[op] = kEdgeJump;
  }
} k_edge_kinds;

static u8 edge_kind_of(u8 op) { return k_edge_kinds.kind[op]; }

// ---- Switches (read once per process) -----------------------------------------------

struct BridgeSwitches {
  bool read;
  i32 step_cap;
  long pctrace;
  bool trace;
  bool xce_trace;
  bool c2watch;
  bool trap_badpb;
  bool wlog_halt;  // a work-RAM write may halt the run and show the recent steps
  bool dtrace;
  bool cyc_watch;
  unsigned long cyc_lo, cyc_hi;
  bool yield_diag;
  bool yield_stack_diag;
  bool ibrwatch;
  unsigned long ibr_lo, ibr_hi;
  long ibr_frame;
  int bounce_enabled;
  bool single_target_set;
  u32 single_target;
  u64 flush_thresh;
};
static BridgeSwitches s_sw;

static const BridgeSwitches& bridge_switches() {
  if (s_sw.read) return s_sw;
  s_sw.read = true;
  long long cap = env_switch_int("VELMORA_INTERP_STEP_CAP", LLONG_MIN, LLONG_MAX, 2000000);
  s_sw.step_cap = cap <= 1000 ? 1000 : (cap > 0x7FFFFFFF ? 0x7FFFFFFF : (i32)cap);
  s_sw.pctrace = (long)env_switch_int("VELMORA_INTERP_PCTRACE", LLONG_MIN, 0x7FFFFFFF, 0);
  if (s_sw.pctrace < 1) s_sw.pctrace = 0;
  const char* v;
  s_sw.trace = env_switch_set("VELMORA_INTERP_TRACE");
  s_sw.xce_trace = env_switch_set("VELMORA_XCE_TRACE");
  s_sw.c2watch = env_switch_set("VELMORA_C2WATCH");
  s_sw.trap_badpb = env_switch_set("VELMORA_TRAP_BADPB");
  s_sw.wlog_halt = env_switch_text("VELMORA_WLOG_ADDR_HALT") != nullptr;
  s_sw.dtrace = env_switch_set("VELMORA_INTERP_DTRACE");
  v = env_switch_value("VELMORA_CYC_WATCH");
  s_sw.cyc_watch = v && sscanf(v, "%lx-%lx", &s_sw.cyc_lo, &s_sw.cyc_hi) == 2;
  s_sw.yield_diag = env_switch_set("VELMORA_YIELD_DIAG");
  s_sw.yield_stack_diag = env_switch_set("VELMORA_YIELD_STACK_DIAG");
  v = env_switch_value("VELMORA_IBRWATCH");
  s_sw.ibrwatch = v && sscanf(v, "%lx-%lx", &s_sw.ibr_lo, &s_sw.ibr_hi) == 2;
  s_sw.ibr_frame = (long)env_switch_int("VELMORA_IBRWATCH_FRAME", -0x80000000LL, 0x7FFFFFFF, -1, 0);
  s_sw.bounce_enabled = env_switch_first("VELMORA_LLE_BOUNCE") != '0' ? 1 : 0;
  v = env_switch_text("VELMORA_LLE_INTERP_TARGET");
  if (v) {
    s_sw.single_target_set = true;
    s_sw.single_target = (u32)strtoul(v, nullptr, 16) & 0xFFFFFF;
  }
  long long thresh = env_switch_int("VELMORA_LLE_APU_FLUSH_THRESH", LLONG_MIN, LLONG_MAX, 1024, 0);
  s_sw.flush_thresh = thresh < 1 ? 0 : (u64)thresh;
  return s_sw;
}

u64 bridge_bounce_flush_thresh() { return bridge_switches().flush_thresh; }
i32 bridge_step_cap() { return bridge_switches().step_cap; }

static bool lle_yield_bounce_enabled() { return bridge_switches().bounce_enabled != 0; }

static bool lle_bounce_target_excluded(u32 target) {
  const BridgeSwitches& sw = bridge_switches();
  u32 key = target & 0x7FFFFF;
  if (sw.single_target_set && (sw.single_target & 0x7FFFFF) == key) return true;
  for (u64 i = 0; i < s_lle_bounce_exclusion_count && i < 16; i++)
    if ((s_lle_bounce_exclusions[i] & 0x7FFFFF) == key) return true;
  return bridge_file_target_listed(target);
}

// ---- Scope names ----------------------------------------------------------------------

enum { kScopeSlots = 4096 };
static u8 s_interp_scope_used[kScopeSlots];
static u32 s_interp_scope_pc[kScopeSlots];
static char s_interp_scope_names[kScopeSlots][20];

static const char* scope_name(u32 pc) {
  pc &= 0xFFFFFF;
  u32 slot = (u32)(((u64)pc * 2481) % kScopeSlots);
  for (u32 probe = 0; probe < kScopeSlots; probe++, slot = (slot + 1) % kScopeSlots) {
    if (!s_interp_scope_used[slot]) {
      s_interp_scope_used[slot] = 1;
      s_interp_scope_pc[slot] = pc;
      snprintf(s_interp_scope_names[slot], sizeof(s_interp_scope_names[slot]), "interp@$%06X", pc);
      return s_interp_scope_names[slot];
    }
    if (s_interp_scope_pc[slot] == pc) return s_interp_scope_names[slot];
  }
  return "interp@(table full)";
}

// ---- Helpers of the loop ----------------------------------------------------------------

static u64 interrupt_sample_clock(const BridgeRun* run);
static u8 irq_masked_at_sample(const BridgeRun* run);

static int run_exit(BridgeRun* run, int value) {
  if (run->total > 0) s_lle_interrupt_sample = {interrupt_sample_clock(run), irq_masked_at_sample(run)};
  sync_interp_to_cpu(&run->core, run->cpu);
  bridge_apu_flush(run->cpu);
  return value;
}

static void run_set_pc(BridgeRun* run, u32 pc24) {
  run->core.k = (u8)(pc24 >> 16);
  run->core.pc = (u16)pc24;
}

static u8 entry_flags(const Interp816* core) { return (u8)(core->mf * 2 + core->xf + core->e * 4); }

static void itrace_dump(const BridgeRun* run) {
  fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", run->entry_pc, (long)run->total);
  fprintf(stderr, "[interp_trace] entry path:\n");
  int heads = run->total < kRunHeadSize ? run->total : kRunHeadSize;
  for (int i = 0; i < heads; i++) fprintf(stderr, "    [%d] $%06X op=$%02X\n", i, run->head_pc[i], run->head_op[i]);
  long shown = run->total < 48 ? run->total : 48;
  fprintf(stderr, "[interp_trace] last %ld steps (the spin):\n", shown);
  if (!run->tracing) return;
  for (long i = run->total - shown; i < run->total; i++)
    fprintf(stderr, "    $%06X op=$%02X\n", run->trace_pc[i % kRunTraceSize], run->trace_op[i % kRunTraceSize]);
}

static void print_prior_trace(const BridgeRun* run, int count) {
  long have = run->total < kRunTraceSize ? run->total : kRunTraceSize;
  if (count > have) count = (int)have;
  for (long i = run->total - count; i < run->total; i++)
    fprintf(stderr, " $%06X/%02X", run->trace_pc[i % kRunTraceSize], run->trace_op[i % kRunTraceSize]);
  fprintf(stderr, "\n");
}

static int step_cap_exit(BridgeRun* run) {
  static int cap_prints = 0;
  static u32 last_reported = 0xFFFFFFFFu;
  CpuState* cpu = run->cpu;
  Interp816* core = &run->core;
  u32 pc24 = run_pc24(run);
  u8 op = bridge_bus_peek(cpu, pc24);
  if (cap_prints < 32) {
    cap_prints++;
    u8 flag = run->mode != 0 ? bridge_bus_peek(cpu, run->flag_addr) : 0;
    fprintf(stderr, "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X flag=$%02X\n",
            run->entry_pc, pc24, op, core->mf, core->xf, core->db, core->sp, core->a, flag);
    fprintf(stderr, "[interp_cap] head:");
    for (int i = 0; i < kRunHeadSize && i < run->total; i++) fprintf(stderr, " $%06X/%02X", run->head_pc[i], run->head_op[i]);
    fprintf(stderr, "\n[interp_cap] edges:");
    u64 n = interp_bridge_edge_total();
    for (u64 i = n > 8 ? n - 8 : 0; i < n; i++) {
      InterpEdgeRow e;
      if (interp_bridge_edge_get(i, &e))
        fprintf(stderr, " $%06X>$%06X(%s x%u)", e.from, e.to, interp_bridge_edge_kind_name(e.kind), e.count);
    }
    fprintf(stderr, "\n");
  }
  if (run->tracing) {
    itrace_dump(run);
    interp_bridge_dump_recent_edges(64, stderr);
    interp_bridge_dump_resume_ring(32, stderr);
  }
  if (!run->interrupt) lle_resume_set(pc24, kResumeStepCap, core->sp);
  run_exit(run, kInterpRunAbandoned);
  if (pc24 != last_reported) {
    last_reported = pc24;
    fprintf(stderr, "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n", pc24, op,
            core->mf, core->xf, core->db, core->a, core->x, core->y, core->sp);
    if (op == 0xCD) {
      u16 operand = (u16)(bridge_bus_peek(cpu, (pc24 & 0xFF0000) | ((pc24 + 1) & 0xFFFF)) |
                          bridge_bus_peek(cpu, (pc24 & 0xFF0000) | ((pc24 + 2) & 0xFFFF)) << 8);
      fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", operand, bridge_bus_peek(cpu, (u32)core->db << 16 | operand));
    }
  }
  return kInterpRunAbandoned;
}

// Bounce decision after JSR abs, JSL or JSR (abs,X); PB:PC is the callee.
// Returns 1 when the run must end with *result.
static int bounce_after_call(BridgeRun* run, u32 site, u8 op, int* result) {
  CpuState* cpu = run->cpu;
  Interp816* core = &run->core;
  const BridgeSwitches& sw = bridge_switches();
  u32 target = run_pc24(run);
  sync_interp_to_cpu(core, cpu);
  bool sched_like = run->mode != kInterpModePlain;
  bool bounce = true;
  if (sched_like) {
    i32 policy = s_scheduler_aot_policy;
    bounce = policy >= 0 ? policy == 1 : lle_yield_bounce_enabled();
  }
  if (bounce) {
    if (lle_bounce_target_excluded(target)) {
      bounce = false;
      if (!cpu_dispatch_has_entry(cpu, target))
        tier2_record(site, target, entry_flags(core), kTier2CallGap, kTier2HitObserved);
    } else if (!cpu_dispatch_has_entry(cpu, target)) {
      bounce = false;
      tier2_record(site, target, entry_flags(core), kTier2CallGap, kTier2HitObserved);
    }
  }
  if (!bounce) {
    if (run->verbose)
      fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", op, site, target,
              core->sp);
    return 0;
  }

  if (s_apu_pending_master >= sw.flush_thresh) bridge_apu_flush(cpu);
  int saved_driving = g_interp_apu_driving;
  g_interp_apu_driving = 0;
  i32 saved_base = s_interp_bounce_recomp_base;
  i32 saved_owner = s_interp_bounce_owner_depth;
  s_interp_bounce_recomp_base = g_recomp_stack_top;
  s_interp_bounce_owner_depth = s_interp_bridge_depth;
  g_interp_bridge_bounces++;
  bridge_machine_catch_up();
  if (g_interp_bridge_bounce_hook) g_interp_bridge_bounce_hook(target, core->mf, core->xf);
  s_lle_next_unwind_is_deadline = 0;
  interp_edge_note(site, target, kEdgeAotCall, op, core->sp);
  g_interp_wlog_pc24 = 0;
  u16 sp_pre = core->sp;
  u32 status = cpu_dispatch_pc_paired(cpu, target, op == 0x22 ? 3 : 2);
  bridge_pages_refresh(cpu);  // a run inside the bounce may have mapped another CPU record
  s_interp_bounce_recomp_base = saved_base;
  s_interp_bounce_owner_depth = saved_owner;
  g_interp_apu_driving = saved_driving;
  sync_cpu_to_interp(cpu, core);
  if (run->verbose)
    fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n", op, site, target,
            sp_pre, (int)status, core->sp);
  u32 inline_bytes = cpu_dispatch_inline_arg_bytes(target);
  u32 after = (site + (op == 0x22 ? 4u : 3u) + inline_bytes) & 0xFFFFFF;

  if (status != 0 && s_lle_unwind_active) {
    if (s_lle_unwind_is_deadline) {
      if (sched_like) {
        lle_resume_set(s_lle_unwind_pc24, kResumeDeadlineUnwind, core->sp);
        bridge_clear_unwind();
      }
      *result = run_exit(run, kInterpRunExited);
      return 1;
    }
    if (s_lle_unwind_owner_depth == s_interp_bridge_depth) {
      u32 resume = s_lle_unwind_pc24;
      resume_ring_note(site, resume, core->sp, kResumeYieldUnwind, kResumeKindUnwindConsume);
      bridge_clear_unwind();
      sync_cpu_to_interp(cpu, core);
      run_set_pc(run, resume);
      interp_edge_note(site, resume, kEdgeExternal, op, core->sp);
      if (run->verbose)
        fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X yield_pc=$%06X sched=%d depth=%d\n", resume, core->sp,
                (u32)s_sched_yield_pc & 0xFFFFFF, s_lle_sched_depth, s_interp_bridge_depth);
      if (sw.yield_stack_diag && snes_frame_counter >= 5390)
        fprintf(stderr, "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
                (int)snes_frame_counter, target, sp_pre, core->sp, resume);
      return 0;
    }
    *result = run_exit(run, kInterpRunExited);
    return 1;
  }

  bool continue_after = status == 0;
  if (status == 1 && !s_lle_unwind_active) {
    continue_after = !s_interp_owner_exit_valid || s_interp_owner_is_scheduler ||
                     (i16)(core->sp - s_interp_owner_exit_s) <= 0;
  }
  if (continue_after) {
    run_set_pc(run, after);
    if (run->resume_task) run->step = 0;
    return 0;
  }

  if (sched_like) {
    static int nlr_prints = 0;
    if (nlr_prints < 8) {
      nlr_prints++;
      fprintf(stderr,
              "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d site=$%06X "
              "sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
              (int)status, target, (int)snes_frame_counter, site, sp_pre, core->sp, run->exit_s);
    }
    *result = run_exit(run, kInterpRunAbandoned);
    return 1;
  }
  sync_interp_to_cpu(core, cpu);
  *result = s_interp_bridge_depth <= 1 ? kInterpRunExited : kInterpRunBounceStatus + (int)status;
  return 1;
}

// ---- Diagnostics of the loop --------------------------------------------------------------
//
// What the diagnostic switches print meets the loop at one hook, called only
// when one of them is on (run->diag), at the points named below.

enum RunTracePoint {
  kTraceStart,    // PB:PC before the block hook and the exit rules
  kTraceHooked,   // after the pre-opcode hooks
  kTraceHandoff,  // a nested run hands off to the scheduler's yield
  kTraceSpin,     // the scheduler's yield spin was met
  kTraceFetched,  // the opcode is known and the step recorded; it runs next
  kTraceRan,      // the opcode has run
  kTraceCharged,  // its clocks have been charged
  kTraceReturn,   // RTS or RTL in a plain run
};

struct RunTraceStep {
  u32 pc24 = 0;
  u8 op = 0;
  u8 flag = 0;  // kTraceSpin: the yield flag read
  u8 raw_cycles = 0;
  u16 pre_d = 0, pre_s = 0;
  u32 cycles = 0;
  u64 bus_part = 0, internal = 0, delta = 0;
};

static void trace_c2_window(const BridgeRun* run, u32 pc24, u8 op) {
  static int c2_lines = 0;
  if (c2_lines >= 3000) return;
  c2_lines++;
  CpuState* cpu = run->cpu;
  const Interp816* core = &run->core;
  u8 r[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  if (g_snes && g_snes->cart && g_snes->cart->sdd1)
    for (int i = 0; i < 4; i++) r[i] = sdd1_read(g_snes->cart->sdd1, (u16)(0x4804 + i));
  u8 b1 = cpu_read8(cpu, core->k, (u16)(core->pc + 1)), b2 = cpu_read8(cpu, core->k, (u16)(core->pc + 2)),
     b3 = cpu_read8(cpu, core->k, (u16)(core->pc + 3));
  fprintf(stderr,
          "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X r4804=%02X "
          "r4805=%02X r4806=%02X r4807=%02X\n",
          (int)snes_frame_counter, pc24, core->mf, core->xf, core->e, core->db, core->sp, core->a, op, b1, b2, b3, r[0],
          r[1], r[2], r[3]);
}

[[gnu::noinline, gnu::cold]] static void run_trace(BridgeRun* run, RunTracePoint point, const RunTraceStep& t) {
  const BridgeSwitches& sw = bridge_switches();
  CpuState* cpu = run->cpu;
  const Interp816* core = &run->core;
  u32 pc24 = t.pc24;
  switch (point) {
    case kTraceStart:
      if (sw.pctrace && run->step % sw.pctrace == 0)
        fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", (long)run->step, pc24, bridge_bus_peek(cpu, pc24));
      break;
    case kTraceHooked:
      if (run->tracing && core->pc < 0x8000 && run->total > 0 && (run->prev_pc & 0xFFFF) >= 0x8000) {
        static int low_exec_prints = 0;
        if (low_exec_prints < 8) {
          low_exec_prints++;
          fprintf(stderr, "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:",
                  run->prev_pc, run->prev_op, pc24, core->mf, core->xf, core->db, core->sp, core->a);
          print_prior_trace(run, 64);
        }
      }
      break;
    case kTraceHandoff:
      if (run->verbose)
        fprintf(stderr, "[ibr] nested yield hand-off -> $%06X sp=$%04X flag=$%02X owner_depth=%d\n", pc24, core->sp,
                s_sched_yield_flag_value, s_lle_unwind_owner_depth);
      break;
    case kTraceSpin: {
      static int yield_diag_prints = 0;
      if (sw.yield_diag && run->step >= 17 && yield_diag_prints < 64) {
        yield_diag_prints++;
        fprintf(stderr, "[yield_diag] pc=$%06X flag=$%02X want=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X z=%u\n",
                pc24, t.flag, run->flag_value, core->mf, core->xf, core->db, core->sp, core->a, core->z);
      }
      break;
    }
    case kTraceFetched:
      if (run->tracing && t.op == 0x02) {
        static int cop_prints = 0;
        if (cop_prints < 8) {
          cop_prints++;
          fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", pc24, core->mf, core->xf,
                  core->db, core->sp, core->a);
          print_prior_trace(run, 16);
        }
      }
      if (sw.xce_trace && t.op == 0xFB)
        fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", (int)snes_frame_counter, pc24, core->e, core->c,
                core->sp);
      if (run->tracing) {
        run->trace_pc[run->total % kRunTraceSize] = pc24;
        run->trace_op[run->total % kRunTraceSize] = t.op;
      }
      if (sw.c2watch && pc24 >= 0xC2FC40 && pc24 <= 0xC2FF00) trace_c2_window(run, pc24, t.op);
      if (sw.trap_badpb && core->k >= 0x40 && core->k <= 0x7D) {
        fprintf(stderr,
                "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X \xE2\x80\x94 corrupted "
                "control transfer\n",
                core->k, pc24, t.op, (int)snes_frame_counter, core->sp);
        itrace_dump(run);
        interp_bridge_dump_recent(512, stderr);
        fflush(stderr);
        exit(43);
      }
      if (sw.pctrace && run->step <= 3)
        fprintf(stderr, "[pctrace] step=%ld pre-runOpcode pc=%06X\n", (long)run->step, pc24);
      break;
    case kTraceRan:
      if (sw.pctrace && run->step <= 3)
        fprintf(stderr, "[pctrace] step=%ld post-runOpcode cyc=%d pc=%02X:%04X\n", (long)run->step, t.raw_cycles,
                core->k, core->pc);
      if (sw.dtrace && core->dp != t.pre_d)
        fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n", (int)snes_frame_counter,
                pc24, t.op, t.pre_d, core->dp, t.pre_s, core->sp);
      break;
    case kTraceCharged:
      if (sw.cyc_watch && pc24 >= sw.cyc_lo && pc24 <= sw.cyc_hi)
        fprintf(stderr,
                "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u master_delta=%llu\n",
                (int)snes_frame_counter, pc24, t.op, (int)t.cycles, s_interp_bus_cycles,
                (unsigned long long)t.bus_part, (unsigned)t.internal, (unsigned long long)t.delta);
      break;
    case kTraceReturn:
      if (run->verbose)
        fprintf(stderr, "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", t.op, run_pc24(run),
                core->sp, run->exit_s, core->sp > run->exit_s ? 1 : 0);
      break;
  }
}

// Charges the clocks of the instruction that ran at pc24 (with the M and X
// flags mx before it) to the machine. Returns op.
template <bool kDiag>
[[gnu::always_inline]] static inline u8 run_charge(BridgeRun* run, u32 pc24, u8 op, u32 mx, u8 raw_cycles) {
  CpuState* cpu = run->cpu;
  const Interp816* core = &run->core;
  u32 cycles = raw_cycles < 2 ? 1 : raw_cycles;
  if (g_tier2_capture_active) {  // the setting was evaluated at the run's entry
    static u32 captured = 0;
    tier2_capture_instruction(pc24, (u8)mx, core->e, cycles);
    if (++captured % 16384 == 0) Tier2CoverageTick();
  }
  u64 bus_part = s_interp_bus_master;
  u32 bus_cycles = s_interp_bus_cycles;
  u64 internal = cycles > bus_cycles ? 6ull * (cycles - bus_cycles) : 0;
  u64 delta = bus_part + internal;
  if (g_snes_cpu_clock_q8 != 256) delta = delta * g_snes_cpu_clock_q8 / 256;
  g_interp_bridge_steps++;
  // The master clock on its own: the refresh charge reads it back at once,
  // which a store of the two clocks as one pair would hold up.
  cpu->master += delta;
  snes_refresh_charge_step();
  cpu->bus_master = cpu->master;
  bridge_machine_advance(cpu);
  cpu->cycles += cycles;
  bool sa1_timeline = run->sa1_board && !rtl_apu_extended_frame_timing() && rtl_apu_frame_timeline_active();
  if (!sa1_timeline) {
    s_apu_pending_master += delta;
    if (s_apu_pending_master >= s_sw.flush_thresh)  // switches read at the run's entry
      bridge_apu_flush_deferred(cpu);
  }
  if (kDiag)
    run_trace(run, kTraceCharged,
              {.pc24 = pc24, .op = op, .cycles = cycles, .bus_part = bus_part, .internal = internal, .delta = delta});
  return op;
}

// Runs the opcode at PB:PC and charges its clocks to the machine. Returns the
// opcode that ran (the core's own fetch wins over the peek); *next is the
// address of the instruction after it. `page` is the direct page of PB:PC.
template <bool kDiag>
[[gnu::always_inline]] static inline u8 run_step(BridgeRun* run, u32 pc24, u8 op, const BridgePage* page, u32* next) {
  CpuState* cpu = run->cpu;
  Interp816* core = &run->core;
  u32 mx = (u32)core->mf * 2 + core->xf;

  s_interp_bus_master = 0;
  s_interp_bus_cycles = 0;
  s_interp_fetched_valid = 0;
  s_interp_bus_timing_active = 1;
  g_interp_wlog_pc24 = pc24;
  if (run->wlog_state) sync_interp_to_cpu(core, cpu);
  cpu->bus_master = cpu->master;
  if (g_interp_bridge_pc_hook) {
    bridge_machine_catch_up();
    g_interp_bridge_pc_hook(pc24, core->mf, core->xf);
    op = bridge_bus_peek(cpu, pc24);  // the hook may have stored over it
  }
  u16 pre_d = kDiag ? core->dp : 0, pre_s = kDiag ? core->sp : 0;
  u8 raw_cycles;
  bool sequential = false;
  if (page->ptr && !page->continuous && interp816_lines_clear(core)) {
    // The fetch the core would make through the bus, made here on the page.
    u8 fetched = page->ptr[pc24 & (kBridgePageSize - 1)];
    s_interp_bus_cycles++;
    s_interp_bus_master += page->speed[g_memsel & 1];
    s_interp_bus_last_speed = page->speed[g_memsel & 1];
    bridge_code_page_set(pc24 >> kBridgePageShift, *page, page->speed[g_memsel & 1]);
    if (s_bridge_pages.cart) s_bridge_pages.cart->cpuBusAddress = pc24;
    cpu->open_bus = fetched;
    run->prev_i = core->i;
    raw_cycles = interp816_runFetched<interp816_doOpcode_bridge>(core, fetched);
    // The core ran the opcode on the page (the byte peeked as `op`) and took
    // no interrupt: its PC is the next instruction's unless the opcode may
    // move it elsewhere.
    sequential = k_op_sequential[op];
  } else {
    run->prev_i = core->i;
    raw_cycles = interp816_runOpcode(core);
  }
  s_interp_bus_timing_active = 0;
  if (s_interp_fetched_valid) op = s_interp_fetched_opcode;
  *next = sequential ? run_pc24(run) : (pc24 & 0xFF0000) | ((pc24 + k_op_lengths.len[mx][op]) & 0xFFFF);
  if (kDiag)
    run_trace(run, kTraceRan, {.pc24 = pc24, .op = op, .raw_cycles = raw_cycles, .pre_d = pre_d, .pre_s = pre_s});
  return run_charge<kDiag>(run, pc24, op, mx, raw_cycles);
}

// The rules after the instruction at pc24 (opcode op) ran and was recorded:
// STP and WAI, the interrupt handler's end, and what the loop does after
// indirect jumps, calls and returns. Returns as run_one does.
template <bool kDiag, bool kQuiescent, bool kBare>
[[gnu::always_inline]] static inline int run_after(BridgeRun* run, int* result, u32 pc24, u8 op, u64* window) {
  CpuState* cpu = run->cpu;
  Interp816* core = &run->core;
  constexpr bool quiescent = kQuiescent;
  const bool plain = !quiescent && run->mode == kInterpModePlain;
  const i32 interrupt = kBare ? 0 : run->interrupt;
  if (core->stopped) {
    // STP: the CPU stays stopped (in the shared record) until reset.
    cpu->stopped = 1;
    lle_resume_set(run_pc24(run), kResumeExternal, core->sp);
    *result = run_exit(run, kInterpRunExited);
    return 1;
  }

  if (core->waiting) {
    core->waiting = 0;
    if (!plain) {
      lle_resume_set(run_pc24(run), kResumeWai, core->sp);
      s_lle_wai_yield = 1;
      *result = run_exit(run, kInterpRunExited);
      return 1;
    }
  }

  // The handler's RTI ends the run: the CPU goes on where the RTI went, which
  // is where the interrupt came from unless the handler wrote another return
  // address (or switched to another stack) first.
  if (interrupt && op == 0x40) {
    lle_resume_set(run_pc24(run), kResumeInterruptReturn, core->sp);
    *result = run_exit(run, kInterpRunExited);
    return 1;
  }

  if (!kBare && run->first_pc_out && run->step == 0) *run->first_pc_out = run_pc24(run);

  if (!k_op_followed[op]) return 0;
  switch (op) {
    case 0x6C:
    case 0xDC:
    case 0x7C: {
      sync_interp_to_cpu(core, cpu);
      u32 target = run_pc24(run);
      if (!cpu_dispatch_has_entry(cpu, target))
        tier2_record(pc24, target, entry_flags(core), kTier2GotoGap, kTier2HitObserved);
      break;
    }
    case 0x20:
    case 0x22:
    case 0xFC:
      if (window) *window = 0;  // a bounce runs code outside the loop
      if (bounce_after_call(run, pc24, op, result)) return 1;
      break;
    case 0x60:
    case 0x6B:
      if (plain && !interrupt) {
        if (kDiag) run_trace(run, kTraceReturn, {.pc24 = pc24, .op = op});
        if (core->sp > run->exit_s) {
          if (run->return_pc_out) *run->return_pc_out = run_pc24(run);
          *result = run_exit(run, kInterpRunExited);
          return 1;
        }
      }
      break;
    default:
      break;
  }
  return 0;
}

// The rules after the instruction at pc24 (opcode op, next in sequence
// `next`) ran: progress and the step's record, then run_after.
template <bool kDiag, bool kQuiescent, bool kBare>
[[gnu::always_inline]] static inline int run_finish(BridgeRun* run, int* result, u32 pc24, u8 op, u32 next) {
  CpuState* cpu = run->cpu;
  if (kQuiescent && (g_interp_bridge_write_epoch != run->progress_write_epoch ||
                     s_interp_dynamic_progress_epoch != run->progress_dynamic_epoch)) {
    bridge_apu_flush_deferred(cpu);
    run->step = 0;
    run->progress_write_epoch = g_interp_bridge_write_epoch;
    run->progress_dynamic_epoch = s_interp_dynamic_progress_epoch;
  }

  run->prev_pc = pc24;
  run->prev_op = op;
  run->expected_pc = next;
  run->total++;
  return run_after<kDiag, kQuiescent, kBare>(run, result, pc24, op, nullptr);
}

// One pass of the loop for the instruction at PB:PC. Returns 1 when the run
// ends with *result; 0 to go on (the caller then counts the step).
// kDiag: some diagnostic switch is on (run->diag); kQuiescent: the frame
// driver's run; kBare: besides, no interrupt handler, resume list or first-PC
// output (the frame driver's own entry), whose rules then cost nothing. All
// hold for the whole run, which takes the matching loop.
template <bool kDiag, bool kQuiescent, bool kBare = false>
static int run_one(BridgeRun* run, int* result) {
  CpuState* cpu = run->cpu;
  Interp816* core = &run->core;
  constexpr bool quiescent = kQuiescent;
  // A quiescent run's mode is never the plain one.
  const bool plain = !quiescent && run->mode == kInterpModePlain;
  const i32 interrupt = kBare ? 0 : run->interrupt;
  bool scheduler = !quiescent && run->mode != kInterpModePlain;
  u32 pc24 = run_pc24(run);

  if (kDiag) run_trace(run, kTraceStart, {.pc24 = pc24});

  if (g_debug_block_hook_on) {
    if (g_debug_block_hook_uses_cpu) {
      bridge_machine_catch_up();
      sync_interp_to_cpu(core, cpu);
      debug_on_block_enter(pc24, cpu->A, cpu->X, cpu->Y);
      sync_cpu_to_interp(cpu, core);
      pc24 = run_pc24(run);
    } else {
      debug_on_block_enter(pc24, core->a, core->x, core->y);
    }
  }

  if (!quiescent && plain && !kDiag && bridge_idle_poll_after_branch(run, pc24)) {
    bridge_idle_register_poll(run);
    pc24 = run_pc24(run);
  }

  if (quiescent && run->step > 0) {
    const Snes* snes = g_snes;
    u64 sample = interrupt_sample_clock(run);
    if (snes && ((!irq_masked_at_sample(run) && (snes_irq_up_at(snes, sample) ||
                               (run->cart_irq_sources && cart_irq_pending(snes->cart)))) ||
                 (snes->nmiPending && snes->nmiRaisedAt <= sample))) {
      lle_resume_set(pc24, kResumeIrqPending, core->sp);
      *result = run_exit(run, kInterpRunExited);
      return 1;
    }
  }
  // The frame driver's deadline ends its runs. An interrupt handler may run
  // past it (it started before the boundary and normally returns soon after),
  // but one that never returns ends a frame later.
  if ((quiescent && (run->total > 0 ? bridge_frame_deadline_seen_at(cpu, interrupt_sample_clock(run))
                                    : bridge_frame_deadline_reached(cpu, 0))) ||
      (interrupt && plain && bridge_frame_deadline_reached(cpu, kSnesClocksPerFrame))) {
    lle_resume_set(pc24, kResumeDeadline, core->sp);
    *result = run_exit(run, kInterpRunExited);
    return 1;
  }
  if (quiescent) {
    if (bridge_idle_clock_skip_site(pc24) && bridge_idle_skip_site_listed(pc24)) {
      bridge_machine_catch_up();
      if (bridge_idle_d9_skip(run)) {
        *result = kInterpRunExited;
        return 1;
      }
      bridge_idle_vblank_fast_forward(run);
      pc24 = run_pc24(run);  // the clock skips may have moved it
    }
    if (bridge_idle_quiescence(run, pc24, run->step)) {
      *result = kInterpRunExited;
      return 1;
    }
  }

  u32 redirect = pc24;
  if (s_pre_opcode_hook_count) {
    bool redirected = bridge_run_pre_opcode_hooks(cpu, core, &redirect);
    bridge_pages_refresh(cpu);  // hooks may run the bridge on another CPU record
    if (redirected) {
      run_set_pc(run, redirect);
      return 0;
    }
  }

  if (kDiag) run_trace(run, kTraceHooked, {.pc24 = pc24});

  // The poll gate looks only at scheduler runs and at plain runs inside one.
  if (!quiescent && (scheduler || s_lle_sched_depth > 0) && bridge_idle_poll_gate(run)) {
    *result = kInterpRunExited;
    return 1;
  }

  if (plain && s_lle_sched_depth > 0 && s_sched_yield_pc != 0 && s_interp_bridge_depth >= 2 &&
      (pc24 & 0x7FFFFF) == ((u32)s_sched_yield_pc & 0x7FFFFF) &&
      bridge_bus_peek(cpu, s_sched_yield_flag_addr) == s_sched_yield_flag_value) {
    bridge_arm_unwind(pc24, s_interp_bridge_depth - 1, core->sp, kResumeNestedHandoff);
    if (kDiag) run_trace(run, kTraceHandoff, {.pc24 = pc24});
    *result = run_exit(run, kInterpRunExited);
    return 1;
  }

  if (scheduler && (pc24 & 0x7FFFFF) == ((u32)run->mode & 0x7FFFFF)) {
    u8 flag = bridge_bus_peek(cpu, run->flag_addr);
    if (flag == run->flag_value) {
      lle_resume_set(pc24, kResumeYieldFlag, core->sp);
      *result = run_exit(run, kInterpRunExited);
      return 1;
    }
    u8 b[5];
    for (u32 i = 0; i < 5; i++) b[i] = bridge_bus_peek(cpu, (pc24 & 0xFF0000) | ((pc24 + i) & 0xFFFF));
    bool spin = b[0] == 0xAD && b[1] == (u8)run->flag_addr && b[2] == (u8)(run->flag_addr >> 8) && b[3] == 0xD0 &&
                b[4] == 0xFB;
    if (spin) {
      core->mf = 1;
      core->db = core->k;
      if (kDiag) run_trace(run, kTraceSpin, {.pc24 = pc24, .flag = flag});
      if (run->step >= 17) {
        *result = run_exit(run, kInterpRunExited);
        return 1;
      }
    }
  }

  for (i32 i = 0; i < (kBare ? 0 : run->resume_count); i++) {
    if ((pc24 & 0x7FFFFF) != (run->resume_list[i] & 0x7FFFFF)) continue;
    bridge_machine_catch_up();
    sync_interp_to_cpu(core, cpu);
    bridge_apu_flush(cpu);
    if (cpu_dispatch_has_entry(cpu, pc24)) cpu_dispatch_pc_paired(cpu, pc24, 0);
    *result = kInterpRunExited;
    return 1;
  }

  // The core fetches the opcode itself; a plain read here would touch an I/O
  // register twice when code runs from the register window.
  const BridgePage* page = &s_bridge_pages.page[pc24 >> kBridgePageShift];
  u8 op = page->ptr ? page->ptr[pc24 & (kBridgePageSize - 1)] : bridge_bus_peek(cpu, pc24);

  if (run->total < kRunHeadSize) {
    run->head_pc[run->total] = pc24;
    run->head_op[run->total] = op;
  }
  // Only the halt of a watched work-RAM write and the bad-bank trap show the
  // recent steps, and either switch takes the diagnostic loop.
  if (kDiag) recent_step_note(pc24, core->sp, op);
  if (run->total > 0 && pc24 != run->expected_pc)
    bridge_edge_note(run->prev_pc, pc24, edge_kind_of(run->prev_op), run->prev_op, core->sp);
  if (kDiag) run_trace(run, kTraceFetched, {.pc24 = pc24, .op = op});

  u32 next = 0;
  op = run_step<kDiag>(run, pc24, op, page, &next);

  return run_finish<kDiag, kQuiescent, kBare>(run, result, pc24, op, next);
}

// ---- The frame driver's bare run ----------------------------------------------------
//
// Most instructions of a quiescent run change nothing the rules before and
// after them look at: the machine stays behind (the CPU clock short of its
// horizon), so its interrupt lines, beam and DMA time stand still; the clock
// stays short of the next refresh point and of the frame's deadline. A window
// is the master clock up to which that holds, worked out once from the
// machine as it stands; until the clock reaches it, or anything may have
// touched the machine (a bus access beyond work RAM and ROM brings it up and
// leaves the horizon at 0, an APU flush or a call out of the loop), the steps
// skip those rules, which could not fire.

// The clock below which the machine stays behind and the frame's deadline is
// not reached, with the DMA time as it stands (bridge_frame_deadline_reached).
static u64 quiet_window_cap() {
  u64 cap = s_machine_horizon;  // 0 while the machine follows every step
  if (s_lle_master_deadline) {
    u64 deadline = s_lle_master_deadline;
    u64 dma = snes_general_dma_clocks() - s_deadline_dma_base;
    if (dma > kDmaDebtLimit) deadline = deadline > dma ? deadline - dma : 0;
    if (deadline < cap) cap = deadline;
  }
  return cap;
}

// The window from here on: the clock it holds below, or 0 when the general
// rules must be taken. The beam may have moved since the last full refresh
// charge (as after the machine was brought up): the window then holds for one
// step, whose charge takes the general path (a window of 1).
static u64 quiet_window_open(const BridgeRun* run) {
  const CpuState* cpu = run->cpu;
  const Snes* snes = g_snes;
  if (run->total < kRunHeadSize) return 0;  // the head of the run is still being recorded
  // No interrupt is pending: the IRQ rule needs none whatever the I flag is.
  if (!snes || cpu != &g_cpu || snes->irqFlag || snes->nmiPending || run->cart_irq_sources) return 0;
  // Nor one the last instruction owes: the line was up when it looked, and its
  // own read of TIMEUP in its last cycle may have dropped the flag since.
  if (snes_irq_up_at(snes, interrupt_sample_clock(run))) return 0;
  if (g_debug_block_hook_on || s_pre_opcode_hook_count || g_interp_bridge_pc_hook || run->wlog_state ||
      g_tier2_capture_active || g_interp816_profile_gate || g_snes_cpu_clock_q8 != 256 || run->sa1_board)
    return 0;
  if (!run->quiet_fast) return 0;  // the quiescence table is searched whole (or not yet begun)
  u64 master = cpu->master;
  u64 bound = quiet_window_cap();
  if (master >= bound) return 0;
  const RefreshWindow& w = g_refresh_window;
  if (w.snes != snes || w.master != snes->masterClock || w.hpos != snes->hPos || g_refresh_charged_upto > master)
    return 1;
  return w.next < bound ? w.next : bound;
}

// Steps of the bare run while the window holds, each what run_one<false, true,
// true> and run_loop do, less the rules the window settles. The step's record
// is kept in locals and put back before anything else may read it. Returns 0
// when the window has closed after a step, 1 when the run ends with *result,
// 2 at the step cap and 3 when the next step takes the general rules.
static int run_window(BridgeRun* run, u64* window_io, i32 step_cap, int* result) {
  CpuState* const cpu = &g_cpu;  // the window's CPU (quiet_window_open)
  Interp816* const core = &run->core;
  const u64 flush_thresh = s_sw.flush_thresh;
  u64 window = *window_io;
  u64 cap = quiet_window_cap();  // the window without the refresh points
  i32 step = run->step, total = run->total;
  u32 prev_pc = run->prev_pc, expected_pc = run->expected_pc;
  // After an opcode that leaves PC on the next instruction, the expected PC
  // is PB:PC itself (and expected_pc stale).
  bool expected_here = false;
  u8 prev_op = run->prev_op;
  u64 progress_write = run->progress_write_epoch, progress_dynamic = run->progress_dynamic_epoch;
  // The direct page of the last step and its speed: the page map and MEMSEL
  // change only through accesses that bring the machine up, which end the
  // window.
  u32 page_index = ~0u;
  const u8* ptr = nullptr;
  u64 speed = 0;
  bool page_sites = false;  // a clock skip site lies on the page
  // The lines are looked at on entry and after every step; only run_after
  // (past a step whose lines are not all clear, or a call) may set them.
  // Puts the step's record back into the run, for whatever reads it next.
  auto put_back = [&] {
    run->step = step;
    run->total = total;
    run->prev_pc = prev_pc;
    run->prev_op = prev_op;
    run->expected_pc = expected_here ? run_pc24(run) : expected_pc;
    run->progress_write_epoch = progress_write;
    run->progress_dynamic_epoch = progress_dynamic;
  };
  int done = interp816_lines_clear(core) ? 0 : 3;
  while (!done) {
    const u32 pc24 = run_pc24(run);
    if (pc24 >> kBridgePageShift != page_index) {
      const BridgePage* page = &s_bridge_pages.page[pc24 >> kBridgePageShift];
      // Only an opcode on a direct page that is no continuous source: what
      // run_step's page path takes.
      if (!page->ptr || page->continuous) {
        window = 0;
        done = 3;
        break;
      }
      page_index = pc24 >> kBridgePageShift;
      ptr = page->ptr;
      speed = page->speed[g_memsel & 1];
      bridge_code_page_set(page_index, *page, (u32)speed);
      page_sites = bridge_idle_page_has_skip_site(page_index);
    }
    // Besides, no skip site (the lines are clear: see below).
    if (page_sites && bridge_idle_clock_skip_site(pc24)) {
      window = 0;
      done = 3;
      break;
    }
    if (const int quiet = bridge_idle_quiescence<true>(run, pc24, step)) {
      if (quiet == 1) {
        *result = kInterpRunExited;
        done = 1;
      } else {
        window = 0;
        done = 3;
      }
      break;
    }
    const u8 op = ptr[pc24 & (kBridgePageSize - 1)];
    // The window opens only past the run's first steps: the head is recorded
    // and every step has a predecessor.
    if (!expected_here && pc24 != expected_pc)
      bridge_edge_note(prev_pc, pc24, edge_kind_of(prev_op), prev_op, core->sp);

    // run_step: the opcode fetch on the page, the opcode, the clocks.
    Cart* const cart = s_bridge_pages.cart;
    // The X and M flags (in this order) for the general charge.
    static_assert(offsetof(Interp816, mf) == offsetof(Interp816, xf) + 1, "the X and M flags are adjacent");
    u16 xm;
    memcpy(&xm, &core->xf, sizeof xm);
    s_interp_bus_cycles = 1;
    s_interp_bus_master = speed;
    s_interp_bus_last_speed = (u32)speed;
    g_interp_wlog_pc24 = pc24;
    if (cart) cart->cpuBusAddress = pc24;
    cpu->bus_master = cpu->master;
    // The fetched-opcode record is left alone: only a step's first access
    // makes it, and the fetch here is that access (run_step clears it before
    // it looks).
    s_interp_bus_timing_active = 1;
    cpu->open_bus = op;
    // interp816_runFetched with the profile off: PC past the opcode.
    core->pc = (u16)(pc24 + 1);
    g_interp816_cur_pc = pc24;
    core->cycles = kInterp816BaseCycles[op];
    run->prev_i = core->i;
    interp816_doOpcode_bridge(core, op);
    const u8 raw_cycles = core->cycles;
    s_interp_bus_timing_active = 0;
    // A fetch on the page is never noted as the opcode fetched: op stands.
    // The length of an opcode that may move PC elsewhere does not depend on
    // the M and X flags.
    expected_here = k_op_sequential[op];
    if (!expected_here) expected_pc = (pc24 & 0xFF0000) | ((pc24 + k_op_lengths.len[0][op]) & 0xFFFF);
    if (s_machine_horizon != 0) {
      u32 cycles = raw_cycles < 2 ? 1 : raw_cycles;
      u32 bus_cycles = s_interp_bus_cycles;
      u64 internal = cycles > bus_cycles ? 6ull * (cycles - bus_cycles) : 0;
      u64 delta = s_interp_bus_master + internal;
      g_interp_bridge_steps++;
      u64 master = cpu->master + delta;
      cpu->master = master;
      if (master < window) {
        // Short of the next refresh point on an unmoved beam and of the
        // machine's horizon: the refresh charge's quick path and a machine
        // left behind.
        cpu->bus_master = master;
        s_machine_behind = cpu;
        g_refresh_charged_upto = master;
        g_refresh_window.quick = 1;
      } else {
        snes_refresh_charge_step();
        cpu->bus_master = cpu->master;
        if (cpu->master < cap) {
          // Past a refresh point (or the step of a window of 1) only: the
          // machine stays behind as before, and a window goes on from the
          // beam the full charge has recorded.
          s_machine_behind = cpu;  // bridge_machine_advance short of the horizon
          const RefreshWindow& w = g_refresh_window;
          const Snes* snes = g_snes;
          if (w.snes == snes && w.master == snes->masterClock && w.hpos == snes->hPos &&
              g_refresh_charged_upto <= cpu->master)
            window = w.next < cap ? w.next : cap;
          else
            window = 1;
          if (cpu->master >= window) window = 0;
        } else {
          bridge_machine_advance(cpu);
          window = 0;
        }
      }
      cpu->cycles += cycles;
      u64 pending = s_apu_pending_master + delta;  // no SA-1 board inside a window
      s_apu_pending_master = pending;
      if (pending >= flush_thresh) {
        if (!(g_apu_deferral_plain || g_apu_deferral_timeline)) window = 0;  // the pending time is not 0 here
        bridge_apu_flush_deferred(cpu);
      }
    } else {
      // A horizon of 0: the machine was brought up during the opcode and the
      // window no longer holds.
      window = 0;
      const u8* flags = (const u8*)&xm;  // X, then M
      run_charge<false>(run, pc24, op, (u32)flags[1] * 2 + flags[0], raw_cycles);
    }

    // run_finish: progress and the step's record.
    if (g_interp_bridge_write_epoch != progress_write || s_interp_dynamic_progress_epoch != progress_dynamic) {
      // Only the deferrals leave the window as it was.
      if (!(g_apu_deferral_timeline || (g_apu_deferral_plain && s_apu_pending_master))) window = 0;
      bridge_apu_flush_deferred(cpu);
      step = 0;
      progress_write = g_interp_bridge_write_epoch;
      progress_dynamic = s_interp_dynamic_progress_epoch;
    }
    prev_pc = pc24;
    prev_op = op;
    total++;
    if (!interp816_lines_clear(core) || k_op_followed[op]) {
      put_back();
      int r = run_after<false, true, true>(run, result, pc24, op, &window);
      step = run->step;
      expected_pc = run->expected_pc;  // as recorded before a bounce may move PB:PC
      expected_here = false;
      if (r) {
        done = 1;
        break;
      }
      if (!interp816_lines_clear(core)) {
        // The step is done and counts; the next one takes the general rules.
        window = 0;
        done = ++step >= step_cap ? 2 : 3;
        break;
      }
    }
    if (++step >= step_cap) {
      done = 2;
      break;
    }
    if (!window) {
      // A new window straight away, over the page map and MEMSEL as they
      // now stand (the window ended after the machine was brought up or a
      // call out of the loop).
      run->total = total;
      window = quiet_window_open(run);
      cap = quiet_window_cap();
      page_index = ~0u;
      if (!window) break;
    }
  }
  put_back();
  *window_io = window;
  return done;
}

// A pass by its steps may be held by HDMA besides (8 channels' worth at most).
inline constexpr u64 kNmiPollHdmaHoldMost = 1024;

// How many passes from here (at most `left`) charge as one: short of `next`
// and of the run's bound, with no refresh point and no APU flush among their
// steps, so that each step's refresh charge takes its quick path.
static u64 nmi_poll_passes_as_one(const BridgeRun* run, const NmiPoll& p, u64 next, u64 left) {
  const CpuState* cpu = run->cpu;
  const Snes* snes = g_snes;
  const RefreshWindow& w = g_refresh_window;
  const u64 master = cpu->master, pass = p.read_delta + p.branch_delta;
  const u64 span = pass + 2 * kSnesRefreshClocks;
  if (run->total < kRunHeadSize || w.snes != snes || w.master != snes->masterClock || w.hpos != snes->hPos ||
      g_refresh_charged_upto > master || w.next <= master || p.flush_thresh <= s_apu_pending_master ||
      master + span >= next || master + span + kNmiPollHdmaHoldMost >= p.bound)
    return 1;
  u64 n = left;
  n = std::min(n, (next - master - span - 1) / pass + 1);
  n = std::min(n, (p.bound - master - span - kNmiPollHdmaHoldMost - 1) / pass + 1);
  n = std::min(n, (w.next - master - 1) / pass);
  n = std::min(n, (p.flush_thresh - s_apu_pending_master - 1) / pass);
  return n;
}

// Those passes, as their steps one by one would leave everything.
static void nmi_poll_take_passes(BridgeRun* run, const NmiPoll& p, u64 passes) {
  CpuState* cpu = run->cpu;
  Interp816* core = &run->core;
  const u64 clocks = passes * (p.read_delta + p.branch_delta);
  // The first pass's branch back notes its edge; the others count on its row.
  bridge_edge_note(run->prev_pc, p.head, kEdgeBranch, run->prev_op, core->sp);
  g_interp_edges[s_edge_last_row[bridge_edge_key_slot(run->prev_pc, p.head, kEdgeBranch)] % kEdgeRingSize].count +=
      (u32)(passes - 1);
  g_interp_bridge_poll_passes += passes;
  s_interp_volatile_read_epoch += passes;
  g_main_cpu_cycles_estimate += 256 * passes;
  g_interp_bridge_steps += 2 * passes;
  cpu->master += clocks;
  g_refresh_charged_upto = cpu->master;
  g_refresh_window.quick = 1;
  cpu->bus_master = cpu->master;
  cpu->cycles += passes * (p.read_cycles + p.branch_cycles);
  s_apu_pending_master += clocks;
  core->a = (u16)((core->a & 0xFF00) | p.value);
  core->n = p.n;
  core->z = p.z;
  core->cycles = p.branch_cycles;
  core->pc = (u16)p.head;
  run->prev_pc = p.branch;
  run->prev_op = p.br;
  run->expected_pc = (p.head & 0xFF0000) | ((p.branch + 2) & 0xFFFF);
  run->total += (i32)(2 * passes);
  run->step += (i32)(2 * passes);
}

// A run of the frame driver that starts at the head of an NMI-flag poll
// (`- lda $4210 / bpl -`, bridge_idle_nmi_poll_setup) with the state each pass
// leaves there (the byte the reads find already in A) meets nothing but the
// loop's two states in turn: its quiescence checks find it quiescent at a
// step known from the table alone (bridge_idle_two_state_loop_stop_step), and
// no other rule can end it short of the frame's deadline or the flag's rise. So its passes are taken
// without the checks: at once while no machine event is near, by their steps
// where one is. A pass that could come near the deadline or the rise ends
// that: the checks of the steps taken are made then, which leaves the table
// as the steps would, and the run goes on by its steps. Returns 1 when the
// run has ended (result 1), 0 when it goes on. Out of line: the bare run's
// loop is compiled as it was without it.
[[gnu::noinline]] static int run_nmi_poll_whole(BridgeRun* run) {
  CpuState* const cpu = run->cpu;
  Interp816* const core = &run->core;
  if (run->total != 0 || run->step != 0) return 0;
  NmiPoll p;
  if (!bridge_idle_nmi_poll_setup(run, &p)) return 0;
  if ((u8)core->a != p.value || core->n != p.n || core->z != p.z) return 0;
  const i32 stop = bridge_idle_two_state_loop_stop_step();
  if (stop <= 0 || (stop & 1) || stop >= bridge_step_cap()) return 0;
  bridge_machine_catch_up();
  if (g_snes->masterClock != cpu->master) return 0;  // the beam is held
  const u64 pass_span = p.read_delta + p.branch_delta + 2 * kSnesRefreshClocks;
  const BridgePage* page = &s_bridge_pages.page[p.head >> kBridgePageShift];
  u64 next = bridge_idle_nmi_poll_next_event(g_snes);
  bool last_at_once = false;
  while (run->step < stop) {
    if (cpu->master + pass_span + kNmiPollHdmaHoldMost >= p.bound) {
      // The steps' checks after the fact, on the states they met.
      const i32 taken = run->step;
      const u16 pc = core->pc;
      for (i32 step = 0; step < taken; step++) {
        core->pc = (u16)(step & 1 ? p.branch : p.head);
        run->step = step;
        bridge_idle_quiescence(run, run_pc24(run), step);
      }
      core->pc = pc;
      run->step = taken;
      if (last_at_once) {
        bridge_idle_nmi_poll_branch_traces(p);
        s_machine_behind = cpu;
      }
      bridge_machine_catch_up();
      return 0;
    }
    if (run->total < kRunHeadSize) {
      run->head_pc[run->total] = p.head;
      run->head_op[run->total] = p.op;
      run->head_pc[run->total + 1] = p.branch;
      run->head_op[run->total + 1] = p.br;
    }
    if (run->total > 0) bridge_edge_note(run->prev_pc, p.head, kEdgeBranch, run->prev_op, core->sp);
    if (cpu->master + pass_span < next) {
      const u64 passes = nmi_poll_passes_as_one(run, p, next, (u64)(stop - run->step) / 2);
      if (passes > 1) {
        nmi_poll_take_passes(run, p, passes);
      } else {
        bridge_idle_nmi_poll_read(run, p);
        bridge_idle_nmi_poll_branch(run, p);
      }
      s_machine_behind = cpu;
      last_at_once = true;
      continue;
    }
    if (last_at_once) bridge_idle_nmi_poll_branch_traces(p);
    last_at_once = false;
    for (u32 pc24 : {p.head, p.branch}) {
      u32 after = 0;
      const u8 op = run_step<false>(run, pc24, page->ptr[pc24 & (kBridgePageSize - 1)], page, &after);
      run->prev_pc = pc24;
      run->prev_op = op;
      run->expected_pc = after;
      run->total++;
      run->step++;
    }
    next = bridge_idle_nmi_poll_next_event(g_snes);
  }
  if (last_at_once) {
    bridge_idle_nmi_poll_branch_traces(p);
    s_machine_behind = cpu;
  }
  bridge_idle_quiescent_stop(run);
  return 1;
}

static int run_loop_bare(BridgeRun* run) {
  i32 step_cap = bridge_switches().step_cap;
  u64 window = 0;
  if (run_nmi_poll_whole(run)) {
    bridge_machine_catch_up();
    return kInterpRunExited;
  }
  for (;;) {
    int result = 0;
    if (!window) window = quiet_window_open(run);
    if (window) {
      int done = run_window(run, &window, step_cap, &result);
      if (done == 1) {
        bridge_machine_catch_up();
        return result;
      }
      if (done == 2) {
        bridge_machine_catch_up();
        return step_cap_exit(run);
      }
      if (done == 0) continue;
      window = 0;  // the step takes the general rules
    }
    if (run_one<false, true, true>(run, &result)) {
      bridge_machine_catch_up();
      return result;
    }
    if (++run->step >= step_cap) {
      bridge_machine_catch_up();
      return step_cap_exit(run);
    }
  }
}

template <bool kDiag, bool kQuiescent, bool kBare = false>
static int run_loop(BridgeRun* run) {
  i32 step_cap = bridge_switches().step_cap;
  for (;;) {
    int result = 0;
    if (run_one<kDiag, kQuiescent, kBare>(run, &result)) {
      bridge_machine_catch_up();
      return result;
    }
    if (++run->step >= step_cap) {
      bridge_machine_catch_up();
      return step_cap_exit(run);
    }
  }
}

static int interp_run_core(BridgeRun* run) {
  CpuState* cpu = run->cpu;
  Interp816* core = &run->core;
  const BridgeSwitches& sw = bridge_switches();

  memset(core, 0, sizeof(*core));
  core->user = cpu;
  core->read8 = bridge_bus_read;
  core->write8 = bridge_bus_write;
  core->read16 = bridge_bus_read_word;
  core->write16 = bridge_bus_write_word;
  core->brk_hook_enabled = 1;
  sync_cpu_to_interp(cpu, core);
  run_set_pc(run, run->entry_pc);
  bridge_pages_refresh(cpu);
  bridge_machine_catch_up();
  {
    const Cart* cart = g_snes ? g_snes->cart : nullptr;
    run->cart_irq_sources = cart && (cart->superfx || cart->cx4 || cart->sa1);
    run->sa1_board = cart && cart->kind == kCartSa1 && cart->sa1;
  }
  run->wlog_state = env_switch_set("VELMORA_WLOG_STATE");
  tier2_capture_enabled();  // evaluates the capture setting; the steps read its flag
  run->tracing = sw.trace;
  run->verbose = false;
  if (sw.ibrwatch && run->entry_pc >= sw.ibr_lo && run->entry_pc <= sw.ibr_hi &&
      (sw.ibr_frame < 0 || sw.ibr_frame == (long)snes_frame_counter)) {
    fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n", (int)snes_frame_counter,
            run->entry_pc, run->exit_s, cpu->S);
    run->verbose = true;
  }
  run->diag = run->verbose || run->tracing || sw.pctrace || sw.xce_trace || sw.c2watch || sw.trap_badpb || sw.dtrace ||
              sw.cyc_watch || sw.yield_diag || sw.wlog_halt;
  interp_edge_note(0, run->entry_pc, kEdgeEntry, 0, cpu->S);
  bridge_idle_clear_tables(run);
  run->step = 0;
  run->total = 0;
  run->prev_pc = 0;
  run->prev_op = 0;
  run->expected_pc = 0;
  run->progress_write_epoch = g_interp_bridge_write_epoch;
  run->progress_dynamic_epoch = s_interp_dynamic_progress_epoch;
  bridge_idle_read_switches();
  if (cpu->stopped) return kInterpRunExited;

  if (run_is_quiescent(run)) {
    if (run->diag) return run_loop<true, true>(run);
    bool bare = !run->interrupt && !run->resume_count && !run->first_pc_out;
    return bare ? run_loop_bare(run) : run_loop<false, true>(run);
  }
  return run->diag ? run_loop<true, false>(run) : run_loop<false, false>(run);
}

int interp_bridge_run_ex2(CpuState* cpu, u32 pc, u16 exit_s, u32* first_pc_out, u32* return_pc_out, i32 mode,
                          u16 yield_flag_addr, u8 yield_flag_value, i32 resume_task, const u32* resume_list,
                          i32 resume_count, i32 interrupt) {
  int saved_driving = g_interp_apu_driving;
  g_interp_apu_driving = 1;
  i32 saved_yield_pc = s_sched_yield_pc;
  u16 saved_flag_addr = s_sched_yield_flag_addr;
  u8 saved_flag_value = s_sched_yield_flag_value;
  if (mode != kInterpModePlain) {
    s_lle_sched_depth++;
    if (mode != kInterpModeQuiescent) {
      s_sched_yield_pc = mode;
      s_sched_yield_flag_addr = yield_flag_addr;
      s_sched_yield_flag_value = yield_flag_value;
    }
  }
  u16 saved_owner_s = s_interp_owner_exit_s;
  u8 saved_owner_valid = s_interp_owner_exit_valid;
  i32 saved_owner_sched = s_interp_owner_is_scheduler;
  s_interp_owner_exit_s = exit_s;
  s_interp_owner_exit_valid = 1;
  s_interp_owner_is_scheduler = mode != kInterpModePlain;
  s_interp_bridge_depth++;

  const char* name = scope_name(pc);
  const char* saved_last = g_last_recomp_func;
  g_last_recomp_func = name;
  RecompStackPushInterpreter(name);

  BridgeRun run;
  run.cpu = cpu;
  run.entry_pc = pc & 0xFFFFFF;
  run.exit_s = exit_s;
  run.first_pc_out = first_pc_out;
  run.return_pc_out = return_pc_out;
  run.mode = mode;
  run.flag_addr = yield_flag_addr;
  run.flag_value = yield_flag_value;
  run.resume_task = resume_task;
  run.resume_list = resume_list;
  run.resume_count = resume_list ? resume_count : 0;
  run.interrupt = interrupt;
  run.table_probe = false;
  int result = interp_run_core(&run);

  g_interp_wlog_pc24 = 0;
  RecompStackPop();
  s_interp_bridge_depth--;
  g_last_recomp_func = saved_last;
  s_interp_owner_exit_s = saved_owner_s;
  s_interp_owner_exit_valid = saved_owner_valid;
  s_interp_owner_is_scheduler = saved_owner_sched;
  s_sched_yield_pc = saved_yield_pc;
  s_sched_yield_flag_addr = saved_flag_addr;
  s_sched_yield_flag_value = saved_flag_value;
  if (mode != kInterpModePlain) {
    s_lle_sched_depth--;
    if (s_lle_unwind_active) {
      fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
              s_lle_unwind_pc24);
      bridge_clear_unwind();
    }
  }
  g_interp_apu_driving = saved_driving;
  return result;
}

int interp_bridge_run(CpuState* cpu, u32 pc) {
  return interp_bridge_run_ex2(cpu, pc, cpu->S, nullptr, nullptr, kInterpModePlain, 0, 0, 0, nullptr, 0, 0);
}

int interp_bridge_resume_task(CpuState* cpu, u32 pc, u16 exit_s, const u32* resume_list, int resume_count) {
  return interp_bridge_run_ex2(cpu, pc, exit_s, nullptr, nullptr, kInterpModePlain, 0, 0, 1, resume_list,
                               resume_count, 0);
}

int interp_bridge_run_scheduler(CpuState* cpu, u32 pc, u32 yield_pc, u16 flag_addr) {
  return interp_bridge_run_ex2(cpu, pc, cpu->S, nullptr, nullptr, (i32)yield_pc, flag_addr, 0, 0, nullptr, 0, 0);
}

int interp_bridge_run_loop(CpuState* cpu, u32 pc, u32 yield_pc, u16 flag_addr, u8 flag_value) {
  return interp_bridge_run_ex2(cpu, pc, cpu->S, nullptr, nullptr, (i32)yield_pc, flag_addr, flag_value, 0, nullptr,
                               0, 0);
}

int interp_bridge_run_until_quiescent(CpuState* cpu, u32 pc) {
  return interp_bridge_run_ex2(cpu, pc, cpu->S, nullptr, nullptr, kInterpModeQuiescent, 0, 0, 0, nullptr, 0, 0);
}

int interp_bridge_run_interrupt(CpuState* cpu, u32 pc) {
  ppudma_note_interrupt(g_snes ? g_snes->nmiInService : 0);
  return interp_bridge_run_ex2(cpu, pc, cpu->S, nullptr, nullptr, kInterpModePlain, 0, 0, 0, nullptr, 0, 1);
}
