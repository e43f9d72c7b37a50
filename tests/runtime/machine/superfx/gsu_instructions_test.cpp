// GSU instruction families run as small hand-encoded programs: results,
// SFR flags, prefixes, branches with their delay slot, RAM and ROM access.
#include "tests/runtime/machine/superfx/gsu_asm.h"

namespace {

using namespace gsu;

// These short names keep the case tables readable. STOP also raises the IRQ bit in SFR, so results
// are compared through kFlags and show the arithmetic flags alone.
constexpr u16 Z = kSfrZ, CY = kSfrCy, S = kSfrS, OV = kSfrOv;
constexpr u16 kFlags = Z | CY | S | OV;

// The registers and flags go in through the CPU's register window, and one destination register is
// checked afterwards. The destination is explicit because TO, WITH, LINK and LMULT write elsewhere
// than R0.
struct AluCase {
  const char* name;
  std::vector<std::pair<int, u16>> regs;  // set before the run
  // Written to $3030 as a single byte, so only flags in the low half of SFR can be preset.
  u16 flagsIn;                            // SFR flags before the run
  Code code;
  int dest;  // register checked
  u16 value;
  u16 flags;  // expected Z/CY/S/OV
};

TEST_F(GsuTest, ArithmeticLogicAndShifts) {
  // Carry means "no borrow" in the subtractions: 5 - 7 gives 0xFFFE with CY clear, and SBC with CY
  // clear takes one more, 5 - 2 - 1 = 2. For the multiplies, 0x4AAA * 0xDAAB signed is 0xF51CA38E:
  // the high word goes to the destination, the low word to R4 for LMULT, and CY is bit 15 of the
  // low word. MERGE sets Z here although 0xA53C is not zero. In the last case a TO that outlived
  // its instruction would send the second ADD to R3 and leave R0 at 0.
  const AluCase cases[] = {
      {"ADD overflow", {{0, 0x7FFF}, {2, 1}}, 0, {0x52}, 0, 0x8000, S | OV},
      {"ADD carry to zero", {{0, 0xFFFF}, {2, 1}}, 0, {0x52}, 0, 0x0000, Z | CY},
      {"ADC with carry", {{0, 1}, {2, 1}}, CY, alt1() + op(0x52), 0, 3, 0},
      {"ADD #15", {{0, 1}}, 0, alt2() + op(0x5F), 0, 16, 0},
      {"ADC #1 with carry", {{0, 0xFFFE}}, CY, alt3() + op(0x51), 0, 0, Z | CY},
      {"SUB borrow", {{0, 5}, {1, 7}}, 0, {0x61}, 0, 0xFFFE, S},
      {"SUB signed overflow", {{0, 0x8000}, {1, 1}}, 0, {0x61}, 0, 0x7FFF, CY | OV},
      {"SBC without carry", {{0, 5}, {2, 2}}, 0, alt1() + op(0x62), 0, 2, CY},
      {"SUB #3", {{0, 3}}, 0, alt2() + op(0x63), 0, 0, Z | CY},
      {"CMP keeps the register", {{0, 5}, {3, 5}}, 0, alt3() + op(0x63), 0, 5, Z | CY},
      {"ALT2 then ALT1 is ALT3 (CMP)", {{0, 4}, {3, 5}}, 0, alt2() + alt1() + op(0x63), 0, 4, S},
      {"AND", {{0, 0xF0F0}, {1, 0x8F00}}, 0, {0x71}, 0, 0x8000, S},
      {"BIC", {{0, 0xF0F0}, {1, 0x00F0}}, 0, alt1() + op(0x71), 0, 0xF000, S},
      {"AND #6", {{0, 0x00F3}}, 0, alt2() + op(0x76), 0, 0x0002, 0},
      {"BIC #3", {{0, 0x0003}}, 0, alt3() + op(0x73), 0, 0, Z},
      {"OR", {{0, 0x0F00}, {1, 0x00F0}}, 0, {0xC1}, 0, 0x0FF0, 0},
      {"XOR", {{0, 0xFFFF}, {1, 0x0FF0}}, 0, alt1() + op(0xC1), 0, 0xF00F, S},
      {"OR #9", {{0, 0x0100}}, 0, alt2() + op(0xC9), 0, 0x0109, 0},
      {"XOR #1", {{0, 0x0001}}, 0, alt3() + op(0xC1), 0, 0, Z},
      {"NOT", {{0, 0x00FF}}, 0, {0x4F}, 0, 0xFF00, S},
      {"LSR", {{0, 0x8001}}, 0, {0x03}, 0, 0x4000, CY},
      {"ROL through carry", {{0, 0x8000}}, CY, {0x04}, 0, 0x0001, CY},
      {"ROR through carry", {{0, 0x0001}}, CY, {0x97}, 0, 0x8000, S | CY},
      {"ASR", {{0, 0x8001}}, 0, {0x96}, 0, 0xC000, S | CY},
      {"ASR of -1", {{0, 0xFFFF}}, 0, {0x96}, 0, 0xFFFF, S | CY},
      {"DIV2 of -1", {{0, 0xFFFF}}, 0, alt1() + op(0x96), 0, 0, Z | CY},
      {"DIV2 of -3", {{0, 0xFFFD}}, 0, alt1() + op(0x96), 0, 0xFFFE, S | CY},
      {"SWAP", {{0, 0x12F0}}, 0, {0x4D}, 0, 0xF012, S},
      {"SEX", {{0, 0x1280}}, 0, {0x95}, 0, 0xFF80, S},
      {"LOB", {{0, 0x1280}}, 0, {0x9E}, 0, 0x0080, S},
      {"HIB", {{0, 0x8012}}, 0, {0xC0}, 0, 0x0080, S},
      {"MULT signed", {{0, 0x00FE}, {1, 3}}, 0, {0x81}, 0, 0xFFFA, S},
      {"UMULT", {{0, 0x00FE}, {1, 3}}, 0, alt1() + op(0x81), 0, 0x02FA, 0},
      {"MULT #15", {{0, 0x00FF}}, 0, alt2() + op(0x8F), 0, 0xFFF1, S},
      {"UMULT #15", {{0, 0x00FF}}, 0, alt3() + op(0x8F), 0, 0x0EF1, 0},
      {"FMULT", {{5, 0x4AAA}, {6, 0xDAAB}}, 0, from(5) + to(2) + op(0x9F), 2, 0xF51C, S | CY},
      {"LMULT high word", {{5, 0x4AAA}, {6, 0xDAAB}}, 0, from(5) + to(2) + alt1() + op(0x9F), 2, 0xF51C, S | CY},
      {"LMULT low word in R4", {{5, 0x4AAA}, {6, 0xDAAB}}, 0, from(5) + to(2) + alt1() + op(0x9F), 4, 0xA38E,
       S | CY},
      {"FMULT into R4", {{5, 0x4AAA}, {6, 0xDAAB}}, 0, from(5) + to(4) + op(0x9F), 4, 0xF51C, S | CY},
      {"LMULT into R4 keeps the high word", {{5, 0x4AAA}, {6, 0xDAAB}}, 0, from(5) + to(4) + alt1() + op(0x9F), 4,
       0xF51C, S | CY},
      {"MERGE", {{7, 0xA512}, {8, 0x3C99}}, 0, {0x70}, 0, 0xA53C, Z | CY | S | OV},
      {"MERGE flags clear", {{7, 0x0100}, {8, 0x0200}}, 0, {0x70}, 0, 0x0102, 0},
      {"INC wraps", {{3, 0xFFFF}}, 0, {0xD3}, 3, 0, Z},
      {"DEC wraps", {{3, 0}}, 0, {0xE3}, 3, 0xFFFF, S},
      {"TO routes the result", {{1, 2}, {3, 5}}, 0, from(1) + to(2) + op(0x53), 2, 7, 0},
      {"FROM routes the source", {{1, 2}, {3, 5}}, 0, from(3) + op(0x51), 0, 7, 0},
      {"WITH sets both", {{4, 9}, {1, 1}}, 0, with(4) + op(0x51), 4, 10, 0},
      {"MOVE copies without flags", {{1, 0x8000}}, Z, with(1) + to(3), 3, 0x8000, Z},
      {"MOVES copies with flags", {{1, 0x0080}}, 0, with(3) + from(1), 3, 0x0080, OV},
      {"IBT sign-extends", {}, 0, ibt(3, 0xFE), 3, 0xFFFE, 0},
      {"IWT", {}, 0, iwt(3, 0x1234), 3, 0x1234, 0},
      {"LINK", {}, 0, link(4), 11, 0x8005, 0},
      {"prefix reset after an instruction", {{1, 1}, {2, 2}, {3, 3}}, 0, to(3) + op(0x51) + op(0x52), 0, 2, 0},
  };
  for (const AluCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases share one fixture, so each starts from a reset; the prefix case, for one, needs R0 to
    // begin at 0. The ROM keeps bytes of longer earlier programs, but they lie behind the new STOP
    // and are not reached.
    superfx_reset(g);
    for (auto [n, v] : c.regs) set(n, v);
    // This must come before run_program, whose write to the high byte of R15 starts the GSU.
    io(0x3030, (u8)c.flagsIn);
    run_program(c.code);
    EXPECT_EQ(r(c.dest), c.value);
    EXPECT_EQ(sfr() & kFlags, c.flags);
    // Prefixes last for one instruction, so none may still be set after the run, and STOP must
    // have cleared GO.
    EXPECT_EQ(sfr() & (kSfrAlt1 | kSfrAlt2 | kSfrB | kSfrGo), 0);
  }
}

// R2 tells the two paths apart: a taken branch skips both INC R2, an untaken one runs them. R1
// must be 1 either way, because the byte behind the branch is already fetched and executes
// regardless. Opcodes 0x06 and 0x07 compare S with OV: 0x06 branches when they are equal, so S and
// OV together take it and S alone does not.
TEST_F(GsuTest, BranchesTakeTheirConditionAndRunTheDelaySlot) {
  struct Case {
    int opcode;
    u16 flags;
    bool taken;
  } cases[] = {
      {0x05, 0, true},  {0x06, S | OV, true}, {0x06, S, false},     {0x07, S, true},  {0x07, OV | S, false},
      {0x08, 0, true},  {0x08, Z, false},     {0x09, Z, true},      {0x09, 0, false}, {0x0A, 0, true},
      {0x0A, S, false}, {0x0B, S, true},      {0x0C, CY, false},    {0x0C, 0, true},  {0x0D, CY, true},
      {0x0E, OV, false}, {0x0E, 0, true},     {0x0F, OV, true},     {0x0F, 0, false},
  };
  // 0: Bcc +3 (to 5) / 2: INC R1 (delay slot) / 3: INC R2 / 4: INC R2 / 5: STOP
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.opcode << " flags " << c.flags);
    superfx_reset(g);
    io(0x3030, (u8)c.flags);
    // The displacement counts from the byte after the two-byte branch: 2 + 3 = 5.
    run_program(branch(c.opcode, 3) + inc(1) + inc(2) + inc(2));
    EXPECT_EQ(r(1), 1) << "delay slot";
    EXPECT_EQ(r(2), c.taken ? 0 : 2);
  }
}

