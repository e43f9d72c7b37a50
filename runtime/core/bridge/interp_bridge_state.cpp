// Bridge state that outlives a run: resume point, WAI and quiescent flags,
// master-clock deadline, yield-unwind protocol, bounce policy and exclusions,
// the three history rings and the "SRBI" rollback block.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/env_switch.h"
#include "base/runtime_globals.h"
#include "runtime/core/bridge/call_stack.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/bridge/interp_bridge_internal.h"
#include "runtime/core/audio/apu_port.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/machine/snes.h"

// Keeps the state that interpreter runs leave behind in plain globals, with the small functions
// that set, take, reset, save and restore it. To yield, the deadline test marks the coming unwind
// as a deadline one, the yield primitive arms it with a target address and the current owner
// depth, and bridge_clear_unwind drops it. Addresses set through lle_resume_set and armed unwinds
// are also noted in a ring, which can be dumped as text beside the edge and step rings. Row
// numbers keep counting up and are reduced modulo the ring size on access, so the getters first
// check that a row is still retained.
i32 s_interp_bridge_depth;
i32 s_lle_sched_depth;
i32 s_sched_yield_pc;
u16 s_sched_yield_flag_addr;
u8 s_sched_yield_flag_value;
u16 s_interp_owner_exit_s;
u8 s_interp_owner_exit_valid;
i32 s_interp_owner_is_scheduler;
u32 s_lle_resume_pc24;
u32 s_lle_wai_yield;
u8 s_lle_quiescent_yield;
// Zero means that no deadline is set.
u64 s_lle_master_deadline;
u8 s_lle_unwind_active;
// Has a meaning only while s_lle_unwind_active is set; clearing an unwind leaves the old address
// here.
u32 s_lle_unwind_pc24;
i32 s_lle_unwind_owner_depth;
i32 s_lle_unwind_is_deadline;
// One-shot mark: the deadline test sets it, and the next yield unwind moves it into
// s_lle_unwind_is_deadline and clears it.
u8 s_lle_next_unwind_is_deadline;
i32 s_interp_bounce_owner_depth;
// Index into g_cpu_entry_s of the level where the bounce began; -1 means none, and users must test
// for that before indexing.
i32 s_interp_bounce_recomp_base = -1;
i32 s_scheduler_aot_policy = -1;
// Only the first s_lle_bounce_exclusion_count entries count; later ones may be left over from a
// longer list.
u32 s_lle_bounce_exclusions[16];
u64 s_lle_bounce_exclusion_count;

u64 g_interp_bridge_steps;
u64 g_interp_bridge_bounces;
InterpBridgePcHook g_interp_bridge_pc_hook;
InterpBridgePcHook g_interp_bridge_bounce_hook;
u32 g_interp_wlog_pc24;
InterpRecentDumpHook g_interp_recent_dump_hook;

static InterpResumeRow g_resume_ring[kResumeRingSize];
// Number of rows ever written, not a slot: the next row goes to this value modulo the ring size.
static u64 g_resume_ring_n;
InterpEdgeRow g_interp_edges[kEdgeRingSize];
u64 g_interp_edges_n;
InterpRecentStep g_itrace_recent[kRecentStepRingSize];
u64 g_itrace_recent_n;

// The write log's halt exit wants the recent history; install the dump at start-up.
static struct ItraceInstallDumpHook {
  // Runs during static initialisation. The hook is defined earlier in this same source, so it is
  // already initialised and nothing resets it afterwards.
  ItraceInstallDumpHook() { g_interp_recent_dump_hook = interp_bridge_dump_recent; }
} itrace_install_dump_hook;

// ---- Scheduler state -----------------------------------------------------------------

