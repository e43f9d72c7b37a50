// PPU register write log: entries carry frame, affected line and source, and a
// frame's window collects the vblank before it plus its own visible lines.
#include <gtest/gtest.h>

#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"

namespace {

// The ring is process-wide, so every test works on its own frame numbers. The
// PPU is one of its own, with no machine around it.
struct Wlog : ::testing::Test {
  Ppu* ppu = nullptr;
  void SetUp() override {
    ppu = ppu_init();
    ASSERT_NE(ppu, nullptr);
    ppu_reset(ppu);
    rtl_machine_destroy();
    g_ppu_wlog_src = 0;
    ppu_rasterReset();
  }
  void TearDown() override {
    snes_frame_counter = 0;
    g_ppu_wlog_src = 0;
    rtl_machine_destroy();
    ppu_rasterReset();
    ppu_free(ppu);
  }
  // Puts the log on `frame` with writes affecting `line`, as the renderer does for line - 1.
  void at(u32 frame, int line) {
    snes_frame_counter = frame;
    ppu_wlog_begin_line((u32)(line - 1));
  }
  std::vector<PpuWriteLogEntry> collect(u32 frame, i32* evicted = nullptr, int capacity = 1024) {
    std::vector<PpuWriteLogEntry> items(capacity);
    int n = ppu_wlog_collect(frame, items.data(), capacity, evicted);
    items.resize(n > 0 ? n : 0);
    return items;
  }
};

TEST_F(Wlog, WindowHoldsPrecedingVblankThenOwnLines) {
  at(5009, 230);
  ppu_write(ppu, 0x00, 0x01);  // frame 9 vblank: belongs to frame 10
  at(5010, 100);
  ppu_write(ppu, 0x2C, 0x02);
  at(5010, 225);
  ppu_write(ppu, 0x05, 0x03);  // frame 10 vblank: belongs to frame 11
  at(5009, 100);
  ppu_write(ppu, 0x2D, 0x04);  // frame 9 visible: not in frame 10's window

  auto f10 = collect(5010);
  ASSERT_EQ(f10.size(), 2u);
  EXPECT_EQ(f10[0].frame, 5010u);
  EXPECT_EQ(f10[0].line, -1);
  EXPECT_EQ(f10[0].address, 0x2100);
  EXPECT_EQ(f10[0].value, 0x01);
  EXPECT_EQ(f10[1].frame, 5010u);
  EXPECT_EQ(f10[1].line, 100);
  EXPECT_EQ(f10[1].address, 0x212C);
  auto f11 = collect(5011);
  ASSERT_EQ(f11.size(), 1u);
  EXPECT_EQ(f11[0].address, 0x2105);
  EXPECT_EQ(f11[0].line, -1);
  // Capacity limits the copy, oldest first.
  auto first = collect(5010, nullptr, 1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].address, 0x2100);
  EXPECT_EQ(collect(5010, nullptr, 0).size(), 0u);
}

TEST_F(Wlog, DataPortsAreNotLoggedAndSourcesAreKept) {
  at(6000, 50);
  for (u8 reg : {0x04, 0x18, 0x19, 0x22}) ppu_write(ppu, reg, 0x77);
  EXPECT_EQ(collect(6000).size(), 0u);
  ppu_write(ppu, 0x16, 0x10);  // address ports are logged
  g_ppu_wlog_src = kPpuWlogDma;
  ppu_write(ppu, 0x21, 0x00);
  g_ppu_wlog_src = kPpuWlogHdma;
  ppu_write(ppu, 0x0D, 0x00);
  g_ppu_wlog_src = kPpuWlogCpu;
  ppu_wlog_note_reg(0x420C, 0x80);
  auto items = collect(6000);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].address, 0x2116);
  EXPECT_EQ(items[0].source, kPpuWlogCpu);
  EXPECT_EQ(items[1].source, kPpuWlogDma);
  EXPECT_EQ(items[2].source, kPpuWlogHdma);
  EXPECT_EQ(items[3].address, 0x420C);
  EXPECT_EQ(items[3].value, 0x80);
}

TEST_F(Wlog, RasterReplayWritesAreTaggedAsReplay) {
  ASSERT_TRUE(rtl_machine_create(nullptr, 0, nullptr, kRtlMachineNoCartridge));
  Ppu* machine_ppu = g_snes->ppu;
  ppu_reset(machine_ppu);
  at(6100, 1);
  ppu_rasterBegin(machine_ppu);
  g_snes->vPos = 40;
  ppu_write(machine_ppu, 0x00, 0x0F);
  ppu_rasterRenderBegin(machine_ppu);
  at(6100, 41);
  ppu_rasterApplyLine(machine_ppu, 40);
  ppu_rasterRenderEnd(machine_ppu);
  auto items = collect(6100);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].source, kPpuWlogCpu);
  EXPECT_EQ(items[1].source, kPpuWlogReplay);
  EXPECT_EQ(items[1].line, 41);
  EXPECT_EQ(g_ppu_wlog_src, kPpuWlogCpu);  // restored after the replayed write
}

TEST_F(Wlog, LineIsZeroWhenThePublishedLineIsFromAnotherFrame) {
  at(6200, 120);
  snes_frame_counter = 6201;
  u32 frame = 0;
  u16 line = 99;
  ppu_wlog_position(&frame, &line);
  EXPECT_EQ(frame, 6201u);
  EXPECT_EQ(line, 0);
  ppu_wlog_position(nullptr, nullptr);
  ppu_write(ppu, 0x2C, 0x01);
  auto items = collect(6201);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].line, 0);
  snes_frame_counter = 6200;
  ppu_wlog_position(&frame, &line);
  EXPECT_EQ(line, 120);
}

TEST_F(Wlog, WrappedRingReportsEvictedWindow) {
  const int kRing = 1 << 17;
  at(7000, 10);
  for (int i = 0; i < 3; i++) ppu_wlog_note_reg(0x2100, (u8)i);
  at(7001, 10);
  for (int i = 0; i < kRing; i++) ppu_wlog_note_reg(0x2101, 0);
  i32 evicted = -1;
  EXPECT_EQ(collect(7000, &evicted).size(), 0u);  // the first three are gone
  EXPECT_EQ(evicted, 1);
  evicted = -1;
  EXPECT_EQ(collect(7001, &evicted, 16).size(), 16u);
  EXPECT_EQ(evicted, 1);  // its oldest entries may have been overwritten too
  // A later frame whose window starts after the oldest kept entry is whole.
  at(7002, 226);
  ppu_wlog_note_reg(0x2102, 0);
  at(7003, 5);
  ppu_wlog_note_reg(0x2103, 0);
  evicted = -1;
  auto f = collect(7003, &evicted);
  EXPECT_EQ(evicted, 0);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].address, 0x2102);
  EXPECT_EQ(f[1].address, 0x2103);
}

TEST_F(Wlog, OldestKeptVblankEntryMarksNextFrameEvicted) {
  const int kRing = 1 << 17;
  at(7100, 10);
  ppu_wlog_note_reg(0x2100, 0);
  ppu_wlog_note_reg(0x2100, 1);
  at(7100, 230);
  for (int i = 0; i < kRing; i++) ppu_wlog_note_reg(0x2101, 0);
  // The oldest kept entry is frame 7100's vblank, which opens frame 7101's window.
  i32 evicted = -1;
  EXPECT_EQ(collect(7101, &evicted, 4).size(), 4u);
  EXPECT_EQ(evicted, 1);
}

}  // namespace