TEST_F(GsuTest, JumpsLinkAndLoop) {
  // R0 = 5 + 4 + 3 + 2 + 1 through LOOP, then a call through LINK/IWT R15
  // and a return through JMP R11.
  Code body = iwt(12, 5) + iwt(13, 0x8006) +  // 0, 3
              with(0) + op(0x5C) +            // 6: ADD R12 (LOOP target)
              loop() + nop() +                // 8
              link(4) + iwt(15, 0x8020) + nop() +  // 10: call
              inc(5) + stop();                     // 15
  // The body is 18 bytes long, so it ends before the subroutine at 0x20. LOOP decrements R12 and
  // jumps to R13 until R12 is 0; the NOPs behind LOOP, IWT R15 and JMP fill their delay slots.
  put(0, body);
  put(0x20, inc(6) + jmp(11) + nop());
  start(0x00, 0x8000);
  ASSERT_TRUE(run());
  EXPECT_EQ(r(0), 15);
  EXPECT_EQ(r(12), 0);
  EXPECT_EQ(r(6), 1) << "subroutine ran";
  EXPECT_EQ(r(5), 1) << "returned behind the delay slot";
  // LINK sits at $800A, so the return address is $800B + 4 = $800F, the INC R5 behind the call's
  // delay slot.
  EXPECT_EQ(r(11), 0x800F);
}

