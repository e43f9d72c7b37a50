// Idle-loop detection of the interpreter bridge: the quiescence table, the
// $D9 poll skip and the vertical-blank fast-forward of quiescent runs, and the
// stable-poll and joypad-wait yields of scheduler runs. Each either stops the
// run at a well-defined resume point or moves the clock over the loop at once.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/env_switch.h"
#include "base/runtime_globals.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/cpu/interp816_step.h"
#include "runtime/core/bridge/interp_bridge_internal.h"
#include "runtime/core/bridge/refresh_charge.h"
#include "runtime/core/bridge/tier2.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/dma.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"

enum : u64 {
  kFrameClocks = 357368,
  kVblankStartClocks = 306900,  // line 225
  kLineClocks = 1364,
  kVffApuChunk = 188220,
};

static int s_d9_enabled = -1;
static int s_pollgate_enabled = -1;
static int s_vff_enabled = -1;
static int s_vff_log = -1;
// -1 unchecked, 0 the game's bytes differ (skip off for good), 1 verified.
static int s_d9_bytes_ok = -1;

static void build_skip_sites();

void bridge_idle_read_switches() {
  build_skip_sites();
  if (s_d9_enabled < 0) s_d9_enabled = !env_switch_on("VELMORA_NO_D9FF");
  if (s_pollgate_enabled < 0) s_pollgate_enabled = !env_switch_on("VELMORA_NO_POLLGATE");
  if (s_vff_enabled < 0) s_vff_enabled = !env_switch_on("VELMORA_NO_VBLANK_FF");
  if (s_vff_log < 0) s_vff_log = env_switch_on("VELMORA_VFF_LOG");
}

void bridge_idle_clear_tables(BridgeRun* run) {
  memset(run->poll, 0, sizeof(run->poll));
  run->poll_next = 0;
  run->quiet_gen = 0;
  run->quiet_gen_write_epoch = 0;
  run->quiet_gen_continuous_epoch = 0;
  run->quiet_exhaustive = false;
  run->quiet_fast = false;
  run->quiet_unfiltered_from = 0;
  // Only a quiescent run consults the quiescence table's slots: an interrupt
  // handler or a called routine, entered many times a frame, does without
  // clearing them.
  if (!run_is_quiescent(run)) return;
  memset(run->quiet, 0, sizeof(run->quiet));
  memset(run->quiet_pc_gen, 0, sizeof(run->quiet_pc_gen));
  memset(run->quiet_bucket_gen, 0, sizeof(run->quiet_bucket_gen));
  memset(run->quiet_bucket_count, 0, sizeof(run->quiet_bucket_count));
}

// ---- Quiescence table ----------------------------------------------------------------

static_assert(offsetof(Interp816, x) - offsetof(Interp816, a) == 2 && offsetof(Interp816, y) - offsetof(Interp816, a) == 4 &&
                  offsetof(Interp816, sp) - offsetof(Interp816, a) == 6 &&
                  offsetof(Interp816, pc) - offsetof(Interp816, a) == 8 &&
                  offsetof(Interp816, dp) - offsetof(Interp816, a) == 10 &&
                  offsetof(Interp816, k) - offsetof(Interp816, a) == 12 &&
                  offsetof(Interp816, db) - offsetof(Interp816, a) == 13 &&
                  offsetof(Interp816, c) - offsetof(Interp816, a) == 14 &&
                  offsetof(Interp816, e) - offsetof(Interp816, a) == 22,
              "the quiescence snapshot copies the core's registers as one block");

static bool same_regs(const QuietRegs& a, const QuietRegs& b) {
  return a.w[0] == b.w[0] && a.w[1] == b.w[1] && a.w[2] == b.w[2];
}

static u16 quiet_hash(const QuietRegs& r) {
  u64 h = r.w[0] * 0x9E3779B97F4A7C15ull ^ r.w[1] * 0xC2B2AE3D27D4EB4Full ^ r.w[2] * 0x165667B19E3779F9ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return (u16)(h >> (64 - 10));
}
static_assert(kQuietBuckets == 1 << 10, "quiet_hash yields 10 bits");

static void quiet_filter_add(BridgeRun* run, QuiescenceSlot* slot) {
  u16 hash = slot->hash = quiet_hash(slot->regs);
  slot->in_filter = 1;
  if (run->quiet_bucket_gen[hash] != slot->gen) {
    run->quiet_bucket_gen[hash] = slot->gen;
    run->quiet_bucket_count[hash] = 0;
  }
  run->quiet_bucket_count[hash]++;
}

