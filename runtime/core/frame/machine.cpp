/*
 * Builds and tears down the one emulated machine that g_snes, g_ppu, g_dma, g_snes_cpu, g_sram and
 * g_rom point into. Creation destroys the earlier machine first, makes a new core, loads the image
 * if one is wanted, then publishes the pointers, resets the CPU state, fills the hook table and
 * selects the interpreted program. The static functions at the top are hook bodies through which
 * the machine core reads and delays the CPU clock. That clock is split in two: the totals in
 * g_cpu, and the bus counters of an interpreted instruction still in progress.
 */
#include "runtime/core/frame/machine.h"

#include "base/program_tables.h"
#include "base/runtime_globals.h"
#include "runtime/core/audio/apu_port.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/audio/audio_trace.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/cpu/interp816.h"
#include "runtime/core/bridge/interp_bridge_internal.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/ppudma_diag.h"
#include "runtime/core/state/runahead.h"
#include "runtime/core/state/state_stream.h"
#include "runtime/core/bridge/tier2.h"
#include "runtime/core/bridge/dispatch.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"
#include "runtime/machine/snes_core_hooks.h"

static bool core_apu_driving() { return g_interp_apu_driving != 0; }
// The CPU clock as the instruction in progress has reached it: its bus
// accesses so far count.
static u64 core_cpu_master_clock() {
  // With g_cpu.master at 1000 and 24 bus clocks used so far, this reads 1024 in mid-instruction
  // and 1000 when bus timing is inactive.
  return g_cpu.master + (s_interp_bus_timing_active ? s_interp_bus_master : 0);
}

static u64 core_cpu_cycles() { return g_cpu.cycles + (s_interp_bus_timing_active ? s_interp_bus_cycles : 0); }

// The instruction that started a general DMA ends that much later.
static void core_cpu_stall(u64 clocks) {
  // The stall goes into a counter that core_cpu_master_clock adds up, so the next clock reading
  // includes it in either case.
  if (s_interp_bus_timing_active)
    s_interp_bus_master += clocks;
  else
    g_cpu.master += clocks;
}

static void core_cpu_data_bus(u8 value) { g_cpu.open_bus = value; }

// The SA-1 catches up inside the S-CPU's bus accesses: its steps must leave
// the PC of the S-CPU instruction in progress as they found it. Coverage
// capture counts the step as the SA-1's, with the state before it.
static u8 coprocessor_core_step(Interp816* core) {
  u32 scpu_pc = g_interp816_cur_pc;
  u32 pc24 = (u32)core->k << 16 | core->pc;
  // Packs m into bit 1 and x into bit 0, so m=1 with x=0 gives 2. It must be read before the step,
  // because instructions such as REP, SEP or XCE change it.
  u8 mx = core->xf | core->mf << 1;
  u8 e = core->e;
  u8 cycles = interp816_runOpcode(core);
  g_interp816_cur_pc = scpu_pc;
  if (g_tier2_capture_active) tier2_capture_cpu_instruction(1, pc24, mx, e, cycles);
  return cycles;
}

static void install_machine_hooks() {
  SnesCoreHooks& h = g_snes_core_hooks;
  h.apu_port_read = rtl_apu_read_port;
  h.apu_port_write = RtlApuWrite;
  h.apu_driving = core_apu_driving;
  h.cpu_master_clock = core_cpu_master_clock;
  h.cpu_cycles = core_cpu_cycles;
  h.cpu_stall = core_cpu_stall;
  h.cpu_data_bus = core_cpu_data_bus;
  h.audio_trace_set_producer = audio_trace_set_producer;
  h.ppudma_record_dma = ppudma_record_dma;
  h.audio_trace_on_cpu_port_apply = audio_trace_on_cpu_port_apply;
  h.audio_trace_on_spc_port_read = audio_trace_on_spc_port_read;
  h.audio_trace_on_spc_port_reads = audio_trace_on_spc_port_reads;
  h.audio_trace_on_spc_port_write = audio_trace_on_spc_port_write;
  h.audio_trace_on_reg_write = audio_trace_on_reg_write;
  h.audio_trace_on_sample = audio_trace_on_sample;
  h.audio_trace_on_samples = audio_trace_on_samples;
  h.audio_trace_on_consume = audio_trace_on_consume;
  h.state_stream_fail = RtlStateStreamFail;
  h.audio_output_rate = RtlAudioOutputRate;
  h.runahead_returning = snes_runahead_returning;
  h.speculative_frame = [] { return RtlSpeculativeFrame() != 0; };
  h.cpu816_create = interp816_init;
  h.cpu816_free = interp816_free;
  h.cpu816_reset = interp816_reset;
  h.cpu816_step = coprocessor_core_step;
  h.cpu816_saveload = interp816_saveload;
  rtl_audio_output_install_backlog();
}

// A program module with no compiled routine: every dispatch misses.
static const DispatchEntry kNoRoutines[1] = {{0xFFFFFFFFu, {nullptr, nullptr, nullptr, nullptr}, 0}};
static const RamRoutineGuard kNoGuards[1] = {{0xFFFFFFFFu, 0, 0}};
static SnesProgramModule s_interpreted = {"interpreted", nullptr, kNoRoutines, 0, kNoGuards, 0, 0, {}};

SnesProgramModule* rtl_interpreted_program() { return &s_interpreted; }

// With no machine built, just the free is skipped. g_cpu, g_ram and the selected program module
// stay as they are.
void rtl_machine_destroy() {
  if (g_snes) snes_free(g_snes);
  g_snes = nullptr;
  g_ppu = nullptr;
  g_dma = nullptr;
  g_sram = nullptr;
  g_sram_size = 0;
  g_rom = nullptr;
  g_rom_size = 0;
  g_snes_cpu = nullptr;
  g_snes_core_hooks = SnesCoreHooks{};
}

bool rtl_machine_create(const u8* rom, size_t size, std::string* error, RtlMachineCartridge cartridge) {
  rtl_machine_destroy();
  const bool from_image = cartridge == kRtlMachineCartridgeFromImage;
  // 0x1000000 bytes is exactly 16 MB and still passes. Without a cartridge neither rom nor size is
  // looked at, so rom may be null.
  if (from_image && (!rom || size == 0 || size > 0x1000000)) {
    if (error) *error = "not a ROM image (empty or larger than 16 MB)";
    return false;
  }
  Snes* snes = snes_init(g_ram);
  if (!snes) {
    if (error) *error = "out of memory creating the machine";
    return false;
  }
  if (from_image && !snes_loadRom(snes, rom, (int)size)) {
    snes_free(snes);
    if (error) *error = "not a usable SNES ROM image";
    return false;
  }
  // Published only once the load has succeeded, so the failure paths above have just the local
  // pointer to free and leave the globals null.
  g_snes = snes;
  g_ppu = snes->ppu;
  g_dma = snes->dma;
  g_snes_cpu = snes->cpu;
  g_sram = snes->cart->sram;
  g_sram_size = (int)snes->cart->sramSize;
  g_rom = snes->cart->rom;
  g_rom_size = snes->cart->romSize;
  cpu_state_init(&g_cpu, g_ram);
  // Needed for each new machine, since the destroy call at the top emptied the table.
  install_machine_hooks();
  // The module is static and outlives the machine, so later builds find it by id and skip
  // registering. Selecting still runs each time, replacing a program chosen for the earlier
  // machine.
  if (snes_program_module_find(s_interpreted.id) == nullptr) snes_program_module_register(&s_interpreted);
  snes_program_module_select(&s_interpreted);
  return true;
}