void interp_bridge_abandon_runs() {
  // Comes before the resets, so the catch-up still finds the depths and timing flags as the run
  // left them.
  bridge_machine_catch_up();
  // Resume address, WAI and quiescent flags, deadline and interrupt sample are not touched here; a
  // caller that wants them gone must clear them itself, as power-on does.
  s_interp_bridge_depth = 0;
  s_lle_sched_depth = 0;
  s_sched_yield_pc = 0;
  s_sched_yield_flag_addr = 0;
  s_sched_yield_flag_value = 0;
  s_interp_owner_exit_s = 0;
  s_interp_owner_exit_valid = 0;
  s_interp_owner_is_scheduler = 0;
  s_interp_bounce_owner_depth = 0;
  s_interp_bounce_recomp_base = -1;
  bridge_clear_unwind();
  s_lle_next_unwind_is_deadline = 0;
  s_interp_bus_timing_active = 0;
  g_interp_apu_driving = 0;
  g_interp_wlog_pc24 = 0;
}

i32 interp_bridge_in_lle_scheduler() { return s_lle_sched_depth > 0 ? 1 : 0; }

u32 interp_bridge_lle_resume_pc() { return s_lle_resume_pc24; }

InterruptSample s_lle_interrupt_sample;
InterruptSample interp_bridge_interrupt_sample() { return s_lle_interrupt_sample; }
void interp_bridge_set_interrupt_sample(u64 clock, u8 irq_masked) { s_lle_interrupt_sample = {clock, irq_masked}; }

void resume_ring_note(u32 from, u32 to, u16 s, u8 site, u8 kind) {
  InterpResumeRow& row = g_resume_ring[g_resume_ring_n % kResumeRingSize];
  row.from = from & 0xFFFFFF;
  row.to = to & 0xFFFFFF;
  row.frame = snes_frame_counter;
  row.s = s;
  row.site = site;
  row.kind = kind;
  // Depths are cut to eight bits for the row, so a depth of 256 would show as 0.
  row.depth = (u8)s_interp_bridge_depth;
  row.sched_depth = (u8)s_lle_sched_depth;
  g_resume_ring_n++;
}

void lle_resume_set(u32 pc, u8 site, u16 s) {
  // The note must come before the assignment, because it records the old address as the row's
  // origin.
  resume_ring_note(s_lle_resume_pc24, pc, s, site, kResumeKindSet);
  s_lle_resume_pc24 = pc & 0xFFFFFF;
}

// The caller gives no stack pointer, so the ring row shows S as 0.
void interp_bridge_set_lle_resume_pc(u32 pc) { lle_resume_set(pc, kResumeExternal, 0); }

// Reading takes the flag: a second call returns 0 until another WAI yield sets it. Use
// interp_bridge_wai_yield_pending to look without clearing.
u32 interp_bridge_lle_took_wai() {
  u32 v = s_lle_wai_yield;
  s_lle_wai_yield = 0;
  return v;
}

u8 interp_bridge_lle_took_quiescent() {
  u8 v = s_lle_quiescent_yield;
  s_lle_quiescent_yield = 0;
  return v;
}

// General-DMA time when the frame's deadline was first set (the deadline
// counts the time beyond it: bridge_frame_deadline_reached).
u64 s_deadline_dma_base;
// The deadline for which s_deadline_dma_base was taken; it tells a new deadline from the same one
// set again.
static u64 s_deadline_dma_for;

// Power-on: nothing of a run before the reset (another machine's, maybe) is
// left to catch up, to charge or to resume, and no cached read or page map
// outlives the memories it was taken from.
void interp_bridge_power_on() {
  // Must be cleared before the call below, which begins with a catch-up and would otherwise still
  // find the pointer from before the reset.
  s_machine_behind = nullptr;
  interp_bridge_abandon_runs();
  s_apu_pending_master = 0;
  g_apu_deferred_cycles = 0;  // the sound CPU starts afresh: nothing is owed to it
  g_apu_deferral_plain = false;
  g_apu_deferral_timeline = false;
  s_interp_bus_master = 0;
  s_interp_bus_cycles = 0;
  s_interp_fetched_valid = 0;
  s_pre_opcode_redirect_valid = 0;
  s_lle_resume_pc24 = 0;
  s_lle_wai_yield = 0;
  s_lle_quiescent_yield = 0;
  s_lle_master_deadline = 0;
  // The same pair that loading a rollback block without a kept sample puts here.
  s_lle_interrupt_sample = {~0ull, kInterruptMaskAsCpu};
  // With the remembered deadline at 0, the first nonzero deadline after power-on takes a fresh DMA
  // base.
  s_deadline_dma_base = s_deadline_dma_for = 0;
  interp_bridge_reset_dynamic_cache();
  s_bridge_pages.built = false;
}

