// S-CPU timing shown by test ROMs of our own: a general DMA that runs across
// lines beside HDMA, interrupts raised by the write that enables them, and
// the dots the H counter latches, checked in the results the ROMs leave in
// WRAM and on the lines of the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/bridge/interp_bridge.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/frame_drivers.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/snes.h"
#include "tools/headless/headless_game.h"

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 224;

bool boot(const char* name) {
  std::string error;
  bool ok = headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/" + name).c_str(), &error);
  EXPECT_TRUE(ok) << error;
  return ok;
}

}  // namespace

// One $420B write starts channel 0 and channel 1 (65,536 bytes) in vblank;
// channel 1 is also the HDMA channel, so the HDMA initialisation at the
// start of the next frame ends its transfer and the CPU resumes on line 0.
// Channel 2 then moves 32 bands of 768 bytes into COLDATA: each band's red
// reaches the lines its bytes moved on, about 4.7 lines each (8 clocks a
// byte; the DRAM refresh and HDMA hold the transfer on every line), not the
// whole frame at once.
TEST(DmaTimingRoms, LongGeneralDmaRunsAcrossLinesAndHdmaEndsItsChannel) {
  if (!boot("dma_long_hdma.sfc")) return;
  std::vector<u32> picture(kWidth * kHeight);
  for (int i = 0; i < 4; i++) RtlRunFrame(0);
  headless_draw_frame(picture.data());
  ASSERT_EQ(g_ram[0x13], 1) << "the first frame's results are stored";
  u32 left = g_ram[0x10] | g_ram[0x11] << 8;
  // From early in line 225 to the frame's end: at most 37 lines of bytes at
  // 8 clocks each, less the refresh on every line.
  EXPECT_GE(left, 0x10000u - 37 * (1364 - 40) / 8) << "channel 1 ran only until HDMA took it";
  EXPECT_LE(left, 0x10000u - 35 * (1364 - 40) / 8);
  EXPECT_EQ(g_ram[0x12], 0) << "the CPU resumed on line 0";
  rtl_machine_destroy();

  // Band k starts 768 x 8 x k clocks of the transfer after it began, about
  // half-way through line 0; a line gives the transfer its 1,364 clocks less
  // the DRAM refresh (40) and HDMA's pass (26). Picture row r shows line
  // r + 1 with the bands moved before it.
  for (int row = 0; row < kHeight; row++) {
    u32 p = picture[row * kWidth + 128];
    int red = (int)(p >> 16 & 0xFF) >> 3;
    EXPECT_EQ(p & 0xFFFF, 0u) << "row " << row << " is red only";
    double band = (row + 0.5) * (1364.0 - 40 - 26) / (768 * 8);
    if (band < 31.5) {
      EXPECT_NEAR(red + 0.5, band, 1.0) << "row " << row;
    } else {
      EXPECT_EQ(red, 31) << "row " << row;
    }
    if (::testing::Test::HasFailure()) break;
  }
}

// Enabling the NMI in vblank with its flag up and unread raises it at once
// (not after a $4210 read); enabling the V-IRQ, or writing VTIME, on line
// VTIME past its point raises the IRQ at once, on that line.
TEST(InterruptTimingRoms, EnablingWritesRaiseInterruptsAtOnce) {
  if (!boot("irq_nmi_enable.sfc")) return;
  for (int i = 0; i < 8; i++) RtlRunFrame(0);
  ASSERT_EQ(g_ram[0x3F], 1) << "the program ran to its end";
  EXPECT_EQ(g_ram[0x30], 1) << "NMI on the enable, flag unread";
  EXPECT_EQ(g_ram[0x31], 1) << "no NMI on the enable after a $4210 read";
  EXPECT_EQ(g_ram[0x32], 1) << "IRQ on enabling the V-IRQ on its line";
  EXPECT_EQ(g_ram[0x33], 50);
  EXPECT_EQ(g_ram[0x34], 2) << "IRQ on writing VTIME on its line";
  EXPECT_EQ(g_ram[0x35], 60);
  rtl_machine_destroy();
}

