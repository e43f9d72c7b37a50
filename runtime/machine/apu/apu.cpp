// The sound unit: memory map, timers, the port-write schedule and the per-cycle
// clocking of SPC700 and S-DSP.
#include "runtime/machine/apu/apu.h"

#include <cstdlib>
#include <cstring>

#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/snes.h"
#include "runtime/machine/snes_core_hooks.h"
#include "runtime/machine/apu/spc.h"

u64 g_apu_timer0_total_ticks;

// The console's IPL boot ROM, mapped at $FFC0-$FFFF after reset.
const u8 bootRom[64] = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0x19, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0B, 0xE4, 0xF5,
    0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0xF3, 0xAB, 0x01, 0x10, 0xEF, 0x7E, 0xF4, 0x10, 0xEB, 0xBA,
    0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0xDB, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};

static inline void trace_cpu_port_apply(u32 port, u8 value) {
  if (g_snes_core_hooks.audio_trace_on_cpu_port_apply) g_snes_core_hooks.audio_trace_on_cpu_port_apply(port, value);
}

// Sets a CPU-to-APU port and reports the value the sound program can now see.
static inline void apu_applyPort(Apu* apu, u8 port, u8 value) {
  apu->cpuToApuPorts[port & 3] = value;
  trace_cpu_port_apply(port & 3, value);
}

// Makes the oldest pending S-CPU-bound port write visible.
static void apu_showOutWrite(Apu* apu) {
  const ApuOutWrite& w = apu->outWrites[0];
  apu->apuToCpuPorts[w.port] = w.value;
  apu->outWrites[0] = apu->outWrites[1];
  apu->outPending--;
}

// Makes the pending S-CPU-bound port writes visible once their cycles have run.
static inline void apu_commitOutPort(Apu* apu) {
  while (apu->outPending && (i32)(apu->cycleCount - apu->outWrites[0].visibleAt) >= 0) apu_showOutWrite(apu);
}

// TEST ($F0) bits: 0 halts the timers, 1 lets writes reach the RAM, 3 must
// be set for the timers to run, 4-5 are the wait states of RAM accesses, 6-7
// those of every other cycle (the registers, the boot ROM, internal cycles).
static inline bool timers_run(const Apu* apu) { return (apu->test & 0x09) == 0x08; }

static inline void timer_advance(ApuTimer* t, int n, u64 cycles, bool run);

// Applies the timer steps owed since the timers were last looked at. Nothing
// that sets how they count (TEST, CONTROL, the targets) changes meanwhile
// without this running first, so the steps taken at once tick as they would
// have one cycle at a time.
static inline void timers_catch_up(Apu* apu) {
  u64 steps = apu->timerStepsOwed;
  if (!steps) return;
  apu->timerStepsOwed = 0;
  const bool run = timers_run(apu);
  for (int n = 0; n < 3; n++) timer_advance(&apu->timers[n], n, steps, run);
}

// APU cycles and timer steps of `ram` RAM cycles and `other` other cycles of
// the SPC700: under a wait-state setting a cycle lasts 1, 2, 5 or 10 APU
// cycles and moves the timers 1, 2, 4 or 8 steps.
static inline void cycle_cost(const Apu* apu, u32 ram, u32 other, u32* clocks, u32* steps) {
  if (!(apu->test & 0xF0)) [[likely]] {
    *clocks = *steps = ram + other;
    return;
  }
  static const u8 kClocks[4] = {1, 2, 5, 10}, kSteps[4] = {1, 2, 4, 8};
  const u32 r = (apu->test >> 4) & 3, o = apu->test >> 6;
  *clocks = ram * kClocks[r] + other * kClocks[o];
  *steps = ram * kSteps[r] + other * kSteps[o];
}

