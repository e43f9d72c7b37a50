// Machine record, beam, A-bus/B-bus decode and the S-CPU I/O registers.
#include "runtime/machine/snes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/audio_lock.h"
#include "base/env_switch.h"
#include "base/program_tables.h"
#include "base/runtime_globals.h"
#include "base/status_byte.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/dma.h"
#include "runtime/machine/joypad.h"
#include "runtime/machine/sdd1/sdd1.h"
#include "runtime/machine/snes_core_hooks.h"
#include "runtime/ppu/ppu.h"

u8 g_velmora_last_hdmaen;

// General DMA and HDMA: the transfer's own set-up clocks and the cycle the
// CPU resumes in step with (that of the register access it stood still in).
constexpr u64 kDmaSetupClocks = 8;
constexpr u64 kDmaCpuCycleClocks = 6;

static u8 s_beam_from_master_clock;
static u8 s_raster_irq_beam_off;
static u8 s_nmi_edge_pending;
static u32 s_beam_hold;
static SnesMasterClockChargeHook s_master_clock_charge_hook;
static SnesWramWriteLogHook s_wram_write_log_hook;
u64 g_snes_catchup_calls;
u64 g_snes_catchup_cycles_total;
static bool s_general_dma_running;
u64 g_snes_general_dma_clocks;
static u64 s_general_dma_hdma_pause;
static u8 s_cpu_idle;
static u64 s_hdma_stall_owed;
static u64 s_hdma_stall_clocks;

static bool snes_reg_trace_enabled() {
  static struct { int v = -1; } cached;
  if (cached.v < 0) cached.v = env_switch_set("VELMORA_REG_TRACE") ? 1 : 0;
  return cached.v == 1;
}

// ---------------------------------------------------------------------------
// CPU register record

Cpu* cpu_init() { return static_cast<Cpu*>(calloc(1, sizeof(Cpu))); }

void cpu_free(Cpu* cpu) { free(cpu); }

void cpu_reset(Cpu* cpu) {
  if (!cpu) return;
  memset(cpu, 0, sizeof(*cpu));
  cpu->sp = 0x100;
  cpu->i = cpu->xf = cpu->mf = 1;
  cpu->e = 1;
}

void cpu_saveload(Cpu* cpu, SaveLoadInfo* stream) { saveload_bytes(stream, cpu, sizeof(Cpu)); }

u8 cpu_getFlags(const Cpu* cpu) {
  return pack_status(cpu->n, cpu->v, cpu->mf, cpu->xf, cpu->d, cpu->i, cpu->z, cpu->c);
}

void cpu_setFlags(Cpu* cpu, u8 p) {
  unpack_status(cpu, p);
  if (cpu->e) {
    cpu->xf = cpu->mf = 1;
    cpu->sp = (cpu->sp & 0xFF) | 0x100;
    cpu->x &= 0xFF;
    cpu->y &= 0xFF;
  } else if (cpu->xf) {
    cpu->x &= 0xFF;
    cpu->y &= 0xFF;
  }
}

// ---------------------------------------------------------------------------
// Lifecycle

static Ppu* machinePpu() { return g_snes ? g_snes->ppu : nullptr; }

static bool machineBeam(u16* h, u16* v) {
  if (!g_snes) return false;
  *h = g_snes->hPos;
  *v = g_snes->vPos;
  return true;
}

// Master clocks from the beam (held where a general DMA started until it
// ends, at the HDMA point of the line while HDMA reads the B bus) to the slot
// of the byte the transfer is moving; 0 outside a transfer.
static u32 machineDmaByteClocks() {
  if (!g_snes || !g_snes->dma) return 0;
  if (g_snes->dma->hdmaReading) return g_snes->dma->hdmaByteClocks;
  return s_general_dma_running ? g_snes->dma->byteClocks : 0;
}

void snes_bindPpuBeam() { g_ppu_beam_hooks = {machinePpu, machineBeam, machineDmaByteClocks}; }

Snes* snes_init(u8* ram) {
  snes_bindPpuBeam();
  Snes* snes = static_cast<Snes*>(calloc(1, sizeof(Snes)));
  if (!snes) return nullptr;
  snes->ram = ram;
  snes->nmiEdgeKept = 1;
  snes->cpu = cpu_init();
  snes->apu = apu_init();
  snes->dma = dma_init(snes);
  snes->ppu = ppu_init();
  snes->cart = cart_init(snes);
  // A machine missing a part is no machine: fail cleanly instead of later.
  if (!snes->cpu || !snes->apu || !snes->dma || !snes->ppu || !snes->cart) {
    snes_free(snes);
    return nullptr;
  }
  return snes;
}

void snes_free(Snes* snes) {
  if (!snes) return;
  cpu_free(snes->cpu);
  apu_free(snes->apu);
  dma_free(snes->dma);
  ppu_free(snes->ppu);
  cart_free(snes->cart);
  free(snes);
}

