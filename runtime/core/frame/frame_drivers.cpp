#include "runtime/core/frame/frame_drivers.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/env_switch.h"
#include "base/program_tables.h"
#include "base/runtime_globals.h"
#include "base/status_byte.h"
#include "runtime/core/bridge/call_stack.h"
#include "runtime/core/state/exec_state.h"
#include "runtime/core/state/state_stream.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/frame_dump.h"
#include "runtime/core/bridge/interp_bridge.h"
#include "runtime/core/cpu/rom_ptr.h"
#include "runtime/core/state/snapshot.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/dma.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"

enum : u32 { kFrameClocks = 357368, kLineClocks = 1364, kInternalCycleClocks = 6 };

static u16 read_vector(u16 address) {
  return (u16)(snes_read(g_snes, address) | snes_read(g_snes, (u16)(address + 1)) << 8);
}

// The vector of an NMI or IRQ in the CPU's present mode.
static u16 interrupt_vector(bool nmi) {
  if (g_cpu.e) return nmi ? 0xFFFA : 0xFFFE;
  return nmi ? 0xFFEA : 0xFFEE;
}

// Pushes the frame an interrupt entry pushes (no program bank in emulation
// mode, where bit 4 of the pushed P is B and reads 0 for NMI and IRQ) and
// sets I and clears D as the entry does.
void cpu_push_interrupt_frame_at(u32 pc24) {
  CpuState* cpu = &g_cpu;
  cpu->P = pack_status(cpu->n, cpu->v, cpu->m, cpu->x, cpu->d, cpu->i, cpu->z, cpu->c);
  auto push = [cpu](u8 value) {
    cpu_write8(cpu, 0, cpu->S, value);
    cpu->S = cpu->e ? (u16)(0x0100 | ((cpu->S - 1) & 0xFF)) : (u16)(cpu->S - 1);
  };
  if (!cpu->e) push((u8)(pc24 >> 16));
  push((u8)(pc24 >> 8));
  push((u8)pc24);
  push(cpu->e ? (u8)(cpu->P & ~0x10) : cpu->P);
  cpu->i = 1;
  cpu->d = 0;
  cpu->P = (u8)((cpu->P | 0x04) & ~0x08);
}

// Master clocks of the 65816's interrupt entry on the S-CPU bus: two internal
// cycles, the pushes of PB (native mode only), PC and P at the speed of their
// stack addresses, then the two vector bytes at the speed of their address.
u32 cpu_interrupt_entry_clocks(u16 vector_address) {
  const CpuState* cpu = &g_cpu;
  u32 clocks = 2 * kInternalCycleClocks;
  u16 s = cpu->S;
  for (int i = cpu->e ? 3 : 4; i > 0; i--) {
    clocks += cpu_region_speed(s);
    s = cpu->e ? (u16)(0x0100 | ((s - 1) & 0xFF)) : (u16)(s - 1);
  }
  clocks += cpu_region_speed(vector_address) + cpu_region_speed((u16)(vector_address + 1));
  if (g_snes_cpu_clock_q8 != 256) clocks = clocks * g_snes_cpu_clock_q8 / 256;
  return clocks;
}

void cpu_charge_interrupt_entry(u16 vector_address) { g_cpu.master += cpu_interrupt_entry_clocks(vector_address); }

void cpu_interrupt_entry_read(u32 pc24) {
  const u8 bank = (u8)(pc24 >> 16);
  const u16 address = (u16)pc24;
  if ((bank & 0x40) || address < 0x2100 || address >= 0x2200) return;
  // At the end of the first cycle, where the read takes the bus.
  u32 clocks = kInternalCycleClocks;
  if (g_snes_cpu_clock_q8 != 256) clocks = clocks * g_snes_cpu_clock_q8 / 256;
  const u64 start = g_cpu.master;
  g_cpu.master = start + clocks;
  (void)cpu_read8(&g_cpu, bank, address);
  g_cpu.master = start;
}

// WAI stops the CPU in its last internal cycle; the cycle ends once an
// interrupt has woken it, before the interrupt sequence or the next opcode.
void cpu_charge_wai_wake() {
  u32 clocks = kInternalCycleClocks;
  if (g_snes_cpu_clock_q8 != 256) clocks = clocks * g_snes_cpu_clock_q8 / 256;
  g_cpu.master += clocks;
}

