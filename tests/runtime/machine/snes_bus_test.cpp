// A-bus/B-bus decode and the S-CPU I/O registers.
#include <utility>
#include <vector>

#include "runtime/machine/apu/apu.h"
#include "runtime/machine/sa1/sa1.h"
#include "runtime/machine/snes_core_hooks.h"
#include "tests/runtime/machine/machine_fixture.h"

namespace {

std::vector<std::pair<u16, u8>> g_port_writes;
u8 record_port_read(u16 address) { return (u8)(0x40 | (address & 0x3F)); }
void record_port_write(u16 address, u8 value) { g_port_writes.push_back({address, value}); }

struct BusTest : MachineTest {
  void SetUp() override {
    MachineTest::SetUp();
    g_port_writes.clear();
  }
};

// An SA-1 board of $FF bytes, without BW-RAM and with its I-RAM and status
// register filled with ones, answers every cartridge read with $FF, which
// marks exactly the addresses that reach the cartridge. WRAM holds a pattern
// that never reads $FF.
TEST_F(BusTest, ReadDecodeOfEveryRange) {
  load(kCartSa1, std::vector<u8>(0x80000, 0xFF), 0);
  Sa1* sa1 = snes->cart->sa1;
  ASSERT_NE(sa1, nullptr);
  memset(sa1->iram, 0xFF, sizeof(sa1->iram));
  sa1->r.sfrIrq = sa1->r.scntIrqVector = sa1->r.sfrChdma = sa1->r.scntNmiVector = 1;
  sa1->r.cmeg = 15;
  sa1->r.snv = sa1->r.siv = 0xFFFF;
  for (u32 i = 0; i < 0x20000; i++) g_ram[i] = (u8)(i % 251);
  snes->apu->apuToCpuPorts[1] = 0x5C;
  struct Range {
    u32 first, last;
    bool cart;
  } ranges[] = {
      {0x000000, 0x001FFF, false}, {0x002000, 0x0020FF, true},  {0x002100, 0x00213F, false},
      {0x002140, 0x00217F, false}, {0x002180, 0x0021FF, false}, {0x002200, 0x003FFF, true},
      {0x004000, 0x004015, true},  {0x004016, 0x004017, false}, {0x004018, 0x0041FF, true},
      {0x004200, 0x00421F, false}, {0x004220, 0x0042FF, true},  {0x004300, 0x00437F, false},
      {0x004380, 0x00FFFF, true},  {0x3F0000, 0x3F1FFF, false}, {0x3F2000, 0x3F20FF, true},
      {0x400000, 0x40FFFF, true},  {0x7D0000, 0x7DFFFF, true},  {0x7E0000, 0x7FFFFF, false},
      {0x800000, 0x801FFF, false}, {0x802100, 0x80213F, false}, {0x804300, 0x80437F, false},
      {0xBF6000, 0xBFFFFF, true},  {0xC00000, 0xFFFFFF, true},
  };
  for (const Range& r : ranges) {
    for (u32 adr = r.first; adr <= r.last; adr += (r.last - r.first) / 37 + 1) {
      if (adr == 0x002180 || adr == 0x802180) continue;  // the WRAM port reads and moves on
      u8 v = snes_read(snes, adr);
      if (r.cart) EXPECT_EQ(v, 0xFF) << std::hex << adr;
      else EXPECT_NE(v, 0xFF) << std::hex << adr;
    }
  }
  EXPECT_EQ(snes_read(snes, 0x7F1234), g_ram[0x11234]);
  EXPECT_EQ(snes_read(snes, 0x801234), g_ram[0x1234]) << "low mirror in the upper half";
  EXPECT_EQ(snes_read(snes, 0x002141), 0x5C) << "APU port without the core's hook";
  g_snes_core_hooks.apu_port_read = record_port_read;
  EXPECT_EQ(snes_read(snes, 0x002177), 0x77);
  EXPECT_EQ(snes_readBBus(snes, 0x42, 0), 0x42);
}

// The machine bus and the B bus give the PPU chips' latches as the CPU's
// register reads do. The machine bus has no CPU data-bus byte: a PPU address
// nothing drives reads 0 there; a B-bus reader brings its own.
TEST_F(BusTest, PpuReadsCarryThePpuLatches) {
  load(kCartLoRom, patterned_rom(0x20000), 0);
  const u8 matrix[][2] = {{0x1B, 0x21}, {0x1B, 0x43}, {0x1C, 0x00}, {0x1C, 0x65}};  // product $1A7C05
  for (const auto& m : matrix) snes_write(snes, 0x002100u | m[0], m[1]);
  EXPECT_EQ(snes_read(snes, 0x802135), 0x7C);
  EXPECT_EQ(snes_read(snes, 0x802105), 0x7C) << "PPU1's latch";
  EXPECT_EQ(snes_readBBus(snes, 0x29, 0x3C), 0x7C);
  EXPECT_EQ(snes_read(snes, 0x002100), 0x00);
  EXPECT_EQ(snes_readBBus(snes, 0x07, 0x3C), 0x3C);
  EXPECT_EQ(snes_readBBus(snes, 0x37, 0x3C), 0x3C);
  for (u8 unanswered : {0x81, 0x83, 0x84, 0xFF}) EXPECT_EQ(snes_readBBus(snes, unanswered, 0x3C), 0x3C);
  EXPECT_EQ(snes_readBBus(snes, 0x3E, 0x3C) & 0x3F, 0x11) << "bit 4 from PPU1's latch $7C, version 1";
}

TEST_F(BusTest, WramPortAndWrites) {
  load(kCartHiRom, patterned_rom(0x20000), 0x2000);
  snes_write(snes, 0x002181, 0xFE);
  snes_write(snes, 0x002182, 0xFF);
  snes_write(snes, 0x002183, 0x03);  // only bit 0 counts: $1FFFE
  EXPECT_EQ(snes->wramPort, 0x1FFFEu);
  snes_write(snes, 0x002180, 0x11);
  snes_write(snes, 0x002180, 0x22);
  snes_write(snes, 0x002180, 0x33);  // wraps to 0
  EXPECT_EQ(g_ram[0x1FFFE], 0x11);
  EXPECT_EQ(g_ram[0x1FFFF], 0x22);
  EXPECT_EQ(g_ram[0x00000], 0x33);
  EXPECT_EQ(snes->wramPort, 1u);
  snes->wramPort = 0x1FFFF;
  EXPECT_EQ(snes_read(snes, 0x802180), 0x22);
  EXPECT_EQ(snes->wramPort, 0u);

  snes_write(snes, 0x7E0010, 0xAA);
  snes_write(snes, 0x800011, 0xBB);
  EXPECT_EQ(g_ram[0x10], 0xAA);
  EXPECT_EQ(g_ram[0x11], 0xBB);

  // $2000-$20FF belongs to the cartridge only: nothing of the machine moves.
  std::vector<u8> before(g_ram, g_ram + 0x20000);
  for (u32 a = 0x2000; a < 0x2100; a++) snes_write(snes, a, 0x5A);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), g_ram));

  // Every write also reaches the cartridge decoder: HiROM battery RAM.
  snes_write(snes, 0x206000, 0x77);
  EXPECT_EQ(snes->cart->sram[0], 0x77);
  EXPECT_EQ(snes_read(snes, 0x306000), 0x77);
}