// The table's look-up and store for the run's state at its step, with no
// effect beyond the table: 1 when the state repeats (the run is quiescent).
static int quiet_table_check(BridgeRun* run) {
  QuietRegs cur = quiet_regs(&run->core);
  u32 pc24 = run_pc24(run);
  u64 write_epoch = g_interp_bridge_write_epoch, continuous_epoch = s_interp_continuous_read_epoch;
  bool same_gen = run->quiet_gen != 0 && write_epoch == run->quiet_gen_write_epoch &&
                  continuous_epoch == run->quiet_gen_continuous_epoch;
  bool seen_pc = false;  // the PC may have been met in this generation
  u32* pc_gen = &run->quiet_pc_gen[quiet_pc_bucket(pc24)];
  if (!same_gen) {
    if (run->quiet_gen != 0 &&
        (write_epoch < run->quiet_gen_write_epoch || continuous_epoch < run->quiet_gen_continuous_epoch))
      run->quiet_exhaustive = true;
    run->quiet_gen++;
    run->quiet_gen_write_epoch = write_epoch;
    run->quiet_gen_continuous_epoch = continuous_epoch;
    run->quiet_unfiltered_from = run->step;
  } else {
    seen_pc = *pc_gen == run->quiet_gen;
  }
  u32 gen = run->quiet_gen;
  *pc_gen = gen;

  // The first slot in table order that holds the same state within the last
  // 256 steps. Only a state whose PC was met before in its generation (a loop
  // closing) can match; the slots stored since the last look enter the
  // filter then.
  const QuiescenceSlot* found = nullptr;
  if (run->quiet_exhaustive) {
    for (int i = 0; i < kQuiescenceSlots && !found; i++) {
      const QuiescenceSlot& s = run->quiet[i];
      if (s.step != 0 && (i32)(run->step - s.step) <= 256 && same_regs(s.regs, cur) &&
          s.write_epoch == write_epoch && s.continuous_epoch == continuous_epoch)
        found = &s;
    }
  } else if (seen_pc) {
    // The generation's slots not yet in the filter, newest (the step before)
    // first; the table holds the last 64.
    i32 unfiltered = run->step - run->quiet_unfiltered_from;
    u32 pending = unfiltered < kQuiescenceSlots ? (u32)unfiltered : (u32)kQuiescenceSlots;
    for (u32 k = 0; k < pending; k++) {
      QuiescenceSlot* slot = &run->quiet[(u32)(run->step - 1 - (i32)k) % kQuiescenceSlots];
      if (!slot->in_filter && slot->gen == gen && slot->step != 0) quiet_filter_add(run, slot);
    }
    run->quiet_unfiltered_from = run->step;
    u16 hash = quiet_hash(cur);
    if (run->quiet_bucket_gen[hash] == gen && run->quiet_bucket_count[hash] != 0) {
      for (int i = 0; i < kQuiescenceSlots && !found; i++) {
        const QuiescenceSlot& s = run->quiet[i];
        if (s.gen == gen && s.step != 0 && (i32)(run->step - s.step) <= 256 && same_regs(s.regs, cur)) found = &s;
      }
    }
  }
  if (found && found->repeat != 0 && found->repeat != -1) return 1;
  i32 repeat = found ? found->repeat + 1 : 0;
  u32 index = (u32)run->step % kQuiescenceSlots;
  QuiescenceSlot* slot = &run->quiet[index];
  if (slot->in_filter && slot->gen == gen && run->quiet_bucket_gen[slot->hash] == gen)
    run->quiet_bucket_count[slot->hash]--;
  quiet_slot_store(slot, cur, write_epoch, continuous_epoch, run->step, repeat, gen);
  run->quiet_fast = !run->quiet_exhaustive;
  return 0;
}

void bridge_idle_quiescent_stop(BridgeRun* run) {
  lle_resume_set(run_pc24(run), kResumeQuiescent, run->core.sp);
  s_lle_quiescent_yield = 1;
  bridge_apu_flush(run->cpu);
  sync_interp_to_cpu(&run->core, run->cpu);
}

int bridge_idle_quiescence_slow(BridgeRun* run) {
  if (!quiet_table_check(run)) return 0;
  if (!run->table_probe) bridge_idle_quiescent_stop(run);
  return 1;
}

int bridge_idle_two_state_loop_stop_step() {
  static int stop = -1;
  if (stop >= 0) return stop;
  // A scratch run of the frame driver's kind with its tables as a run starts
  // them; only the program counter tells the two states apart.
  static BridgeRun scratch;
  memset(&scratch, 0, sizeof scratch);
  scratch.mode = kInterpModeQuiescent;
  scratch.table_probe = true;
  bridge_idle_clear_tables(&scratch);
  stop = 0;
  for (i32 step = 0; step < 4 * kQuiescenceSlots; step++) {
    scratch.core.pc = (u16)(step & 1);
    scratch.step = step;
    if (bridge_idle_quiescence(&scratch, scratch.core.pc, step) == 1) {
      stop = step;
      break;
    }
  }
  return stop;
}