u32 frame_idle_step_clocks(const Snes* snes) {
  u64 irq;
  if (!snes->irqFlag && snes_next_irq_master(snes, snes->masterClock, &irq) && irq - snes->masterClock < kLineClocks)
    return (u32)(irq - snes->masterClock) + 1;
  return kLineClocks;
}

// Lets the CPU idle up to `master` (at most `deadline`) with the machine
// following it. The bus clock follows too: a CPU halted in WAI for frames
// with nothing to wake it runs no instruction that would level it, and a
// state saved then must hold clocks that agree.
static void idle_until(u64 master, u64 deadline) {
  g_cpu.master = std::min(master, deadline);
  snes_refresh_exempt();
  snes_sync_master_clock_idle(g_snes, g_cpu.master);
  cart_sync_coprocessors(g_snes->cart, g_cpu.master);
  g_cpu.bus_master = g_cpu.master;
}

// A CPU halted in WAI with nothing pending idles in steps of frame_idle_step_clocks,
// one a pass of its driver's loop, until the beam raises an IRQ, the deadline
// comes or the driver runs out of passes. When nothing on the way can tell
// the steps from one long idle (no unit on the board beside the S-CPU, no HDMA
// channel the beam would run, the machine level with the CPU), the steps are
// worked out from the clock alone and taken at once: the beam moves on in one
// catch-up, which leaves it, its events and the clock where the steps would.
static bool wait_skip_on = true;

void snes_frame_driver_set_wait_skip(bool on) { wait_skip_on = on; }

static bool idle_steps_at_once(const Snes* snes) {
  // A pending IRQ (the I flag set) wakes the CPU at the next pass.
  if (!wait_skip_on || snes->irqFlag || g_cpu.master != snes->masterClock) return false;
  const Cart* cart = snes->cart;
  if (cart && (cart->superfx || cart->cx4 || cart->dsp1 || cart->sdd1 || cart->sa1)) return false;
  if (!snes->hdmaBeamDisabled && snes->dma)
    for (const DmaChannel& ch : snes->dma->channels)
      if (ch.hdmaActive) return false;
  return true;
}

// Takes the idle steps of a halted CPU, at most `passes` of them (the driver's
// passes left); returns how many were taken (at least 1).
static int idle_halted(u64 deadline, int passes) {
  const Snes* snes = g_snes;
  if (!idle_steps_at_once(snes)) {
    idle_until(g_cpu.master + frame_idle_step_clocks(snes), deadline);
    return 1;
  }
  // Each step goes to just past the IRQ point once that comes within a line,
  // where the beam raises the IRQ that ends the wait, else a line on.
  u64 m = g_cpu.master, irq = 0;
  bool irq_ahead = snes_next_irq_master(snes, m, &irq);
  int steps = 0;
  while (steps < passes) {
    u64 step = irq_ahead && irq - m < kLineClocks ? irq - m + 1 : (u64)kLineClocks;
    m = std::min(m + step, deadline);
    steps++;
    if (m >= deadline || (irq_ahead && m == irq + 1)) break;
  }
  idle_until(m, deadline);
  return steps;
}

// A stopped CPU lets the frame's time pass with nothing run.
static void pass_stopped_frame(u64 deadline) {
  if (g_cpu.master < deadline) g_cpu.master = deadline;
  snes_refresh_exempt();
  snes_sync_master_clock_idle(g_snes, g_cpu.master);
  cart_sync_coprocessors(g_snes->cart, g_cpu.master);
  // The machine and the boards are level with the CPU clock: so is the bus
  // clock (a state saved later holds clocks that agree).
  g_cpu.bus_master = g_cpu.master;
}

// ---- generic driver --------------------------------------------------------

// Each driver keeps its own resume point.
namespace generic_driver {
static u32 s_resume_pc;
static u8 s_wai_halted;
}
static GenericBootPolicy s_boot;
static RtlGameInfo s_generic_info;
static char s_generic_variant[64] = "variant";

void snes_generic_frame_driver_set_boot_policy(const GenericBootPolicy* policy) {
  if (!policy) {
    memset(&s_boot, 0, sizeof s_boot);
    return;
  }
  s_boot = *policy;
  if (s_boot.poke_count > 8) s_boot.poke_count = 8;
}

