// Beam, IRQ points and clock queries of the machine.
#include <algorithm>

#include "runtime/machine/snes_core_hooks.h"
#include "tests/runtime/machine/machine_fixture.h"

namespace {

// Every test starts from a machine reset with its work RAM cleared. The tests then put hPos and
// vPos where they need them. hPos counts master clocks within a line, 0 to 1363, not dots: HTIME
// 100 stands for clock 400, and a frame is 262 lines of 1364 clocks.
struct BeamTest : MachineTest {
  void SetUp() override {
    MachineTest::SetUp();
    snes_reset(snes, true);
  }
  // Sets the fields directly instead of writing $4200 and $4207-$420A, because such a write can
  // raise an IRQ at once when the beam is already past the point. Tests pass 0x1FF for a timer
  // they leave unused; as 511 it lies outside both the line and the frame.
  void arm(bool h, bool v, u16 htime, u16 vtime) {
    snes->hTimer = htime;
    snes->vTimer = vtime;
    snes->hIrqEnabled = h;
    snes->vIrqEnabled = v;
  }
  // HDMA channel 0, mode 0, direct, into the WRAM port with its table at
  // $00:8000 in ROM (a table in work RAM could not reach the port).
  DmaChannel& hdma_to_wram_port(const std::vector<u8>& table) {
    // The LoROM mapping shows ROM offset 0 at $00:8000, so the table goes to the very start of the
    // image. It must fit in these 32 KiB; the bytes after it stay zero.
    std::vector<u8> rom(0x8000);
    std::copy(table.begin(), table.end(), rom.begin());
    load(kCartLoRom, rom, 0);
    DmaChannel& ch = snes->dma->channels[0];
    // Mode 0 moves one byte to one register for each line, and bAdr 0x80 selects $2180. That port
    // steps its address after each byte, so wramPort serves the tests as a count of transferred
    // lines. The caller still has to enable the channel with dma_startDma.
    ch.mode = 0;
    ch.indirect = 0;
    ch.fromB = 0;
    ch.bAdr = 0x80;
    ch.aBank = 0x00;
    ch.aAdr = 0x8000;
    return ch;
  }
};

TEST_F(BeamTest, ZeroClocksChangeNothing) {
  snes->hPos = 17;
  snes->vPos = 3;
  EXPECT_EQ(snes_advance_beam(snes, 0, true), 0u);
  EXPECT_EQ(snes->hPos, 17);
  EXPECT_EQ(snes->vPos, 3);
  EXPECT_EQ(snes_advance_master_cycles(snes, 0), 0u);
  EXPECT_EQ(snes->masterClock, 0u);
}

TEST_F(BeamTest, FullFrameRunsEveryLineEventOnce) {
  // HDMA channel 0 writes one table byte per line through the WRAM port:
  // 127 repeat lines, then 98, then the end, 225 lines in all.
  std::vector<u8> table = {0xFF};
  for (int i = 0; i < 127; i++) table.push_back((u8)i);
  // 0xE2 is the repeat bit 0x80 plus a count of 0x62, which is 98. With the 127 lines of 0xFF
  // before it the table covers 127 + 98 = 225 lines, numbers 0 to 224.
  table.push_back(0xE2);
  for (int i = 0; i < 98; i++) table.push_back((u8)(0x80 + i));
  table.push_back(0x00);
  DmaChannel& ch = hdma_to_wram_port(table);
  snes->wramPort = 0x10000;
  dma_startDma(snes->dma, 0x01, true);
  dma_initHdma(snes->dma);

  EXPECT_EQ(snes_advance_master_cycles(snes, 225 * 1364), 225u * 1364);
  EXPECT_EQ(snes->vPos, 225);
  EXPECT_EQ(snes->nmiFlag, 0) << "raised half a dot into line 225";
  EXPECT_EQ(snes->inVblank, 1);
  snes_advance_master_cycles(snes, kSnesNmiDot - 1);
  EXPECT_EQ(snes->nmiFlag, 0);
  snes_advance_master_cycles(snes, 1);
  EXPECT_EQ(snes->nmiFlag, 1);
  EXPECT_EQ(snes->wramPort, 0x10000u + 225) << "one HDMA byte per line 0..224";
  EXPECT_EQ(g_ram[0x10000], 0);
  // Byte 127 is the first of the second block, so 0x80 here shows that the count byte 0xE2 was
  // taken as a count and not copied as data.
  EXPECT_EQ(g_ram[0x10000 + 127], 0x80);
  EXPECT_EQ(ch.terminated, 1);

  EXPECT_EQ(snes_advance_master_cycles(snes, 37 * 1364 - kSnesNmiDot), 37u * 1364 - kSnesNmiDot);
  EXPECT_EQ(snes->vPos, 0);
  EXPECT_EQ(snes->hPos, 0);
  EXPECT_EQ(snes->nmiFlag, 0);
  EXPECT_EQ(snes->inVblank, 0);
  EXPECT_EQ(snes->wramPort, 0x10000u + 225) << "no HDMA in vblank";
  EXPECT_EQ(ch.terminated, 1) << "initialised a little after H=0, not at it";
  EXPECT_EQ(snes->masterClock, (u64)kSnesClocksPerFrame);
  // Then the channel starts again: table reloaded, first count read.
  snes_advance_master_cycles(snes, kSnesHdmaInitDot);
  // The initialisation reads the count at $8000 and leaves the table address one past it, ready
  // for the first data byte.
  EXPECT_EQ(ch.terminated, 0);
  EXPECT_EQ(ch.tableAdr, 0x8001);
  EXPECT_EQ(ch.repCount, 0xFF);
}

TEST_F(BeamTest, FullFrameInOneCallWithoutIrq) {
  // One HDMA byte per line through the WRAM port: a 225-line table that
  // would run on into a second block if the beam did an extra line.
  std::vector<u8> table = {0xFF};
  for (int i = 0; i < 127; i++) table.push_back((u8)i);
  table.push_back(0xE2);
  for (int i = 0; i < 98; i++) table.push_back((u8)(0x80 + i));
  // One more block of a single line, with data 0xEE, follows the 225 lines. With an end marker
  // there instead, a surplus line would transfer nothing and go unnoticed; here it would move
  // wramPort on to 0x10000 + 226.
  for (u8 b : {0x81, 0xEE, 0x00}) table.push_back(b);
  DmaChannel& ch = hdma_to_wram_port(table);
  snes->wramPort = 0x10000;
  dma_startDma(snes->dma, 0x01, true);
  dma_initHdma(snes->dma);
  snes->autoJoypadEnabled = 1;

  // One frame and on to the next frame's HDMA initialisation.
  EXPECT_EQ(snes_advance_beam(snes, kSnesClocksPerFrame + kSnesHdmaInitDot, true),
            kSnesClocksPerFrame + kSnesHdmaInitDot);
  EXPECT_EQ(snes->vPos, 0);
  EXPECT_EQ(snes->hPos, kSnesHdmaInitDot);
  EXPECT_EQ(snes->irqCount, 0u);
  EXPECT_EQ(snes->inVblank, 0);
  EXPECT_EQ(snes->nmiFlag, 0) << "cleared again at the wrap";
  EXPECT_EQ(snes->wramPort, 0x10000u + 225) << "exactly 225 HDMA lines";
  EXPECT_EQ(g_ram[0x10000 + 224], 0x80 + 97);
  EXPECT_EQ(ch.tableAdr, 0x8001) << "initialised again at the frame start";
  EXPECT_EQ(ch.repCount, 0xFF);
  EXPECT_EQ(g_jp.autoValid, 1) << "the auto-read ran at the start of vblank";
  EXPECT_EQ(snes->autoJoypadBusy, 0);
}

// The auto-read starts at dot 0 of line 225 and its busy time falls by the
// clocks that really passed, also when an IRQ point stops the beam early.
TEST_F(BeamTest, AutoJoypadBusyFollowsTheClocksPassed) {
  struct Case {
    const char* name;
    bool h, v;
    u16 htime, vtime;
    u32 clocks, passed;
    u16 busy;
  } cases[] = {
      {"no IRQ", false, false, 0, 0x1FF, 100, 100, 4224 - 100},
      {"no IRQ, whole line", false, false, 0, 0x1FF, 1364, 1364, 4224 - 1364},
      {"H IRQ at HTIME 25", true, false, 25, 0x1FF, 4000, 115, 4224 - 115},
      {"V IRQ on line 225", false, true, 0, 225, 4000, 11, 4224 - 11},
      {"beyond the read", false, false, 0, 0x1FF, 5000, 5000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    snes_reset(snes, false);
    snes->autoJoypadEnabled = 1;
    arm(c.h, c.v, c.htime, c.vtime);
    snes->vPos = 225;
    snes->hPos = 0;
    EXPECT_EQ(snes_advance_beam(snes, c.clocks, true), c.passed);
    EXPECT_EQ(snes->autoJoypadBusy, c.busy);
    EXPECT_EQ(g_jp.autoValid, 1);
  }
}

// One start position, the clocks asked for, and where the beam must end. `passed` is smaller than
// `clocks` when an IRQ stops the advance early; the dot fields hold master clocks, as hPos does.
struct IrqCase {
  const char* name;
  bool h, v;
  u16 htime, vtime;
  u16 start_line, start_dot;
  u32 clocks;
  u32 passed;
  u16 end_line, end_dot;
  bool irq;
};

TEST_F(BeamTest, IrqPointsStopTheBeamJustAfterThePoint) {
  // The stop is one clock past the point, so HTIME 100 ends at 400 + 14 + 1 = 415. Started at
  // 3:500, past that point, the beam needs 864 clocks to finish the line and 415 more. HTIME 339
  // would give 1371, beyond the line, yet it must still fire on its own line, at clock 1363; 341
  // must not fire at all.
  const IrqCase cases[] = {
      // The H-IRQ rises 3.5 dots (14 clocks) after HTIME, the V-IRQ alone
      // 2.5 dots (10 clocks) into its line.
      {"H=0, 3.5 dots in", true, false, 0, 0x1FF, 0, 0, 100, 15, 0, 15, true},
      {"H only, later dot", true, false, 100, 0x1FF, 0, 0, 5000, 415, 0, 415, true},
      {"H only, past point on line waits for next line", true, false, 100, 0x1FF, 3, 500, 5000, 1364 - 500 + 415, 4, 415,
       true},
      {"H=341 never fires", true, false, 341, 0x1FF, 0, 0, kSnesClocksPerFrame, kSnesClocksPerFrame, 0, 0, false},
      {"H=339 at the end of its line", true, false, 339, 0x1FF, 0, 0, 5000, 1363, 0, 1363, true},
      {"V only: 2.5 dots into the line", false, true, 0, 10, 0, 0, kSnesClocksPerFrame, 10 * 1364 + 11, 10, 11, true},
      {"V only, line already passed wraps", false, true, 0, 2, 5, 0, kSnesClocksPerFrame,
       (262 - 5 + 2) * 1364 + 11, 2, 11, true},
      {"H and V", true, true, 100, 5, 0, 0, kSnesClocksPerFrame, 5 * 1364 + 415, 5, 415, true},
      {"V beyond the frame never fires", false, true, 0, 300, 0, 0, kSnesClocksPerFrame, kSnesClocksPerFrame, 0, 0,
       false},
      {"stop inside vblank", true, true, 10, 240, 230, 0, 20000, 10 * 1364 + 55, 240, 55, true},
  };
  for (const IrqCase& c : cases) {
    SCOPED_TRACE(c.name);
    snes_reset(snes, false);
    arm(c.h, c.v, c.htime, c.vtime);
    snes->vPos = c.start_line;
    snes->hPos = c.start_dot;
    // The count runs on from case to case, so only its growth during this advance can be checked.
    u32 count_before = snes->irqCount;  // statistics survive the reset
    EXPECT_EQ(snes_advance_beam(snes, c.clocks, true), c.passed);
    EXPECT_EQ(snes->vPos, c.end_line);
    EXPECT_EQ(snes->hPos, c.end_dot);
    EXPECT_EQ(snes->irqFlag, c.irq ? 1 : 0);
    EXPECT_EQ(snes->irqCount - count_before, c.irq ? 1u : 0u);
  }
}

TEST_F(BeamTest, IrqIgnoredWithoutEventsOrWhenSuppressed) {
  // The point lies at the start of every line. Both ignored advances cover a whole line and leave
  // the beam on clock 0 of the next, so the last advance meets the point afresh and stops after
  // the delay.
  arm(true, false, 0, 0x1FF);
  EXPECT_EQ(snes_advance_beam(snes, 1364, false), 1364u);
  EXPECT_EQ(snes->irqFlag, 0);
  snes_set_raster_irq_beam_enabled(false);
  EXPECT_EQ(snes_advance_beam(snes, 1364, true), 1364u);
  EXPECT_EQ(snes->irqFlag, 0);
  // The switch takes no machine argument, so it is not tied to this test's machine and has to be
  // turned on again by hand.
  snes_set_raster_irq_beam_enabled(true);
  EXPECT_EQ(snes_advance_beam(snes, 1364, true), kSnesHIrqDelay);  // stops where the flag is up
  EXPECT_EQ(snes->irqFlag, 1);
}

TEST_F(BeamTest, LateAndMissedIrqStatistics) {
  arm(true, true, 10, 3);
  snes->vPos = 3;
  snes->hPos = 100;  // already 46 clocks past the point (10 x 4 + 14)
  // Two advances with the beam already past the point on its own line: the second must recognise
  // the same point and not count it again. The key identifies it by line in the upper half and
  // clock in the lower, here 3 and 54.
  snes_advance_beam(snes, 1, true);
  snes_advance_beam(snes, 1, true);
  EXPECT_EQ(snes->lateIrqCount, 1u) << "each point counted once";
  EXPECT_EQ(snes->lateIrqLine, 3);
  EXPECT_EQ(snes->lateIrqDelta, 46);
  EXPECT_EQ(snes->lateIrqKey, (3u << 16) | 54);

  // The rest of this frame never reaches line 3 again: a missed frame.
  snes_advance_beam(snes, (262 - 3) * 1364, true);
  EXPECT_EQ(snes->vPos, 0);
  EXPECT_EQ(snes->missedIrqFrames, 1u);
  EXPECT_EQ(snes->missedIrqVTimer, 3);
}

TEST_F(BeamTest, ClocksUntilLine) {
  snes->vPos = 20;
  snes->hPos = 5;
  EXPECT_EQ(snes_master_clocks_until_line(snes, 20), 262u * 1364 - 5);
  EXPECT_EQ(snes_master_clocks_until_line(snes, 21), 1364u - 5);
  EXPECT_EQ(snes_master_clocks_until_line(snes, 19), 261u * 1364 - 5);
  EXPECT_EQ(snes_master_clocks_until_line(snes, 262), 0u);
  snes->hPos = 0;
  EXPECT_EQ(snes_master_clocks_until_line(snes, 20), 0u);
  EXPECT_EQ(snes_master_clocks_until_line(nullptr, 1), 0u);
}

// Checks the prediction against the beam itself. From 7:900 with HTIME 100 the point is 1364 - 900
// + 414 = 878 clocks away; from 261:1363 with both timers 0 it is 1 + 14 = 15, across the frame's
// wrap. The extra 50 clocks asked for prove that the IRQ ended the advance, not the request.
TEST_F(BeamTest, ClocksUntilIrqMatchesWhereTheBeamStops) {
  struct Case {
    bool h, v;
    u16 htime, vtime, line, dot;
  } cases[] = {
      {true, false, 100, 0x1FF, 0, 0},  {true, false, 100, 0x1FF, 7, 900}, {false, true, 0, 50, 10, 3},
      {true, true, 200, 100, 100, 900}, {true, true, 200, 100, 150, 0},    {true, true, 0, 0, 261, 1363},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.htime << "/" << c.vtime << " from " << c.line << ":" << c.dot);
    snes_reset(snes, false);
    arm(c.h, c.v, c.htime, c.vtime);
    snes->vPos = c.line;
    snes->hPos = c.dot;
    u32 until = snes_master_clocks_until_irq(snes);
    u64 next = 0;
    // The second query returns an absolute time: the 1000 passed in as the present clock plus the
    // distance.
    ASSERT_TRUE(snes_next_irq_master(snes, 1000, &next));
    EXPECT_EQ(next, 1000u + until);
    // The beam reaches the point after exactly `until` clocks and stops one past it.
    EXPECT_EQ(snes_advance_beam(snes, until + 50, true), until + 1);
    EXPECT_EQ(snes->irqFlag, 1);
  }
}

TEST_F(BeamTest, ClocksUntilIrqChecksOnlyTheEnabledTimer) {
  // Reset leaves both timers at $1FF; only the timer in use must be in range.
  arm(false, true, 0x1FF, 20);
  EXPECT_EQ(snes_master_clocks_until_irq(snes), 20u * 1364 + 10);
  u64 out = 0;
  ASSERT_TRUE(snes_next_irq_master(snes, 7, &out));
  EXPECT_EQ(out, 7u + 20 * 1364 + 10);
  arm(true, false, 100, 0x1FF);
  EXPECT_EQ(snes_master_clocks_until_irq(snes), 414u);
  ASSERT_TRUE(snes_next_irq_master(snes, 7, &out));
  EXPECT_EQ(out, 421u);
}

// The two queries differ only when the beam stands exactly on the point. HTIME 100 puts it at
// clock 414: the absolute query answers with the present time, while the distance query answers
// one line for an H-IRQ and one frame once VTIME takes part. A distance of 0 is kept for "no IRQ
// to come".
TEST_F(BeamTest, NextIrqMasterCountsABeamStandingOnThePoint) {
  struct Case {
    bool h, v;
    u16 htime, vtime, line, dot;
    u32 until;
  } cases[] = {
      {true, false, 100, 0x1FF, 7, 414, 1364},
      {true, true, 100, 7, 7, 414, 262 * 1364},
      {false, true, 0, 7, 7, 10, 262 * 1364},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << ":" << c.dot);
    arm(c.h, c.v, c.htime, c.vtime);
    snes->vPos = c.line;
    snes->hPos = c.dot;
    u64 out = 0;
    ASSERT_TRUE(snes_next_irq_master(snes, 5000, &out));
    EXPECT_EQ(out, 5000u) << "the point under the beam is the next one";
    EXPECT_EQ(snes_master_clocks_until_irq(snes), c.until) << "a full period for the clock query";
  }
}

