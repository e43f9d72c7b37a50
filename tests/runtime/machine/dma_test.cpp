// General DMA and HDMA: write order per mode, cost, HDMA tables.
#include <algorithm>
#include <utility>
#include <vector>

#include "runtime/machine/snes_core_hooks.h"
#include "tests/runtime/machine/machine_fixture.h"

namespace {

// The APU ports at B $40-$43 record every byte the B bus sees.
std::vector<std::pair<u8, u8>> g_bbus;
std::vector<u8> g_wlog_src;  // the PPU write-log source tag seen by each B-bus byte
std::vector<u32> g_slot;     // clocks to each byte's slot as the PPU's beam hook tells them
std::vector<u32> g_at;       // where each byte moved: line x 1364 + clock in the line
void record_port_write(u16 address, u8 value) {
  g_bbus.push_back({(u8)(address & 0xFF), value});
  g_wlog_src.push_back(g_ppu_wlog_src);
  g_slot.push_back(g_ppu_beam_hooks.dma_byte_clocks ? g_ppu_beam_hooks.dma_byte_clocks() : 0xFFFFFFFF);
  u16 h = 0, v = 0;
  if (g_ppu_beam_hooks.position) g_ppu_beam_hooks.position(&h, &v);
  g_at.push_back(v * 1364u + h + g_slot.back() % 0xFFFFFFFF);
}
u8 port_read(u16 address) { return (u8)(0xA0 + (address & 3)); }

struct DmaTest : MachineTest {
  Dma* dma = nullptr;
  void SetUp() override {
    MachineTest::SetUp();
    snes_reset(snes, true);
    dma = snes->dma;
    g_snes_core_hooks.apu_port_write = record_port_write;
    g_snes_core_hooks.apu_port_read = port_read;
    g_bbus.clear();
    g_wlog_src.clear();
    g_slot.clear();
    g_at.clear();
  }
  // Channel set up through its registers.
  void setup(int c, u8 control, u8 bAdr, u32 src, u16 size) {
    u16 base = (u16)(0x4300 + c * 0x10);
    snes_write(snes, base + 0, control);
    snes_write(snes, base + 1, bAdr);
    snes_write(snes, base + 2, src & 0xFF);
    snes_write(snes, base + 3, (src >> 8) & 0xFF);
    snes_write(snes, base + 4, (src >> 16) & 0xFF);
    snes_write(snes, base + 5, size & 0xFF);
    snes_write(snes, base + 6, size >> 8);
  }
  std::vector<u8> b_addresses() const {
    std::vector<u8> out;
    for (auto& w : g_bbus) out.push_back(w.first);
    return out;
  }
};

TEST_F(DmaTest, WriteOrderOfEveryTransferMode) {
  const std::vector<u8> expected[8] = {
      {0x40, 0x40, 0x40, 0x40, 0x40, 0x40}, {0x40, 0x41, 0x40, 0x41, 0x40, 0x41},
      {0x40, 0x40, 0x40, 0x40, 0x40, 0x40}, {0x40, 0x40, 0x41, 0x41, 0x40, 0x40},
      {0x40, 0x41, 0x42, 0x43, 0x40, 0x41}, {0x40, 0x41, 0x40, 0x41, 0x40, 0x41},
      {0x40, 0x40, 0x40, 0x40, 0x40, 0x40}, {0x40, 0x40, 0x41, 0x41, 0x40, 0x40},
  };
  for (int i = 0; i < 6; i++) g_ram[0x100 + i] = (u8)(0x10 + i);
  for (int mode = 0; mode < 8; mode++) {
    SCOPED_TRACE(mode);
    g_bbus.clear();
    setup(3, (u8)mode, 0x40, 0x7E0100, 6);
    snes_write(snes, 0x420B, 1 << 3);
    EXPECT_EQ(b_addresses(), expected[mode]);
    ASSERT_EQ(g_bbus.size(), 6u);
    for (int i = 0; i < 6; i++) EXPECT_EQ(g_bbus[i].second, 0x10 + i);
    EXPECT_EQ(dma->channels[3].size, 0);
    EXPECT_EQ(dma->channels[3].aAdr, 0x106);
    EXPECT_EQ(dma->channels[3].dmaActive, 0);
    EXPECT_EQ(dma->busy, 0);
  }
}

TEST_F(DmaTest, ModeOneToVramPorts) {
  // $2115 = $80: increment after the high byte; $2116/7 = word $0200.
  snes_write(snes, 0x2115, 0x80);
  snes_write(snes, 0x2116, 0x00);
  snes_write(snes, 0x2117, 0x02);
  const u8 src[4] = {0x11, 0x22, 0x33, 0x44};
  memcpy(&g_ram[0x300], src, 4);
  setup(0, 0x01, 0x18, 0x7E0300, 4);
  snes_write(snes, 0x420B, 0x01);
  EXPECT_EQ(snes->ppu->vram[0x200], 0x2211);
  EXPECT_EQ(snes->ppu->vram[0x201], 0x4433);
  EXPECT_EQ(snes->ppu->vram_pointer, 0x202);
}

TEST_F(DmaTest, FixedDecrementAndBToA) {
  for (int i = 0; i < 4; i++) g_ram[0x200 + i] = (u8)(0x50 + i);
  setup(0, 0x08, 0x40, 0x7E0201, 3);  // fixed
  snes_write(snes, 0x420B, 0x01);
  ASSERT_EQ(g_bbus.size(), 3u);
  for (auto& w : g_bbus) EXPECT_EQ(w.second, 0x51);

  g_bbus.clear();
  setup(0, 0x10, 0x40, 0x7E0203, 3);  // decrement
  snes_write(snes, 0x420B, 0x01);
  ASSERT_EQ(g_bbus.size(), 3u);
  EXPECT_EQ(g_bbus[0].second, 0x53);
  EXPECT_EQ(g_bbus[2].second, 0x51);
  EXPECT_EQ(dma->channels[0].aAdr, 0x200);

  setup(0, 0x84, 0x40, 0x7E0400, 4);  // B to A, mode 4: ports $2140-$2143
  snes_write(snes, 0x420B, 0x01);
  EXPECT_EQ(g_ram[0x400], 0xA0);
  EXPECT_EQ(g_ram[0x401], 0xA1);
  EXPECT_EQ(g_ram[0x402], 0xA2);
  EXPECT_EQ(g_ram[0x403], 0xA3);
}

TEST_F(DmaTest, SizeZeroMovesSixtyFourKilobytes) {
  load(kCartLoRom, std::vector<u8>(0x8000, 0x99), 0);
  snes->wramPort = 0;
  setup(1, 0x08, 0x80, 0x008000, 0);  // fixed ROM source, into the WRAM port
  snes_write(snes, 0x420B, 0x02);
  EXPECT_EQ(snes->wramPort, 0x10000u);
  EXPECT_EQ(g_ram[0], 0x99);
  EXPECT_EQ(g_ram[0xFFFF], 0x99);
}

u64 g_charged;
void charge(Snes*, u64 clocks) { g_charged += clocks; }

// The CPU stands still from the $420B write to the next 8-clock boundary,
// then for 8 clocks of set-up and the channels' time, and resumes on its own
// 6-clock cycle: the pause is rounded up to a multiple of 6.
TEST(GeneralDmaClocks, AlignedStartAndCpuResync) {
  struct Case {
    u64 start, transfer, pause;
  } cases[] = {
      {0, 88, 96},              // on the boundary: 8 + 88, already a multiple of 6
      {8, 88, 96},              //
      {1, 88, 108},             // 7 to the boundary: 103, resumes at 108
      {7, 88, 102},             // 1 to the boundary: 97, resumes at 102
      {4, 16, 30},              // 4 + 8 + 16 = 28, resumes at 30
      {0, 96 + 524296, 524400},  // two channels, one of 65,536 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(general_dma_clocks(c.start, c.transfer), c.pause);
  }
}

TEST_F(DmaTest, CostIsChargedBeforeTheTransfer) {
  setup(0, 0x00, 0x40, 0x7E0000, 10);
  setup(5, 0x00, 0x40, 0x7E0000, 0);
  u64 before = snes->masterClock;
  ASSERT_EQ(before % 8, 0u);
  snes_write(snes, 0x420B, 0x01);
  EXPECT_EQ(snes->masterClock - before, 8u + (8 * 10 + 8));

  setup(0, 0x00, 0x40, 0x7E0000, 10);
  g_charged = 0;
  snes_set_master_clock_charge_hook(charge);
  snes_write(snes, 0x420B, 0x21);
  snes_set_master_clock_charge_hook(nullptr);
  EXPECT_EQ(g_charged, general_dma_clocks(snes->masterClock, (8 * 10 + 8) + (8 * 65536 + 8)));
}

// The PPU learns how far ahead of the beam each byte of a transfer moves
// (the beam is brought on only where HDMA may take the bus or a line ends).
// From a start 3 clocks past a boundary: 5 to the next, 8 of set-up, then per
// channel 8 and per byte 8. Outside a transfer the distance is 0.
TEST_F(DmaTest, EachByteKnowsItsSlotInTheTransfer) {
  setup(1, 0x00, 0x40, 0x7E0000, 2);
  setup(3, 0x00, 0x41, 0x7E0000, 3);
  snes->masterClock = 8003;
  snes->vPos = 230;
  snes->hPos = 200;
  snes_write(snes, 0x420B, 0x0A);
  EXPECT_EQ(g_slot, (std::vector<u32>{5 + 8 + 8, 5 + 8 + 16, 5 + 8 + 32, 5 + 8 + 40, 5 + 8 + 48}));
  ASSERT_NE(g_ppu_beam_hooks.dma_byte_clocks, nullptr);
  EXPECT_EQ(g_ppu_beam_hooks.dma_byte_clocks(), 0u);
}

// While the beam follows the CPU clock, the CPU waits out a transfer: its
// clock moves on by the transfer's time, so the next register access finds
// the beam already there instead of running the transfer's time again.
u64 g_stalled_cpu_clock;
u64 stalled_cpu_clock() { return g_stalled_cpu_clock; }
void stall_cpu(u64 clocks) { g_stalled_cpu_clock += clocks; }

TEST_F(DmaTest, TransferTimePassesOnTheCpuClockOnce) {
  g_snes_core_hooks.cpu_master_clock = stalled_cpu_clock;
  g_snes_core_hooks.cpu_stall = stall_cpu;
  for (bool follows : {false, true}) {
    SCOPED_TRACE(follows);
    snes_reset(snes, true);
    snes->masterClock = 0;
    g_stalled_cpu_clock = 0;
    snes_set_beam_from_master_clock(follows);
    setup(0, 0x00, 0x40, 0x7E0000, 1000);
    snes_write(snes, 0x420B, 0x01);
    // From clock 0: held by the DRAM refresh on each of 6 lines; a multiple of 6.
    const u64 refresh = 6 * 40, cost = 8 + 8 * 1000 + 8 + refresh;
    EXPECT_EQ(snes->masterClock, cost);
    // The CPU's own refresh charge adds the refreshes when it finds the beam past them.
    EXPECT_EQ(g_stalled_cpu_clock, follows ? cost - refresh : 0u);
    if (follows) {
      g_stalled_cpu_clock += refresh;
      snes_read(snes, 0x2137);
      EXPECT_EQ(snes->masterClock, cost);
      EXPECT_EQ(snes->vPos * 1364u + snes->hPos, cost) << "the beam ran the transfer once";
    }
  }
  snes_set_beam_from_master_clock(false);
}

TEST_F(DmaTest, IrqPointInsideTheTransferKeepsTheWholeCharge) {
  snes->vIrqEnabled = 1;
  snes->vTimer = 1;  // dot 0 of line 1, 1364 clocks ahead
  setup(0, 0x00, 0x40, 0x7E0000, 1000);
  snes_write(snes, 0x420B, 0x01);
  const u32 pause = 8 + 8008 + 6 * 40;  // from clock 0 with 6 refreshes, a multiple of 6
  EXPECT_EQ(snes->masterClock, pause);
  EXPECT_EQ(snes->irqFlag, 1) << "the IRQ stays latched";
  EXPECT_EQ(snes->vPos, pause / 1364);
  EXPECT_EQ(snes->hPos, pause % 1364);
}

// A transfer runs with the beam, each byte at its own slot on the line the
// beam has reached: the DRAM refresh (40 clocks at 538) holds it, and HDMA
// at the line's transfer point (1104) takes its bus and ends the general DMA
// of the channel it transfers on. From line 10, clock 0 (on the 8-clock
// grid): 8 of set-up, then channel 0's set-up and 100 bytes, channel 1's
// set-up and bytes until HDMA; HDMA's pass (34 clocks) ends the transfer,
// rounded to the CPU's 6-clock cycle.
TEST_F(DmaTest, LongTransferRunsWithTheBeamAndHdmaEndsItsChannel) {
  g_ram[0x1000] = 0x01;  // HDMA table: one line of $99, then the end
  g_ram[0x1001] = 0x99;
  g_ram[0x1002] = 0x00;
  setup(0, 0x00, 0x40, 0x7E0000, 100);
  setup(1, 0x00, 0x41, 0x7E1000, 0);  // also the HDMA channel; 65,536 bytes
  snes_writeReg(snes, 0x420C, 0x02);
  dma_initHdma(dma);
  snes->vPos = 10;
  snes->hPos = 0;
  snes->masterClock = 10 * 1364;
  snes_write(snes, 0x420B, 0x03);

  std::vector<u32> want;
  for (u32 slot = 16; slot < 538; slot += 8) want.push_back(slot);
  for (u32 slot = 544 + 40; want.size() < 100; slot += 8) want.push_back(slot);
  for (u32 slot = want.back() + 16; slot < 1104; slot += 8) want.push_back(slot);
  want.push_back(1104);  // HDMA's own byte
  for (u32& w : want) w += 10 * 1364;
  EXPECT_EQ(g_at, want);
  ASSERT_EQ(g_bbus.size(), want.size());
  EXPECT_EQ(g_bbus.back(), (std::pair<u8, u8>{0x41, 0x99}));
  EXPECT_EQ(g_wlog_src.back(), 2);
  const DmaChannel& ch1 = dma->channels[1];
  EXPECT_EQ(ch1.dmaActive, 0);
  EXPECT_EQ(ch1.size, (u16)(0x10000 - 30)) << "the bytes before HDMA took the channel";
  EXPECT_EQ(snes->masterClock - 10 * 1364, 1140u);
  EXPECT_EQ(snes->vPos, 10);
  EXPECT_EQ(snes->hPos, 1140);
}

TEST_F(DmaTest, RegistersReadBackAndReset) {
  for (int c = 0; c < 8; c++) {
    const DmaChannel& ch = dma->channels[c];
    EXPECT_EQ(dma_read(dma, (u16)(0x4300 + c * 16)), 0xFF);
    EXPECT_EQ(ch.mode, 7);
    EXPECT_EQ(ch.tableAdr, 0xFFFF);
  }
  for (int r = 0; r < 16; r++) snes_write(snes, (u16)(0x4370 + r), (u8)(0x30 + r));
  const u8 expected[16] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,
                           0x38, 0x39, 0x3A, 0x3F, 0x00, 0x00, 0x00, 0x3F};
  for (int r = 0; r < 16; r++) EXPECT_EQ(snes_read(snes, (u32)(0x804370 + r)), expected[r]) << r;
  const DmaChannel& ch = dma->channels[7];
  EXPECT_EQ(ch.mode, 0);
  EXPECT_EQ(ch.spareBit, 1);
  EXPECT_EQ(ch.fromB, 0);
  EXPECT_EQ(ch.size, 0x3635);
  EXPECT_EQ(ch.tableAdr, 0x3938);
}