void snes_reset(Snes* snes, bool clear_wram) {
  if (!snes) return;
  cart_reset(snes->cart);
  cpu_reset(snes->cpu);
  s_general_dma_running = false;
  s_hdma_stall_owed = 0;
  s_cpu_idle = 0;
  g_velmora_last_hdmaen = 0;
  apu_reset(snes->apu);
  dma_reset(snes->dma);
  ppu_reset(snes->ppu);
  ppu_rasterReset();
  if (clear_wram && snes->ram) memset(snes->ram, 0, 0x20000);
  snes->wramPort = 0;
  snes->hPos = 0;
  snes->vPos = 0;
  snes->nmiEdgeKept = 1;
  snes->apuCatchupCycles = 0;
  snes->hIrqEnabled = snes->vIrqEnabled = snes->nmiEnabled = 0;
  snes->nmiPending = 0;
  snes->hTimer = snes->vTimer = 0x1FF;
  snes->nmiInService = snes->irqFlag = 0;
  snes->nmiFlag = snes->inVblank = snes->autoJoypadEnabled = 0;
  snes->autoJoypadBusy = 0;
  snes->strobeLatch = 0;
  snes->serialIndex1 = snes->serialIndex2 = 0;
  snes->serialShift1 = snes->serialShift2 = 0;
  joypad_reset_state();
  snes->wrioLatch = 0;
  snes->multA = 0xFF;
  snes->multOrRemainder = 0xFE01;
  snes->dividend = 0xFFFF;
  snes->quotient = 0x0101;
  snes->aluKind = 0;
  snes->aluSteps = 0;
  snes_forget_interrupt_times(snes);
}

void snes_forget_interrupt_times(Snes* snes) {
  if (!snes) return;
  snes->irqRaisedAt = snes->irqClearedAt = snes->nmiRaisedAt = snes->nmiFlagSetAt = 0;
}

// ---------------------------------------------------------------------------
// Beam

void snes_beam_hold(u32 on) { s_beam_hold = on; }
void snes_set_hdma_beam_enabled(Snes* snes, bool on) {
  if (snes) snes->hdmaBeamDisabled = on ? 0 : 1;
}
void snes_set_raster_irq_beam_enabled(bool on) { s_raster_irq_beam_off = on ? 0 : 1; }
void snes_set_nmi_edge_pending(bool on) { s_nmi_edge_pending = on ? 1 : 0; }
void snes_set_beam_from_master_clock(bool on) {
  s_beam_from_master_clock = on ? 1 : 0;
  g_ppu_beam_follows_clock = s_beam_from_master_clock;
}
void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook fn) { s_master_clock_charge_hook = fn; }
u64 snes_hdma_stall_clocks() { return s_hdma_stall_clocks; }
void snes_set_wram_write_log_hook(SnesWramWriteLogHook fn) { s_wram_write_log_hook = fn; }

// The first clock of H counter value `dot` within a line: dots are 4 clocks
// but for 323 and 327, which are 6, so dots 324..327 start 2 clocks and dots
// from 328 on 4 clocks later than 4 a dot.
static inline u32 h_dot_clock(u32 dot) {
  return dot * 4 + (dot >= 324 ? 2 : 0) + (dot >= 328 ? 2 : 0);
}

// The clock within a line just before the armed IRQ is raised (the beam
// stops just after it, where the flag reads set): the first clock of dot
// HTIME + kSnesHIrqDelay with the H-IRQ on, kSnesVIrqDot for the V-IRQ
// alone. The last HTIMEs would carry the point into the next line; the IRQ
// keeps its line and is raised at the line's end instead.
static inline u32 irq_dot(const Snes* snes) {
  if (!snes->hIrqEnabled) return kSnesVIrqDot - 1;
  return std::min<u32>(h_dot_clock(snes->hTimer) + kSnesHIrqDelay - 1, kSnesDotsPerLine - 2);
}

// The CPU stands still while HDMA holds the bus and then resumes in step
// with its own clock, as after a general DMA: the pause is a whole number of
// the 6-clock cycles of the register access that brings the beam up. Only
// when the beam follows the CPU clock does that clock carry the time (the
// CPU ran past the transfer before the beam was brought up, so its clock
// moves on by the pause), and not while the CPU idles in WAI or STP.
static void hdma_stall_cpu(u32 clocks) {
  // Under a general DMA the transfer waits instead; its own pause carries the time.
  if (s_general_dma_running) {
    s_general_dma_hdma_pause += clocks;
    return;
  }
  if (!clocks || !s_beam_from_master_clock || s_cpu_idle || !g_snes_core_hooks.cpu_stall) return;
  u64 pause = (clocks + kDmaCpuCycleClocks - 1) / kDmaCpuCycleClocks * kDmaCpuCycleClocks;
  g_snes_core_hooks.cpu_stall(pause);
  s_hdma_stall_owed += pause;
  s_hdma_stall_clocks += pause;
}

// The V-IRQ alone holds its condition for the whole of line VTIME from its
// point on: enabling it, or moving VTIME onto the line, while the beam is
// already past the point raises the IRQ at once. (An H-IRQ matches at one dot
// only.)
static bool v_irq_matches_now(const Snes* snes) {
  return snes->vIrqEnabled && !snes->hIrqEnabled && snes->vPos == snes->vTimer && snes->hPos >= kSnesVIrqDot;
}

static u64 cpu_clock(const Snes* snes);

static void raise_irq_on_match(Snes* snes, bool matched_before) {
  if (matched_before || s_raster_irq_beam_off || !v_irq_matches_now(snes)) return;
  snes->irqRaisedAt = cpu_clock(snes);
  snes->irqFlag = 1;
  snes->irqCount++;
  snes->irqFiredThisFrame = 1;
}

// HDMA holds the A bus the SA-1 shares for its clocks from `at`.
static inline void note_hdma_bus(Snes* snes, u64 at, u32 clocks) {
  if (clocks && snes->cart && snes->cart->kind == kCartSa1)
    cart_note_dma_bus(snes->cart, at, at + clocks, dma_hdmaBusAddress(snes->dma));
}

// An armed IRQ point the beam may stop at (with its events on).
static inline bool irq_may_stop(const Snes* snes) {
  return !s_raster_irq_beam_off && (snes->hIrqEnabled || snes->vIrqEnabled) &&
         (!snes->hIrqEnabled || snes->hTimer <= 340);
}