// ---- $D9 poll skip ---------------------------------------------------------------------

static void advance_clock(CpuState* cpu, u32 cycles, u32 clocks) {
  cpu->cycles += cycles;
  cpu->master += clocks;
  snes_sync_master_clock(g_snes, cpu->master);
  if (g_snes->cart) cart_sync_coprocessors(g_snes->cart, cpu->master);
  cpu->bus_master = cpu->master;
}

static int d9_stop(BridgeRun* run, u32 resume, u8 site) {
  lle_resume_set(resume, site, run->core.sp);
  sync_interp_to_cpu(&run->core, run->cpu);
  bridge_apu_flush(run->cpu);
  return 1;
}

int bridge_idle_d9_skip(BridgeRun* run) {
  Interp816* c = &run->core;
  CpuState* cpu = run->cpu;
  if (!s_d9_enabled || !g_snes || c->i || s_interp_bus_timing_active || !c->mf || c->e || c->dp != 0 || c->k != 0xC0)
    return 0;
  if (c->pc != 0x84B2 && c->pc != 0x84B4) return 0;
  if (g_snes->vIrqEnabled != 1 || g_snes->vTimer != 216) return 0;
  if (s_d9_bytes_ok < 0) {
    static const u8 kLoop[4] = {0xA5, 0xD9, 0xF0, 0xFC};  // LDA $D9 / BEQ $84B2
    s_d9_bytes_ok = 1;
    for (u32 i = 0; i < 4; i++)
      if (bridge_bus_read(cpu, 0xC084B2 + i) != kLoop[i]) s_d9_bytes_ok = 0;
  }
  if (!s_d9_bytes_ok) return 0;

  // The V-IRQ at line 216 ends the wait; should the beam be held, stop
  // skipping after two frames and let ordinary stepping (and its cap) go on.
  u64 limit = cpu->master + 2 * kFrameClocks;
  while (cpu->master < limit) {
    if (!c->i && g_snes->irqFlag) return d9_stop(run, run_pc24(run), kResumeD9Irq);
    if (s_lle_master_deadline && cpu->master >= s_lle_master_deadline)
      return d9_stop(run, run_pc24(run), kResumeD9Deadline);
    if (c->pc == 0x84B4) {
      if (c->z) {
        advance_clock(cpu, 3, 18);
        c->pc = 0x84B2;
        continue;
      }
      advance_clock(cpu, 2, 12);
      c->pc = 0x84B6;  // past the two-byte BEQ
      return 0;
    }
    advance_clock(cpu, 3, 18);
    u8 value = cpu->ram[0xD9];
    c->a = (u16)((c->a & 0xFF00) | value);
    c->z = value == 0;
    c->n = value >> 7;
    if (!c->i && g_snes->irqFlag) return d9_stop(run, 0xC084B4, kResumeD9Irq);
    if (s_lle_master_deadline && cpu->master >= s_lle_master_deadline)
      return d9_stop(run, 0xC084B4, kResumeD9Deadline);
    if (c->z) {
      advance_clock(cpu, 3, 18);
      c->pc = 0x84B2;
      continue;
    }
    advance_clock(cpu, 2, 12);
    c->pc = 0x84B6;  // past the two-byte BEQ
    return 0;
  }
  return 0;
}

// ---- Vertical-blank fast-forward -------------------------------------------------------

static constexpr u32 kVblankWaitLoops[22] = {
    0xC0849E, 0xC084A1, 0xC084A3, 0xC084A6, 0xC20B51, 0xC20B57, 0xC20B82, 0xC20B87, 0xC2DB39, 0xC2DB3E, 0xC618D1,
    0xC618D6, 0xC8F40F, 0xC8F414, 0xC8F425, 0xC8F42A, 0xCA6D13, 0xCA6D18, 0xCC0538, 0xCC053D, 0xCC054E, 0xCC0553,
};

u64 s_skip_site_bits[kSkipSiteWords];
u64 s_skip_site_pages[kBridgePages / 64];
static u32 s_skip_sites[2 + 22];

static constexpr u32 kD9Sites[2] = {0xC084B2, 0xC084B4};  // LDA $D9 and its BEQ

static constexpr bool skip_sites_in_range() {
  for (u32 pc : kVblankWaitLoops)
    if (pc < kSkipSiteLowest || pc > kSkipSiteHighest) return false;
  for (u32 pc : kD9Sites)
    if (pc < kSkipSiteLowest || pc > kSkipSiteHighest) return false;
  return true;
}
static_assert(skip_sites_in_range(), "bridge_idle_clock_skip_site passes over PCs outside the sites' banks");

