// HG51B instruction core: one instruction at a time on a running chip whose
// page 0 already holds the program (page address 0 = PB 0 with cache base 0).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/machine/cx4/cx4.h"
#include "runtime/machine/cx4/hg51b.h"

namespace {

// Owns the ROM and cartridge RAM a chip works on, together with the chip itself. The vectors are
// declared before the pointer, so they exist before cx4_create takes their addresses and outlive
// cx4_destroy. The chip keeps using these buffers: tests change them after construction and see
// the change through the bus. Tests set registers through r(), execute one word with run(), then
// check registers, flags and the cycle cost.
struct Chip {
  std::vector<u8> rom = std::vector<u8>(0x40000);
  std::vector<u8> ram = std::vector<u8>(0x2000);
  Cx4* cx4;
  Chip() {
    // Adding i >> 8 makes neighbouring 256-byte blocks differ, since i * 7 alone repeats every 256
    // bytes. For example rom[5] is 0x23, while rom[0x105] is 0x24.
    for (size_t i = 0; i < rom.size(); i++) rom[i] = (u8)(i * 7 + (i >> 8));
    cx4 = cx4_create(rom.data(), (u32)rom.size(), ram.data(), (u32)ram.size());
    cx4_synthesize_data_rom(cx4);
    cx4->io.halt = 0;
  }
  ~Chip() { cx4_destroy(cx4); }
  Cx4Regs& r() { return cx4->r; }
  // Runs the word at the current PC; returns the cycles it cost.
  i64 run(u16 word) {
    // Plants the word straight in the current cache page, so no ROM is involved. This holds only
    // while that page's address matches PB: a test that changes PB must also set pageAddress, or
    // cx4_execute loads another page over the planted word.
    cx4->cache[cx4->io.cachePage][cx4->r.pc] = word;
    // owed falls as the chip spends cycles, so the cost is the earlier value minus the later one.
    i64 before = cx4->owed;
    cx4_execute(cx4);
    return before - cx4->owed;
  }
  // Packs the flags in the bit order of the N, Z, C, V constants below. Each flag must hold 0 or
  // 1, or it would spill into its neighbour's bit. N and C set gives 8 + 2 = 10.
  u8 nzcv() const { return (u8)(cx4->r.n << 3 | cx4->r.z << 2 | cx4->r.c << 1 | cx4->r.v); }
  void set_nzcv(u8 f) {
    cx4->r.n = f >> 3 & 1;
    cx4->r.z = f >> 2 & 1;
    cx4->r.c = f >> 1 & 1;
    cx4->r.v = f & 1;
  }
};

enum : u8 { N = 8, Z = 4, C = 2, V = 1 };

// Words whose operand is a register use GPR0 (register 0x60).
TEST(Hg51b, AluGroupsSetAAndTheirFlags) {
  struct Case {
    const char* name;
    u16 word;
    u32 a, gpr0;
    // Starting flags are chosen so an untouched flag shows. The xnor row enters with C and V set
    // and must leave with both, because logic words change only N and Z.
    u8 flagsIn;
    // Shift counts up to 24 are honoured and 25 to 31 act as 0. Thus shr by 24 empties A, shr by
    // 25 leaves it as it was, and asr by 24 fills A with its sign.
    u32 aOut;
    // After a subtraction C means no borrow, and for reg - A and imm - A the V flag follows the
    // rule of an add. 5 - 7 gives 0xFFFFFE with C clear, and V set because two positive operands
    // met a negative result.
    u8 flagsOut;
  } cases[] = {
      {"add carries out to zero", 0x8060, 0xFFFFFF, 1, 0, 0, Z | C},
      {"add overflows into the sign", 0x8060, 0x7FFFFF, 1, 0, 0x800000, N | V},
      {"add A<<1 + reg", 0x8160, 0x400000, 1, 0, 0x800001, N},
      {"add A<<8 + imm", 0x8612, 0x123456, 0, C | V, 0x345612, 0},
      {"add A<<16 + imm cuts to 24 bits", 0x8701, 0x1234, 0, 0, 0x340001, 0},
      {"reg - A borrows", 0x8860, 7, 5, 0, 0xFFFFFE, N | V},
      {"imm - A", 0x8C03, 1, 0, 0, 2, C},
      {"A - reg", 0x9060, 0x10, 1, 0, 0x0F, C},
      {"A - imm to zero", 0x9405, 5, 0, 0, 0, Z | C},
      {"A<<8 - imm", 0x9601, 0x10, 0, 0, 0xFFF, C},
      {"cmp reg - A keeps A", 0x4860, 9, 9, N, 9, Z | C},
      {"cmp imm - A<<1; V as for an add", 0x4D04, 3, 0, 0, 3, N | V},
      {"cmp A - reg", 0x5060, 2, 1, 0, 2, C},
      {"cmp A - imm", 0x5405, 5, 0, 0, 5, Z | C},
      {"xnor reg", 0xA060, 0x00FF00, 0x0F0F0F, C | V, 0xF00FF0, N | C | V},
      {"xnor imm", 0xA4FF, 0xFFFF00, 0, 0, 0, Z},
      {"xor reg", 0xA860, 0x800001, 0x000001, 0, 0x800000, N},
      {"xor A<<8 imm", 0xAE0F, 0x8001, 0, 0, 0x80010F, N},
      {"and reg", 0xB060, 0xF0F0F0, 0x0F0F0F, 0, 0, Z},
      {"and imm clears N", 0xB4FF, 0x8000FF, 0, N, 0xFF, 0},
      {"or reg", 0xB860, 0x800000, 1, 0, 0x800001, N},
      {"or A<<16 imm", 0xBF01, 0x80, 0, 0, 0x800001, N},
      {"shr imm", 0xC404, 0x800010, 0, C, 0x080001, C},
      {"shr reg", 0xC060, 0x000100, 8, 0, 1, 0},
      {"shr by 24", 0xC418, 0x800000, 0, 0, 0, Z},
      {"shr by 25 counts as 0", 0xC419, 0x800000, 0, Z, 0x800000, N},
      {"shr by 31 on zero", 0xC41F, 0, 0, 0, 0, Z},
      {"asr imm", 0xCC04, 0x800010, 0, 0, 0xF80001, N},
      {"asr by 24, negative", 0xCC18, 0x800000, 0, 0, 0xFFFFFF, N},
      {"asr by 24, positive", 0xCC18, 0x7FFFFF, 0, 0, 0, Z},
      {"asr by 26 counts as 0", 0xC860, 0x800000, 26, 0, 0x800000, N},
      {"ror imm", 0xD404, 0x000012, 0, 0, 0x200001, 0},
      {"ror by 24", 0xD418, 0x123456, 0, 0, 0x123456, 0},
      {"ror reg by 28 counts as 0", 0xD060, 0x800000, 28, 0, 0x800000, N},
      {"shl imm", 0xDC04, 0x123456, 0, 0, 0x234560, 0},
      {"shl by 24", 0xDC18, 0x123456, 0, 0, 0, Z},
      {"shl by 30 counts as 0", 0xDC1E, 0x123456, 0, N, 0x123456, 0},
      {"sign-extend 8 bits", 0x5900, 0x001280, 0, 0, 0xFFFF80, N},
      {"sign-extend 8 bits, zero", 0x5900, 0x001200, 0, N, 0, Z},
      {"sign-extend 16 bits keeps flags", 0x5A00, 0x128000, 0, Z, 0xFF8000, Z},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh chip per row keeps flags and registers of one case from leaking into the next.
    Chip chip;
    chip.r().a = c.a;
    chip.r().gpr[0] = c.gpr0;
    chip.set_nzcv(c.flagsIn);
    EXPECT_EQ(chip.run(c.word), 1);
    EXPECT_EQ(chip.r().a, c.aOut);
    EXPECT_EQ(chip.nzcv(), c.flagsOut);
  }
}

// Words the decode leaves unused cost their fetch and change nothing else.
TEST(Hg51b, UnusedWordsOnlyAdvanceThePc) {
  // High bytes only; the loop joins each with the low byte 0x65. That is GPR5 as a register number
  // and nonzero as an immediate, so a word wrongly decoded as an operation has something visible
  // to move.
  const u8 highs[] = {0x00, 0x03, 0x04, 0x07, 0x20, 0x23, 0x44, 0x47, 0x58, 0x5B, 0x5F, 0x6B, 0x6F,
                      0x78, 0x7B, 0x7E, 0x7F, 0xE2, 0xE7, 0xEB, 0xEF, 0xF4, 0xF7};
  for (u8 high : highs) {
    SCOPED_TRACE(high);
    Chip chip;
    Cx4Regs& r = chip.r();
    r.a = 0x123456;
    r.mdr = 0x65;
    r.ram = 0xABCDEF;
    r.dpr = 0x10;
    // Gives the GPRs distinct values, so a copy or swap between two of them would show.
    for (u32 k = 0; k < 16; k++) r.gpr[k] = 0x10101 * k;
    chip.set_nzcv(N | C);
    r.pc = 0x40;
    // The expected state is the state before the run with only PC moved on. Take the snapshot
    // after all setup, or the setup itself would count as a difference.
    Cx4Regs before = r;
    before.pc = 0x41;
    EXPECT_EQ(chip.run((u16)(high << 8 | 0x65)), 1);
    EXPECT_EQ(memcmp(&r, &before, sizeof(r)), 0);
    // ASSERT ends the test at the first changed byte instead of reporting each one. It relies on a
    // new chip's data RAM being zero.
    for (u8 b : chip.cx4->dataRam) ASSERT_EQ(b, 0);
    EXPECT_EQ(chip.cx4->io.halt, 0);
  }
}

// The 48-bit product is read back as its upper 24 bits in register 0x01 and its lower 24 in 0x02.
// -2 x 3 = -6 is 0xFFFFFFFFFFFA, which splits into 0xFFFFFF and 0xFFFFFA.
TEST(Hg51b, MultiplierIsSigned24By24Into48Bits) {
  struct Case {
    u16 word;
    u32 a, gpr0;
    u32 high, low;
  } cases[] = {
      {0x9860, 0xFFFFFE, 3, 0xFFFFFF, 0xFFFFFA},         // -2 x 3
      {0x9860, 0x800000, 0x800000, 0x400000, 0x000000},  // -2^23 x -2^23
      {0x9C10, 0x800000, 0, 0xFFFFF8, 0x000000},         // -2^23 x 16
      {0x9CFF, 0x7FFFFF, 0, 0x00007F, 0x7FFF01},         // imm is unsigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    Chip chip;
    chip.r().a = c.a;
    chip.r().gpr[0] = c.gpr0;
    // None of the products is zero, so a multiply that updated the flags would clear Z and be
    // caught.
    chip.set_nzcv(Z);
    chip.run(c.word);
    EXPECT_EQ(cx4_read_register(chip.cx4, 0x01), c.high);
    EXPECT_EQ(cx4_read_register(chip.cx4, 0x02), c.low);
    EXPECT_EQ(chip.nzcv(), Z) << "flags unchanged";
  }
}

// Writes each register from A, then reads it back through A. Registers that drop bits or ignore
// writes therefore have a read value different from the one written: 0x28 keeps 15 bits, 0x50 and
// 0x5F stay constant, and 0x04 and 0x4F read 0.
TEST(Hg51b, RegisterMapReadsAndWrites) {
  struct Case {
    u8 number;
    u32 write, read;
  } cases[] = {
      {0x01, 0xABCDEF, 0xABCDEF}, {0x02, 0x123456, 0x123456}, {0x03, 0x0000FF, 0x0000FF},
      {0x08, 0x654321, 0x654321}, {0x0C, 0x111111, 0x111111}, {0x13, 0xC08000, 0xC08000},
      {0x1C, 0x000ABC, 0x000ABC}, {0x20, 0x123456, 0x81},  // PC past the reading word
          {0x28, 0xFFFFFF, 0x7FFF},
      {0x04, 0x123456, 0},        {0x4F, 0x123456, 0},        {0x60, 0xFFFFFF, 0xFFFFFF},
      {0x7F, 0x000042, 0x000042}, {0x50, 0x123456, 0x000000}, {0x5F, 0x123456, 0x00FEFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Chip chip;
    chip.r().a = c.write;
    chip.r().pc = 0x40;
    chip.run((u16)(0xE000 | c.number));  // register = A
    // Overwrites A with a value no row expects, so a read that does nothing cannot pass on what
    // the write left there.
    chip.r().a = 0xDEAD;
    // Register 0x20 reads as 0x81 because PC has already moved past the word at 0x80 when the
    // operand is taken.
    chip.r().pc = 0x80;
    chip.run((u16)(0x6000 | c.number));  // A = register
    EXPECT_EQ(chip.r().a, c.read);
  }
  const u32 constants[16] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0x800000, 0x7FFFFF,
                             0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F, 0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};
  Chip chip;
  for (u8 k = 0; k < 16; k++) EXPECT_EQ(cx4_read_register(chip.cx4, (u8)(0x50 + k)), constants[k]) << (int)k;
  chip.r().gpr[3] = 0x777;
  EXPECT_EQ(cx4_read_register(chip.cx4, 0x73), 0x777u) << "0x70-0x7F mirror the GPRs";
}

// One chip runs the whole sequence, so later steps depend on registers left by earlier ones. P
// changes along the way but PB does not, which keeps page 0 valid for run().
TEST(Hg51b, MovesLoadsAndPageRegister) {
  Chip chip;
  Cx4Regs& r = chip.r();
  r.gpr[5] = 0xABCDEF;
  chip.set_nzcv(N | C);
  chip.run(0x6065);  // A = GPR5
  EXPECT_EQ(r.a, 0xABCDEFu);
  chip.run(0x6165);  // MDR = GPR5
  EXPECT_EQ(r.mdr, 0xABCDEFu);
  chip.run(0x6265);  // MAR = GPR5
  EXPECT_EQ(r.mar, 0xABCDEFu);
  chip.run(0x6305);  // P = GPR5 & 0x7FFF
  EXPECT_EQ(r.p, 0x4DEFu);
  chip.run(0x6412);
  EXPECT_EQ(r.a, 0x12u);
  chip.run(0x6534);
  EXPECT_EQ(r.mdr, 0x34u);
  chip.run(0x6656);
  EXPECT_EQ(r.mar, 0x56u);
  chip.run(0x6778);
  EXPECT_EQ(r.p, 0x78u);
  r.p = 0x7FFF;
  chip.run(0x7C12);  // low byte of P
  EXPECT_EQ(r.p, 0x7F12u);
  // 0xFF is cut to 0x7F, which P's high byte already holds, so the value stays 0x7F12. The next
  // word, writing 1, proves that the byte is really replaced.
  chip.run(0x7DFF);  // high byte of P, 7 bits
  EXPECT_EQ(r.p, 0x7F12u);
  chip.run(0x7D01);
  EXPECT_EQ(r.p, 0x0112u);
  r.mar = 0xFFFFFF;
  chip.run(0x4000);
  EXPECT_EQ(r.mar, 0u) << "MAR += 1 wraps at 24 bits";
  r.a = 0x111111;
  r.gpr[2] = 0x222222;
  chip.run(0xF002);
  EXPECT_EQ(r.a, 0x222222u);
  EXPECT_EQ(r.gpr[2], 0x111111u);
  // A and P are still nonzero from the steps above, so only these two need a value before the word
  // that clears all four. The OR below is zero only if each of them is.
  r.ram = r.dpr = 0x55;
  chip.run(0xF800);
  EXPECT_EQ(r.a | r.p | r.ram | r.dpr, 0u);
  EXPECT_EQ(chip.nzcv(), N | C) << "moves keep the flags";
  r.mdr = 0x42;
  chip.run(0xE165);  // GPR5 = MDR
  EXPECT_EQ(r.gpr[5], 0x42u);
}

// Control flow from PC 0x20 of page 0 (PB 0).
TEST(Hg51b, JumpsCallsAndSkipsWithTheirCycles) {
  struct Case {
    const char* name;
    u16 word;
    u8 flags;
    // A skip tests its flag against bit 0 of the word: 0x2401 skips when V is 1, 0x2500 when C is
    // 0. Skipping lands on 0x22 instead of 0x21.
    u8 pcOut;
    u16 pbOut;
    i64 cycles;
  } cases[] = {
      {"jmp", 0x0810, 0, 0x10, 0, 3},
      {"jmp far takes PB from P", 0x0A10, 0, 0x10, 5, 3},
      {"jz taken", 0x0C10, Z, 0x10, 0, 3},
      {"jz not taken", 0x0C10, N | C | V, 0x21, 0, 1},
      {"jc taken", 0x1010, C, 0x10, 0, 3},
      {"jc not taken", 0x1010, Z, 0x21, 0, 1},
      {"jn taken far", 0x1610, N, 0x10, 5, 3},
      {"jn not taken", 0x1410, 0, 0x21, 0, 1},
      {"jv taken", 0x1810, V, 0x10, 0, 3},
      {"jv not taken", 0x1810, 0, 0x21, 0, 1},
      {"skip on V set", 0x2401, V, 0x22, 0, 2},
      {"no skip on V clear", 0x2401, 0, 0x21, 0, 1},
      {"skip on C clear", 0x2500, 0, 0x22, 0, 2},
      {"no skip on C set", 0x2500, C, 0x21, 0, 1},
      {"skip on Z set", 0x2601, Z, 0x22, 0, 2},
      {"skip on N set", 0x2701, N, 0x22, 0, 2},
      {"no skip on N clear", 0x2701, 0, 0x21, 0, 1},
      {"jsr", 0x2830, 0, 0x30, 0, 3},
      {"jsr if Z not taken", 0x2C30, 0, 0x21, 0, 1},
      {"jsr if C taken", 0x3030, C, 0x30, 0, 3},
      {"jsr if N taken", 0x3430, N, 0x30, 0, 3},
      {"jsr if V taken", 0x3830, V, 0x30, 0, 3},
      {"no operation", 0x0000, 0, 0x21, 0, 1},
      {"wait without a bus transfer", 0x1C00, 0, 0x21, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chip chip;
    chip.r().pc = 0x20;
    chip.r().p = 5;
    chip.set_nzcv(c.flags);
    EXPECT_EQ(chip.run(c.word), c.cycles);
    EXPECT_EQ(chip.r().pc, c.pcOut);
    EXPECT_EQ(chip.r().pb, c.pbOut);
    // Only the taken calls in the table go to 0x30, so the target also tells whether a return
    // address, 0x20 + 1, must have been pushed.
    bool called = c.pcOut == 0x30;
    EXPECT_EQ(chip.cx4->stack[0], called ? 0x21u : 0u) << "return address";
  }
}

TEST(Hg51b, StackKeepsEightReturnAddresses) {
  Chip chip;
  Cx4Regs& r = chip.r();
  r.pb = 0x7FFF;
  // Relabels page 0 as the page for PB 0x7FFF, so run() finds a cache hit instead of loading from
  // the bus.
  chip.cx4->io.pageAddress[0] = (0x7FFF * 512) & 0xFFFFFF;
  // Nine calls overfill the eight entries. Call k sits at 0x10 * k and pushes 0x10 * k + 1, so the
  // newest entry ends in 0x81, the oldest survivor in 0x11, and the 0x01 of the first call is
  // lost.
  for (int k = 0; k < 9; k++) {
    r.pc = (u8)(0x10 * k);
    chip.run(0x2800 | (u8)(0x10 * k + 0x08));
  }
  EXPECT_EQ(chip.cx4->stack[0], 0x7FFF81u) << "23 bits: (PB << 8 | PC) & 0x7FFFFF";
  EXPECT_EQ(chip.cx4->stack[7], 0x7FFF11u) << "the first return address fell off";
  // Returning takes entry 0 and moves the others down by one, with 0 filling the last entry.
  EXPECT_EQ(chip.run(0x3C00), 3);
  EXPECT_EQ(r.pb, 0x7FFF);
  EXPECT_EQ(r.pc, 0x81);
  EXPECT_EQ(chip.cx4->stack[6], 0x7FFF11u);
  EXPECT_EQ(chip.cx4->stack[7], 0u);
}

TEST(Hg51b, HaltRaisesTheIrqUnlessDisabled) {
  for (u8 disabled : {0, 1}) {
    SCOPED_TRACE(disabled);
    Chip chip;
    chip.cx4->io.irqDisable = disabled;
    chip.run(0xFC00);
    EXPECT_EQ(chip.cx4->io.halt, 1);
    EXPECT_EQ(cx4_irq_pending(chip.cx4), disabled ? 0 : 1);
    EXPECT_EQ(chip.r().i, disabled ? 0 : 1);
  }
}

// An address is cut to 12 bits, and 0xC00-0xFFF falls back onto 0x800-0xBFF. So 0x1BFF becomes
// 0xBFF, 0xD00 becomes 0x900, and 0xFF8 + 0x10 = 0x1008 becomes 0x008.
TEST(Hg51b, DataRamAccessMirrorsTheTopQuarter) {
  struct Case {
    const char* name;
    u16 word;
    u32 a, dpr;
    u32 index;
    u8 byte;  // which byte of the RAM buffer
  } cases[] = {
      {"A low byte", 0xE800, 0x005, 0, 0x005, 0},
      {"A middle byte", 0xE900, 0x1BFF, 0, 0xBFF, 1},
      {"A high byte at 0xD00", 0xEA00, 0xD00, 0, 0x900, 2},
      {"DPR + imm wraps at 12 bits", 0xEC10, 0, 0xFF8, 0x008, 0},
      {"DPR + imm in the mirror", 0xEE00, 0, 0xC01, 0x801, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chip chip;
    Cx4Regs& r = chip.r();
    r.a = c.a;
    r.dpr = c.dpr;
    r.ram = 0x123456;
    chip.run(c.word);  // WRRAM
    const u8 expect = (u8)(0x123456 >> (8 * c.byte));
    EXPECT_EQ(chip.cx4->dataRam[c.index], expect);
    // All ones make the untouched bytes visible: reading byte 1 back must give 0xFF34FF, with only
    // the addressed byte replaced.
    r.ram = 0xFFFFFF;
    // Each write word has its read counterpart 0x8000 below it, for example 0xE900 and 0x6900.
    chip.run((u16)(c.word - 0x8000));  // RDRAM of the same byte
    EXPECT_EQ(r.ram, (0xFFFFFFu & ~(0xFFu << (8 * c.byte))) | (u32)expect << (8 * c.byte));
  }
}

TEST(Hg51b, DataRomReadsCountTheirIndexes) {
  Chip chip;
  Cx4* cx4 = chip.cx4;
  // Starting at -1 proves that the call writes both bounds, which are 0 while nothing has been
  // read.
  i32 lo = -1, hi = -1;
  cx4_rdrom_index_range(cx4, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  // Only the low 10 bits index the table, so 0x1403 selects entry 3.
  chip.r().a = 0x1403;
  chip.run(0x7000);
  EXPECT_EQ(chip.r().rom, 0x2AAAAAu) << "entry 3 = 0x800000 / 3";
  chip.run(0x7640);
  EXPECT_EQ(chip.r().rom, 0xB504F3u);
  chip.run(0x77FF);
  EXPECT_EQ(chip.r().rom, cx4->dataRom[0x3FF]);
  chip.run(0x7640);
  EXPECT_EQ(cx4_rdrom_hits(cx4), 4u);
  EXPECT_EQ(cx4_rdrom_distinct(cx4), 3u);
  // A block is 256 entries. The reads hit 3, 0x240 twice and 0x3FF, which is one in block 0, two
  // in block 2 and one in block 3. Block 4 lies past the 10-bit index and must report 0.
  const u32 blocks[5] = {1, 0, 2, 1, 0};
  for (u32 b = 0; b < 5; b++) EXPECT_EQ(cx4_rdrom_block_hits(cx4, b), blocks[b]) << b;
  cx4_rdrom_index_range(cx4, &lo, &hi);
  EXPECT_EQ(lo, 3);
  EXPECT_EQ(hi, 0x3FF);
}

// The chip's bus: ROM as LoROM with banks $C0-$FF whole, cartridge RAM at
// banks $70-$77, its own data RAM and registers in the low banks' window.
TEST(Hg51b, BusMap) {
  Chip chip;
  Cx4* cx4 = chip.cx4;
  chip.ram[0x1234] = 0x5A;
  // Bank $71 starts 0x8000 into cartridge RAM, and the offset wraps at the 0x2000 bytes present,
  // so $71:0034 reaches ram[0x34].
  chip.ram[0x8000 % 0x2000 + 0x34] = 0x6B;
  cx4->dataRam[0x123] = 0x7C;
  // The register window gives each GPR three bytes, low byte first. GPR1 takes 0x7F83-0x7F85, so
  // 0x7F84 reads its middle byte, 0xAB.
  cx4->r.gpr[1] = 0x00AB00;
  struct Case {
    u32 address;
    int value;
    // Cycles for one access: 4 for ROM and cartridge RAM, 1 for internal or unmapped addresses. It
    // also tells a mapped zero from an unmapped one, since rom[0] is itself 0.
    u32 wait;
  } cases[] = {
      {0x008000, chip.rom[0], 4},
      {0x01FFFF, chip.rom[0xFFFF], 4},
      {0x818123, chip.rom[0x8123], 4},
      {0xC01234, chip.rom[0x1234], 4},
      {0xC18000, chip.rom[0x8000], 4},
      {0xFF0000, chip.rom[0x7F8000 % 0x40000], 4},
      {0x401234, 0, 1},
      {0x701234, 0x5A, 4},
      {0x710034, 0x6B, 4},
      {0x708000, 0, 1},
      {0x006123, 0x7C, 1},
      {0x807123, 0x7C, 1},
      {0x007F84, 0xAB, 1},
      {0x006F84, 0xAB, 1},
      {0x000000, 0, 1},
      {0x7E0000, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(cx4_bus_read(cx4, c.address), c.value);
    EXPECT_EQ(cx4_bus_wait(cx4, c.address), c.wait);
  }
  cx4_bus_write(cx4, 0x721234, 0x99);
  EXPECT_EQ(chip.ram[0x1234], 0x99) << "RAM offset modulo its size";
  cx4_bus_write(cx4, 0x008000, 0x99);
  EXPECT_NE(chip.rom[0], 0x99);
  cx4_bus_write(cx4, 0x807FC1, 0xCD);
  EXPECT_EQ(cx4->r.gpr[0], 0x00CD00u) << "register window writes";
}

// Starting a transfer does not stall the chip: later words run while the count goes down, and the
// data arrives only when it reaches zero.
TEST(Hg51b, BusTransfersCompleteAfterTheirWait) {
  Chip chip;
  Cx4Regs& r = chip.r();
  chip.cx4->io.romWait = 2;
  r.mar = 0x008005;
  r.a = 0;
  chip.run(0x602E);  // A = register 0x2E: starts a read with ROM waits
  EXPECT_EQ(r.a, 0u);
  EXPECT_TRUE(cx4_owns_bus(chip.cx4));
  EXPECT_EQ(chip.cx4->io.busPending, 3) << "ROM wait states + 1, counted after the fetch";
  EXPECT_EQ(chip.run(0x1C00), 3) << "WAIT charges the rest";
  EXPECT_FALSE(cx4_owns_bus(chip.cx4));
  EXPECT_EQ(r.mdr, chip.rom[5]);

  r.mar = 0x700010;
  // Wider than a byte on purpose: only the low byte, 0xEE, may reach the RAM.
  r.mdr = 0x1EE;
  chip.run(0xE02F);  // register 0x2F = A: a write with RAM waits (3 + 1)
  EXPECT_EQ(chip.ram[0x10], 0);
  // The write needs 4 cycles and each of these words spends 1, so RAM is still unchanged after
  // three and written by the fourth.
  for (int k = 0; k < 3; k++) chip.run(0x0000);
  EXPECT_EQ(chip.ram[0x10], 0);
  chip.run(0x0000);
  EXPECT_EQ(chip.ram[0x10], 0xEE);
}

// Program from ROM at $00:8000 (cache base), page size 512 bytes.
struct PagedChip : Chip {
  PagedChip() {
    cx4->io.cacheBase = 0x008000;
    // 0xFFFFFF is not the start of any page the tests ask for, so both cache pages begin as
    // misses.
    cx4->io.pageAddress[0] = cx4->io.pageAddress[1] = 0xFFFFFFFF & 0xFFFFFF;
    // Each little-endian word holds its own place, with PB in the high byte and PC in the low one.
    // The word at PB 2, PC 0x10 is 0x0210, so a loaded page can be recognised by its contents.
    // 0x1000 bytes cover PB 0 to 7.
    for (u32 k = 0; k < 0x1000; k += 2) {
      rom[k] = (u8)(k >> 1);
      rom[k + 1] = (u8)(k >> 9);  // no operation words numbered by their place
    }
  }
};

TEST(Hg51b, ProgramCachePagesLoadFromTheBus) {
  PagedChip chip;
  Cx4* cx4 = chip.cx4;
  i64 before = cx4->owed;
  cx4_execute(cx4);
  EXPECT_EQ(before - cx4->owed, 256 * 4 + 1) << "256 words at ROM wait 3, then the fetch";
  EXPECT_EQ(cx4->io.cachePage, 1) << "page 0 was current; both missed, so the other page loaded";
  EXPECT_EQ(cx4->io.pageAddress[1], 0x008000u);
  EXPECT_EQ(cx4->cache[cx4->io.cachePage][0x10], 0x0010);
  EXPECT_EQ(cx4->r.pc, 1);
  // Another PB while the other page is free: the other page loads.
  u8 first = cx4->io.cachePage;
  // The wanted page starts at cacheBase + PB * 512, here 0x8000 + 0x400 = 0x8400.
  cx4->r.pb = 2;
  cx4->r.pc = 0x10;
  cx4_execute(cx4);
  EXPECT_NE(cx4->io.cachePage, first);
  EXPECT_EQ(cx4->io.pageAddress[cx4->io.cachePage], 0x008400u);
  EXPECT_EQ(cx4->cache[cx4->io.cachePage][0x10], 0x0210);
  // Back to PB 0: the first page still holds it, no load.
  cx4->r.pb = 0;
  before = cx4->owed;
  cx4_execute(cx4);
  EXPECT_EQ(cx4->io.cachePage, first);
  EXPECT_EQ(before - cx4->owed, 1);
}

// Running off page 0 continues at PC 0 of page 1 with PB taken from P. With P = 3 that page must
// hold 0x8000 + 3 * 512 = 0x8600; if it does not, it is loaded at 4 cycles a word.
TEST(Hg51b, EndOfPageZeroContinuesOnPageOneAtP) {
  {
    SCOPED_TRACE("page 1 already holds page P");
    PagedChip chip;
    Cx4* cx4 = chip.cx4;
    cx4->io.cachePage = 0;
    cx4->io.pageAddress[0] = 0x008000;
    cx4->io.pageAddress[1] = 0x008600;
    cx4->r.p = 3;
    cx4->r.pc = 0xFF;
    // Written directly instead of through run(), so that an instruction with a visible result
    // occupies the last slot of the page.
    cx4->cache[0][0xFF] = 0x6477;  // A = 0x77
    i64 before = cx4->owed;
    cx4_execute(cx4);
    EXPECT_EQ(before - cx4->owed, 1);
    EXPECT_EQ(cx4->r.a, 0x77u);
    EXPECT_EQ(cx4->io.cachePage, 1);
    EXPECT_EQ(cx4->r.pb, 3);
    EXPECT_EQ(cx4->r.pc, 0);
    EXPECT_EQ(cx4->io.halt, 0);

    // The last word of page 1 still runs, then the chip halts and raises the IRQ.
    cx4->r.pc = 0xFF;
    cx4->cache[1][0xFF] = 0x6455;
    cx4_execute(cx4);
    EXPECT_EQ(cx4->r.a, 0x55u);
    EXPECT_EQ(cx4->io.halt, 1);
    EXPECT_EQ(cx4_irq_pending(cx4), 1);
  }
  {
    SCOPED_TRACE("page 1 holds another address: page P is loaded");
    PagedChip chip;
    Cx4* cx4 = chip.cx4;
    cx4->io.cachePage = 0;
    cx4->io.pageAddress[0] = 0x008000;
    cx4->r.p = 3;
    cx4->r.pc = 0xFF;
    cx4->cache[0][0xFF] = 0x6477;
    i64 before = cx4->owed;
    cx4_execute(cx4);
    EXPECT_EQ(before - cx4->owed, 1 + 256 * 4);
    EXPECT_EQ(cx4->r.a, 0x77u) << "the last word of page 0 still runs";
    EXPECT_EQ(cx4->r.pb, 3);
    EXPECT_EQ(cx4->r.pc, 0);
    EXPECT_EQ(cx4->io.pageAddress[cx4->io.cachePage], 0x008600u);
    EXPECT_EQ(cx4->cache[cx4->io.cachePage][0x10], 0x0310);
    EXPECT_EQ(cx4->io.halt, 0);
  }
}

// A locked page may be used on a match but is not overwritten. When no page is free to take the
// needed code, the chip halts.
TEST(Hg51b, LockedPagesStopTheChip) {
  {
    SCOPED_TRACE("page 1 locked at the end of page 0");
    PagedChip chip;
    Cx4* cx4 = chip.cx4;
    cx4->io.cachePage = 0;
    cx4->io.pageAddress[0] = 0x008000;
    cx4->io.pageLock[1] = 1;
    cx4->r.pc = 0xFF;
    cx4_execute(cx4);
    EXPECT_EQ(cx4->io.halt, 1);
    EXPECT_EQ(cx4->io.cachePage, 1);
  }
  {
    SCOPED_TRACE("both pages locked, neither matching");
    PagedChip chip;
    Cx4* cx4 = chip.cx4;
    cx4->io.pageLock[0] = cx4->io.pageLock[1] = 1;
    cx4->r.a = 0x1234;
    i64 before = cx4->owed;
    // The halt comes before the fetch, so no cycle is charged and no instruction counted, yet the
    // interrupt is still raised.
    cx4_execute(cx4);
    EXPECT_EQ(cx4->io.halt, 1);
    EXPECT_EQ(before, cx4->owed) << "nothing ran";
    EXPECT_EQ(cx4_instructions_executed(cx4), 0u);
    EXPECT_EQ(cx4_irq_pending(cx4), 1);
  }
  {
    SCOPED_TRACE("the current page locked: the other one loads");
    PagedChip chip;
    Cx4* cx4 = chip.cx4;
    // Page 1 is current and page 0 is locked. A miss would normally fill the page that is not
    // current, but the lock rules that out, so page 1 itself is reloaded and the chip keeps
    // running.
    cx4->io.cachePage = 1;
    cx4->io.pageLock[0] = 1;
    cx4_execute(cx4);
    EXPECT_EQ(cx4->io.halt, 0);
    EXPECT_EQ(cx4->io.cachePage, 1);
    EXPECT_EQ(cx4->io.pageAddress[1], 0x008000u);
  }
}

}  // namespace