// Moves the beam on by `clocks`; with `take_stall`, also by the clocks HDMA on
// the way holds the CPU for (they are taken from s_hdma_stall_owed), which
// only a caller that watches no IRQ point may ask for: the steps the beam
// takes, where a late IRQ is noted, are those of separate calls only then.
[[gnu::always_inline]] static inline u32 advance_beam(Snes* snes, u32 clocks, bool with_events, bool take_stall) {
  u32 h = snes->hPos, v = snes->vPos;
  u32 passed = 0, remaining = clocks;
  // Nothing on the way changes the IRQ registers: whether an IRQ point can
  // come up, and its dot, hold for the whole advance.
  const bool irq_watch = !take_stall && with_events && irq_may_stop(snes);
  const u32 point = irq_watch ? irq_dot(snes) : 0;
  const bool hdma = with_events && !snes->hdmaBeamDisabled;
  // HDMA took the bus for `held` clocks here: the SA-1 sees it, the CPU is
  // held, and with take_stall the beam goes on by the time owed so far.
  auto hold_for_hdma = [&](u32 held) {
    if (held && g_snes_core_hooks.cpu_data_bus) g_snes_core_hooks.cpu_data_bus(snes->dma->openBus);
    note_hdma_bus(snes, snes->masterClock + passed, held);
    hdma_stall_cpu(held);
    if (take_stall) {
      remaining += (u32)s_hdma_stall_owed;
      s_hdma_stall_owed = 0;
    }
  };
  while (remaining) {
    // A step ends at the line's end or at its next event: HDMA initialisation
    // (line 0) and transfers (lines 0-224), the NMI flag (line 225).
    u32 step = kSnesDotsPerLine - h;
    if (v <= 224) {
      if (with_events && h < kSnesHdmaDot)
        step = (v == 0 && h < kSnesHdmaInitDot ? kSnesHdmaInitDot : kSnesHdmaDot) - h;
    } else if (v == kSnesVblankLine && h < kSnesNmiDot) {
      step = kSnesNmiDot - h;
    }
    if (step > remaining) step = remaining;

    if (v == kSnesVblankLine && h == 0 && snes->autoJoypadEnabled) {
      snes->autoJoypadBusy = kSnesAutoJoypadClocks;
      joypad_auto_read(snes);
    }

    // The IRQ point of the line: the H-IRQ alone has one on every line.
    if (irq_watch && (snes->hIrqEnabled ? !snes->vIrqEnabled || v == snes->vTimer : v == snes->vTimer)) {
      u32 key = v << 16 | point;
      if (h > point && !snes->irqFiredThisFrame && key != snes->lateIrqKey) {
        snes->lateIrqKey = key;
        snes->lateIrqCount++;
        snes->lateIrqLine = (u16)v;
        snes->lateIrqDelta = (u16)(h - point);
      }
      if (h <= point && point < h + step) {
        // Stop just after the IRQ point so the caller can take the interrupt there.
        u32 cut = point - h + 1;
        snes->autoJoypadBusy = snes->autoJoypadBusy > cut ? snes->autoJoypadBusy - cut : 0;
        snes->irqRaisedAt = snes->masterClock + passed + cut;  // seen from just after the point
        snes->irqFlag = 1;
        snes->irqCount++;
        snes->irqFiredThisFrame = 1;
        snes->hPos = (u16)(point + 1);
        snes->vPos = (u16)v;
        snes->inVblank = v >= kSnesVblankLine;
        return passed + cut;
      }
    }
    snes->autoJoypadBusy = snes->autoJoypadBusy > step ? snes->autoJoypadBusy - step : 0;

    h += step;
    passed += step;
    remaining -= step;
    if (h < kSnesHdmaInitDot) {
      // Only the NMI flag comes this early in a line. With the NMI enabled
      // its rise is the NMI's edge: a later disabling write no longer takes
      // it back (for a frame driver that takes the NMI from the pending
      // edge, snes_set_nmi_edge_pending).
      if (v == kSnesVblankLine && h == kSnesNmiDot) {
        snes->nmiFlag = 1;
        snes->nmiFlagSetAt = snes->masterClock + passed;
        if (snes->nmiEnabled && s_nmi_edge_pending) {
          snes->nmiPending = 1;
          snes->nmiRaisedAt = snes->nmiFlagSetAt;
        }
      }
    } else if (h == kSnesHdmaDot && hdma && v <= 224) {
      // The transfers are recorded on the beam's line: publish it first.
      snes->hPos = (u16)h;
      snes->vPos = (u16)v;
      hold_for_hdma(dma_doHdma(snes->dma));
    } else if (h == kSnesHdmaInitDot && v == 0) {
      if (hdma) hold_for_hdma(dma_initHdma(snes->dma));
    } else if (h >= kSnesDotsPerLine) {
      if (v == 224) {
        v = kSnesVblankLine;
        ppu_rasterFieldBoundary();
      } else if (v < kSnesLinesPerFrame - 1) {
        v++;
      } else {
        v = 0;
        snes->nmiFlag = 0;
        if (with_events) {
          if ((snes->hIrqEnabled || snes->vIrqEnabled) && !snes->irqFiredThisFrame) {
            snes->missedIrqFrames++;
            snes->missedIrqVTimer = snes->vTimer;
          }
        }
        snes->irqFiredThisFrame = 0;
      }
      h = 0;
    }
  }
  snes->hPos = (u16)h;
  snes->vPos = (u16)v;
  snes->inVblank = v >= kSnesVblankLine;
  return passed;
}

u32 snes_advance_beam(Snes* snes, u32 clocks, bool with_events) {
  if (!snes || clocks == 0) return 0;
  return advance_beam(snes, clocks, with_events, false);
}

