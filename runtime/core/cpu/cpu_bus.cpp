// The guest bus as recompiled code and the interpreter bridge see it. WRAM is
// tested first and served by direct indexing; the register window goes to the
// register routing, coprocessor boards to the cartridge, the rest to SRAM or
// ROM. Every byte that crosses the bus is kept as the open-bus value.
#include <cstdio>
#include <cstdlib>

#include "base/env_switch.h"
#include "base/program_tables.h"
#include "base/runtime_globals.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/cpu/interp816.h"
#include "runtime/core/cpu/reg_routing.h"
#include "runtime/core/cpu/rom_ptr.h"
#include "runtime/core/cpu/wram_store.h"
#include "runtime/core/bridge/write_log.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"

namespace {

inline Cart* bus_cart() {
  Cart* cart = snes_cart(g_snes);
  // The range test relies on the order of the cartridge kinds in their enum. A kind outside it
  // counts as no cartridge, and reads then fall through to RomPtr.
  return cart && cart->kind >= kCartLoRom && cart->kind <= kCartSdd1 ? cart : nullptr;
}

inline void note_access(u8 bank, u16 addr) {
  if (g_snes && g_snes->cart) cart_note_cpu_bus(g_snes->cart, bank, addr);
}

inline bool in_6000_7fff(u16 addr) { return addr >= 0x6000 && addr <= 0x7FFF; }

// Coprocessor registers served by the cartridge itself (beyond SRAM/ROM).
inline bool cart_register(const Cart* cart, u8 bank, u16 addr) {
  switch (cart->kind) {
    // These two boards claim every address that gets this far, so their ROM and RAM accesses also
    // go through cart_read and cart_write.
    case kCartSuperFx:
    case kCartSa1: return true;
    // The Cx4's window, and the vectors, which it answers while it owns the bus.
    case kCartCx4: return (!(bank & 0x40) && in_6000_7fff(addr)) || ((bank & 0x7F) == 0 && addr >= 0xFFC0);
    case kCartDsp1LoRom:
    // The mask leaves banks $00-$1F and $80-$9F. The same window in $20-$3F and $A0-$BF is SRAM,
    // see cpu_sram_offset.
    case kCartDsp1HiRom: return (bank & 0x60) == 0 && in_6000_7fff(addr);
    default: return false;
  }
}

inline void charge_register_window(u16 addr) {
  g_main_cpu_cycles_estimate += 256;
  // The mask matches $2140-$217F, the APU ports and their mirrors. Callers charge once per access,
  // so a word costs the same 256 as a byte.
  if ((addr & 0x7FC0) == 0x2140) g_apu_pace_cycles_estimate += 256;
}

inline void log_write(u8 bank, u16 addr, u16 value, int width) {
  if (g_wlog_active) wlog_scope_note(bank, addr, value, width);
  // The flag starts at -1, which passes this test and triggers the look-up. That leaves 0 or 1, so
  // it is tested again before the note, and a disabled watch later costs one comparison.
  if (g_wlog_addr_enabled) {
    if (g_wlog_addr_enabled < 0) wlog_addr_lazy();
    if (g_wlog_addr_enabled > 0) wlog_addr_note_via(bank, addr, value, width, nullptr);
  }
}

// WRAM offset of bank:addr, or -1 when it is not work RAM.
inline int wram_offset(u8 bank, u16 addr) {
  // Bit 0 of the bank selects the upper 64 KB: 7F:1234 gives 0x11234.
  if ((bank & 0xFE) == 0x7E) return (bank & 1) << 16 | addr;
  if (!(bank & 0x40) && addr < 0x2000) return addr;
  return -1;
}

inline bool register_window(u8 bank, u16 addr) { return !(bank & 0x40) && addr >= 0x2000 && addr < 0x6000; }

// The ROM word at p: the next image byte, or the next address's byte when p
// is the last byte of the image.
u8 rom_high_byte(const u8* p, u8 bank, u16 addr) {
  Cart* cart = bus_cart();
  const u8* base = cart ? cart->rom : g_rom;
  u32 size = cart ? cart->romSize : g_rom_size;
  // Also fails when p does not point into the image at all. The fallback address wraps within its
  // bank, so the byte after $FFFF is looked up at $0000 of the same bank.
  if (base && p >= base && p + 1 < base + size) return p[1];
  return *RomPtr((u32)bank << 16 | (u16)(addr + 1));
}

// A LoROM board answers only in the upper half of each bank (and in its RAM
// banks): the lower halves of $00-$3F/$80-$BF above the registers and of
// $40-$7D/$C0-$FF are open bus. SRAM is looked up before this.
inline bool lorom_unanswered(const Cart* cart, u8 bank, u16 addr) {
  return cart && cart->kind == kCartLoRom && addr < 0x8000 && ((bank & 0x40) || in_6000_7fff(addr));
}

u8 cart_space_read(CpuState* cpu, u8 bank, u16 addr, bool* keep_open_bus) {
  Cart* cart = bus_cart();
  if (cart) {
    if (cart_register(cart, bank, addr)) return cart_read(cart, bank, addr);
    // Must precede the open-bus test: on a LoROM board 70:0000 satisfies both, and SRAM there
    // would otherwise never be read.
    int off = cpu_sram_offset(bank, addr);
    if (off >= 0) return g_sram[off];
    if (lorom_unanswered(cart, bank, addr)) {
      *keep_open_bus = true;
      return cpu->open_bus;
    }
  }
  return *RomPtr((u32)bank << 16 | addr);
}

// The upper half of a bank on a board without coprocessor registers holds
// neither SRAM nor registers: the byte comes straight from the ROM map, as
// cart_space_read would give it. Null for everything else.
inline const u8* plain_rom_byte(u8 bank, u16 addr) {
  if (addr < 0x8000 || !g_snes) return nullptr;
  u32 run;
  return cart_plainRomRun(g_snes->cart, bank, addr, &run);
}

}  // namespace