TEST_F(GsuTest, LongJumpChangesBankAndCache) {
  put(0x8000, inc(3) + stop());  // $01:8000
  // LJMP takes the bank from R8 and the address from R0. Both banks have code at $8000, so a jump
  // that kept bank $00 would restart this program forever and run() would return false.
  put(0, iwt(8, 0x01) + iwt(0, 0x8000) + ljmp(8) + nop());
  start(0x00, 0x8000);
  ASSERT_TRUE(run());
  EXPECT_EQ(r(3), 1);
  EXPECT_EQ(g->s.pbr, 0x01);
  // LJMP moves the cache base to its target without a CACHE instruction.
  EXPECT_EQ(g->s.cbr, 0x8000);
}

TEST_F(GsuTest, RamLoadsAndStores) {
  // SBK stores to the last RAM address used, so it has to follow the SMS directly, with no other
  // RAM access between them; LMS then reads 0x2468 instead of 0x1357.
  run_program(iwt(1, 0x0100) + iwt(0, 0xBEEF) + stw(1) +       // word
              iwt(2, 0x0201) + iwt(0, 0x1234) + stw(2) +       // odd address: pair swapped
              iwt(3, 0x0300) + iwt(0, 0x5678) + stb(3) +       // byte
              iwt(4, 0xCAFE) + sm(4, 0x0400) +                 // SM
              iwt(5, 0x1357) + sms(5, 0x0010) +                // SMS
              iwt(0, 0x2468) + sbk() +                         // SBK: last address ($0010)
              lm(6, 0x0100) + lms(7, 0x0010) +                 // loads
              iwt(9, 0x0300) + to(8) + ldb(9) +                // LDB zero-extends
              iwt(9, 0x0400) + to(10) + ldw(9) +               // LDW
              iwt(0, 1) + ramb() + iwt(0, 0x4321) + sm(0, 0x0000));  // bank $71
  EXPECT_EQ(ram[0x100], 0xEF);
  EXPECT_EQ(ram[0x101], 0xBE);
  // A word access at an odd address flips address bit 0 for the second byte: 0x34 goes to 0x201
  // and 0x12 to 0x200, not 0x202.
  EXPECT_EQ(ram[0x201], 0x34);
  EXPECT_EQ(ram[0x200], 0x12);
  EXPECT_EQ(ram[0x300], 0x78);
  // STB must leave the neighbouring byte alone.
  EXPECT_EQ(ram[0x301], 0x00);
  EXPECT_EQ(ram[0x400], 0xFE);
  EXPECT_EQ(ram[0x401], 0xCA);
  EXPECT_EQ(ram[0x10], 0x68) << "SBK overwrote the SMS word";
  EXPECT_EQ(ram[0x11], 0x24);
  EXPECT_EQ(r(6), 0xBEEF);
  EXPECT_EQ(r(7), 0x2468);
  EXPECT_EQ(r(8), 0x0078);
  EXPECT_EQ(r(10), 0xCAFE);
  EXPECT_EQ(g->s.rambr, 1);
  // 64 KiB of RAM: bank $71 wraps onto bank $70.
  EXPECT_EQ(ram[0x0000], 0x21);
  EXPECT_EQ(superfx_ram_peek(g, 0x0000), 0x21);
}