u32 snes_advance_master_cycles(Snes* snes, u32 clocks) {
  if (!snes) return 0;
  u32 passed = snes_advance_beam(snes, clocks, true);
  snes->masterClock += passed;
  return passed;
}

// Catch-ups longer than this run only their last frame through the beam's
// events; the rest is counted without them, so no clock can make it spin.
static const u64 kMaxBeamCatchup = 8ull * kSnesClocksPerFrame;

static void sync_to(Snes* snes, u64 target) {
  if (target < snes->masterClock) {
    snes->masterClock = target;
    return;
  }
  s_hdma_stall_owed = 0;
  u64 diff = target - snes->masterClock;
  if (diff > kMaxBeamCatchup) {
    u64 skipped = (diff - kSnesClocksPerFrame) / kSnesClocksPerFrame * kSnesClocksPerFrame;
    snes->masterClock += skipped;  // whole frames: the beam stands where it would
    diff -= skipped;
  }
  while (diff) {
    u32 chunk = diff > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)diff;
    // HDMA on the way holds the CPU: its clock, the target, moves on by as
    // much. With no IRQ point to watch the beam takes that time in the same
    // advance.
    bool take_stall = chunk < 0x80000000u && !irq_may_stop(snes);
    u32 got = take_stall ? advance_beam(snes, chunk, true, true) : advance_beam(snes, chunk, true, false);
    snes->masterClock += got;
    diff -= take_stall ? chunk : got;
    diff += s_hdma_stall_owed;
    s_hdma_stall_owed = 0;
    if (!take_stall && got < chunk) break;  // the beam stopped at an IRQ point
  }
}

void snes_sync_master_clock(Snes* snes, u64 target) {
  if (!snes || s_beam_hold) return;
  sync_to(snes, target);
}

void snes_sync_master_clock_through(Snes* snes, u64 target) {
  if (!snes || s_beam_hold) return;
  // Each pass stops at most at the next IRQ point, just past it.
  while (snes->masterClock < target) {
    u64 before = snes->masterClock;
    sync_to(snes, target);
    if (snes->masterClock == before) break;
  }
}

void snes_sync_master_clock_idle(Snes* snes, u64 target) {
  s_cpu_idle = 1;
  snes_sync_master_clock(snes, target);
  s_cpu_idle = 0;
}

u32 snes_master_clocks_until_line(const Snes* snes, u32 line) {
  if (!snes || line >= kSnesLinesPerFrame) return 0;
  if (snes->vPos == line && snes->hPos == 0) return 0;
  u32 ahead = (line + kSnesLinesPerFrame - snes->vPos % kSnesLinesPerFrame) % kSnesLinesPerFrame;
  if (ahead == 0) ahead = kSnesLinesPerFrame;
  return ahead * kSnesDotsPerLine - snes->hPos;
}

// Master clocks from the beam to the next IRQ point; `at_point_is_now` chooses
// whether a beam standing exactly on the point counts as 0 (else a full period).
static bool clocks_to_irq(const Snes* snes, bool at_point_is_now, u64* out) {
  if (!snes->hIrqEnabled && !snes->vIrqEnabled) return false;
  if (snes->hIrqEnabled && snes->hTimer > 340) return false;
  if (snes->vIrqEnabled && snes->vTimer > 261) return false;
  i64 h = snes->hPos, v = snes->vPos;
  i64 point = irq_dot(snes);
  bool before = at_point_is_now ? h <= point : h < point;
  if (!snes->vIrqEnabled) {
    *out = (u64)(before ? point - h : point - h + kSnesDotsPerLine);
    return true;
  }
  i64 vt = snes->vTimer, lines;
  if (v < vt) lines = vt - v;
  else if (v > vt) lines = vt - v + kSnesLinesPerFrame;
  else lines = before ? 0 : kSnesLinesPerFrame;
  *out = (u64)(lines * kSnesDotsPerLine + point - h);
  return true;
}

u32 snes_master_clocks_until_irq(const Snes* snes) {
  if (!snes || snes->irqFlag) return 0;
  u64 n;
  if (!clocks_to_irq(snes, false, &n)) return 0;
  return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)n;
}

bool snes_next_irq_master(const Snes* snes, u64 master, u64* out) {
  if (!snes || !out) return false;
  u64 n;
  if (!clocks_to_irq(snes, true, &n)) return false;
  *out = master + n;
  return true;
}

// ---------------------------------------------------------------------------
// Buses

static u8 read_apu_port(Snes* snes, u16 address) {
  RtlApuLock();
  u8 value;
  if (g_snes_core_hooks.apu_port_read) value = g_snes_core_hooks.apu_port_read(address);
  else value = snes->apu ? snes->apu->apuToCpuPorts[address & 3] : 0;
  RtlApuUnlock();
  return value;
}

static void wram_store(Snes* snes, u32 offset, u8 value, const char* tag) {
  offset &= 0x1FFFF;
  u8 old = snes->ram[offset];
  snes->ram[offset] = value;
  if (s_wram_write_log_hook) s_wram_write_log_hook(offset, value, tag);
  debug_on_wram_write_byte(offset, old, value);
}

static u8 wram_port_read(Snes* snes) {
  u8 value = snes->ram[snes->wramPort & 0x1FFFF];
  snes->wramPort = (snes->wramPort + 1) & 0x1FFFF;
  return value;
}

// Brings the beam up to the CPU clock before a PPU or S-CPU register access
// while the beam follows the clock (never backwards).
static inline void beam_follow_cpu(Snes* snes) {
  if (!s_beam_from_master_clock || s_beam_hold || !g_snes_core_hooks.cpu_master_clock) return;
  u64 target = g_snes_core_hooks.cpu_master_clock();
  if (target > snes->masterClock) sync_to(snes, target);
}