// S-DSP frames on the `clocks` cycles from apuCycle on (a frame falls on each
// cycle whose low five bits of cycleCount are 0).
static inline u32 dsp_framesWithin(const Apu* apu, u64 clocks) {
  const u32 first = (u32)(-apu->cycleCount) & 31;
  return clocks > first ? (u32)((clocks - first - 1) / 32 + 1) : 0;
}

static inline void dsp_run(Apu* apu, u32 frames) {
  if (frames == 1) dsp_cycle(apu->dsp);
  else if (frames) dsp_runFrames(apu->dsp, frames);
}

// Runs the S-DSP frames of the `cycles` cycles from apuCycle on that have not
// run ahead already.
static inline void dsp_runSpan(Apu* apu, u64 cycles) {
  const u32 frames = dsp_framesWithin(apu, cycles);
  const u32 done = frames < apu->dspFramesAhead ? frames : apu->dspFramesAhead;
  apu->dspFramesAhead = (u8)(apu->dspFramesAhead - done);
  dsp_run(apu, frames - done);
}

// Brings the rest of the unit to the cycle of a register access made after
// `ram` and `other` cycles of the instruction being executed (which started at
// apuCycle): the timers take the steps of the cycles before it, and the port
// writes queued for the cycles before it become visible (the sound CPU reads
// a port as it stood when its read cycle began). Returns the APU cycles from
// apuCycle to the access.
static u32 apu_syncAccess(Apu* apu, u32 ram, u32 other) {
  u32 clocks, steps;
  cycle_cost(apu, ram, other, &clocks, &steps);
  apu->timerStepsOwed += steps - apu->instrTimerSteps;
  apu->instrTimerSteps = steps;
  timers_catch_up(apu);
  const u64 now = apu->apuCycle + clocks;
  while (apu->queueRead != apu->queueWrite) {
    const ApuPortWrite& w = apu->portQueue[apu->queueRead & kApuPortQueueMask];
    if (w.targetCycle > now || (w.targetCycle == now && clocks)) break;
    apu_applyPort(apu, w.port, w.value);
    apu->queueRead++;
  }
  return clocks;
}

// An access to the S-DSP's registers sees the frames of the cycles before it.
static void apu_syncDsp(Apu* apu, u32 clocks) {
  const u32 due = dsp_framesWithin(apu, clocks);
  if (due <= apu->dspFramesAhead) return;
  dsp_run(apu, due - apu->dspFramesAhead);
  apu->dspFramesAhead = (u8)due;
}

// One step of a timer's divider; every `target` steps (0 acting as 256) the
// output counter counts one.
static inline void timer_stage_tick(ApuTimer* t, int n) {
  if (++t->divider != t->target) return;
  t->divider = 0;
  t->counter = (t->counter + 1) & 15;
  if (n == 0) g_apu_timer0_total_ticks++;
}

// A timer's divider steps on the falling edge of its clock line: the
// prescaler's square wave (high in the second half of each period) gated by
// TEST. Stopping the timers through TEST while the wave is high is such an
// edge too. Bits 6-7 at 2 stop the SPC700 for good once the writing
// instruction is done.
static void apu_setTest(Apu* apu, u8 value) {
  const bool was_running = timers_run(apu);
  apu->test = value;
  if ((value & 0xC0) == 0x80) apu->spc->stopped = true;
  if (!was_running || timers_run(apu)) return;
  for (int n = 0; n < 3; n++) {
    ApuTimer* t = &apu->timers[n];
    const u32 half = n == 2 ? 8 : 64;
    if (t->enabled && t->prescaler < half) timer_stage_tick(t, n);
  }
}