void interp_bridge_set_master_deadline(u64 master) {
  // The base is taken once per deadline value. Setting 1000, then 0, then 1000 again keeps the
  // first base, since 0 only disarms the deadline; setting 2000 takes a new one.
  if (master && master != s_deadline_dma_for) {
    s_deadline_dma_for = master;
    s_deadline_dma_base = snes_general_dma_clocks();
  }
  s_lle_master_deadline = master;
}

// Returns 1 only when the clock has reached a nonzero deadline inside a bounce that itself runs
// under the scheduler. A 1 also marks the next unwind as a deadline unwind, so this is not a pure
// query.
i32 interp_bridge_lle_master_deadline_reached(CpuState* cpu) {
  static int diag = -1;
  if (diag < 0) diag = env_switch_set("VELMORA_DEADLINE_DIAG") ? 1 : 0;
  // This case would also give 0 in the test further down; it is split off so that the diagnostic
  // can report a deadline that passed where no unwind may start.
  if (cpu && s_lle_master_deadline && cpu->master >= s_lle_master_deadline &&
      (s_lle_sched_depth <= 0 || s_interp_bounce_owner_depth <= 0)) {
    static int printed = 0;
    // At most eight of these lines are printed per process, as the test can be repeated many times
    // past one deadline.
    if (diag && printed < 8) {
      printed++;
      fprintf(stderr,
              "[deadline_diag] past deadline but suppressed: sched_depth=%d bounce_owner_depth=%d "
              "master=%llu deadline=%llu\n",
              s_lle_sched_depth, s_interp_bounce_owner_depth, (unsigned long long)cpu->master,
              (unsigned long long)s_lle_master_deadline);
    }
    return 0;
  }
  if (!cpu || !s_lle_master_deadline || s_interp_bounce_owner_depth <= 0 || s_lle_sched_depth <= 0 ||
      cpu->master < s_lle_master_deadline)
    return 0;
  s_lle_next_unwind_is_deadline = 1;
  static int fired = 0;
  if (diag && fired < 4) {
    fired++;
    fprintf(stderr,
            "[deadline_diag] FIRED master=%llu deadline=%llu sched=%d bounce=%d S=%04X X=%04X Y=%04X "
            "DB=%02X D=%04X PB=%02X m=%u x=%u\n",
            (unsigned long long)cpu->master, (unsigned long long)s_lle_master_deadline, s_lle_sched_depth,
            s_interp_bounce_owner_depth, cpu->S, cpu->X, cpu->Y, cpu->DB, cpu->D, cpu->PB, cpu->m, cpu->x);
  }
  return 1;
}

// Unlike the yield primitive, this takes the owner depth from its caller, always records a
// non-deadline unwind and leaves the one-shot deadline mark as it is.
void bridge_arm_unwind(u32 pc, i32 owner_depth, u16 s, u8 site) {
  // If an unwind is already armed, the row shows the target being replaced; otherwise its origin
  // is 0.
  resume_ring_note(s_lle_unwind_active ? s_lle_unwind_pc24 : 0, pc, s, site, kResumeKindUnwindArm);
  s_lle_unwind_active = 1;
  s_lle_unwind_pc24 = pc & 0xFFFFFF;
  s_lle_unwind_owner_depth = owner_depth;
  s_lle_unwind_is_deadline = 0;
}

void bridge_clear_unwind() {
  s_lle_unwind_active = 0;
  s_lle_unwind_owner_depth = 0;
  s_lle_unwind_is_deadline = 0;
  s_lle_next_unwind_is_deadline = 0;
}