// Every write also reaches the cartridge decoder, after the machine's own
// device. An SA-1 board shows the cartridge write: it syncs the SA-1, which
// takes over the noted bus address.
TEST_F(BusTest, EveryWriteAlsoReachesTheCartridge) {
  load(kCartSa1, patterned_rom(0x80000), 0);
  Sa1* sa1 = snes->cart->sa1;
  ASSERT_NE(sa1, nullptr);
  const u32 addresses[] = {0x7E0000, 0x7F1234, 0x000010, 0x802000, 0x002118, 0x004016,
                           0x004200, 0x004300, 0x00437F, 0x008000, 0xC00000};
  for (u32 adr : addresses) {
    SCOPED_TRACE(testing::Message() << std::hex << adr);
    cart_note_cpu_bus(snes->cart, 0x55, 0x5555);
    sa1->cpuBusAddress = 0;
    snes_write(snes, adr, 0);
    EXPECT_EQ(sa1->cpuBusAddress, 0x555555u);
  }
  snes_write(snes, 0x7E0000, 0x6B);
  EXPECT_EQ(g_ram[0], 0x6B) << "and WRAM took the byte as well";
}

std::vector<std::string> g_wram_tags;
void record_wram(u32, u8, const char* tag) { g_wram_tags.push_back(tag); }

TEST_F(BusTest, WramWriteLogTags) {
  g_wram_tags.clear();
  snes_set_wram_write_log_hook(record_wram);
  snes_write(snes, 0x7E0000, 1);
  snes_write(snes, 0x000001, 2);
  snes_write(snes, 0x002180, 3);
  snes_writeBBus(snes, 0x80, 4);
  snes_set_wram_write_log_hook(nullptr);
  snes_write(snes, 0x7E0000, 1);
  EXPECT_EQ(g_wram_tags, (std::vector<std::string>{"snes_write", "snes_write_mirror", "wmdata", "wmdata"}));
}

