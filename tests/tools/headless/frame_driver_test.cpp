#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/frame_drivers.h"
#include "runtime/core/bridge/interp_bridge.h"
#include "runtime/core/frame/machine.h"
#include "runtime/core/frame/rtl_game.h"
#include "runtime/core/state/snapshot.h"
#include "runtime/machine/dma.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"
#include "tools/headless/headless_game.h"

TEST(GenericFrameDriver, BootPolicyKeepsEightPokesAnd24BitEntry) {
  GenericBootPolicy policy = {};
  policy.poke_count = 10;
  policy.entry = 0x12345678;
  snes_generic_frame_driver_set_boot_policy(&policy);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->poke_count, 8u);
  snes_generic_frame_driver_set_boot_policy(nullptr);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->poke_count, 0u);
  EXPECT_STREQ(snes_generic_frame_driver_game_info("")->id, "variant");
  EXPECT_STREQ(snes_generic_frame_driver_game_info("hard-mode")->id, "hard-mode");
}

// Software HDMA over a machine built from a test ROM: tables in WRAM drive
// PPU register writes, one scanline at a time.
class SoftwareHdma : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<u8> rom(0x20000, 0xFF);
    memcpy(&rom[0x7FC0], "SOFTWARE HDMA TEST   ", 21);
    rom[0x7FD5] = 0x20;
    rom[0x7FD7] = 0x07;
    rom[0x7FDC] = 0x00;
    rom[0x7FDD] = 0x00;
    rom[0x7FDE] = 0xFF;
    rom[0x7FDF] = 0xFF;
    rom[0x7FFC] = 0x00;
    rom[0x7FFD] = 0x80;
    std::string error;
    ASSERT_TRUE(rtl_machine_create(rom.data(), rom.size(), &error)) << error;
  }
  void TearDown() override { rtl_machine_destroy(); }

  // Replays the channel for n lines; per line, what reached BG1SC/BG2SC
  // ($2107/$2108), or 0xFFFF when nothing was written.
  std::vector<u16> run(DmaChannel ch, int lines) {
    SimpleHdma h;
    SimpleHdma_Init(&h, &ch);
    std::vector<u16> seen;
    for (int i = 0; i < lines; i++) {
      g_ppu->bgsc[0] = 0xEE;
      g_ppu->bgsc[1] = 0xEE;
      SimpleHdma_DoLine(&h);
      bool wrote = g_ppu->bgsc[0] != 0xEE || g_ppu->bgsc[1] != 0xEE;
      seen.push_back(wrote ? (u16)(g_ppu->bgsc[1] << 8 | g_ppu->bgsc[0]) : 0xFFFF);
    }
    return seen;
  }
};

TEST_F(SoftwareHdma, RepeatAndOneShotEntries) {
  // Mode 1 (two registers, $2107 and $2108) from a table in bank $7F at $2000.
  u8* table = &g_ram[0x12000];
  const u8 entries[] = {0x03, 0x34, 0x01, 0x83, 0x10, 0x11, 0x20, 0x21, 0x30, 0x31, 0x00};
  memcpy(table, entries, sizeof entries);
  DmaChannel ch = {};
  ch.hdmaActive = 1;
  ch.mode = 1;
  ch.bAdr = 0x07;
  ch.aBank = 0x7F;
  ch.aAdr = 0x2000;
  std::vector<u16> seen = run(ch, 7);
  EXPECT_EQ(seen[0], 0x0134);  // one-shot entry: written on its first line only
  EXPECT_EQ(seen[1], 0xFFFF);
  EXPECT_EQ(seen[2], 0xFFFF);
  EXPECT_EQ(seen[3], 0x1110);  // repeat entry: a new pair on each of its three lines
  EXPECT_EQ(seen[4], 0x2120);
  EXPECT_EQ(seen[5], 0x3130);
  EXPECT_EQ(seen[6], 0xFFFF);  // the zero count byte ended the channel
}

TEST_F(SoftwareHdma, InactiveOrOutOfImageChannelsWriteNothing) {
  DmaChannel off = {};
  off.mode = 0;
  off.bAdr = 0x07;
  off.aBank = 0x7E;
  off.aAdr = 0x0100;
  for (u16 v : run(off, 3)) EXPECT_EQ(v, 0xFFFF);
  // The last byte of WRAM is a count with no data after it: the channel stops.
  g_ram[0x1FFFF] = 0x01;
  DmaChannel edge = {};
  edge.hdmaActive = 1;
  edge.mode = 0;
  edge.bAdr = 0x07;
  edge.aBank = 0x7F;
  edge.aAdr = 0xFFFF;
  for (u16 v : run(edge, 3)) EXPECT_EQ(v, 0xFFFF);
}

