// Bus hooks of the interpreter bridge: every access of an interpreted
// instruction goes through them to the CpuState bus, is timed, is classified
// for the idle-loop detectors, and keeps the APU in step at the APU ports.
// Also the register copies, the APU flush, the pre-opcode hooks and the list
// of routines kept in the interpreter.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/audio_lock.h"
#include "base/ini_text.h"
#include "base/env_switch.h"
#include "base/runtime_globals.h"
#include "base/status_byte.h"
#include "runtime/core/audio/apu_port.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/bridge/interp_bridge_internal.h"
#include "runtime/core/cpu/reg_routing.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"

i32 s_interp_bus_timing_active;
u32 s_interp_bus_cycles;
u64 s_interp_bus_master;
u32 s_interp_bus_last_speed;
u64 s_apu_pending_master;
u8 s_interp_fetched_opcode;
u8 s_interp_fetched_valid;

u64 g_interp_bridge_write_epoch;
u64 s_interp_volatile_read_epoch;
u64 s_interp_continuous_read_epoch;
u64 s_interp_dynamic_progress_epoch;

BridgeDynamicEntry s_bridge_dynamic_values[64];

struct PreOpcodeHook {
  u32 key;
  InterpPreOpcodeHook fn;
};
enum { kPreOpcodeHookMax = 192 };
static PreOpcodeHook s_pre_opcode_hooks[kPreOpcodeHookMax];
int s_pre_opcode_hook_count;
u32 s_pre_opcode_redirect_pc24;
u8 s_pre_opcode_redirect_valid;

static u32* s_interp_file_targets;
static u32 s_interp_file_count;

u64 interp_bridge_volatile_read_epoch() { return s_interp_volatile_read_epoch; }
u64 interp_bridge_continuous_read_epoch() { return s_interp_continuous_read_epoch; }
u64 interp_bridge_dynamic_progress_epoch() { return s_interp_dynamic_progress_epoch; }
u64 interp_bridge_apu_pending_master() { return s_apu_pending_master; }
void interp_bridge_set_apu_pending_master(u64 clocks) { s_apu_pending_master = clocks; }

static inline bool is_system_bank(u8 bank) { return (bank & 0x40) == 0; }
static inline bool is_apu_port(u32 a) { return (a & 0x40FFC0) == 0x2140; }

bool bridge_cart_is_sdd1() {
  Cart* cart = snes_cart(g_snes);
  return cart && cart->kind == kCartSdd1;
}

// Sources whose value changes without the S-CPU writing them. TIMEUP ($4211)
// is one: a loop that polls it for the IRQ runs pass by pass, so it meets the
// IRQ at its own phase (the clocks of its passes and of the DRAM refresh)
// rather than where a quiet loop's idle would put it.
static bool is_continuous(u32 a) {
  u8 bank = (u8)(a >> 16);
  u16 o = (u16)a;
  if (is_system_bank(bank)) {
    if (o < 0x2000 || (o >= 0x2134 && o <= 0x217F) || (o >= 0x3000 && o <= 0x32FF) || o == 0x4016 ||
        o == 0x4017 || o == 0x4211 || o == 0x4212)
      return true;
  }
  if (bridge_cart_is_sdd1() && (((bank & 0xFE) == 0x7E) || (bank & 0x40))) return true;
  return false;
}

// Reads that are neither work RAM nor ROM.
static bool is_volatile(u32 a) {
  u8 bank = (u8)(a >> 16);
  u16 o = (u16)a;
  if ((bank & 0xFE) == 0x7E) return false;
  if (is_system_bank(bank)) {
    if (o < 0x2000) return false;
    if (o < 0x8000) return true;
  }
  Cart* cart = snes_cart(g_snes);
  if (!cart) return true;
  if (cart->kind == kCartSdd1 && bank >= 0xC0) return true;
  return cart_getRomPtr(cart, bank, o) == nullptr;
}

static inline void time_access(u32 a) {
  if (!s_interp_bus_timing_active) return;
  u32 speed = cpu_region_speed(a);
  s_interp_bus_cycles++;
  s_interp_bus_master += speed;
  s_interp_bus_last_speed = speed;
}

static inline bool apu_timeline_style();

// Before a port write the APU is brought up only where the write's stamp needs
// it (no guest-to-APU mapping yet): on the timeline the write is queued first,
// so that a sound-CPU read in the cycles the sync then runs finds it.
static inline void apu_flush_before_port_write(CpuState* cpu) {
  if (!apu_timeline_style()) bridge_apu_flush(cpu);
}