TEST_F(BusTest, ApuPortWritesGoThroughTheCore) {
  snes_write(snes, 0x002140, 0x12);  // dropped without the core's hook
  g_snes_core_hooks.apu_port_write = record_port_write;
  snes_write(snes, 0x802143, 0x34);
  snes_writeBBus(snes, 0x7F, 0x56);
  ASSERT_EQ(g_port_writes.size(), 2u);
  EXPECT_EQ(g_port_writes[0], std::make_pair((u16)0x2143, (u8)0x34));
  EXPECT_EQ(g_port_writes[1], std::make_pair((u16)0x217F, (u8)0x56));
}

TEST_F(BusTest, NmiAndIrqFlagReads) {
  snes_reset(snes, false);
  snes->masterClock = 1000;  // the flags below rose long before
  snes->nmiFlag = 1;
  EXPECT_EQ(snes_read(snes, 0x004210), 0x82);
  EXPECT_EQ(snes_read(snes, 0x004210), 0x02);
  snes->nmiInService = 1;
  EXPECT_EQ(snes_readReg(snes, 0x4210), 0x82);
  EXPECT_EQ(snes_readReg(snes, 0x4210), 0x02);

  snes->irqFlag = 1;
  EXPECT_EQ(snes_readReg(snes, 0x4211), 0x80);
  EXPECT_EQ(snes_readReg(snes, 0x4211), 0x00);
  snes->irqFlag = 1;
  snes_writeReg(snes, 0x4200, 0x81);
  EXPECT_EQ(snes->irqFlag, 0) << "both IRQ enables clear";
  EXPECT_EQ(snes->nmiEnabled, 1);
  EXPECT_EQ(snes->autoJoypadEnabled, 1);
  snes->irqFlag = 1;
  snes_writeReg(snes, 0x4200, 0x30);
  EXPECT_EQ(snes->irqFlag, 1);
  EXPECT_EQ(snes->hIrqEnabled, 1);
  EXPECT_EQ(snes->vIrqEnabled, 1);
  EXPECT_EQ(snes->nmiEnabled, 0);
}

TEST_F(BusTest, MultiplyAndDivide) {
  struct Case {
    u16 dividend;
    u8 divisor;
    u16 quotient, remainder;
  } divs[] = {{0xFFFF, 0, 0xFFFF, 0xFFFF}, {1234, 0, 0xFFFF, 1234}, {1000, 7, 142, 6}, {0xFFFF, 0xFF, 257, 0},
              {5, 9, 0, 5}};
  for (const Case& c : divs) {
    snes_writeReg(snes, 0x4204, c.dividend & 0xFF);
    snes_writeReg(snes, 0x4205, c.dividend >> 8);
    snes_writeReg(snes, 0x4206, c.divisor);
    u16 q = snes_readReg(snes, 0x4214) | snes_readReg(snes, 0x4215) << 8;
    u16 r = snes_readReg(snes, 0x4216) | snes_readReg(snes, 0x4217) << 8;
    EXPECT_EQ(q, c.quotient) << c.dividend << "/" << (int)c.divisor;
    EXPECT_EQ(r, c.remainder) << c.dividend << "/" << (int)c.divisor;
  }
  snes_writeReg(snes, 0x4202, 0xFF);
  snes_writeReg(snes, 0x4203, 0xFF);
  EXPECT_EQ(snes_readReg(snes, 0x4216) | snes_readReg(snes, 0x4217) << 8, 0xFE01);
  EXPECT_EQ(snes_readReg(snes, 0x4214) | snes_readReg(snes, 0x4215) << 8, 0x00FF);  // RDDIV = WRMPYB
  snes_writeReg(snes, 0x4202, 12);
  snes_writeReg(snes, 0x4203, 11);
  EXPECT_EQ(snes_readReg(snes, 0x4216), 132);
  EXPECT_EQ(snes_readReg(snes, 0x4217), 0);
}