u8 apu_ioRead(Apu* apu, u16 address, u32 ram, u32 other) {
  const u32 clocks = apu_syncAccess(apu, ram, other);
  switch (address) {
    case 0xF2: return apu->dspAddress;
    case 0xF3:
      apu_syncDsp(apu, clocks);
      return dsp_read(apu->dsp, apu->dspAddress & 0x7F);
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: {
      u8 v = apu->cpuToApuPorts[address - 0xF4];
      if (g_snes_core_hooks.audio_trace_on_spc_port_read)
        g_snes_core_hooks.audio_trace_on_spc_port_read(address - 0xF4, v);
      return v;
    }
    case 0xF8: case 0xF9: return apu->scratch[address - 0xF8];
    case 0xFD: case 0xFE: case 0xFF: {
      ApuTimer* t = &apu->timers[address - 0xFD];
      u8 v = t->counter;
      t->counter = 0;
      return v;
    }
    default: return 0;  // $F0, $F1, $FA-$FC are write-only
  }
}

void apu_ioWrite(Apu* apu, u16 address, u8 value, u32 ram, u32 other) {
  const u32 clocks = apu_syncAccess(apu, ram, other);
  switch (address) {
    case 0xF0:
      if (!apu->spc->p) apu_setTest(apu, value);  // taken only with the P flag clear
      break;
    case 0xF1:
      for (int n = 0; n < 3; n++) {
        bool on = value & (1 << n);
        if (on && !apu->timers[n].enabled) {
          apu->timers[n].divider = 0;
          apu->timers[n].counter = 0;
        }
        apu->timers[n].enabled = on;
      }
      if (value & 0x10) apu->cpuToApuPorts[0] = apu->cpuToApuPorts[1] = 0;
      if (value & 0x20) apu->cpuToApuPorts[2] = apu->cpuToApuPorts[3] = 0;
      apu->iplVisible = value & 0x80;
      break;
    case 0xF2: apu->dspAddress = value; break;
    case 0xF3: {
      apu_syncDsp(apu, clocks);
      if (apu->dspAddress >= 0x80) break;
      // Cycles from the write to the next frame, which sees it (0: the frame
      // falls on the write's own cycle).
      const u32 toFrame = (u32)(-(apu->cycleCount + clocks)) & 31;
      if (toFrame < kDspKeyPollLead) dsp_writeKeysLate(apu->dsp, apu->dspAddress, value);
      else dsp_write(apu->dsp, apu->dspAddress, value);
      break;
    }
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: {
      if (g_snes_core_hooks.audio_trace_on_spc_port_write)
        g_snes_core_hooks.audio_trace_on_spc_port_write(address - 0xF4, value);
      // An earlier instruction's writes are visible by the time this one
      // runs; only the writes of one instruction wait together.
      if (apu->outPending == kApuOutWrites) apu_showOutWrite(apu);
      ApuOutWrite& w = apu->outWrites[apu->outPending++];
      w.port = (u8)(address - 0xF4);
      w.value = value;
      w.visibleAt = apu->cycleCount + clocks + 1;
      break;
    }
    case 0xF8: case 0xF9: apu->scratch[address - 0xF8] = value; break;
    case 0xFA: case 0xFB: case 0xFC: apu->timers[address - 0xFA].target = value; break;
    default: break;  // $FD-$FF: RAM only
  }
  if (apu->test & 0x02) apu->audioRam[address] = value;
}

u8 apu_cpuRead(Apu* apu, u16 address) {
  if ((address & 0xFFF0) == 0x00F0) return apu_ioRead(apu, address, 0, 0);
  if (address >= 0xFFC0 && apu->iplVisible) return bootRom[address - 0xFFC0];
  return apu->audioRam[address];
}

void apu_cpuWrite(Apu* apu, u16 address, u8 value) {
  if ((address & 0xFFF0) == 0x00F0) return apu_ioWrite(apu, address, value, 0, 0);
  if (apu->test & 0x02) apu->audioRam[address] = value;
}

// Runs one SPC700 instruction and returns the APU cycles it lasts. Its timer
// steps are counted now: those its own register accesses have not applied yet
// are owed, and its wait cycles move the timers no more.
static inline u32 spc_instruction(Apu* apu) {
  spc_runOpcode(apu->spc);
  u32 clocks, steps;
  cycle_cost(apu, apu->instrRamCycles, apu->instrOtherCycles, &clocks, &steps);
  apu->timerStepsOwed += steps - apu->instrTimerSteps;
  apu->instrTimerSteps = 0;
  apu->waitTimers = true;
  return clocks;
}