TEST_F(GsuTest, RomBufferGetVariantsAndBanks) {
  // Bank $01 address $9234 is offset 0x8000 + 0x1234 = 0x9234. From bank $40 up, banks are 64 KiB,
  // so $44:1042 is 0x41042, which modulo 0x20000 is 0x1042.
  rom[0x1234] = 0x5A;  // $00:9234 (banks $00-$3F map 32 KiB halves)
  rom[0x9234] = 0x9C;  // $01:9234
  rom[0x1042] = 0x7E;  // $44:1042 wraps onto the 128 KiB image
  // Writing R14 loads the ROM buffer from the current ROM bank, so each ROMB comes before the IWT
  // R14 that needs it. GETBH, GETBL and GETBS reuse the buffered 0x9C: the first two replace one
  // byte of 0x1155, the last sign-extends.
  put(0, iwt(14, 0x9234) + to(1) + getb() +                          //
             iwt(0, 0x01) + romb() + iwt(14, 0x9234) + to(2) + getb() +  //
             iwt(0, 0x1155) + to(3) + getbh() +                          //
             iwt(0, 0x1155) + to(4) + getbl() +                          //
             to(5) + getbs() +                                           //
             iwt(0, 0x44) + romb() + iwt(14, 0x1042) + to(6) + getb() +  //
             iwt(0, 0x00) + cmode() + getc() + stop());
  start(0x00, 0x8000);
  ASSERT_TRUE(run());
  EXPECT_EQ(r(1), 0x005A);
  EXPECT_EQ(r(2), 0x009C);
  EXPECT_EQ(r(3), 0x9C55);
  EXPECT_EQ(r(4), 0x119C);
  EXPECT_EQ(r(5), 0xFF9C);
  EXPECT_EQ(r(6), 0x007E);
  EXPECT_EQ(g->s.colr, 0x7E) << "GETC through the plot options";
  EXPECT_EQ(g->s.rombr, 0x44);
  // No ROM buffer fetch may still be marked as running.
  EXPECT_EQ(sfr() & kSfrR, 0);
}