// An interrupt that is up when an instruction's last cycle begins comes
// after it: CLI, PLP and REP open the I flag too late for their own look,
// RTI does not; an NMI enabled by the low byte of a 16-bit write is up only
// after that write's cycle, which the high byte's follows.
TEST(InterruptTimingRoms, InterruptsComeAfterTheInstructionThatSawThem) {
  if (!boot("irq_nmi_latency.sfc")) return;
  for (int i = 0; i < 12; i++) RtlRunFrame(0);
  ASSERT_EQ(g_ram[0x4F], 1) << "the program ran to its end";
  const struct {
    u32 address;
    u8 value;
    const char* what;
  } cases[] = {
      {0x40, 2, "CLI: the IRQ after the next instruction"},
      {0x41, 2, "PLP clearing I: the same"},
      {0x42, 2, "REP #$04: the same"},
      {0x43, 1, "RTI restoring I clear: the IRQ at once"},
      {0x44, 3, "NMI enabled by STA $4200 (16-bit): after the next instruction"},
  };
  for (const auto& c : cases) EXPECT_EQ(g_ram[c.address], c.value) << c.what;
  rtl_machine_destroy();
}

// A read no chip answers returns the last byte on the data bus: HDMA's,
// when HDMA ran between the read's operand fetch and the read.
TEST(DmaTimingRoms, OpenBusReadsTheByteHdmaLeftOnTheBus) {
  if (!boot("hdma_open_bus.sfc")) return;
  for (int i = 0; i < 4; i++) RtlRunFrame(0);
  ASSERT_EQ(g_ram[0x4F], 1) << "the program ran to its end";
  EXPECT_EQ(g_ram[0x40], 0x5A) << "HDMA's byte";
  EXPECT_LT(g_ram[0x42] | g_ram[0x43] << 8, 20 * 1364 / 44) << "within a few lines";
  rtl_machine_destroy();
}

// HDMA with the direction bit set reads the B bus and writes the A bus at its
// table address: the mode-7 product into its own table, and a read of $2137
// latches the counters in HDMA's part of line 0.
TEST(DmaTimingRoms, HdmaFromTheBBusWritesTheABus) {
  if (!boot("hdma_b_to_a.sfc")) return;
  for (int i = 0; i < 4; i++) RtlRunFrame(0);
  ASSERT_EQ(g_ram[0x4F], 1) << "the program ran to its end";
  const struct {
    u32 address;
    u8 value;
    const char* what;
  } expects[] = {
      {0x40, 0x06, "the product's low byte, read on line 0"},
      {0x41, 0x03, "the product's middle byte, read on line 0"},
      {0x42, 0x81, "the next line count, left as it was"},
      {0x43, 0x06, "the product's low byte, read by the next entry"},
      {0x44, 0x03, "the product's middle byte, read by the next entry"},
      {0x45, 0x03, "the latch read drives nothing: the data bus's last byte"},
      {0x48, 0x00, "the counters were latched on line 0"},
      {0x49, 0x00, "line 0 has no bit 8"},
      {0x4A, 0x40, "STAT78 says the counters were latched"},
  };
  for (const auto& e : expects) EXPECT_EQ(g_ram[e.address], e.value) << e.what;
  int h = g_ram[0x46] | (g_ram[0x47] & 1) << 8;
  EXPECT_GE(h, (int)(kSnesHdmaDot / 4)) << "latched where HDMA runs, after the line's picture";
  EXPECT_LT(h, 340) << "latched within the line";
  rtl_machine_destroy();
}

// An indirect HDMA channel whose line count of 0 ends it still reads its
// indirect address at the frame's initialisation: one byte into the high
// half when no later channel has work, both bytes when one has.
TEST(DmaTimingRoms, EndingIndirectHdmaEntryReadsItsAddress) {
  if (!boot("hdma_indirect_end.sfc")) return;
  for (int i = 0; i < 6; i++) RtlRunFrame(0);
  ASSERT_EQ(g_ram[0x4F], 1) << "the program ran to its end";
  const struct {
    u32 address;
    u8 value;
    const char* what;
  } expects[] = {
      {0x40, 0x00, "alone: the address's low byte is 0"},
      {0x41, 0xAA, "alone: the one byte read is its high byte"},
      {0x42, 0x02, "alone: the table ran on by the count and one byte"},
      {0x43, 0xAA, "with a later channel: the first byte is the low byte"},
      {0x44, 0xBB, "with a later channel: the second byte is the high byte"},
      {0x45, 0x03, "with a later channel: the table ran on by the count and two bytes"},
  };
  for (const auto& e : expects) EXPECT_EQ(g_ram[e.address], e.value) << e.what;
  rtl_machine_destroy();
}

