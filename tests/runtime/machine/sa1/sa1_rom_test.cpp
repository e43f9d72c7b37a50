// An SA-1 cartridge end to end: the S-CPU releases the SA-1, the SA-1 computes
// with its arithmetic unit into I-RAM and raises the S-CPU's IRQ through the
// replaced vector, and the S-CPU copies the results to WRAM.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/cpu/interp816.h"
#include "runtime/core/frame/machine.h"
#include "runtime/core/state/snapshot.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/sa1/sa1.h"
#include "runtime/machine/snes.h"
#include "tools/headless/headless_game.h"

namespace {

u32 le32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }

TEST(Sa1Rom, ScpuReadsWhatTheSa1Computed) {
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/sa1_arith.sfc").c_str(), &error)) << error;
  ASSERT_EQ(g_snes->cart->kind, kCartSa1);
  Sa1* sa1 = g_snes->cart->sa1;
  ASSERT_NE(sa1, nullptr);
  ASSERT_NE(sa1->cpu, nullptr) << "the runtime's interpreter runs the SA-1";
  for (int i = 0; i < 10; i++) RtlRunFrame(0);

  EXPECT_EQ(g_ram[0x10], 1) << "one IRQ from the SA-1";
  EXPECT_EQ(g_ram[0x12], 0) << "taken through the replaced vector, not the ROM's";
  EXPECT_GE(g_ram[0x11], 8) << "NMIs keep coming";
  const u8* r = &g_ram[0x100];
  EXPECT_EQ(le32(r), (u32)(-300 * 1234));
  EXPECT_EQ(le32(r + 4), 0x0001D555u) << "remainder 1, quotient -10923";
  u64 sum = le32(r + 8) | (u64)r[12] << 32;
  EXPECT_EQ(sum, 3ull * 30000 * 30000);
  EXPECT_EQ(r[13], 0x00) << "no overflow";
  EXPECT_GT(sa1_instructions_executed(sa1), 40u);
  EXPECT_TRUE(sa1->cpu->waiting) << "the SA-1 idles in WAI once done";
  // The SA-1 keeps pace with the S-CPU within one instruction.
  RtlRunFrame(0);
  EXPECT_GE(sa1_master_clock(sa1) + 32, g_snes->masterClock);

  // A reset holds the SA-1 again until the S-CPU's program releases it anew.
  RtlReset(0);
  memset(&g_ram[0x100], 0, 16);
  for (int i = 0; i < 10; i++) RtlRunFrame(0);
  EXPECT_EQ(g_ram[0x10], 1);
  EXPECT_EQ(le32(r + 4), 0x0001D555u);
  rtl_machine_destroy();
}

// A snapshot taken while the SA-1 is busy replays the same SA-1 work.
TEST(Sa1Rom, SnapshotReplaysTheSa1) {
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/sa1_arith.sfc").c_str(), &error)) << error;
  Sa1* sa1 = g_snes->cart->sa1;
  ASSERT_NE(sa1, nullptr);
  RtlRunFrame(0);
  // Restart the SA-1 on a counting loop in I-RAM: LDA #$FF; STA $222A;
  // loop: INX; STX $3100; LDA $2306; STA $2251; STX $2253; STA $2254; BRA loop
  const u8 loop[] = {0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xE8, 0x8E, 0x00, 0x31, 0xAD, 0x06, 0x23, 0x8D,
                     0x51, 0x22, 0x8E, 0x53, 0x22, 0x8D, 0x54, 0x22, 0x80, 0xEE};
  memcpy(sa1->iram, loop, sizeof(loop));
  sa1_cpu_write(sa1, 0, 0x2200, 0x20);
  sa1_cpu_write(sa1, 0, 0x2203, 0x00);
  sa1_cpu_write(sa1, 0, 0x2204, 0x30);
  sa1_cpu_write(sa1, 0, 0x2200, 0x00);
  for (int i = 0; i < 2; i++) RtlRunFrame(0);
  std::vector<u8> snap(1 << 22);
  size_t size = RtlSaveSnapshotToMemory(snap.data(), snap.size());
  ASSERT_GT(size, 0u);
  const u64 saved_insns = sa1_instructions_executed(sa1);
  RtlRunFrame(0);
  const u64 insns = sa1_instructions_executed(sa1);
  const u8 counter = sa1->iram[0x100];
  const u64 mr = sa1->r.mr;
  EXPECT_GT(insns - saved_insns, 10000u) << "the SA-1 ran its loop through the frame";
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), size));
  sa1 = g_snes->cart->sa1;
  EXPECT_EQ(sa1_instructions_executed(sa1), saved_insns);
  RtlRunFrame(0);
  EXPECT_EQ(sa1_instructions_executed(sa1), insns);
  EXPECT_EQ(sa1->iram[0x100], counter);
  EXPECT_EQ(sa1->r.mr, mr);
  rtl_machine_destroy();
}

}  // namespace

// The SA-1 shares I-RAM, BW-RAM and ROM with the S-CPU side. Its loop of INX
// and a taken BNE (3 accesses, 2 internal cycles at 2 master clocks each)
// takes 10 clocks from I-RAM; BW-RAM accesses take 2 cycles (16); code in ROM
// waits a cycle after the taken branch (12). Where the S-CPU, or a DMA it
// started, is on the same memory, an I-RAM access waits 2 cycles more (22),
// a BW-RAM access 2 more (28), a ROM access 1 more (18), also while HDMA
// reads its tables from ROM.
TEST(Sa1Rom, SharedMemoriesSlowTheSa1WhereTheScpuIsOnThemToo) {
  struct Case {
    u8 scenario;
    const char* what;
    double clocks;
  } cases[] = {
      {0x00, "I-RAM, S-CPU in WRAM", 10},  {0x10, "I-RAM, S-CPU in I-RAM", 22},
      {0x40, "I-RAM, DMA from ROM", 10},   {0x01, "BW-RAM, S-CPU in WRAM", 16},
      {0x21, "BW-RAM, S-CPU in BW-RAM", 28}, {0x02, "ROM, S-CPU in WRAM", 12},
      {0x12, "ROM, S-CPU in I-RAM", 12},   {0x32, "ROM, S-CPU in ROM", 18},
      {0x42, "ROM, DMA from ROM", 18},
      // HDMA on 8 channels of 4 bytes holds the bus 338 clocks on each of 225
      // lines: 21% of the frame at 18 clocks a turn, the rest at 12.
      {0x52, "ROM, HDMA from ROM", 1 / (225 * 338.0 / kSnesClocksPerFrame / 18 + (1 - 225 * 338.0 / kSnesClocksPerFrame) / 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/sa1_speed.sfc").c_str(), &error)) << error;
    g_ram[0x30] = c.scenario;
    for (int i = 0; i < 3; i++) RtlRunFrame(0);
    const Interp816* cpu = g_snes->cart->sa1->cpu;
    // Over 8 frames (a DMA may carry a frame's end on, by up to 4 KiB of bytes).
    u32 turns = 0;
    for (int i = 0; i < 8; i++) {
      u32 before = (cpu->y & 0xFF) << 8 | (cpu->x & 0xFF);
      RtlRunFrame(0);
      turns += (((cpu->y & 0xFF) << 8 | (cpu->x & 0xFF)) - before) & 0xFFFF;
    }
    const double want = 8 * kSnesClocksPerFrame / c.clocks;
    EXPECT_NEAR(turns, want, want * 0.02);
    rtl_machine_destroy();
  }
}