// Master clocks of the instruction in progress up to the end of its latest
// access: where a port access falls, the instruction's start being cpu->master.
static inline u64 access_lead() { return s_interp_bus_timing_active ? s_interp_bus_master : 0; }

static bool machine_has_apu() { return g_snes && g_snes->apu; }

static void apu_sync_after_port_write() {
  if (!machine_has_apu()) return;
  RtlApuLock();
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
}

// ---- Direct pages ---------------------------------------------------------------------
//
// An 8 KB page whose every byte a read finds in work RAM or in the ROM image,
// with no effect on a device, is read straight through a host pointer; the
// register window, battery RAM, coprocessor space and unmapped space keep the
// general path. The map follows the machine, the board and the memories it
// was built from, and is rebuilt when any of them changes.

BridgePageMap s_bridge_pages;
BridgeCodePage s_bridge_code_page = {~0u, 0, nullptr};

static bool page_key_matches(const CpuState* cpu) {
  const BridgePageMap& m = s_bridge_pages;
  Cart* cart = snes_cart(g_snes);
  return m.built && m.snes == g_snes && m.cart == cart && m.ram == cpu->ram && m.sram == g_sram &&
         m.sram_size == g_sram_size && (!cart || (m.kind == cart->kind && m.rom == cart->rom &&
                                                  m.rom_size == cart->romSize && m.cart_sram == cart->sram));
}

// ROM pointer of the whole page at bank:addr as the general read would find
// it, or null when any byte of the page would take another route.
static u8* rom_page(Cart* cart, u8 bank, u16 addr) {
  if (!g_snes || !cart || (cart->kind != kCartLoRom && cart->kind != kCartHiRom)) return nullptr;
  if (!cart->rom || cart->romSize == 0 || cart->romSize % kBridgePageSize != 0) return nullptr;
  if (bank == 0x7E || bank == 0x7F) return nullptr;
  if (is_system_bank(bank) && addr < 0x8000) return nullptr;
  u16 last = (u16)(addr + kBridgePageSize - 1);
  if (cpu_sram_offset(bank, addr) >= 0 || cpu_sram_offset(bank, last) >= 0) return nullptr;
  u8* p = cart_getRomPtr(cart, bank, addr);
  if (!p || cart_getRomPtr(cart, bank, last) != p + (kBridgePageSize - 1)) return nullptr;
  return p;
}

// True when the general read gives the bytes at p across the page, whatever
// the open-bus value (checked every 256 bytes and at the last byte). The bus
// only keeps the byte as open bus and notes the address there; both are put
// back.
static bool page_reads_as(CpuState* cpu, const u8* p, u8 bank, u16 addr) {
  u8 saved_open_bus = cpu->open_bus;
  Cart* cart = snes_cart(g_snes);
  u32 saved_bus_address = cart ? cart->cpuBusAddress : 0;
  auto reads_as = [&](u32 i) {
    // In the upper half of a bank of these boards the general read gives the
    // ROM map's byte whatever the open-bus value (see cpu_read8).
    if ((u16)(addr + i) >= 0x8000) {
      if (const u8* q = cart_getRomPtr(cart, bank, (u16)(addr + i))) return *q == p[i];
    }
    for (u8 sentinel : {(u8)0xA5, (u8)0x5A}) {
      cpu->open_bus = sentinel;
      if (cpu_read8(cpu, bank, (u16)(addr + i)) != p[i]) return false;
    }
    return true;
  };
  bool same = reads_as(kBridgePageSize - 1);
  for (u32 i = 0; i < kBridgePageSize && same; i += 256) same = reads_as(i);
  cpu->open_bus = saved_open_bus;
  if (cart) cart->cpuBusAddress = saved_bus_address;
  return same;
}