// The same for an access that latches the counters: the beam stands at the
// access, not at an IRQ point the catch-up stopped at on the way.
static inline void beam_follow_cpu_through(Snes* snes) {
  if (!s_beam_from_master_clock || !g_snes_core_hooks.cpu_master_clock) return;
  snes_sync_master_clock_through(snes, g_snes_core_hooks.cpu_master_clock());
}

u8 snes_read(Snes* snes, u32 adr) {
  u8 bank = (adr >> 16) & 0xFF;
  u16 a = adr & 0xFFFF;
  if (bank == 0x7E || bank == 0x7F) return snes->ram[adr & 0x1FFFF];
  if ((bank & 0x40) == 0) {
    if (a < 0x2000) return snes->ram[a];
    if (a >= 0x2100 && a < 0x2140) {
      if (a == 0x2137) beam_follow_cpu_through(snes);
      else beam_follow_cpu(snes);
      return ppu_read(snes->ppu, a & 0xFF, 0);  // the machine bus keeps no CPU data-bus byte
    }
    if (a >= 0x2140 && a < 0x2180) return read_apu_port(snes, a);
    if (a == 0x2180) return wram_port_read(snes);
    if (a >= 0x2181 && a < 0x2200) return 0;
    if (a >= 0x4200 && a < 0x4220) beam_follow_cpu(snes);
    if (a == 0x4016 || a == 0x4017 || (a >= 0x4200 && a < 0x4220)) return snes_readReg(snes, a);
    if (a >= 0x4300 && a < 0x4380) return dma_read(snes->dma, a);
  }
  return cart_read(snes->cart, bank, a);
}

void snes_write(Snes* snes, u32 adr, u8 value) {
  u8 bank = (adr >> 16) & 0xFF;
  u16 a = adr & 0xFFFF;
  if (bank == 0x7E || bank == 0x7F) wram_store(snes, adr, value, "snes_write");
  if ((bank & 0x40) == 0) {
    if (a < 0x2000) {
      wram_store(snes, a, value, "snes_write_mirror");
    } else if (a >= 0x2100 && a < 0x2200) {
      if (a < 0x2140) beam_follow_cpu(snes);
      snes_writeBBus(snes, a & 0xFF, value);
    } else if (a >= 0x4200 && a < 0x4220) {
      beam_follow_cpu(snes);
      snes_writeReg(snes, a, value);
    } else if (a == 0x4016) {
      joypad_write_strobe(snes, value);
    } else if (a >= 0x4300 && a < 0x4380) {
      dma_write(snes->dma, a, value);
      if (snes->cart && snes->cart->kind == kCartSdd1 && snes->cart->sdd1)
        sdd1_dma_channel_write(snes->cart->sdd1, a, value);
    }
  }
  cart_write(snes->cart, bank, a, value);
}

u8 snes_readBBus(Snes* snes, u8 adr, u8 open_bus) {
  if (adr < 0x40) return ppu_read(snes->ppu, adr, open_bus);
  if (adr < 0x80) return read_apu_port(snes, 0x2100 | adr);
  if (adr == 0x80) return wram_port_read(snes);
  return open_bus;  // nothing answers the rest of the B bus
}

void snes_writeBBus(Snes* snes, u8 adr, u8 value) {
  if (adr < 0x40) {
    ppu_write(snes->ppu, adr, value);
  } else if (adr < 0x80) {
    if (g_snes_core_hooks.apu_port_write) g_snes_core_hooks.apu_port_write(0x2100 | adr, value);
  } else if (adr == 0x80) {
    wram_store(snes, snes->wramPort, value, "wmdata");
    snes->wramPort = (snes->wramPort + 1) & 0x1FFFF;
  } else if (adr == 0x81) {
    snes->wramPort = (snes->wramPort & 0x1FF00) | value;
  } else if (adr == 0x82) {
    snes->wramPort = (snes->wramPort & 0x100FF) | (u32)value << 8;
  } else if (adr == 0x83) {
    snes->wramPort = (snes->wramPort & 0x0FFFF) | (u32)(value & 1) << 16;
  }
}

// ---------------------------------------------------------------------------
// Multiply/divide unit: one shift-add (multiply, 8 steps) or shift-subtract
// (divide, 16 steps) step per CPU cycle after the write that starts it,
// RDDIV and RDMPY holding the partial values in between; a multiply leaves
// WRMPYB in RDDIV. Steps are taken when the registers are touched, by the
// CPU cycles since the start: a read takes its data before the step of its
// own cycle, so a read k cycles after the start sees k - 1 steps, while a
// write lands after that step and meets k. Clock time the counted cycles cannot account
// for (at 12 master clocks, the longest cycle, and a DRAM refresh) went by
// outside them, the CPU waiting, taking an interrupt or standing still for
// DMA: the unit counts it as 6-clock cycles. A caller whose clock has not
// moved since the start (code that does not count time) sees the finished
// result.

enum { kAluIdle, kAluMultiply, kAluDivide };
constexpr u32 kAluLongestCycleClocks = 12;
constexpr u32 kAluIdleCycleClocks = 6;

// The CPU's master clock (the machine's own without a CPU hooked up).
static u64 cpu_clock(const Snes* snes) {
  return g_snes_core_hooks.cpu_master_clock ? g_snes_core_hooks.cpu_master_clock() : snes->masterClock;
}

static u32 alu_cycle(const Snes* snes) {
  return (u32)(g_snes_core_hooks.cpu_cycles ? g_snes_core_hooks.cpu_cycles() : cpu_clock(snes) / kAluIdleCycleClocks);
}