namespace {

// One HDMA channel's registers after `lines` line passes, stepped the way the
// unit walks a table (mode 0, one byte a line): the table address, the line
// counter and, indirect, the data address.
struct HdmaRegs {
  u16 table, data;
  u8 count;
};

HdmaRegs walk_hdma(const std::vector<u8>& rom, u16 start, bool indirect, int lines) {
  auto byte = [&](u16 a) { return rom[a & 0x7FFF]; };
  HdmaRegs r{start, 0, 0};
  bool transfer = false;
  auto load = [&] {
    r.count = byte(r.table++);
    transfer = r.count != 0;
    if (indirect && r.count) {
      r.data = (u16)(byte(r.table) | byte((u16)(r.table + 1)) << 8);
      r.table += 2;
    }
  };
  load();
  for (int l = 0; l < lines && r.count; l++) {
    if (transfer) {
      if (indirect) r.data++;
      else r.table++;
    }
    r.count--;
    transfer = r.count & 0x80;
    if ((r.count & 0x7F) == 0) load();
  }
  return r;
}

}  // namespace

// $43x8-$43xA and an indirect channel's $43x5/$43x6 read mid-frame hold what
// HDMA has made of them by the read: one pass per line from line 0, at dot
// 276. Each sample lies between two latches of the beam position.
TEST(DmaTimingRoms, HdmaRegistersReadMidFrameFollowTheLines) {
  if (!boot("hdma_registers.sfc")) return;
  for (int i = 0; i < 4; i++) RtlRunFrame(0);
  ASSERT_EQ(g_ram[0x280], 1) << "the program ran to its end";
  std::vector<u8> rom(0x8000);
  for (u32 a = 0; a < rom.size(); a++) rom[a] = snes_read(g_snes, 0x8000 + a);
  u16 direct_at = 0x8000, indirect_at = 0x800D;  // the tables' places in bank 0
  ASSERT_EQ(rom[direct_at & 0x7FFF], 0x0A);
  ASSERT_EQ(rom[indirect_at & 0x7FFF], 0x9E);
  int last_line = -1;
  for (int k = 0; k < 8; k++) {
    const u8* s = &g_ram[0x200 + 16 * k];
    int h = s[8] | s[9] << 8, v = s[10] | s[11] << 8;
    int passes = v + (h > 276 ? 1 : 0);
    int h_after = s[12] | s[13] << 8, v_after = s[14] | s[15] << 8;
    ASSERT_EQ(v_after + (h_after > 276 ? 1 : 0), passes) << "sample " << k << " was taken across an HDMA pass";
    EXPECT_GT(v, last_line + 15) << "samples lie lines apart";
    last_line = v;
    HdmaRegs d = walk_hdma(rom, direct_at, false, passes);
    HdmaRegs i = walk_hdma(rom, indirect_at, true, passes);
    EXPECT_EQ(s[0] | s[1] << 8, d.table) << "$4318/9 on line " << v << " H " << h;
    EXPECT_EQ(s[2], d.count) << "$431A on line " << v;
    EXPECT_EQ(s[3] | s[4] << 8, i.table) << "$4328/9 on line " << v;
    EXPECT_EQ(s[5], i.count) << "$432A on line " << v;
    EXPECT_EQ(s[6] | s[7] << 8, i.data) << "$4325/6 on line " << v;
  }
  rtl_machine_destroy();
}