// The unit takes one step per CPU cycle (without a CPU hooked up, 6 master
// clocks each): reads in between see the partial product or quotient of the
// cycles before their own, writes the step of their own cycle too, and the
// result registers take writes that arrive while it is busy.
TEST_F(BusTest, MultiplyAndDivideShowTheirPartialValues) {
  auto rddiv = [&] { return snes_readReg(snes, 0x4214) | snes_readReg(snes, 0x4215) << 8; };
  auto rdmpy = [&] { return snes_readReg(snes, 0x4216) | snes_readReg(snes, 0x4217) << 8; };
  auto advance = [&](u32 cycles) { snes->masterClock += cycles * 6; };
  snes->masterClock = 1000;
  snes_writeReg(snes, 0x4202, 0xFF);
  snes_writeReg(snes, 0x4203, 0xFF);
  struct Step {
    u32 cycles;  // since the previous row
    int mpy, div;
  } multiply[] = {{1, 0x0000, 0xFFFF}, {1, 0x00FF, 0x7FFF}, {3, 0x0EF1, 0x0FFF},
                  {3, 0x7E81, 0x01FF}, {1, 0xFE01, 0x00FF}, {9, 0xFE01, 0x00FF}};
  for (const Step& st : multiply) {
    advance(st.cycles);
    EXPECT_EQ(rdmpy(), st.mpy) << st.cycles;
    EXPECT_EQ(rddiv(), st.div) << st.cycles;
  }

  // 1000 / 7: the remainder is untouched for the first eight steps.
  snes_writeReg(snes, 0x4204, 1000 & 0xFF);
  snes_writeReg(snes, 0x4205, 1000 >> 8);
  snes_writeReg(snes, 0x4206, 7);
  advance(9);
  EXPECT_EQ(rdmpy(), 1000);
  EXPECT_EQ(rddiv(), 0xFF00);  // the old RDDIV shifted up
  advance(7);
  EXPECT_EQ(rddiv(), 0x8047);  // 15 steps
  advance(1);
  EXPECT_EQ(rddiv(), 142);
  EXPECT_EQ(rdmpy(), 6);

  // WRDIVB while busy reloads RDMPY with the dividend and starts nothing; the
  // running division goes on from there with its own divisor.
  snes_writeReg(snes, 0x4206, 7);
  advance(14);
  EXPECT_EQ(rdmpy(), 48);          // 13 steps
  snes_writeReg(snes, 0x4206, 9);  // in the same cycle: 14 steps (20), then the reload
  EXPECT_EQ(rdmpy(), 1000);
  advance(3);
  EXPECT_EQ(rdmpy(), 979);
  EXPECT_EQ(rddiv(), 0x8F);

  // WRMPYB while busy clears RDMPY and starts nothing.
  snes_writeReg(snes, 0x4206, 7);
  advance(2);
  snes_writeReg(snes, 0x4202, 2);
  snes_writeReg(snes, 0x4203, 3);
  EXPECT_EQ(rdmpy(), 0);
  advance(14);
  EXPECT_EQ(rdmpy(), 0);  // the division ran on from the cleared remainder, no product
}

// With a CPU hooked up the unit counts the CPU's cycles, whatever their
// length. Clock time those cycles cannot account for (12 clocks each at
// most, and a DRAM refresh) passed outside them, waiting or taking an
// interrupt, and counts as 6-clock cycles. $AA55 / 7 from RDDIV $FFFF.
u64 g_fake_cycles, g_fake_clock;
u64 fake_cycles() { return g_fake_cycles; }
u64 fake_clock() { return g_fake_clock; }

TEST_F(BusTest, MathUnitCountsCpuCyclesAndTimeOutsideThem) {
  g_snes_core_hooks.cpu_cycles = fake_cycles;
  g_snes_core_hooks.cpu_master_clock = fake_clock;
  struct Case {
    u32 cycles, clocks;
    u16 rddiv;
  } cases[] = {
      {3, 3 * 8, 0xFFFC},                 // a read three cycles in, slow memory: two steps
      {5, 5 * 12, 0xFFF1},                // four steps in the slowest
      {5, 5 * 8 + 40, 0xFFF1},            // a refresh in between adds none
      {5, 5 * 12 + 40 + 3 * 6, 0xFF8C},   // three cycles' worth outside the five
      {3, 400, 0x1855},                   // a wait: finished
      {0, 0, 0x1855},                     // no time counted at all: finished
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clocks);
    g_fake_cycles += 1000;
    g_fake_clock += 10000;
    snes_writeReg(snes, 0x4204, 0x55);
    snes_writeReg(snes, 0x4205, 0xAA);
    snes_writeReg(snes, 0x4206, 0);  // RDDIV $FFFF
    g_fake_cycles += 100;
    g_fake_clock += 1000;
    EXPECT_EQ(snes_readReg(snes, 0x4214) | snes_readReg(snes, 0x4215) << 8, 0xFFFF);
    snes_writeReg(snes, 0x4206, 7);
    g_fake_cycles += c.cycles;
    g_fake_clock += c.clocks;
    EXPECT_EQ(snes_readReg(snes, 0x4214) | snes_readReg(snes, 0x4215) << 8, c.rddiv);
    g_fake_cycles += 100;
    g_fake_clock += 1000;
    EXPECT_EQ(snes_readReg(snes, 0x4216) | snes_readReg(snes, 0x4217) << 8, 2);
  }
}

