// ROM pointers for recompiled code. A lookup never fails: an unmapped address
// yields the start of the ROM image and raises the off-rails flag, so broken
// guest control flow shows up as a flag (and one optional report) rather than
// a host crash.
#include "runtime/core/cpu/rom_ptr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/env_switch.h"
#include "base/runtime_globals.h"
#include "runtime/core/bridge/call_stack.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/bridge/interp_bridge.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/cx4/cx4.h"
#include "runtime/machine/snes.h"

u8 g_fail;

// Stands in for the ROM image before one is loaded, so a lookup still yields
// readable bytes instead of a null pointer.
static u8 s_no_rom[0x10000];

const u8* RomPtr(u32 addr24) {
  u8 bank = (addr24 >> 16) & 0xFF;
  u16 addr = addr24 & 0xFFFF;
  Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (cart && cart->kind == kCartCx4 && !(bank & 0x40) && addr >= 0x6000 && addr <= 0x7FFF && cart->cx4) {
    if (u8* p = cx4_ram_ptr(cart->cx4, addr24 & 0xFFFFFF)) return p;
  }
  const u8* p = nullptr;
  if (cart) {
    p = cart_getRomPtr(cart, bank, addr);
    if (p && bank != 0x7E && bank != 0x7F) return p;
  }
  if (!g_fail) {
    if (env_switch_on("VELMORA_OFFRAILS_STDERR")) {
      fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n",
              addr24 & 0xFFFFFF, g_cpu.PB, g_cpu.DB, g_cpu.S, g_last_recomp_func ? g_last_recomp_func : "<none>",
              g_interp_wlog_pc24);
    }
    g_fail = 1;
  }
  if (p) return p;
  return g_rom ? g_rom : s_no_rom;
}

u8* IndirPtr_Slow(const LongPtr* p, u16 offset) {
  u32 a = (((u32)p->bank << 16) | p->addr) + offset;
  a &= 0xFFFFFF;
  u8 bank = a >> 16;
  if (bank == 0x7E || bank == 0x7F) return &g_ram[a & 0x1FFFF];
  if ((a & 0xFFFF) < 0x2000) return &g_ram[a & 0x1FFF];
  return const_cast<u8*>(RomPtr(a));
}

void MemCpy(void* dst, const void* src, int len) {
  if (len > 0) memmove(dst, src, (size_t)len);
}

int Unreachable() {
  printf("Unreachable!\n");
  g_ram[0x1FFFF] = 1;
  return 0;
}
