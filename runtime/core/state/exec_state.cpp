#include "runtime/core/state/exec_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/audio_lock.h"
#include "base/runtime_globals.h"
#include "runtime/core/audio/apu_port.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/bridge/call_stack.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/bridge/interp_bridge.h"
#include "runtime/core/cpu/reg_routing.h"
#include "runtime/core/state/snapshot.h"
#include "runtime/core/state/snapshot_internal.h"
#include "runtime/core/state/state_stream.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/cx4/cx4.h"
#include "runtime/machine/dma.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"

static const u8 kExecMagic[4] = {'R', 'B', 'R', 'S'};

// ---- little-endian record fields ----

static void put_u8(u8* rec, size_t at, u8 v) { rec[at] = v; }
static void put_u16(u8* rec, size_t at, u16 v) {
  rec[at] = (u8)v;
  rec[at + 1] = (u8)(v >> 8);
}
static void put_u32(u8* rec, size_t at, u32 v) {
  for (int i = 0; i < 4; i++) rec[at + i] = (u8)(v >> (8 * i));
}
static void put_u64(u8* rec, size_t at, u64 v) {
  for (int i = 0; i < 8; i++) rec[at + i] = (u8)(v >> (8 * i));
}
static u16 get_u16(const u8* rec, size_t at) { return (u16)(rec[at] | rec[at + 1] << 8); }
static u32 get_u32(const u8* rec, size_t at) {
  u32 v = 0;
  for (int i = 0; i < 4; i++) v |= (u32)rec[at + i] << (8 * i);
  return v;
}
static u64 get_u64(const u8* rec, size_t at) {
  u64 v = 0;
  for (int i = 0; i < 8; i++) v |= (u64)rec[at + i] << (8 * i);
  return v;
}

static Apu* machine_apu() { return g_snes ? g_snes->apu : nullptr; }
static Dsp* machine_dsp() { return g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr; }
static Cx4* machine_cx4() { return g_snes && g_snes->cart ? g_snes->cart->cx4 : nullptr; }

// ---- the CpuState image: field order of the record, WRAM pointer as zero ----

static void put_cpu_state(u8* rec, const CpuState& c) {
  size_t o = kExecOffCpuState;
  put_u16(rec, o + 0, c.A);
  put_u16(rec, o + 2, c.X);
  put_u16(rec, o + 4, c.Y);
  put_u16(rec, o + 6, c.S);
  put_u16(rec, o + 8, c.D);
  const u8 bytes[14] = {c.DB, c.PB, c.host_return_valid, c.P, c.m, c.x, c.e,
                        c.n,  c.v,  c.z,                 c.c, c.i, c.d, c.open_bus};
  memcpy(rec + o + 10, bytes, sizeof(bytes));
  // bytes o + 24 .. o + 31 once held the WRAM pointer, written as zero; the
  // first now holds the stopped state
  rec[o + 24] = c.stopped;
  put_u64(rec, o + 32, c.cycles);
  put_u64(rec, o + 40, c.master);
  put_u64(rec, o + 48, c.bus_master);
}

// Flag bytes select dispatch entries and instruction widths, so only 0 and 1
// may come back; `host_return_valid` is a return-address size of 0 to 3.
static void get_cpu_state(const u8* rec, CpuState* c) {
  size_t o = kExecOffCpuState;
  c->A = get_u16(rec, o + 0);
  c->X = get_u16(rec, o + 2);
  c->Y = get_u16(rec, o + 4);
  c->S = get_u16(rec, o + 6);
  c->D = get_u16(rec, o + 8);
  const u8* b = rec + o + 10;
  c->DB = b[0];
  c->PB = b[1];
  c->host_return_valid = b[2] <= 3 ? b[2] : 0;
  c->P = b[3];
  c->m = b[4] & 1;
  c->x = b[5] & 1;
  c->e = b[6] & 1;
  c->n = b[7] & 1;
  c->v = b[8] & 1;
  c->z = b[9] & 1;
  c->c = b[10] & 1;
  c->i = b[11] & 1;
  c->d = b[12] & 1;
  c->open_bus = b[13];
  c->stopped = rec[o + 24] & 1;
  c->cycles = get_u64(rec, o + 32);
  c->master = get_u64(rec, o + 40);
  c->bus_master = get_u64(rec, o + 48);
}

// ---- gather and apply ----