// Arms an unwind to the resume address for the innermost bounce owner and returns the status that
// stands for it. The resume address itself is not changed here, only the unwind target. A null cpu
// is accepted and logged with S as 0.
u32 interp_bridge_lle_yield_unwind(CpuState* cpu, u32 resume) {
  static int trap_read = 0;
  // A low bound above the high bound makes an empty range, so no address matches unless the
  // environment gives one.
  static unsigned long trap_lo = 1, trap_hi = 0;
  if (!trap_read) {
    trap_read = 1;
    const char* env = env_switch_value("VELMORA_TRAP_YIELD");
    if (!env || sscanf(env, "%lx-%lx", &trap_lo, &trap_hi) != 2) {
      // A failed parse may already have stored the low bound. The text "0" would leave 0 to 0 and
      // trap address 0, so both bounds go back to the empty range.
      trap_lo = 1;
      trap_hi = 0;
    }
  }
  u32 pc = resume & 0xFFFFFF;
  if (pc >= trap_lo && pc <= trap_hi) {
    // The trap only prints; the unwind then goes ahead as usual.
    fprintf(stderr, "[trap-yield] f%d resume=$%06X S=$%04X func=%s deadline=%d depth=%d\n",
            (int)snes_frame_counter, pc, cpu ? cpu->S : 0, g_last_recomp_func ? g_last_recomp_func : "?",
            s_lle_next_unwind_is_deadline, s_interp_bounce_owner_depth);
    fflush(stderr);
  }
  cpu_take_tailcall_return_context(nullptr, nullptr);
  resume_ring_note(s_lle_unwind_active ? s_lle_unwind_pc24 : 0, pc, cpu ? cpu->S : 0, kResumeYieldPrimitive,
                   kResumeKindUnwindArm);
  s_lle_unwind_active = 1;
  s_lle_unwind_pc24 = pc;
  s_lle_unwind_owner_depth = s_interp_bounce_owner_depth;
  // Copied before the mark is cleared below, so that one deadline labels exactly one unwind.
  s_lle_unwind_is_deadline = s_lle_next_unwind_is_deadline;
  s_lle_next_unwind_is_deadline = 0;
  return kRecompStatusYieldUnwind;
}

// True when every recompiled level from the bounce base to the top was entered
// with the base level's S, or fewer than two levels lie above the base.
static bool bounce_levels_share_s() {
  i32 base = s_interp_bounce_recomp_base;
  // The stack top can count beyond the entry array, so it is limited before it bounds the loop.
  i32 top = g_recomp_stack_top > kRecompStackMax ? kRecompStackMax : g_recomp_stack_top;
  // With base 3 and top 4 only the base level exists and there is nothing to compare; with top 5,
  // level 4 is checked against level 3. A missing base also counts as shared.
  if (base < 0 || top - base < 2) return true;
  for (i32 l = base + 1; l < top; l++)
    if (g_cpu_entry_s[l] != g_cpu_entry_s[base]) return false;
  return true;
}

i32 interp_bridge_has_direct_paired_bounce() {
  if (s_interp_bounce_owner_depth <= 0) return 0;
  return bounce_levels_share_s() ? 1 : 0;
}

// Decides from two stack pointer values whether a return leaves the bounced code for its owner.
// The first must lie above the S at which the base level was entered; the second must not lie
// above the owner's exit S, unless the owner is the scheduler.
i32 interp_bridge_return_targets_owner(u16 a, u16 b) {
  i32 base = s_interp_bounce_recomp_base;
  // The base must lie below both the live top and the array's end before g_cpu_entry_s is indexed
  // with it.
  if (s_interp_bounce_owner_depth <= 0 || base < 0 || !s_interp_owner_exit_valid ||
      base >= g_recomp_stack_top || base >= kRecompStackMax)
    return 0;
  // The signed 16-bit difference keeps the order right across a wrap: 0x0001 against an entry S of
  // 0xFFFF gives 2 and counts as above. An equal S gives 0 and is refused.
  if ((i16)(a - g_cpu_entry_s[base]) <= 0) return 0;
  if (s_interp_owner_is_scheduler) return 1;
  // With an exit S of 0x01F0, a value of 0x01F0 is accepted and 0x01F2 is not.
  return (i16)(b - s_interp_owner_exit_s) <= 0 ? 1 : 0;
}

// Replaces the whole list. A null list empties it, and entries after the sixteenth are dropped
// without notice.
void interp_bridge_set_lle_bounce_exclusions(const u32* list, u64 n) {
  if (!list) n = 0;
  if (n > 16) n = 16;
  for (u64 i = 0; i < n; i++) s_lle_bounce_exclusions[i] = list[i] & 0xFFFFFF;
  s_lle_bounce_exclusion_count = n;
}