int cpu_sram_offset(u8 bank, u16 addr) {
  Cart* cart = bus_cart();
  if (!g_sram_size || !g_sram || !cart) return -1;
  // Works as a mirror mask only for power-of-two sizes: 0x2000 bytes give 0x1FFF, and higher
  // addresses repeat the same 8 KB.
  u32 mask = (u32)g_sram_size - 1;
  switch (cart->kind) {
    case kCartLoRom:
      if (((bank >= 0x70 && bank <= 0x7D) || (bank >= 0xF0 && bank <= 0xFD)) && addr < 0x8000)
        return (int)((((u32)bank & 0x0F) << 15 | addr) & mask);
      return -1;
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
      if ((bank & 0x60) == 0x20 && in_6000_7fff(addr)) return (int)(addr & 0x1FFF & mask);
      return -1;
    case kCartHiRom:
      // Each bank adds an 8 KB page. With 32 KB of SRAM, 21:6010 gives 0x42010, which the mask
      // reduces to 0x2010.
      if (!(bank & 0x40) && in_6000_7fff(addr)) return (int)((((u32)bank & 0x3F) << 13 | (addr & 0x1FFF)) & mask);
      return -1;
    default: return -1;
  }
}

u32 cpu_region_speed(u32 addr24) {
  u8 bank = addr24 >> 16;
  u16 off = addr24 & 0xFFFF;
  // Results are master clocks per byte. After the two bank tests only $00-$3F and $80-$BF remain,
  // and the offset tests below rely on running in ascending order.
  if (bank >= 0x40 && bank <= 0x7F) return 8;
  if (bank >= 0xC0) return g_memsel ? 6 : 8;
  // The condition covers both operands of &&: with g_memsel set, 80:8000 takes 6 clocks while
  // 00:8000 still takes 8.
  if (off >= 0x8000) return (bank & 0x80) && g_memsel ? 6 : 8;
  if (off < 0x2000) return 8;
  if (off < 0x4000) return 6;
  if (off < 0x4200) return 12;
  if (off < 0x6000) return 6;
  return 8;
}

u8 cpu_read8(CpuState* cpu, u8 bank, u16 addr) {
  note_access(bank, addr);
  u8 v;
  if (bank == 0x7F) {
    v = cpu->ram[0x10000 + addr];
  } else if (bank == 0x7E || (!(bank & 0x40) && addr < 0x2000)) {
    v = cpu->ram[addr];
  } else if (register_window(bank, addr)) {
    charge_register_window(addr);
    // The register read is given the byte from the previous access, which is why open_bus is
    // updated only after the branches.
    v = ReadRegOpenBus(addr, cpu->open_bus);
  } else if (const u8* p = plain_rom_byte(bank, addr)) {
    v = *p;
  } else {
    bool keep = false;
    v = cart_space_read(cpu, bank, addr, &keep);
    if (keep) return v;
  }
  cpu->open_bus = v;
  return v;
}