TEST_F(BeamTest, ClocksUntilIrqZeroCases) {
  EXPECT_EQ(snes_master_clocks_until_irq(snes), 0u) << "nothing armed";
  // 341 and 262 are the first values out of range, one past the last dot and the last line.
  arm(true, false, 341, 0x1FF);
  EXPECT_EQ(snes_master_clocks_until_irq(snes), 0u);
  u64 out;
  EXPECT_FALSE(snes_next_irq_master(snes, 0, &out));
  arm(false, true, 0, 262);
  EXPECT_EQ(snes_master_clocks_until_irq(snes), 0u);
  EXPECT_FALSE(snes_next_irq_master(snes, 0, &out));
  arm(true, false, 10, 0x1FF);
  // With the flag up the distance query reports nothing to wait for, while the absolute query
  // looks only at the timers and the beam.
  snes->irqFlag = 1;
  EXPECT_EQ(snes_master_clocks_until_irq(snes), 0u) << "flag already set";
  EXPECT_TRUE(snes_next_irq_master(snes, 0, &out)) << "ignores the flag";
  EXPECT_EQ(snes_master_clocks_until_irq(nullptr), 0u);
  EXPECT_FALSE(snes_next_irq_master(nullptr, 0, &out));
}

TEST_F(BeamTest, SyncMasterClockStopsAtIrqAndMovesBack) {
  arm(false, true, 0, 2);
  snes_sync_master_clock(snes, 10 * 1364);
  EXPECT_EQ(snes->masterClock, 2u * 1364 + kSnesVIrqDot);
  EXPECT_EQ(snes->irqFlag, 1);
  snes->irqFlag = 0;
  snes_sync_master_clock(snes, 10 * 1364);
  EXPECT_EQ(snes->masterClock, 10u * 1364);
  EXPECT_EQ(snes->vPos, 10);

  snes_sync_master_clock(snes, 500);
  EXPECT_EQ(snes->masterClock, 500u) << "moves the clock back";
  EXPECT_EQ(snes->vPos, 10) << "without moving the beam";

  // While the hold is on, a sync moves neither clock nor beam. It is released at the end so that
  // it does not outlast the test.
  snes_beam_hold(1);
  snes_sync_master_clock(snes, 5000);
  EXPECT_EQ(snes->masterClock, 500u);
  snes_beam_hold(0);
}