// An interrupt is the edge of its condition: the write that makes the
// condition true raises it, a write that leaves it true does not.
TEST_F(BusTest, EnablingWritesRaiseInterruptsOnTheirEdge) {
  snes->vPos = 50;
  snes->hPos = 500;
  // Each flag read comes a little after the write (a read close to a flag's
  // rise leaves it set).
  auto read_later = [&](u16 adr) {
    snes->masterClock += kSnesFlagReadHold;
    return snes_readReg(snes, adr);
  };
  snes_writeReg(snes, 0x4209, 50);
  snes_writeReg(snes, 0x4200, 0x20);
  EXPECT_EQ(read_later(0x4211), 0x80) << "V-IRQ enabled on its line, past its point";
  snes_writeReg(snes, 0x4200, 0x20);
  snes_writeReg(snes, 0x4209, 50);
  EXPECT_EQ(read_later(0x4211), 0x00) << "the condition held already";
  snes_writeReg(snes, 0x4200, 0x00);
  snes_writeReg(snes, 0x4200, 0x20);
  EXPECT_EQ(read_later(0x4211), 0x80) << "off and on again: a new edge";
  snes_writeReg(snes, 0x4209, 51);
  snes_writeReg(snes, 0x4209, 50);
  EXPECT_EQ(read_later(0x4211), 0x80) << "VTIME moved onto the line";
  snes_writeReg(snes, 0x4200, 0x00);
  snes_writeReg(snes, 0x4207, 0x10);
  snes_writeReg(snes, 0x4200, 0x30);
  EXPECT_EQ(read_later(0x4211), 0x00) << "H+V matches at its dot only";

  snes->nmiFlag = 1;
  snes_writeReg(snes, 0x4200, 0x80);
  EXPECT_EQ(snes->nmiPending, 1) << "NMI enabled with the flag up";
  EXPECT_EQ(snes->nmiRaisedAt, snes->masterClock + 1) << "up just after the write";
  snes->nmiPending = 0;
  snes_writeReg(snes, 0x4200, 0x81);
  EXPECT_EQ(snes->nmiPending, 0) << "enabled already";
  snes_writeReg(snes, 0x4200, 0x00);
  read_later(0x4210);
  snes_writeReg(snes, 0x4200, 0x80);
  EXPECT_EQ(snes->nmiPending, 0) << "the flag was read";
}

// The beam raises the flags; a read within kSnesFlagReadHold clocks of a
// flag's rise returns it set and leaves it set, a later one clears it. (With
// the beam following the CPU clock a read brings it up first; here the
// machine's own clock is the CPU's.)
TEST_F(BusTest, FlagsReadJustAfterTheirRiseStaySet) {
  struct Case {
    u32 after;  // clocks from the rise to the first read
    u8 first, second;
  } cases[] = {{0, 0x82, 0x82}, {kSnesFlagReadHold - 1, 0x82, 0x82}, {kSnesFlagReadHold, 0x82, 0x02}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    snes_reset(snes, false);
    u64 frame = snes->masterClock;  // the reset keeps the clock
    snes_advance_master_cycles(snes, 225 * 1364 + kSnesNmiDot - 1);
    EXPECT_EQ(snes_readReg(snes, 0x4210), 0x02) << "just before the rise";
    snes_advance_master_cycles(snes, 1 + c.after);
    EXPECT_EQ(snes->nmiFlagSetAt, frame + 225 * 1364 + kSnesNmiDot);
    EXPECT_EQ(snes_readReg(snes, 0x4210), c.first);
    snes_advance_master_cycles(snes, kSnesFlagReadHold);
    EXPECT_EQ(snes_readReg(snes, 0x4210), c.second);

    snes_writeReg(snes, 0x4209, 230);
    snes_writeReg(snes, 0x420A, 0);
    snes_writeReg(snes, 0x4200, 0x20);
    snes_advance_master_cycles(snes, 6 * 1364);  // stops where the V-IRQ's flag rises
    EXPECT_EQ(snes->irqFlag, 1);
    EXPECT_EQ(snes->irqRaisedAt, snes->masterClock);
    snes_advance_master_cycles(snes, c.after);
    EXPECT_EQ(snes_readReg(snes, 0x4211), 0x80);
    snes_advance_master_cycles(snes, kSnesFlagReadHold);
    EXPECT_EQ(snes_readReg(snes, 0x4211), c.second == 0x82 ? 0x80 : 0x00);
  }
}

