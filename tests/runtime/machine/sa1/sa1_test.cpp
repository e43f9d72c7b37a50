// The SA-1 record on its own: both CPUs' views of its memories and registers,
// the arithmetic unit, the bit reader, DMA, character conversion, the timer,
// interrupts, the catch-up clock and the save block.
#include <cstring>
#include <vector>

#include "runtime/core/cpu/interp816.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/sa1/sa1.h"
#include "runtime/machine/snes_core_hooks.h"
#include "tests/runtime/machine/machine_fixture.h"

namespace {

struct Sa1Test : ::testing::Test {
  std::vector<u8> rom = patterned_rom(0x400000);  // 4 MB: every Super MMC block differs
  std::vector<u8> bwram = std::vector<u8>(0x40000);
  Sa1* s = nullptr;

  void SetUp() override {
    // A machine without a cartridge gives the SA-1 its 65816 core.
    ASSERT_TRUE(rtl_machine_create(nullptr, 0, nullptr, kRtlMachineNoCartridge));
    s = sa1_create(rom.data(), (u32)rom.size(), bwram.data(), (u32)bwram.size());
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->cpu, nullptr);
  }
  void TearDown() override {
    sa1_destroy(s);
    rtl_machine_destroy();
  }

  u8 rd(u32 a) { return sa1_bus_read(s, a); }
  void wr(u32 a, u8 v) { sa1_bus_write(s, a, v); }
  u8 cpu_rd(u32 a) { return sa1_cpu_read(s, (u8)(a >> 16), (u16)a, 0xEE); }
  void cpu_wr(u32 a, u8 v) { sa1_cpu_write(s, (u8)(a >> 16), (u16)a, v); }
  void wr16(u32 a, u16 v) {
    wr(a, v & 0xFF);
    wr(a + 1, v >> 8);
  }
  u64 mr() {
    u64 v = 0;
    for (int i = 0; i < 5; i++) v |= (u64)rd(0x2306 + i) << (8 * i);
    return v;
  }
  // Releases the SA-1 from reset at pc (bank 0).
  void start_at(u16 pc) {
    cpu_wr(0x2203, pc & 0xFF);
    cpu_wr(0x2204, pc >> 8);
    cpu_wr(0x2200, 0x00);
  }
  // Puts an SA-1 program at the start of I-RAM ($3000) and starts it there.
  void start(const std::vector<u8>& code) {
    memcpy(s->iram, code.data(), code.size());
    start_at(0x3000);
  }
  // Runs exactly one SA-1 step and returns its master clocks.
  u64 step() {
    u64 before = s->masterClock;
    sa1_sync(s, s->masterClock + 1);
    return s->masterClock - before;
  }
};