Apu* apu_init() {
  Apu* apu = (Apu*)calloc(1, sizeof(Apu));
  if (!apu) return nullptr;
  apu->spc = spc_init(apu);
  apu->dsp = dsp_init(apu->audioRam);
  if (!apu->spc || !apu->dsp) {
    apu_free(apu);
    return nullptr;
  }
  return apu;
}

void apu_reset(Apu* apu) {
  apu->iplVisible = true;
  spc_reset(apu->spc);
  dsp_reset(apu->dsp);
  memset(apu->audioRam, 0, sizeof(apu->audioRam));
  apu->dspAddress = 0;
  apu->cycleCount = 0;
  memset(apu->cpuToApuPorts, 0, 4);
  memset(apu->scratch, 0, 2);
  memset(apu->apuToCpuPorts, 0, 4);
  apu->outPending = 0;
  memset(apu->timers, 0, sizeof(apu->timers));
  apu->test = 0x0A;
  apu->spcWaitCycles = 7;
  apu->queueRead = apu->queueWrite = 0;
  apu->apuCycle = 0;
  apu->guestAnchor = apu->apuAnchor = 0;
  apu->lastGuestCycle = apu->lastTarget = 0;
  apu->mappingValid = false;
  apu->waitTimers = false;
  apu->waitLoopSeen = false;
  apu->timerStepsOwed = 0;
  apu->instrTimerSteps = 0;
  apu->dspFramesAhead = 0;
}

void apu_free(Apu* apu) {
  if (!apu) return;
  spc_free(apu->spc);
  dsp_free(apu->dsp);
  free(apu);
}

void apu_cycle(Apu* apu) {
  // Port writes that have fallen due become visible before the SPC700 runs.
  while (apu->queueRead != apu->queueWrite) {
    const ApuPortWrite& w = apu->portQueue[apu->queueRead & kApuPortQueueMask];
    if (w.targetCycle > apu->apuCycle) break;
    apu_applyPort(apu, w.port, w.value);
    apu->queueRead++;
  }
  if (apu->spcWaitCycles > 0) {
    apu->spcWaitCycles--;
    if (!apu->waitTimers) apu->timerStepsOwed++;  // steps not counted ahead (after reset)
  } else {
    apu->spcWaitCycles = (u8)(spc_instruction(apu) - 1);
  }
  if ((apu->cycleCount & 31) == 0) {
    if (apu->dspFramesAhead) apu->dspFramesAhead--;
    else dsp_cycle(apu->dsp);
  }
  timers_catch_up(apu);
  apu->cycleCount++;
  apu->apuCycle++;
  apu_commitOutPort(apu);
}

// Advances a timer's stage by `cycles` APU cycles at once: the same ticks, at
// the same cycles, as that many single steps of apu_cycle.
static inline void timer_advance(ApuTimer* t, int n, u64 cycles, bool run) {
  if (cycles <= t->prescaler) {
    t->prescaler = (u8)(t->prescaler - cycles);
    return;
  }
  const u64 reload = n == 2 ? 16 : 128;
  const u64 after_first = cycles - 1 - t->prescaler;  // cycles left after the first stage tick
  u64 ticks = 1 + after_first / reload;
  t->prescaler = (u8)(reload - 1 - after_first % reload);
  if (!t->enabled || !run) return;
  // The divider counts in 8 bits and matches `target` (0 acting as 256).
  const u32 period = t->target ? t->target : 256;
  const u32 first = (u32)(u8)(t->target - t->divider);  // stage ticks to the first match
  const u32 to_match = first ? first : 256;
  if (ticks < to_match) {
    t->divider = (u8)(t->divider + ticks);
    return;
  }
  const u64 rest = ticks - to_match;
  const u64 outputs = 1 + rest / period;
  t->divider = (u8)(rest % period);
  t->counter = (u8)((t->counter + outputs) & 15);
  if (n == 0) g_apu_timer0_total_ticks += outputs;
}