void bridge_pages_refresh(CpuState* cpu) {
  if (page_key_matches(cpu)) return;
  BridgePageMap& m = s_bridge_pages;
  Cart* cart = snes_cart(g_snes);
  m.built = true;
  m.snes = g_snes;
  m.cart = cart;
  m.ram = cpu->ram;
  m.sram = g_sram;
  m.sram_size = g_sram_size;
  m.kind = cart ? cart->kind : 0;
  m.rom = cart ? cart->rom : nullptr;
  m.rom_size = cart ? cart->romSize : 0;
  m.cart_sram = cart ? cart->sram : nullptr;
  m.bus_address = cart ? &cart->cpuBusAddress : &m.bus_address_spare;
  bool sdd1 = cart && cart->kind == kCartSdd1;
  for (u32 i = 0; i < kBridgePages; i++) {
    BridgePage& page = m.page[i];
    u8 bank = (u8)(i >> (16 - kBridgePageShift));
    u16 addr = (u16)(i << kBridgePageShift);
    u32 a = (u32)bank << 16 | addr;
    page = BridgePage{};
    if (!cpu->ram) continue;
    if ((bank & 0xFE) == 0x7E) {
      page.ptr = cpu->ram + ((bank & 1) << 16 | addr);
      page.continuous = sdd1;
      page.wram = 1;
    } else if (is_system_bank(bank) && addr < 0x2000) {
      page.ptr = cpu->ram;
      page.continuous = 1;
      page.wram = 1;
    } else {
      page.ptr = rom_page(cart, bank, addr);
      if (page.ptr && !page_reads_as(cpu, page.ptr, bank, addr)) page.ptr = nullptr;
    }
    // The region speed is uniform over a page; only MEMSEL chooses it.
    u8 saved = g_memsel;
    g_memsel = 0;
    page.speed[0] = (u8)cpu_region_speed(a);
    g_memsel = 1;
    page.speed[1] = (u8)cpu_region_speed(a);
    g_memsel = saved;
  }
}

// ---- Machine catch-up ------------------------------------------------------------------
//
// After each instruction the machine is brought to the CPU clock. On a board
// without coprocessors nothing of the machine is seen between two of its
// events unless the guest touches it, so the bridge leaves the machine behind
// until the clock reaches the next event (the next H/V IRQ point, the next
// HDMA point, the next line) and brings it up whenever anything may look at
// it: a bus access other than work RAM and ROM, a hook, a call out of the
// interpreter, the end of a run. One catch-up over the same span leaves the
// beam exactly where the catch-ups after every instruction would have.

u64 s_machine_horizon;
CpuState* s_machine_behind;

void bridge_machine_catch_up() {
  rtl_apu_settle_owed();
  if (CpuState* cpu = s_machine_behind) {
    s_machine_behind = nullptr;
    if (g_snes) snes_sync_master_clock(g_snes, cpu->master);
  }
  s_machine_horizon = 0;
}

// A board whose units run beside the S-CPU (cart_sync_coprocessors has work).
static bool cart_has_coprocessor(const Cart* cart) {
  return cart && (cart->superfx || cart->cx4 || cart->dsp1 || cart->sdd1 || cart->sa1);
}

// Master clock before which the machine may trail the CPU: 0 when it must be
// brought up after every instruction.
static u64 machine_horizon(const CpuState* cpu) {
  Snes* snes = g_snes;
  if (cart_has_coprocessor(snes->cart)) return 0;
  u64 m = snes->masterClock;
  if (m > cpu->master || snes->hPos >= kSnesDotsPerLine) return 0;
  u64 horizon = m + (kSnesDotsPerLine - snes->hPos);  // the next line
  u64 irq;
  if (snes_next_irq_master(snes, m, &irq) && irq + 1 < horizon) horizon = irq + 1;
  if (!snes->hdmaBeamDisabled && snes->vPos <= 224 && snes->hPos < kSnesHdmaDot) {
    u64 hdma = m + (kSnesHdmaDot - snes->hPos);
    if (hdma < horizon) horizon = hdma;
  }
  return horizon;
}

// The owed APU time is not run here: the machine's own paths to the APU (port
// accesses by DMA and HDMA) settle it first, so it runs in longer stretches
// when something looks at the APU, when the CPU leaves work RAM and ROM, and at
// the end of the run, with the same APU cycles.
void bridge_machine_advance_slow(CpuState* cpu) {
  s_machine_behind = nullptr;
  if (!g_snes) return;
  snes_sync_master_clock(g_snes, cpu->master);
  if (cart_has_coprocessor(g_snes->cart)) cart_sync_coprocessors(g_snes->cart, cpu->master);
  s_machine_horizon = machine_horizon(cpu);
}

u8 bridge_bus_read(void* user, u32 a) { return bridge_read((CpuState*)user, a); }

