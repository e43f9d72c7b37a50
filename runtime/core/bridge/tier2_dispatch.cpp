// Tier dispatch entries and discovery rows. Each entry runs its target in the
// interpreter bridge as a plain run, files a discovery row and turns the run's
// result into a status of the recompiled-code call protocol: 0 continue,
// 0x40000000 a yield unwind is in progress, n >= 1 return-skip count.
#include <cstdlib>
#include <cstring>

#include "base/env_switch.h"
#include "base/runtime_globals.h"
#include "runtime/core/bridge/call_stack.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/bridge/interp_bridge.h"
#include "runtime/core/bridge/interp_bridge_internal.h"
#include "runtime/core/bridge/tier2.h"
#include "runtime/core/bridge/write_log.h"

// Keeps discovery rows in a growing array with a hash index over it, and runs targets for
// recompiled code. A typical entry reads the M, X and E flags before the run changes them, files a
// pending hit, runs the target, and then has tier2_record turn the pending hit into a result. It
// reports a yield unwind or a bounce status to the caller and otherwise settles the guest stack
// pointer. Row references last only until the next tier2_discover call, which may move the array.
Tier2Row* g_tier2_cov;
u32 g_tier2_cov_count;
u32 g_tier2_cov_capacity;
u64 g_tier2_cov_overflow;
// Holds row index + 1 for each slot, so the zeroes from calloc mean empty.
i32* g_tier2_lookup;
Tier2RamRoutine g_ram_routines[kTier2MaxRamRoutines];
u32 g_ram_routine_count;
u64 g_ram_routine_overflow;

// Counts runs with capture off too, unlike the rows.
static u32 s_tier_hits;

u32 interp_tier_hit_count() { return s_tier_hits; }

// The order matters for FNV-1a: XOR the byte in, then multiply modulo 2^32. Size 0 returns the
// starting value.
u32 tier2_fnv1a(const u8* data, u32 size) {
  u32 h = 0x811C9DC5u;
  for (u32 i = 0; i < size; i++) {
    h ^= data[i];
    h *= 16777619u;
  }
  return h;
}

// M goes to bit 1, X to bit 0 and E to bit 2: M = 1, X = 0, E = 0 gives 2, and all three set give
// 7.
static u8 entry_flags_of(const CpuState* cpu) {
  return (u8)(((cpu->m & 1) << 1) | (cpu->x & 1) | ((cpu->e & 1) << 2));
}

// Capacity runs 256, 512 and so on up to 65536. If realloc fails, the old array and capacity
// remain valid.
static bool grow_rows() {
  u32 cap = g_tier2_cov_capacity ? g_tier2_cov_capacity * 2 : 256;
  if (cap > kTier2MaxRows) cap = kTier2MaxRows;
  auto* rows = (Tier2Row*)realloc(g_tier2_cov, (size_t)cap * sizeof(Tier2Row));
  if (!rows) return false;
  g_tier2_cov = rows;
  g_tier2_cov_capacity = cap;
  return true;
}

// Finds or makes the row for a key. The entries call it with mode -1 before a run, so a target
// that never comes back has already been handed to the journal.
i32 tier2_discover(u32 site, u32 target, u8 flags, u8 kind, int mode) {
  if (!tier2_capture_enabled()) return -1;
  if (!g_tier2_lookup) {
    g_tier2_lookup = (i32*)calloc(kTier2IndexSlots, sizeof(i32));
    if (!g_tier2_lookup) {
      g_tier2_cov_overflow++;
      return -1;
    }
  }
  site &= 0xFFFFFF;
  target &= 0xFFFFFF;
  // Site and target $008000 with flags 3 and kind 0: the product's low 17 bits are 0x8000, the
  // site cancels them, and the flags give slot 0x300. Kind 2 would start at 0x302.
  u32 slot = (((target * 96689u) ^ site ^ ((u32)flags << 8)) % kTier2IndexSlots) ^ kind;
  slot %= kTier2IndexSlots;
  i32 row = -1;
  // At most 65536 rows share 131072 slots, so a probe meets its key or an empty slot. Rows are not
  // removed singly, so an empty slot proves that the key is new.
  for (u32 probes = 0; probes < kTier2IndexSlots; probes++, slot = (slot + 1) % kTier2IndexSlots) {
    i32 v = g_tier2_lookup[slot];
    if (v == 0) break;
    const Tier2Row& r = g_tier2_cov[v - 1];
    if (r.site == site && r.target == target && r.entry_flags == flags && r.site_kind == kind) {
      row = v - 1;
      break;
    }
  }
  if (row < 0) {
    // slot now points at the empty place found by the probe. Growing is tried last, so memory is
    // requested only when a row can be added.
    if (g_tier2_cov_count >= kTier2MaxRows || g_tier2_lookup[slot] != 0 ||
        (g_tier2_cov_count == g_tier2_cov_capacity && !grow_rows())) {
      g_tier2_cov_overflow++;
      return -1;
    }
    row = (i32)g_tier2_cov_count++;
    Tier2Row& r = g_tier2_cov[row];
    memset(&r, 0, sizeof r);
    r.site = site;
    r.target = target;
    r.entry_flags = flags;
    r.site_kind = kind;
    r.fallback_reason = tier2_capture_entry_reason(target, flags);
    r.first_frame = r.last_frame = (i32)snes_frame_counter;
    g_tier2_lookup[slot] = row + 1;
  }
  if (mode == -1) {
    Tier2Row& r = g_tier2_cov[row];
    r.pending_hits++;
    r.sequence = tier2_capture_next_sequence();
    // The flag is set before writing, so the first discovery is offered to the journal once, even
    // if that write fails.
    if (!(r.journal_flags & 1)) {
      r.journal_flags |= 1;
      tier2_journal_row(row);
    }
  }
  return row;
}