// HDMA tables live in WRAM; channel 0 writes to the recording ports.
struct HdmaTest : DmaTest {
  DmaChannel& ch0() { return dma->channels[0]; }
  void table(u16 at, std::initializer_list<u8> bytes) { std::copy(bytes.begin(), bytes.end(), &g_ram[at]); }
  void start(u8 control, u16 at) {
    setup(0, control, 0x40, 0x7E0000 | at, 0);
    dma_startDma(dma, 0x01, true);
    dma_initHdma(dma);
  }
  // Values written on each of `lines` lines ("" = none).
  std::vector<std::vector<u8>> run(int lines) {
    std::vector<std::vector<u8>> out;
    for (int i = 0; i < lines; i++) {
      g_bbus.clear();
      dma_doHdma(dma);
      std::vector<u8> v;
      for (auto& w : g_bbus) v.push_back(w.second);
      out.push_back(v);
    }
    return out;
  }
};

TEST_F(HdmaTest, RepeatAndPlainLineCounts) {
  table(0x1000, {0x83, 1, 2, 3, 0x03, 4, 0x01, 5, 0x00});
  start(0x00, 0x1000);
  auto lines = run(8);
  std::vector<std::vector<u8>> expected = {{1}, {2}, {3}, {4}, {}, {}, {5}, {}};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(ch0().terminated, 1);
  dma_initHdma(dma);
  EXPECT_EQ(run(1), (std::vector<std::vector<u8>>{{1}})) << "the next frame starts the table again";
}