static void build_skip_sites() {
  static bool built = false;
  if (built) return;
  built = true;
  s_skip_sites[0] = kD9Sites[0];
  s_skip_sites[1] = kD9Sites[1];
  for (u32 i = 0; i < 22; i++) s_skip_sites[2 + i] = kVblankWaitLoops[i];
  for (u32 pc : s_skip_sites) {
    s_skip_site_bits[bridge_skip_site_bit(pc) >> 6] |= 1ull << (bridge_skip_site_bit(pc) & 63);
    u32 page = pc >> kBridgePageShift;
    s_skip_site_pages[page >> 6] |= 1ull << (page & 63);
  }
}

bool bridge_idle_skip_site_listed(u32 pc24) {
  pc24 &= 0xFFFFFF;
  for (u32 site : s_skip_sites)
    if (site == pc24) return true;
  return false;
}

void bridge_idle_vblank_fast_forward(BridgeRun* run) {
  Interp816* c = &run->core;
  CpuState* cpu = run->cpu;
  if (!g_snes || c->i || s_lle_master_deadline != 0) return;
  u32 pc24 = run_pc24(run);
  bool listed = false;
  for (u32 loop : kVblankWaitLoops)
    if (loop == pc24) listed = true;
  if (!listed) return;
  u64 m = cpu->master;
  u64 intra = m % kFrameClocks;
  if (s_vff_log)
    fprintf(stderr, "[VFF] entry f=%d pc=%06X m=%llu intra=%llu v=%u h=%u beamML=%llu apu_pend=%llu\n",
            (int)snes_frame_counter, pc24, (unsigned long long)m, (unsigned long long)intra, g_snes->vPos,
            g_snes->hPos, (unsigned long long)g_snes->masterClock, (unsigned long long)s_apu_pending_master);
  if (!s_vff_enabled || snes_frame_counter < 11 || g_snes->hIrqEnabled) return;

  u8 b0 = bridge_bus_peek(cpu, pc24);
  u8 b1 = bridge_bus_peek(cpu, (pc24 & 0xFF0000) | ((pc24 + 1) & 0xFFFF));
  u8 b2 = bridge_bus_peek(cpu, (pc24 & 0xFF0000) | ((pc24 + 2) & 0xFFFF));
  if (b1 != 0x12 || b2 != 0x42 || (b0 != 0xAD && b0 != 0xAF)) return;
  u32 branch_at = b0 == 0xAD ? 3 : 4;
  u8 branch = bridge_bus_peek(cpu, (pc24 & 0xFF0000) | ((pc24 + branch_at) & 0xFFFF));
  if (branch != 0x10 && branch != 0x30) return;
  i64 period = b0 == 0xAD ? 42 : 48;
  i64 v = g_snes->vPos, t = g_snes->vTimer;
  i64 i = (i64)intra;
  u64 target = 0;
  i64 d = 0;
  if (branch == 0x10) {
    if (v < 1 || v > 224) return;
    if (g_snes->vIrqEnabled == 1 && v < t && t < 225) {
      if (t * (i64)kLineClocks <= i) return;
      d = t * (i64)kLineClocks - i - 1;
      if (d < period) return;
      target = m + (u64)(d - d % period);
    } else {
      d = (i64)kVblankStartClocks - i;
      if (d < period) return;
      i64 up = d + period - 1;
      target = m + (u64)(up - up % period);
    }
  } else {
    if (v < 225 || v > 261) return;
    if (g_snes->vIrqEnabled == 1 && v <= t && t <= 261) return;
    d = (i64)kFrameClocks - i;
    if (d < period) return;
    target = m + (u64)(d - d % period);
  }
  if (target <= m) return;
  if (s_vff_log)
    fprintf(stderr, "[VFF] fire f=%d pc=%06X m=%llu v=%u h=%u d=%llu target=%llu skip=%llu\n",
            (int)snes_frame_counter, pc24, (unsigned long long)m, g_snes->vPos, g_snes->hPos, (unsigned long long)d,
            (unsigned long long)target, (unsigned long long)(target - m));
  u64 owed = s_apu_pending_master + (target - m);
  for (int chunk = 0; chunk < 64 && owed; chunk++) {
    u64 piece = owed < kVffApuChunk ? owed : kVffApuChunk;
    s_apu_pending_master = piece;
    bridge_apu_flush(cpu);
    owed -= piece;
  }
  s_apu_pending_master = owed;
  cpu->master = target;
  snes_sync_master_clock(g_snes, target);
}

// ---- Poll gate -------------------------------------------------------------------------

void bridge_cooperative_yield(CpuState* cpu, Interp816* core, u32 target, i32 mode, u8 site) {
  target &= 0xFFFFFF;
  if (mode != kInterpModePlain) lle_resume_set(target, site, core->sp);
  else bridge_arm_unwind(target, s_interp_bridge_depth - 1, core->sp, site);
  sync_interp_to_cpu(core, cpu);
  bridge_apu_flush(cpu);
}