// Reads the 512 bytes at a work-RAM target through the bus, as the guest sees them.
static void snapshot_routine(u32 target, u8* out) {
  for (u32 i = 0; i < kTier2RamSnapshotBytes; i++) {
    // The offset wraps within the bank, as the program counter does: from $7EFFF0, byte 16 is read
    // at $7E0000.
    u32 a = (target & 0xFF0000) | ((target + i) & 0xFFFF);
    out[i] = cpu_read8(&g_cpu, (u8)(a >> 16), (u16)a);
  }
}

// The dispatch entries reach this after the run, so the first snapshot shows the routine as that
// run left it. Later hits do not replace the stored bytes.
static void note_ram_routine(u32 site, u32 target, u8 flags) {
  for (u32 i = 0; i < g_ram_routine_count; i++) {
    Tier2RamRoutine& r = g_ram_routines[i];
    if (r.target != target || r.entry_flags != flags) continue;
    // Comparing costs 512 bus reads, so it is done while the count is below 64 and then at
    // multiples of 256. Once changed is set it stays set and the reads stop.
    if (!r.changed && (r.hits < 64 || r.hits % 256 == 0)) {
      u8 now[kTier2RamSnapshotBytes];
      snapshot_routine(target, now);
      if (tier2_fnv1a(now, sizeof now) != r.hash || r.likely_len != 0) r.changed = 1;
    }
    r.hits++;
    return;
  }
  if (g_ram_routine_count >= kTier2MaxRamRoutines) {
    g_ram_routine_overflow++;
    return;
  }
  Tier2RamRoutine& r = g_ram_routines[g_ram_routine_count++];
  memset(&r, 0, sizeof r);
  r.target = target;
  r.first_site = site;
  r.entry_flags = flags;
  snapshot_routine(target, r.bytes);
  r.hash = tier2_fnv1a(r.bytes, sizeof r.bytes);
  r.hits = 1;
  r.first_frame = (i32)snes_frame_counter;
}

void tier2_record(u32 site, u32 target, u8 flags, u8 kind, int hit_class) {
  // Neither mode passed here counts a pending hit; the call only finds or makes the row.
  i32 row = tier2_discover(site, target, flags, kind, hit_class == kTier2HitBail || hit_class == kTier2HitCompleted ? 0 : 1);
  if (row < 0) return;
  Tier2Row& r = g_tier2_cov[row];
  if (hit_class == kTier2HitObserved) {
    r.observed_hits++;
  } else {
    // A bail, completion or yield uses up the pending hit filed before the run. The test guards
    // callers that filed none, such as the nonzero kinds in interp_tier_dispatch_balanced.
    if (r.pending_hits > 0) r.pending_hits--;
    if (hit_class == kTier2HitBail) r.bail_hits++;
    else if (hit_class == kTier2HitCompleted) r.completed_hits++;
    else r.yielded_hits++;
  }
  r.sequence = tier2_capture_next_sequence();
  r.last_frame = (i32)snes_frame_counter;
  u32 t = target & 0xFFFFFF;
  // Dropping 17 bits leaves 0x3F for exactly $7E0000-$7FFFFF; $800000 already gives 0x40.
  if ((t >> 17) == (0x7E >> 1)) note_ram_routine(site & 0xFFFFFF, t, flags);
  // Bail, completed, observed and yielded use bits 1 to 4. Each class journals a row at its first
  // hit; later counts show up in the manifest.
  u32 bit = 1u << (1 + (hit_class & 3));
  if (!(r.journal_flags & bit)) {
    r.journal_flags |= bit;
    tier2_journal_row(row);
  }
}