void exec_state_gather(ExecutionStateRecord* out) {
  rtl_apu_settle();  // the APU schedule as it stands at the guest's moment
  u8* rec = out->bytes;
  memset(rec, 0, sizeof(out->bytes));
  memcpy(rec, kExecMagic, 4);
  put_u32(rec, 4, kExecStateVersion);
  put_cpu_state(rec, g_cpu);

  // apu_port_sched_save writes every byte of the schedule, so the 16 KB need
  // no blanking first; with no APU the schedule is blank.
  static ApuPortSchedule sched;
  if (Apu* apu = machine_apu()) apu_port_sched_save(apu, &sched);
  else memset(&sched, 0, sizeof(sched));
  memcpy(rec + kExecOffApuSchedule, &sched, sizeof(sched));

  put_u64(rec, kExecOffMasterClock, g_snes ? g_snes->masterClock : 0);
  put_u64(rec, kExecOffApuPace, g_apu_pace_cycles_estimate);
  put_u64(rec, kExecOffApuLastSyncCycles, g_apu_last_sync_cycles);
  put_u64(rec, kExecOffApuLastSyncMaster, g_apu_last_sync_master);
  put_u64(rec, kExecOffApuFrameStart, g_apu_frame_start_master);
  put_u64(rec, kExecOffCpuCyclesEstimate, g_main_cpu_cycles_estimate);
  put_u32(rec, kExecOffFrameCounter, snes_frame_counter);
  put_u8(rec, kExecOffFrameTimeValid, g_apu_frame_time_valid ? 1 : 0);

  interp_bridge_rb_state_save(rec + kExecOffBridge);

  put_u8(rec, kExecOffMemsel, g_memsel);
  put_u8(rec, kExecOffLastHdmaen, g_velmora_last_hdmaen);
  put_u8(rec, kExecOffApuDriving, g_interp_apu_driving ? 1 : 0);
  u64 phase = 0, upto = 0;
  snes_refresh_state_get(&phase, &upto);
  put_u64(rec, kExecOffRefreshPhase, phase);
  put_u64(rec, kExecOffRefreshUpto, upto);
  put_u8(rec, kExecOffHdmaPendingInit, dma_hdma_pending_init_get(g_dma));

  static PpuRollbackResidue residue;
  memset(&residue, 0, sizeof(residue));
  ppu_rb_residue_get(g_ppu, &residue);
  memcpy(rec + kExecOffPpuResidue, &residue, sizeof(residue));

  for (int i = 0; i < 4; i++) put_u64(rec, kExecOffApuFrameClock + 8 * i, g_apu_frame_clock[i]);
}

void exec_state_apply(const ExecutionStateRecord* in, bool keep_frame_clock) {
  const u8* rec = in->bytes;
  u8* ram = g_cpu.ram;
  get_cpu_state(rec, &g_cpu);
  g_cpu.ram = ram;

  static ApuPortSchedule sched;
  memcpy(&sched, rec + kExecOffApuSchedule, sizeof(sched));
  apu_port_sched_restore(machine_apu(), &sched);

  if (g_snes) g_snes->masterClock = get_u64(rec, kExecOffMasterClock);
  snes_frame_counter = get_u32(rec, kExecOffFrameCounter);
  g_apu_pace_cycles_estimate = get_u64(rec, kExecOffApuPace);
  g_apu_last_sync_cycles = get_u64(rec, kExecOffApuLastSyncCycles);
  g_apu_last_sync_master = get_u64(rec, kExecOffApuLastSyncMaster);
  g_apu_frame_start_master = get_u64(rec, kExecOffApuFrameStart);
  g_apu_frame_time_valid = rec[kExecOffFrameTimeValid] ? 1 : 0;
  g_main_cpu_cycles_estimate = get_u64(rec, kExecOffCpuCyclesEstimate);
  g_memsel = rec[kExecOffMemsel] & 1;
  g_velmora_last_hdmaen = rec[kExecOffLastHdmaen];
  g_interp_apu_driving = rec[kExecOffApuDriving] ? 1 : 0;
  snes_refresh_state_set(get_u64(rec, kExecOffRefreshPhase), get_u64(rec, kExecOffRefreshUpto));
  interp_bridge_rb_state_load(rec + kExecOffBridge);
  dma_hdma_pending_init_set(g_dma, rec[kExecOffHdmaPendingInit]);

  static PpuRollbackResidue residue;
  memcpy(&residue, rec + kExecOffPpuResidue, sizeof(residue));
  ppu_rb_residue_set(g_ppu, &residue);

  if (!keep_frame_clock)
    for (int i = 0; i < 4; i++) g_apu_frame_clock[i] = get_u64(rec, kExecOffApuFrameClock + 8 * i);

  // Where the next frame starts on the APU's time line. An APU far behind it
  // (a record without the frame clock, whose live clock ran on elsewhere)
  // would chase the guest frame after frame: it is tied there instead.
  if (Apu* apu = machine_apu()) {
    const u64 next = g_extended_frame_timing ? g_apu_frame_clock[2] : (u64)snes_frame_counter * 17088;
    const u64 lag = apu_guestLag(apu, next);
    if (lag > kRtlApuFrameLagMax) {
      fprintf(stderr, "[state] the APU stood %llu cycles behind the loaded state's next frame; tied to its start\n",
              (unsigned long long)lag);
      apu_retieGuest(apu, next);
    }
  }
}

