// Register routing for recompiled code and the interpreter bridge. Every write
// first brings the machine to the guest CPU's master clock, so a register
// write lands at the beam position the guest reached; reads see the machine as
// it is, except the H/V latch, which needs the exact position. Within an
// instruction the interpreter times, the position is that of the access's own
// bus cycle, not of the instruction's start.
#include "runtime/core/cpu/reg_routing.h"

#include "base/runtime_globals.h"
#include "base/runtime_hooks.h"
#include "runtime/core/audio/apu_port.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/frame/frame_drivers.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/dma.h"
#include "runtime/machine/msu1/msu1.h"
#include "runtime/machine/sa1/sa1.h"
#include "runtime/machine/sdd1/sdd1.h"
#include "runtime/machine/snes.h"
#include "runtime/machine/snes_core_hooks.h"
#include "runtime/ppu/ppu.h"

u8 g_memsel;

// The guest clock with the bus cycles the instruction in progress has made
// so far, the access under way included: a register takes a written value at
// the end of the write cycle.
static inline u64 access_clock() {
  return g_snes_core_hooks.cpu_master_clock ? g_snes_core_hooks.cpu_master_clock() : g_cpu.master;
}

static inline bool cart_is(const Cart* cart, u8 kind) { return cart && cart->kind == kind; }

static inline bool sa1_window(const Cart* cart, u16 addr) {
  return cart_is(cart, kCartSa1) && cart->sa1 &&
         ((addr >= 0x2200 && addr <= 0x23FF) || (addr >= 0x3000 && addr <= 0x37FF));
}

void WriteReg(u16 addr, u8 value) {
  if (g_snes) snes_sync_master_clock(g_snes, access_clock());
  Cart* cart = snes_cart(g_snes);
  if (sa1_window(cart, addr)) {
    cart_sync_coprocessors(cart, g_cpu.master);
    cart_write(cart, 0, addr, value);
    return;
  }
  if (addr >= 0x2000 && addr <= 0x2007) {
    if (msu1_enabled()) msu1_write(addr, value);
  } else if (addr >= 0x3000 && addr <= 0x32FF && cart_is(cart, kCartSuperFx)) {
    cart_sync_coprocessors(cart, g_cpu.master);
    cart_write(cart, 0, addr, value);
  } else if (addr >= 0x2140 && addr <= 0x217F) {
    // Mods may swallow a write to the sound CPU.
    if (!snes_mod_runtime_filter_apu_write_hook(addr, value)) RtlApuWrite(addr, value);
  } else if (addr >= 0x2100 && addr <= 0x213F) {
    ppu_write(g_ppu, addr & 0xFF, value);
  } else if (addr >= 0x2180 && addr <= 0x2183) {
    snes_writeBBus(g_snes, addr & 0xFF, value);
  } else if (addr == 0x4016) {
    // The joypad strobe, as the machine's own bus routes it; software that
    // reads the pads serially needs it to latch the buttons.
    snes_writeReg(g_snes, addr, value);
  } else if (addr >= 0x4200 && addr <= 0x421F) {
    if (addr == 0x420D) g_memsel = value & 1;
    if (addr == 0x420C) g_velmora_last_hdmaen = value;
    recomp_write_internal_reg(addr, value);
  } else if (addr >= 0x4300 && addr <= 0x437F) {
    dma_write(g_dma, addr, value);
    // The S-DD1 watches the DMA channel registers, as on the machine's own bus.
    Cart* cart = g_snes ? g_snes->cart : nullptr;
    if (cart && cart->kind == kCartSdd1 && cart->sdd1) sdd1_dma_channel_write(cart->sdd1, addr, value);
  } else if (addr >= 0x4800 && addr <= 0x4807 && cart_is(cart, kCartSdd1)) {
    cart_sync_coprocessors(cart, g_cpu.master);
    cart_write(cart, 0, addr, value);
  }
}

u8 ReadRegOpenBus(u16 addr, u8 ob) {
  Cart* cart = snes_cart(g_snes);
  if (sa1_window(cart, addr)) {
    cart_sync_coprocessors(cart, g_cpu.master);
    return sa1_cpu_read(cart->sa1, 0, addr, ob);
  }
  if (addr >= 0x2000 && addr <= 0x2007) return msu1_enabled() ? msu1_read(addr) : ob;
  if (addr == 0x2137) {
    // The latch takes the beam at the access, past an IRQ point on the way.
    if (g_snes) snes_sync_master_clock_through(g_snes, access_clock());
    return ppu_read(g_ppu, 0x37, ob);
  }
  if (addr >= 0x3000 && addr <= 0x32FF && cart_is(cart, kCartSuperFx)) {
    cart_sync_coprocessors(cart, g_cpu.master);
    return cart_read(cart, 0, addr);
  }
  if (addr >= 0x2140 && addr <= 0x217F) return snes_read(g_snes, addr);
  if (addr >= 0x2100 && addr <= 0x21FF && addr != 0x2180) {
    // What no chip drives reads as the data bus stands at the access: HDMA
    // may have moved a byte over it since the instruction began.
    if (g_snes && g_snes->dma && g_velmora_last_hdmaen) {
      snes_sync_master_clock(g_snes, access_clock());
      ob = g_cpu.open_bus;
    }
    if (addr <= 0x213F) return ppu_read(g_ppu, addr & 0xFF, ob);
    if (addr > 0x2183) return ob;
  }
  if (addr == 0x2180) return snes_readBBus(g_snes, 0x80, ob);
  if (addr == 0x4016 || addr == 0x4017 || (addr >= 0x4200 && addr <= 0x421F)) {
    u8 driven = snes_regDrivenBits(addr);
    u8 value = addr < 0x4200 ? snes_readReg(g_snes, addr) : recomp_read_internal_reg(addr);
    if (addr == 0x4017) value |= kSnesJoyser1TiedHigh;
    return (u8)((value & driven) | (ob & ~driven));
  }
  if (addr >= 0x4300 && addr <= 0x437F) {
    u8 reg = addr & 0xF;
    return reg >= 0xC && reg <= 0xE ? ob : dma_read(g_dma, addr);  // $43xC-$43xE are not there
  }
  if (addr >= 0x4800 && addr <= 0x4807 && cart_is(cart, kCartSdd1)) {
    cart_sync_coprocessors(cart, g_cpu.master);
    return cart_read(cart, 0, addr);
  }
  return ob;
}

u8 ReadReg(u16 addr) { return ReadRegOpenBus(addr, g_cpu.open_bus); }

u16 ReadRegWord(u16 addr) {
  if (addr >= 0x2140 && addr <= 0x217F) {
    u16 v = rtl_apu_read_port_word(addr);
    g_cpu.open_bus = v >> 8;
    return v;
  }
  u8 lo = ReadRegOpenBus(addr, g_cpu.open_bus);
  g_cpu.open_bus = lo;
  u8 hi = ReadRegOpenBus(addr + 1, lo);
  g_cpu.open_bus = hi;
  return lo | hi << 8;
}

void WriteRegWord(u16 addr, u16 value) {
  if (addr >= 0x2140 && addr <= 0x217F) {
    // The sound program polls the low port; it must see the high one first.
    WriteReg(addr + 1, value >> 8);
    WriteReg(addr, value & 0xFF);
    return;
  }
  // Two byte writes also for the VRAM data port: the PPU then applies the
  // address remapping and the increment-on-high setting of VMAIN, exactly as
  // the byte path does.
  WriteReg(addr, value & 0xFF);
  WriteReg(addr + 1, value >> 8);
}