const GenericBootPolicy* snes_generic_frame_driver_boot_policy() { return &s_boot; }

void snes_generic_frame_driver_reset() {
  generic_driver::s_resume_pc = 0;
  generic_driver::s_wai_halted = 0;
}

void snes_generic_frame_driver_get_resume(FrameDriverResume* out) {
  out->resume_pc = generic_driver::s_resume_pc;
  out->wai_halted = generic_driver::s_wai_halted;
  out->wai_phase = 0;
}

void snes_generic_frame_driver_set_resume(const FrameDriverResume* in) {
  generic_driver::s_resume_pc = in->resume_pc & 0xFFFFFF;
  generic_driver::s_wai_halted = in->wai_halted ? 1 : 0;
}

static void generic_run_handler(u16 vector_address, u64 deadline) {
  if (generic_driver::s_wai_halted) cpu_charge_wai_wake();
  generic_driver::s_wai_halted = 0;
  cpu_charge_interrupt_entry(vector_address);
  cpu_push_interrupt_frame_at(generic_driver::s_resume_pc);
  if (deadline) interp_bridge_set_master_deadline(deadline);
  interp_bridge_run_interrupt(&g_cpu, read_vector(vector_address));
  if (deadline) interp_bridge_set_master_deadline(0);
  u32 pc = interp_bridge_lle_resume_pc();
  if (pc) generic_driver::s_resume_pc = pc;
}

static void generic_run_nmi(u64 deadline) {
  g_snes->nmiPending = 0;
  g_snes->nmiInService = 1;
  generic_run_handler(interrupt_vector(true), deadline);
  g_snes->nmiInService = 0;
}

void snes_generic_frame_driver_run_frame() {
  u64 deadline = g_cpu.master + kFrameClocks;
  if (generic_driver::s_resume_pc == 0) {
    generic_driver::s_resume_pc = read_vector(0xFFFC);
    for (u32 i = 0; i < s_boot.poke_count && i < 8; i++)
      snes_write(g_snes, s_boot.pokes[i].address & 0xFFFFFF, s_boot.pokes[i].value);
    if (s_boot.entry) generic_driver::s_resume_pc = s_boot.entry & 0xFFFFFF;
    if (s_boot.poke_count || s_boot.entry)
      fprintf(stderr, "[frame-driver] boot policy: %u poke(s), entry $%06X\n", s_boot.poke_count,
              generic_driver::s_resume_pc);
  } else if (g_cpu.stopped) {
    pass_stopped_frame(deadline);
    return;
  } else if (g_snes->nmiEnabled) {
    generic_run_nmi(deadline);
  }
  // A CPU still waiting after WAI lets the time pass until the beam raises
  // an IRQ, which wakes it (and is taken when I is clear).
  while (generic_driver::s_wai_halted && g_cpu.master < deadline) {
    if (g_snes->irqFlag) {
      if (g_cpu.i == 0) {
        generic_run_handler(interrupt_vector(false), deadline);
      } else {
        cpu_charge_wai_wake();
        generic_driver::s_wai_halted = 0;
      }
    } else {
      idle_halted(deadline, INT_MAX);
    }
  }
  for (int slice = 0; slice < 64 && g_cpu.master < deadline && !g_cpu.stopped; slice++) {
    interp_bridge_set_master_deadline(deadline);
    interp_bridge_run_until_quiescent(&g_cpu, generic_driver::s_resume_pc);
    interp_bridge_set_master_deadline(0);
    u32 pc = interp_bridge_lle_resume_pc();
    if (pc) generic_driver::s_resume_pc = pc;
    if (g_cpu.stopped) break;
    if (g_snes->nmiPending) {
      generic_run_nmi(deadline);
    } else if (g_snes->irqFlag == 1 && g_cpu.i == 0) {
      generic_run_handler(interrupt_vector(false), deadline);
    } else if (interp_bridge_lle_took_wai() && !g_snes->irqFlag) {
      // The wait goes on into the next frame until an interrupt ends it.
      generic_driver::s_wai_halted = 1;
      break;
    }
  }
}