// Separates what a reset sets from what it leaves alone: the clock, the two switches and the
// statistics stay. The math results fit their operands: 0xFF * 0xFF = 0xFE01, and 0xFFFF / 0xFF =
// 0x0101.
TEST_F(BeamTest, ResetValuesKeepClockAndSwitches) {
  snes->masterClock = 12345;
  snes->hdmaBeamDisabled = 1;
  snes->renderDisabled = 1;
  snes->irqCount = 7;
  snes->ram[5] = 9;
  snes->vPos = 100;
  snes_reset(snes, false);
  EXPECT_EQ(snes->ram[5], 9) << "WRAM kept without clear_wram";
  EXPECT_EQ(snes->masterClock, 12345u);
  EXPECT_EQ(snes->hdmaBeamDisabled, 1);
  EXPECT_EQ(snes->renderDisabled, 1);
  EXPECT_EQ(snes->irqCount, 7u);
  EXPECT_EQ(snes->vPos, 0);
  EXPECT_EQ(snes->hTimer, 0x1FF);
  EXPECT_EQ(snes->vTimer, 0x1FF);
  EXPECT_EQ(snes->multA, 0xFF);
  EXPECT_EQ(snes->multOrRemainder, 0xFE01);
  EXPECT_EQ(snes->dividend, 0xFFFF);
  EXPECT_EQ(snes->quotient, 0x0101);
  EXPECT_EQ(snes->cpu->sp, 0x100);
  EXPECT_EQ(snes->cpu->e, 1);
  snes_reset(snes, true);
  EXPECT_EQ(snes->ram[5], 0);
}

