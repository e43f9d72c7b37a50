#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/hash.h"
#include "base/runtime_globals.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/frame_drivers.h"
#include "runtime/core/frame/frame_dump.h"
#include "runtime/core/frame/machine.h"
#include "runtime/core/state/snapshot.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/joypad.h"
#include "runtime/machine/snes.h"
#include "tools/headless/headless_game.h"

static std::string rom_path(const char* name) { return std::string(VELMORA_TEST_ROM_DIR) + "/" + name; }

class FrameEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(headless_boot_file(rom_path("frame_nmi.sfc").c_str(), &error)) << error;
  }
  void TearDown() override { rtl_machine_destroy(); }
};

TEST_F(FrameEntry, NmiCountsFramesAndReachesTheApuPort) {
  for (int i = 0; i < 120; i++) RtlRunFrame(0);
  EXPECT_EQ(snes_frame_counter, 120u);
  // The first frame boots from the reset vector; every later frame starts with NMI.
  u16 count = (u16)(g_ram[0x10] | g_ram[0x11] << 8);
  EXPECT_EQ(count, 119);
  EXPECT_EQ(g_snes->apu->cpuToApuPorts[0], (u8)count);
  EXPECT_EQ(g_cpu.e, 0);
}

TEST_F(FrameEntry, PadWordsReachTheAutoReadRegistersCleaned) {
  for (int i = 0; i < 5; i++) RtlRunFrame(0x001);  // B
  EXPECT_EQ(g_ram[0x21] & 0x80, 0x80);
  u8 held = g_ram[0x30];
  EXPECT_GE(held, 3);
  // Up+Down and Left+Right cancel; A (bit 8) stays.
  for (int i = 0; i < 5; i++) RtlRunFrame(0x100 | 0x030 | 0x0C0);
  EXPECT_EQ(g_ram[0x21], 0x00);
  EXPECT_EQ(g_ram[0x20], 0x80);
  EXPECT_EQ(g_ram[0x30], held);
  EXPECT_EQ(joypad_get_pad(0), 0x100);
}

TEST(PadCleaning, OppositeDirectionsCancelPerPad) {
  struct Case {
    u32 in;
    u16 out;
  } cases[] = {{0x0F3, 0x003}, {0x0C8, 0x008}, {0x031, 0x001}, {0x050, 0x050}, {0xFFFF, 0xF0F}};
  for (const Case& c : cases) EXPECT_EQ(rtl_clean_pad(c.in), c.out) << std::hex << c.in;
}

TEST_F(FrameEntry, ResetKeepsOrClearsBatteryRamAndBumpsTheGeneration) {
  static u8 sram[32];
  u8* saved = g_sram;
  int saved_size = g_sram_size;
  g_sram = sram;
  g_sram_size = sizeof sram;
  memset(sram, 0x5A, sizeof sram);
  u64 gen = RtlStateGeneration();
  RtlReset(1);
  EXPECT_EQ(sram[7], 0x5A);
  EXPECT_EQ(RtlStateGeneration(), gen + 1);
  RtlReset(0);
  EXPECT_EQ(sram[7], 0x00);
  EXPECT_EQ(RtlStateGeneration(), gen + 2);
  g_sram = saved;
  g_sram_size = saved_size;
}

TEST_F(FrameEntry, ResetDuringPlayBootsFromThePowerOnCpuState) {
  for (int i = 0; i < 10; i++) RtlRunFrame(0);
  ASSERT_EQ(g_cpu.e, 0);
  RtlReset(0);
  EXPECT_EQ(g_cpu.e, 1);
  EXPECT_EQ(g_cpu.m, 1);
  EXPECT_EQ(g_cpu.x, 1);
  EXPECT_EQ(g_cpu.i, 1);
  EXPECT_EQ(g_cpu.d, 0);
  EXPECT_EQ(g_cpu.S >> 8, 0x01);
  EXPECT_EQ(snes_frame_counter, 0u);
  for (int i = 0; i < 30; i++) RtlRunFrame(0);
  EXPECT_EQ((u16)(g_ram[0x10] | g_ram[0x11] << 8), 29);
}

TEST_F(FrameEntry, ApuBoundaryAdvancesOneFrameOfApuCyclesPerFrame) {
  // Once the guest has written a port the APU timeline is anchored, and every
  // frame ends with the APU exactly 17,088 cycles further.
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  ASSERT_TRUE(g_snes->apu->mappingValid);
  u64 before = g_snes->apu->apuCycle;
  RtlRunFrame(0);
  EXPECT_EQ(g_snes->apu->apuCycle - before, 17088u);
  RtlRunFrame(0);
  EXPECT_EQ(g_snes->apu->apuCycle - before, 2u * 17088u);
}