// Cycles that the SPC700, once the `start` cycles of the present span have
// run, would spend in whole passes of a loop that only waits (see
// spc_waitLoop), ending by the span's `limit`; or 0. Within them nothing the
// loop reads changes: no queued port write falls due (the caller's limit),
// the timer counter read stays 0, and the S-DSP's echo writes miss the loop's
// code. Without wait states a pass takes its plain cycle count. The timer
// steps of the `start` cycles are counted already.
[[gnu::noinline]] static u64 apu_waitLoopSpan(Apu* apu, u64 start, u64 limit) {
  const SnesCoreHooks& hooks = g_snes_core_hooks;
  if (limit < start + 7 || (apu->test & 0xF0)) return 0;
  timers_catch_up(apu);  // the loop's timer reads see them as they stand
  if (hooks.audio_trace_on_spc_port_read && !hooks.audio_trace_on_spc_port_reads) return 0;
  SpcWaitLoop loop;
  if (!spc_waitLoop(apu->spc, &loop)) return 0;
  u64 passes = (limit - start) / loop.cycles;
  if (loop.address >= 0xFD) {
    // Pass k reads the counter on its cycle `readCycle`, after k * cycles +
    // readCycle timer steps from here; it stays 0 while fewer than `until`
    // steps have been taken.
    const ApuTimer* t = &apu->timers[loop.address - 0xFD];
    if (t->enabled && timers_run(apu)) {
      const u64 reload = loop.address == 0xFF ? 16 : 128;
      const u32 first = (u32)(u8)(t->target - t->divider);
      const u64 until = t->prescaler + 1 + ((first ? first : 256) - 1) * reload;
      const u64 reads = until > loop.readCycle ? (until - loop.readCycle - 1) / loop.cycles + 1 : 0;
      if (reads < passes) passes = reads;
    }
  }
  if (passes == 0) return 0;
  const bool code_in_rom = apu->iplVisible && loop.start >= 0xFFC0;
  if (!code_in_rom && dsp_echoWrites(apu->dsp, loop.start, loop.length)) return 0;
  if (loop.address <= 0xF7 && hooks.audio_trace_on_spc_port_read)
    hooks.audio_trace_on_spc_port_reads(loop.address - 0xF4, apu->cpuToApuPorts[loop.address - 0xF4], passes);
  return passes * loop.cycles;
}

// Runs `cycles` APU cycles with the result of as many apu_cycle calls. The
// cycles are taken in spans that hold at most one SPC700 instruction start (at
// the span's first cycle) and no port write falling due after that first cycle.
// The instruction's register accesses bring the timers, the port writes and
// (for the S-DSP's registers) the S-DSP frames to their own cycles themselves;
// the rest of the span's frames and timer steps are independent of the SPC700
// and run after it, in cycle order, exactly as the single steps would.
void apu_runCycles(Apu* apu, u64 cycles) {
  while (cycles > 0) {
    while (apu->queueRead != apu->queueWrite) {
      const ApuPortWrite& w = apu->portQueue[apu->queueRead & kApuPortQueueMask];
      if (w.targetCycle > apu->apuCycle) break;
      apu_applyPort(apu, w.port, w.value);
      apu->queueRead++;
    }
    u64 limit = cycles;
    if (apu->queueRead != apu->queueWrite) {
      u64 due = apu->portQueue[apu->queueRead & kApuPortQueueMask].targetCycle - apu->apuCycle;
      if (due < limit) limit = due;
    }
    u64 span, timer_steps = 0;
    if (apu->spcWaitCycles > 0) {
      span = apu->spcWaitCycles < limit ? apu->spcWaitCycles : limit;
      apu->spcWaitCycles = (u8)(apu->spcWaitCycles - span);
      if (!apu->waitTimers) timer_steps = span;  // steps not counted ahead (after reset)
    } else {
      const u32 cycles = spc_instruction(apu);
      span = cycles < limit ? cycles : limit;
      apu->spcWaitCycles = (u8)(cycles - span);
      // A flag branch back to the start of a loop that only waits, done
      // within the span: the whole passes after it take their plain cycle
      // counts and leave the registers as they are.
      if (apu->waitLoopSeen) [[unlikely]] {
        apu->waitLoopSeen = false;
        const u64 idle = apu->spcWaitCycles == 0 ? apu_waitLoopSpan(apu, span, limit) : 0;
        span += idle;
        timer_steps = idle;
      }
    }
    dsp_runSpan(apu, span);
    apu->timerStepsOwed += timer_steps;
    apu->cycleCount += (u32)span;
    apu->apuCycle += span;
    apu_commitOutPort(apu);
    cycles -= span;
  }
  timers_catch_up(apu);
}