i32 interp_tier2_stats(u32* rows, u64* completed, u64* bails) {
  u64 c = 0, b = 0;
  for (u32 i = 0; i < g_tier2_cov_count; i++) {
    c += g_tier2_cov[i].completed_hits;
    b += g_tier2_cov[i].bail_hits;
  }
  if (rows) *rows = g_tier2_cov_count;
  if (completed) *completed = c;
  if (bails) *bails = b;
  return (i32)g_tier2_cov_count;
}

// ---- Dispatch entries -------------------------------------------------------------

// Hit class of a finished run.
static int hit_class_of(int result) {
  // Tested before the result, because a run stopped by a yield has not finished, whatever value it
  // returned.
  if (interp_bridge_unwind_active() || interp_bridge_wai_yield_pending()) return kTier2HitYielded;
  return result != kInterpRunAbandoned ? kTier2HitCompleted : kTier2HitBail;
}

static int run_plain(CpuState* cpu, u32 pc, u16 exit_s, u32* first_pc, u32* return_pc, i32 interrupt) {
  return interp_bridge_run_ex2(cpu, pc, exit_s, first_pc, return_pc, kInterpModePlain, 0, 0, 0, nullptr, 0, interrupt);
}

// No separate call site is known here, so the target stands for both in the row.
u32 interp_tier_dispatch(CpuState* cpu, u32 pc) {
  pc &= 0xFFFFFF;
  s_tier_hits++;
  u8 flags = entry_flags_of(cpu);
  tier2_discover(pc, pc, flags, kTier2IndirectDispatch, -1);
  int r = run_plain(cpu, pc, cpu->S, nullptr, nullptr, 0);
  tier2_record(pc, pc, flags, kTier2IndirectDispatch, hit_class_of(r));
  if (interp_bridge_unwind_active()) return kRecompStatusYieldUnwind;
  // The amount above kInterpRunBounceStatus is the skip count: kInterpRunBounceStatus + 2 returns
  // 2.
  return r >= kInterpRunBounceStatus ? (u32)(r - kInterpRunBounceStatus) : 0;
}

u32 interp_tier_dispatch_interrupt(CpuState* cpu, u32 pc) {
  pc &= 0xFFFFFF;
  s_tier_hits++;
  u8 flags = entry_flags_of(cpu);
  tier2_discover(pc, pc, flags, kTier2IndirectDispatch, -1);
  // Enter and leave must bracket the run: while the context is active, tail dispatches made from
  // inside it take the interrupt path as well.
  cpu_interrupt_context_enter();
  int r = run_plain(cpu, pc, cpu->S, nullptr, nullptr, 1);
  cpu_interrupt_context_leave();
  tier2_record(pc, pc, flags, kTier2IndirectDispatch, hit_class_of(r));
  if (r >= kInterpRunBounceStatus) return (u32)(r - kInterpRunBounceStatus);
  return interp_bridge_unwind_active() ? kRecompStatusYieldUnwind : 0;
}

static bool bounce_executing() { return s_interp_bounce_owner_depth > 0; }

u32 interp_tier_dispatch_tail_ex(CpuState* cpu, u32 target, u32 site, u16 entry_s, u8 frame_size, u8 kind) {
  // Interrupt context is tested first, so a tail dispatch there runs its target at once, even
  // inside a bounce. Site, frame data and kind are not used on that path.
  if (cpu_interrupt_context_active()) return interp_tier_dispatch_interrupt(cpu, target);
  // Inside a bounce the target is handed to the unwind instead of being run here, so this call
  // counts no tier hit and files no row.
  if (bounce_executing()) {
    interp_bridge_lle_yield_unwind(cpu, target & 0xFFFFFF);
    return kRecompStatusYieldUnwind;
  }
  return interp_tier_dispatch_balanced(cpu, target, site, entry_s, frame_size, kind);
}

