// HG51B instruction core: program cache, decode, bus and register map.
#include "runtime/machine/cx4/hg51b.h"

#include <cstdio>

static constexpr u32 kMask24 = 0xFFFFFF;

// Moves bit 23 up to the sign bit and shifts back arithmetically: 0xFFFFFF becomes 0xFFFFFFFF,
// while 0x7FFFFF is unchanged.
static u32 sext24(u32 v) { return (u32)((i32)(v << 8) >> 8); }

// ---------------------------------------------------------------------------
// Cycles and bus

void cx4_step(Cx4* cx4, u32 cycles) {
  // May go below zero; cx4_sync treats that as debt.
  cx4->owed -= cycles;
  Cx4Io& io = cx4->io;
  if (!io.busEnable) return;
  // With 4 cycles pending, a step of 1 leaves 3, and a step of 4 or more completes the access
  // below. The cast loses nothing because cycles is smaller than a byte value here.
  if (cycles < io.busPending) {
    io.busPending -= (u8)cycles;
    return;
  }
  // Cleared before the access, so a status read made by this access does not count itself as busy.
  io.busEnable = 0;
  io.busPending = 0;
  // A read replaces the whole of MDR with one byte. A write sends the low byte MDR holds now, not
  // the one it held when the access was started.
  if (io.busReading) cx4->r.mdr = cx4_bus_read(cx4, io.busAddress);
  else if (io.busWriting) cx4_bus_write(cx4, io.busAddress, (u8)cx4->r.mdr);
  io.busReading = 0;
  io.busWriting = 0;
}

// Bit 22 clear means banks $00-$3F and $80-$BF.
static bool low_bank(u32 address) { return (address & 0x400000) == 0; }

// ROM is all of banks $C0-$FF and the upper half of the low banks. The bank is taken from bits
// 16-23.
bool cx4_bus_is_rom(u32 address) {
  u8 bank = (u8)(address >> 16);
  return bank >= 0xC0 || (low_bank(address) && (address & 0x8000));
}

bool cx4_bus_is_ram(u32 address) {
  u8 bank = (u8)(address >> 16);
  return bank >= 0x70 && bank <= 0x77 && !(address & 0x8000);
}

// Data RAM ($6000-$6BFF and $7000-$7BFF) and the register window ($6C00-$6FFF
// and $7C00-$7FFF) of the low banks.
static bool in_window(u32 address) {
  u16 a = (u16)address;
  return low_bank(address) && a >= 0x6000 && a < 0x8000;
}
// Dropping bit 12 makes one comparison cover both copies of the window.
static bool window_is_ram(u32 address) { return (address & 0xFFF) < 0xC00; }

// Cycles for one access, the access itself included. Only ROM and cartridge RAM have programmable
// waits.
u32 cx4_bus_wait(const Cx4* cx4, u32 address) {
  if (cx4_bus_is_rom(address)) return cx4->io.romWait + 1u;
  if (cx4_bus_is_ram(address)) return cx4->io.ramWait + 1u;
  return 1;
}

// Takes out bit 15 so that 32 KB halves follow each other: $01:8000 gives offset 0x8000.
static u32 rom_offset(u32 address) { return (address & 0x7FFF) | ((address >> 1) & 0x1F8000); }
// Packs the lower halves of banks $70-$77 the same way: $71:0000 gives offset 0x8000.
static u32 ram_offset(u32 address) { return ((address >> 1) & 0x38000) | (address & 0x7FFF); }

// Performs the access without charging time; callers pay through cx4_step first. Addresses that
// match no area read 0.
u8 cx4_bus_read(Cx4* cx4, u32 address) {
  address &= kMask24;
  // The modulo repeats an image smaller than the address range, and the size test keeps it from
  // dividing by zero.
  if (cx4_bus_is_rom(address)) return cx4->rom && cx4->romSize ? cx4->rom[rom_offset(address) % cx4->romSize] : 0;
  if (cx4_bus_is_ram(address)) return cx4->ram && cx4->ramSize ? cx4->ram[ram_offset(address) % cx4->ramSize] : 0;
  if (in_window(address)) {
    if (window_is_ram(address)) return cx4->dataRam[address & 0xFFF];
    return cx4_io_read(cx4, address & 0x3FF);
  }
  return 0;
}