u8 bridge_bus_read_general(CpuState* cpu, u32 a) {
  if (s_interp_bridge_depth <= 0) {  // called outside a run: the map may be stale
    bridge_pages_refresh(cpu);
    const BridgePage& page = s_bridge_pages.page[a >> kBridgePageShift];
    if (page.ptr) return bridge_page_read(cpu, page, a);
  }
  bridge_machine_catch_up();
  // The first access of a timed instruction is its opcode fetch.
  bool fetch = s_interp_bus_timing_active && s_interp_bus_cycles == 0;
  time_access(a);
  if (is_volatile(a)) s_interp_volatile_read_epoch++;
  bool continuous = is_continuous(a);
  if (continuous) s_interp_continuous_read_epoch++;
  const bool port = is_apu_port(a);
  if (port) {
    g_apu_port_access_lead = access_lead();
    bridge_apu_flush(cpu);
  }
  u8 value = cpu_read8(cpu, (u8)(a >> 16), (u16)a);
  g_apu_port_access_lead = 0;
  if (fetch) {
    s_interp_fetched_opcode = value;
    s_interp_fetched_valid = 1;
  }
  if (continuous) bridge_dynamic_note(a, value);
  return value;
}

int s_regwrite_diag = -1;

void bridge_bus_write(void* user, u32 a, u8 v) { bridge_write((CpuState*)user, a, v); }

void bridge_bus_write_general(CpuState* cpu, u32 a, u8 v) {
  int& regwrite_diag = s_regwrite_diag;
  static int port_diag = -1;
  static u32 port_writes = 0;
  if (regwrite_diag < 0) regwrite_diag = (int)env_switch_set("VELMORA_REGWRITE_DIAG");
  if (port_diag < 0) port_diag = (int)env_switch_set("VELMORA_APU_PORT_DIAG");
  if (!s_bridge_pages.page[a >> kBridgePageShift].wram) bridge_machine_catch_up();
  u16 o = (u16)a;
  bool reg_range = o >= 0x2100 && o <= 0x43FF;
  if (regwrite_diag && reg_range) fprintf(stderr, "[regwrite] -> $%04X = %02X\n", o, v);
  time_access(a);
  g_interp_bridge_write_epoch++;
  bool port = is_apu_port(a);
  if (port) {
    if (port_diag && port_writes < 131072) {
      port_writes++;
      fprintf(stderr, "[apu_port] write $%04X=%02X master=%llu\n", o & 0x217F, v,
              (unsigned long long)cpu->master);
    }
    g_apu_port_access_lead = access_lead();
    apu_flush_before_port_write(cpu);
  }
  cpu_write8(cpu, (u8)(a >> 16), o, v);
  if (port) apu_sync_after_port_write();
  g_apu_port_access_lead = 0;
  if (regwrite_diag && reg_range) fprintf(stderr, "[regwrite]    $%04X done\n", o);
}

u16 bridge_read_word_bytes(CpuState* cpu, u32 lo, u32 hi) {
  u16 v;
  if (bridge_word_in_register_window(lo & 0xFFFFFF, hi & 0xFFFFFF) &&
      bridge_bus_read_word_window(cpu, lo & 0xFFFFFF, hi & 0xFFFFFF, &v))
    return v;
  u8 l = bridge_read(cpu, lo);
  return l | (bridge_read(cpu, hi) << 8);
}

void bridge_write_word_in_run(CpuState* cpu, u32 lo, u32 hi, u16 v, bool rmw) {
  if (bridge_write_word(cpu, lo, hi, v, rmw)) return;
  if (rmw) {
    bridge_write(cpu, hi, v >> 8, true);
    bridge_write(cpu, lo, v & 0xFF, true);
  } else {
    bridge_write(cpu, lo, v & 0xFF, true);
    bridge_write(cpu, hi, v >> 8, true);
  }
}

bool bridge_bus_read_word(void* user, u32 lo, u32 hi, u16* out) { return bridge_read_word((CpuState*)user, lo, hi, out); }