u32 interp_tier_dispatch_tail(CpuState* cpu, u32 target, u32 site, u16 entry_s, u8 frame_size) {
  return interp_tier_dispatch_tail_ex(cpu, target, site, entry_s, frame_size, 0);
}

// The target whose run is wrapped in a write-log scope (VELMORA_WLOG_INTERP_TARGET).
static i64 scoped_target() {
  // -2 means the variable has not been read yet and -1 means no target. Neither can equal a masked
  // 24-bit address.
  static i64 target = -2;
  if (target == -2) {
    const char* v = env_switch_text("VELMORA_WLOG_INTERP_TARGET");
    target = v ? (i64)(strtoul(v, nullptr, 16) & 0xFFFFFF) : -1;
  }
  return target;
}

u32 interp_tier_dispatch_balanced(CpuState* cpu, u32 target, u32 site, u16 entry_s, u8 frame_size, u8 kind) {
  target &= 0xFFFFFF;
  site &= 0xFFFFFF;
  s_tier_hits++;
  u8 flags = entry_flags_of(cpu);
  // For kind 0 the row runs from site to target and is pending during the run. Other kinds are
  // filed only afterwards, from target to first_pc, because first_pc comes out of the run.
  if (kind == 0) tier2_discover(site, target, flags, 0, -1);
  bool scoped = scoped_target() == (i64)target;
  if (scoped) wlog_scope_enter("interp:scoped_target");
  u32 first_pc = 0;
  int r = run_plain(cpu, target, entry_s, &first_pc, nullptr, 0);
  if (scoped) wlog_scope_exit();
  if (kind == 0) tier2_record(site, target, flags, 0, hit_class_of(r));
  else tier2_record(target, first_pc & 0xFFFFFF, flags, kind, hit_class_of(r));
  if (interp_bridge_unwind_active()) return kRecompStatusYieldUnwind;
  if (r >= kInterpRunBounceStatus) return (u32)(r - kInterpRunBounceStatus);
  if (r == kInterpRunAbandoned)
    return cpu_unresolved_abandon_balanced(cpu, kind == 0 ? site : target, entry_s, frame_size);
  // A balanced return leaves S at entry_s + frame_size modulo 2^16: $1FF0 with a 2-byte frame
  // gives $1FF2. Anything else is looked up as a return to an outer frame, and without a positive
  // skip the caller continues.
  if (cpu->S != (u16)(entry_s + frame_size)) {
    int skip = cpu_resolve_post_return_skip(cpu->S);
    if (skip > 0) return (u32)skip;
  }
  return 0;
}

u32 interp_tier_dispatch_popped_return(CpuState* cpu, u32 target, u32 site, u16 s) {
  target &= 0xFFFFFF;
  site &= 0xFFFFFF;
  s_tier_hits++;
  u8 flags = entry_flags_of(cpu);
  tier2_discover(site, target, flags, kTier2IndirectDispatch, -1);
  u32 first_pc = 0;
  int r = run_plain(cpu, target, cpu->S, &first_pc, nullptr, 0);
  tier2_record(site, target, flags, kTier2IndirectDispatch, hit_class_of(r));
  if (interp_bridge_unwind_active()) return kRecompStatusYieldUnwind;
  if (r >= kInterpRunBounceStatus) return (u32)(r - kInterpRunBounceStatus);
  // An abandoned run may leave S anywhere, so the caller's value is put back before it continues.
  if (r == kInterpRunAbandoned) cpu->S = s;
  return 0;
}

// Whether a rewritten return met inside a bounce must unwind to its target
// instead of running it here: the owner of the bounce continues there.
static bool rewritten_return_unwinds(const CpuState* cpu) {
  if (!bounce_executing()) return false;
  i32 base = s_interp_bounce_recomp_base;
  if (base < 0) return true;
  // The depth counter may exceed the maximum, so it is clamped to keep the loop inside the
  // recorded levels.
  i32 top = g_recomp_stack_top > kRecompStackMax ? kRecompStackMax : g_recomp_stack_top;
  bool same_s = true;
  // Compares the levels above base with base itself: for base 3 and top 6, levels 4 and 5. A
  // different entry S means the return is run here.
  if (top - base >= 2)
    for (i32 l = base + 1; l < top; l++)
      if (g_cpu_entry_s[l] != g_cpu_entry_s[base]) same_s = false;
  if (!same_s) return false;
  // The signed 16-bit difference orders stack pointers across a wrap. S $1FE0 against exit $1FF0
  // gives -16 and unwinds; $1FF4 gives 4 and does not.
  return base == 0 || !s_interp_owner_exit_valid || s_interp_owner_is_scheduler ||
         (i16)(cpu->S - s_interp_owner_exit_s) <= 0;
}