TEST_F(SoftwareHdma, TablesInBankZeroAboveTheLowRamMirrorReadRom) {
  // Rebuild the machine with a table at $00:8000 (the first ROM byte).
  std::vector<u8> rom(g_rom, g_rom + g_rom_size);
  const u8 entries[] = {0x01, 0x42, 0x00};
  memcpy(rom.data(), entries, sizeof entries);
  std::string error;
  ASSERT_TRUE(rtl_machine_create(rom.data(), rom.size(), &error)) << error;
  memset(g_ram, 0, sizeof g_ram);  // the same address in WRAM holds no table
  DmaChannel ch = {};
  ch.hdmaActive = 1;
  ch.mode = 0;
  ch.bAdr = 0x07;
  ch.aBank = 0x00;
  ch.aAdr = 0x8000;
  std::vector<u16> seen = run(ch, 3);
  EXPECT_EQ(seen[0], 0xEE42);
  EXPECT_EQ(seen[1], 0xFFFF);
  EXPECT_EQ(seen[2], 0xFFFF);
}

// The generic driver on a ROM whose main loop waits with WAI: the boot frame
// ends at the WAI instead of running out its 357,368 clocks, and every later
// frame starts with the NMI handler, which counts frames in $0010.
TEST(GenericFrameDriver, WaiEndsTheFrameAndEachFrameStartsWithNmi) {
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/frame_nmi.sfc").c_str(), &error)) << error;
  RtlRegisterGame(snes_generic_frame_driver_game_info("generic"));
  snes_generic_frame_driver_reset();
  u64 start = g_cpu.master;
  RtlRunFrame(0);
  EXPECT_GT(g_cpu.master, start);
  EXPECT_LT(g_cpu.master - start, 357368u);
  for (int i = 0; i < 5; i++) RtlRunFrame(0);
  EXPECT_EQ(g_ram[0x10] | g_ram[0x11] << 8, 5);
  RtlRegisterGame(headless_game_info());
  rtl_machine_destroy();
}

// irq_wake.sfc: line IRQs at 100 and 150 (the handler moves the line) wake a
// WAI loop; $30 holds the $4200 value, chosen before the first frame.
static void boot_irq_wake(u8 nmitimen) {
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/irq_wake.sfc").c_str(), &error)) << error;
  g_ram[0x30] = nmitimen;
}

// The beam driver raises each IRQ as the beam reaches its line (and its H
// position with H+V), runs the handler and wakes the WAI loop once per IRQ.
// The handler latches the counters 3 instructions in, so the latched H is
// where the IRQ rose (2.5 dots into the line for V alone, HTIME + 3.5 dots
// with H+V), plus up to 5 clocks to the next boundary of the internal cycles
// WAI goes on clocking, the end of WAI's last cycle (6 clocks), the interrupt
// entry (2 internal cycles, 4 pushes to WRAM and the vector from slow ROM:
// 60), PHA (22), LDA $4211 (30) and LDA $2137 to its read (30), plus the
// line's DRAM refresh (40 clocks at dot 134.5) when it falls in between.
TEST(BeamFrameDriver, LineIrqsArriveOnTheirLineAndWakeWai) {
  const struct {
    u8 nmitimen;
    int irq_clock;
    int refresh;
  } cases[] = {{0x20, 10, 0}, {0x30, 0x80 * 4 + 14, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nmitimen);
    boot_irq_wake(c.nmitimen);
    for (int i = 0; i < 4; i++) RtlRunFrame(0);
    EXPECT_EQ(g_ram[0x10], 8);  // lines 100 and 150 of each frame
    EXPECT_EQ(g_ram[0x12], g_ram[0x10]);
    EXPECT_EQ(g_ram[0x21], 150);
    EXPECT_EQ(g_ram[0x20], 100);
    const int earliest = c.irq_clock + 1 + 6 + 60 + 22 + 30 + 30 + c.refresh;
    EXPECT_GE(g_ram[0x22], earliest / 4);
    EXPECT_LE(g_ram[0x22], (earliest + 5) / 4);
    rtl_machine_destroy();
  }
}

// A WAI in the generic driver's frame waits on into the next frames until an
// interrupt comes: with no interrupt enabled the loop after it never runs.
TEST(GenericFrameDriver, WaiWaitsAcrossFramesUntilAnInterrupt) {
  boot_irq_wake(0x00);
  RtlRegisterGame(snes_generic_frame_driver_game_info("generic"));
  snes_generic_frame_driver_reset();
  for (int i = 0; i < 4; i++) RtlRunFrame(0);
  EXPECT_EQ(g_ram[0x12], 0) << "woke without an interrupt";
  FrameDriverResume r;
  snes_generic_frame_driver_get_resume(&r);
  EXPECT_EQ(r.wai_halted, 1);
  // With the V-IRQ on, each frame's IRQs wake it on their lines.
  g_snes->vIrqEnabled = 1;
  for (int i = 0; i < 4; i++) RtlRunFrame(0);
  EXPECT_GT(g_ram[0x12], 0);
  EXPECT_EQ(g_ram[0x12], g_ram[0x10]) << "one wake per IRQ";
  EXPECT_EQ(g_ram[0x20], 100);
  EXPECT_EQ(g_ram[0x21], 150);
  RtlRegisterGame(headless_game_info());
  rtl_machine_destroy();
}

