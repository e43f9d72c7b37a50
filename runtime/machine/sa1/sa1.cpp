// SA-1 record: memory decode of both CPUs, the register file, the arithmetic
// unit, the bit reader, DMA and character conversion, the timer and the
// catch-up of the SA-1 CPU to the master clock.
#include "runtime/machine/sa1/sa1.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

// Only the core's record layout is used here; its functions are reached
// through the runtime's hooks (the interpreter links above the machine).
#include "runtime/core/cpu/interp816.h"
#include "runtime/machine/snes_core_hooks.h"

// sa1_saveload copies the register record as raw bytes, so inserting, removing or resizing a field
// would make existing saves load into the wrong fields.
static_assert(offsetof(Sa1Regs, crv) == 8 && offsetof(Sa1Regs, hcnt) == 30 && offsetof(Sa1Regs, sda) == 60 &&
                  offsetof(Sa1Regs, brf) == 71 && offsetof(Sa1Regs, ma) == 90 && offsetof(Sa1Regs, mr) == 96 &&
                  offsetof(Sa1Regs, vda) == 108 && offsetof(Sa1Regs, hcr) == 118,
              "register block offsets are part of the save format");

// Bit 6 is clear in banks $00-$3F and $80-$BF, the ones that carry registers, I-RAM, the BW-RAM
// window and ROM from $8000 up.
static inline bool low_bank(u8 bank) { return !(bank & 0x40); }
// The SA-1 sees its 2 KB of I-RAM at $0000 and again at $3000; the S-CPU paths test the $3000
// range alone.
static inline bool iram_area(u16 address) { return address < 0x0800 || (address >= 0x3000 && address < 0x3800); }
static inline bool window_area(u8 bank, u16 address) { return low_bank(bank) && address >= 0x6000 && address < 0x8000; }
static inline bool rom_area(u32 address24) {
  u8 bank = address24 >> 16;
  return bank >= 0xC0 || (low_bank(bank) && (address24 & 0xFFFF) >= 0x8000);
}

// What the S-CPU side has on the bus the SA-1 shares: I-RAM, BW-RAM or ROM
// (each serves one CPU at a time), or none of them.
enum SharedBus { kBusOther, kBusIram, kBusBwram, kBusRom };

static SharedBus scpu_bus_kind(u32 address24) {
  u8 bank = address24 >> 16;
  u16 address = address24 & 0xFFFF;
  // With ROM tested first, a bank that reaches the last return lies in $40-$7F. This is the
  // S-CPU's map, so $0000-$07FF counts as kBusOther here although iram_area accepts it.
  if (rom_area(address24)) return kBusRom;
  if (low_bank(bank)) {
    if (address >= 0x3000 && address < 0x3800) return kBusIram;
    if (address >= 0x6000 && address < 0x8000) return kBusBwram;
    return kBusOther;
  }
  return bank <= 0x4F ? kBusBwram : kBusOther;
}

// The S-CPU side's bus at the SA-1's clock: a DMA or HDMA under way, else
// the S-CPU's last access.
static SharedBus scpu_bus(const Sa1* s) {
  // The window is half open: with equal ends, as after a reset, no DMA is on the bus and the last
  // S-CPU address decides.
  if (s->masterClock >= s->dmaBusFrom && s->masterClock < s->dmaBusUntil) return scpu_bus_kind(s->dmaBusAddress);
  return scpu_bus_kind(s->cpuBusAddress);
}