static PollSlot poll_snapshot(const BridgeRun* run) {
  const Interp816* c = &run->core;
  PollSlot s;
  memset(&s, 0, sizeof(s));
  s.pc24 = run_pc24(run);
  s.a = c->a;
  s.x = c->x;
  s.y = c->y;
  s.s = c->sp;
  s.d = c->dp;
  s.db = c->db;
  s.c = c->c;
  s.z = c->z;
  s.v = c->v;
  s.n = c->n;
  s.i = c->i;
  s.dflag = c->d;
  s.mf = c->mf;
  s.xf = c->xf;
  s.e = c->e;
  s.write_epoch = g_interp_bridge_write_epoch;
  s.volatile_epoch = s_interp_volatile_read_epoch;
  s.step = run->step;
  s.spare = 0;
  return s;
}

static bool same_poll_state(const PollSlot& a, const PollSlot& b) {
  return a.pc24 == b.pc24 && a.a == b.a && a.x == b.x && a.y == b.y && a.s == b.s && a.d == b.d && a.db == b.db &&
         a.c == b.c && a.z == b.z && a.v == b.v && a.n == b.n && a.i == b.i && a.dflag == b.dflag && a.mf == b.mf &&
         a.xf == b.xf && a.e == b.e && a.write_epoch == b.write_epoch && a.volatile_epoch == b.volatile_epoch;
}

int bridge_idle_poll_gate(BridgeRun* run) {
  if (!s_pollgate_enabled) return 0;
  bool scheduler = run->mode != kInterpModePlain && run->mode != kInterpModeQuiescent;
  bool nested = run->mode == kInterpModePlain && s_lle_sched_depth > 0 && s_sched_yield_pc != 0 &&
                s_sched_yield_pc != kInterpModeQuiescent && s_interp_bridge_depth >= 2;
  if (!scheduler && !nested) return 0;
  CpuState* cpu = run->cpu;
  Interp816* c = &run->core;
  u32 pc24 = run_pc24(run);
  u8 op = bridge_bus_peek(cpu, pc24);

  bool backward = run->total > 0 && (run->prev_pc & 0xFF0000) == (pc24 & 0xFF0000) &&
                  (run->prev_pc & 0xFFFF) > c->pc && (run->prev_pc & 0xFFFF) - c->pc <= 64;
  if (backward) {
    PollSlot* slot = nullptr;
    if (run->poll[3].step != 0 && run->poll[3].pc24 == pc24) {
      slot = &run->poll[3];
    } else {
      for (int k = 2; k >= 0 && !slot; k--)
        if (run->poll[k].step != 0 && run->poll[k].pc24 == pc24) slot = &run->poll[k];
    }
    PollSlot cur = poll_snapshot(run);
    if (slot && (i32)(run->step - slot->step) <= 256 && same_poll_state(*slot, cur)) {
      bridge_cooperative_yield(cpu, c, pc24, run->mode, kResumeStablePoll);
      return 1;
    }
    if (!slot) slot = &run->poll[run->poll_next++ % kPollSlots];
    *slot = cur;
  }

  if (op == 0xF0 && c->z) {
    static const u8 kPadPoll[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};  // LDA $4218/BNE/LDA $4219
    bool match = true;
    for (u32 k = 0; k < 8 && match; k++)
      match = bridge_bus_peek(cpu, (pc24 & 0xFF0000) | ((pc24 - 8 + k) & 0xFFFF)) == kPadPoll[k];
    i8 disp = (i8)bridge_bus_peek(cpu, (pc24 & 0xFF0000) | ((pc24 + 1) & 0xFFFF));
    if (match && disp < 0) {
      u32 target = (pc24 & 0xFF0000) | ((pc24 + 2 + disp) & 0xFFFF);
      bridge_cooperative_yield(cpu, c, target, run->mode, kResumeJoypadWait);
      return 1;
    }
  }
  return 0;
}

// ---- Register poll skip ------------------------------------------------------------------
//
// `lda #1 / - bit $4212 / bne -` waits out the joypad auto-read; `- lda $4212 /
// bpl -` waits for the vertical blank. Such a loop reads nothing but HVBJOY,
// whose bits follow the beam: the auto-read's busy bit stays up for a known
// count of clocks, the blank and H-blank bits change at known dots. Until the
// first clock at which the value may change, every pass reads the same value
// and takes the branch again, so those passes are taken at once: each one's clocks, DRAM refresh, APU time and counts as its two steps
// would have them, the machine brought up once after the last (the beam's
// catch-ups over the same span leave it where per-pass catch-ups would).