// The generic driver's draw runs the IRQ handler when it reaches the IRQ line
// and then follows the line the handler sets: lines 100 and 150 in one draw.
TEST(GenericFrameDriver, DrawRunsTheIrqHandlerOnItsLine) {
  boot_irq_wake(0x20);
  RtlRegisterGame(snes_generic_frame_driver_game_info("generic"));
  snes_generic_frame_driver_reset();
  RtlRunFrame(0);
  u8 before = g_ram[0x10];
  snes_generic_frame_driver_draw_ppu_frame();
  EXPECT_EQ((u8)(g_ram[0x10] - before), 2);
  EXPECT_EQ(g_ram[0x32], 100);
  EXPECT_EQ(g_snes->irqFlag, 0);
  RtlRegisterGame(headless_game_info());
  rtl_machine_destroy();
}

// With extended frame timing the APU boundary follows the master clock the
// frame used: a frame that ran 2.5 frames' clocks brings the APU on 42,720.
TEST(ExtendedFrameTiming, ApuBoundaryFollowsTheClocksTheFrameUsed) {
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/frame_nmi.sfc").c_str(), &error)) << error;
  RtlEnableExtendedFrameTiming();
  static RtlGameInfo long_frame;
  long_frame = *headless_game_info();
  long_frame.run_frame = [] { g_cpu.master += 5 * (u64)kSnesClocksPerFrame / 2; };
  RtlRegisterGame(&long_frame);
  RtlRunFrame(0);
  u64 previous = g_apu_frame_clock[2];
  RtlRunFrame(0);
  EXPECT_EQ(g_apu_frame_clock[3], 42720u);
  EXPECT_EQ(g_apu_frame_clock[2], previous + 42720u);
  EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 2.5);
  RtlRegisterGame(headless_game_info());
  rtl_machine_destroy();
}

// hblank_sweep.sfc reads HVBJOY as its IRQ handler's first instruction for
// HTIME 220 to 255. The read ends HTIME x 4 + 14 (the IRQ point) + 1 (the beam
// stops just past it) + up to 5 (the next boundary of WAI's internal cycles)
// + 6 (WAI's last cycle) + 60 (interrupt entry) + 30 (the LDA: three slow-ROM
// fetches and the register read) clocks into the line, and H-blank starts at
// dot 274 (clock 1096): the read sees it from HTIME 247 on, maybe from 246.
TEST(BeamFrameDriver, HblankFlagRisesAtDot274) {
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/hblank_sweep.sfc").c_str(), &error)) << error;
  for (int i = 0; i < 2; i++) RtlRunFrame(0);
  ASSERT_EQ(g_ram[0x30], 36) << "all 36 IRQs taken";
  for (int n = 0; n < 36; n++) {
    const int htime = 220 + n;
    const int earliest = htime * 4 + 14 + 1 + 6 + 60 + 30;
    const int seen = g_ram[0x100 + n] >> 6 & 1;
    if (earliest >= 1096) {
      EXPECT_EQ(seen, 1) << "HTIME " << htime;
    } else if (earliest + 5 < 1096) {
      EXPECT_EQ(seen, 0) << "HTIME " << htime;
    }
  }
  rtl_machine_destroy();
}