// Extra SA-1 cycles of an access: BW-RAM always takes two cycles; where the
// S-CPU side is on the same memory the SA-1 waits for it, ROM then giving it
// every other 4-clock slot (two cycles), I-RAM one access per 6-clock S-CPU
// cycle (three), BW-RAM one per 8-clock cycle (four).
static u32 access_waits(const Sa1* s, SharedBus kind) {
  // The result is added to the cycles the core reports. An uncontended BW-RAM access adds 1, which
  // sa1_sync turns into two more master clocks; a contended one adds 3.
  bool shared = kind == scpu_bus(s);
  switch (kind) {
    case kBusRom: return shared ? 1 : 0;
    case kBusIram: return shared ? 2 : 0;
    case kBusBwram: return shared ? 3 : 1;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Interpreter core (through the runtime's hooks)

// The runtime may install its interpreter after the cartridge was loaded; the
// core is then made at the first reset or sync.
static bool ensure_cpu(Sa1* s) {
  if (s->cpu) return true;
  if (!g_snes_core_hooks.cpu816_create) return false;
  // The record itself is the user pointer of the bus callbacks, so the core must not outlive it;
  // sa1_destroy frees the core first.
  s->cpu = g_snes_core_hooks.cpu816_create(s, sa1_bus_read, sa1_bus_write);
  if (!s->cpu) return false;
  s->cpu->brk_hook_enabled = 0;
  return true;
}

static void cpu_reset(Sa1* s) {
  if (!ensure_cpu(s) || !g_snes_core_hooks.cpu816_reset) return;
  g_snes_core_hooks.cpu816_reset(s->cpu);
  s->cpu->brk_hook_enabled = 0;
}

// The SA-1 takes its NMI on the rising edge of (enabled and pending), so that
// its handler runs before the flag is acknowledged.
static inline bool nmi_line(const Sa1* s) { return s->r.cieNmi && s->r.cfrNmi; }
// The caller samples nmi_line before it changes the enable or the flag and passes that as
// `before`. A second request while the first is still pending raises nothing, as the line was
// already high; cfrNmi has to be cleared through $220B, or the enable dropped, before another edge
// can come.
static void nmi_edge(Sa1* s, bool before) {
  if (!before && nmi_line(s) && s->cpu) s->cpu->nmi_wanted = 1;
}

// ---------------------------------------------------------------------------
// ROM and BW-RAM

static bool rom_offset(const Sa1* s, u8 bank, u16 address, u32* out) {
  // Without a ROM the callers fall back to open bus or a null pointer. The size test also protects
  // the modulo below, which mirrors an image smaller than the mapped area.
  if (!s->rom || !s->romSize) return false;
  u32 offset;
  if (bank >= 0xC0) {
    // Banks $C0, $D0, $E0 and $F0 each begin a 1 MB block chosen by mmcBank[0..3]. With mmcBank[1]
    // = 4, $D2:1234 gives 0x400000 | 0x21234 = 0x421234.
    offset = (u32)s->r.mmcBank[(bank >> 4) - 12] << 20 | (((u32)bank << 16 | address) & 0xFFFFF);
  } else if (low_bank(bank) && address >= 0x8000) {
    // The 32 KB halves of the low banks form a linear 4 MB: $00-$3F the lower two blocks, $80-$BF
    // the upper two. $20:8000 is linear 0x100000, block 1; with mmcMode[1] set and mmcBank[1] = 5
    // it moves to 0x500000, otherwise it stays put.
    u32 linear = (u32)(bank >> 7) << 21 | (u32)(bank & 0x7F) << 15 | (address & 0x7FFF);
    int block = linear >> 20;
    offset = s->r.mmcMode[block] ? ((u32)s->r.mmcBank[block] << 20 | (linear & 0xFFFFF)) : linear;
  } else {
    return false;
  }
  *out = offset % s->romSize;
  return true;
}

static u8 rom_cpu_read(Sa1* s, u8 bank, u16 address, u8 openBus) {
  if ((bank == 0x00 || bank == 0x80) && address >= 0xFFE0 && address <= 0xFFEF) {
    // The vector switches replace the ROM's bytes at $FFEA/B and $FFEE/F with snv and siv, which
    // the SA-1 writes. sa1_cpu_memory_ptr refuses the same addresses, so both tests have to change
    // together.
    if (s->r.scntNmiVector && (address == 0xFFEA || address == 0xFFEB))
      return address & 1 ? s->r.snv >> 8 : s->r.snv & 0xFF;
    if (s->r.scntIrqVector && (address == 0xFFEE || address == 0xFFEF))
      return address & 1 ? s->r.siv >> 8 : s->r.siv & 0xFF;
  }
  u32 offset;
  return rom_offset(s, bank, address, &offset) ? s->rom[offset] : openBus;
}

static inline bool has_bwram(const Sa1* s) { return s->bwram && s->bwramSize; }

static inline u8 bwram_get(const Sa1* s, u32 offset, u8 openBus) {
  return has_bwram(s) ? s->bwram[offset % s->bwramSize] : openBus;
}

static inline bool bwram_writable(const Sa1* s, u32 offset) {
  // Either CPU's enable opens all of BW-RAM. With both off, only offsets from 256 << bwpa up take
  // writes: bwpa = 2 guards the first 1 KB, while the reset value 15 gives 8 MB, beyond the 256 KB
  // the mask leaves, so everything is guarded.
  return s->r.sbwe || s->r.cbwe || (offset & 0x3FFFF) >= (256u << s->r.bwpa);
}

static inline void bwram_put(Sa1* s, u32 offset, u8 value) {
  if (has_bwram(s) && bwram_writable(s, offset)) s->bwram[offset % s->bwramSize] = value;
}

// The bitmap view packs 2 (4 bpp) or 4 (2 bpp) pixels in each BW-RAM byte.
static u8 bitmap_read(const Sa1* s, u32 offset) {
  // `offset` counts pixels, lowest bits first. Pixel 5 is bits 2-3 of byte 1 at 2 bpp and the
  // upper half of byte 2 at 4 bpp.
  if (s->r.bbf2bpp) return bwram_get(s, offset >> 2, s->openBus) >> ((offset & 3) * 2) & 3;
  return bwram_get(s, offset >> 1, s->openBus) >> ((offset & 1) * 4) & 15;
}

static void bitmap_write(Sa1* s, u32 offset, u8 value) {
  u32 byte = offset >> (s->r.bbf2bpp ? 2 : 1);
  // Protection is judged on the packed byte rather than the pixel number, so the bitmap view and
  // the plain view guard the same area.
  if (!has_bwram(s) || !bwram_writable(s, byte)) return;
  u8 mask = s->r.bbf2bpp ? 3 : 15;
  int shift = s->r.bbf2bpp ? (offset & 3) * 2 : (offset & 1) * 4;
  u8& b = s->bwram[byte % s->bwramSize];
  b = (u8)((b & ~(mask << shift)) | (value & mask) << shift);
}

// BW-RAM offset the S-CPU sees at bank:address, or -1 outside BW-RAM.
static i32 cpu_bwram_offset(const Sa1* s, u8 bank, u16 address) {
  // bmaps picks the 8 KB page in the window: with bmaps = 5, $00:6010 is offset 0xA010. Offsets
  // stay below 1 MB, so -1 cannot be mistaken for one.
  if (window_area(bank, address)) return (i32)((u32)s->r.bmaps << 13 | (address & 0x1FFF));
  if (bank >= 0x40 && bank <= 0x4F) return (i32)((u32)(bank & 0x0F) << 16 | address);
  return -1;
}

// ---------------------------------------------------------------------------
// Character conversion

// Type 1: the character holding BW-RAM offset `offset` is converted into
// I-RAM at `dda` when the S-CPU reads its first byte.
static u8 cc1_read(Sa1* s, u32 offset, u8 openBus) {
  int d = s->r.cdmaDepth;
  u32 charBytes = 64u >> d;
  // A character takes 64, 32 or 16 bytes at depth 0, 1 or 2. Only a read of its first byte
  // converts; the others come from the I-RAM copy. Each character lands at the same `dda`, so one
  // has to be read through before the next is begun.
  u32 e = offset % charBytes;
  if (e == 0) {
    int bpp = 8 >> d;
    int w = s->r.cdmaWidth;
    u32 r = offset - s->r.sda;
    // The distance from sda is taken modulo the BW-RAM size, so an access through a mirror still
    // finds its character. Adding bwramSize before the subtraction keeps the unsigned value from
    // wrapping below zero.
    if (has_bwram(s)) r = (u32)(((u64)(offset % s->bwramSize) + s->bwramSize - s->r.sda % s->bwramSize) % s->bwramSize);
    u32 c = r / charBytes;
    u32 row = c >> w, column = c & ((1u << w) - 1);
    u32 lineBytes = (8u << w) >> d;
    u32 src = s->r.sda + row * 8 * lineBytes + column * (8u >> d);
    for (int i = 0; i < 8; i++) {
      // The eight packed pixels of a line are gathered low byte first. Pixel 0 sits in the lowest
      // bits and, being leftmost, ends in bit 7 of each plane byte.
      u64 line = 0;
      for (int b = 0; b < (8 >> d); b++) line |= (u64)bwram_get(s, src + i * lineBytes + b, openBus) << (8 * b);
      u8 planes[8] = {};
      for (int n = 0; n < 8; n++) {
        u32 pixel = (u32)(line >> (n * bpp)) & ((1u << bpp) - 1);
        for (int p = 0; p < bpp; p++) planes[p] |= (u8)(((pixel >> p) & 1) << (7 - n));
      }
      for (int p = 0; p < bpp; p++) s->iram[(s->r.dda + 2 * i + 16 * (p >> 1) + (p & 1)) & 0x7FF] = planes[p];
    }
  }
  return s->iram[(s->r.dda + e) & 0x7FF];
}

// Type 2: one line of eight pixels from the bitmap register file.
static void dma_cc2_line(Sa1* s) {
  int d = s->r.cdmaDepth;
  int planes = 8 >> d;
  // Even lines come from the first eight pixel registers and odd lines from the last eight, so the
  // SA-1 has to fill the halves in turn, starting with $2240-$2247.
  const u8* pixels = s->r.brf + (s->cc2Line & 1 ? 8 : 0);
  u32 m = ((u32)(s->cc2Line & 8) << (3 - d)) + (s->cc2Line & 7) * 2 + (s->r.dda & ~((128u >> d) - 1));
  for (int p = 0; p < planes; p++) {
    u8 byte = 0;
    for (int n = 0; n < 8; n++) byte |= (u8)(((pixels[n] >> p) & 1) << (7 - n));
    s->iram[(m + (p & 1) + 8 * (p & 6)) & 0x7FF] = byte;
  }
  s->cc2Line = (s->cc2Line + 1) & 15;
}

// ---------------------------------------------------------------------------
// Normal DMA and the registers both CPUs write

static void dma_normal(Sa1* s) {
  // A count of 0 means 65536 bytes. The whole copy is done at once, inside the register write that
  // starts it.
  u32 n = s->r.dtc ? s->r.dtc : 65536;
  for (u32 i = 0; i < n; i++) {
    u32 src = s->r.sda;
    u8 v;
    switch (s->r.dmaSource) {
      case 0: v = rom_cpu_read(s, src >> 16, src & 0xFFFF, s->openBus); break;
      case 1: v = bwram_get(s, src, s->openBus); break;
      case 2: v = s->iram[src & 0x7FF]; break;
      default: v = s->openBus; break;
    }
    // BW-RAM targets go through bwram_put and so obey the write protection; I-RAM targets are not
    // checked against siwp or ciwp.
    if (s->r.dmaToBwram) bwram_put(s, s->r.dda, v);
    else s->iram[s->r.dda & 0x7FF] = v;
    s->r.sda = (s->r.sda + 1) & 0xFFFFFF;
    s->r.dda = (s->r.dda + 1) & 0xFFFFFF;
    // ROM to I-RAM costs one cycle a byte, the other pairs two: 256 bytes from ROM to BW-RAM add
    // 512 cycles.
    s->waitCycles += s->r.dmaSource != 0 ? 2 : (s->r.dmaToBwram ? 2 : 1);
  }
  // sda and dda stay advanced past the copied bytes and the count is used up. The flag raises an
  // SA-1 interrupt if cieDma is set.
  s->r.dtc = 0;
  s->r.cfrDma = 1;
}

// Register fields are members of a packed record: updated by value.
static inline u32 with_byte(u32 field, int index, u8 value) {
  return (field & ~(0xFFu << (8 * index))) | (u32)value << (8 * index);
}
static inline u16 with_byte16(u16 field, int index, u8 value) {
  return (u16)(index ? (field & 0x00FF) | value << 8 : (field & 0xFF00) | value);
}

static void io_write_shared(Sa1* s, u16 address, u8 value) {
  Sa1Regs& r = s->r;
  switch (address) {
    case 0x2231: {
      // Depth 3 is folded to 2 and widths above 5 to 5. This keeps the shifts of both conversions
      // in range and meets the limits that sanitize puts on a loaded block.
      r.cdmaDepth = (value & 3) == 3 ? 2 : value & 3;
      u8 width = (value >> 2) & 7;
      r.cdmaWidth = width > 5 ? 5 : width;
      r.cdmaEnd = value >> 7;
      // Only a written 1 ends type-1 conversion; BW-RAM reads and direct pointers then work
      // normally again.
      if (value & 0x80) s->cc1Active = 0;
      break;
    }
    case 0x2232: case 0x2233: case 0x2234: r.sda = with_byte(r.sda, address - 0x2232, value); break;
    case 0x2235: r.dda = with_byte(r.dda, 0, value); break;
    case 0x2236:
      r.dda = with_byte(r.dda, 1, value);
      // I-RAM addresses fit in two bytes, so this middle byte of dda completes them and starts the
      // work. Source, count and mode have to be written before it. Type 1 converts nothing yet: it
      // arms cc1_read and flags the S-CPU.
      if (r.dmaEnable) {
        if (r.ccEnable && r.ccType1) {
          s->cc1Active = 1;
          r.sfrChdma = 1;
        } else if (!r.ccEnable && !r.dmaToBwram) {
          dma_normal(s);
        }
      }
      break;
    case 0x2237:
      r.dda = with_byte(r.dda, 2, value);
      // A BW-RAM target needs all three address bytes, so its copy starts here instead of at
      // $2236.
      if (r.dmaEnable && !r.ccEnable && r.dmaToBwram) dma_normal(s);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Arithmetic unit and variable-length bit reader

static void arithmetic(Sa1* s) {
  Sa1Regs& r = s->r;
  // Summing takes precedence when both mode bits are set. mr accumulates in 40 bits, and mb is
  // cleared after each term while ma stays for the next.
  if (r.mcntSum) {
    u64 sum = r.mr + (u64)((i64)r.ma * (i16)r.mb);
    r.overflow = (sum >> 40) != 0;
    r.mr = sum & 0xFFFFFFFFFFull;
    r.mb = 0;
  } else if (r.mcntDivide) {
    if (r.mb) {
      i32 a = r.ma, b = r.mb;
      // ma is signed and mb unsigned, and the remainder is made non-negative. For -7 / 2, C gives
      // the remainder -1; adding 2 makes it 1 and the quotient (-7 - 1) / 2 = -4. The quotient
      // goes to bits 0-15 of mr, the remainder to bits 16-31.
      i32 rem = a % b;
      if (rem < 0) rem += b;
      i32 q = (a - rem) / b;
      r.mr = (u64)(rem & 0xFFFF) << 16 | (u32)(q & 0xFFFF);
    } else {
      r.mr = 0;
    }
    r.ma = 0;
    r.mb = 0;
  } else {
    // Both factors are signed here. Only mb is cleared, so a series of products can reuse ma,
    // whereas a division clears both.
    r.mr = (u32)((i32)r.ma * (i16)r.mb);
    r.mb = 0;
  }
}

static u8 variable_read(Sa1* s, u32 address24) {
  address24 &= 0xFFFFFF;
  u8 bank = address24 >> 16;
  u16 address = address24 & 0xFFFF;
  // These reads add no wait cycles and leave openBus as it was, unlike those through sa1_bus_read.
  if (rom_area(address24)) return rom_cpu_read(s, bank, address, s->openBus);
  if (bank < 0xC0 && window_area(bank, address)) return bwram_get(s, (u32)s->r.bmaps << 13 | (address & 0x1FFF), s->openBus);
  if (bank >= 0x40 && bank <= 0x4F) return bwram_get(s, address24 - 0x400000, s->openBus);
  if (low_bank(bank) && iram_area(address)) return s->iram[address & 0x7FF];
  return 0xFF;
}

static u32 variable_bits(Sa1* s) {
  // Three bytes are enough: 16 bits starting at bit 7 end at bit 22. The value is not cut to
  // vbdLength, so $230C and $230D give the next 16 bits whatever the length.
  u32 v = variable_read(s, s->r.vda) | variable_read(s, s->r.vda + 1) << 8 | variable_read(s, s->r.vda + 2) << 16;
  return v >> s->r.vbdBit;
}

static void variable_advance(Sa1* s) {
  // Whole bytes move vda and the rest stays in vbdBit: bit 6 plus length 5 is 11, one byte on and
  // bit 3.
  u32 bits = s->r.vbdBit + s->r.vbdLength;
  s->r.vda = (s->r.vda + (bits >> 3)) & 0xFFFFFF;
  s->r.vbdBit = bits & 7;
}

// ---------------------------------------------------------------------------
// Timer

static void timer_wrap(Sa1* s) {
  s->hCounter = 0;
  s->vCounter = s->r.tmcLinear ? (s->vCounter + 1) & 0x1FF : (u16)((s->vCounter + 1) % 262);
}

// The timer as if it ran clock by clock: a match is noted when hCounter
// reaches the compare point, and at each wrap for the line compare alone.
static void timer_run(Sa1* s, u64 clocks) {
  Sa1Regs& r = s->r;
  // Counts are in master clocks, four to each unit of hcnt: 512 units a line in linear mode, 341
  // otherwise. A compare point at or past the period is never reached.
  u32 period = r.tmcLinear ? 2048 : 1364;
  u32 hTarget = (u32)r.hcnt * 4;
  while (clocks) {
    // Leaving linear mode can strand hCounter past the shorter period; without this wrap, toWrap
    // below would underflow.
    if (s->hCounter >= period) timer_wrap(s);
    u32 toWrap = period - s->hCounter;
    u32 step = clocks < toWrap ? (u32)clocks : toWrap;
    // This finds matches strictly inside the step. One exactly at its end is left to the tests
    // below, after hCounter has moved, so that a compare at 0 is judged against the new line's
    // vCounter.
    if (r.tmcH && hTarget > s->hCounter && hTarget < s->hCounter + step && (!r.tmcV || s->vCounter == r.vcnt))
      r.cfrTimer = 1;
    s->hCounter += step;
    clocks -= step;
    if (s->hCounter == period) {
      timer_wrap(s);
      // With the H compare on, a wrap matches only for hcnt = 0; with V alone, the start of line
      // vcnt matches.
      if (r.tmcH ? hTarget == 0 && (!r.tmcV || s->vCounter == r.vcnt) : r.tmcV && s->vCounter == r.vcnt)
        r.cfrTimer = 1;
    } else if (r.tmcH && hTarget == s->hCounter && (!r.tmcV || s->vCounter == r.vcnt)) {
      r.cfrTimer = 1;
    }
  }
}

// Long spans (a catch-up after a reset, say) pass every compare point within
// one full timer cycle; further whole cycles change nothing.
static void timer_advance(Sa1* s, u64 clocks) {
  u64 cycle = s->r.tmcLinear ? 2048ull * 512 : 1364ull * 262;
  // One full cycle passes every line and dot, and the remainder sets the final position. This
  // bounds the loop in timer_run however far behind the clock is.
  if (clocks > 2 * cycle) {
    timer_run(s, cycle);
    clocks = (clocks - cycle) % cycle;
  }
  timer_run(s, clocks);
}

// ---------------------------------------------------------------------------
// Life cycle

static void reset_body(Sa1* s) {
  memset(&s->r, 0, sizeof(s->r));
  memset(s->iram, 0, sizeof(s->iram));
  s->vectorSelect = 0;
  // The core is reset after the registers are cleared and before the nonzero defaults are set.
  // ccntReset then holds it: sa1_sync runs no instruction until the S-CPU clears bit 5 of $2200.
  // The core, the memory pointers and the observer survive.
  cpu_reset(s);
  s->r.ccntReset = 1;
  // The four ROM blocks start as an identity mapping, so $C0-$FF show the first 4 MB in order.
  for (int i = 0; i < 4; i++) s->r.mmcBank[i] = (u8)i;
  s->r.bwpa = 15;
  // The register encodes 16 as 0, but the field holds the real length; sanitize rejects a stored
  // 0.
  s->r.vbdLength = 16;
  s->masterClock = 0;
  s->instructions = 0;
  s->hCounter = 0;
  s->vCounter = 0;
  s->cc2Line = 0;
  s->cc1Active = 0;
  s->openBus = 0xFF;
  s->waitCycles = 0;
  s->cpuBusAddress = 0;
  s->dmaBusFrom = s->dmaBusUntil = 0;
  s->dmaBusAddress = 0;
}

Sa1* sa1_create(const u8* rom, u32 romSize, u8* bwram, u32 bwramSize) {
  Sa1* s = static_cast<Sa1*>(calloc(1, sizeof(Sa1)));
  if (!s) return nullptr;
  s->rom = rom;
  // A null pointer forces its size to 0, so neither memory can look present by its size alone.
  s->romSize = rom ? romSize : 0;
  s->bwram = bwram;
  s->bwramSize = bwram ? bwramSize : 0;
  // A missing create hook is accepted, as the core can come later; a hook that fails to make one
  // fails the whole creation.
  if (g_snes_core_hooks.cpu816_create && !ensure_cpu(s)) {
    free(s);
    return nullptr;
  }
  reset_body(s);
  return s;
}

void sa1_destroy(Sa1* sa1) {
  if (!sa1) return;
  if (sa1->cpu && g_snes_core_hooks.cpu816_free) g_snes_core_hooks.cpu816_free(sa1->cpu);
  free(sa1);
}

void sa1_reset(Sa1* sa1) {
  if (sa1) reset_body(sa1);
}

// ---------------------------------------------------------------------------
// S-CPU side

u8 sa1_cpu_read(Sa1* s, u8 bank, u16 address, u8 openBus) {
  if (!s) return openBus;
  u8 v;
  i32 bw;
  if (low_bank(bank) && address >= 0x2200 && address < 0x2400) {
    const Sa1Regs& r = s->r;
    // The SA-1 sets the message in the low four bits through $2209, and $2301 is the mirror image
    // for the other direction. Other registers read as open bus from this side.
    v = address == 0x2300 ? (u8)(r.sfrIrq << 7 | r.scntIrqVector << 6 | r.sfrChdma << 5 | r.scntNmiVector << 4 | r.cmeg)
                          : openBus;
  } else if (low_bank(bank) && address >= 0x3000 && address < 0x3800) {
    v = s->iram[address & 0x7FF];
  } else if ((bw = cpu_bwram_offset(s, bank, address)) >= 0) {
    // While type-1 conversion is armed, BW-RAM reads on the S-CPU side return converted tile bytes
    // instead of memory.
    v = s->cc1Active ? cc1_read(s, (u32)bw, openBus) : bwram_get(s, (u32)bw, openBus);
  } else {
    v = rom_cpu_read(s, bank, address, openBus);
  }
  s->openBus = v;
  return v;
}

static void cpu_register_write(Sa1* s, u16 address, u8 value) {
  Sa1Regs& r = s->r;
  switch (address) {
    case 0x2200: {
      bool before = nmi_line(s);
      // Releasing the reset starts the SA-1 at crv in bank 0. The test needs the old ccntReset, so
      // the new control bits are stored only afterwards.
      if (!(value & 0x20) && r.ccntReset) {
        cpu_reset(s);
        if (s->cpu) {
          s->cpu->pc = r.crv;
          s->cpu->k = 0;
          s->cpu->waiting = 0;
          s->cpu->stopped = 0;
        }
        // After a release the SA-1 cannot write I-RAM until it opens pages itself through $222A.
        r.ciwp = 0;
      }
      r.smeg = value & 15;
      r.ccntNmi = (value >> 4) & 1;
      r.ccntReset = (value >> 5) & 1;
      r.ccntWait = (value >> 6) & 1;
      r.ccntIrq = value >> 7;
      // A written 1 raises the flag, but a 0 does not lower it; the SA-1 acknowledges both through
      // $220B.
      if (value & 0x80) r.cfrIrq = 1;
      if (value & 0x10) r.cfrNmi = 1;
      nmi_edge(s, before);
      break;
    }
    case 0x2201:
      r.sieIrq = value >> 7;
      r.sieChdma = (value >> 5) & 1;
      break;
    case 0x2202:
      if (value & 0x80) r.sfrIrq = 0;
      if (value & 0x20) r.sfrChdma = 0;
      break;
    // In this group the odd address holds the low byte: $2203 low, $2204 high. The pairs from
    // $220C, $2212, $2214 and $2238 have the low byte at the even address.
    case 0x2203: case 0x2204: r.crv = with_byte16(r.crv, address & 1 ? 0 : 1, value); break;
    case 0x2205: case 0x2206: r.cnv = with_byte16(r.cnv, address & 1 ? 0 : 1, value); break;
    case 0x2207: case 0x2208: r.civ = with_byte16(r.civ, address & 1 ? 0 : 1, value); break;
    case 0x2220: case 0x2221: case 0x2222: case 0x2223:
      r.mmcMode[address - 0x2220] = value >> 7;
      r.mmcBank[address - 0x2220] = value & 7;
      break;
    case 0x2224: r.bmaps = value & 0x1F; break;
    case 0x2226: r.sbwe = value >> 7; break;
    case 0x2228: r.bwpa = value & 15; break;
    case 0x2229: r.siwp = value; break;
    case 0x2231: case 0x2232: case 0x2233: case 0x2234: case 0x2235: case 0x2236: case 0x2237:
      io_write_shared(s, address, value);
      break;
    default: break;
  }
}

void sa1_cpu_write(Sa1* s, u8 bank, u16 address, u8 value) {
  if (!s) return;
  s->openBus = value;
  i32 bw;
  if (low_bank(bank) && address >= 0x2200 && address < 0x2400) {
    cpu_register_write(s, address, value);
  } else if (low_bank(bank) && address >= 0x3000 && address < 0x3800) {
    // siwp has one enable bit for each 256-byte page: $3500 is page 5 and needs bit 5.
    if (s->r.siwp >> ((address >> 8) & 7) & 1) s->iram[address & 0x7FF] = value;
  } else if ((bw = cpu_bwram_offset(s, bank, address)) >= 0) {
    bwram_put(s, (u32)bw, value);
  }
}

// Gives the S-CPU side direct access where a read is plain memory. Null means the caller has to
// use sa1_cpu_read, which also covers registers and open bus. Reads through the pointer do not
// update openBus.
u8* sa1_cpu_memory_ptr(Sa1* s, u8 bank, u16 address) {
  if (!s) return nullptr;
  if (low_bank(bank) && address >= 0x3000 && address < 0x3800) return &s->iram[address & 0x7FF];
  i32 bw = cpu_bwram_offset(s, bank, address);
  // While type-1 conversion runs, BW-RAM reads must come through sa1_cpu_read.
  if (bw >= 0) return has_bwram(s) && !s->cc1Active ? &s->bwram[(u32)bw % s->bwramSize] : nullptr;
  if ((bank == 0x00 || bank == 0x80) &&
      ((s->r.scntNmiVector && (address == 0xFFEA || address == 0xFFEB)) ||
       (s->r.scntIrqVector && (address == 0xFFEE || address == 0xFFEF))))
    return nullptr;
  u32 offset;
  return rom_offset(s, bank, address, &offset) ? const_cast<u8*>(&s->rom[offset]) : nullptr;
}

int sa1_cpu_irq_pending(Sa1* s) {
  if (!s) return 0;
  // The result is a level, not an edge: it stays 1 until the S-CPU clears the flag through $2202
  // or disables the source.
  if (s->r.sieIrq && s->r.sfrIrq) return 1;
  return s->r.sieChdma ? s->r.sfrChdma : 0;
}

// ---------------------------------------------------------------------------
// SA-1 side

static u8 sa1_register_read(Sa1* s, u16 address) {
  Sa1Regs& r = s->r;
  switch (address) {
    case 0x2301: return (u8)(r.cfrIrq << 7 | r.cfrTimer << 6 | r.cfrDma << 5 | r.cfrNmi << 4 | r.smeg);
    case 0x2302:
      // Reading $2302 latches both counters, and $2303-$2305 return the latched values. It
      // therefore has to be read first for the four bytes to describe one moment.
      r.hcr = (u16)(s->hCounter >> 2);
      r.vcr = s->vCounter;
      return r.hcr & 0xFF;
    case 0x2303: return r.hcr >> 8;
    case 0x2304: return r.vcr & 0xFF;
    case 0x2305: return r.vcr >> 8;
    case 0x2306: case 0x2307: case 0x2308: case 0x2309: case 0x230A:
      return (u8)(r.mr >> (8 * (address - 0x2306)));
    case 0x230B: return (u8)(r.overflow << 7);
    case 0x230C: return variable_bits(s) & 0xFF;
    case 0x230D: {
      u8 v = (variable_bits(s) >> 8) & 0xFF;
      // In automatic mode the high byte advances the stream, so $230C has to be read before $230D.
      if (r.vbdAuto) variable_advance(s);
      return v;
    }
    default: return 0xFF;
  }
}

u8 sa1_bus_read(void* user, u32 address24) {
  Sa1* s = static_cast<Sa1*>(user);
  if (!s) return 0;
  u8 bank = (address24 >> 16) & 0xFF;
  u16 address = address24 & 0xFFFF;
  u8 v;
  // vectorSelect is set by sa1_sync only for a step that takes an interrupt. The core's vector
  // fetch then gets cnv (1) or civ (2) instead of ROM, at both the native and the emulation mode
  // addresses.
  if (bank == 0 && s->vectorSelect && address >= 0xFFEA &&
      (address == 0xFFEA || address == 0xFFEB || address == 0xFFEE || address == 0xFFEF || address == 0xFFFA ||
       address == 0xFFFB || address == 0xFFFE || address == 0xFFFF)) {
    u16 vector = s->vectorSelect == 1 ? s->r.cnv : s->r.civ;
    v = address & 1 ? vector >> 8 : vector & 0xFF;
  } else if (low_bank(bank) && address >= 0x2200 && address < 0x2400) {
    v = sa1_register_read(s, address);
  } else if (low_bank(bank) && iram_area(address)) {
    s->waitCycles += access_waits(s, kBusIram);
    v = s->iram[address & 0x7FF];
  } else if (window_area(bank, address)) {
    s->waitCycles += access_waits(s, kBusBwram);
    // The SA-1's window has its own page, bmap, with 7 bits against the 5 of the S-CPU's bmaps.
    // bmapBitmap makes the same offset count pixels instead of bytes.
    u32 offset = (u32)s->r.bmap << 13 | (address & 0x1FFF);
    v = s->r.bmapBitmap ? bitmap_read(s, offset) : bwram_get(s, offset, s->openBus);
  } else if (bank >= 0x40 && bank <= 0x5F) {
    s->waitCycles += access_waits(s, kBusBwram);
    v = bwram_get(s, (address24 & 0xFFFFFF) - 0x400000, s->openBus);
  } else if (bank >= 0x60 && bank <= 0x6F) {
    s->waitCycles += access_waits(s, kBusBwram);
    v = bitmap_read(s, (address24 & 0xFFFFFF) - 0x600000);
  } else {
    if (rom_area(address24)) s->waitCycles += access_waits(s, kBusRom);
    v = rom_cpu_read(s, bank, address, s->openBus);
  }
  s->openBus = v;
  return v;
}

static void sa1_register_write(Sa1* s, u16 address, u8 value) {
  Sa1Regs& r = s->r;
  switch (address) {
    case 0x2209:
      r.cmeg = value & 15;
      r.scntNmiVector = (value >> 4) & 1;
      r.scntIrqVector = (value >> 6) & 1;
      r.scntIrq = value >> 7;
      if (value & 0x80) r.sfrIrq = 1;
      break;
    case 0x220A: {
      bool before = nmi_line(s);
      r.cieNmi = (value >> 4) & 1;
      r.cieDma = (value >> 5) & 1;
      r.cieTimer = (value >> 6) & 1;
      r.cieIrq = value >> 7;
      nmi_edge(s, before);
      break;
    }
    case 0x220B:
      // Each written 1 acknowledges one source. Clearing cfrNmi lowers the line, so that the next
      // request makes a new edge.
      if (value & 0x10) r.cfrNmi = 0;
      if (value & 0x20) r.cfrDma = 0;
      if (value & 0x40) r.cfrTimer = 0;
      if (value & 0x80) r.cfrIrq = 0;
      break;
    case 0x220C: case 0x220D: r.snv = with_byte16(r.snv, address & 1, value); break;
    case 0x220E: case 0x220F: r.siv = with_byte16(r.siv, address & 1, value); break;
    case 0x2210:
      r.tmcH = value & 1;
      r.tmcV = (value >> 1) & 1;
      r.tmcLinear = value >> 7;
      break;
    case 0x2211: s->hCounter = 0; s->vCounter = 0; break;
    case 0x2212: case 0x2213: r.hcnt = with_byte16(r.hcnt, address & 1 ? 1 : 0, value); break;
    case 0x2214: case 0x2215: r.vcnt = with_byte16(r.vcnt, address & 1 ? 1 : 0, value); break;
    case 0x2225:
      r.bmap = value & 0x7F;
      r.bmapBitmap = value >> 7;
      break;
    case 0x2227: r.cbwe = value >> 7; break;
    case 0x222A: r.ciwp = value; break;
    case 0x2230:
      r.dmaSource = value & 3;
      r.dmaToBwram = (value >> 2) & 1;
      r.ccType1 = (value >> 4) & 1;
      r.ccEnable = (value >> 5) & 1;
      r.dmaPriority = (value >> 6) & 1;
      r.dmaEnable = value >> 7;
      if (!(value & 0x80)) s->cc2Line = 0;
      break;
    case 0x2231: case 0x2232: case 0x2233: case 0x2234: case 0x2235: case 0x2236: case 0x2237:
      io_write_shared(s, address, value);
      break;
    case 0x2238: case 0x2239: r.dtc = with_byte16(r.dtc, address & 1, value); break;
    case 0x223F: r.bbf2bpp = value >> 7; break;
    case 0x2250:
      r.mcntDivide = value & 1;
      r.mcntSum = (value >> 1) & 1;
      // Choosing the sum mode clears the accumulator, even if the mode was already on.
      if (value & 2) r.mr = 0;
      break;
    case 0x2251: case 0x2252: {
      u16 ma = (u16)r.ma;
      ma = with_byte16(ma, address & 1 ? 0 : 1, value);
      r.ma = (i16)ma;
      break;
    }
    case 0x2253: r.mb = with_byte16(r.mb, 0, value); break;
    case 0x2254:
      r.mb = with_byte16(r.mb, 1, value);
      // Writing the high byte of mb starts the calculation, so ma and the low byte have to be
      // there first. The result can be read at once.
      arithmetic(s);
      break;
    case 0x2258:
      r.vbdLength = (value & 15) ? value & 15 : 16;
      r.vbdAuto = value >> 7;
      // In manual mode this write is itself the advance, by the length just stored.
      if (!(value & 0x80)) variable_advance(s);
      break;
    case 0x2259: case 0x225A: r.vda = with_byte(r.vda, address - 0x2259, value); break;
    case 0x225B:
      r.vda = with_byte(r.vda, 2, value);
      // Completing the address starts the stream at bit 0 of that byte.
      r.vbdBit = 0;
      break;
    default:
      if (address >= 0x2240 && address <= 0x224F) {
        r.brf[address - 0x2240] = value;
        // The last register of either half completes a line of eight pixels, which is converted at
        // once.
        if ((address == 0x2247 || address == 0x224F) && r.dmaEnable && r.ccEnable && !r.ccType1) dma_cc2_line(s);
      }
      break;
  }
}

void sa1_bus_write(void* user, u32 address24, u8 value) {
  Sa1* s = static_cast<Sa1*>(user);
  if (!s) return;
  u8 bank = (address24 >> 16) & 0xFF;
  u16 address = address24 & 0xFFFF;
  s->openBus = value;
  if (low_bank(bank) && address >= 0x2200 && address < 0x2400) {
    sa1_register_write(s, address, value);
  } else if (low_bank(bank) && iram_area(address)) {
    s->waitCycles += access_waits(s, kBusIram);
    if (s->r.ciwp >> ((address >> 8) & 7) & 1) s->iram[address & 0x7FF] = value;
  } else if (window_area(bank, address)) {
    s->waitCycles += access_waits(s, kBusBwram);
    u32 offset = (u32)s->r.bmap << 13 | (address & 0x1FFF);
    if (s->r.bmapBitmap) bitmap_write(s, offset, value);
    else bwram_put(s, offset, value);
  } else if (bank >= 0x40 && bank <= 0x5F) {
    s->waitCycles += access_waits(s, kBusBwram);
    bwram_put(s, (address24 & 0xFFFFFF) - 0x400000, value);
  } else if (bank >= 0x60 && bank <= 0x6F) {
    s->waitCycles += access_waits(s, kBusBwram);
    bitmap_write(s, (address24 & 0xFFFFFF) - 0x600000, value);
  } else if (rom_area(address24)) {
    // ROM ignores the write, but the access still costs its time on the bus.
    s->waitCycles += access_waits(s, kBusRom);
  }
}

// ---------------------------------------------------------------------------
// Catch-up

static bool observed(const Sa1* s, u32 pc24) {
  for (u64 i = 0; i < s->observerCount; i++)
    if (s->observerAddresses[i] == pc24) return true;
  return false;
}

// 1 for a conditional branch, 2 for an instruction that always jumps, else 0.
static int jump_kind(u8 opcode) {
  switch (opcode) {
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0: return 1;
    case 0x80: case 0x82: case 0x4C: case 0x5C: case 0x6C: case 0x7C: case 0xDC: case 0x20: case 0x22: case 0xFC:
      return 2;
    default: return 0;
  }
}

// Runs the SA-1 until masterClock reaches `target`. An instruction is never split, so the clock
// may end past the target, and a later call with a target not beyond it does nothing. sa1_cpu_read
// and sa1_cpu_write do not call this: they see the SA-1 as the last sync left it.
void sa1_sync(Sa1* s, u64 target) {
  if (!s) return;
  if (!s->cpu && !ensure_cpu(s)) {
    // No interpreter: the clock and the timer still run.
    if (s->masterClock < target) {
      // One SA-1 cycle is two master clocks, rounded up: from 100 to 105 takes three steps and
      // ends at 106.
      u64 steps = (target - s->masterClock + 1) / 2;
      s->masterClock += steps * 2;
      timer_advance(s, steps * 2);
    }
    return;
  }
  Interp816* c = s->cpu;
  Sa1Regs& r = s->r;
  while (s->masterClock < target) {
    if (r.ccntReset || r.ccntWait) {
      // Held: time passes two clocks at a time and no instruction runs.
      u64 steps = (target - s->masterClock + 1) / 2;
      s->masterClock += steps * 2;
      timer_advance(s, steps * 2);
      return;
    }
    s->vectorSelect = 0;
    bool irq = (r.cieTimer && r.cfrTimer) || (r.cieDma && r.cfrDma) || (r.cieIrq && r.cfrIrq);
    // A pending NMI goes before an IRQ. An IRQ masked by the core's i flag selects no vector, but
    // it is still passed on through irq_wanted.
    if (c->nmi_wanted) {
      s->vectorSelect = 1;
    } else {
      c->irq_wanted = irq ? 1 : 0;
      if (irq && !c->i) s->vectorSelect = 2;
    }
    // An enabled timer interrupt with an H or V compare keeps a waiting core out of this shortcut:
    // the timer may raise cfrTimer on the way, so the core is stepped cycle by cycle to wake on
    // time.
    if (c->stopped || (c->waiting && !c->nmi_wanted && !irq && !(r.cieTimer && (r.tmcH || r.tmcV)))) {
      // Stopped, or waiting for an interrupt nothing but the S-CPU can raise:
      // every step until the target is a one-cycle no-op.
      u64 steps = (target - s->masterClock + 1) / 2;
      s->masterClock += steps * 2;
      timer_advance(s, steps * 2);
      s->instructions += steps;
      s->vectorSelect = 0;
      return;
    }
    // The bus callbacks and any DMA started by the instruction add to this during the step, so it
    // has to start from zero.
    s->waitCycles = 0;
    // Steps that will take an interrupt, or idle in a wait, are left out: the observer is told
    // only of an instruction about to run. The event points at the live memories and carries the
    // clock from before the step.
    if (s->observer && !c->nmi_wanted && !(c->waiting && !c->irq_wanted) && !(c->irq_wanted && !c->i)) {
      u32 pc24 = (u32)c->k << 16 | c->pc;
      if (observed(s, pc24)) {
        Sa1ObserverEvent event = {};
        event.pc = pc24;
        event.masterClock = s->masterClock;
        event.iram = s->iram;
        event.bwram = s->bwram;
        event.iramSize = kSa1IramSize;
        event.bwramSize = s->bwramSize;
        event.x = c->x;
        s->observer(s->observerUser, &event);
      }
    }
    // Code in ROM comes over a 16-bit bus: a jump, or a branch taken, waits
    // a cycle for the new fetch.
    u32 pc24 = (u32)c->k << 16 | c->pc;
    int jump = 0;
    // The opcode has to be read before the step, while k:pc still points at it. rom_cpu_read is
    // used because sa1_bus_read would add wait cycles and change openBus.
    if (rom_area(pc24) && !c->nmi_wanted && !(c->irq_wanted && !c->i) && !c->waiting)
      jump = jump_kind(rom_cpu_read(s, c->k, c->pc, s->openBus));
    u32 cycles = g_snes_core_hooks.cpu816_step ? g_snes_core_hooks.cpu816_step(c) : 1;
    // At least one cycle passes, or the clock could stand still and the loop would not end.
    if (cycles < 1) cycles = 1;
    // Conditional branches are two bytes long, so one at $8000 was taken if pc is anything but
    // $8002 afterwards.
    if (jump > 1 || (jump == 1 && c->pc != (u16)(pc24 + 2))) s->waitCycles++;
    u64 clocks = (u64)(cycles + s->waitCycles) * 2;
    s->masterClock += clocks;
    // The timer follows the instruction that took the time, so a match inside it is seen as an
    // interrupt at the next step.
    timer_advance(s, clocks);
    s->instructions++;
    s->vectorSelect = 0;
  }
}

void sa1_set_cpu_bus_address(Sa1* sa1, u32 address) {
  if (sa1) sa1->cpuBusAddress = address & 0xFFFFFF;
}

// Records the span [from, until), on the SA-1's master clock, in which a DMA holds `address`. Only
// the latest span is kept, and scpu_bus prefers it to cpuBusAddress while it lasts.
void sa1_note_dma_bus(Sa1* sa1, u64 from, u64 until, u32 address) {
  if (!sa1) return;
  sa1->dmaBusFrom = from;
  sa1->dmaBusUntil = until;
  sa1->dmaBusAddress = address & 0xFFFFFF;
}

bool sa1_set_observer(Sa1* s, const u32* addresses, u64 count, Sa1Observer fn, void* user) {
  // Everything is checked before the first change, so a refused call leaves the previous observer
  // in place. Addresses are 24-bit, at most four, and are copied; a null fn removes the observer.
  if (!s || count > 4) return false;
  if (fn) {
    if (!addresses || count == 0) return false;
    for (u64 i = 0; i < count; i++)
      if (addresses[i] > 0xFFFFFF) return false;
    memset(s->observerAddresses, 0, sizeof(s->observerAddresses));
    memcpy(s->observerAddresses, addresses, count * sizeof(u32));
  } else {
    count = 0;
    user = nullptr;
  }
  s->observerCount = count;
  s->observerUser = user;
  s->observer = fn;
  return true;
}

u64 sa1_instructions_executed(Sa1* sa1) { return sa1 ? sa1->instructions : 0; }
u64 sa1_master_clock(Sa1* sa1) { return sa1 ? sa1->masterClock : 0; }

// ---------------------------------------------------------------------------
// Save state

namespace {
// A byte buffer posing as a stream for the core's own save block.
struct BufferStream {
  // The head has to stay the first member: buffer_func receives a pointer to it and casts that
  // back to the whole BufferStream.
  SaveLoadInfo head;
  u8* at;
  bool intoBuffer;
};
void buffer_func(SaveLoadInfo* self, void* data, size_t length) {
  BufferStream* b = reinterpret_cast<BufferStream*>(self);
  if (b->intoBuffer) memcpy(b->at, data, length);
  else memcpy(data, b->at, length);
  // Moving on after each call lets the core pass its state in several pieces. The block has to
  // hold them all, as no length is checked here.
  b->at += length;
}

enum : size_t {
  kAtRegs = kInterp816SaveBytes,
  kAtIram = kAtRegs + sizeof(Sa1Regs),
  kAtClock = kAtIram + kSa1IramSize,
  // The 16 bytes are masterClock and instructions. The tail holds hCounter, vCounter, four single
  // bytes, waitCycles and cpuBusAddress, in that order.
  kAtTail = kAtClock + 16,
};
static_assert(kAtTail + 4 + 2 + 4 + 4 + 4 == kSa1StateBlockSize, "SA-1 save block size");

// The fields a loaded block may carry out of their range; flags become 0/1.
bool sanitize(Sa1Regs* r, u32 hCounter, u16 vCounter, u8 cc2Line, u8 vectorSelect) {
  u8* flags[] = {&r->ccntIrq, &r->ccntWait, &r->ccntReset, &r->ccntNmi, &r->sieIrq, &r->sieChdma,
                 &r->scntIrq, &r->scntIrqVector, &r->scntNmiVector, &r->cieIrq, &r->cieTimer, &r->cieDma,
                 &r->cieNmi, &r->tmcLinear, &r->tmcV, &r->tmcH, &r->bmapBitmap, &r->sbwe,
                 &r->cbwe, &r->dmaEnable, &r->dmaPriority, &r->ccEnable, &r->ccType1, &r->dmaToBwram,
                 &r->cdmaEnd, &r->bbf2bpp, &r->mcntSum, &r->mcntDivide, &r->overflow, &r->vbdAuto,
                 &r->sfrIrq, &r->sfrChdma, &r->cfrIrq, &r->cfrTimer, &r->cfrDma, &r->cfrNmi,
                 &r->mmcMode[0], &r->mmcMode[1], &r->mmcMode[2], &r->mmcMode[3]};
  // Flags have to be exactly 0 or 1, since the status registers are built by shifting them: a
  // cfrDma of 2 would show up as the timer's bit.
  for (u8* f : flags) *f = *f ? 1 : 0;
  // These are the ranges the register writes themselves keep. The depth, width and bit position
  // are used as shift counts, so values past them must not reach the live record.
  bool ok = r->smeg < 16 && r->cmeg < 16 && r->bmaps < 32 && r->bmap < 128 && r->bwpa < 16 && r->dmaSource < 4 &&
            r->cdmaWidth <= 5 && r->cdmaDepth <= 2 && r->vbdLength >= 1 && r->vbdLength <= 16 && r->vbdBit < 8 &&
            r->sda <= 0xFFFFFF && r->dda <= 0xFFFFFF && r->vda <= 0xFFFFFF && r->mr <= 0xFFFFFFFFFFull &&
            hCounter < 2048 && vCounter < 512 && cc2Line < 16 && vectorSelect <= 2;
  for (u8 bank : r->mmcBank) ok = ok && bank < 8;
  return ok;
}
}  // namespace

void sa1_saveload(Sa1* s, SaveLoadInfo* stream) {
  if (!s || !stream) return;
  // The block is built from the record, handed to the stream (which copies it
  // out when saving and over it when loading), checked and taken back.
  u8 block[kSa1StateBlockSize];
  memset(block, 0, sizeof(block));
  // Without a core its part of the block stays zero, so the block keeps its size and layout either
  // way.
  if (s->cpu && g_snes_core_hooks.cpu816_saveload) {
    BufferStream out = {{buffer_func, nullptr}, block, true};
    g_snes_core_hooks.cpu816_saveload(s->cpu, &out.head);
  }
  memcpy(block + kAtRegs, &s->r, sizeof(Sa1Regs));
  memcpy(block + kAtIram, s->iram, kSa1IramSize);
  u8* p = block + kAtClock;
  memcpy(p, &s->masterClock, 8), p += 8;
  memcpy(p, &s->instructions, 8), p += 8;
  memcpy(p, &s->hCounter, 4), p += 4;
  memcpy(p, &s->vCounter, 2), p += 2;
  *p++ = s->cc2Line;
  *p++ = s->cc1Active;
  *p++ = s->openBus;
  *p++ = s->vectorSelect;
  memcpy(p, &s->waitCycles, 4), p += 4;
  memcpy(p, &s->cpuBusAddress, 4);

  saveload_bytes(stream, block, sizeof(block));

  // Saving takes this path too and puts back the values it has just written. Everything is read
  // into locals first, so that the check comes before any change to the live record.
  Sa1Regs r;
  memcpy(&r, block + kAtRegs, sizeof(r));
  p = block + kAtClock;
  u64 masterClock, instructions;
  u32 hCounter, waitCycles, cpuBusAddress;
  u16 vCounter;
  memcpy(&masterClock, p, 8), p += 8;
  memcpy(&instructions, p, 8), p += 8;
  memcpy(&hCounter, p, 4), p += 4;
  memcpy(&vCounter, p, 2), p += 2;
  u8 cc2Line = *p++, cc1Active = *p++, openBus = *p++, vectorSelect = *p++;
  memcpy(&waitCycles, p, 4), p += 4;
  memcpy(&cpuBusAddress, p, 4);
  if (!sanitize(&r, hCounter, vCounter, cc2Line, vectorSelect)) {
    // A damaged block changes nothing and fails the whole state.
    if (g_snes_core_hooks.state_stream_fail) g_snes_core_hooks.state_stream_fail(stream);
    return;
  }
  if (s->cpu && g_snes_core_hooks.cpu816_saveload) {
    // The core's flag bytes (after its six words and two bank bytes) are 0/1.
    for (size_t i = 14; i < kInterp816SaveBytes; i++) block[i] = block[i] ? 1 : 0;
    BufferStream in = {{buffer_func, nullptr}, block, false};
    g_snes_core_hooks.cpu816_saveload(s->cpu, &in.head);
    s->cpu->brk_hook_enabled = 0;
  }
  // From here on the block is accepted. The observer and the noted DMA span are not part of it;
  // sa1_saveload_bus carries the span.
  s->r = r;
  memcpy(s->iram, block + kAtIram, kSa1IramSize);
  s->masterClock = masterClock;
  s->instructions = instructions;
  s->hCounter = hCounter;
  s->vCounter = vCounter;
  s->cc2Line = cc2Line;
  s->cc1Active = cc1Active ? 1 : 0;
  s->openBus = openBus;
  s->vectorSelect = vectorSelect;
  s->waitCycles = waitCycles;
  s->cpuBusAddress = cpuBusAddress & 0xFFFFFF;
}

void sa1_saveload_bus(Sa1* s, SaveLoadInfo* stream) {
  if (!s || !stream) return;
  // The DMA span travels in a block of its own, leaving the layout of the main block unchanged.
  // When saving, the bytes come back as they went in; when loading, the stream has replaced them.
  u8 block[20];
  memcpy(block, &s->dmaBusFrom, 8);
  memcpy(block + 8, &s->dmaBusUntil, 8);
  memcpy(block + 16, &s->dmaBusAddress, 4);
  saveload_bytes(stream, block, sizeof block);
  memcpy(&s->dmaBusFrom, block, 8);
  memcpy(&s->dmaBusUntil, block + 8, 8);
  memcpy(&s->dmaBusAddress, block + 16, 4);
  s->dmaBusAddress &= 0xFFFFFF;
}
