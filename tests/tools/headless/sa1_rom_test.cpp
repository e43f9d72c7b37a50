// An SA-1 cartridge end to end: the S-CPU releases the SA-1, the SA-1 computes
// with its arithmetic unit into I-RAM and raises the S-CPU's IRQ through the
// replaced vector, and the S-CPU copies the results to WRAM.
#include <gtest/gtest.h>

#include <string>

#include "base/runtime_globals.h"
#include "runtime/core/frame.h"
#include "runtime/core/interp816.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/sa1.h"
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
  headless_machine_destroy();
}

}  // namespace