// hdma_stall.sfc counts 36-clock loop iterations from NMI to NMI, with the
// HDMAEN value the test writes to $30 before the first frame. Eight indirect
// 4-byte channels on lines 0-224 hold the CPU each frame for the
// initialisation (18 + 8 x (8 + 16) = 210 clocks), 223 lines of
// 18 + 8 x (8 + 32) = 338 clocks, the line that reloads the indirect
// addresses (338 + 8 x 16 = 466) and the last line, whose 0 counts still
// bring the indirect addresses: two bytes for channels 0-6, one for
// channel 7 (338 + 7 x 16 + 8 = 458), each pause rounded up to the CPU's
// 6-clock cycle: 210 + 223 x 342 + 468 + 462 clocks the loop no longer gets.
TEST(BeamFrameDriver, HdmaTakesItsTimeFromTheCpu) {
  const u64 stall = 210 + 223 * 342 + 468 + 462;
  int count[2] = {};
  for (int with_hdma = 0; with_hdma < 2; with_hdma++) {
    SCOPED_TRACE(with_hdma);
    std::string error;
    ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/hdma_stall.sfc").c_str(), &error)) << error;
    g_ram[0x30] = with_hdma ? 0xFF : 0x00;
    for (int i = 0; i < 3; i++) RtlRunFrame(0);
    u64 before = snes_hdma_stall_clocks();
    RtlRunFrame(0);
    EXPECT_EQ(snes_hdma_stall_clocks() - before, with_hdma ? stall : 0u);
    count[with_hdma] = g_ram[0x10] | g_ram[0x11] << 8;
    rtl_machine_destroy();
  }
  EXPECT_GT(count[0], 9000);
  // The count drops by the stall's iterations, within a few for where the
  // NMI falls in the loop.
  EXPECT_NEAR(count[0] - count[1], (double)stall / 36, 4);
}

// A 128 KiB LoROM image (ROM only) holding `code` at $00:8000, with its
// reset, native NMI and native IRQ vectors.
static std::vector<u8> lorom_image(const char* title, const u8* code, size_t size, u16 nmi = 0, u16 irq = 0) {
  std::vector<u8> rom(0x20000, 0xFF);
  memcpy(rom.data(), code, size);
  memset(&rom[0x7FC0], ' ', 21);
  memcpy(&rom[0x7FC0], title, strlen(title));
  rom[0x7FD5] = 0x20;
  rom[0x7FD6] = 0x00;
  rom[0x7FD7] = 0x07;
  rom[0x7FD8] = 0x00;
  rom[0x7FDC] = rom[0x7FDD] = 0x00;
  rom[0x7FDE] = rom[0x7FDF] = 0xFF;
  auto vector = [&rom](u32 at, u16 target) {
    rom[at] = (u8)target;
    rom[at + 1] = (u8)(target >> 8);
  };
  vector(0x7FFC, 0x8000);
  if (nmi) vector(0x7FEA, nmi);
  if (irq) vector(0x7FEE, irq);
  return rom;
}

// A program that waits with WAI and its interrupts masked: the V-IRQ at line
// 100 ends each wait without being taken. The loop counts wakes in $0012 and
// acknowledges the IRQ ($4211) only on every fourth wake, so between those
// the IRQ stays pending and every WAI comes back at the next pass.
static std::vector<u8> masked_irq_wait_rom() {
  static const u8 code[] = {
      0x78, 0x18, 0xFB, 0xE2, 0x20,  // sei; clc; xce; sep #$20
      0x9C, 0x12, 0x00,              // stz $0012
      0xA9, 0x64, 0x8D, 0x09, 0x42,  // lda #100; sta $4209
      0x9C, 0x0A, 0x42,              // stz $420A
      0xA9, 0x20, 0x8D, 0x00, 0x42,  // lda #$20; sta $4200 (V-IRQ on, NMI off)
      0xCB,                          // loop: wai
      0xEE, 0x12, 0x00,              // inc $0012
      0xAD, 0x12, 0x00, 0x29, 0x03,  // lda $0012; and #$03
      0xD0, 0xF5,                    // bne loop
      0xAD, 0x11, 0x42,              // lda $4211
      0x80, 0xF0,                    // bra loop
  };
  return lorom_image("MASKED IRQ WAIT", code, sizeof code);
}