u32 interp_tier_dispatch_rewritten_return(CpuState* cpu, u32 target, u32 site) {
  target &= 0xFFFFFF;
  site &= 0xFFFFFF;
  if (rewritten_return_unwinds(cpu)) {
    interp_bridge_lle_yield_unwind(cpu, target);
    return kRecompStatusYieldUnwind;
  }
  s_tier_hits++;
  u8 flags = entry_flags_of(cpu);
  tier2_discover(site, target, flags, kTier2IndirectDispatch, -1);
  // Saved because an abandoned run must leave the stack as it was found.
  u16 s_entry = cpu->S;
  u32 first_pc = 0;
  int r = run_plain(cpu, target, cpu->S, &first_pc, nullptr, 0);
  tier2_record(site, target, flags, kTier2IndirectDispatch, hit_class_of(r));
  if (interp_bridge_unwind_active()) return kRecompStatusYieldUnwind;
  if (r >= kInterpRunBounceStatus) return (u32)(r - kInterpRunBounceStatus);
  if (r == kInterpRunAbandoned) {
    cpu->S = s_entry;
    return 0;
  }
  int skip = cpu_resolve_post_return_skip(cpu->S);
  // After a completed run the result is at least 1, so the caller does not continue behind a
  // return that went elsewhere.
  return skip >= 1 ? (u32)skip : 1u;
}

u32 interp_tier_run_call_frame(CpuState* cpu, u32 target, u32 site, u8 return_bytes, int* return_pc_out) {
  target &= 0xFFFFFF;
  site &= 0xFFFFFF;
  s_tier_hits++;
  u8 flags = entry_flags_of(cpu);
  tier2_discover(site, target, flags, kTier2IndirectDispatch, -1);
  u16 s0 = cpu->S;
  u32 first_pc = 0, return_pc = 0;
  int r = run_plain(cpu, target, s0, &first_pc, &return_pc, 0);
  // Stored before the early returns, so the caller gets a value on each path; it stays 0 if the
  // run reported none.
  if (return_pc_out) *return_pc_out = (int)return_pc;
  tier2_record(site, target, flags, kTier2IndirectDispatch, hit_class_of(r));
  if (interp_bridge_unwind_active()) return kRecompStatusYieldUnwind;
  if (r >= kInterpRunBounceStatus) return (u32)(r - kInterpRunBounceStatus);
  // S after the callee has popped its return address: $1FFC with 2 bytes gives $1FFE. An abandoned
  // call is given this value as if it had returned; a finished one with another S returns a skip
  // of at least 1.
  u16 balanced = (u16)(s0 + return_bytes);
  if (r == kInterpRunAbandoned) {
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

u32 interp_tier_dispatch_bank_miss(CpuState* cpu, u32 site, u16 entry_s, u8 frame_size) {
  site &= 0xFFFFFF;
  s_tier_hits++;
  u8 flags = entry_flags_of(cpu);
  // The address in the unmapped bank is both the site and the target of the row.
  tier2_discover(site, site, flags, kTier2BankMiss, -1);
  u32 first_pc = 0;
  int r = run_plain(cpu, site, entry_s, &first_pc, nullptr, 0);
  tier2_record(site, site, flags, kTier2BankMiss, hit_class_of(r));
  if (interp_bridge_unwind_active()) return kRecompStatusYieldUnwind;
  if (r >= kInterpRunBounceStatus) return (u32)(r - kInterpRunBounceStatus);
  if (r == kInterpRunAbandoned) return cpu_unresolved_abandon_balanced(cpu, site, entry_s, frame_size);
  return 0;
}

// Rows and index have to go together, since the index holds positions in the row array. Row
// numbers obtained earlier are invalid afterwards.
void tier2_rows_reset() {
  free(g_tier2_cov);
  free(g_tier2_lookup);
  g_tier2_cov = nullptr;
  g_tier2_lookup = nullptr;
  g_tier2_cov_count = 0;
  g_tier2_cov_capacity = 0;
  g_tier2_cov_overflow = 0;
  g_ram_routine_count = 0;
  g_ram_routine_overflow = 0;
  s_tier_hits = 0;
}