static void alu_start(Snes* snes, u8 kind, u32 shift) {
  snes->aluKind = kind;
  snes->aluShift = shift;
  snes->aluSteps = 0;
  snes->aluStart = (u32)cpu_clock(snes);
  snes->aluStartCycle = alu_cycle(snes);
}

static void alu_catch_up(Snes* snes, bool reading) {
  if (!snes->aluKind) return;
  const u32 total = snes->aluKind == kAluMultiply ? 8 : 16;
  u32 clocks = (u32)cpu_clock(snes) - snes->aluStart;
  u32 cycles = alu_cycle(snes) - snes->aluStartCycle;
  u64 counted = (u64)cycles * kAluLongestCycleClocks + kSnesRefreshClocks;
  if (clocks > counted) cycles += (u32)((clocks - counted) / kAluIdleCycleClocks);
  u32 due = clocks == 0 && cycles == 0 ? total : std::min<u32>(total, reading && cycles ? cycles - 1 : cycles);
  for (; snes->aluSteps < due; snes->aluSteps++) {
    if (snes->aluKind == kAluMultiply) {
      if (snes->quotient & 1) snes->multOrRemainder = (u16)(snes->multOrRemainder + snes->aluShift);
      snes->quotient >>= 1;
      snes->aluShift <<= 1;
    } else {
      snes->quotient = (u16)(snes->quotient << 1);
      snes->aluShift >>= 1;
      if (snes->multOrRemainder >= snes->aluShift) {
        snes->multOrRemainder = (u16)(snes->multOrRemainder - snes->aluShift);
        snes->quotient |= 1;
      }
    }
  }
  if (snes->aluSteps >= total) snes->aluKind = kAluIdle;
}

// ---------------------------------------------------------------------------
// S-CPU I/O registers

// Brings the beam up to the CPU's access when it follows the CPU clock, so a
// flag of the beam reads as it stands then. Returns the CPU's clock.
static u64 beam_to_cpu(Snes* snes) {
  u64 target = g_snes_core_hooks.cpu_master_clock ? g_snes_core_hooks.cpu_master_clock() : snes->masterClock;
  if (s_beam_from_master_clock && !s_beam_hold) sync_to(snes, target);
  return target;
}

u8 snes_readReg(Snes* snes, u16 adr) {
  switch (adr) {
    case 0x4016:
    case 0x4017:
      return joypad_read_port(snes, adr - 0x4016);
    case 0x4210: {
      // Read within kSnesFlagReadHold clocks of its rise, the flag reads set
      // and stays set.
      u64 t = beam_to_cpu(snes);
      u8 value = snes->nmiFlag ? 0x82 : (u8)(snes->nmiInService << 7 | 2);
      if (t >= snes->nmiFlagSetAt + kSnesFlagReadHold) snes->nmiFlag = 0;
      snes->nmiInService = 0;
      return value;
    }
    case 0x4211: {
      u64 t = beam_to_cpu(snes);
      u8 value = (u8)(snes->irqFlag << 7);
      if (snes->irqFlag && t >= snes->irqRaisedAt + kSnesFlagReadHold) {
        snes->irqFlag = 0;
        snes->irqClearedAt = t;
      }
      return value;
    }
    case 0x4212: {
      if (s_beam_from_master_clock) {
        beam_to_cpu(snes);
      } else if (!(g_snes_core_hooks.apu_driving && g_snes_core_hooks.apu_driving())) {
        // Lets a polling loop see the beam move without charging guest time.
        snes_advance_beam(snes, 64, false);
      }
      bool hblank = snes->hPos >= kSnesHblankStartDot || snes->hPos < kSnesHblankEndDot;
      return (u8)((snes->autoJoypadBusy != 0) | hblank << 6 |
                  (snes->inVblank || snes->vPos >= kSnesVblankLine) << 7);
    }
    case 0x4213:
      return joypad_read_iobit();
    case 0x4214:
      alu_catch_up(snes, true);
      return snes->quotient & 0xFF;
    case 0x4215:
      alu_catch_up(snes, true);
      return snes->quotient >> 8;
    case 0x4216:
      alu_catch_up(snes, true);
      return snes->multOrRemainder & 0xFF;
    case 0x4217:
      alu_catch_up(snes, true);
      return snes->multOrRemainder >> 8;
    default:
      if (adr >= 0x4218 && adr <= 0x421F) return joypad_auto_read_reg_addr(snes, adr);
      return 0;
  }
}

u8 snes_regDrivenBits(u16 adr) {
  switch (adr) {
    case 0x4016: return 0x03;  // the two data lines
    case 0x4017: return 0x03 | kSnesJoyser1TiedHigh;
    case 0x4210: return 0x8F;  // NMI flag and the chip version
    case 0x4211: return 0x80;  // IRQ flag
    case 0x4212: return 0xC1;  // vblank, H-blank, auto-joypad busy
    default: return adr >= 0x4213 && adr <= 0x421F ? 0xFF : 0x00;  // $4200-$420F are write-only
  }
}

// The S-CPU stands still for a general DMA from the end of the $420B write
// cycle: the transfer starts on the next 8-clock boundary of the master
// clock, takes 8 clocks of set-up and then its channels' time (8 per channel
// and 8 per byte), and the CPU resumes in step with its own clock, the
// whole pause a multiple of the write cycle's 6 clocks.

// Clocks from `start` to the next 8-clock boundary, where a transfer begins.
static u64 dma_start_wait(u64 start) { return (8 - (start & 7)) & 7; }