// A counter latch takes the beam where the latching access stands, also when
// the beam's catch-up to it passes an armed IRQ point (the H-IRQ of every
// line, with I set): a straight run of $2137 reads (138 clocks apart) and of
// $4201 writes taking bit 7 from 1 to 0 (184 clocks apart) samples the H
// counter, which moves on by the run's period between samples, or by the
// period and the DRAM refresh's 40 clocks.
TEST(InterruptTimingRoms, CounterLatchesPastAnIrqPointTakeTheirOwnDot) {
  if (!boot("irq_point_latch.sfc")) return;
  for (int i = 0; i < 4; i++) RtlRunFrame(0);
  ASSERT_EQ(g_ram[0x4F], 1) << "the program ran to its end";
  constexpr int kSamples = 40;
  const struct {
    u32 at;
    u32 period;  // master clocks between two samples
    const char* what;
  } runs[] = {
      {0x100, 138, "$2137 reads"},
      {0x150, 184, "$4201 writes"},
  };
  for (const auto& run : runs) {
    int irq_points_passed = 0;
    for (int i = 1; i < kSamples; i++) {
      auto h = [&](int k) { return (int)(g_ram[run.at + k] | (g_ram[run.at + kSamples + k] & 1) << 8); };
      int step = (h(i) - h(i - 1) + 340) % 340;
      // The H counter counts 340 dots a line, 4 clocks each but for the two
      // of 6: a period of 138 clocks moves it on by 34 or 35 dots, or by 33
      // across the long ones.
      int low = ((int)run.period - 4) / 4, high = ((int)run.period + 3) / 4;
      bool plain = step >= low && step <= high;
      bool refresh = step >= low + 10 && step <= high + 10;
      EXPECT_TRUE(plain || refresh) << run.what << ": sample " << i << " moved " << step << " dots";
      if (h(i) < h(i - 1)) irq_points_passed++;
    }
    EXPECT_GE(irq_points_passed, 3) << run.what << ": the run spans lines, each with its IRQ point";
  }
  rtl_machine_destroy();
}

// The H-IRQ matches HTIME against the H counter, whose dots 323 and 327 are
// 6 clocks long: the IRQ of HTIME 324..327 comes 2 clocks, that of HTIME 328
// on 4 clocks (a whole dot) later than 4 clocks a dot from HTIME 320. The CPU
// leaves WAI at the end of a 6-clock cycle, which falls at another phase of
// the line in each of an HTIME's 6 frames; the earliest latch of the six is
// taken a fixed time after the IRQ, on the next line's 4-clock dots. With
// the WAI steps taken one by one or at once, the latches are the same.
TEST(InterruptTimingRoms, HIrqComesLaterFromTheLongDots) {
  constexpr int kHtimes = 12, kRepeats = 6, kFirst = 320;
  std::vector<int> earliest[2];
  for (bool at_once : {false, true}) {
    SCOPED_TRACE(at_once ? "WAI steps at once" : "WAI steps one by one");
    snes_frame_driver_set_wait_skip(at_once);
    if (!boot("irq_htime_late_dots.sfc")) break;
    for (int i = 0; i < 80; i++) RtlRunFrame(0);
    snes_frame_driver_set_wait_skip(true);
    ASSERT_EQ(g_ram[0x4F], 1) << "the program ran to its end";
    for (int k = 0; k < kHtimes; k++) {
      int low = 0x1FF;
      for (int j = 0; j < kRepeats; j++) {
        int at = k * kRepeats + j;
        low = std::min(low, (int)(g_ram[0x100 + at] | (g_ram[0x150 + at] & 1) << 8));
      }
      earliest[at_once].push_back(low);
    }
    rtl_machine_destroy();
    // The dots the IRQ moves on from HTIME 320's, less one a step of HTIME.
    auto later = [&](int htime) { return earliest[at_once][htime - kFirst] - earliest[at_once][0] - (htime - kFirst); };
    const struct {
      int from, to, dots;  // HTIMEs from..to whose IRQ is `dots` later (-1: 0 or 1, the same for all)
    } rows[] = {{321, 323, 0}, {324, 327, -1}, {328, 331, 1}};
    for (const auto& row : rows) {
      for (int htime = row.from; htime <= row.to; htime++) {
        if (row.dots >= 0) {
          EXPECT_EQ(later(htime), row.dots) << "HTIME " << htime;
        } else {
          EXPECT_TRUE(later(htime) == 0 || later(htime) == 1) << "HTIME " << htime << ": " << later(htime);
          EXPECT_EQ(later(htime), later(row.from)) << "HTIME " << htime;
        }
      }
    }
  }
  EXPECT_EQ(earliest[0], earliest[1]) << "the WAI skip keeps the IRQ's clock";
}