bool exec_state_header_ok(const u8* rec, size_t length) {
  if (!rec || memcmp(rec, kExecMagic, 4) != 0) return false;
  u32 version = get_u32(rec, 4);
  return (length == kExecStateSize && version == 7) || (length == kExecStateSizeV6 && version == 6);
}

// ---- plausibility of the clocks ----

enum : u64 {
  kApuFrameCycles = 17088,
  kClockSlack = 2ull * kSnesClocksPerFrame,  // master clocks
  kMachineLeadSlack = 16ull * kSnesClocksPerFrame,
  kApuSlack = 3ull * kApuFrameCycles,        // APU cycles
  // Beyond any session: 2^60 master clocks are 1,700 years of play. Every
  // clock the record holds lies below it, so that nothing the frames after
  // the load add to one ever wraps past 2^64.
  kClockCeiling = 1ull << 60,
};

static bool near(u64 a, u64 b, u64 slack) { return (a > b ? a - b : b - a) <= slack; }
// a + b, saturating: crafted clocks near 2^64 must not wrap past a bound.
static u64 sat_add(u64 a, u64 b) { return a + b < a ? ~0ull : a + b; }
// The APU cycles of `master` master clocks, saturating.
static u64 apu_cycles_of(u64 master) {
  const unsigned __int128 cycles = (unsigned __int128)master * kApuFrameCycles / kSnesClocksPerFrame;
  return cycles > ~0ull ? ~0ull : (u64)cycles;
}

// The APU frame clock as the frame driver leaves it: a frame opens at the
// CPU's clock (its start never lies after the CPU clock), its period follows
// its real length, however many nominal frames that is, but never less than
// one and never more than the longest the driver records. Within a frame the
// previous boundary is the last one; after a frame's boundary (until the next
// frame opens) the last boundary lies one period past the previous, and the
// period is no longer than the frame that ended: from its start mark to the
// CPU's clock now. Any period lies within the time line that it ends, and the
// time line lies where a session can reach.
static const char* frame_clock_fault(const u64 clock[4], u64 master) {
  const u64 start = clock[0], previous = clock[1], last = clock[2], period = clock[3];
  if (start > master) return "the APU frame clock's frame starts after the CPU clock";
  if (last > kClockCeiling) return "the APU frame clock lies beyond any session";
  if (period == 0) return last == previous ? nullptr : "the APU frame clock has a boundary without a period";
  if (period > kRtlApuFramePeriodMax) return "the APU frame clock's period is longer than any frame";
  if (period < kApuFrameCycles || period > last) return "the APU frame clock's period is not a frame's";
  if (last == previous) return nullptr;
  if (last - previous != period) return "the APU frame clock's boundaries are not a period apart";
  if (period > kApuFrameCycles && period > apu_cycles_of(master - start))
    return "the APU frame clock's period is longer than its frame";
  return nullptr;
}

// A frame clock with no frame open yet: as a reset leaves it.
static bool frame_clock_blank(const u64 clock[4]) { return (clock[0] | clock[1] | clock[2] | clock[3]) == 0; }