bool apu_runToGuestCycle(Apu* apu, u64 guestCycle, u32 budget) {
  if (!apu->mappingValid || guestCycle < apu->guestAnchor) return true;
  u64 target = apu->apuAnchor + (guestCycle - apu->guestAnchor);
  if (target < apu->lastTarget) target = apu->lastTarget;
  u32 run = 0;
  for (;;) {
    bool due = apu->queueRead != apu->queueWrite &&
               apu->portQueue[apu->queueRead & kApuPortQueueMask].targetCycle < target;
    bool behind = apu->apuCycle < target;
    if (!due && !behind) return true;
    if (run >= budget) return false;
    // While behind, both tests stay true until the target: no need to look
    // between those cycles. Once there, a due write is waited for one cycle
    // at a time; one stamped with the target itself is the sound CPU's to
    // meet in that cycle, which has not run yet.
    u64 n = behind ? target - apu->apuCycle : 1;
    if (n > budget - run) n = budget - run;
    apu_runCycles(apu, n);
    run += (u32)n;
  }
}

bool apu_runUntilPortQueueEmpty(Apu* apu, u32 budget) {
  u32 run = 0;
  while (apu->queueRead != apu->queueWrite) {
    if (run >= budget) return false;
    // The head entry is applied on the cycle where apuCycle reaches its
    // target, so the queue cannot empty before then.
    u64 head = apu->portQueue[apu->queueRead & kApuPortQueueMask].targetCycle;
    u64 n = head > apu->apuCycle ? head - apu->apuCycle + 1 : 1;
    if (n > budget - run) n = budget - run;
    apu_runCycles(apu, n);
    run += (u32)n;
  }
  return true;
}

bool apu_schedulePortWrite(Apu* apu, u8 port, u8 value, u64 guestCycle) {
  if (apu->queueWrite - apu->queueRead > kApuPortQueueSize - 1) return false;
  if (!apu->mappingValid || guestCycle < apu->lastGuestCycle) {
    apu->guestAnchor = guestCycle;
    apu->apuAnchor = apu->apuCycle;
    apu->mappingValid = true;
  }
  u64 target = apu->apuAnchor + (guestCycle - apu->guestAnchor);
  if (target < apu->apuCycle) {
    // The APU has run past the guest's position: re-anchor at the present.
    apu->guestAnchor = guestCycle;
    apu->apuAnchor = apu->apuCycle;
    target = apu->apuCycle;
  }
  if (target < apu->lastTarget) target = apu->lastTarget;  // keep issue order
  ApuPortWrite* w = &apu->portQueue[apu->queueWrite & kApuPortQueueMask];
  w->targetCycle = target;
  w->port = port & 3;
  w->value = value;
  apu->queueWrite++;
  apu->lastGuestCycle = guestCycle;
  apu->lastTarget = target;
  return true;
}