// The CPU may still take an IRQ whose flag a read or a disabling write has
// cleared since it looked; an NMI whose flag rose with the NMI enabled (for
// the frame driver that asks for it) stays pending when a write disables it.
TEST_F(BusTest, InterruptsSeenBeforeTheyWereTakenBack) {
  snes_writeReg(snes, 0x4209, 3);
  snes_writeReg(snes, 0x4200, 0x20);
  snes_advance_master_cycles(snes, 4 * 1364);
  ASSERT_EQ(snes->irqFlag, 1);
  u64 rose = snes->irqRaisedAt;
  snes_advance_master_cycles(snes, 10);
  snes_writeReg(snes, 0x4200, 0x00);
  EXPECT_EQ(snes->irqFlag, 0);
  EXPECT_FALSE(snes_irq_up_at(snes, rose - 1)) << "before the rise";
  EXPECT_TRUE(snes_irq_up_at(snes, rose)) << "up until the write";
  EXPECT_TRUE(snes_irq_up_at(snes, rose + 9));
  EXPECT_FALSE(snes_irq_up_at(snes, rose + 10)) << "from the write on";

  snes_reset(snes, false);
  u64 frame = snes->masterClock;
  snes_set_nmi_edge_pending(true);
  snes_writeReg(snes, 0x4200, 0x80);
  snes_advance_master_cycles(snes, 225 * 1364 + kSnesNmiDot);
  EXPECT_EQ(snes->nmiPending, 1) << "the flag's rise with the NMI enabled";
  EXPECT_EQ(snes->nmiRaisedAt, frame + 225 * 1364 + kSnesNmiDot);
  snes_writeReg(snes, 0x4200, 0x00);
  EXPECT_EQ(snes->nmiPending, 1) << "a later disable keeps it";
  snes_set_nmi_edge_pending(false);
  snes_reset(snes, false);
  snes_writeReg(snes, 0x4200, 0x80);
  snes_advance_master_cycles(snes, 225 * 1364 + kSnesNmiDot);
  EXPECT_EQ(snes->nmiPending, 0) << "other frame drivers take the NMI themselves";
}

TEST_F(BusTest, TimersAndVtimeBehindCount) {
  snes_writeReg(snes, 0x4207, 0x34);
  snes_writeReg(snes, 0x4208, 0xFF);
  snes_writeReg(snes, 0x4209, 0x12);
  snes_writeReg(snes, 0x420A, 0x01);
  EXPECT_EQ(snes->hTimer, 0x134);
  EXPECT_EQ(snes->vTimer, 0x112);
  snes_writeReg(snes, 0x420A, 0x00);
  snes->vIrqEnabled = 1;
  snes->vPos = 50;
  snes_writeReg(snes, 0x4209, 40);
  EXPECT_EQ(snes->vtimeBehindCount, 1u);
  EXPECT_EQ(snes->vtimeBehindValue, 40);
  EXPECT_EQ(snes->vtimeBehindLine, 50);
  snes_writeReg(snes, 0x4209, 60);
  snes->vPos = 230;
  snes_writeReg(snes, 0x4209, 40);
  EXPECT_EQ(snes->vtimeBehindCount, 1u) << "ahead, or written in vblank";
}

u64 g_cpu_clock;
u64 cpu_clock() { return g_cpu_clock; }
bool apu_driving() { return true; }

// $4212 bit 6 (H-blank) reads 1 from dot 274 of a line to dot 1 of the next.
TEST_F(BusTest, HblankFlagRunsFromDot274ToDot1) {
  snes_reset(snes, false);
  g_snes_core_hooks.apu_driving = apu_driving;  // the beam stays where it is put
  const struct {
    u16 h;
    u8 hblank;
  } cases[] = {{0, 1}, {3, 1}, {4, 0}, {538, 0}, {1095, 0}, {1096, 1}, {1363, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.h);
    snes->vPos = 100;
    snes->hPos = c.h;
    EXPECT_EQ(snes_readReg(snes, 0x4212) >> 6 & 1, c.hblank);
  }
  g_snes_core_hooks.apu_driving = nullptr;
}

TEST_F(BusTest, Rdio4212MovesTheBeam) {
  snes_reset(snes, false);
  snes->hPos = 1040;
  u8 v = snes_readReg(snes, 0x4212);
  EXPECT_EQ(snes->hPos, 1104) << "64 clocks without events";
  EXPECT_EQ(snes->masterClock, 0u);
  EXPECT_EQ(v, 0x40) << "past dot 274";
  g_snes_core_hooks.apu_driving = apu_driving;
  snes_readReg(snes, 0x4212);
  EXPECT_EQ(snes->hPos, 1104) << "the interpreter drives the APU: no nudge";

  snes_set_beam_from_master_clock(true);
  g_snes_core_hooks.cpu_master_clock = cpu_clock;
  g_cpu_clock = 230 * 1364;
  v = snes_readReg(snes, 0x4212);
  EXPECT_EQ(snes->masterClock, 230u * 1364);
  EXPECT_EQ(snes->vPos, 230);
  EXPECT_EQ(v & 0x80, 0x80);
  snes_set_beam_from_master_clock(false);

  snes->autoJoypadBusy = 5;
  EXPECT_EQ(snes_readReg(snes, 0x4212) & 1, 1);
}