void snes_generic_frame_driver_draw_ppu_frame() {
  Dma* dma = g_dma ? g_dma : (g_snes ? g_snes->dma : nullptr);
  if (!dma || !g_snes) return;
  dma_startDma(dma, g_velmora_last_hdmaen, true);
  SimpleHdma hdma[8];
  for (int c = 0; c < 8; c++) SimpleHdma_Init(&hdma[c], &dma->channels[c]);
  auto irq_line = [] { return g_snes->vIrqEnabled == 1 ? (int)g_snes->vTimer : -1; };
  int line_irq = irq_line();
  for (int line = 0; line <= 224; line++) {
    for (int c = 0; c < 8; c++) SimpleHdma_DoLine(&hdma[c]);
    if (line == line_irq && !g_cpu.stopped) {
      g_snes->irqFlag = 1;
      generic_run_handler(interrupt_vector(false), 0);
      g_snes->irqFlag = 0;
      line_irq = irq_line();
    }
    ppu_runLine(g_ppu, (u32)line);
  }
}

RtlGameInfo* snes_generic_frame_driver_game_info(const char* variant) {
  memset(&s_generic_info, 0, sizeof s_generic_info);
  if (variant && *variant)
    snprintf(s_generic_variant, sizeof s_generic_variant, "%s", variant);
  else
    snprintf(s_generic_variant, sizeof s_generic_variant, "variant");
  s_generic_info.id = s_generic_variant;
  s_generic_info.run_frame = snes_generic_frame_driver_run_frame;
  s_generic_info.draw_ppu_frame = snes_generic_frame_driver_draw_ppu_frame;
  s_generic_info.save_stem = "save";
  s_generic_info.session_reset = snes_generic_frame_driver_reset;
  s_generic_info.state_save_extra = snes_generic_frame_driver_state_save_extra;
  s_generic_info.state_load_extra = snes_generic_frame_driver_state_load_extra;
  s_generic_info.state_loaded = snes_generic_frame_driver_state_loaded;
  s_generic_info.exec_state_bound = snes_frame_driver_exec_state_bound;
  s_generic_info.exec_state_save = snes_generic_frame_driver_exec_state_save;
  s_generic_info.exec_state_load = snes_generic_frame_driver_exec_state_load;
  return &s_generic_info;
}

// ---- beam driver ----------------------------------------------------------

namespace beam_driver {
static u32 s_resume_pc;
}
static u8 s_wai_halted;
static u8 s_wai_phase;

// The CPU waiting in WAI goes on clocking internal cycles: it wakes on the
// first boundary of those cycles after the interrupt came, then ends its
// last one.
static void beam_wai_begin() {
  s_wai_halted = 1;
  s_wai_phase = (u8)(g_cpu.master % kInternalCycleClocks);
}

static void beam_wai_wake() {
  u8 phase = (u8)(g_cpu.master % kInternalCycleClocks);
  if (g_snes_cpu_clock_q8 == 256) g_cpu.master += (s_wai_phase + kInternalCycleClocks - phase) % kInternalCycleClocks;
  cpu_charge_wai_wake();
  // The wait's last cycle ends with the interrupt up: it is taken at once.
  interp_bridge_set_interrupt_sample(g_cpu.master, g_cpu.i);
}

void snes_beam_frame_driver_reset() {
  beam_driver::s_resume_pc = 0;
  s_wai_halted = 0;
  s_wai_phase = 0;
}

void snes_beam_frame_driver_get_resume(FrameDriverResume* out) {
  out->resume_pc = beam_driver::s_resume_pc;
  out->wai_halted = s_wai_halted;
  out->wai_phase = s_wai_phase;
}

void snes_beam_frame_driver_set_resume(const FrameDriverResume* in) {
  beam_driver::s_resume_pc = in->resume_pc & 0xFFFFFF;
  s_wai_halted = in->wai_halted ? 1 : 0;
  s_wai_phase = in->wai_phase % kInternalCycleClocks;
}

static void run_interrupt(u16 vector_address, u64 deadline) {
  cpu_interrupt_entry_read(beam_driver::s_resume_pc);
  cpu_charge_interrupt_entry(vector_address);
  cpu_push_interrupt_frame_at(beam_driver::s_resume_pc);
  interp_bridge_set_master_deadline(deadline);
  interp_bridge_run_interrupt(&g_cpu, read_vector(vector_address));
  interp_bridge_set_master_deadline(0);
  u32 pc = interp_bridge_lle_resume_pc();
  if (pc) beam_driver::s_resume_pc = pc;
}