// A program whose NMI handler (reached through a JML to the fast ROM mirror)
// polls HVBJOY four ways: BIT/BNE until the auto-read is done, BIT/BVC into
// H-blank, BIT/BVS out of it, LDA/BMI to the end of the blank; then it counts
// the frame in $0010. The main loop waits with WAI and counts wakes in $0011,
// the IRQ handler counts IRQs in $0012. Before the first frame the test puts
// the $4200 value in $0030 (H-IRQ at H $40 with bit 4), HDMAEN in $0031 (bit 1:
// channel 1 writes COLDATA on every line) and MEMSEL in $0032.
static std::vector<u8> hvbjoy_polls_rom() {
  static const u8 code[] = {
      0x78, 0x18, 0xFB, 0xC2, 0x10, 0xA2, 0xFF, 0x1F,  // sei; clc; xce; rep #$10; ldx #$1FFF
      0x9A, 0xE2, 0x30, 0xA5, 0x32, 0x8D, 0x0D, 0x42,  // txs; sep #$30; lda $32; sta $420D
      0xA9, 0x80, 0x8D, 0x10, 0x43, 0xA9, 0x32, 0x8D,  // lda #$80; sta $4310; lda #$32; sta
      0x11, 0x43, 0xA9, 0x66, 0x8D, 0x12, 0x43, 0xA9,  //   $4311; lda #<table; sta $4312; lda
      0x80, 0x8D, 0x13, 0x43, 0x9C, 0x14, 0x43, 0xA5,  //   #>table; sta $4313; stz $4314; lda
      0x31, 0x8D, 0x0C, 0x42, 0xA9, 0x40, 0x8D, 0x07,  //   $31; sta $420C; lda #$40; sta $4207
      0x42, 0x9C, 0x08, 0x42, 0xA5, 0x30, 0x8D, 0x00,  //   stz $4208; lda $30; sta $4200
      0x42, 0x58, 0xCB, 0xE6, 0x11, 0x80, 0xFB,        //   cli; main: wai; inc $11; bra main
      0x5C, 0x43, 0x80, 0x80,                          // $803F nmi: jml $808043
      0x48, 0xA9, 0x01, 0x2C, 0x12, 0x42, 0xD0, 0xFB,  // pha; lda #1; - bit $4212; bne -
      0x2C, 0x12, 0x42, 0x50, 0xFB,                    // - bit $4212; bvc -
      0x2C, 0x12, 0x42, 0x70, 0xFB,                    // - bit $4212; bvs -
      0xAD, 0x12, 0x42, 0x30, 0xFB,                    // - lda $4212; bmi -
      0xE6, 0x10, 0x68, 0x40,                          // inc $10; pla; rti
      0x48, 0xAD, 0x11, 0x42, 0xE6, 0x12, 0x68, 0x40,  // $805E irq: pha; lda $4211; inc $12; pla; rti
      0x81, 0xE0, 0x81, 0x40, 0x00,                    // $8066 table: two lines of COLDATA, then end
  };
  return lorom_image("HVBJOY POLLS", code, sizeof code, 0x803F, 0x805E);
}

// How a run starts: a test ROM by name, or an image; the bytes poked into
// WRAM before the first frame; the beam or the generic frame driver.
struct RunStart {
  std::string rom;
  std::vector<u8> image;
  std::vector<std::pair<u16, u8>> pokes;
  bool generic = false;
};

// Everything a run leaves after `frames` frames drawn: the snapshot (machine,
// execution state), both clocks, the beam and the last picture; *wram gets
// the first 256 bytes of WRAM and *irqs the IRQs the beam raised.
static std::vector<u8> run_and_keep(const RunStart& start, int frames, u8* wram = nullptr, u32* irqs = nullptr) {
  std::string error;
  if (!start.rom.empty()) {
    EXPECT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/" + start.rom).c_str(), &error)) << error;
  } else {
    EXPECT_TRUE(headless_boot_image(start.image.data(), start.image.size(), &error)) << error;
  }
  if (start.generic) {
    RtlRegisterGame(snes_generic_frame_driver_game_info("generic"));
    snes_generic_frame_driver_reset();
  }
  for (const auto& [address, value] : start.pokes) g_ram[address] = value;
  std::vector<u32> pixels(256 * 224);
  for (int i = 0; i < frames; i++) {
    RtlRunFrame(0);
    if (!start.generic) headless_draw_frame(pixels.data());
  }
  std::vector<u8> kept(RtlSaveSnapshotToMemory(nullptr, 0));
  kept.resize(RtlSaveSnapshotToMemory(kept.data(), kept.size()));
  auto keep = [&kept](const void* p, size_t n) {
    size_t at = kept.size();
    kept.resize(at + n);
    memcpy(kept.data() + at, p, n);
  };
  keep(&g_cpu.master, sizeof g_cpu.master);
  keep(&g_cpu.cycles, sizeof g_cpu.cycles);
  keep(&g_snes->masterClock, sizeof g_snes->masterClock);
  keep(&g_snes->hPos, sizeof g_snes->hPos);
  keep(&g_snes->vPos, sizeof g_snes->vPos);
  keep(pixels.data(), pixels.size() * sizeof(u32));
  if (wram) memcpy(wram, g_ram, 256);
  if (irqs) *irqs = g_snes->irqCount;
  if (start.generic) RtlRegisterGame(headless_game_info());
  rtl_machine_destroy();
  return kept;
}