static u64 whole_cpu_cycles(u64 clocks) {
  return (clocks + kDmaCpuCycleClocks - 1) / kDmaCpuCycleClocks * kDmaCpuCycleClocks;
}

u64 general_dma_clocks(u64 start, u64 transfer) {
  return whole_cpu_cycles(dma_start_wait(start) + kDmaSetupClocks + transfer);
}

// Clocks from the beam to the next point where a transfer may pause: HDMA
// taking the bus (initialisation on line 0, a line's transfers), the DRAM
// refresh, or the line's end.
static u32 clocks_to_dma_break(const Snes* snes) {
  u32 h = snes->hPos, v = snes->vPos;
  u32 end = kSnesDotsPerLine;
  if (h < kSnesRefreshDot) end = kSnesRefreshDot;
  if (v <= 224 && !snes->hdmaBeamDisabled) {
    if (v == 0 && h < kSnesHdmaInitDot) end = kSnesHdmaInitDot;
    else if (h < kSnesHdmaDot && end > kSnesHdmaDot) end = kSnesHdmaDot;
  }
  return end > h ? end - h : 1;
}

// Moves the beam on by `clocks` of a running general DMA; returns the clocks
// HDMA held the bus for on the way. An IRQ point stops no transfer: its flag
// stays latched and the clocks still pass.
static u64 dma_move_beam(Snes* snes, u64 clocks) {
  s_general_dma_hdma_pause = 0;
  snes->dma->byteClocks = 0;  // HDMA's bytes on the way move at the beam
  while (clocks) {
    u32 chunk = clocks > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)clocks;
    u32 got = snes_advance_beam(snes, chunk, true);
    snes->masterClock += got;
    clocks -= got;
    if (got == 0) break;
  }
  return s_general_dma_hdma_pause;
}

// The transfer's time: what the CPU stands still for, and of that the DRAM
// refreshes the transfer waited for (the CPU's own refresh charge counts
// them when it finds the beam past their points).
struct GeneralDmaTime {
  u64 clocks;
  u64 refresh;
};

// Runs the armed channels with the beam: each byte moves at its own slot,
// on the line the beam has reached. Where HDMA or the DRAM refresh takes the
// bus the transfer waits for it (and a channel HDMA takes ends its transfer
// there).
static GeneralDmaTime run_general_dma_with_beam(Snes* snes, Dma* dma, u64 start) {
  u64 at = dma_start_wait(start) + kDmaSetupClocks;  // where the next slot begins
  u64 beam = 0;                                      // clocks of the transfer the beam has passed
  u64 refresh = 0;
  u64 gap = clocks_to_dma_break(snes);
  int last = -1;
  auto pass_break = [&] {
    at += dma_move_beam(snes, gap);
    beam += gap;
    if (snes->hPos == kSnesRefreshDot) {
      at += kSnesRefreshClocks;
      refresh += kSnesRefreshClocks;
    }
    gap = clocks_to_dma_break(snes);
  };
  for (int c; (c = dma_generalChannel(dma)) >= 0;) {
    u64 slot = at + (c != last ? kDmaChannelClocks : 0);  // each channel starts with its own set-up
    if (slot >= beam + gap) {
      pass_break();
      continue;
    }
    last = c;
    // The channel's bytes in the slots left before the break, one after another.
    u64 room = (beam + gap - slot - 1) / kDmaByteClocks + 1;
    dma->byteChannel = (u8)c;
    u32 moved = dma_generalRun(dma, c, room > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)room, (u32)(slot - beam));
    at = slot + (u64)moved * kDmaByteClocks;
  }
  // The end: the last byte's slot done, the CPU back on its own cycle.
  u64 total = whole_cpu_cycles(std::max(at, beam));
  while (beam < total) {
    if (total - beam < gap) {
      dma_move_beam(snes, total - beam);
      break;
    }
    u64 before = at;
    pass_break();
    total = whole_cpu_cycles(std::max(total + (at - before), beam));
  }
  dma->busy = 0;
  return {total, refresh};
}

static void start_general_dma(Snes* snes, u8 value) {
  static u32 dma420b_log;
  Dma* dma = snes->dma;
  // A transfer already under way finishes first; nothing it does may start another.
  if (!dma || s_general_dma_running) return;
  s_general_dma_running = true;
  if (snes_reg_trace_enabled() && value && dma420b_log < 30) {
    for (int c = 0; c < 8; c++) {
      if (!(value >> c & 1)) continue;
      const DmaChannel* ch = &dma->channels[c];
      fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", c, ch->bAdr, ch->aBank, ch->aAdr,
              ch->size);
    }
    dma420b_log++;
  }
  u64 transfer = 0;
  for (int c = 0; c < 8; c++) {
    if (!(value >> c & 1)) continue;
    const DmaChannel* ch = &dma->channels[c];
    if (g_snes_core_hooks.ppudma_record_dma)
      g_snes_core_hooks.ppudma_record_dma(c, ch->fromB, ch->aBank, ch->aAdr, ch->bAdr, ch->size);
    u64 bytes = ch->size ? ch->size : 0x10000;
    transfer += kDmaByteClocks * bytes + kDmaChannelClocks;
  }
  u64 start = cpu_clock(snes);
  u32 source = 0;
  for (int c = 0; c < 8 && !source; c++)
    if (value >> c & 1) source = (u32)dma->channels[c].aBank << 16 | dma->channels[c].aAdr;
  dma_startDma(dma, value, false);
  // The A bus is the transfer's from its start (the SA-1 catches up while it runs).
  cart_note_dma_bus(snes->cart, start, ~0ull, source);
  dma->byteChannel = 0xFF;
  GeneralDmaTime time;
  if (s_master_clock_charge_hook) {
    // The hook takes the time over: the bytes move where the beam stands.
    time = {general_dma_clocks(start, transfer), 0};
    dma->byteClocks = (u32)(dma_start_wait(start) + kDmaSetupClocks);
    while (dma_cycle(dma)) {
    }
    s_master_clock_charge_hook(snes, time.clocks);
  } else {
    time = run_general_dma_with_beam(snes, dma, start);
  }
  g_snes_general_dma_clocks += time.clocks;
  cart_note_dma_bus(snes->cart, start, start + time.clocks, source);
  // The CPU stands still meanwhile: when the beam follows its clock, the clock
  // must pass the transfer too, or the beam would run it again.
  if (s_beam_from_master_clock && g_snes_core_hooks.cpu_stall)
    g_snes_core_hooks.cpu_stall(time.clocks - time.refresh);
  s_general_dma_running = false;
}