TEST_F(BusTest, Rdio4212UnderBeamHoldLeavesClockAndBeam) {
  snes_reset(snes, false);
  g_snes_core_hooks.cpu_master_clock = cpu_clock;
  g_cpu_clock = 100 * 1364;
  snes_set_beam_from_master_clock(true);
  snes_beam_hold(1);
  snes_readReg(snes, 0x4212);
  EXPECT_EQ(snes->masterClock, 0u);
  EXPECT_EQ(snes->vPos, 0);
  EXPECT_EQ(snes->hPos, 0);
  snes_beam_hold(0);
  snes_readReg(snes, 0x4212);
  EXPECT_EQ(snes->vPos, 100);
  // A clock behind the machine's moves the clock back, never the beam.
  g_cpu_clock = 1000;
  snes_readReg(snes, 0x4212);
  EXPECT_EQ(snes->masterClock, 1000u);
  EXPECT_EQ(snes->vPos, 100);
  snes_set_beam_from_master_clock(false);
}

// While the beam follows the CPU clock, every PPU or S-CPU register access
// brings it up to the clock first (never back); APU ports and work RAM do not.
TEST_F(BusTest, RegisterAccessesBringTheBeamUpToTheCpuClock) {
  g_snes_core_hooks.cpu_master_clock = cpu_clock;
  const struct {
    u32 address;
    bool write;
    bool moves;
  } cases[] = {{0x002100, true, true},  {0x802137, false, true}, {0x00213D, false, true},
               {0x004200, true, true},  {0x004211, false, true}, {0x002140, true, false},
               {0x7E0010, true, false}, {0x000010, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    snes_reset(snes, false);
    snes->masterClock = 0;
    snes_set_beam_from_master_clock(true);
    g_cpu_clock = 100 * 1364 + 8;
    if (c.write) snes_write(snes, c.address, 0x00);
    else snes_read(snes, c.address);
    EXPECT_EQ(snes->vPos, c.moves ? 100 : 0);
    EXPECT_EQ(snes->masterClock, c.moves ? 100u * 1364 + 8 : 0u);
    // A clock behind the machine's leaves both alone.
    g_cpu_clock = 10;
    snes_write(snes, 0x002100, 0x00);
    EXPECT_EQ(snes->vPos, c.moves ? 100 : 0);
    // Without the tie nothing moves.
    snes_set_beam_from_master_clock(false);
    g_cpu_clock = 200 * 1364;
    snes_write(snes, 0x002100, 0x00);
    EXPECT_EQ(snes->vPos, c.moves ? 100 : 0);
  }
}

// $4201 latches the PPU's H/V counters on a 1-to-0 change of bit 7 only.
TEST_F(BusTest, WrioFallingEdgeLatchesTheCounters) {
  snes_reset(snes, false);
  struct Step {
    u8 value;
    u16 h_dot, line;
    u16 h_count, v_count;  // expected after the write
  } steps[] = {
      {0x00, 400, 10, 0, 0},     // 0 -> 0: no latch
      {0x80, 404, 11, 0, 0},     // 0 -> 1: no latch
      {0x80, 408, 12, 0, 0},     // 1 -> 1: no latch
      {0x7F, 806, 40, 200, 40},  // 1 -> 0: latch (bit 6 and below do not matter), 6 clocks back
      {0xC0, 906, 50, 200, 40},
      {0x00, 1206, 60, 300, 60},
  };
  snes->ppu->h_count = snes->ppu->v_count = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << std::hex << (int)s.value << " at line " << std::dec << s.line);
    snes->hPos = s.h_dot;
    snes->vPos = s.line;
    snes_write(snes, 0x004201, s.value);
    EXPECT_EQ(snes->wrioLatch, s.value >> 7);
    EXPECT_EQ(snes->ppu->h_count, s.h_count);
    EXPECT_EQ(snes->ppu->v_count, s.v_count);
    EXPECT_EQ(snes_readReg(snes, 0x4213), s.value & 0xC0) << "the I/O bits read back";
  }
}

TEST_F(BusTest, HdmaEnableWriteArmsChannels) {
  snes_reset(snes, false);
  dma_hdma_pending_init_set(snes->dma, 0x03);
  snes_writeReg(snes, 0x420C, 0x05);
  EXPECT_EQ(g_velmora_last_hdmaen, 0x05);
  EXPECT_EQ(snes->dma->channels[2].hdmaActive, 1);
  EXPECT_EQ(snes->dma->channels[1].hdmaActive, 0);
  EXPECT_EQ(snes->dma->channels[2].tableAdr, 0xFFFF) << "enabling does not initialise the channel";
  EXPECT_EQ(dma_hdma_pending_init_get(snes->dma), 0x01) << "a disabled channel forgets a restored init";
}