// A CPU halted in WAI idles until an IRQ, the frame's deadline or the end of
// the driver's passes: taken at once, the wait leaves the machine, the clocks
// and the pictures exactly as its steps one by one do, with IRQs by line, by
// line and dot, on every line, and with none, and with a masked IRQ left
// pending (its wake comes a step later).
TEST(FrameDrivers, WaitTakenAtOnceLeavesWhatItsStepsLeave) {
  const struct {
    const char* rom;
    int nmitimen;
    bool generic;
  } cases[] = {
      {"irq_wake.sfc", 0x00, false}, {"irq_wake.sfc", 0x20, false},   {"irq_wake.sfc", 0x30, false},
      {"irq_wake.sfc", 0x10, false}, {"irq_wake.sfc", 0x20, true},    {"irq_wake.sfc", 0x10, true},
      {"frame_nmi.sfc", -1, false},  {"bench_wai_8bpp.sfc", -1, false}, {"bench_game.sfc", -1, false},
      {"cpu_stp_wai.sfc", -1, false}, {"frame_nmi.sfc", -1, true},     {"irq_entry_read.sfc", -1, false},
      {"rti_redirect.sfc", -1, false}, {"rti_redirect.sfc", -1, true},
      {"", -1, false},
      {"", -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rom) + " $4200=" + std::to_string(c.nmitimen) + (c.generic ? " generic" : " beam"));
    RunStart start;
    start.rom = c.rom;
    if (!*c.rom) start.image = masked_irq_wait_rom();
    if (c.nmitimen >= 0) start.pokes = {{0x30, (u8)c.nmitimen}};
    start.generic = c.generic;
    snes_frame_driver_set_wait_skip(false);
    std::vector<u8> stepped = run_and_keep(start, 12);
    snes_frame_driver_set_wait_skip(true);
    u8 wram[256];
    std::vector<u8> at_once = run_and_keep(start, 12, wram);
    ASSERT_GT(stepped.size(), 256 * 224 * 4u);
    EXPECT_TRUE(stepped == at_once);
    if (!*c.rom) {
      EXPECT_GT(wram[0x12], 12) << "the masked IRQ wakes the loop more than once a frame";
    }
  }
}

// Handlers that write another return address, bank or P into their frame, or
// switch to a second stack, before RTI: under either driver the CPU goes on
// where the RTI went, with the P it pulled, in native and emulation mode.
TEST(FrameDrivers, CpuGoesOnWhereTheHandlersRtiWent) {
  struct Expect {
    u8 address, value;
    const char* what;
  };
  const std::vector<Expect> expects = {
      {0x10, 1, "the NMI taken in WAI returned to its new address"},
      {0x20, 0x23, "with the P written in its frame"},
      {0x21, 0x80, "in the bank written in its frame"},
      {0x11, 1, "the IRQ taken in a loop returned to its new address"},
      {0x12, 1, "the IRQ that switched stacks started the second task"},
      {0x22, 0xFF, "on the second stack (S low)"},
      {0x23, 0x0E, "on the second stack (S high)"},
      {0x13, 1, "the emulation-mode NMI returned to its new address"},
      {0x24, 1, "with the carry set in its frame"},
  };
  for (bool generic : {false, true}) {
    SCOPED_TRACE(generic ? "generic" : "beam");
    RunStart start;
    start.rom = "rti_redirect.sfc";
    start.generic = generic;
    u8 wram[256];
    run_and_keep(start, 8, wram);
    for (const auto& e : expects) EXPECT_EQ(wram[e.address], e.value) << e.what;
  }
  // A state saved and loaded after every frame goes on as the run without:
  // past the handlers' new returns and the frames after an STP, and through
  // frames halted in WAI with nothing to wake the CPU, until the NMI turned
  // on from outside wakes it (after frame `wake_after`).
  const std::vector<Expect> asleep = {
      {0x10, 1, "the CPU reached its WAI"},
      {0x11, 1, "the NMI turned on ran its handler once"},
      {0x12, 1, "the CPU went on after its WAI"},
  };
  const struct {
    const char* rom;
    bool generic, wait_skip;
    int frames, wake_after;
    const std::vector<Expect>& expects;
  } saved_runs[] = {
      {"rti_redirect.sfc", false, true, 8, -1, expects},
      {"wai_asleep.sfc", false, true, 10, 7, asleep},
      {"wai_asleep.sfc", false, false, 10, 7, asleep},
      {"wai_asleep.sfc", true, true, 10, 7, asleep},
      {"wai_asleep.sfc", true, false, 10, 7, asleep},
  };
  for (const auto& c : saved_runs) {
    SCOPED_TRACE(std::string(c.rom) + (c.generic ? " generic" : " beam") + (c.wait_skip ? "" : " stepped"));
    std::string error;
    ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/" + c.rom).c_str(), &error)) << error;
    if (c.generic) {
      RtlRegisterGame(snes_generic_frame_driver_game_info("generic"));
      snes_generic_frame_driver_reset();
    }
    snes_frame_driver_set_wait_skip(c.wait_skip);
    std::vector<u32> pixels(256 * 224);
    bool loaded = true;
    for (int i = 0; i < c.frames && loaded; i++) {
      RtlRunFrame(0);
      if (!c.generic) headless_draw_frame(pixels.data());
      std::vector<u8> image(RtlSaveSnapshotToMemory(nullptr, 0));
      image.resize(RtlSaveSnapshotToMemory(image.data(), image.size()));
      loaded = RtlLoadSnapshotFromMemory(image.data(), image.size());
      EXPECT_TRUE(loaded) << "after frame " << i;
      if (i == c.wake_after) snes_write(g_snes, 0x4200, 0x80);
    }
    if (loaded)
      for (const auto& e : c.expects) EXPECT_EQ(g_ram[e.address], e.value) << "saved and loaded: " << e.what;
    snes_frame_driver_set_wait_skip(true);
    if (c.generic) RtlRegisterGame(headless_game_info());
    rtl_machine_destroy();
  }
}