TEST_F(BeamTest, HdmaBeamSwitchSkipsLinesAndInit) {
  snes_set_hdma_beam_enabled(snes, false);
  EXPECT_EQ(snes->hdmaBeamDisabled, 1);
  // A table of one line with one byte. Had HDMA run, wramPort would have moved on, and the
  // initialisation at the start of the frame would have set the table address to 0x8001.
  DmaChannel& ch = hdma_to_wram_port({0x01, 0xAB, 0x00});
  dma_startDma(snes->dma, 0x01, true);
  const u16 table_address = ch.tableAdr;
  snes->wramPort = 0x10000;
  snes_advance_beam(snes, kSnesClocksPerFrame, true);
  EXPECT_EQ(snes->wramPort, 0x10000u);
  EXPECT_EQ(ch.tableAdr, table_address) << "not even the frame start's init ran";
  snes_set_hdma_beam_enabled(snes, true);
  EXPECT_EQ(snes->hdmaBeamDisabled, 0);
}

// HDMA holds the CPU while the beam follows its clock: a catch-up takes the
// beam on by the stalls too. The machine's own catch-up must end where
// advancing the beam and adding each advance's stalls to what is left ends.
u64 g_stall_owed;
// Adds up instead of storing, so that several stalls within one advance all count. The test clears
// the sum before each catch-up or advance.
void note_stall(u64 clocks) { g_stall_owed += clocks; }