bool bridge_bus_read_word_window(CpuState* cpu, u32 lo, u32 hi, u16* out) {
  static int port_diag = -1;
  static u32 changes = 0;
  static u32 last_2140 = 0xFFFFFFFFu;
  if (port_diag < 0) port_diag = (int)env_switch_set("VELMORA_APU_PORT_DIAG");
  bridge_machine_catch_up();
  s_interp_volatile_read_epoch++;
  bool lo_cont = is_continuous(lo), hi_cont = is_continuous(hi);
  if (lo_cont || hi_cont) s_interp_continuous_read_epoch++;
  u16 value;
  if (is_apu_port(lo)) {
    // The sound ports are read as one word, as the sound CPU left them.
    time_access(lo);
    g_apu_port_access_lead = access_lead();
    time_access(hi);
    bridge_apu_flush(cpu);
    value = cpu_read16(cpu, (u8)(lo >> 16), (u16)lo);
    g_apu_port_access_lead = 0;
  } else {
    // Each byte in its own bus cycle: a register that changes with time
    // (the math unit, the beam) gives each byte as it stands then.
    time_access(lo);
    u8 low = cpu_read8(cpu, (u8)(lo >> 16), (u16)lo);
    time_access(hi);
    value = (u16)(low | cpu_read8(cpu, (u8)(hi >> 16), (u16)hi) << 8);
  }
  *out = value;
  if ((u16)lo == 0x2140 && port_diag && value != last_2140 && changes < 256) {
    changes++;
    last_2140 = value;
    fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", value,
            (unsigned long long)cpu->master, (unsigned long long)s_apu_pending_master);
  }
  if (lo_cont || hi_cont) {
    bridge_dynamic_note(lo, (u8)value);
    bridge_dynamic_note(hi, (u8)(value >> 8));
  }
  return true;
}

bool bridge_bus_write_word(void* user, u32 lo, u32 hi, u16 v, bool rmw) {
  return bridge_write_word((CpuState*)user, lo, hi, v, rmw);
}

bool bridge_bus_write_word_window(CpuState* cpu, u32 lo, u32 hi, u16 v) {
  static int port_diag = -1;
  static u32 port_writes = 0;
  if (port_diag < 0) port_diag = (int)env_switch_set("VELMORA_APU_PORT_DIAG");
  bridge_machine_catch_up();
  g_interp_bridge_write_epoch++;
  if (!is_apu_port(lo)) {
    // Each byte in its own bus cycle: a register the low byte starts (the
    // math unit, a DMA) starts before the high byte's cycle.
    time_access(lo);
    cpu_write8(cpu, (u8)(lo >> 16), (u16)lo, (u8)v);
    time_access(hi);
    cpu_write8(cpu, (u8)(hi >> 16), (u16)hi, (u8)(v >> 8));
    return true;
  }
  // The two ports take their bytes in the two write cycles, the low one first.
  time_access(lo);
  const u64 lead_lo = access_lead();
  time_access(hi);
  if (port_diag && port_writes < 131072) {
    port_writes++;
    fprintf(stderr, "[apu_port] writew $%04X=%04X master=%llu\n", (u16)lo & 0x217F, v,
            (unsigned long long)cpu->master);
  }
  g_apu_port_access_lead = lead_lo;
  apu_flush_before_port_write(cpu);
  cpu_write8(cpu, (u8)(lo >> 16), (u16)lo, (u8)v);
  g_apu_port_access_lead = access_lead();
  cpu_write8(cpu, (u8)(hi >> 16), (u16)hi, (u8)(v >> 8));
  apu_sync_after_port_write();
  g_apu_port_access_lead = 0;
  return true;
}

void sync_cpu_to_interp(const CpuState* cpu, Interp816* core) {
  core->a = cpu->A;
  core->x = cpu->X;
  core->y = cpu->Y;
  core->sp = cpu->S;
  core->dp = cpu->D;
  core->db = cpu->DB;
  core->k = cpu->PB;
  core->mf = cpu->m ? 1 : 0;
  core->xf = cpu->x ? 1 : 0;
  core->e = cpu->e ? 1 : 0;
  core->n = cpu->n ? 1 : 0;
  core->v = cpu->v ? 1 : 0;
  core->z = cpu->z ? 1 : 0;
  core->c = cpu->c ? 1 : 0;
  core->i = cpu->i ? 1 : 0;
  core->d = cpu->d ? 1 : 0;
}