static bool beam_interrupt_pending() { return g_snes->irqFlag || cart_irq_pending(g_snes->cart); }

// An IRQ the CPU takes after its last instruction: the line was up when that
// instruction looked at it (and may have dropped since).
static bool beam_interrupt_due() {
  InterruptSample look = interp_bridge_interrupt_sample();
  u8 masked = look.irq_masked == kInterruptMaskAsCpu ? g_cpu.i : look.irq_masked;
  return !masked && (cart_irq_pending(g_snes->cart) || snes_irq_up_at(g_snes, look.clock));
}

static void beam_run_nmi(u64 deadline) {
  g_snes->nmiPending = 0;
  g_snes->nmiInService = 1;
  if (s_wai_halted) beam_wai_wake();
  s_wai_halted = 0;
  run_interrupt(interrupt_vector(true), deadline);
  g_snes->nmiInService = 0;
}

void snes_beam_frame_driver_run_frame() {
  Snes* snes = g_snes;
  u32 until = snes_master_clocks_until_line(snes, 225);
  u64 deadline = snes->masterClock + (until ? until : kFrameClocks);
  bool resuming = beam_driver::s_resume_pc != 0;
  if (resuming) {
    ppu_checkOverscan(g_ppu);
    ppu_handleVblank(g_ppu);
  } else {
    beam_driver::s_resume_pc = read_vector(0xFFFC);
  }
  // HDMA runs on its line as the beam passes it, and the beam is brought up
  // to the CPU clock whenever the CPU looks at it, so raster effects land on
  // their line; the recorder keeps them for the draw.
  snes_set_hdma_beam_enabled(snes, true);
  snes_set_beam_from_master_clock(true);
  snes_set_raster_irq_beam_enabled(true);
  snes_set_nmi_edge_pending(true);
  ppu_rasterBegin(g_ppu);
  // A CPU that waits (WAI) when the frame begins meets the NMI flag's rise
  // a little into the vblank line: it idles up to it.
  if (resuming && s_wai_halted && snes->nmiEnabled && !snes->nmiPending && snes->vPos == kSnesVblankLine &&
      snes->hPos < kSnesNmiDot && g_cpu.master <= snes->masterClock)
    idle_until(snes->masterClock + (kSnesNmiDot - snes->hPos), deadline);
  if (resuming && snes->nmiPending && !g_cpu.stopped) beam_run_nmi(deadline);

  int pass = 0;
  for (; pass < 1024 && g_cpu.master < deadline; pass++) {
    if (g_cpu.stopped) {
      pass_stopped_frame(deadline);
      break;
    }
    bool pending = beam_interrupt_pending();
    u64 steps = g_interp_bridge_steps;
    if (s_wai_halted) {
      if (pending) {
        beam_wai_wake();
        s_wai_halted = 0;
      }
    } else if (!beam_interrupt_due()) {
      interp_bridge_set_master_deadline(deadline);
      interp_bridge_run_until_quiescent(&g_cpu, beam_driver::s_resume_pc);
      interp_bridge_set_master_deadline(0);
      u32 pc = interp_bridge_lle_resume_pc();
      if (pc) beam_driver::s_resume_pc = pc;
      if (interp_bridge_lle_took_wai()) beam_wai_begin();
    }
    if (g_cpu.master >= deadline) break;
    pending = beam_interrupt_pending();
    if (snes->nmiPending && !g_cpu.stopped) {
      beam_run_nmi(deadline);
    } else if (beam_interrupt_due() && !g_cpu.stopped) {
      s_wai_halted = 0;
      run_interrupt(interrupt_vector(false), deadline);
    } else if (g_cpu.i == 0 && pending && !g_cpu.stopped) {
      // Raised after the last instruction looked: the next pass runs the
      // one that sees it (unless this pass could run none).
      if (g_interp_bridge_steps == steps) run_interrupt(interrupt_vector(false), deadline);
    } else if (g_cpu.master <= snes->masterClock) {
      // A halted CPU's steps take a pass each.
      if (s_wai_halted) pass += idle_halted(deadline, 1024 - pass) - 1;
      else idle_until(g_cpu.master + frame_idle_step_clocks(snes), deadline);
    } else {
      snes_sync_master_clock(snes, g_cpu.master);
      cart_sync_coprocessors(snes->cart, g_cpu.master);
    }
  }
  if (pass >= 1024 && g_cpu.master < deadline) {
    g_cpu.master = deadline;
    snes_refresh_exempt();
    snes_sync_master_clock(snes, g_cpu.master);
    cart_sync_coprocessors(snes->cart, g_cpu.master);
    g_cpu.bus_master = g_cpu.master;
  }
  for (int i = 0; i < 1200 && snes->masterClock < deadline; i++) {
    u64 remaining = deadline - snes->masterClock;
    u32 passed = snes_advance_master_cycles(snes, (u32)std::min<u64>(remaining, 0xFFFFFFFFu));
    if (passed == 0) break;
  }
  cart_sync_coprocessors(snes->cart, g_cpu.master);
  snes_set_beam_from_master_clock(false);
  snes_set_nmi_edge_pending(false);
}