static bool s_poll_skip_on = true;
u64 g_interp_bridge_poll_passes;

void interp_bridge_set_poll_skip(bool on) { s_poll_skip_on = on; }
u64 interp_bridge_poll_passes_at_once() { return g_interp_bridge_poll_passes; }

// Clocks from the beam to the next dot 0 of `line` (0 when it stands there).
static u64 clocks_to_line(const Snes* snes, u32 line) {
  u32 ahead = (line + kSnesLinesPerFrame - snes->vPos) % kSnesLinesPerFrame;
  if (ahead == 0 && snes->hPos > 0) ahead = kSnesLinesPerFrame;
  return (u64)ahead * kLineClocks - snes->hPos;
}

// The master clock from which HVBJOY may read otherwise than now (the machine
// level with the CPU): nothing that could change it, or stop or hold the beam
// on the way, comes before it. (A change in a bit the loop does not look at
// counts as progress of a continuous source, so it ends a skip too.)
static u64 hvbjoy_steady_until(const Snes* snes) {
  u64 m = snes->masterClock, until = ~0ull;
  auto bound = [&until](u64 at) { until = at < until ? at : until; };
  bound(m + clocks_to_line(snes, kSnesVblankLine));  // the blank and the auto-read start
  bound(m + clocks_to_line(snes, 0));                // the blank ends
  if (snes->autoJoypadBusy) bound(m + snes->autoJoypadBusy);
  u32 h = snes->hPos;
  bound(m + (h < kSnesHblankEndDot     ? kSnesHblankEndDot - h
             : h < kSnesHblankStartDot ? kSnesHblankStartDot - h
                                       : kLineClocks - h + kSnesHblankEndDot));
  // HDMA holds the CPU on its lines; below them it starts again at line 0.
  if (!snes->hdmaBeamDisabled && snes->dma)
    for (const DmaChannel& ch : snes->dma->channels)
      if (ch.hdmaActive) {
        if (snes->vPos <= 224) return m;
        bound(m + clocks_to_line(snes, 0));
        break;
      }
  u64 irq;
  if ((snes->hIrqEnabled || snes->vIrqEnabled) && snes_next_irq_master(snes, m, &irq)) bound(irq);
  return until;
}

static bool branch_taken(u8 op, u8 n, u8 v, u8 z) {
  switch (op) {
    case 0x10: return !n;
    case 0x30: return n;
    case 0x50: return !v;
    case 0x70: return v;
    case 0xD0: return !z;
    case 0xF0: return z;
    default: return false;
  }
}