void sync_interp_to_cpu(const Interp816* core, CpuState* cpu) {
  cpu->A = core->a;
  cpu->X = core->x;
  cpu->Y = core->y;
  cpu->S = core->sp;
  cpu->D = core->dp;
  cpu->DB = core->db;
  cpu->PB = core->k;
  cpu->m = core->mf ? 1 : 0;
  cpu->x = core->xf ? 1 : 0;
  cpu->e = core->e ? 1 : 0;
  cpu->n = core->n ? 1 : 0;
  cpu->v = core->v ? 1 : 0;
  cpu->z = core->z ? 1 : 0;
  cpu->c = core->c ? 1 : 0;
  cpu->i = core->i ? 1 : 0;
  cpu->d = core->d ? 1 : 0;
  cpu->P = pack_status(cpu->n, cpu->v, cpu->m, cpu->x, cpu->d, cpu->i, cpu->z, cpu->c);
}

static int s_apu_time_dropped = -1;
static inline bool apu_time_dropped() {
  if (s_apu_time_dropped < 0) s_apu_time_dropped = (int)env_switch_set("VELMORA_INTERP_NOAPU");
  return s_apu_time_dropped != 0;
}

// The APU follows the frame timeline alone (no catch-up of owed time).
static inline bool apu_timeline_style() {
  if (!g_apu_frame_time_valid) return false;
  Cart* cart = snes_cart(g_snes);
  return (cart && cart->kind == kCartSa1 && cart->sa1) || (g_snes && g_snes->apu && g_snes->apu->mappingValid);
}

void bridge_apu_flush(CpuState* cpu) {
  // On the timeline the catch-up is only noted: whatever looks at the APU
  // (a port access, the frame's end) brings it up first.
  if (s_apu_pending_master && !apu_time_dropped() && apu_timeline_style() && rtl_apu_defer_to_guest()) {
    g_apu_last_sync_master = cpu->master;
    s_apu_pending_master = 0;
    return;
  }
  if (!s_apu_pending_master && g_apu_deferral_timeline) return;
  rtl_apu_settle();
  if (apu_time_dropped()) {
    s_apu_pending_master = 0;
    return;
  }
  if (!s_apu_pending_master) return;
  bool timeline = apu_timeline_style();
  RtlApuLock();
  if (timeline) {
    g_apu_last_sync_master = cpu->master;
  } else {
    if (g_snes) g_snes->apuCatchupCycles += (double)s_apu_pending_master * kApuCyclesPerMaster;
    g_apu_last_sync_master = cpu->master;
    if (g_snes && g_snes->apu) snes_catchupApu(g_snes);
  }
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
  s_apu_pending_master = 0;
}

void bridge_apu_flush_deferred_slow(CpuState* cpu) {
  if (!s_apu_pending_master || apu_time_dropped() || apu_timeline_style() || !g_snes ||
      !rtl_apu_catch_up_deferred((double)s_apu_pending_master * kApuCyclesPerMaster)) {
    bridge_apu_flush(cpu);
    return;
  }
  g_apu_last_sync_master = cpu->master;
  s_apu_pending_master = 0;
}

u8 bridge_bus_peek(CpuState* cpu, u32 a) {
  a &= 0xFFFFFF;
  if (s_interp_bridge_depth <= 0) bridge_pages_refresh(cpu);
  if (const u8* p = s_bridge_pages.page[a >> kBridgePageShift].ptr) return p[a & (kBridgePageSize - 1)];
  u8 bank = (u8)(a >> 16);
  u16 o = (u16)a;
  if ((bank & 0xFE) == 0x7E) return cpu->ram[(bank & 1) << 16 | o];
  if (is_system_bank(bank) && o < 0x2000) return cpu->ram[o];
  if (is_system_bank(bank) && o < 0x6000) return cpu->open_bus;  // registers: reading has effects
  Cart* cart = snes_cart(g_snes);
  if (cart) {
    if (const u8* p = cart_getRomPtr(cart, bank, o)) return *p;
    int off = cpu_sram_offset(bank, o);
    if (off >= 0) return g_sram[off];
    return cpu->open_bus;  // coprocessor windows and unmapped space
  }
  bridge_machine_catch_up();
  u8 saved = cpu->open_bus;
  u8 v = cpu_read8(cpu, bank, o);
  cpu->open_bus = saved;
  return v;
}

// ---- Pre-opcode hooks ---------------------------------------------------------------

u8 interp_bridge_add_pre_opcode_hook(u32 pc, InterpPreOpcodeHook fn) {
  if (!fn) return 0;
  u32 key = pc & 0x7FFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++)
    if (s_pre_opcode_hooks[i].key == key && s_pre_opcode_hooks[i].fn == fn) return 1;
  if (s_pre_opcode_hook_count >= kPreOpcodeHookMax) return 0;
  s_pre_opcode_hooks[s_pre_opcode_hook_count++] = {key, fn};
  return 1;
}