void snes_beam_frame_driver_draw_ppu_frame() { snes_beam_frame_driver_draw_ppu_frame_observed(nullptr, nullptr); }

void snes_beam_frame_driver_draw_ppu_frame_observed(BeamLineObserver observer, void* ctx) {
  if (!g_snes || !g_ppu) return;
  // Between the lines only the replay writes memory, unless an observer is
  // called there.
  if (!observer) ppu_drawWatchBegin(g_ppu);
  // HDMA already ran with the CPU: its writes are in the replay, line by line.
  ppu_rasterRenderBegin(g_ppu);
  ppu_runLine(g_ppu, 0);
  for (int line = 1; line <= 224; line++) {
    ppu_rasterApplyLine(g_ppu, line - 1);
    ppu_rasterTakeHdmaen(nullptr);
    ppu_runLine(g_ppu, (u32)line);
    if (observer) observer(g_ppu, line, ctx);
  }
  ppu_drawWatchEnd(g_ppu);
  ppu_rasterRenderEnd(g_ppu);
}

// ---- driver execution-state records --------------------------------------

static const u32 kGenericTag = 0x47524446;  // "FDRG"
static const u32 kBeamTag = 0x42524446;     // "FDRB"

size_t snes_frame_driver_exec_state_bound() { return 12; }

static size_t save_resume(void* buffer, size_t capacity, u32 tag, const FrameDriverResume& r) {
  if (!buffer || capacity < 12) return 0;
  u8 out[12] = {};
  memcpy(out, &tag, 4);
  memcpy(out + 4, &r.resume_pc, 4);
  out[8] = r.wai_halted;
  out[9] = r.wai_phase;
  memcpy(buffer, out, 12);
  return 12;
}

static bool load_resume(const void* buffer, size_t length, u32 tag, FrameDriverResume* r) {
  if (!buffer || length != 12) return false;
  const u8* in = static_cast<const u8*>(buffer);
  u32 got;
  memcpy(&got, in, 4);
  if (got != tag) return false;
  memcpy(&r->resume_pc, in + 4, 4);
  r->resume_pc &= 0xFFFFFF;
  r->wai_halted = in[8] ? 1 : 0;
  r->wai_phase = in[9] % kInternalCycleClocks;
  return true;
}

size_t snes_generic_frame_driver_exec_state_save(void* buffer, size_t capacity) {
  FrameDriverResume r;
  snes_generic_frame_driver_get_resume(&r);
  return save_resume(buffer, capacity, kGenericTag, r);
}

int snes_generic_frame_driver_exec_state_load(const void* buffer, size_t length) {
  FrameDriverResume r;
  if (!load_resume(buffer, length, kGenericTag, &r)) return 0;
  snes_generic_frame_driver_set_resume(&r);
  return 1;
}

size_t snes_beam_frame_driver_exec_state_save(void* buffer, size_t capacity) {
  FrameDriverResume r;
  snes_beam_frame_driver_get_resume(&r);
  return save_resume(buffer, capacity, kBeamTag, r);
}

int snes_beam_frame_driver_exec_state_load(const void* buffer, size_t length) {
  FrameDriverResume r;
  if (!load_resume(buffer, length, kBeamTag, &r)) return 0;
  snes_beam_frame_driver_set_resume(&r);
  return 1;
}