u16 cpu_read16(CpuState* cpu, u8 bank, u16 addr) {
  note_access(bank, addr);
  u8 lo, hi;
  int off = wram_offset(bank, addr);
  if (off >= 0) {
    if ((bank & 0xFE) == 0x7E) {
      lo = cpu->ram[off];
      // The high byte wraps inside the bank: a word at 7E:FFFF takes it from 7E:0000, not from
      // 7F:0000.
      hi = cpu->ram[(bank & 1) << 16 | (u16)(addr + 1)];
    } else if (addr == 0x1FFF) {
      // This word straddles work RAM and the first register. The low byte goes onto the bus before
      // the second read, because that read is passed the open-bus value.
      lo = cpu->ram[0x1FFF];
      cpu->open_bus = lo;
      hi = cpu_read8(cpu, bank, 0x2000);
    } else {
      lo = cpu->ram[off];
      hi = cpu->ram[off + 1];
    }
  } else if (register_window(bank, addr)) {
    charge_register_window(addr);
    // The APU ports are read as one word in a single call. Other registers are read low byte
    // first, and the low byte serves as the open-bus value for the high one.
    if (addr >= 0x2140 && addr <= 0x217F) {
      u16 w = ReadRegWord(addr);
      lo = w & 0xFF;
      hi = w >> 8;
    } else {
      lo = ReadRegOpenBus(addr, cpu->open_bus);
      hi = ReadRegOpenBus(addr + 1, lo);
    }
  } else {
    Cart* cart = bus_cart();
    u16 next = addr + 1;
    if (cart && (cart->kind == kCartSuperFx || cart->kind == kCartSa1)) {
      lo = cart_read(cart, bank, addr);
      hi = cart_read(cart, bank, next);
    } else if (cart && cart_register(cart, bank, addr)) {
      lo = cart_read(cart, bank, addr);
      // A word at $7FFF leaves the window with its second byte, so cpu_read8 picks the source for
      // $8000 afresh.
      hi = in_6000_7fff(next) ? cart_read(cart, bank, next) : cpu_read8(cpu, bank, next);
    } else if (int s = cpu_sram_offset(bank, addr); s >= 0) {
      lo = g_sram[s];
      // The second byte is mapped on its own, since s + 1 could pass the end of the SRAM or of its
      // window. A negative result hands the byte to cpu_read8.
      int s2 = cpu_sram_offset(bank, next);
      hi = s2 >= 0 ? g_sram[s2] : cpu_read8(cpu, bank, next);
    } else if (lorom_unanswered(cart, bank, addr) || lorom_unanswered(cart, bank, next)) {
      lo = cpu_read8(cpu, bank, addr);
      hi = cpu_read8(cpu, bank, next);
    } else {
      const u8* p = RomPtr((u32)bank << 16 | addr);
      lo = p[0];
      hi = rom_high_byte(p, bank, addr);
    }
  }
  // The high byte crosses the bus last, so it is the one that remains.
  cpu->open_bus = hi;
  return lo | hi << 8;
}

void cpu_write8(CpuState* cpu, u8 bank, u16 addr, u8 value) {
  note_access(bank, addr);
  cpu->open_bus = value;
  // Logged before the store, so the state suffix, and a halt of the process, see memory as it was
  // before this write.
  log_write(bank, addr, value, 1);
  int off = wram_offset(bank, addr);
  if (off >= 0) {
    cpu_wram_store_byte(cpu, (u32)off, value);
    return;
  }
  if (register_window(bank, addr)) {
    charge_register_window(addr);
    WriteReg(addr, value);
    return;
  }
  Cart* cart = bus_cart();
  if (cart && cart_register(cart, bank, addr)) {
    cart_write(cart, bank, addr, value);
    return;
  }
  int s = cpu_sram_offset(bank, addr);
  // Without an SRAM offset the write is dropped; it has still been logged and still sets the
  // open-bus value.
  if (s >= 0) g_sram[s] = value;
}