TEST_F(HdmaTest, IndirectModeReadsThroughThePointer) {
  table(0x1000, {0x02, 0x00, 0x20, 0x81, 0x10, 0x20, 0x00});
  table(0x2000, {0xA1, 0xA2});
  table(0x2010, {0xB1, 0xB2, 0xB3, 0xB4});
  setup(0, 0x41, 0x40, 0x7E1000, 0);  // indirect, mode 1
  snes_write(snes, 0x4307, 0x7E);
  dma_startDma(dma, 0x01, true);
  dma_initHdma(dma);
  EXPECT_EQ(ch0().size, 0x2000);
  auto lines = run(3);
  std::vector<std::vector<u8>> expected = {{0xA1, 0xA2}, {}, {0xB1, 0xB2}};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(b_addresses(), (std::vector<u8>{0x40, 0x41}));
  EXPECT_EQ(ch0().terminated, 1) << "after the single repeat line";
}

// A channel enabled during the frame is not initialised: it runs from the
// table address and line counter the CPU left in $43x8-$43xA, with the
// transfer flag as the frame start cleared it.
TEST_F(HdmaTest, MidFrameEnableCarriesOnFromTheChannelsRegisters) {
  table(0x1000, {0x81, 7, 0x81, 8, 0x00});
  struct Case {
    u16 table_address;
    u8 line_counter;
    std::vector<std::vector<u8>> lines;
  } cases[] = {
      {0x1002, 0x01, {{}, {8}, {}}},  // the count runs out, the next entry loads from $1002
      {0x1000, 0x01, {{}, {7}, {8}}},  // the same from the table's start
      {0x1004, 0x03, {{}, {}, {}}},    // idle lines, then the end of the table
      {0x1003, 0x00, {{}, {8}, {0}}},  // a zero count wraps to $FF: every line reads on from $1003
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table_address);
    setup(0, 0x00, 0x40, 0x7E1000, 0);
    snes_writeReg(snes, 0x420C, 0x00);
    dma_initHdma(dma);
    snes_write(snes, 0x4308, c.table_address & 0xFF);
    snes_write(snes, 0x4309, c.table_address >> 8);
    snes_write(snes, 0x430A, c.line_counter);
    snes_writeReg(snes, 0x420C, 0x01);
    EXPECT_EQ(dma_hdma_pending_init_get(dma), 0);
    EXPECT_EQ(run(3), c.lines);
  }
  dma_initHdma(dma);
  EXPECT_EQ(run(1), (std::vector<std::vector<u8>>{{7}})) << "the frame start takes the table from $43x2";
}