TEST_F(FrameEntry, DriverResumePointTravelsWithTheExecutionState) {
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  const RtlGameInfo* info = headless_game_info();
  u8 record[16];
  ASSERT_EQ(info->exec_state_save(record, sizeof record), 12u);
  FrameDriverResume before;
  snes_beam_frame_driver_get_resume(&before);
  EXPECT_NE(before.resume_pc, 0u);
  snes_beam_frame_driver_reset();
  ASSERT_EQ(info->exec_state_load(record, 12), 1);
  FrameDriverResume after;
  snes_beam_frame_driver_get_resume(&after);
  EXPECT_EQ(after.resume_pc, before.resume_pc);
  EXPECT_EQ(after.wai_halted, before.wai_halted);
  EXPECT_EQ(after.wai_phase, before.wai_phase);
  record[0] ^= 0xFF;  // foreign tag
  EXPECT_EQ(info->exec_state_load(record, 12), 0);
  EXPECT_EQ(info->exec_state_save(record, 11), 0u);
}

// A snapshot of a driver-run game carries the driver's resume point: loading
// it continues exactly where the guest was, whatever the driver did since.
TEST(FrameDriverSnapshot, LoadResumesWhereTheGuestWas) {
  std::string error;
  ASSERT_TRUE(headless_boot_file(rom_path("state_script.sfc").c_str(), &error)) << error;
  for (int i = 0; i < 7; i++) RtlRunFrame(i & 1 ? 0x080 : 0x001);
  std::vector<u8> snap(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_GT(snap.size(), 0u);
  ASSERT_EQ(RtlSaveSnapshotToMemory(snap.data(), snap.size()), snap.size());
  FrameDriverResume at_save;
  snes_beam_frame_driver_get_resume(&at_save);

  auto run5 = [] {
    for (int i = 0; i < 5; i++) RtlRunFrame(0x100);
    return crc32_compute(g_ram, sizeof g_ram);
  };
  u32 straight = run5();
  FrameDriverResume later;
  snes_beam_frame_driver_get_resume(&later);

  ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size()));
  FrameDriverResume loaded;
  snes_beam_frame_driver_get_resume(&loaded);
  EXPECT_EQ(loaded.resume_pc, at_save.resume_pc);
  EXPECT_EQ(loaded.wai_halted, at_save.wai_halted);
  EXPECT_EQ(run5(), straight);
  rtl_machine_destroy();
}

// Pointers read through direct page 0 in the Cpu record's data bank: WRAM
// banks, the low-RAM mirror in every bank, and ROM for everything else.
TEST_F(FrameEntry, IndirPtrDBFollowsTheDataBankPointer) {
  struct Case {
    u8 db;
    u8 zp;
    u16 pointer;
    u16 offset;
    long wram;  // expected WRAM offset, or -1 for the ROM pointer of `rom`
    u32 rom;
  } cases[] = {
      {0x7E, 0x10, 0x1234, 0, 0x01234, 0},
      {0x7F, 0x10, 0x8000, 0x0010, 0x18010, 0},
      {0x7F, 0x10, 0xFFFF, 2, 0x00001, 0},     // carries into bank $80: low-RAM mirror
      {0x00, 0xFF, 0x1234, 0, 0x01234, 0},     // pointer straddles $FF/$100
      {0x12, 0x20, 0x0100, 5, 0x00105, 0},     // low-RAM mirror of another bank
      {0x00, 0x20, 0x8000, 4, -1, 0x008004},   // ROM
      {0x01, 0x20, 0x2000, 0, -1, 0x012000},   // bit 13 set: not the mirror
  };
  for (const Case& c : cases) {
    memset(g_ram, 0, 0x200);
    g_ram[c.zp] = (u8)c.pointer;
    g_ram[c.zp + 1] = (u8)(c.pointer >> 8);
    g_snes_cpu->db = c.db;
    u8* want = c.wram >= 0 ? &g_ram[c.wram] : const_cast<u8*>(SnesRomPtr(c.rom));
    EXPECT_EQ(IndirPtrDB(c.zp, c.offset), want) << std::hex << "db " << (int)c.db << " zp " << (int)c.zp;
  }
}