void interp_bridge_set_pre_opcode_hook(u32 pc, InterpPreOpcodeHook fn) {
  if (!fn) {
    s_pre_opcode_hook_count = 0;
    return;
  }
  u32 key = pc & 0x7FFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++) {
    if (s_pre_opcode_hooks[i].key == key) {
      s_pre_opcode_hooks[i].fn = fn;
      return;
    }
  }
  if (s_pre_opcode_hook_count >= kPreOpcodeHookMax) {
    static bool warned = false;
    if (!warned) {
      warned = true;
      fprintf(stderr, "[interp_bridge] pre-opcode hook table full (%d); pc=$%06X ignored\n", kPreOpcodeHookMax,
              pc & 0xFFFFFF);
    }
    return;
  }
  s_pre_opcode_hooks[s_pre_opcode_hook_count++] = {key, fn};
}

void interp_bridge_pre_opcode_redirect(u32 pc) {
  s_pre_opcode_redirect_pc24 = pc & 0xFFFFFF;
  s_pre_opcode_redirect_valid = 1;
}

int interp816_opcode_hook() { return 0; }

int bridge_run_pre_opcode_hooks(CpuState* cpu, Interp816* core, u32* pc) {
  if (s_pre_opcode_hook_count == 0) return 0;
  u32 key = *pc & 0x7FFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++) {
    if (s_pre_opcode_hooks[i].key != key) continue;
    bridge_machine_catch_up();
    sync_interp_to_cpu(core, cpu);
    s_pre_opcode_redirect_valid = 0;
    s_pre_opcode_hooks[i].fn(cpu, *pc);
    sync_cpu_to_interp(cpu, core);
    if (s_pre_opcode_redirect_valid) {
      *pc = s_pre_opcode_redirect_pc24;
      s_pre_opcode_redirect_valid = 0;
      return 1;
    }
  }
  return 0;
}

void interp_bridge_reset_dynamic_cache() {
  memset(s_bridge_dynamic_values, 0, sizeof(s_bridge_dynamic_values));
  g_interp_bridge_write_epoch = 0;
  s_interp_volatile_read_epoch = 0;
  s_interp_continuous_read_epoch = 0;
  s_interp_dynamic_progress_epoch = 0;
}

// ---- Target-file list -----------------------------------------------------------------

int interp_file_target_cmp(const void* a, const void* b) {
  u32 x = *(const u32*)a, y = *(const u32*)b;
  return x < y ? -1 : (x > y ? 1 : 0);
}

void ensure_interp_file_targets_loaded() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  const char* path = env_switch_text("VELMORA_LLE_INTERP_TARGET_FILE");
  if (!path) return;
  FILE* f = OpenRegularFile(path, "r");
  if (!f) return;
  u32 capacity = 256, count = 0;
  u32* list = (u32*)malloc(capacity * sizeof(u32));
  char piece[64];
  bool at_line_start = true;
  while (list && fgets(piece, sizeof(piece), f)) {
    bool line_ends = strchr(piece, '\n') != nullptr;
    if (at_line_start) {
      char* end = nullptr;
      unsigned long v = strtoul(piece, &end, 16);
      if (end != piece) {
        if (count == capacity) {
          u32* grown = (u32*)realloc(list, capacity * 2 * sizeof(u32));
          if (!grown) break;
          list = grown;
          capacity *= 2;
        }
        list[count++] = (u32)(v & 0xFFFFFF);
      }
    }
    at_line_start = line_ends;
  }
  fclose(f);
  if (!list || count == 0) {
    free(list);
    return;
  }
  qsort(list, count, sizeof(u32), interp_file_target_cmp);
  s_interp_file_targets = list;
  s_interp_file_count = count;
}

bool bridge_file_target_listed(u32 pc24) {
  ensure_interp_file_targets_loaded();
  if (!s_interp_file_count) return false;
  u32 key = pc24 & 0xFFFFFF;
  return bsearch(&key, s_interp_file_targets, s_interp_file_count, sizeof(u32), interp_file_target_cmp) !=
         nullptr;
}

i32 rtl_aot_node_denied(u32 pc) { return bridge_file_target_listed(pc) ? 1 : 0; }