// Folds the argument to -1, 0 or 1 and returns what was kept: 5 gives 1 and -7 gives -1.
i32 interp_bridge_set_scheduler_aot_policy(i32 p) {
  s_scheduler_aot_policy = p < 0 ? -1 : (p > 0 ? 1 : 0);
  return s_scheduler_aot_policy;
}

int interp_bridge_unwind_active() { return s_lle_unwind_active ? 1 : 0; }
int interp_bridge_wai_yield_pending() { return s_lle_wai_yield ? 1 : 0; }
i32 interp_bridge_depth() { return s_interp_bridge_depth; }
i32 interp_bridge_sched_depth() { return s_lle_sched_depth; }
i32 interp_bridge_bounce_owner_depth() { return s_interp_bounce_owner_depth; }

// ---- Rings ----------------------------------------------------------------------------

static const char* const kResumeSiteNames[] = {
    "irq_pending",  "deadline",        "d9_irq",      "d9_deadline",     "quiescent",   "stable_poll",
    "joypad_wait",  "nested_handoff",  "yield_flag",  "wai",             "deadline_unwind",
    "yield_unwind", "yield_primitive", "step_cap",    "external",        "rollback",
    "interrupt_return"};
// Indexed by the kind stored in a row, so the order must follow the kResumeKind constants.
static const char* const kResumeKindNames[] = {"set", "unwind_arm", "unwind_consume", "restore"};
static const char* const kEdgeKindNames[] = {"?",      "branch",   "jump",    "call", "return",
                                             "vector", "external", "aot_call", "entry"};

const char* interp_bridge_resume_site_name(int i) {
  return (i >= 0 && i < (int)std::size(kResumeSiteNames)) ? kResumeSiteNames[i] : "?";
}
const char* interp_bridge_resume_kind_name(int i) { return (i >= 0 && i <= 3) ? kResumeKindNames[i] : "?"; }
// The limit is written out as a number, here and for the resume kinds, so it must be raised when a
// name is added to the table. Kind 0 is treated as unknown.
const char* interp_bridge_edge_kind_name(int i) { return (i >= 1 && i <= 8) ? kEdgeKindNames[i] : "?"; }

u64 interp_bridge_resume_total() { return g_resume_ring_n; }
u32 interp_bridge_resume_capacity() { return kResumeRingSize; }

i32 interp_bridge_resume_get(u64 n, InterpResumeRow* out) {
  // Here n is a running row number. With 10 rows written to a ring of 4, rows 6 to 9 can be read,
  // 5 is overwritten and 10 does not exist yet. Testing n against the total first keeps the
  // unsigned subtraction from wrapping.
  if (!out || n >= g_resume_ring_n || g_resume_ring_n - n > kResumeRingSize) return 0;
  *out = g_resume_ring[n % kResumeRingSize];
  return 1;
}

u64 interp_bridge_edge_total() { return g_interp_edges_n; }
u32 interp_bridge_edge_capacity() { return kEdgeRingSize; }

i32 interp_bridge_edge_get(u64 n, InterpEdgeRow* out) {
  if (!out || n >= g_interp_edges_n || g_interp_edges_n - n > kEdgeRingSize) return 0;
  *out = g_interp_edges[n % kEdgeRingSize];
  return 1;
}

u64 interp_bridge_recent_total() { return g_itrace_recent_n; }

i32 interp_bridge_recent_get(u64 n, InterpRecentStep* out) {
  if (!out || n >= g_itrace_recent_n || g_itrace_recent_n - n > kRecentStepRingSize) return 0;
  *out = g_itrace_recent[n % kRecentStepRingSize];
  return 1;
}

// Running row number last used for each slot. The ring may have reused that row since, so its
// contents must be compared before it is counted up.
u64 s_edge_last_row[256];

void interp_edge_note(u32 from, u32 to, u8 kind, u8 opcode, u16 s) { bridge_edge_note(from, to, kind, opcode, s); }

