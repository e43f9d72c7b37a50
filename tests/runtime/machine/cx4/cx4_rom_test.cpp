// A Cx4 cartridge end to end: the 65816 starts an HG51B program through
// $7F4F; the program computes into the chip's data RAM and halts, raising the
// IRQ; the 65816's handler copies the results to WRAM.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "runtime/core/state/snapshot.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/cx4/cx4.h"
#include "runtime/machine/snes.h"
#include "tools/headless/headless_game.h"

namespace {

// What the program leaves in data RAM $000-$00A.
const u8 kResults[11] = {
    0xF3, 0x04, 0xB5,  // data ROM entry $240, sin(pi/4)
    0xBC, 0x02,        // 100 x 7
    55,                // 10 + 9 + ... + 1
    0xAA,              // from the subroutine
    0x5A,              // the byte at $02:8000, over the chip's bus
    0xAA, 0xAA, 0x2A,  // data ROM entry 3 through A = $1403
};

TEST(Cx4Rom, CpuReadsWhatTheHg51bComputed) {
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/cx4_program.sfc").c_str(), &error)) << error;
  ASSERT_EQ(g_snes->cart->kind, kCartCx4);
  Cx4* cx4 = g_snes->cart->cx4;
  ASSERT_NE(cx4, nullptr);
  for (int i = 0; i < 5; i++) RtlRunFrame(0);

  EXPECT_EQ(g_ram[0x10], 1) << "one IRQ from the halt";
  EXPECT_GE(g_ram[0x11], 4) << "NMIs keep coming";
  EXPECT_EQ(memcmp(&g_ram[0x100], kResults, sizeof(kResults)), 0);
  for (int k = 0; k < 11; k++) EXPECT_EQ(g_ram[0x100 + k], kResults[k]) << k;
  EXPECT_EQ(cx4_run_ring_count(cx4), 1u);
  EXPECT_EQ(cx4->io.halt, 1);
  EXPECT_EQ(cx4_irq_pending(cx4), 0) << "acknowledged";
  // 16 set-up words, 10 passes of the 8 loop words (the last one leaves before
  // its final jump), 20 words to the halt and the 4 of the subroutine.
  EXPECT_EQ(cx4_instructions_executed(cx4), 16u + 10 * 8 - 1 + 20 + 4);
  EXPECT_EQ(cx4_rdrom_hits(cx4), 2u);
  i32 lo, hi;
  cx4_rdrom_index_range(cx4, &lo, &hi);
  EXPECT_EQ(lo, 3);
  EXPECT_EQ(hi, 0x240);
  rtl_machine_destroy();
}

// While the chip owns the bus (here a DMA from ROM to ROM that locks it with
// the transfer pending) the S-CPU's own reads of the vector area see the
// chip's registers, 8- and 16-bit, in banks $00 and $80.
TEST(Cx4Rom, CpuReadsOfTheVectorsSeeTheChipWhileItOwnsTheBus) {
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/cx4_vectors.sfc").c_str(), &error)) << error;
  RtlRunFrame(0);
  ASSERT_EQ(g_ram[0x25], 1) << "the program ran to its end";
  ASSERT_TRUE(cx4_owns_bus(g_snes->cart->cx4));
  EXPECT_EQ(g_ram[0x20], g_rom[0x7FEA]) << "before: the ROM's vector";
  EXPECT_EQ(g_ram[0x21], 0x34);
  EXPECT_EQ(g_ram[0x22], 0x12);
  EXPECT_EQ(g_ram[0x23] | g_ram[0x24] << 8, 0x1234);
  rtl_machine_destroy();
}

// A snapshot holds the chip's data RAM and registers.
TEST(Cx4Rom, SnapshotCarriesTheChip) {
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/cx4_program.sfc").c_str(), &error)) << error;
  RtlRunFrame(0);
  std::vector<u8> snap(1 << 22);
  size_t size = RtlSaveSnapshotToMemory(snap.data(), snap.size());
  ASSERT_GT(size, 0u);
  Cx4* cx4 = g_snes->cart->cx4;
  const u32 gpr2 = cx4->r.gpr[2];
  memset(cx4->dataRam, 0, 16);
  cx4->r.gpr[2] = 0;
  cx4->io.cacheBase = 0;
  memset(&g_ram[0x100], 0, 16);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), size));
  cx4 = g_snes->cart->cx4;
  EXPECT_EQ(memcmp(cx4->dataRam, kResults, sizeof(kResults)), 0) << "data RAM restored";
  EXPECT_EQ(memcmp(&g_ram[0x100], kResults, sizeof(kResults)), 0);
  EXPECT_EQ(gpr2, 55u);
  EXPECT_EQ(cx4->r.gpr[2], gpr2);
  EXPECT_EQ(cx4->io.cacheBase, 0x018000u);
  rtl_machine_destroy();
}

}  // namespace