void apu_anchorGuest(Apu* apu, u64 guestCycle) {
  apu->guestAnchor = apu->lastGuestCycle = guestCycle;
  apu->apuAnchor = apu->lastTarget = apu->apuCycle;
  apu->mappingValid = true;
}

u64 apu_guestLag(const Apu* apu, u64 guestCycle) {
  if (!apu->mappingValid || guestCycle < apu->guestAnchor) return 0;
  u64 target = apu->apuAnchor + (guestCycle - apu->guestAnchor);
  if (target < apu->lastTarget) target = apu->lastTarget;
  return target > apu->apuCycle ? target - apu->apuCycle : 0;
}

void apu_retieGuest(Apu* apu, u64 guestCycle) {
  for (u32 i = apu->queueRead; i != apu->queueWrite; i++) apu->portQueue[i & kApuPortQueueMask].targetCycle = apu->apuCycle;
  apu_anchorGuest(apu, guestCycle);
}

void apu_writePortNow(Apu* apu, u8 port, u8 value) { apu_applyPort(apu, port, value); }

u32 apu_portQueueDepth(Apu* apu) { return apu->queueWrite - apu->queueRead; }

bool apu_applyPortQueueHead(Apu* apu) {
  if (apu->queueRead == apu->queueWrite) return false;
  const ApuPortWrite& w = apu->portQueue[apu->queueRead & kApuPortQueueMask];
  apu_applyPort(apu, w.port, w.value);
  apu->queueRead++;
  return true;
}

void apu_clearPortQueue(Apu* apu) {
  apu->queueRead = apu->queueWrite = 0;
  apu->guestAnchor = apu->apuAnchor = 0;
  apu->lastGuestCycle = apu->lastTarget = 0;
  apu->mappingValid = false;
}

bool apu_waitForTransferReady(Apu* apu, u8 port, u8 value, u32 budget) {
  for (u32 run = 0;; run++) {
    if (apu->apuToCpuPorts[0] == 0xAA && apu->apuToCpuPorts[1] == 0xBB) return true;
    if (apu->cpuToApuPorts[port & 3] != value) apu_applyPort(apu, port, value);
    if (run >= budget) return false;
    apu_cycle(apu);
  }
}

bool apu_finishHleTransfer(Apu* apu, u16 startAddress, u32 budget) {
  apu_applyPort(apu, 2, startAddress & 0xFF);
  apu_applyPort(apu, 3, startAddress >> 8);
  apu_applyPort(apu, 1, 0);
  apu_applyPort(apu, 0, 0xCC);
  for (u32 run = 0; apu->apuToCpuPorts[0] != 0xCC; run++) {
    if (run >= budget) return false;
    apu_cycle(apu);
  }
  memset(apu->cpuToApuPorts, 0, 4);
  return true;
}