void bridge_idle_register_poll(BridgeRun* run) {
  CpuState* cpu = run->cpu;
  Interp816* c = &run->core;
  Snes* snes = g_snes;
  const u32 pc24 = run_pc24(run);
  // The loop alone in a plain run with nothing else looking at its steps.
  if (!s_poll_skip_on || !snes || cpu != &g_cpu || !c->mf || c->e || !interp816_lines_clear(c)) return;
  if (run->mode != kInterpModePlain || s_lle_sched_depth > 0 || run->resume_count || run->total < kRunHeadSize) return;
  if (g_debug_block_hook_on || s_pre_opcode_hook_count || g_interp_bridge_pc_hook || run->wlog_state ||
      g_tier2_capture_active || g_interp816_profile_gate || g_snes_cpu_clock_q8 != 256 || run->cart_irq_sources ||
      run->sa1_board)
    return;
  const Cart* cart = snes->cart;
  if (cart && (cart->dsp1 || cart->sdd1)) return;
  if (!g_ppu_beam_follows_clock) return;  // the read brings the beam to the CPU's clock
  // Its five bytes on one page of ROM: BIT/LDA $4212, a branch back to the BIT/LDA.
  const BridgePage& page = s_bridge_pages.page[pc24 >> kBridgePageShift];
  if (!page.ptr || page.continuous || (pc24 & (kBridgePageSize - 1)) > kBridgePageSize - 5) return;
  const u8* code = page.ptr + (pc24 & (kBridgePageSize - 1));
  const u8 op = code[0], br = code[3];
  if ((op != 0x2C && op != 0xAD) || code[1] != 0x12 || code[2] != 0x42 || code[4] != 0xFB || br != run->prev_op) return;
  if (op == 0xAD && (br == 0x50 || br == 0x70)) return;  // LDA leaves V alone
  if (c->db & 0x40) return;                              // $4212 of a bank without the registers
  const u32 reg = (u32)c->db << 16 | 0x4212;

  // The read's value as the machine stands at the CPU's clock: the driven bits
  // from the beam, the others the open bus (the operand's high byte).
  bridge_machine_catch_up();
  if (snes->masterClock != cpu->master) return;  // the beam is held
  const u8 value = (u8)((snes->autoJoypadBusy != 0 ? 0x01 : 0) |
                        (snes->hPos >= kSnesHblankStartDot || snes->hPos < kSnesHblankEndDot ? 0x40 : 0) |
                        (snes->inVblank || snes->vPos >= kSnesVblankLine ? 0x80 : 0) | (0x42 & ~0xC1));
  const u8 n = value >> 7, v = value >> 6 & 1;
  const u8 z = op == 0x2C ? (c->a & value) == 0 : value == 0;
  if (!branch_taken(br, n, v, z)) return;
  const u64 until = hvbjoy_steady_until(snes);

  // Each pass: the BIT/LDA (opcode and operand from the page, the read), then
  // the taken branch (opcode and offset, one internal cycle).
  const u64 code_speed = page.speed[g_memsel & 1];
  const u64 read_delta = 3 * code_speed + cpu_region_speed(reg), branch_delta = 2 * code_speed + 6;
  const u8 read_cycles = kInterp816BaseCycles[op], branch_cycles = (u8)(kInterp816BaseCycles[br] + 1);
  const u64 flush_thresh = bridge_bounce_flush_thresh();
  const i32 step_cap = bridge_step_cap();
  const u32 branch_pc = (pc24 & 0xFF0000) | ((pc24 + 3) & 0xFFFF);
  auto charge = [&](u64 delta, u8 cycles) {
    g_interp_bridge_steps++;
    cpu->master += delta;
    snes_refresh_charge_step();
    cpu->bus_master = cpu->master;
    cpu->cycles += cycles;
    s_apu_pending_master += delta;
    if (s_apu_pending_master >= flush_thresh) bridge_apu_flush_deferred(cpu);
  };
  u32 passes = 0;
  // A pass whose read may come at `until` or later is left to the steps, as is
  // one the interrupt handler's deadline (each step's refresh included) or the
  // step cap could end.
  while (cpu->master + read_delta < until && run->step + 2 < step_cap &&
         !(run->interrupt && bridge_frame_deadline_reached_at(cpu->master + read_delta + branch_delta +
                                                                  2 * kSnesRefreshClocks,
                                                              kSnesClocksPerFrame))) {
    bridge_edge_note(run->prev_pc, pc24, kEdgeBranch, run->prev_op, c->sp);
    s_interp_volatile_read_epoch++;
    s_interp_continuous_read_epoch++;
    g_main_cpu_cycles_estimate += 256;
    charge(read_delta, read_cycles);
    run->step++;
    charge(branch_delta, branch_cycles);
    run->step++;
    run->prev_pc = branch_pc;
    run->total += 2;
    passes++;
  }
  if (!passes) return;
  // Of the passes' reads only the first may have found the value new.
  bridge_dynamic_note(reg, value);
  // The last pass's traces: its read and flags, the branch's offset on the bus.
  if (op == 0xAD) c->a = (u16)((c->a & 0xFF00) | value);
  c->n = n;
  c->z = z;
  if (op == 0x2C) c->v = v;
  c->cycles = branch_cycles;
  cpu->open_bus = 0xFB;
  *s_bridge_pages.bus_address = (pc24 & 0xFF0000) | ((pc24 + 4) & 0xFFFF);
  s_interp_bus_master = 2 * code_speed;
  s_interp_bus_cycles = 2;
  g_interp_wlog_pc24 = branch_pc;
  g_interp816_cur_pc = branch_pc;
  run->expected_pc = (pc24 & 0xFF0000) | ((pc24 + 5) & 0xFFFF);
  s_machine_behind = cpu;
  bridge_machine_catch_up();
}

// ---- NMI-flag poll skip of a quiescent run -------------------------------------------
//
// `- lda $4210 / bpl -` (or `lda.l $004210`) in the main program waits for the
// NMI flag. Once a read has found the flag down (and cleared the in-service
// bit), every further read returns the same byte, with no effect on the
// machine, until the beam raises the flag on the vertical-blank line. A run of
// the frame driver that starts at such a loop takes its passes at once
// (run_nmi_poll_whole in interp_bridge.cpp); here are the loop's shape, what
// one pass charges and the clocks the passes must stay short of.

// The loop's length up to its branch when PB:PC holds its read (0 for none).
static u32 nmi_poll_read_length(u32 pc24) {
  const BridgePage& page = s_bridge_pages.page[pc24 >> kBridgePageShift];
  if (!page.ptr || page.continuous || (pc24 & (kBridgePageSize - 1)) > kBridgePageSize - 6) return 0;
  const u8* code = page.ptr + (pc24 & (kBridgePageSize - 1));
  if (code[1] != 0x10 || code[2] != 0x42) return 0;
  u32 len = code[0] == 0xAD ? 3 : code[0] == 0xAF ? 4 : 0;
  if (!len || (code[len] & 0xDF) != 0x10 || code[len + 1] != (u8)(0xFE - len)) return 0;
  return len;
}