// Writes to ROM and to unmapped addresses are dropped. A write to the register window takes the
// same path as one from the 65816.
void cx4_bus_write(Cx4* cx4, u32 address, u8 value) {
  address &= kMask24;
  if (cx4_bus_is_rom(address)) return;
  if (cx4_bus_is_ram(address)) {
    if (cx4->ram && cx4->ramSize) cx4->ram[ram_offset(address) % cx4->ramSize] = value;
  } else if (in_window(address)) {
    if (window_is_ram(address)) cx4->dataRam[address & 0xFFF] = value;
    else cx4_io_write(cx4, address & 0x3FF, value);
  }
}

// ---------------------------------------------------------------------------
// Program cache

bool cx4_cache(Cx4* cx4) {
  Cx4Io& io = cx4->io;
  io.cachePage &= 1;
  // A program page is 256 words, so one bank step is 512 bytes: PB 3 with base 0x8000 gives
  // 0x8600.
  const u32 address = ((u32)cx4->r.pb * 512 + io.cacheBase) & kMask24;
  bool ok = true;
  if (io.pageAddress[io.cachePage] != address) {
    // The selected page missed, so try the other. If that misses too, it stays selected as the
    // place to load, which spares the page used last.
    io.cachePage ^= 1;
    if (io.pageAddress[io.cachePage] != address) {
      // A locked page cannot be replaced, so fall back to the first one; the second test finds out
      // whether that is locked as well.
      if (io.pageLock[io.cachePage]) io.cachePage ^= 1;
      if (io.pageLock[io.cachePage]) {
        ok = false;
      } else {
        io.pageAddress[io.cachePage] = address;
        u32 a = address;
        for (u16& word : cx4->cache[io.cachePage]) {
          // The wait is charged once for each two-byte word, so a full load at ROM wait 3 takes
          // 256 * 4 = 1024 cycles.
          cx4_step(cx4, cx4_bus_wait(cx4, a));
          // The low byte of an instruction word comes first.
          word = (u16)(cx4_bus_read(cx4, a) | cx4_bus_read(cx4, (a + 1) & kMask24) << 8);
          a = (a + 2) & kMask24;
        }
      }
    }
  }
  // Cleared on a hit, a load and a failure alike, so cx4_sync does not repeat the request.
  io.cacheEnable = 0;
  return ok;
}

// Stops the chip and, unless IRQs are disabled, records it twice: r.i shows in the status
// register, and irqPending is what cx4_irq_pending reports.
void cx4_halt(Cx4* cx4) {
  cx4->io.halt = 1;
  if (!cx4->io.irqDisable) {
    cx4->r.i = 1;
    cx4->irqPending = 1;
  }
}

// PC += 1; past the end of page 0 execution continues on page 1 at PB = P,
// past the end of page 1 the chip stops.
static void advance_pc(Cx4* cx4) {
  Cx4Io& io = cx4->io;
  cx4->r.pc++;
  // PC is 8 bits wide, so 0 after the increment means it wrapped from 255.
  if (cx4->r.pc != 0) return;
  if (io.cachePage == 1) {
    cx4_halt(cx4);
    return;
  }
  io.cachePage = 1;
  // A locked page 1 cannot be used to continue, so the chip stops before PB changes.
  if (io.pageLock[1]) {
    cx4_halt(cx4);
    return;
  }
  cx4->r.pb = (u16)(cx4->r.p & 0x7FFF);
  if (!cx4_cache(cx4)) cx4_halt(cx4);
}

// ---------------------------------------------------------------------------
// Register map

static const u32 kConstants[16] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0x800000, 0x7FFFFF,
                                   0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F, 0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};

// Only starts the access. cx4_step completes it when the count runs out, and data read arrives in
// MDR then.
static void start_bus(Cx4* cx4, bool reading, u8 waitStates) {
  Cx4Io& io = cx4->io;
  io.busEnable = 1;
  io.busReading = reading;
  io.busWriting = !reading;
  // The address is copied now, so the program may change MAR while the access is still pending.
  io.busAddress = cx4->r.mar & kMask24;
  io.busPending = (u8)(waitStates + 1);
}