void snes_writeReg(Snes* snes, u16 adr, u8 value) {
  static u32 nmi_log;
  switch (adr) {
    case 0x4016:
      joypad_write_strobe(snes, value);
      break;
    case 0x4200: {
      u64 t = beam_to_cpu(snes);
      bool matched = v_irq_matches_now(snes);
      // The NMI is the edge of the flag and the enable together.
      if (!snes->nmiEnabled && (value & 0x80) && snes->nmiFlag) {
        // Up just after the write's cycle: an instruction whose last cycle
        // starts with the write's end does not see it yet.
        snes->nmiPending = 1;
        snes->nmiRaisedAt = t + 1;
      }
      snes->autoJoypadEnabled = value & 1;
      if (!snes->autoJoypadEnabled) snes->autoJoypadBusy = 0;
      snes->hIrqEnabled = (value >> 4) & 1;
      snes->vIrqEnabled = (value >> 5) & 1;
      snes->nmiEnabled = (value >> 7) & 1;
      if (!snes->hIrqEnabled && !snes->vIrqEnabled && snes->irqFlag) {
        snes->irqFlag = 0;
        snes->irqClearedAt = t;
      }
      raise_irq_on_match(snes, matched);
      if (snes_reg_trace_enabled() && nmi_log < 20) {
        nmi_log++;
        fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value, snes->nmiEnabled,
                snes->hIrqEnabled, snes->vIrqEnabled, snes->autoJoypadEnabled);
      }
      break;
    }
    case 0x4201:
      if (snes->wrioLatch && !(value & 0x80)) {
        // Bit 7 falling latches the H/V counters where the write stands.
        if (s_beam_from_master_clock) snes_sync_master_clock_through(snes, cpu_clock(snes));
        ppu_read(snes->ppu, 0x37, 0);
      }
      snes->wrioLatch = (value >> 7) & 1;
      joypad_write_iobit(snes, value);
      break;
    case 0x4202:
      snes->multA = value;
      break;
    case 0x4203:
      alu_catch_up(snes, false);
      snes->multOrRemainder = 0;
      if (snes->aluKind) break;  // busy: the product so far is lost, nothing starts
      snes->quotient = (u16)(value << 8 | snes->multA);
      alu_start(snes, kAluMultiply, value);
      break;
    case 0x4204:
      snes->dividend = (snes->dividend & 0xFF00) | value;
      break;
    case 0x4205:
      snes->dividend = (snes->dividend & 0x00FF) | value << 8;
      break;
    case 0x4206:
      alu_catch_up(snes, false);
      snes->multOrRemainder = snes->dividend;  // reloaded even while busy
      if (snes->aluKind) break;
      alu_start(snes, kAluDivide, (u32)value << 16);
      break;
    case 0x4207:
      snes->hTimer = (snes->hTimer & 0x100) | value;
      break;
    case 0x4208:
      snes->hTimer = (snes->hTimer & 0xFF) | (value & 1) << 8;
      break;
    case 0x4209: {
      bool matched = v_irq_matches_now(snes);
      snes->vTimer = (snes->vTimer & 0x100) | value;
      if (snes->vIrqEnabled && snes->vPos < kSnesVblankLine && snes->vTimer < snes->vPos) {
        snes->vtimeBehindCount++;
        snes->vtimeBehindValue = snes->vTimer;
        snes->vtimeBehindLine = snes->vPos;
      }
      raise_irq_on_match(snes, matched);
      break;
    }
    case 0x420A: {
      bool matched = v_irq_matches_now(snes);
      snes->vTimer = (snes->vTimer & 0xFF) | (value & 1) << 8;
      raise_irq_on_match(snes, matched);
      break;
    }
    case 0x420B:
      start_general_dma(snes, value);
      break;
    case 0x420C:
      g_velmora_last_hdmaen = value;
      ppu_wlog_note_reg(0x420C, value);
      ppu_rasterRecord(0x420C, snes->vPos, value);
      dma_startDma(snes->dma, value, true);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// APU catch-up


double snes_catchupApu(Snes* snes) {
  if (!snes) return 0;
  u64 cycles = snes_takeApuCatchup(snes);
  if (g_snes_core_hooks.audio_trace_set_producer) g_snes_core_hooks.audio_trace_set_producer(1);
  if (snes->apu) apu_runCycles(snes->apu, cycles);
  if (g_snes_core_hooks.audio_trace_set_producer) g_snes_core_hooks.audio_trace_set_producer(0);
  return snes->apuCatchupCycles;
}

void snes_catchup_stats(u64* out_calls, u64* out_cycles) {
  if (out_calls) *out_calls = g_snes_catchup_calls;
  if (out_cycles) *out_cycles = g_snes_catchup_cycles_total;
}

u16 SwapInputBits(u16 word) { return joypad_auto_read_word(word); }