void apu_saveload(Apu* apu, SaveLoadInfo* stream) {
  saveload_bytes(stream, apu->audioRam, sizeof(apu->audioRam));
  // Streams before version 11 have no room for the second pending port
  // write: it loads as none.
  const bool withSecondWrite = snes_saveload_get_version() >= 11;
  const bool loading = stream->peek != nullptr;
  u8 tail[kApuStateBlockSize - 0x10000] = {};
  tail[0] = apu->iplVisible;
  tail[1] = apu->dspAddress;
  memcpy(&tail[4], &apu->cycleCount, 4);
  memcpy(&tail[8], apu->cpuToApuPorts, 4);
  memcpy(&tail[12], apu->scratch, 2);
  memcpy(&tail[14], apu->apuToCpuPorts, 4);
  for (int n = 0; n < 3; n++) {
    const ApuTimer& t = apu->timers[n];
    u8* p = &tail[18 + 5 * n];
    p[0] = t.prescaler;
    p[1] = t.divider;
    p[2] = t.target;
    p[3] = t.counter;
    p[4] = t.enabled;
  }
  tail[33] = apu->spcWaitCycles;
  tail[34] = apu->test ^ 0x0A;  // a block without the byte reads as the power-on value
  tail[35] = apu->waitTimers;
  tail[36] = apu->dspFramesAhead;
  // Each pending port write: port with bit 7 set, value, cycles to its showing.
  for (int k = 0; k < apu->outPending; k++) {
    const ApuOutWrite& w = apu->outWrites[k];
    u8* p = &tail[k == 0 ? 37 : 40];
    p[0] = 0x80 | w.port;
    p[1] = w.value;
    p[2] = (u8)(w.visibleAt - apu->cycleCount);
  }
  const size_t tailSize = (withSecondWrite ? kApuStateBlockSize : kApuStateBlockSizeBefore11) - 0x10000;
  saveload_bytes(stream, tail, tailSize);
  if (loading && !withSecondWrite) memset(&tail[tailSize], 0, sizeof(tail) - tailSize);
  apu->iplVisible = tail[0] != 0;
  apu->dspAddress = tail[1];
  memcpy(&apu->cycleCount, &tail[4], 4);
  memcpy(apu->cpuToApuPorts, &tail[8], 4);
  memcpy(apu->scratch, &tail[12], 2);
  memcpy(apu->apuToCpuPorts, &tail[14], 4);
  for (int n = 0; n < 3; n++) {
    ApuTimer& t = apu->timers[n];
    const u8* p = &tail[18 + 5 * n];
    t.prescaler = p[0];
    t.divider = p[1];
    t.target = p[2];
    t.counter = p[3] & 15;
    t.enabled = p[4] != 0;
  }
  apu->spcWaitCycles = tail[33];
  apu->test = tail[34] ^ 0x0A;
  apu->waitTimers = tail[35] != 0;
  apu->dspFramesAhead = tail[36] <= 4 ? tail[36] : 0;  // an instruction reaches at most 4 frames ahead
  apu->outPending = 0;
  for (int k = 0; k < kApuOutWrites; k++) {
    const u8* p = &tail[k == 0 ? 37 : 40];
    if (!(p[0] & 0x80)) break;  // a second write only behind a first
    ApuOutWrite& w = apu->outWrites[apu->outPending++];
    w.port = p[0] & 3;
    w.value = p[1];
    w.visibleAt = apu->cycleCount + p[2];
  }
  dsp_saveload(apu->dsp, stream);
  spc_saveload(apu->spc, stream);
}

void apu_port_sched_save(Apu* apu, ApuPortSchedule* out) {
  if (!apu || !out) return;
  memcpy(out->portQueue, apu->portQueue, sizeof(out->portQueue));
  out->queueRead = apu->queueRead;
  out->queueWrite = apu->queueWrite;
  out->apuCycle = apu->apuCycle;
  out->guestAnchor = apu->guestAnchor;
  out->apuAnchor = apu->apuAnchor;
  out->lastGuestCycle = apu->lastGuestCycle;
  out->lastTarget = apu->lastTarget;
  out->mappingValid = apu->mappingValid;
  memset(out->reserved, 0, sizeof(out->reserved));
}

void apu_port_sched_restore(Apu* apu, const ApuPortSchedule* in) {
  if (!apu || !in) return;
  memcpy(apu->portQueue, in->portQueue, sizeof(apu->portQueue));
  for (ApuPortWrite& w : apu->portQueue) w.port &= 3;  // the port indexes a 4-byte array
  apu->queueRead = in->queueRead;
  apu->queueWrite = in->queueWrite;
  if (apu->queueWrite - apu->queueRead > kApuPortQueueSize) apu->queueRead = apu->queueWrite - kApuPortQueueSize;
  apu->apuCycle = in->apuCycle;
  apu->guestAnchor = in->guestAnchor;
  apu->apuAnchor = in->apuAnchor;
  apu->lastGuestCycle = in->lastGuestCycle;
  apu->lastTarget = in->lastTarget;
  apu->mappingValid = in->mappingValid != 0;
}