bool bridge_idle_nmi_poll_setup(const BridgeRun* run, NmiPoll* p) {
  const CpuState* cpu = run->cpu;
  const Interp816* c = &run->core;
  const Snes* snes = g_snes;
  const u32 pc24 = run_pc24(run);
  if (!s_poll_skip_on || !snes || cpu != &g_cpu || !c->mf || c->e || !interp816_lines_clear(c) ||
      !run_is_quiescent(run))
    return false;
  if (run->interrupt || run->resume_count || run->first_pc_out) return false;
  if (g_debug_block_hook_on || s_pre_opcode_hook_count || g_interp_bridge_pc_hook || run->wlog_state ||
      g_tier2_capture_active || g_interp816_profile_gate || g_snes_cpu_clock_q8 != 256 || run->cart_irq_sources ||
      run->sa1_board)
    return false;
  // Nothing pending, no IRQ point that could come up, no unit beside the
  // S-CPU: the machine may stay behind over the passes.
  if (snes->irqFlag || snes->nmiPending || snes->nmiFlag || snes->nmiInService || snes->hIrqEnabled ||
      snes->vIrqEnabled)
    return false;
  const Cart* cart = snes->cart;
  if (cart && (cart->superfx || cart->cx4 || cart->dsp1 || cart->sdd1 || cart->sa1)) return false;
  if (!g_ppu_beam_follows_clock) return false;
  const u32 len = nmi_poll_read_length(pc24);
  if (!len) return false;
  const BridgePage& page = s_bridge_pages.page[pc24 >> kBridgePageShift];
  const u8* code = page.ptr + (pc24 & (kBridgePageSize - 1));
  const u8 reg_bank = code[0] == 0xAF ? code[3] : c->db;
  if (reg_bank & 0x40) return false;  // a bank without the registers
  p->head = pc24;
  p->branch = (pc24 & 0xFF0000) | ((pc24 + len) & 0xFFFF);
  if (bridge_idle_clock_skip_site(p->head) || bridge_idle_clock_skip_site(p->branch)) return false;
  p->len = len;
  p->code = code;
  p->op = code[0];
  p->br = code[len];
  // The read's byte: the flag down, the chip version, the rest the open bus
  // (the operand's last byte).
  const u8 driven = snes_regDrivenBits(0x4210);
  p->value = (u8)((0x02 & driven) | (code[len - 1] & ~driven));
  p->n = p->value >> 7;
  p->z = p->value == 0;
  if (!branch_taken(p->br, p->n, 0, p->z)) return false;
  p->reg = (u32)reg_bank << 16 | 0x4210;
  p->code_speed = page.speed[g_memsel & 1];
  p->read_delta = len * p->code_speed + cpu_region_speed(p->reg);
  p->branch_delta = 2 * p->code_speed + 6;
  p->read_cycles = kInterp816BaseCycles[p->op];
  p->branch_cycles = (u8)(kInterp816BaseCycles[p->br] + 1);
  p->flush_thresh = bridge_bounce_flush_thresh();
  // The frame's deadline as quiet runs see it (bridge_frame_deadline_reached),
  // and the flag's rise.
  u64 bound = ~0ull;
  if (s_lle_master_deadline) {
    u64 deadline = s_lle_master_deadline;
    u64 dma = snes_general_dma_clocks() - s_deadline_dma_base;
    if (dma > kDmaDebtLimit) deadline = deadline > dma ? deadline - dma : 0;
    bound = deadline;
  }
  u64 rise = snes->masterClock + clocks_to_line(snes, kSnesVblankLine) + kSnesNmiDot;
  if (snes->vPos == kSnesVblankLine && snes->hPos < kSnesNmiDot) rise = snes->masterClock + (kSnesNmiDot - snes->hPos);
  p->bound = rise < bound ? rise : bound;
  return cpu->master < p->bound;
}

u64 bridge_idle_nmi_poll_next_event(const Snes* snes) {
  const u64 m = snes->masterClock;
  const u32 h = snes->hPos, v = snes->vPos;
  const u64 line_end = m + (kLineClocks - h);
  // Between two lines above the blank the next event is the next line's HDMA point.
  u64 next = v < 224 ? line_end + kSnesHdmaDot : line_end;
  if (v == 0 && h < kSnesHdmaInitDot) next = m + (kSnesHdmaInitDot - h);
  else if (v <= 224 && h < kSnesHdmaDot) next = m + (kSnesHdmaDot - h);
  else if (v == kSnesVblankLine && h < kSnesNmiDot) next = m + (kSnesNmiDot - h);
  return next;
}