// Not a pure read: 0x2E and 0x2F start a bus read from ROM or RAM timing and return 0. Unlisted
// numbers also return 0.
u32 cx4_read_register(Cx4* cx4, u8 number) {
  Cx4Regs& r = cx4->r;
  number &= 0x7F;
  // Two ranges name the same 16 registers: 0x65 and 0x75 are both GPR 5.
  if (number >= 0x60) return r.gpr[number & 0xF];
  if (number >= 0x50) return kConstants[number & 0xF];
  switch (number) {
    case 0x01: return (u32)(r.mul >> 24) & kMask24;
    case 0x02: return (u32)r.mul & kMask24;
    case 0x03: return r.mdr;
    case 0x08: return r.rom;
    case 0x0C: return r.ram;
    case 0x13: return r.mar;
    case 0x1C: return r.dpr;
    case 0x20: return r.pc;
    case 0x28: return r.p;
    case 0x2E: start_bus(cx4, true, cx4->io.romWait); return 0;
    case 0x2F: start_bus(cx4, true, cx4->io.ramWait); return 0;
    default: return 0;
  }
}

void cx4_write_register(Cx4* cx4, u8 number, u32 value) {
  Cx4Regs& r = cx4->r;
  number &= 0x7F;
  // Cutting the value here keeps the 24-bit rule for the registers written below.
  value &= kMask24;
  if (number >= 0x60) {
    r.gpr[number & 0xF] = value;
    return;
  }
  switch (number) {
    // MUL is written in halves, each keeping the other 24 bits.
    case 0x01: r.mul = (r.mul & kMask24) | (u64)value << 24; break;
    case 0x02: r.mul = (r.mul & ~(u64)kMask24) | value; break;
    case 0x03: r.mdr = value; break;
    case 0x08: r.rom = value; break;
    case 0x0C: r.ram = value; break;
    case 0x13: r.mar = value; break;
    case 0x1C: r.dpr = value; break;
    // Writing PC is a jump within the current bank, without the two extra cycles insn_jmp charges.
    case 0x20: r.pc = (u8)value; break;
    case 0x28: r.p = value & 0x7FFF; break;
    // The value is not used: the byte written comes from MDR. The constants at 0x50-0x5F have no
    // case, so writes to them do nothing.
    case 0x2E: start_bus(cx4, false, cx4->io.romWait); break;
    case 0x2F: start_bus(cx4, false, cx4->io.ramWait); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Arithmetic with flags

static void set_nz(Cx4Regs& r, u32 value) {
  r.n = (value >> 23) & 1;
  r.z = (value & kMask24) == 0;
}

// Both operands must already fit in 24 bits, so that a carry shows as a sum above 0xFFFFFF.
// 0xFFFFFF + 1 returns 0 with C and Z set; 0x7FFFFF + 1 gives 0x800000 with N and V set.
static u32 alg_add(Cx4Regs& r, u32 a, u32 b) {
  u32 sum = a + b;
  set_nz(r, sum);
  r.c = sum > kMask24;
  r.v = (((a ^ sum) & ~(a ^ b)) >> 23) & 1;
  return sum & kMask24;
}

// The overflow flag takes the same expression as for an addition.
static u32 alg_sub(Cx4Regs& r, u32 a, u32 b) {
  i32 diff = (i32)a - (i32)b;
  u32 d = (u32)diff;
  set_nz(r, d);
  // C set means no borrow, that is a >= b. 3 - 5 clears C, sets N and returns 0xFFFFFE.
  r.c = diff >= 0;
  r.v = (((a ^ d) & ~(a ^ b)) >> 23) & 1;
  return d & kMask24;
}

// The value is sign-extended first so that copies of bit 23 fill the top: 0x800000 shifted by 4
// gives 0xF80000.
static u32 alg_asr(Cx4Regs& r, u32 a, u32 s) {
  u32 out = s == 24 ? ((a & 0x800000) ? kMask24 : 0) : (u32)((i32)sext24(a) >> s) & kMask24;
  set_nz(r, out);
  return out;
}

static u32 alg_ror(Cx4Regs& r, u32 a, u32 s) {
  // The bits turn within 24, so a count of 0 or 24 leaves the value alone. 0x000001 turned by 1
  // gives 0x800000.
  u32 out = (s == 0 || s == 24) ? a : ((a >> s) | (a << (24 - s))) & kMask24;
  set_nz(r, out);
  return out;
}

// ---------------------------------------------------------------------------
// Control flow and memories

static void insn_jmp(Cx4* cx4, u16 word) {
  // Bit 9 of the word makes the jump a far one, taking the bank from P, so the program must load P
  // first. The new page is fetched by the next cx4_execute.
  if (word & 0x200) cx4->r.pb = (u16)(cx4->r.p & 0x7FFF);
  cx4->r.pc = (u8)word;
  // Added to the one cycle cx4_execute charges, so a taken jump costs 3 and one not taken costs 1.
  cx4_step(cx4, 2);
}

static void insn_jsr(Cx4* cx4, u16 word) {
  // The stack holds eight return addresses; a ninth nested call pushes the oldest one out.
  for (int k = 7; k > 0; k--) cx4->stack[k] = cx4->stack[k - 1];
  // cx4_execute has already advanced PC, so this is the instruction after the call.
  cx4->stack[0] = ((u32)cx4->r.pb << 8 | cx4->r.pc) & 0x7FFFFF;
  insn_jmp(cx4, word);
}

static void insn_rts(Cx4* cx4) {
  u32 v = cx4->stack[0];
  for (int k = 0; k < 7; k++) cx4->stack[k] = cx4->stack[k + 1];
  // Zeros move in from the bottom, so a return without a matching call goes to PB 0, PC 0.
  cx4->stack[7] = 0;
  cx4->r.pb = (u16)((v >> 8) & 0x7FFF);
  cx4->r.pc = (u8)v;
  cx4_step(cx4, 2);
}

static void insn_skip(Cx4* cx4, bool flag, u16 word) {
  // Bit 0 of the word is the flag value that causes the skip.
  if (flag != (bool)(word & 1)) return;
  // Goes through advance_pc so that a skip over the end of a page follows the same page change or
  // halt as normal flow.
  advance_pc(cx4);
  cx4_step(cx4, 1);
}

// Loads the data-ROM buffer and keeps the read statistics. The immediate form passes the whole
// word, and the mask picks the low ten bits: 0x7605 reads entry 0x205.
static void insn_rdrom(Cx4* cx4, u32 index) {
  index &= 0x3FF;
  cx4->rdromCount++;
  // One bit for each entry: index 517 sets bit 5 of byte 64.
  cx4->rdromBitmap[index >> 3] |= (u8)(1u << (index & 7));
  cx4->rdromBlocks[index >> 8]++;
  if (!cx4->rdromRangeValid) {
    cx4->rdromLowest = cx4->rdromHighest = (i32)index;
    cx4->rdromRangeValid = 1;
  } else {
    if ((i32)index < cx4->rdromLowest) cx4->rdromLowest = (i32)index;
    if ((i32)index > cx4->rdromHighest) cx4->rdromHighest = (i32)index;
  }
  if (!cx4->dataRomPresent && !cx4->rdromWarned) {
    cx4->rdromWarned = 1;
    fprintf(stderr,
            "[cx4] RDROM executed before the HG51B S169 data ROM was initialized —\n"
            "[cx4]   every result derived from the data ROM (division, roots, trigonometry) reads zeros;\n"
            "[cx4]   cx4_load_firmware must be called during cartridge initialisation.\n");
  }
  cx4->r.rom = cx4->dataRom[index] & kMask24;
}

// 0xC00-0xFFF mirror 0x800-0xBFF.
static u32 data_ram_index(u32 address) {
  address &= 0xFFF;
  // The array ends at 0xBFF, so the top quarter is folded down: 0xC10 reads 0x810.
  return address >= 0xC00 ? address - 0x400 : address;
}

static void rdram(Cx4* cx4, u32 address, u32 byte) {
  u32 shift = 8 * byte;
  // Replaces one byte of the RAM buffer and keeps the other two, so a 24-bit value takes three of
  // these reads.
  cx4->r.ram = (cx4->r.ram & ~(0xFFu << shift) & kMask24) | (u32)cx4->dataRam[data_ram_index(address)] << shift;
}

static void wrram(Cx4* cx4, u32 address, u32 byte) {
  cx4->dataRam[data_ram_index(address)] = (u8)(cx4->r.ram >> (8 * byte));
}

// ---------------------------------------------------------------------------
// Decode

// A shift count above 24 counts as 0.
static u32 shift_count(u32 v) {
  // The count has five bits, so 25-31 are possible and become 0. A count of 24 is kept, and it
  // empties A in a logical shift.
  v &= 0x1F;
  return v > 24 ? 0 : v;
}

// The top six bits select the operation. The next two, sel, choose a shift of A, a byte, a flag or
// a target register. A case that breaks gets N and Z set from A at the end; one that returns keeps
// the flags its own code left.
static void cx4_execute_opcode(Cx4* cx4, u16 word) {
  static const u8 shifts[4] = {0, 1, 8, 16};
  Cx4Regs& r = cx4->r;
  const u8 op = (u8)(word >> 8);
  const u8 imm = (u8)word;
  const u8 reg = word & 0x7F;
  const u32 sel = op & 3;
  // A moved left by 0, 1, 8 or 16 bits, the first operand of the arithmetic and logic cases. A
  // itself is unchanged.
  const u32 ash = (r.a << shifts[sel]) & kMask24;
  switch (op >> 2) {
    case 0x00: case 0x01: return;  // no operation
    case 0x02: insn_jmp(cx4, word); return;
    case 0x03: if (r.z) insn_jmp(cx4, word); return;
    case 0x04: if (r.c) insn_jmp(cx4, word); return;
    case 0x05: if (r.n) insn_jmp(cx4, word); return;
    case 0x06: if (r.v) insn_jmp(cx4, word); return;
    case 0x07:  // wait for the bus
      // Spending exactly the cycles left makes cx4_step finish the access, so MDR is ready for the
      // next instruction.
      if (cx4->io.busEnable) cx4_step(cx4, cx4->io.busPending);
      return;
    case 0x08: return;
    case 0x09: {
      const u8 flags[4] = {r.v, r.c, r.z, r.n};
      insn_skip(cx4, flags[sel] != 0, word);
      return;
    }
    case 0x0A: insn_jsr(cx4, word); return;
    case 0x0B: if (r.z) insn_jsr(cx4, word); return;
    case 0x0C: if (r.c) insn_jsr(cx4, word); return;
    case 0x0D: if (r.n) insn_jsr(cx4, word); return;
    case 0x0E: if (r.v) insn_jsr(cx4, word); return;
    case 0x0F: insn_rts(cx4); return;
    case 0x10: r.mar = (r.mar + 1) & kMask24; return;
    case 0x11: return;
    // This case and the next three are compares: the difference is thrown away and only the flags
    // stay. The first two subtract shifted A from the operand, the other two do the reverse.
    case 0x12: alg_sub(r, cx4_read_register(cx4, reg), ash); return;
    case 0x13: alg_sub(r, imm, ash); return;
    case 0x14: alg_sub(r, ash, cx4_read_register(cx4, reg)); return;
    case 0x15: alg_sub(r, ash, imm); return;
    case 0x16:
      // Sign extension from bit 7 or bit 15: 0x59 turns 0x80 into 0xFFFF80, and 0x5A turns 0x8000
      // into 0xFF8000.
      if (op == 0x59) {
        r.a = (u32)(i8)r.a & kMask24;
        set_nz(r, r.a);
      } else if (op == 0x5A) {
        r.a = (u32)(i16)r.a & kMask24;
      }
      return;
    case 0x17: return;
    case 0x18:
      switch (sel) {
        case 0: r.a = cx4_read_register(cx4, reg) & kMask24; break;
        case 1: r.mdr = cx4_read_register(cx4, reg) & kMask24; break;
        case 2: r.mar = cx4_read_register(cx4, reg) & kMask24; break;
        default: r.p = r.gpr[word & 0xF] & 0x7FFF; break;
      }
      return;
    case 0x19:
      switch (sel) {
        case 0: r.a = imm; break;
        case 1: r.mdr = imm; break;
        case 2: r.mar = imm; break;
        default: r.p = imm; break;
      }
      return;
    // There are three bytes in the buffer, so a selector of 3 does nothing.
    case 0x1A: if (sel != 3) rdram(cx4, r.a, sel); return;
    // The immediate is an offset from DPR, which itself is not changed.
    case 0x1B: if (sel != 3) rdram(cx4, imm + r.dpr, sel); return;
    case 0x1C: insn_rdrom(cx4, r.a); return;
    case 0x1D: insn_rdrom(cx4, word); return;
    case 0x1E: return;
    case 0x1F:
      // P is loaded in two parts, and the high one is cut to 7 bits to keep P within 15.
      if (op == 0x7C) r.p = (r.p & 0x7F00) | imm;
      else if (op == 0x7D) r.p = (r.p & 0xFF) | (u32)(imm & 0x7F) << 8;
      return;
    case 0x20: r.a = alg_add(r, ash, cx4_read_register(cx4, reg) & kMask24); return;
    case 0x21: r.a = alg_add(r, ash, imm); return;
    case 0x22: r.a = alg_sub(r, cx4_read_register(cx4, reg) & kMask24, ash); return;
    case 0x23: r.a = alg_sub(r, imm, ash); return;
    case 0x24: r.a = alg_sub(r, ash, cx4_read_register(cx4, reg) & kMask24); return;
    case 0x25: r.a = alg_sub(r, ash, imm); return;
    case 0x26:
      // Signed 24 by 24 bits into 48: -1 times 2 gives 0xFFFFFFFFFFFE. The flags are not touched.
      r.mul = (u64)((i64)(i32)sext24(r.a) * (i64)(i32)sext24(cx4_read_register(cx4, reg))) & 0xFFFFFFFFFFFFull;
      return;
    // The immediate counts as unsigned, 0 to 255, while A is still signed.
    case 0x27: r.mul = (u64)((i64)(i32)sext24(r.a) * (i64)imm) & 0xFFFFFFFFFFFFull; return;
    // Inverting also sets bits above 23; the mask after the switch removes them.
    case 0x28: r.a = ~cx4_read_register(cx4, reg) ^ ash; break;
    case 0x29: r.a = ~(ash ^ imm); break;
    case 0x2A: r.a = cx4_read_register(cx4, reg) ^ ash; break;
    case 0x2B: r.a = ash ^ imm; break;
    case 0x2C: r.a = ash & cx4_read_register(cx4, reg); break;
    case 0x2D: r.a = ash & imm; break;
    case 0x2E: r.a = cx4_read_register(cx4, reg) | ash; break;
    case 0x2F: r.a = ash | imm; break;
    case 0x30: case 0x31: {
      // Bit 2 of the opcode byte picks the source of the count: the word itself or a register.
      u32 s = shift_count(op & 4 ? word : cx4_read_register(cx4, reg));
      r.a = (r.a & kMask24) >> s;
      break;
    }
    case 0x32: case 0x33: {
      u32 s = shift_count(op & 4 ? word : cx4_read_register(cx4, reg));
      r.a = alg_asr(r, r.a & kMask24, s);
      return;
    }
    case 0x34: case 0x35: {
      u32 s = shift_count(op & 4 ? word : cx4_read_register(cx4, reg));
      r.a = alg_ror(r, r.a & kMask24, s);
      return;
    }
    case 0x36: case 0x37: {
      u32 s = shift_count(op & 4 ? word : cx4_read_register(cx4, reg));
      r.a = r.a << s;
      break;
    }
    case 0x38:
      if (op == 0xE0) cx4_write_register(cx4, reg, r.a);
      else if (op == 0xE1) cx4_write_register(cx4, reg, r.mdr);
      return;
    case 0x39: return;
    case 0x3A: if (sel != 3) wrram(cx4, r.a, sel); return;
    case 0x3B: if (sel != 3) wrram(cx4, imm + r.dpr, sel); return;
    case 0x3C: {
      u32 t = r.a;
      r.a = r.gpr[word & 0xF] & kMask24;
      r.gpr[word & 0xF] = t;
      return;
    }
    case 0x3D: return;
    case 0x3E: r.a = r.p = r.ram = r.dpr = 0; return;
    // The one remaining group is the stop instruction, which may also raise the IRQ.
    default: cx4_halt(cx4); return;
  }
  // The logic operations and the logical shifts land here: N and Z from A.
  r.a &= kMask24;
  set_nz(r, r.a);
}

// Runs one instruction. A page that cannot be loaded halts the chip before anything is fetched.
void cx4_execute(Cx4* cx4) {
  if (!cx4_cache(cx4)) {
    cx4_halt(cx4);
    return;
  }
  // Fetched before advance_pc, which may select or load another page.
  const u16 word = cx4->cache[cx4->io.cachePage & 1][cx4->r.pc];
  advance_pc(cx4);
  // Charged before the instruction acts, so an access that becomes due is visible to it, and one
  // it starts keeps its full count.
  cx4_step(cx4, 1);
  cx4->instructions++;
  cx4_execute_opcode(cx4, word);
}