TEST_F(BusTest, CpuFlagsPacking) {
  Cpu cpu = {};
  cpu.e = 0;
  cpu.x = 0x1234;
  cpu.y = 0x5678;
  cpu_setFlags(&cpu, 0xA5);
  EXPECT_EQ(cpu_getFlags(&cpu), 0xA5);
  EXPECT_EQ(cpu.c, 1);
  EXPECT_EQ(cpu.i, 1);
  EXPECT_EQ(cpu.mf, 1);
  EXPECT_EQ(cpu.n, 1);
  EXPECT_EQ(cpu.x, 0x1234) << "native mode keeps wide index registers with X clear";
  cpu_setFlags(&cpu, 0x10);
  EXPECT_EQ(cpu.x, 0x34);
  EXPECT_EQ(cpu.y, 0x78);
  cpu.e = 1;
  cpu.sp = 0x0342;
  cpu.x = 0xABCD;
  cpu_setFlags(&cpu, 0x00);
  EXPECT_EQ(cpu.xf, 1);
  EXPECT_EQ(cpu.mf, 1);
  EXPECT_EQ(cpu.sp, 0x0142);
  EXPECT_EQ(cpu.x, 0xCD);
}

TEST_F(BusTest, SwapInputBitsReversesSixteenBits) {
  EXPECT_EQ(SwapInputBits(0x0001), 0x8000);
  EXPECT_EQ(SwapInputBits(0x0800), 0x0010);
  EXPECT_EQ(SwapInputBits(0x1234), 0x2C48);
  EXPECT_EQ(SwapInputBits(SwapInputBits(0xBEEF)), 0xBEEF);
}

}  // namespace

namespace {

int g_producer_calls[2];
void note_producer(int on) { g_producer_calls[on ? 1 : 0]++; }

TEST_F(BusTest, ApuCatchupRunsWholeCyclesAndKeepsTheFraction) {
  snes_reset(snes, false);
  g_snes_core_hooks.audio_trace_set_producer = note_producer;
  u64 calls0, cycles0;
  snes_catchup_stats(&calls0, &cycles0);
  u32 before = snes->apu->cycleCount;
  snes->apuCatchupCycles = 3.25;
  EXPECT_DOUBLE_EQ(snes_catchupApu(snes), 0.25);
  EXPECT_EQ(snes->apu->cycleCount - before, 3u);
  EXPECT_EQ(g_producer_calls[1], 1);
  EXPECT_EQ(g_producer_calls[0], 1);

  snes->apuCatchupCycles = 25000.5;  // more than the cap
  EXPECT_DOUBLE_EQ(snes_catchupApu(snes), 0.0);
  EXPECT_EQ(snes->apu->cycleCount - before, 3u + 10000);
  u64 calls, cycles;
  snes_catchup_stats(&calls, nullptr);
  snes_catchup_stats(nullptr, &cycles);
  EXPECT_EQ(calls - calls0, 2u);
  EXPECT_EQ(cycles - cycles0, 10003u);
}

}  // namespace

// A general DMA moves its bytes where it starts, then its time passes: a VRAM
// upload begun in the last vblank line lands even though it ends on drawn
// lines, while one begun on a drawn line with the display on is dropped.
TEST_F(BusTest, GeneralDmaToVramIsJudgedWhereItStarts) {
  const struct {
    u16 line;
    bool lands;
  } cases[] = {{261, true}, {100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    snes_reset(snes, false);
    snes_set_beam_from_master_clock(true);
    g_ram[0x100] = 0x5A;
    g_ram[0x101] = 0xA5;
    snes->ppu->inidisp = 0x0F;
    snes->ppu->vram[0x20] = 0;
    snes_write(snes, 0x2115, 0x80);
    snes_write(snes, 0x2116, 0x20);
    snes_write(snes, 0x2117, 0x00);
    snes_write(snes, 0x4300, 0x01);  // two registers, $2118/$2119
    snes_write(snes, 0x4301, 0x18);
    snes_write(snes, 0x4302, 0x00);
    snes_write(snes, 0x4303, 0x01);
    snes_write(snes, 0x4304, 0x00);
    snes_write(snes, 0x4305, 0x00);  // 4 KiB: longer than the rest of the line
    snes_write(snes, 0x4306, 0x10);
    snes->vPos = c.line;
    snes->hPos = 1200;
    snes_write(snes, 0x420B, 0x01);
    EXPECT_EQ(snes->ppu->vram[0x20], c.lands ? 0xA55A : 0);
    EXPECT_GT(snes->vPos, 0) << "the transfer's time passed";
    snes_set_beam_from_master_clock(false);
  }
}