const char* exec_state_clock_fault(const u8* rec, size_t length, bool have_count, u32 apu_cycle_count) {
  const size_t o = kExecOffCpuState;
  const u64 cycles = get_u64(rec, o + 32), master = get_u64(rec, o + 40), bus = get_u64(rec, o + 48);
  const u64 machine = get_u64(rec, kExecOffMasterClock);
  if (master > kClockCeiling || machine > kClockCeiling) return "the CPU clock lies beyond any session";
  // The machine clock runs ahead of the CPU's by the time of a general DMA
  // until the next synchronisation (up to eight channels of 64 KB); the CPU
  // clock never runs far ahead of the machine's.
  if (master > sat_add(machine, kClockSlack) || machine > sat_add(master, kMachineLeadSlack))
    return "the CPU clock and the machine clock disagree";
  if (!near(bus, master, kClockSlack)) return "the bus clock and the CPU clock disagree";
  if (cycles > sat_add(master, kClockSlack)) return "the CPU cycle count runs ahead of its clock";

  const bool full = length >= kExecStateSize;
  const bool timing = rec[kExecOffFrameTimeValid] != 0;
  const bool extended = rtl_apu_extended_frame_timing() != 0;
  const u64 frame_start = get_u64(rec, kExecOffApuFrameStart);
  u64 clock[4] = {};
  if (full)
    for (int i = 0; i < 4; i++) clock[i] = get_u64(rec, kExecOffApuFrameClock + 8 * i);
  // The frame start marks only place the guest within its frame (a wild one
  // is clamped there); the APU frame clock must agree with itself, however
  // long the frames it measured, and is blank until the first frame opens.
  if (extended && full) {
    if (!timing && !frame_clock_blank(clock)) return "the APU frame clock runs with no frame open";
    if (timing)
      if (const char* fault = frame_clock_fault(clock, master)) return fault;
  }

  // The APU's clock and the marks of its schedule, with or without a mapping
  // from the guest's time line: the first write stamped makes one from them.
  static ApuPortSchedule sched;
  memcpy(&sched, rec + kExecOffApuSchedule, sizeof(sched));
  const u64 apu = sched.apuCycle;
  if (apu > kClockCeiling || sched.lastGuestCycle > kClockCeiling) return "the APU clock lies beyond any session";
  if (sched.queueWrite - sched.queueRead > kApuPortQueueSize) return "the APU port queue overflows";
  if (sched.apuAnchor > sat_add(apu, kApuSlack) || sched.lastTarget > sat_add(apu, kApuSlack) || sched.guestAnchor > sched.lastGuestCycle)
    return "the APU port schedule's anchors are not near the APU clock";
  for (u32 i = sched.queueRead; i != sched.queueWrite; i++)
    if (sched.portQueue[i & kApuPortQueueMask].targetCycle > sched.lastTarget)
      return "a queued APU port write falls due after the last one";
  if (!sched.mappingValid) return nullptr;
  if (have_count && (u32)apu != apu_cycle_count) return "the APU clock disagrees with the machine's APU";
  if (!timing) return nullptr;
  // Where the guest stands on the APU's time line now, from the frame counter
  // and the frame marks of the record itself: after a frame's boundary, at
  // the boundary (where the next frame starts and the APU was run to).
  u64 guest;
  if (extended) {
    if (!full) return nullptr;
    guest = clock[2] != clock[1] ? clock[2] : sat_add(clock[1], apu_cycles_of(master - clock[0]));
  } else {
    u64 into = master - frame_start;
    if (into > kSnesClocksPerFrame - 1) into = kSnesClocksPerFrame - 1;
    guest = (u64)get_u32(rec, kExecOffFrameCounter) * kApuFrameCycles + into * kApuFrameCycles / kSnesClocksPerFrame;
  }
  if (sched.guestAnchor > sat_add(guest, kApuSlack) || sched.lastGuestCycle > sat_add(guest, kApuSlack))
    return "the APU port schedule is ahead of the frame counter";
  // The guest's present mapped onto the APU's time line: no more than a few
  // frames from the APU clock either way.
  if (guest >= sched.guestAnchor) {
    u64 mapped = sat_add(sched.apuAnchor, guest - sched.guestAnchor);
    if (mapped > sat_add(apu, kApuSlack) || sat_add(mapped, kApuSlack) < apu) return "the frame counter is not near the APU clock";
  }
  return nullptr;
}

// ---- execution state inside streams ----

static ExecStatePending s_pending;

void exec_state_pending_get(ExecStatePending* out) { *out = s_pending; }
void exec_state_pending_set(const ExecStatePending* in) { s_pending = *in; }
bool exec_state_pending_valid() { return s_pending.valid; }