// A snapshot carries the driver's record followed by the execution state; the
// state is applied once the whole snapshot has loaded.
static bool s_snapshot_had_resume;

static void driver_state_save_extra(SaveLoadInfo* s, size_t (*save)(void*, size_t)) {
  u8 record[12] = {};
  save(record, sizeof record);
  s->func(s, record, sizeof record);
  RtlSaveExecutionState(s);
}

// The current layout requires the execution record after the driver's; older
// ones may end after the driver's record.
static void driver_state_load_extra(SaveLoadInfo* s, u32 version, int (*load)(const void*, size_t)) {
  s_snapshot_had_resume = false;
  u8 record[12] = {};
  s->func(s, record, sizeof record);
  if (state_stream_failed(s)) return;
  if (!load(record, sizeof record)) {
    RtlStateStreamFail(s);
    return;
  }
  size_t left = RtlStateBytesRemaining(s);
  bool required = version >= kSnapshotCompleteLayoutVersion;
  if (left != SIZE_MAX && (left > 0 || required) && RtlLoadExecutionState(s)) s_snapshot_had_resume = true;
}

// The flag alone is not enough: a load that failed after the records were
// read is undone without reaching this point, leaving the flag set while the
// execution state it stood for has been put back. Only a record still
// pending belongs to the snapshot just loaded.
static void driver_state_loaded(u32 version, void (*reboot)()) {
  if (s_snapshot_had_resume && exec_state_pending_valid())
    RtlApplyExecutionState();
  else
    reboot();
  s_snapshot_had_resume = false;
  ppu_rasterStateLoaded(version);
}

void snes_generic_frame_driver_state_save_extra(SaveLoadInfo* s) {
  driver_state_save_extra(s, snes_generic_frame_driver_exec_state_save);
}
void snes_generic_frame_driver_state_load_extra(SaveLoadInfo* s, u32 version) {
  driver_state_load_extra(s, version, snes_generic_frame_driver_exec_state_load);
}
void snes_generic_frame_driver_state_loaded(u32 version) {
  driver_state_loaded(version, snes_generic_frame_driver_reset);
}
void snes_beam_frame_driver_state_save_extra(SaveLoadInfo* s) {
  driver_state_save_extra(s, snes_beam_frame_driver_exec_state_save);
}
void snes_beam_frame_driver_state_load_extra(SaveLoadInfo* s, u32 version) {
  driver_state_load_extra(s, version, snes_beam_frame_driver_exec_state_load);
}
void snes_beam_frame_driver_state_loaded(u32 version) { driver_state_loaded(version, snes_beam_frame_driver_reset); }

// ---- software HDMA --------------------------------------------------------

static const u8* SimpleHdma_GetPtr(u32 address24) {
  u8 bank = (u8)(address24 >> 16);
  u16 a = (u16)address24;
  if (bank == 0x7F) return &g_ram[0x10000 + a];
  if (bank == 0x7E || ((bank <= 0x3F || (bank >= 0x80 && bank <= 0xBF)) && a < 0x2000)) return &g_ram[a];
  return RomPtr(address24);
}

// A pointer is usable when it lies within WRAM or the cartridge ROM image.
static bool hdma_ptr_valid(const u8* p, size_t n) {
  if (!p) return false;
  if (p >= g_ram && p + n <= g_ram + sizeof g_ram) return true;
  if (g_rom && g_rom_size && p >= g_rom && p + n <= g_rom + g_rom_size) return true;
  return false;
}

void SimpleHdma_Init(SimpleHdma* h, const DmaChannel* ch) {
  if (g_snes) snes_set_hdma_beam_enabled(g_snes, false);
  memset(h, 0, sizeof *h);
  if (!ch->hdmaActive) return;
  h->table = SimpleHdma_GetPtr((u32)ch->aBank << 16 | ch->aAdr);
  h->counter = 0;
  h->mode = (u8)((ch->indirect ? 1 : 0) << 6 | (ch->mode & 7));
  h->bAdr = ch->bAdr;
  h->indBank = ch->indBank;
}