// Folds a repeated transfer into one of the eight newest rows, so that a short loop does not flush
// the ring. Two alternating branches stay at two rows; a cycle of nine different ones adds a row
// each time, because the match is then nine rows back.
void bridge_edge_note_scan(u32 from, u32 to, u8 kind, u8 opcode, u16 s, u32 slot) {
  u64 newest = g_interp_edges_n;
  for (u64 back = 1; back <= 8 && back <= newest; back++) {
    InterpEdgeRow& row = g_interp_edges[(newest - back) % kEdgeRingSize];
    // S and opcode are not compared; a folded row keeps those of its first occurrence.
    if (row.to == to && row.from == from && row.kind == kind) {
      row.count++;
      row.last_frame = snes_frame_counter;
      s_edge_last_row[slot] = newest - back;
      return;
    }
  }
  s_edge_last_row[slot] = newest;
  InterpEdgeRow& row = g_interp_edges[newest % kEdgeRingSize];
  row.from = from;
  row.to = to;
  row.first_frame = row.last_frame = snes_frame_counter;
  row.count = 1;
  row.s = s;
  row.kind = kind;
  row.opcode = opcode;
  g_interp_edges_n++;
}

// Rows to show: all retained for n <= 0 or n beyond what is retained.
static u64 rows_to_show(int n, u64 total, u64 capacity) {
  u64 k = total < capacity ? total : capacity;
  // With 100 rows written and a capacity of 64, n = 10 shows 10 rows, while 0 or 500 shows 64.
  if (n >= 1 && (u64)n <= k) k = (u64)n;
  return k;
}

void interp_bridge_dump_resume_ring(int n, FILE* stream) {
  if (!stream) stream = stderr;
  u64 k = rows_to_show(n, g_resume_ring_n, kResumeRingSize);
  fprintf(stream, "[interp_resume] last %d resume-PC writes (of %llu total):\n", (int)k,
          (unsigned long long)g_resume_ring_n);
  // Starts k rows before the total and so prints oldest first; k never exceeds the total, so the
  // start cannot wrap below zero.
  for (u64 i = g_resume_ring_n - k; i < g_resume_ring_n; i++) {
    const InterpResumeRow& r = g_resume_ring[i % kResumeRingSize];
    fprintf(stream, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", (int)r.frame,
            interp_bridge_resume_site_name(r.site), interp_bridge_resume_kind_name(r.kind), r.from, r.to, r.s,
            r.depth, r.sched_depth);
  }
}

void interp_bridge_dump_recent_edges(int n, FILE* stream) {
  if (!stream) stream = stderr;
  u64 k = rows_to_show(n, g_interp_edges_n, kEdgeRingSize);
  fprintf(stream, "[interp_edges] last %d control transfers (of %llu recorded):\n", (int)k,
          (unsigned long long)g_interp_edges_n);
  for (u64 i = g_interp_edges_n - k; i < g_interp_edges_n; i++) {
    const InterpEdgeRow& r = g_interp_edges[i % kEdgeRingSize];
    fprintf(stream, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", (int)r.first_frame,
            (int)r.last_frame, interp_bridge_edge_kind_name(r.kind), r.from, r.to, r.opcode, r.s, r.count);
  }
}

void interp_bridge_dump_recent_steps(int n, FILE* stream) {
  if (!stream) stream = stderr;
  u64 k = rows_to_show(n, g_itrace_recent_n, kRecentStepRingSize);
  fprintf(stream, "[interp_recent] last %d interp steps (of %llu total):\n", (int)k,
          (unsigned long long)g_itrace_recent_n);
  for (u64 i = g_itrace_recent_n - k; i < g_itrace_recent_n; i++) {
    const InterpRecentStep& r = g_itrace_recent[i % kRecentStepRingSize];
    fprintf(stream, "  f%-6d $%06X op=%02X sp=%04X\n", (int)r.frame, r.pc24, r.opcode, r.s);
  }
}

void interp_bridge_dump_recent(int n, FILE* stream) {
  if (!stream) stream = stderr;
  interp_bridge_dump_recent_steps(n, stream);
  // Small counts go through undivided: 3 / 4 would be 0, which the dump takes as a request for all
  // rows.
  interp_bridge_dump_recent_edges(n < 4 ? n : n / 4, stream);
  // The number of resume rows is fixed and does not follow n.
  interp_bridge_dump_resume_ring(64, stream);
}