TEST_F(BeamTest, CatchUpOverHdmaLinesTakesEveryStall) {
  struct Case {
    const char* name;
    bool h_irq, v_irq;
    u16 htime, vtime;
  };
  const Case cases[] = {
      {"no IRQ", false, false, 0, 0},
      {"an H-IRQ past the line's end", true, false, 400, 0},
      {"a V-IRQ on a line with HDMA", false, true, 0, 120},
      {"an H-IRQ on every line", true, false, 100, 0},
  };
  std::vector<u8> ram[2] = {std::vector<u8>(0x20000), std::vector<u8>(0x20000)};
  SnesCoreHooks saved = g_snes_core_hooks;
  g_snes_core_hooks.cpu_stall = note_stall;
  snes_set_beam_from_master_clock(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two machines side by side, built by hand: the runtime builds only the
    // one machine it runs.
    Snes* machines[2] = {snes_init(ram[0].data()), snes_init(ram[1].data())};
    for (Snes* m : machines) {
      g_snes = m;
      snes_reset(m, true);
      std::vector<u8> rom(0x8000);
      // The blocks cover 254 lines, more than the 225 that have HDMA, so the channel stays busy to
      // the last of them.
      rom[0] = 0xFF;  // 127 lines, then 127 more of a byte each
      rom[128] = 0xFF;
      cart_load(m->cart, kCartLoRom, rom.data(), (int)rom.size(), 0);
      DmaChannel& ch = m->dma->channels[0];
      ch = {};
      ch.bAdr = 0x80;
      ch.aAdr = 0x8000;
      m->wramPort = 0x10000;
      m->hTimer = c.htime;
      m->vTimer = c.vtime;
      m->hIrqEnabled = c.h_irq;
      m->vIrqEnabled = c.v_irq;
      dma_startDma(m->dma, 0x01, true);
    }
    // Two frames and a bit, in catch-ups of every length up to a few lines.
    u64 target[2] = {0, 0};
    // The step runs 1, 8, 57, 400, 2801, 1587 and so on, never above 6007 clocks or about four and
    // a half lines. Catch-ups therefore end at many different places in a line.
    for (u64 step = 1; machines[0]->masterClock < 2 * kSnesClocksPerFrame + 5000; step = step * 7 % 6007 + 1) {
      // The machine's catch-up.
      g_snes = machines[0];
      g_stall_owed = 0;
      target[0] += step;
      snes_sync_master_clock(machines[0], target[0]);
      // The CPU was held for the stalls, so its clock is that much later, and the next step has to
      // count from there.
      target[0] += g_stall_owed;
      // The beam advanced by hand, each advance's stalls added to what is left.
      Snes* m = machines[1];
      g_snes = m;
      target[1] += step;
      u64 left = target[1] - m->masterClock;
      while (left) {
        g_stall_owed = 0;
        u32 got = snes_advance_master_cycles(m, (u32)left);
        target[1] += g_stall_owed;
        // Must be worked out before `left` changes. An advance shorter than asked means an IRQ
        // stopped it, and the loop ends as the machine's own catch-up does; what remains is picked
        // up in the next round, since `left` is taken from masterClock again.
        bool stopped = got < left;
        left = left - got + g_stall_owed;
        if (stopped) break;
      }
      ASSERT_EQ(target[0], target[1]);
      ASSERT_EQ(machines[0]->masterClock, m->masterClock);
      // The machines hold different pointers, so the whole structs could never match. Only the
      // core block is compared, byte for byte, which also covers fields the test does not name.
      ASSERT_EQ(memcmp((const u8*)machines[0] + kSnesCoreBlockOffset, (const u8*)m + kSnesCoreBlockOffset,
                       kSnesCoreBlockSize),
                0);
      ASSERT_EQ(machines[0]->wramPort, m->wramPort);
    }
    // A lower bound, because the loop runs at least 5000 clocks into a third frame, whose first
    // lines add bytes too.
    EXPECT_GE(machines[0]->wramPort, 0x10000u + 2 * 225) << "HDMA ran on every line of two frames";
    // Points the global back at the fixture's machine before the two are freed, so that it does
    // not keep a dangling pointer.
    g_snes = snes;
    for (Snes* m : machines) snes_free(m);
  }
  // The beam switch and the hooks are global, so both are put back for the tests that follow.
  snes_set_beam_from_master_clock(false);
  g_snes_core_hooks = saved;
}

}  // namespace