void cpu_write16(CpuState* cpu, u8 bank, u16 addr, u16 value) {
  u8 lo = value & 0xFF, hi = value >> 8;
  u16 next = addr + 1;
  int off = wram_offset(bank, addr);
  if (off >= 0) {
    // Only these two addresses have a second byte that is not at off + 1: 7E:FFFF continues at
    // 7E:0000, and 00:1FFF at register $2000. They go out as two byte writes and are logged as
    // such, which lets the code below use off + 1 freely.
    bool split = (bank & 0xFE) == 0x7E ? addr == 0xFFFF : addr == 0x1FFF;
    if (split) {
      cpu_write8(cpu, bank, addr, lo);
      cpu_write8(cpu, bank, next, hi);
      return;
    }
    note_access(bank, addr);
    log_write(bank, addr, value, 2);
    // Taken before the store because the debug call needs both the old and the new word.
    u16 old = cpu->ram[off] | cpu->ram[off + 1] << 8;
    cpu->ram[off] = lo;
    cpu->ram[off + 1] = hi;
    // Runs once both bytes are in RAM. Words at 0x1E74 and 0x1E78 are reported as 0x1E75 and
    // 0x1E79, the others in the range under their own offset.
    if (g_stage_window_store_hook && off >= 0x1E71 && off <= 0x1E79)
      g_stage_window_store_hook(off == 0x1E74 || off == 0x1E78 ? off + 1 : off, g_interp816_cur_pc);
    debug_on_wram_write_word(off, old, value);
    cpu->open_bus = hi;
    return;
  }
  note_access(bank, addr);
  if (register_window(bank, addr)) {
    log_write(bank, addr, value, 2);
    charge_register_window(addr);
    cpu->open_bus = hi;
    WriteRegWord(addr, value);
    return;
  }
  Cart* cart = bus_cart();
  if (cart && (cart->kind == kCartSuperFx || cart->kind == kCartSa1)) {
    log_write(bank, addr, value, 2);
    cart_write(cart, bank, addr, lo);
    cart_write(cart, bank, next, hi);
  } else if (cart && cart_register(cart, bank, addr)) {
    log_write(bank, addr, value, 2);
    cart_write(cart, bank, addr, lo);
    // The whole word is already logged, so a high byte that leaves the window through cpu_write8
    // adds a w1 line of its own.
    if (in_6000_7fff(next)) cart_write(cart, bank, next, hi);
    else cpu_write8(cpu, bank, next, hi);
  } else if (int s = cpu_sram_offset(bank, addr); s >= 0) {
    log_write(bank, addr, value, 2);
    g_sram[s] = lo;
    int s2 = cpu_sram_offset(bank, next);
    if (s2 >= 0) g_sram[s2] = hi;
    else cpu_write8(cpu, bank, next, hi);
  } else {
    log_write(bank, addr, value, 2);  // ROM or unmapped: dropped whole
  }
  // Set for every path that gets here, dropped writes included.
  cpu->open_bus = hi;
}

// ---- paced accessors ---------------------------------------------------------

namespace {

// VELMORA_PACELOG prints every paced access; looked up once per accessor.
inline bool pacelog_on(int* cache) {
  // The caller's static starts at -1 and then holds the answer, so the environment is consulted
  // once and not on each access.
  if (*cache < 0) *cache = env_switch_set("VELMORA_PACELOG");
  return *cache != 0;
}

void pacelog(const char* kind, u8 bank, u16 addr, u32 clocks) {
  fprintf(stderr, "[pace] f=%d %s b=$%02X a=$%04X sp=%u\n", (int)snes_frame_counter, kind, bank, addr, clocks);
}

inline u32 word_speed(u8 bank, u16 addr) {
  // Each byte is priced in its own region, with the second address wrapping in the bank: a word at
  // 00:1FFF costs 8 + 6 = 14.
  return cpu_region_speed((u32)bank << 16 | addr) + cpu_region_speed((u32)bank << 16 | (u16)(addr + 1));
}

}  // namespace

u8 cpu_read8_paced(CpuState* cpu, u8 bank, u16 addr) {
  static int s_log = -1;
  u32 sp = cpu_region_speed((u32)bank << 16 | addr);
  // The clock advances before the access, so anything the read sets off sees the time with this
  // access included. The plain accessors leave cpu->master alone.
  cpu->master += sp;
  if (pacelog_on(&s_log)) pacelog("r8", bank, addr, sp);
  return cpu_read8(cpu, bank, addr);
}

u16 cpu_read16_paced(CpuState* cpu, u8 bank, u16 addr) {
  static int s_log = -1;
  u32 sp = word_speed(bank, addr);
  // Both bytes are paid for before the first one is read.
  cpu->master += sp;
  if (pacelog_on(&s_log)) pacelog("r16", bank, addr, sp);
  return cpu_read16(cpu, bank, addr);
}

void cpu_write8_paced(CpuState* cpu, u8 bank, u16 addr, u8 value) {
  static int s_log = -1;
  u32 sp = cpu_region_speed((u32)bank << 16 | addr);
  cpu->master += sp;
  if (pacelog_on(&s_log)) pacelog("w8", bank, addr, sp);
  cpu_write8(cpu, bank, addr, value);
}

void cpu_write16_paced(CpuState* cpu, u8 bank, u16 addr, u16 value) {
  static int s_log = -1;
  u32 sp = word_speed(bank, addr);
  // Charged once here, even if cpu_write16 splits the store, because the cpu_write8 calls it makes
  // add nothing to cpu->master.
  cpu->master += sp;
  if (pacelog_on(&s_log)) pacelog("w16", bank, addr, sp);
  cpu_write16(cpu, bank, addr, value);
}