// The clocks HDMA holds the bus for: 18 for a pass with a channel at work, 8
// per channel at work, 8 per byte and 16 per indirect address loaded (8 for
// the one byte an ending entry of the last channel at work reads); nothing
// once every channel has ended.
TEST_F(HdmaTest, InitialisationAndLinesReportTheirClocks) {
  table(0x1000, {0x81, 0x00, 0x20, 0x01, 0x10, 0x20, 0x00});
  struct Case {
    u8 control;
    u32 init;
    std::vector<u32> lines;
  } cases[] = {
      // direct mode 1: two 2-byte lines, the second of which reads the 0 count
      {0x01, 18 + 8, {18 + 8 + 16, 18 + 8 + 16, 0}},
      // indirect mode 1: each count byte brings its address (16); the 0 that
      // ends the only channel brings one byte of it (8)
      {0x41, 18 + 8 + 16, {18 + 8 + 16 + 16, 18 + 8 + 16 + 8, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    setup(0, c.control, 0x40, 0x7E1000, 0);
    snes_write(snes, 0x4307, 0x7E);
    dma_startDma(dma, 0x01, true);
    EXPECT_EQ(dma_initHdma(dma), c.init);
    std::vector<u32> lines;
    for (size_t i = 0; i < c.lines.size(); i++) lines.push_back(dma_doHdma(dma));
    EXPECT_EQ(lines, c.lines);
  }
  dma_startDma(dma, 0x00, true);
  EXPECT_EQ(dma_initHdma(dma), 0u) << "no channel enabled";
}

TEST_F(HdmaTest, PrimeTransfersWithoutConsumingTheTable) {
  table(0x1000, {0x02, 9, 0x01, 6, 0x00});
  start(0x00, 0x1000);
  DmaChannel before = ch0();
  g_bbus.clear();
  dma_primeHdmaFirstLine(dma);
  ASSERT_EQ(g_bbus.size(), 1u);
  EXPECT_EQ(g_bbus[0].second, 9);
  EXPECT_EQ(memcmp(&before, &ch0(), sizeof(DmaChannel)), 0);
  EXPECT_EQ(run(1), (std::vector<std::vector<u8>>{{9}}));
  EXPECT_EQ(ch0().tableAdr, 0x1002);
}

TEST_F(HdmaTest, HdmaTagsItsWrites) {
  table(0x1000, {0x01, 0x42, 0x43, 0x00});
  start(0x01, 0x1000);
  g_wlog_src.clear();
  EXPECT_EQ(run(1), (std::vector<std::vector<u8>>{{0x42, 0x43}}));
  EXPECT_EQ(g_wlog_src, (std::vector<u8>{2, 2})) << "HDMA bytes carry source tag 2";
  EXPECT_EQ(g_ppu_wlog_src, 0);
}

TEST_F(HdmaTest, DirectionFromTheBBusReadsTheBBusAndWritesTheTable) {
  table(0x1000, {0x01, 0xEE, 0xEE, 0x00});
  start(0x81, 0x1000);  // fromB set: B bus to A bus
  EXPECT_EQ(run(1), (std::vector<std::vector<u8>>{{}})) << "nothing written on the B bus";
  EXPECT_EQ(g_ram[0x1001], snes_readBBus(snes, 0x40, 0xEE)) << "the first B address's byte";
  EXPECT_EQ(g_ram[0x1002], snes_readBBus(snes, 0x41, 0xEE)) << "the second B address's byte";
  EXPECT_EQ(ch0().tableAdr, 0x1004) << "the table runs on past the bytes and the next count";
  EXPECT_EQ(ch0().terminated, 1);
  EXPECT_EQ(g_ppu_wlog_src, 0);
}

TEST_F(DmaTest, GeneralDmaTagsItsWrites) {
  setup(0, 0x01, 0x40, 0x7E0000, 3);
  snes_write(snes, 0x420B, 0x01);
  EXPECT_EQ(g_wlog_src, (std::vector<u8>{1, 1, 1}));
  EXPECT_EQ(g_ppu_wlog_src, 0);
}

struct VramNote {
  u8 bank;
  u16 address, vram, size;
  bool operator==(const VramNote& o) const {
    return bank == o.bank && address == o.address && vram == o.vram && size == o.size;
  }
};
std::vector<VramNote> g_vram_notes;
void note_vram(u8 bank, u16 address, u16 vram, u16 size) { g_vram_notes.push_back({bank, address, vram, size}); }

struct DmaRecord {
  int channel;
  u8 fromB, bank;
  u16 address;
  u8 bAdr;
  u16 size;
};
std::vector<DmaRecord> g_dma_records;
void record_dma(int channel, u8 fromB, u8 bank, u16 address, u8 bAdr, u16 size) {
  g_dma_records.push_back({channel, fromB, bank, address, bAdr, size});
}

TEST_F(DmaTest, VramNotifyAndDiagnosticsSeeEachArmedChannel) {
  snes_write(snes, 0x2116, 0x34);
  snes_write(snes, 0x2117, 0x12);
  setup(1, 0x01, 0x18, 0x7E0100, 4);
  setup(2, 0x00, 0x19, 0x7F0200, 2);
  setup(4, 0x80, 0x40, 0x7E0300, 1);  // not a VRAM port
  setup(6, 0x00, 0x18, 0x7E0400, 2);  // VRAM port, but not armed
  g_vram_notes.clear();
  g_dma_records.clear();
  dma_set_vram_notify_hook(note_vram);
  g_snes_core_hooks.ppudma_record_dma = record_dma;
  snes_write(snes, 0x420B, 0x16);
  dma_set_vram_notify_hook(nullptr);
  // Each VRAM channel is told with the VRAM address as it stood when $420B was written.
  EXPECT_EQ(g_vram_notes, (std::vector<VramNote>{{0x7E, 0x0100, 0x1234, 4}, {0x7F, 0x0200, 0x1234, 2}}));
  ASSERT_EQ(g_dma_records.size(), 3u);
  const int channels[] = {1, 2, 4};
  for (int i = 0; i < 3; i++) EXPECT_EQ(g_dma_records[i].channel, channels[i]);
  EXPECT_EQ(g_dma_records[2].fromB, 1);
  EXPECT_EQ(g_dma_records[2].bank, 0x7E);
  EXPECT_EQ(g_dma_records[2].address, 0x0300);
  EXPECT_EQ(g_dma_records[2].bAdr, 0x40);
  EXPECT_EQ(g_dma_records[2].size, 1);
  EXPECT_EQ(g_dma_records[0].size, 4) << "reported before the transfer counts it down";
}

TEST_F(HdmaTest, MasterEstimate) {
  EXPECT_EQ(dma_hdmaMasterEstimate(dma), 0u);
  setup(0, 0x01, 0x40, 0x7E1000, 0);  // mode 1: 2 bytes
  setup(4, 0x44, 0x40, 0x7E1000, 0);  // indirect mode 4: 4 bytes
  dma_startDma(dma, 0x11, true);
  EXPECT_EQ(dma_hdmaMasterEstimate(dma), 224u * ((8 + 16) + (8 + 32 + 16)) + 4160);
  EXPECT_EQ(dma_hdmaMasterEstimate(nullptr), 0u);
  dma_hdma_pending_init_set(dma, 0x80);
  EXPECT_EQ(dma_hdma_pending_init_get(dma), 0x80);
  EXPECT_EQ(dma_hdma_pending_init_get(nullptr), 0);
}

TEST(DmaOffmap, SourceCheck) {
  EXPECT_TRUE(dma_source_is_offmap(kCartLoRom, false, 0x80, 0x7FFF));
  EXPECT_TRUE(dma_source_is_offmap(kCartDsp1LoRom, false, 0xFF, 0x0000));
  EXPECT_FALSE(dma_source_is_offmap(kCartLoRom, true, 0x80, 0x1000));
  EXPECT_FALSE(dma_source_is_offmap(kCartLoRom, false, 0x7F, 0x1000));
  EXPECT_FALSE(dma_source_is_offmap(kCartLoRom, false, 0x80, 0x8000));
  EXPECT_FALSE(dma_source_is_offmap(kCartHiRom, false, 0x80, 0x1000));
}

// A stream over a fixed buffer, both directions, with look-ahead.
struct BufferStream {
  SaveLoadInfo head;
  std::vector<u8>* buf;
  size_t pos;
  bool saving;
};
void buffer_func(SaveLoadInfo* s, void* data, size_t len) {
  auto* b = reinterpret_cast<BufferStream*>(s);
  if (b->saving) b->buf->insert(b->buf->end(), (u8*)data, (u8*)data + len);
  else {
    memcpy(data, b->buf->data() + b->pos, len);
    b->pos += len;
  }
}
bool buffer_peek(SaveLoadInfo* s, size_t off, void* out, size_t len) {
  auto* b = reinterpret_cast<BufferStream*>(s);
  if (b->pos + off + len > b->buf->size()) return false;
  memcpy(out, b->buf->data() + b->pos + off, len);
  return true;
}

TEST_F(DmaTest, StateBlockRoundTripsAndDamagedFieldsAreMasked) {
  setup(2, 0x43, 0x18, 0x123456, 0x789A);
  dma->cycleCounter = 0x01020304;
  dma->busy = 1;
  std::vector<u8> buf;
  BufferStream out = {{buffer_func, nullptr}, &buf, 0, true};
  dma_saveload(dma, &out.head);
  ASSERT_EQ(buf.size(), 222u);
  EXPECT_EQ(buf[2 * 26 + 16], 3) << "mode of channel 2";
  EXPECT_EQ(buf[210], 0x04);
  EXPECT_EQ(buf[214], 1);

  buf[2 * 26 + 16] = 0xFF;  // damaged mode
  buf[2 * 26 + 24] = 0x37;  // damaged pattern position
  dma_reset(dma);
  BufferStream in = {{buffer_func, buffer_peek}, &buf, 0, false};
  dma_saveload(dma, &in.head);
  EXPECT_EQ(in.pos, 222u);
  EXPECT_EQ(dma->channels[2].mode, 7);
  EXPECT_EQ(dma->channels[2].offIndex, 3);
  EXPECT_EQ(dma->channels[2].aAdr, 0x3456);
  EXPECT_EQ(dma->cycleCounter, 0x01020304u);
  EXPECT_EQ(dma->busy, 1);
}

TEST_F(DmaTest, LegacyBlockIsRecognisedByThePpuHeaderBehindIt) {
  std::vector<u8> buf(216 + 8, 0);
  buf[5 * 26 + 0] = 0x22;  // channel 5 bAdr
  buf[208] = 0x10;          // cycle counter at 208 in the legacy form
  buf[212] = 1;             // busy at 212
  const u8 ppu[8] = {'P', 'P', 'U', '0', 0x20, 0x04, 0x01, 0x00};
  std::copy(ppu, ppu + 8, buf.begin() + 216);  // the PPU block header follows
  BufferStream in = {{buffer_func, buffer_peek}, &buf, 0, false};
  dma_saveload(dma, &in.head);
  EXPECT_EQ(in.pos, 216u);
  EXPECT_EQ(dma->channels[5].bAdr, 0x22);
  EXPECT_EQ(dma->cycleCounter, 0x10u);
  EXPECT_EQ(dma->busy, 1);
}

}  // namespace

// The A bus of the DMA unit reaches neither the B-bus window nor the S-CPU
// registers: B-to-A writes there are dropped (no nested DMA, no count rewrite)
// and A-to-B reads there give the unit's open bus without side effects.
TEST_F(DmaTest, ABusCannotReachRegistersOrTheBBusWindow) {
  struct Case {
    const char* name;
    u32 target;
  };
  const Case cases[] = {
      {"start DMA", 0x00420B}, {"own count", 0x004305}, {"HDMA enable", 0x80420C},
      {"PPU port", 0x002118},  {"WRAM port", 0x002180}, {"joypad", 0x3F4016},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    snes_reset(snes, true);
    g_bbus.clear();
    // Channel 1 armed and waiting: a nested $420B start would run it.
    setup(1, 0x00, 0x42, 0x7E0000, 4);
    setup(0, 0x88, 0x40, c.target, 16);  // B to A, fixed address, from port $2140
    u64 before = snes->masterClock;
    snes_write(snes, 0x420B, 0x01);
    EXPECT_EQ(dma->busy, 0);
    EXPECT_EQ(dma->channels[0].dmaActive, 0);
    EXPECT_EQ(dma->channels[0].size, 0) << "the count runs down to the end";
    EXPECT_EQ(dma->channels[1].dmaActive, 0);
    EXPECT_EQ(dma->channels[1].size, 4) << "no nested transfer ran";
    EXPECT_EQ(dma->channels[0].aBank, (u8)(c.target >> 16));
    EXPECT_EQ(dma_read(dma, 0x4315), 4);
    EXPECT_EQ(dma->channels[0].hdmaActive, 0);
    EXPECT_EQ(snes->wramPort, 0u);
    EXPECT_EQ(snes->masterClock - before, general_dma_clocks(before, 8 * 16 + 8));
  }

  // A to B from the S-CPU registers: $4210 is not read (its NMI flag stays).
  snes_reset(snes, true);
  g_bbus.clear();
  snes->nmiFlag = 1;
  setup(0, 0x08, 0x40, 0x004210, 3);
  snes_write(snes, 0x420B, 0x01);
  EXPECT_EQ(snes->nmiFlag, 1);
  ASSERT_EQ(g_bbus.size(), 3u);
  for (auto& w : g_bbus) EXPECT_EQ(w.second, 0x01) << "open bus: the $420B value";
  // Banks $40-$7F, WRAM included, are not affected.
  g_ram[0x1234] = 0x5A;
  g_bbus.clear();
  setup(0, 0x08, 0x40, 0x7E1234, 1);
  snes_write(snes, 0x420B, 0x01);
  ASSERT_EQ(g_bbus.size(), 1u);
  EXPECT_EQ(g_bbus[0].second, 0x5A);
}

TEST_F(HdmaTest, TablesInTheRegisterWindowReadOpenBus) {
  snes->nmiFlag = 1;
  setup(0, 0x00, 0x40, 0x004210, 0);
  dma_startDma(dma, 0x01, true);
  dma_initHdma(dma);
  run(2);
  EXPECT_EQ(snes->nmiFlag, 1) << "the table read did not touch $4210";
}

// HDMA hands the PPU a line's bytes in one go, and a general DMA its bytes in
// runs where the slot of a byte changes nothing it does there. The same bytes
// written one at a time the general way must leave the PPU, the raster
// record, its memory changes, the write log and the other B-bus ports just as
// they do.
namespace {

struct HdmaChannelSetup {
  u8 mode, bAdr;
  u32 table;  // A-bus address of a repeat-mode table: every line moves a unit
};

struct HdmaPpuCase {
  const char* name;
  std::vector<HdmaChannelSetup> channels;
  u16 line, h;  // the beam of the first line (the line steps by one)
  bool follows_clock;
};

constexpr int kHdmaCaseLines = 8;
constexpr u32 kHdmaRomSize = 0x40000;

// LoROM image offset of a bank:address in the upper half of a bank.
u32 lorom_offset(u32 adr) { return ((adr >> 16) & 0x7F) * 0x8000 + (adr & 0x7FFF); }

// Whether a table at A-bus address `adr` lies in work RAM, and where.
bool in_wram(u32 adr, u32* offset) {
  u8 bank = (u8)(adr >> 16);
  u16 address = (u16)adr;
  if ((bank & 0xFE) == 0x7E) *offset = adr & 0x1FFFF;
  else if ((bank & 0x40) == 0 && address < 0x2000) *offset = address;
  else return false;
  return true;
}

// A ROM whose tables hold `seed`-dependent units for every line.
std::vector<u8> hdma_rom(const HdmaPpuCase& c, u8 seed) {
  std::vector<u8> rom = patterned_rom(kHdmaRomSize);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = (u8)(rom[i] * 13 + seed);
  for (const HdmaChannelSetup& ch : c.channels) {
    u32 offset;
    if (in_wram(ch.table, &offset)) continue;
    rom[lorom_offset(ch.table)] = 0x80 | 0x7F;
  }
  return rom;
}

struct PpuOutcome {
  std::vector<u8> ppu;            // the whole record after the lines
  std::string raster;             // the raster record's dump
  std::vector<u8> replayed;       // the whole record as the replay leaves it after each line
  std::vector<PpuWriteLogEntry> wlog;
  std::vector<std::pair<u8, u8>> ports;
  std::vector<u32> ppu_at_port;
  bool changed;  // the lines changed the PPU
};

void expect_same(const PpuOutcome& a, const PpuOutcome& b) {
  EXPECT_TRUE(a.ppu == b.ppu) << "PPU state";
  EXPECT_EQ(a.raster, b.raster);
  EXPECT_TRUE(a.replayed == b.replayed) << "the lines as the raster record replays them";
  ASSERT_EQ(a.wlog.size(), b.wlog.size());
  for (size_t i = 0; i < a.wlog.size(); i++)
    EXPECT_EQ(memcmp(&a.wlog[i], &b.wlog[i], sizeof(PpuWriteLogEntry)), 0) << "write log entry " << i;
  EXPECT_EQ(a.ports, b.ports);
  EXPECT_EQ(a.ppu_at_port, b.ppu_at_port) << "the PPU had the bytes before each port byte";
}

std::vector<PpuWriteLogEntry> wlog_since(int before) {
  static PpuWriteLogEntry items[1 << 14];
  int n = ppu_wlog_collect(snes_frame_counter, items, 1 << 14, nullptr);
  return std::vector<PpuWriteLogEntry>(items + before, items + n);
}

// Where a machine's PPU stood before the lines: the write log's length and
// the whole record.
struct LinesStart {
  int wlog;
  std::vector<u8> ppu;
};

// What the PPU had taken when each byte reached another port of the B bus.
std::vector<u32> g_ppu_at_port;
void record_port_and_ppu(u16 address, u8 value) {
  record_port_write(address, value);
  const Ppu* ppu = g_snes->ppu;
  g_ppu_at_port.push_back((u32)ppu->fixed_color << 16 | ppu->cgram_pointer << 8 | ppu->cgram_second_write);
}

struct PpuRunTest : DmaTest {
  std::vector<u8> ram_b = std::vector<u8>(0x20000);
  // A second machine beside the fixture's, to compare with: built by hand, as
  // the runtime builds only the one machine it runs.
  Snes* other = nullptr;
  void SetUp() override {
    DmaTest::SetUp();
    g_snes_core_hooks.apu_port_write = record_port_and_ppu;
  }
  void TearDown() override {
    if (other) snes_free(other);
    other = nullptr;
    g_snes = snes;  // the fixture's machine is the one its teardown frees
    g_ppu_beam_follows_clock = 0;
    ppu_rasterReset();
    DmaTest::TearDown();
  }
  // The machine's PPU registers before the lines: VRAM steps by words after
  // the high byte, the OAM and CGRAM ports at known addresses.
  static void prepare(Snes* m, const HdmaPpuCase& c) {
    cart_load(m->cart, kCartLoRom, hdma_rom(c, 1).data(), (int)kHdmaRomSize, 0);
    for (u32 i = 0; i < 0x20000; i++) m->ram[i] = (u8)(i * 7 + (i >> 16) * 91 + 3);
    ppu_write(m->ppu, 0x15, 0x80);
    ppu_write(m->ppu, 0x16, 0x40);
    ppu_write(m->ppu, 0x17, 0x12);
    ppu_write(m->ppu, 0x02, 0x10);
    ppu_write(m->ppu, 0x21, 0x20);
    ppu_write(m->ppu, 0x00, 0x0F);
  }
  static void place_beam(Snes* m, const HdmaPpuCase& c, int line) {
    m->vPos = (u16)(c.line + line);
    m->hPos = c.h;
  }
  // Half way through, both machines get another ROM image, twice the size.
  static void reload(Snes* m, const HdmaPpuCase& c) {
    std::vector<u8> rom = hdma_rom(c, 2);
    rom.resize(2 * rom.size(), 0x5A);
    cart_load(m->cart, kCartLoRom, rom.data(), (int)rom.size(), 0);
  }
  // A fresh raster record and B-bus log for the lines about to run on m.
  static LinesStart begin_lines(Snes* m) {
    ppu_rasterReset();
    ppu_rasterBegin(m->ppu);
    g_bbus.clear();
    g_ppu_at_port.clear();
    const u8* record = (const u8*)m->ppu;
    return {(int)wlog_since(0).size(), std::vector<u8>(record, record + sizeof(Ppu))};
  }
  PpuOutcome finish(Snes* m, int first_line, int lines, const LinesStart& start) {
    PpuOutcome out;
    const u8* record = (const u8*)m->ppu;
    out.ppu.assign(record, record + sizeof(Ppu));
    out.changed = out.ppu != start.ppu;
    char dump[1 << 16];
    ppu_rasterDebugDump(dump, sizeof(dump));
    out.raster = dump;
    // The replay from the line before the first on shows the line each
    // register write and memory change is kept with.
    ppu_rasterRenderBegin(m->ppu);
    for (int line = first_line - 1; line <= first_line + lines; line++) {
      ppu_rasterApplyLine(m->ppu, line);
      out.replayed.insert(out.replayed.end(), record, record + sizeof(Ppu));
    }
    ppu_rasterRenderEnd(m->ppu);
    out.wlog = wlog_since(start.wlog);
    out.ports = g_bbus;
    out.ppu_at_port = g_ppu_at_port;
    return out;
  }
  // The lines through the HDMA unit.
  PpuOutcome through_hdma(const HdmaPpuCase& c) {
    g_snes = snes;
    prepare(snes, c);
    for (size_t i = 0; i < c.channels.size(); i++) {
      const HdmaChannelSetup& ch = c.channels[i];
      setup((int)i, ch.mode, ch.bAdr, ch.table, 0);
      u32 offset;
      if (in_wram(ch.table, &offset)) g_ram[offset] = 0x80 | 0x7F;
    }
    dma_startDma(dma, (u8)((1 << c.channels.size()) - 1), true);
    dma_initHdma(dma);
    const LinesStart start = begin_lines(snes);
    for (int line = 0; line < kHdmaCaseLines; line++) {
      if (line == kHdmaCaseLines / 2) reload(snes, c);
      place_beam(snes, c, line);
      dma_doHdma(dma);
    }
    return finish(snes, c.line, kHdmaCaseLines, start);
  }
  // The same bytes one at a time the general way, on a second machine.
  PpuOutcome one_by_one(const HdmaPpuCase& c) {
    other = snes_init(ram_b.data());
    snes_reset(other, true);
    g_snes = other;
    prepare(other, c);
    const LinesStart start = begin_lines(other);
    for (int line = 0; line < kHdmaCaseLines; line++) {
      if (line == kHdmaCaseLines / 2) reload(other, c);
      place_beam(other, c, line);
      for (const HdmaChannelSetup& ch : c.channels) {
        int length = transferLength[ch.mode];
        for (int j = 0; j < length; j++) {
          u8 reg = (u8)(ch.bAdr + bAdrOffsets[ch.mode][j]);
          u16 at = (u16)(ch.table + 1 + line * length + j);  // the address wraps in its bank
          u8 value = snes_read(other, (ch.table & 0xFF0000) | at);
          g_ppu_wlog_src = kPpuWlogHdma;
          if (reg < 0x40) ppu_write(other->ppu, reg, value);
          else snes_writeBBus(other, reg, value);
          g_ppu_wlog_src = kPpuWlogCpu;
        }
      }
    }
    return finish(other, c.line, kHdmaCaseLines, start);
  }
};

}  // namespace

TEST_F(PpuRunTest, HdmaLineBytesReachThePpuAsWrittenOneByOne) {
  const HdmaPpuCase cases[] = {
      {"colours from ROM, drawn lines", {{3, 0x21, 0x018000}}, 100, kSnesHdmaDot, true},
      {"colours, beam not following the clock", {{3, 0x21, 0x018000}}, 100, kSnesHdmaDot, false},
      {"colours and the fixed colour before the first pixel", {{3, 0x21, 0x018000}, {2, 0x32, 0x7E1000}}, 50, 40,
       true},
      {"colours in vblank", {{3, 0x21, 0x018000}}, 230, kSnesHdmaDot, true},
      {"fixed colour from work RAM and colours from ROM on another page",
       {{2, 0x32, 0x7E1000}, {3, 0x21, 0x02A000}}, 0, kSnesHdmaDot, true},
      {"screens and windows", {{4, 0x2C, 0x018000}, {4, 0x26, 0x7E1100}}, 10, kSnesHdmaDot, true},
      {"scroll registers written twice", {{3, 0x0D, 0x018000}, {1, 0x1B, 0x7E1100}}, 20, kSnesHdmaDot, true},
      {"VRAM and OAM ports", {{1, 0x18, 0x018000}, {1, 0x04, 0x7E1100}}, 120, kSnesHdmaDot, true},
      {"VRAM ports in vblank", {{1, 0x18, 0x018000}}, 240, kSnesHdmaDot, true},
      {"brightness and forced blank", {{0, 0x00, 0x7E1100}, {3, 0x21, 0x018000}}, 60, kSnesHdmaDot, true},
      {"past the PPU: unused registers and the APU ports", {{4, 0x3E, 0x018000}}, 30, kSnesHdmaDot, true},
      {"colours from ROM across the end of a ROM page", {{3, 0x21, 0x019FE9}}, 70, kSnesHdmaDot, true},
      {"colours from the low work RAM mirror across its end", {{3, 0x21, 0x001FE9}}, 80, kSnesHdmaDot, true},
      {"colours from work RAM across the end of its bank", {{3, 0x21, 0x7EFFE9}}, 90, kSnesHdmaDot, true},
      {"the APU ports and the work RAM port between PPU bytes",
       {{3, 0x21, 0x018000}, {4, 0x7E, 0x02A000}, {2, 0x32, 0x7E1100}}, 40, kSnesHdmaDot, true},
  };
  for (const HdmaPpuCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    g_ppu_beam_follows_clock = c.follows_clock;
    PpuOutcome hdma = through_hdma(c);
    PpuOutcome general = one_by_one(c);
    ASSERT_TRUE(hdma.changed || !hdma.ports.empty()) << "the case moved nothing";
    expect_same(hdma, general);
  }
}

namespace {
// The slot of the byte a general DMA moves, as the machine keeps it.
u32 slot_of_byte() { return g_snes->dma->byteClocks; }

struct DmaRunCase {
  const char* name;
  u8 control, bAdr;
  u32 source;
  u16 size;    // the channel's count (0: 65536)
  u32 count;   // bytes the run may move
  u16 line, h;
  bool follows_clock, forced_blank, overscan;
};
}  // namespace

TEST_F(PpuRunTest, GeneralDmaRunsReachThePpuAsMovedOneByOne) {
  const DmaRunCase cases[] = {
      {"VRAM from work RAM in vblank", 0x01, 0x18, 0x7E1000, 100, 100, 230, 40, true, false, false},
      {"VRAM from ROM, beam not following the clock", 0x01, 0x18, 0x018000, 300, 300, 100, 500, false, false, false},
      {"the whole OAM from ROM", 0x00, 0x04, 0x028123, 544, 544, 240, 200, true, false, false},
      {"CGRAM pairs from work RAM", 0x00, 0x22, 0x7E1100, 64, 64, 250, 1000, true, false, false},
      {"CGADD and CGDATA in turn", 0x01, 0x21, 0x7E1100, 48, 48, 226, 0, true, false, false},
      {"screen registers", 0x04, 0x2C, 0x7E1200, 12, 12, 232, 0, true, false, false},
      {"fixed source", 0x09, 0x18, 0x7E1300, 40, 40, 235, 0, true, false, false},
      {"decrementing source", 0x11, 0x18, 0x7E13FF, 70, 70, 236, 0, true, false, false},
      {"the count ends inside a run", 0x01, 0x18, 0x7E1000, 45, 100, 237, 0, true, false, false},
      {"the run ends before the count", 0x01, 0x18, 0x7E1000, 100, 33, 238, 0, true, false, false},
      {"VRAM in forced blank on a drawn line", 0x01, 0x18, 0x7E1000, 40, 40, 60, 40, true, true, false},
      {"VRAM on a drawn line", 0x01, 0x18, 0x7E1000, 40, 40, 60, 40, true, false, false},
      {"CGRAM in forced blank on a drawn line", 0x00, 0x22, 0x7E1100, 40, 40, 61, 56, true, true, false},
      {"OAM on an overscan line", 0x00, 0x04, 0x7E1000, 64, 64, 230, 100, true, false, true},
      {"OAM in forced blank on a drawn line", 0x00, 0x04, 0x018000, 100, 100, 140, 400, true, true, false},
      {"screen registers in forced blank on line 0", 0x04, 0x2C, 0x7E1200, 24, 24, 0, 30, true, true, false},
      {"INIDISP and OBSEL in forced blank", 0x01, 0x00, 0x7E1200, 24, 24, 90, 300, true, true, false},
      {"VRAM in forced blank on an overscan line", 0x01, 0x18, 0x7E1000, 40, 40, 231, 0, true, true, true},
      {"VRAM low bytes only", 0x00, 0x18, 0x7E1000, 80, 80, 233, 0, true, false, false},
      {"VRAM from ROM past the end of its bank into low work RAM", 0x01, 0x18, 0x01FFF0, 64, 64, 234, 0, true,
       false, false},
      {"OAM from work RAM across the end of its bank", 0x00, 0x04, 0x7EFFF0, 64, 64, 239, 0, true, false, false},
      {"OAM decrementing from ROM below its page", 0x10, 0x04, 0x028010, 64, 64, 241, 0, true, false, false},
      {"CGRAM from the low work RAM mirror across its end", 0x00, 0x22, 0x001FF0, 48, 48, 242, 0, true, false,
       false},
      {"CGRAM from a fixed ROM byte", 0x08, 0x22, 0x018000, 40, 40, 243, 0, true, false, false},
  };
  auto saved_slot = g_ppu_beam_hooks.dma_byte_clocks;
  for (const DmaRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    g_ppu_beam_follows_clock = c.follows_clock;
    HdmaPpuCase rom_case = {c.name, {}, 0, 0, false};
    PpuOutcome out[2];
    other = snes_init(ram_b.data());
    snes_reset(other, true);
    g_ppu_beam_hooks.dma_byte_clocks = slot_of_byte;  // after the machines bind their own
    Snes* machines[2] = {snes, other};
    for (int k = 0; k < 2; k++) {
      Snes* m = machines[k];
      g_snes = m;
      prepare(m, rom_case);
      m->ppu->inidisp = c.forced_blank ? 0x8F : 0x0F;
      m->ppu->frame_overscan = c.overscan;
      DmaChannel& ch = m->dma->channels[2];
      ch = {};
      ch.mode = c.control & 7;
      ch.fixed = (c.control >> 3) & 1;
      ch.decrement = (c.control >> 4) & 1;
      ch.bAdr = c.bAdr;
      ch.aBank = (u8)(c.source >> 16);
      ch.aAdr = (u16)c.source;
      ch.size = c.size;
      ch.dmaActive = 1;
      m->vPos = c.line;
      m->hPos = c.h;
      const LinesStart start = begin_lines(m);
      const u32 first_slot = 16;
      if (k == 0) {
        EXPECT_EQ(dma_generalRun(m->dma, 2, c.count, first_slot), std::min<u32>(c.count, c.size));
      } else {
        for (u32 i = 0; i < c.count; i++) {
          m->dma->byteClocks = first_slot + i * kDmaByteClocks;
          if (dma_generalByte(m->dma, 2)) break;
        }
      }
      out[k] = finish(m, c.line, 4, start);
      ASSERT_TRUE(out[k].changed) << "the case moved nothing";
      EXPECT_EQ(m->dma->byteClocks, first_slot + (std::min<u32>(c.count, c.size) - 1) * kDmaByteClocks);
    }
    expect_same(out[0], out[1]);
    EXPECT_EQ(memcmp(&snes->dma->channels[2], &other->dma->channels[2], sizeof(DmaChannel)), 0);
    EXPECT_EQ(snes->dma->openBus, other->dma->openBus);
  }
  g_ppu_beam_hooks.dma_byte_clocks = saved_slot;
}