void RtlSaveExecutionState(SaveLoadInfo* s) {
  if (!s) return;
  static ExecutionStateRecord rec;
  RtlApuLock();
  exec_state_gather(&rec);
  RtlApuUnlock();
  u32 length = (u32)kExecStateSize;
  state_stream_u32(s, &length);
  s->func(s, rec.bytes, kExecStateSize);
  cx4_saveload_clock(machine_cx4(), s);
}

bool RtlLoadExecutionState(SaveLoadInfo* s) {
  s_pending.valid = false;
  if (!s) return false;
  u32 length = 0;
  state_stream_u32(s, &length);
  if (state_stream_failed(s)) return false;
  // A length or header no writer produces means the state is damaged: the
  // whole load is refused rather than continuing at a wrong stream position.
  if (length != kExecStateSize && length != kExecStateSizeV6) {
    fprintf(stderr, "[state] execution record has length %u; state refused\n", length);
    RtlStateStreamFail(s);
    return false;
  }
  memset(s_pending.record.bytes, 0, sizeof(s_pending.record.bytes));
  s->func(s, s_pending.record.bytes, length);
  cx4_saveload_clock(machine_cx4(), s);
  s_pending.keep_clock = length == kExecStateSizeV6;
  if (state_stream_failed(s)) return false;
  if (!exec_state_header_ok(s_pending.record.bytes, length)) {
    fprintf(stderr, "[state] execution record has a bad magic or version; state refused\n");
    RtlStateStreamFail(s);
    return false;
  }
  // The machine stream has been read by now: its APU counter is the live one.
  Apu* apu = machine_apu();
  if (const char* fault = exec_state_clock_fault(s_pending.record.bytes, length, apu != nullptr,
                                                 apu ? apu->cycleCount : 0)) {
    fprintf(stderr, "[state] execution record refused: %s\n", fault);
    RtlSnapshotRefuseBecause(s, "its clocks disagree");
    return false;
  }
  s_pending.valid = true;
  return true;
}

void RtlApplyExecutionState() {
  if (s_pending.valid) {
    RtlApuLock();
    exec_state_apply(&s_pending.record, s_pending.keep_clock);
    RtlApuUnlock();
  }
  s_pending.valid = false;
}

// ---- rollback snapshots ----

static constexpr size_t kRollbackTrailer = 4 + kExecStateSize;

size_t RtlRollbackSnapshotBound() {
  size_t bound = kRollbackSnapshotReserve + kRollbackTrailer;
  const RtlGameInfo* g = g_rtl_game_info;
  if (g && g->exec_state_bound) bound += g->exec_state_bound();
  return bound;
}

size_t RtlRollbackSaveToMemory(u8* buffer, size_t capacity) {
  if (!buffer || !g_snes) return 0;
  size_t n = RtlSaveSnapshotToMemory(buffer, capacity);
  if (n == 0 || capacity < n || capacity - n < kRollbackTrailer) return 0;
  size_t e = 0;
  const RtlGameInfo* g = g_rtl_game_info;
  if (g && g->exec_state_save) {
    e = g->exec_state_save(buffer + n, capacity - n - kRollbackTrailer);
    if (e == 0 || e > capacity - n - kRollbackTrailer) return 0;
  }
  put_u32(buffer, n + e, (u32)e);
  static ExecutionStateRecord rec;
  RtlApuLock();
  exec_state_gather(&rec);
  RtlApuUnlock();
  memcpy(buffer + n + e + 4, rec.bytes, kExecStateSize);
  return n + e + kRollbackTrailer;
}

// The trailing record of the rollback being loaded, for its clock check
// against the loaded machine's APU.
static const u8* s_rollback_record;
static bool rollback_clocks_agree() {
  if (!s_rollback_record || !machine_apu() ||
      !exec_state_clock_fault(s_rollback_record, kExecStateSize, true, machine_apu()->cycleCount))
    return true;
  fprintf(stderr, "[state] rollback refused: its APU clock disagrees with its machine\n");
  return false;
}