TEST_F(Sa1Test, ArithmeticUnit) {
  struct Case {
    const char* name;
    u8 mode;  // $2250
    i16 ma;
    u16 mb;
    u64 mr;
  } cases[] = {
      {"multiply signed", 0, -3, 7, 0xFFFFFFEBu},
      {"multiply extremes", 0, -32768, 0x8000, 0x40000000u},
      {"divide -32768 by 3", 1, -32768, 3, 0x0001D555u},
      {"divide 100 by 7", 1, 100, 7, 0x0002000Eu},
      {"divide -1 by 65535 (divisor unsigned)", 1, -1, 0xFFFF, 0xFFFEFFFFu},
      {"divide by zero", 1, 1234, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wr(0x2250, c.mode);
    wr16(0x2251, (u16)c.ma);
    wr16(0x2253, c.mb);
    EXPECT_EQ(mr(), c.mr);
    EXPECT_EQ(s->r.mb, 0);
    EXPECT_EQ(s->r.ma, c.mode ? 0 : c.ma) << "divide consumes the dividend";
  }
}

TEST_F(Sa1Test, CumulativeSumKeepsFortyBitsAndFlagsOverflow) {
  wr(0x2250, 0x02);
  for (int i = 0; i < 3; i++) {
    wr16(0x2251, 0x7FFF);
    wr16(0x2253, 0x7FFF);
  }
  EXPECT_EQ(mr(), 3ull * 0x7FFF * 0x7FFF);
  EXPECT_EQ(rd(0x230B), 0x00);
  s->r.mr = 0xFFFFFFFFF0ull;  // just below 2^40
  wr16(0x2251, 4);
  wr16(0x2253, 5);
  EXPECT_EQ(mr(), 0x04u) << "the sum wraps at 40 bits";
  EXPECT_EQ(rd(0x230B), 0x80);
  wr16(0x2251, 1);
  wr16(0x2253, 1);
  EXPECT_EQ(rd(0x230B), 0x00) << "each sum sets the flag afresh";
  wr(0x2250, 0x02);
  EXPECT_EQ(mr(), 0u) << "entering sum mode clears the accumulator";
}

TEST_F(Sa1Test, VariableLengthBitReader) {
  rom[0x10] = 0xB4;
  rom[0x11] = 0x3C;
  rom[0x12] = 0xA5;
  rom[0x13] = 0x00;
  wr(0x2259, 0x10);
  wr(0x225A, 0x80);
  wr(0x225B, 0x00);
  wr(0x2258, 0x84);  // automatic, 4 bits
  struct Step {
    u16 reg;
    u8 value;
  } steps[] = {{0x230C, 0xB4}, {0x230D, 0x3C}, {0x230C, 0xCB}, {0x230D, 0x53}, {0x230C, 0x3C}};
  for (const Step& st : steps) EXPECT_EQ(rd(st.reg), st.value) << std::hex << st.reg;
  EXPECT_EQ(s->r.vda, 0x008011u);
  wr(0x2258, 0x03);  // manual: advances 3 bits at once
  EXPECT_EQ(s->r.vbdBit, 3);
  EXPECT_EQ(rd(0x230C), 0xA7);
  EXPECT_EQ(rd(0x230D), 0x14);
  EXPECT_EQ(rd(0x230C), 0xA7) << "without auto mode reading does not advance";
  wr(0x2258, 0x00);  // 16 bits
  EXPECT_EQ(s->r.vda, 0x008013u);
  EXPECT_EQ(s->r.vbdBit, 3);
  // The reader sees I-RAM and BW-RAM through the S-CPU's window bank.
  s->iram[0x20] = 0x81;
  wr(0x2259, 0x20);
  wr(0x225A, 0x30);
  wr(0x225B, 0x00);
  EXPECT_EQ(rd(0x230C), 0x81);
  bwram[0x2000 + 0x100] = 0x6C;
  cpu_wr(0x2224, 1);
  wr(0x2259, 0x00);
  wr(0x225A, 0x61);
  wr(0x225B, 0x00);
  EXPECT_EQ(rd(0x230C), 0x6C);
}

TEST_F(Sa1Test, BwramWriteProtection) {
  struct Case {
    u8 sbwe, cbwe, bwpa;
    u32 offset;
    bool written;
  } cases[] = {
      {0, 0, 15, 0x00100, false}, {0, 0, 15, 0x3FFFF, false}, {1, 0, 15, 0x00100, true},
      {0, 1, 15, 0x00100, true},  {0, 0, 0, 0x000FF, false},  {0, 0, 0, 0x00100, true},
      {0, 0, 4, 0x00FFF, false},  {0, 0, 4, 0x01000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (int)c.sbwe << (int)c.cbwe << " bwpa " << (int)c.bwpa << " $" << std::hex
                                    << c.offset);
    cpu_wr(0x2226, c.sbwe << 7);
    wr(0x2227, c.cbwe << 7);
    cpu_wr(0x2228, c.bwpa);
    bwram[c.offset] = 0;
    cpu_wr(0x400000 + c.offset, 0x11);
    EXPECT_EQ(bwram[c.offset], c.written ? 0x11 : 0x00) << "S-CPU";
    bwram[c.offset] = 0;
    wr(0x400000 + c.offset, 0x22);
    EXPECT_EQ(bwram[c.offset], c.written ? 0x22 : 0x00) << "SA-1";
  }
}

TEST_F(Sa1Test, BitmapViewAndWindows) {
  wr(0x2227, 0x80);
  bwram[1] = 0xE4;  // 11 10 01 00
  wr(0x223F, 0x80);  // 2 bpp
  for (int i = 0; i < 4; i++) EXPECT_EQ(rd(0x600004 + i), i);
  wr(0x223F, 0x00);  // 4 bpp
  EXPECT_EQ(rd(0x600002), 0x4);
  EXPECT_EQ(rd(0x600003), 0xE);
  wr(0x600003, 0xF7);
  EXPECT_EQ(bwram[1], 0x74) << "a bitmap write replaces only its nibble";
  wr(0x223F, 0x80);
  wr(0x600005, 0x02);
  EXPECT_EQ(bwram[1], 0x78) << "or its bit pair";
  // The SA-1 window: plain bytes of bank `bmap`, or the bitmap view.
  bwram[0x2010] = 0x3A;
  wr(0x2225, 0x01);
  EXPECT_EQ(rd(0x006010), 0x3A);
  wr(0x2225, 0x80);
  EXPECT_EQ(rd(0x006005), 0x02);
  bwram[0x810] = 0x0E;
  wr(0x2225, 0x81);
  EXPECT_EQ(rd(0x006041), 3) << "bank 1 of the bitmap view";
  // The S-CPU window follows `bmaps`; banks $40-$4F are BW-RAM for both.
  cpu_wr(0x2224, 0x01);
  EXPECT_EQ(cpu_rd(0x806010), 0x3A);
  EXPECT_EQ(cpu_rd(0x412010), bwram[0x12010 % bwram.size()]);
  EXPECT_EQ(sa1_cpu_memory_ptr(s, 0x00, 0x6010), &bwram[0x2010]);
}

TEST_F(Sa1Test, SuperMmcBanks) {
  struct Case {
    u16 reg;
    u8 value;
    u32 address;
    u32 offset;
  } cases[] = {
      {0x2220, 0x00, 0x008000, 0x000000}, {0x2220, 0x00, 0x208000, 0x100000}, {0x2220, 0x00, 0x808000, 0x200000},
      {0x2220, 0x00, 0xA08000, 0x300000}, {0x2220, 0x00, 0xC12345, 0x012345}, {0x2221, 0x01, 0xD00000, 0x100000},
      {0x2220, 0x03, 0xC00000, 0x300000}, {0x2220, 0x03, 0x008000, 0x000000}, {0x2220, 0x83, 0x008000, 0x300000},
      {0x2220, 0x83, 0x1F8000, 0x3F8000}, {0x2223, 0x82, 0xBF8000, 0x2F8000}, {0x2223, 0x82, 0xF00000, 0x200000},
      {0x2222, 0x07, 0xE00000, 0x300000},  // block 7 of a 4 MB image wraps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.reg << "=" << (int)c.value << " $" << c.address);
    sa1_reset(s);
    cpu_wr(c.reg, c.value);
    EXPECT_EQ(cpu_rd(c.address), rom[c.offset]);
    EXPECT_EQ(rd(c.address), rom[c.offset]);
    EXPECT_EQ(sa1_cpu_memory_ptr(s, (u8)(c.address >> 16), (u16)c.address), &rom[c.offset]);
  }
}

TEST_F(Sa1Test, VectorReplacementForTheScpu) {
  u8 rom_nmi = cpu_rd(0x00FFEA);
  wr16(0x220C, 0x1234);
  wr16(0x220E, 0x5678);
  EXPECT_EQ(cpu_rd(0x00FFEA), rom_nmi) << "not replaced until $2209 says so";
  wr(0x2209, 0x50);
  EXPECT_EQ(cpu_rd(0x00FFEA), 0x34);
  EXPECT_EQ(cpu_rd(0x80FFEB), 0x12);
  EXPECT_EQ(cpu_rd(0x00FFEE), 0x78);
  EXPECT_EQ(cpu_rd(0x00FFEF), 0x56);
  EXPECT_EQ(sa1_cpu_memory_ptr(s, 0, 0xFFEA), nullptr);
  EXPECT_EQ(rom[0x7FEA], rom_nmi) << "the ROM itself is unchanged";
  EXPECT_EQ(cpu_rd(0x2300), 0x50);
}

TEST_F(Sa1Test, NormalDma) {
  struct Case {
    const char* name;
    u8 control;       // $2230
    u32 source;       // $2232-$2234
    u32 destination;  // $2235-$2237
    u16 count;
    u32 waits;
  } cases[] = {
      {"ROM to I-RAM", 0x80, 0x008010, 0x003000, 16, 16},
      {"ROM to BW-RAM", 0x84, 0x00A000, 0x000100, 8, 16},
      {"I-RAM to BW-RAM", 0x86, 0x000040, 0x000200, 4, 8},
      {"BW-RAM to I-RAM", 0x81, 0x000100, 0x003400, 8, 16},
  };
  wr(0x2227, 0x80);
  for (int i = 0; i < 4; i++) s->iram[0x40 + i] = (u8)(0xA0 + i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s->waitCycles = 0;
    s->r.cfrDma = 0;
    wr(0x2230, c.control);
    for (int i = 0; i < 3; i++) wr(0x2232 + i, (u8)(c.source >> (8 * i)));
    wr16(0x2238, c.count);
    wr(0x2235, c.destination & 0xFF);
    wr(0x2236, (c.destination >> 8) & 0xFF);
    wr(0x2237, c.destination >> 16);
    for (u32 i = 0; i < c.count; i++) {
      u8 expect;
      switch (c.control & 3) {
        case 0: expect = rom[(((c.source >> 16) & 0x3F) << 15) | ((c.source + i) & 0x7FFF)]; break;
        case 1: expect = bwram[c.source + i]; break;
        default: expect = s->iram[(c.source + i) & 0x7FF]; break;
      }
      u8 got = c.control & 4 ? bwram[c.destination + i] : s->iram[(c.destination + i) & 0x7FF];
      EXPECT_EQ(got, expect) << i;
    }
    EXPECT_EQ(s->r.cfrDma, 1);
    EXPECT_EQ(s->r.dtc, 0);
    EXPECT_EQ(s->r.sda, c.source + c.count);
    EXPECT_EQ(s->waitCycles, c.waits);
  }
}

TEST_F(Sa1Test, CharacterConversionType1) {
  // A 4 bpp bitmap two characters wide (8-byte lines) at BW-RAM 0: the second
  // character is colour 5 but for line 3, whose first pixel is colour 1 and
  // second colour 0.
  for (int line = 0; line < 8; line++)
    for (int b = 0; b < 4; b++) bwram[line * 8 + 4 + b] = 0x55;
  bwram[3 * 8 + 4] = 0x01;
  wr(0x2230, 0xB0);  // DMA, conversion, type 1
  wr(0x2231, 1 << 2 | 1);
  for (int i = 0; i < 3; i++) wr(0x2232 + i, 0);
  wr(0x2235, 0x00);
  wr(0x2236, 0x31);  // I-RAM $3100: starts the conversion
  EXPECT_EQ(s->cc1Active, 1);
  EXPECT_EQ(s->r.sfrChdma, 1);
  cpu_wr(0x2201, 0x20);
  EXPECT_EQ(sa1_cpu_irq_pending(s), 1);
  EXPECT_EQ(sa1_cpu_memory_ptr(s, 0x40, 0x0020), nullptr) << "no pointer past the conversion";
  std::vector<u8> got;
  for (int i = 0; i < 32; i++) got.push_back(cpu_rd(0x400020 + i));
  for (int line = 0; line < 8; line++) {
    SCOPED_TRACE(line);
    bool odd = line == 3;
    EXPECT_EQ(got[2 * line], odd ? 0xBF : 0xFF);
    EXPECT_EQ(got[2 * line + 1], 0x00);
    EXPECT_EQ(got[16 + 2 * line], odd ? 0x3F : 0xFF);
    EXPECT_EQ(got[16 + 2 * line + 1], 0x00);
    EXPECT_EQ(s->iram[0x100 + 2 * line], got[2 * line]) << "the character lands in I-RAM";
  }
  cpu_wr(0x2231, 0x80);
  EXPECT_EQ(s->cc1Active, 0);
  EXPECT_EQ(cpu_rd(0x400024), 0x55) << "after the end the S-CPU reads BW-RAM again";
}

TEST_F(Sa1Test, CharacterConversionType2) {
  wr(0x2231, 0x01);  // 4 bpp
  wr(0x2235, 0x00);
  wr(0x2236, 0x30);
  wr(0x2230, 0xA0);  // DMA, conversion, type 2
  for (int n = 0; n < 8; n++) wr(0x2240 + n, (u8)n);
  EXPECT_EQ(s->iram[0], 0x55);
  EXPECT_EQ(s->iram[1], 0x33);
  EXPECT_EQ(s->iram[16], 0x0F);
  EXPECT_EQ(s->iram[17], 0x00);
  for (int n = 0; n < 8; n++) wr(0x2248 + n, 0x0F);
  EXPECT_EQ(s->iram[2], 0xFF);
  EXPECT_EQ(s->iram[19], 0xFF);
  for (int line = 2; line < 9; line++) wr(0x2240 + (line & 1) * 8 + 7, 0x01);
  EXPECT_EQ(s->cc2Line, 9);
  EXPECT_EQ(s->iram[32], 0x55) << "line 8 starts the second character";
  EXPECT_EQ(s->iram[33], 0x32);
  wr(0x2230, 0x00);
  EXPECT_EQ(s->cc2Line, 0);
}

TEST_F(Sa1Test, Timer) {
  struct Case {
    const char* name;
    u8 control;  // $2210
    u16 hcnt, vcnt;
    u64 before, at;  // no flag at `before`, flag at `at`
  } cases[] = {
      {"H alone", 0x01, 10, 0, 38, 40},
      {"V alone", 0x02, 0, 2, 1364 * 2 - 2, 1364 * 2},
      {"H and V", 0x03, 5, 1, 1364 + 18, 1364 + 20},
      {"linear H", 0x81, 500, 0, 1998, 2000},
      {"linear V", 0x82, 0, 1, 2046, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sa1_reset(s);  // held in reset: only the clock and the timer run
    wr(0x2210, c.control);
    wr16(0x2212, c.hcnt);
    wr16(0x2214, c.vcnt);
    sa1_sync(s, c.before);
    EXPECT_EQ(s->r.cfrTimer, 0);
    sa1_sync(s, c.at);
    EXPECT_EQ(s->r.cfrTimer, 1);
    EXPECT_EQ(s->instructions, 0u);
  }
  // A long span lands where clock-by-clock counting would.
  sa1_reset(s);
  wr(0x2210, 0x03);
  wr16(0x2212, 7);
  wr16(0x2214, 200);
  sa1_sync(s, 1364ull * 262 * 100000 + 1364 * 5 + 30);
  EXPECT_EQ(s->r.cfrTimer, 1);
  EXPECT_EQ(s->vCounter, 5);
  EXPECT_EQ(s->hCounter, 30u);
  sa1_reset(s);
  wr(0x2210, 0x01);
  wr16(0x2212, 500);  // beyond the H/V line
  sa1_sync(s, 1364 * 3);
  EXPECT_EQ(s->r.cfrTimer, 0);
  wr(0x2210, 0x00);
  wr16(0x2212, 0);
  wr16(0x2214, 0);
  sa1_sync(s, 1364 * 300);
  EXPECT_EQ(s->r.cfrTimer, 0) << "never without a compare";
  wr(0x2211, 0);
  sa1_sync(s, 1364 * 300 + 1364 + 400);
  EXPECT_EQ(rd(0x2302), 100);
  EXPECT_EQ(rd(0x2304), 1);
  sa1_sync(s, 1364 * 302);
  u8 low = rd(0x2302);
  EXPECT_EQ(low, 0) << "latched again by $2302";
  EXPECT_EQ(rd(0x2303), 0);
  EXPECT_EQ(rd(0x2304), 2);
}

TEST_F(Sa1Test, HeldInResetRunsNoInstruction) {
  sa1_sync(s, 100);
  EXPECT_EQ(sa1_instructions_executed(s), 0u);
  EXPECT_EQ(sa1_master_clock(s), 100u);
  EXPECT_EQ(s->hCounter, 100u);
  EXPECT_EQ(sa1_master_clock(nullptr), 0u);
}

TEST_F(Sa1Test, ReleaseStartsAtTheResetVectorAndWritesIram) {
  // LDA #$FF; STA $222A (I-RAM writable); LDA #$42; STA $3100; STP
  start({0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xA9, 0x42, 0x8D, 0x00, 0x31, 0xDB});
  EXPECT_EQ(s->cpu->pc, 0x3000);
  EXPECT_EQ(s->cpu->k, 0);
  sa1_sync(s, 200);
  EXPECT_EQ(s->iram[0x100], 0x42);
  EXPECT_EQ(s->cpu->stopped, 1);
  u64 n = s->instructions;
  sa1_sync(s, 400);
  EXPECT_EQ(s->instructions, n + 100) << "a stopped CPU steps one cycle at a time";
  EXPECT_EQ(s->masterClock, 400u);
  // Writing $2200 with bit 5 set holds it again; a second release restarts it.
  cpu_wr(0x2200, 0x20);
  s->iram[0x100] = 0;
  cpu_wr(0x2200, 0x00);
  EXPECT_EQ(s->r.ciwp, 0) << "the release clears the SA-1's I-RAM write enables";
  EXPECT_EQ(s->cpu->stopped, 0);
  sa1_sync(s, 600);
  EXPECT_EQ(s->iram[0x100], 0x42);
}

TEST_F(Sa1Test, InterruptsBothWays) {
  // Main: I-RAM writable, IRQ and NMI enabled, CLI, then WAI in a loop.
  // IRQ handler ($3080): acknowledge, count in $3040, RTI.
  // NMI handler ($3090): count in $3041 without acknowledging, RTI.
  start({0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xA9, 0x90, 0x8D, 0x0A, 0x22, 0x58, 0xCB, 0x80, 0xFD});
  const u8 irq[] = {0xA9, 0x80, 0x8D, 0x0B, 0x22, 0xEE, 0x40, 0x30, 0x40};
  const u8 nmi[] = {0xEE, 0x41, 0x30, 0x40};
  memcpy(s->iram + 0x80, irq, sizeof irq);
  memcpy(s->iram + 0x90, nmi, sizeof nmi);
  cpu_wr(0x2207, 0x80);
  cpu_wr(0x2208, 0x30);
  cpu_wr(0x2205, 0x90);
  cpu_wr(0x2206, 0x30);
  u64 t = 1000;
  sa1_sync(s, t);
  EXPECT_TRUE(s->cpu->waiting);
  for (int i = 1; i <= 3; i++) {
    cpu_wr(0x2200, 0x80);  // IRQ to the SA-1
    sa1_sync(s, t += 1000);
    EXPECT_EQ(s->iram[0x40], i);
    EXPECT_EQ(s->r.cfrIrq, 0);
  }
  cpu_wr(0x2200, 0x10);  // NMI to the SA-1
  sa1_sync(s, t += 2000);
  EXPECT_EQ(s->iram[0x41], 1) << "one NMI per request, though the handler leaves the flag set";
  EXPECT_EQ(s->iram[0x40], 3);
  EXPECT_EQ(rd(0x2301) & 0x10, 0x10);

  // SA-1 to S-CPU: $2209 bit 7, enabled by $2201, acknowledged by $2202.
  wr(0x2209, 0x85);
  EXPECT_EQ(sa1_cpu_irq_pending(s), 0) << "not enabled";
  cpu_wr(0x2201, 0x80);
  EXPECT_EQ(sa1_cpu_irq_pending(s), 1);
  EXPECT_EQ(cpu_rd(0x002300), 0x85);
  cpu_wr(0x2202, 0x80);
  EXPECT_EQ(sa1_cpu_irq_pending(s), 0);
  EXPECT_EQ(cpu_rd(0x002300), 0x05);
}

// Master clocks per pass of a two-instruction loop, the way the public speed
// test measures. The SA-1 shares I-RAM, BW-RAM and ROM with the S-CPU side
// (its own accesses or a DMA/HDMA under way): BW-RAM costs a wait cycle per
// access, and where the S-CPU side is on the same memory an I-RAM access
// waits 2 cycles, a BW-RAM access 3, a ROM access 1. Code in ROM waits a
// cycle after a jump or a taken branch (the BRA).
TEST_F(Sa1Test, MemorySpeeds) {
  struct Case {
    const char* name;
    u16 loop;     // address of the loop: $3000 (I-RAM) or $8000 (ROM)
    u16 operand;  // address the LDA reads
    u32 cpuBus;   // where the S-CPU is
    u32 dmaBus;   // where a DMA of the S-CPU side reads (0: none)
    int extraWaits;
  } cases[] = {
      {"I-RAM code, I-RAM data", 0x3000, 0x3100, 0x7E0000, 0, 0},
      {"I-RAM code, BW-RAM data", 0x3000, 0x6000, 0x808000, 0, 1},
      {"I-RAM code, BW-RAM data, S-CPU in BW-RAM", 0x3000, 0x6000, 0x006000, 0, 3},
      {"I-RAM code, I-RAM data, S-CPU in I-RAM", 0x3000, 0x3100, 0x003000, 0, 6 * 2},
      {"I-RAM code, I-RAM data, DMA from ROM", 0x3000, 0x3100, 0x7E0000, 0x808000, 0},
      {"ROM code, S-CPU in WRAM", 0x8000, 0x3100, 0x7E0000, 0, 1},
      {"ROM code, S-CPU in I-RAM", 0x8000, 0x3100, 0x003000, 0, 1 + 2},
      {"ROM code, S-CPU in ROM", 0x8000, 0x3100, 0x808000, 0, 1 + 5},
      {"ROM code, ROM data, S-CPU in ROM", 0x8000, 0x9000, 0xC00000, 0, 1 + 6},
      {"ROM code, DMA from ROM", 0x8000, 0x3100, 0x7E0000, 0xC08000, 1 + 5},
  };
  u64 base = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sa1_reset(s);
    // LDA operand; BRA back
    const u8 loop[] = {0xAD, (u8)(c.operand & 0xFF), (u8)(c.operand >> 8), 0x80, 0xFB};
    if (c.loop == 0x3000) memcpy(s->iram, loop, sizeof loop);
    else memcpy(rom.data(), loop, sizeof loop);
    sa1_set_cpu_bus_address(s, c.cpuBus);
    if (c.dmaBus) sa1_note_dma_bus(s, 0, ~0ull, c.dmaBus);
    start_at(c.loop);
    for (int i = 0; i < 4; i++) step();  // settle
    u64 pass = step() + step();
    if (!base) base = pass;
    EXPECT_EQ(pass, base + 2 * c.extraWaits);
  }
  EXPECT_EQ(base, 2u * (4 + 3)) << "LDA abs and BRA at half the master clock";
}

TEST_F(Sa1Test, ObserverSeesWatchedInstructions) {
  struct Seen {
    std::vector<u32> pcs;
    u16 x = 0;
  } seen;
  auto fn = [](void* user, const Sa1ObserverEvent* e) {
    auto* sn = static_cast<Seen*>(user);
    sn->pcs.push_back(e->pc);
    sn->x = e->x;
    EXPECT_EQ(e->iramSize, 2048u);
  };
  const u32 watch[] = {0x003002};
  EXPECT_FALSE(sa1_set_observer(s, watch, 5, fn, &seen));
  EXPECT_FALSE(sa1_set_observer(s, nullptr, 1, fn, &seen));
  const u32 bad[] = {0x1000000};
  EXPECT_FALSE(sa1_set_observer(s, bad, 1, fn, &seen));
  ASSERT_TRUE(sa1_set_observer(s, watch, 1, fn, &seen));
  // LDX #$37; INX; BRA back to INX
  start({0xA2, 0x37, 0xE8, 0x80, 0xFD});
  for (int i = 0; i < 6; i++) step();
  EXPECT_EQ(seen.pcs, std::vector<u32>({0x003002, 0x003002, 0x003002}));
  EXPECT_EQ(seen.x, 0x39);
  ASSERT_TRUE(sa1_set_observer(s, nullptr, 0, nullptr, nullptr));
  step();
  EXPECT_EQ(seen.pcs.size(), 3u);
}

// A stream over a byte vector, both directions.
struct VecStream {
  SaveLoadInfo head;
  std::vector<u8>* bytes;
  size_t at;
  bool loading;
};
void vec_func(SaveLoadInfo* self, void* data, size_t length) {
  VecStream* v = reinterpret_cast<VecStream*>(self);
  if (v->loading) {
    memcpy(data, v->bytes->data() + v->at, length);
  } else {
    v->bytes->resize(v->at + length);
    memcpy(v->bytes->data() + v->at, data, length);
  }
  v->at += length;
}
bool vec_peek(SaveLoadInfo*, size_t, void*, size_t) { return false; }
int g_failed_streams;

TEST_F(Sa1Test, SaveBlockRoundTripsAndRefusesDamage) {
  start({0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xEE, 0x00, 0x31, 0x80, 0xFB});
  wr(0x2231, 0x0D);
  sa1_sync(s, 5000);
  std::vector<u8> saved;
  VecStream out = {{vec_func, nullptr}, &saved, 0, false};
  sa1_saveload(s, &out.head);
  ASSERT_EQ(saved.size(), (size_t)kSa1StateBlockSize);
  const u8 count = s->iram[0x100];
  const u64 clock = s->masterClock;
  const u16 pc = s->cpu->pc;

  sa1_sync(s, 9000);
  ASSERT_NE(s->iram[0x100], count);
  VecStream in = {{vec_func, vec_peek}, &saved, 0, true};
  sa1_saveload(s, &in.head);
  EXPECT_EQ(s->iram[0x100], count);
  EXPECT_EQ(s->masterClock, clock);
  EXPECT_EQ(s->cpu->pc, pc);
  EXPECT_EQ(s->r.cdmaWidth, 3);

  // The core's flags come back as 0/1 whatever the block says.
  std::vector<u8> odd = saved;
  odd[20] = 0x40;  // xf
  VecStream flags = {{vec_func, vec_peek}, &odd, 0, true};
  sa1_saveload(s, &flags.head);
  EXPECT_EQ(s->cpu->xf, 1);

  g_snes_core_hooks.state_stream_fail = [](SaveLoadInfo*) { g_failed_streams++; };
  struct Damage {
    size_t at;
    u8 value;
  } damage[] = {
      {28 + 57, 6},              // cdmaWidth
      {28 + 58, 3},              // cdmaDepth
      {28 + 107, 8},             // vbdBit
      {28 + 106, 0},             // vbdLength
      {28 + 47, 16},             // bwpa
      {28 + 38, 8},              // mmcBank
      {28 + 128 + 2048 + 16 + 4 + 2, 16},  // cc2Line
      {28 + 128 + 2048 + 16 + 1, 0x08},    // hCounter 2048
  };
  for (const Damage& d : damage) {
    SCOPED_TRACE(d.at);
    std::vector<u8> bad = saved;
    bad[d.at] = d.value;
    sa1_sync(s, s->masterClock + 1000);
    u64 before = s->masterClock;
    g_failed_streams = 0;
    VecStream crafted = {{vec_func, vec_peek}, &bad, 0, true};
    sa1_saveload(s, &crafted.head);
    EXPECT_EQ(g_failed_streams, 1);
    EXPECT_EQ(s->masterClock, before) << "a refused block changes nothing";
    EXPECT_EQ(s->r.cdmaWidth, 3);
  }
}

// A state saved while a DMA of the S-CPU side holds the ROM bus, loaded into
// a chip that saw no such DMA, keeps the SA-1's ROM code slowed until the
// hold ends, as the saved run does.
TEST_F(Sa1Test, ALoadedStateKeepsTheScpuSideBusHold) {
  const u8 loop[] = {0xAD, 0x00, 0x31, 0x80, 0xFB};  // LDA $3100; BRA back, from ROM
  memcpy(rom.data(), loop, sizeof loop);
  sa1_set_cpu_bus_address(s, 0x7E0000);
  sa1_note_dma_bus(s, 0, 6000, 0xC08000);
  start_at(0x8000);
  sa1_sync(s, 2000);
  std::vector<u8> saved;
  VecStream out = {{vec_func, nullptr}, &saved, 0, false};
  sa1_saveload(s, &out.head);
  sa1_saveload_bus(s, &out.head);
  ASSERT_EQ(saved.size(), (size_t)kSa1StateBlockSize + 20);
  sa1_sync(s, 10000);
  const u64 insns = s->instructions;
  const u64 clock = s->masterClock;

  sa1_reset(s);
  sa1_note_dma_bus(s, 0, 0, 0);
  VecStream in = {{vec_func, vec_peek}, &saved, 0, true};
  sa1_saveload(s, &in.head);
  sa1_saveload_bus(s, &in.head);
  EXPECT_EQ(in.at, saved.size());
  sa1_sync(s, 10000);
  EXPECT_EQ(s->instructions, insns);
  EXPECT_EQ(s->masterClock, clock);
}

TEST(Sa1NoRecord, NullAndNoInterpreter) {
  EXPECT_EQ(sa1_cpu_read(nullptr, 0, 0x3000, 0x5A), 0x5A);
  EXPECT_EQ(sa1_bus_read(nullptr, 0x3000), 0);
  EXPECT_EQ(sa1_cpu_memory_ptr(nullptr, 0, 0x3000), nullptr);
  EXPECT_EQ(sa1_cpu_irq_pending(nullptr), 0);
  EXPECT_FALSE(sa1_set_observer(nullptr, nullptr, 0, nullptr, nullptr));
  sa1_sync(nullptr, 10);
  sa1_saveload(nullptr, nullptr);
  // Without ROM or BW-RAM the S-CPU reads open bus. The core slot is emptied
  // on purpose: without it the SA-1 has no CPU.
  SnesCoreHooks saved = g_snes_core_hooks;
  g_snes_core_hooks.cpu816_create = nullptr;
  Sa1* s = sa1_create(nullptr, 0, nullptr, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->cpu, nullptr);
  EXPECT_EQ(sa1_cpu_read(s, 0, 0x8000, 0x5A), 0x5A);
  EXPECT_EQ(sa1_cpu_read(s, 0x40, 0x0000, 0x5B), 0x5B);
  sa1_cpu_write(s, 0, 0x2226, 0x80);
  sa1_cpu_write(s, 0x40, 0x0000, 1);
  sa1_cpu_write(s, 0, 0x2200, 0x00);
  sa1_sync(s, 100);
  EXPECT_EQ(sa1_master_clock(s), 100u);
  EXPECT_EQ(sa1_instructions_executed(s), 0u);
  sa1_destroy(s);
  g_snes_core_hooks = saved;
}

}  // namespace