// A loop polling HVBJOY in an interrupt handler: its passes taken at once
// leave the machine, the clocks and the pictures exactly as its steps do,
// from slow and fast ROM, with HDMA on its lines, and with H-IRQs raised on
// every line while the handler runs with interrupts masked.
TEST(BridgeIdle, HvbjoyPollTakenAtOnceLeavesWhatItsStepsLeave) {
  const struct {
    u8 nmitimen, hdmaen, memsel;
  } cases[] = {{0x81, 0, 0}, {0x81, 0, 1}, {0x81, 2, 0}, {0x91, 0, 1}, {0x91, 2, 1}, {0x80, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "$4200=" << (int)c.nmitimen << " HDMAEN=" << (int)c.hdmaen
                                    << " MEMSEL=" << (int)c.memsel);
    RunStart start;
    start.image = hvbjoy_polls_rom();
    start.pokes = {{0x30, c.nmitimen}, {0x31, c.hdmaen}, {0x32, c.memsel}};
    interp_bridge_set_poll_skip(false);
    std::vector<u8> stepped = run_and_keep(start, 8);
    interp_bridge_set_poll_skip(true);
    u8 wram[256];
    u32 irqs = 0;
    std::vector<u8> at_once = run_and_keep(start, 8, wram, &irqs);
    EXPECT_TRUE(stepped == at_once);
    EXPECT_EQ(wram[0x10], 7) << "every frame after the first ran the whole handler";
    EXPECT_EQ(irqs > 7 * 200, (c.nmitimen & 0x10) != 0) << "an H-IRQ on every line, or none";
  }
}

// A main loop that waits for the NMI flag as the common homebrew C library's
// does, from the fast ROM mirror: `lda.l $004210 / bmi -` then `lda.l $004210 /
// bpl -` counts the frame in $0011, the same by LDA abs counts the next in
// $0012; the NMI handler counts NMIs in $0010. Before the first frame the
// test puts the $4200 value in $0030, HDMAEN in $0031 (bit 1: channel 1
// writes COLDATA down the whole picture) and MEMSEL in $0032.
static std::vector<u8> nmi_flag_polls_rom() {
  static const u8 code[] = {
      0x78, 0x18, 0xFB, 0xC2, 0x10, 0xA2, 0xFF, 0x1F,  // sei; clc; xce; rep #$10; ldx #$1FFF
      0x9A, 0xE2, 0x30, 0xA5, 0x32, 0x8D, 0x0D, 0x42,  // txs; sep #$30; lda $32; sta $420D
      0xA9, 0x00, 0x8D, 0x10, 0x43, 0xA9, 0x32, 0x8D,  // lda #0; sta $4310; lda #$32; sta
      0x11, 0x43, 0xA9, 0x56, 0x8D, 0x12, 0x43, 0xA9,  //   $4311; lda #<table; sta $4312; lda
      0x80, 0x8D, 0x13, 0x43, 0x9C, 0x14, 0x43, 0xA5,  //   #>table; sta $4313; stz $4314; lda
      0x31, 0x8D, 0x0C, 0x42, 0xA5, 0x30, 0x8D, 0x00,  //   $31; sta $420C; lda $30; sta
      0x42, 0x5C, 0x35, 0x80, 0x80,                    //   $4200; jml $808035
      0xAF, 0x10, 0x42, 0x00, 0x30, 0xFA,              // $8035 main: lda.l $004210; bmi main
      0xAF, 0x10, 0x42, 0x00, 0x10, 0xFA,              // - lda.l $004210; bpl -
      0xE6, 0x11,                                      // inc $11
      0xAD, 0x10, 0x42, 0x30, 0xFB,                    // - lda $4210; bmi -
      0xAD, 0x10, 0x42, 0x10, 0xFB,                    // - lda $4210; bpl -
      0xE6, 0x12, 0x80, 0xE4,                          // inc $12; bra main
      0x48, 0xE6, 0x10, 0x68, 0x40,                    // $8051 nmi: pha; inc $10; pla; rti
      0x70, 0xE0, 0x83, 0x40, 0x41, 0x42, 0x6D, 0x50,  // $8056 table: 112 lines, 3 lines one
      0x00,                                            //   byte each, 109 lines, end
  };
  return lorom_image("NMI FLAG POLLS", code, sizeof code, 0x8051);
}