// The interrupt sequence's first cycle reads the opcode at PC that it
// replaces, and the B bus sees the read: an IRQ taken with PC at $2137 (just
// jumped to) latches the counters on the IRQ's line, not where the program
// latched them last (line 20).
TEST(InterruptTimingRoms, InterruptEntryReadAtPcLatchesTheCounters) {
  if (!boot("irq_entry_read.sfc")) return;
  for (int i = 0; i < 6; i++) RtlRunFrame(0);
  ASSERT_EQ(g_ram[0x4F], 1) << "the handler ran";
  EXPECT_EQ(g_ram[0x42], 100) << "the IRQ came on line 100";
  EXPECT_EQ(g_ram[0x40] | (g_ram[0x41] & 1) << 8, 100) << "the entry's read at $2137 latched the counters";
  rtl_machine_destroy();
}

// A loop that polls TIMEUP and writes nothing meets each frame's V-IRQ at the
// phase its 52-clock passes and the lines' DRAM refreshes bring it to: the
// handler (14 clocks longer than a whole number of passes) moves that phase on
// from frame to frame, so its H latches go round the loop's pass, within the
// 13 dots of one pass and the entry's two instruction boundaries. With the
// WAI and HVBJOY skips on or off, the latches are the same.
TEST(InterruptTimingRoms, TimeupPollMeetsTheIrqAtItsOwnPhase) {
  std::vector<int> latches[2];
  for (bool skips : {false, true}) {
    SCOPED_TRACE(skips ? "skips on" : "skips off");
    snes_frame_driver_set_wait_skip(skips);
    interp_bridge_set_poll_skip(skips);
    bool booted = boot("irq_poll_phase.sfc");
    if (booted)
      for (int i = 0; i < 60; i++) RtlRunFrame(0);
    snes_frame_driver_set_wait_skip(true);
    interp_bridge_set_poll_skip(true);
    if (!booted) return;
    ASSERT_EQ(g_ram[0x4F], 1) << "the handler kept its 32 IRQs";
    for (int i = 0; i < 32; i++) latches[skips].push_back(g_ram[0x200 + i]);
    rtl_machine_destroy();
    std::vector<int> seen = latches[skips];
    std::sort(seen.begin(), seen.end());
    EXPECT_GE(std::unique(seen.begin(), seen.end()) - seen.begin(), 4) << "the IRQ met at one phase frame after frame";
    EXPECT_LE(seen.back() - seen.front(), 14) << "latches beyond one pass of the loop";
  }
  EXPECT_EQ(latches[0], latches[1]) << "the skips keep the loop's phase";
}

// The H counter counts 340 dots a line: dots 323 and 327 last 6 master
// clocks, the rest 4. Latches 152 clocks apart read 38 dots apart where both
// fall among the short dots and 37 where they lie on either side of the long
// ones (the first at dot 291-301, the second past dot 328 on the same line).
TEST(PpuCounterRoms, HCounterDots323And327LastSixClocks) {
  if (!boot("h_counter_long_dots.sfc")) return;
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  ASSERT_EQ(g_ram[0x0F], 1) << "the program ran to its end";
  int across = 0;
  for (int row = 0; row < 20; row++) {
    const u8* s = &g_ram[0x100 + 4 * row];
    int first = s[0] | s[1] << 8, second = s[2] | s[3] << 8;
    if (first < 291 || first > 301) continue;
    across++;
    EXPECT_EQ(second - first, 37) << "row " << row << ": latches at dots " << first << " and " << second;
  }
  EXPECT_GE(across, 4) << "rows whose latches lie on either side of the long dots";
  rtl_machine_destroy();
}
