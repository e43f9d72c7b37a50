// SPC700 points where this interpreter settles or departs from the documented
// chip: DIV results, branch cycle costs, the P-selected direct page, and the
// halt of SLEEP/STOP with its trace dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "runtime/machine/apu/spc.h"

namespace {

struct SpcFlat : ::testing::Test {
  u8 mem[0x10000] = {};
  Spc spc{};
  // Places code at `at` and points PC there.
  void code(u16 at, std::initializer_list<u8> bytes) {
    u16 a = at;
    for (u8 b : bytes) mem[a++] = b;
    spc.pc = at;
  }
};

// Exact while the quotient fits in nine bits (Y < 2X); beyond that, and for
// every X = 0, the result is what the chip's shift-subtract divider leaves.
TEST_F(SpcFlat, DivideGivesTheChipsResultsAlsoBeyondNineBitQuotients) {
  struct Case {
    u16 ya;
    u8 x;
    u8 a, y;
    bool v, h, n, z;
  } cases[] = {
      {0x1234, 0x00, 0xED, 0x34, true, true, true, false},   // X = 0
      {0x0000, 0x00, 0xFF, 0x00, true, true, true, false},
      {0x0400, 0x02, 0xFF, 0x02, true, true, true, false},   // quotient $200
      {0xABCD, 0x03, 0x58, 0xC5, true, true, false, false},
      {0xFFFF, 0x01, 0x01, 0xFE, true, true, false, false},
      {0x1234, 0x10, 0x23, 0x04, true, true, false, false},  // quotient $123 fits nine bits
      {0x0100, 0x03, 0x55, 0x01, false, false, false, false},
      {0x00F0, 0x0F, 0x10, 0x00, false, false, false, false},  // H from X and Y before the division
  };
  for (const Case& c : cases) {
    spc = Spc{};
    code(0x0200, {0x9E});
    spc.y = c.ya >> 8;
    spc.a = c.ya & 0xFF;
    spc.x = c.x;
    EXPECT_EQ(spc_runOpcodeFlat(&spc, mem), 12) << std::hex << c.ya << "/" << (int)c.x;
    EXPECT_EQ(spc.a, c.a) << std::hex << c.ya << "/" << (int)c.x;
    EXPECT_EQ(spc.y, c.y) << std::hex << c.ya << "/" << (int)c.x;
    EXPECT_EQ(spc.v, c.v) << std::hex << c.ya << "/" << (int)c.x;
    EXPECT_EQ(spc.h, c.h) << std::hex << c.ya << "/" << (int)c.x;
    EXPECT_EQ(spc.n, c.n) << std::hex << c.ya << "/" << (int)c.x;
    EXPECT_EQ(spc.z, c.z) << std::hex << c.ya << "/" << (int)c.x;
  }
}

TEST_F(SpcFlat, TakenConditionalBranchesCostTwoMoreCycles) {
  struct Case {
    const char* name;
    std::initializer_list<u8> bytes;
    bool z;
    u8 y;
    u8 dp10;  // byte at direct page $10
    u8 a;
    int cycles;
    u16 pc;  // after the instruction at $0200
  } cases[] = {
      {"BNE taken", {0xD0, 0x10}, false, 0, 0, 0, 4, 0x0212},
      {"BNE not taken", {0xD0, 0x10}, true, 0, 0, 0, 2, 0x0202},
      {"DBNZ Y taken", {0xFE, 0x10}, false, 2, 0, 0, 6, 0x0212},
      {"DBNZ Y not taken", {0xFE, 0x10}, false, 1, 0, 0, 4, 0x0202},
      {"DBNZ dp taken", {0x6E, 0x10, 0x10}, false, 0, 5, 0, 7, 0x0213},
      {"CBNE taken", {0x2E, 0x10, 0x10}, false, 0, 5, 6, 7, 0x0213},
      {"CBNE not taken", {0x2E, 0x10, 0x10}, false, 0, 5, 5, 5, 0x0203},
      {"BBS taken", {0x03, 0x10, 0x10}, false, 0, 1, 0, 7, 0x0213},
      {"BRA: no penalty", {0x2F, 0x10}, false, 0, 0, 0, 4, 0x0212},
      {"backward BNE", {0xD0, 0xFE}, false, 0, 0, 0, 4, 0x0200},
  };
  for (const Case& c : cases) {
    spc = Spc{};
    memset(mem, 0, sizeof mem);
    code(0x0200, c.bytes);
    spc.z = c.z;
    spc.y = c.y;
    spc.a = c.a;
    mem[0x10] = c.dp10;
    EXPECT_EQ(spc_runOpcodeFlat(&spc, mem), c.cycles) << c.name;
    EXPECT_EQ(spc.pc, c.pc) << c.name;
    EXPECT_EQ(spc.cyclesUsed, c.cycles) << c.name;
  }
}

TEST_F(SpcFlat, PopPswWithBit5SelectsDirectPageOne) {
  // POP PSW; MOV A,$10; MOV $11,A
  code(0x0200, {0x8E, 0xE4, 0x10, 0xC4, 0x11});
  spc.sp = 0xEE;
  mem[0x01EF] = 0x20;
  mem[0x0010] = 0x11;
  mem[0x0110] = 0x22;
  spc_runOpcodeFlat(&spc, mem);
  EXPECT_TRUE(spc.p);
  EXPECT_EQ(spc.sp, 0xEF);
  spc_runOpcodeFlat(&spc, mem);
  EXPECT_EQ(spc.a, 0x22);
  spc_runOpcodeFlat(&spc, mem);
  EXPECT_EQ(mem[0x0111], 0x22);
  EXPECT_EQ(mem[0x0011], 0x00);
}

TEST_F(SpcFlat, SleepAndStopHaltUntilReset) {
  for (u8 op : {0xEF, 0xFF}) {
    spc = Spc{};
    code(0x0300, {op, 0xE8, 0x55});  // the MOV A,#$55 after it never runs
    EXPECT_EQ(spc_runOpcodeFlat(&spc, mem), 3) << (int)op;
    EXPECT_TRUE(spc.stopped);
    EXPECT_EQ(spc.pc, 0x0301);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(spc_runOpcodeFlat(&spc, mem), 1) << (int)op;
      EXPECT_EQ(spc.cyclesUsed, 0);
    }
    EXPECT_EQ(spc.pc, 0x0301);
    EXPECT_EQ(spc.a, 0);
  }
}

// The trace switch is read once per process, so the traced halt runs in a
// child process of its own.
TEST_F(SpcFlat, TracedHaltPrintsTheHaltLineAndTheRecordedOpcodesOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("VELMORA_SPC_TRACE", "", 1);
        code(0x02FF, {0x00, 0xFF});  // NOP; STOP
        spc_runOpcodeFlat(&spc, mem);
        spc_runOpcodeFlat(&spc, mem);
        spc_runOpcodeFlat(&spc, mem);  // stopped: no second dump
        fprintf(stderr, "end\n");
        exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^\\[spc\\] HALT at pc=0300 opcode=ff \\(STOP\\) after 2 traced insns\n"
      "\\[spc\\] 02ff: 00\n"
      "\\[spc\\] 0300: ff\n"
      "end\n$");
}

}  // namespace