// POR bit 2 copies the source's high nibble over its low one (0xAB becomes 0xAA); bit 3 keeps the
// old high nibble (0x30 and 0xAB give 0x3B). With both, the result is 0x3A.
TEST_F(GsuTest, ColorThroughPlotOptions) {
  struct Case {
    u8 por;
    u8 old;
    u8 in;
    u8 colr;
  } cases[] = {{0x00, 0x00, 0xAB, 0xAB}, {0x04, 0x00, 0xAB, 0xAA}, {0x08, 0x30, 0xAB, 0x3B}, {0x0C, 0x30, 0xAB, 0x3A}};
  for (const Case& c : cases) {
    SCOPED_TRACE((int)c.por);
    superfx_reset(g);
    // The old colour is loaded before CMODE so that the options under test do not alter it.
    run_program(iwt(0, c.old) + color() + iwt(0, c.por) + cmode() + iwt(0, c.in) + color());
    EXPECT_EQ(g->s.colr, c.colr);
    EXPECT_EQ(g->s.por, c.por);
  }
}

TEST_F(GsuTest, StopLeavesR15TwoPastItAndRaisesTheIrq) {
  run_program(nop());  // NOP at $8000, STOP at $8001
  // STOP's successor is already in the pipeline when it executes, so R15 is two past $8001.
  EXPECT_EQ(r(15), 0x8003);
  EXPECT_EQ(g->s.pipeline, 0x01);
  EXPECT_EQ(g->currentPc, kSuperFxNoPc);
  // This check has to precede the $3031 read, which clears the request.
  EXPECT_TRUE(superfx_irq_pending(g));
  EXPECT_EQ(io(0x3031) & 0x80, 0x80);
  EXPECT_FALSE(superfx_irq_pending(g)) << "reading $3031 acknowledges";
  EXPECT_EQ(io(0x3031) & 0x80, 0);

  superfx_reset(g);
  io(0x3037, 0x80);  // IRQ masked
  run_program(nop());
  EXPECT_FALSE(superfx_irq_pending(g));
  // With the mask set, STOP leaves the SFR bit clear too, not just the interrupt line.
  EXPECT_EQ(sfr() & kSfrIrq, 0);
}

// An unmapped fetch acts like a STOP at the first address, leaving R15 at $8000 + 2. The ROM is
// filled with NOPs, so a fetch that wrongly reached it would run on past that point.
TEST_F(GsuTest, FetchFromUnmappedBankStops) {
  for (u8 bank : {0x62, 0x72, 0x60}) {
    SCOPED_TRACE((int)bank);
    superfx_reset(g);
    start(bank, 0x8000);
    ASSERT_TRUE(run(20000));
    EXPECT_EQ(r(15), 0x8002);
  }
}

TEST_F(GsuTest, CodeRunsFromRam) {
  // $70:0100: INC R4; STOP
  ram[0x100] = 0xD4;
  ram[0x101] = 0x00;
  // Bank $70 maps the start of RAM, so offset 0x100 is $70:0100.
  start(0x70, 0x0100);
  ASSERT_TRUE(run(20000));
  EXPECT_EQ(r(4), 1);
}

}  // namespace