void SimpleHdma_DoLine(SimpleHdma* h) {
  if (!h->table) return;
  if ((h->counter & 0x7F) && !(h->counter & 0x80)) {
    h->counter--;
    return;
  }
  bool indirect = (h->mode & 0x40) != 0;
  if ((h->counter & 0x7F) == 0) {
    if (!hdma_ptr_valid(h->table, 1) || h->table[0] == 0) {
      h->table = nullptr;
      return;
    }
    h->counter = *h->table++;
    if (indirect) {
      if (!hdma_ptr_valid(h->table, 2)) {
        h->table = nullptr;
        return;
      }
      u16 address = (u16)(h->table[0] | h->table[1] << 8);
      h->indirect = SimpleHdma_GetPtr((u32)h->indBank << 16 | address);
      h->table += 2;
    }
  }
  u8 mode = h->mode & 7;
  for (int i = 0; i < transferLength[mode]; i++) {
    const u8*& src = indirect ? h->indirect : h->table;
    if (!hdma_ptr_valid(src, 1)) {
      h->table = nullptr;
      return;
    }
    u8 value = *src++;
    g_ppu_wlog_src = 2;
    ppu_write(g_ppu, (u8)(h->bAdr + bAdrOffsets[mode][i]), value);
    g_ppu_wlog_src = 0;
  }
  h->counter--;
}

// ---- present and BMP dumps -------------------------------------------------

struct BmpDumpSettings {
  bool read;
  const char* path;
  long long target;  // -1 none
  bool target_done;
  const char* dir;
  long long next, end, step;
  u64 presents;
};
static BmpDumpSettings s_bmp;

static void bmp_dump_read_settings() {
  s_bmp.read = true;
  s_bmp.path = env_switch_text("VELMORA_FRAME_BMP");
  // Frame numbers stay within 31 bits, so `next` + `step` cannot overflow and
  // every number written into a file name fits an int.
  s_bmp.target = env_switch_int("VELMORA_FRAME_BMP_FRAME", -0x80000000LL, 0x7FFFFFFF, -1);
  s_bmp.dir = env_switch_text("VELMORA_FRAME_BMP_DIR");
  s_bmp.next = env_switch_int("VELMORA_FRAME_BMP_START", -0x80000000LL, 0x7FFFFFFF, 0);
  s_bmp.end = env_switch_int("VELMORA_FRAME_BMP_END", -0x80000000LL, 0x7FFFFFFF, 0x7FFFFFFF);
  s_bmp.step = env_switch_int("VELMORA_FRAME_BMP_STEP", -0x80000000LL, 0x7FFFFFFF, 60);
  if (s_bmp.step <= 0) s_bmp.step = 60;
}

void RtlWidescreenPresent(u8* dst, size_t dst_pitch_bytes, const u32* src, int width, int height) {
  if (!src || width <= 0 || height <= 0) return;
  if (dst && dst_pitch_bytes < 4u * (size_t)width) return;  // rows would overlap
  if (dst) {
    for (int y = 0; y < height; y++) memcpy(dst + (size_t)y * dst_pitch_bytes, src + (size_t)y * width, 4u * width);
  }
  if (!s_bmp.read) bmp_dump_read_settings();
  size_t pitch = 4u * (size_t)width;
  if (s_bmp.path) {
    if (s_bmp.target >= 0) {
      if (!s_bmp.target_done && (long long)snes_frame_counter >= s_bmp.target) {
        s_bmp.target_done = true;
        write_bmp32(s_bmp.path, src, pitch, width, height);
      }
    } else if (s_bmp.presents % 60 == 0) {
      write_bmp32(s_bmp.path, src, pitch, width, height);
    }
  }
  s_bmp.presents++;
  if (s_bmp.dir) {
    char name[1024];
    while (s_bmp.next >= 0 && s_bmp.next <= (long long)snes_frame_counter && s_bmp.next <= s_bmp.end) {
      snprintf(name, sizeof name, "%s/frame_%06d.bmp", s_bmp.dir, (int)s_bmp.next);
      write_bmp32(name, src, pitch, width, height);
      s_bmp.next += s_bmp.step;
    }
  }
}

void recomp_write_internal_reg(u16 address, u8 value) { snes_writeReg(g_snes, address, value); }
u8 recomp_read_internal_reg(u16 address) { return snes_readReg(g_snes, address); }