bool RtlRollbackLoadFromMemory(const u8* data, size_t size) {
  if (!data || size < kRollbackTrailer + 1 || !g_snes) return false;
  const u8* rec = data + size - kExecStateSize;
  if (memcmp(rec, kExecMagic, 4) != 0 || get_u32(rec, 4) != kExecStateVersion) return false;
  size_t e = get_u32(data, size - kRollbackTrailer);
  if (e > size - kRollbackTrailer) return false;
  size_t n = size - kRollbackTrailer - e;
  const RtlGameInfo* g = g_rtl_game_info;
  // Refused before anything is loaded: a game record nobody can read, or
  // clocks that cannot belong together.
  if (e > 0 && !(g && g->exec_state_load)) return false;
  if (const char* fault = exec_state_clock_fault(rec, kExecStateSize, false, 0)) {
    fprintf(stderr, "[state] rollback refused: %s\n", fault);
    return false;
  }

  // The game is asked about its record before anything is loaded, so that a
  // refusal has no side effects (no closing steps of a load run). Its current
  // record is kept to be put back should the machine part fail afterwards.
  u8* kept = nullptr;
  size_t kept_length = 0;
  if (e > 0) {
    size_t bound = g->exec_state_bound ? g->exec_state_bound() : 0;
    if (bound == 0 || !g->exec_state_save) return false;
    kept = (u8*)malloc(bound);
    if (!kept) return false;
    kept_length = g->exec_state_save(kept, bound);
    if (kept_length == 0 || kept_length > bound || !g->exec_state_load(data + n, e)) {
      free(kept);
      return false;
    }
  }

  // A rollback is no jump in the game: the sound goes on as the audio thread
  // plays it. The live output ring stays in place throughout (the state's
  // ring is read past, and so is the undo point's should the load fail), so
  // the audio thread never meets the state's older read counter and plays
  // nothing twice; the output stage keeps its stream (no fade, no priming);
  // and the producer is not held back for the ring in the middle of a load.
  const bool producing = rtl_apu_producer();
  rtl_apu_set_producer(false);
  RtlApuLock();
  dsp_output_ring_keep_on_load(machine_dsp(), true);
  RtlApuUnlock();

  s_rollback_record = rec;
  bool ok = snapshot_undo_take() && snapshot_load_image(data, n, false, false, rollback_clocks_agree);
  s_rollback_record = nullptr;
  if (e > 0) {
    // The machine load applies the driver record inside the snapshot; the
    // rollback's own record has the last word, as it did before.
    if (ok) g->exec_state_load(data + n, e);
    else g->exec_state_load(kept, kept_length);
    free(kept);
  }

  static ExecutionStateRecord trailing;
  memcpy(trailing.bytes, rec, kExecStateSize);
  RtlApuLock();
  dsp_output_ring_keep_on_load(machine_dsp(), false);
  if (ok) exec_state_apply(&trailing, false);
  RtlApuUnlock();
  rtl_apu_set_producer(producing);
  return ok;
}

// A snapshot taken with an empty S-DSP output ring in place of the live one,
// whatever the device had pending. The live ring never leaves its place, so
// the audio thread plays on from it while the snapshot is taken.
static void blank_ring_begin() {
  RtlApuLock();
  dsp_output_ring_blank_on_save(machine_dsp(), true);
  RtlApuUnlock();
}

static void blank_ring_end() {
  RtlApuLock();
  dsp_output_ring_blank_on_save(machine_dsp(), false);
  RtlApuUnlock();
}

size_t RtlNetplaySnapshotToMemory(u8* buffer, size_t capacity) {
  if (!g_snes) return 0;
  blank_ring_begin();
  size_t n = RtlRollbackSaveToMemory(buffer, capacity);
  blank_ring_end();
  return n;
}

size_t RtlNetplaySnapshotHashedBytes(size_t total) {
  return total < kExecStateSize ? 0 : total - kExecStateSize;
}

bool RtlSaveSnapshotRingBlanked(const char* path) {
  if (!g_snes) return false;
  blank_ring_begin();
  bool ok = RtlSaveSnapshot(path);
  blank_ring_end();
  return ok;
}

u32 RtlAudioProducerCursor() {
  Dsp* dsp = machine_dsp();
  if (!dsp) return 0;
  RtlApuLock();
  u32 cursor = dsp_output_ring_write(dsp);
  RtlApuUnlock();
  return cursor;
}

void RtlAudioRewindProducer(u32 cursor) {
  Dsp* dsp = machine_dsp();
  if (!dsp) return;
  RtlApuLock();
  dsp_output_ring_set_write(dsp, cursor);
  RtlApuUnlock();
}