// Its passes taken at once leave the machine, the clocks and the pictures
// exactly as its steps do, with and without the NMI and HDMA, from slow and
// fast ROM.
TEST(BridgeIdle, NmiFlagPollTakenAtOnceLeavesWhatItsStepsLeave) {
  const struct {
    u8 nmitimen, hdmaen, memsel;
  } cases[] = {{0x80, 0, 0}, {0x80, 2, 0}, {0x80, 2, 1}, {0x00, 2, 1}, {0x81, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "$4200=" << (int)c.nmitimen << " HDMAEN=" << (int)c.hdmaen
                                    << " MEMSEL=" << (int)c.memsel);
    RunStart start;
    start.image = nmi_flag_polls_rom();
    start.pokes = {{0x30, c.nmitimen}, {0x31, c.hdmaen}, {0x32, c.memsel}};
    interp_bridge_set_poll_skip(false);
    u64 passes = interp_bridge_poll_passes_at_once();
    std::vector<u8> stepped = run_and_keep(start, 12);
    EXPECT_EQ(interp_bridge_poll_passes_at_once(), passes);
    interp_bridge_set_poll_skip(true);
    u8 wram[256];
    std::vector<u8> at_once = run_and_keep(start, 12, wram);
    EXPECT_TRUE(stepped == at_once);
    EXPECT_GT(interp_bridge_poll_passes_at_once() - passes, 12u * 1000) << "most of each frame's passes at once";
    EXPECT_GE(wram[0x11] + wram[0x12], 10) << "the loop saw the flag every frame";
    EXPECT_EQ(wram[0x10] != 0, (c.nmitimen & 0x80) != 0);
  }
}

// A state saved at a frame boundary by a build that ran the frame's NMI by the
// enable alone keeps no NMI edge: where the last instruction had carried the
// beam past the NMI flag's rise, the flag is up but no edge is pending, and
// the rise does not come again. Loaded, it still takes that frame's NMI
// (frame_nmi.sfc counts NMIs in $0010); a state of this build says it keeps
// the edge and is taken as it stands.
TEST(BeamFrameDriver, StateWithoutTheNmiEdgeTakesTheFramesNmi) {
  const struct {
    const char* name;
    u8 edge_kept;  // the state's own word on the edge
    u16 dot;       // the beam on the vblank line
    u8 flag;       // the NMI flag
    int nmis;      // NMIs the next frame runs
  } cases[] = {
      {"older build, beam past the flag's rise", 0, 40, 1, 1},
      {"older build, beam before the rise", 0, 0, 0, 1},
      {"this build, edge already taken", 1, 40, 1, 0},
  };
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/frame_nmi.sfc").c_str(), &error)) << error;
  std::vector<u32> pixels(256 * 224);
  for (int i = 0; i < 20; i++) {
    RtlRunFrame(0);
    headless_draw_frame(pixels.data());
  }
  ASSERT_EQ(g_snes->vPos, kSnesVblankLine);
  std::vector<u8> image(RtlSaveSnapshotToMemory(nullptr, 0));
  image.resize(RtlSaveSnapshotToMemory(image.data(), image.size()));
  // The core block, then WRAM, its port, the serial latches, the pads and the NMI flag.
  const u8* core = (const u8*)g_snes + kSnesCoreBlockOffset;
  auto at = std::search(image.begin(), image.end(), core, core + kSnesCoreBlockSize);
  ASSERT_NE(at, image.end());
  size_t off_core = (size_t)(at - image.begin());
  size_t off_flag = off_core + kSnesCoreBlockSize + 0x20000 + 4 + 7 + 58;
  ASSERT_LT(off_flag, image.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> old = image;
    old[off_core + 0] = (u8)c.dot;  // hPos
    old[off_core + 1] = (u8)(c.dot >> 8);
    old[off_core + offsetof(Snes, nmiEdgeKept) - kSnesCoreBlockOffset] = c.edge_kept;
    old[off_core + offsetof(Snes, nmiPending) - kSnesCoreBlockOffset] = 0;
    old[off_flag] = c.flag;
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(old.data(), old.size()));
    int before = g_ram[0x10];
    RtlRunFrame(0);
    headless_draw_frame(pixels.data());
    EXPECT_EQ((g_ram[0x10] - before) & 0xFF, c.nmis);
    EXPECT_EQ(g_snes->nmiEdgeKept, 1) << "a loaded state keeps the edge from then on";
  }
  rtl_machine_destroy();
}