// ---- Rollback block ---------------------------------------------------------------------

u32 interp_bridge_rb_state_size() { return kInterpBridgeRollbackSize; }

// The buffer must have room for a whole InterpBridgeRollbackState. Run depths, the armed unwind
// and the bounce state are not part of the block, so a load leaves them as they stand.
void interp_bridge_rb_state_save(void* buffer) {
  if (!buffer) return;
  InterpBridgeRollbackState st;
  // Clears padding and unset fields too, so that no stray stack bytes end up in the block.
  memset(&st, 0, sizeof(st));
  memcpy(st.magic, "SRBI", 4);
  st.apu_pending_master = s_apu_pending_master;
  st.write_epoch = g_interp_bridge_write_epoch;
  st.continuous_read_epoch = s_interp_continuous_read_epoch;
  st.dynamic_progress_epoch = s_interp_dynamic_progress_epoch;
  st.bus_master = s_interp_bus_master;
  st.bus_cycles = s_interp_bus_cycles;
  st.bus_timing_active = s_interp_bus_timing_active;
  st.resume_pc24 = s_lle_resume_pc24;
  st.wai_yield = s_lle_wai_yield;
  st.master_deadline = s_lle_master_deadline;
  st.interrupt_sample_clock = s_lle_interrupt_sample.clock;
  // Tells the loader that the sample fields hold a real sample; with 0 it would fall back to the
  // default pair.
  st.interrupt_sample_kept = 1;
  st.interrupt_sample_masked = s_lle_interrupt_sample.irq_masked;
  for (int i = 0; i < 64; i++) {
    st.dynamic_values[i].address = s_bridge_dynamic_values[i].address;
    st.dynamic_values[i].value = s_bridge_dynamic_values[i].value;
    st.dynamic_values[i].valid = s_bridge_dynamic_values[i].valid;
  }
  memcpy(buffer, &st, sizeof(st));
}

void interp_bridge_rb_state_load(const void* block) {
  if (!block) return;
  InterpBridgeRollbackState st;
  memcpy(&st, block, sizeof(st));
  // Without the tag nothing is applied, so the current state stays whole.
  if (memcmp(st.magic, "SRBI", 4) != 0) return;
  // Masked before the comparison, or stray high bits would be noted as a change of address.
  st.resume_pc24 &= 0xFFFFFF;
  if (st.resume_pc24 != s_lle_resume_pc24)
    resume_ring_note(s_lle_resume_pc24, st.resume_pc24, 0, kResumeRollback, kResumeKindRestore);
  s_apu_pending_master = st.apu_pending_master;
  g_interp_bridge_write_epoch = st.write_epoch;
  s_interp_continuous_read_epoch = st.continuous_read_epoch;
  s_interp_dynamic_progress_epoch = st.dynamic_progress_epoch;
  s_interp_bus_master = st.bus_master;
  s_interp_bus_cycles = st.bus_cycles;
  // A damaged block must not carry flags or addresses out of their range.
  s_interp_bus_timing_active = st.bus_timing_active != 0;
  s_lle_resume_pc24 = st.resume_pc24 & 0xFFFFFF;
  s_lle_wai_yield = st.wai_yield != 0;
  s_lle_master_deadline = st.master_deadline;
  // A record that keeps no look at the interrupt lines makes the loaded CPU
  // count as looking now, with its I flag as it stands.
  if (st.interrupt_sample_kept && st.interrupt_sample_masked <= kInterruptMaskAsCpu)
    s_lle_interrupt_sample = {st.interrupt_sample_clock, st.interrupt_sample_masked};
  else
    s_lle_interrupt_sample = {~0ull, kInterruptMaskAsCpu};
  // The cached values go back along with the epochs loaded above, so both come from the same
  // moment.
  for (int i = 0; i < 64; i++) {
    s_bridge_dynamic_values[i].address = st.dynamic_values[i].address & 0xFFFFFF;
    s_bridge_dynamic_values[i].value = st.dynamic_values[i].value;
    s_bridge_dynamic_values[i].valid = st.dynamic_values[i].valid != 0;
  }
}
