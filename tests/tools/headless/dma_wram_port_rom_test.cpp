// DMA and HDMA between work RAM and its own data port ($2180), shown by a
// test ROM of our own: work RAM on both buses moves nothing and leaves the
// port's address alone; ROM and cartridge RAM still reach the port.
#include <gtest/gtest.h>

#include <string>

#include "base/runtime_globals.h"
#include "runtime/core/frame.h"
#include "tools/headless/headless_game.h"

namespace {

// One row of the table below: the g_ram index where the program leaves a result, the byte expected
// there, and the text shown when they differ.
struct Expect {
  u32 address;
  u8 value;
  const char* what;
};

}  // namespace

TEST(DmaWramPortRom, WorkRamOnBothBusesMovesNothingOtherSourcesReachThePort) {
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/dma_wram_port.sfc").c_str(), &error))
      << error;
  for (int i = 0; i < 4; i++) RtlRunFrame(0);
  // Checked first and fatally: results of an unfinished program would only add up to 23 misleading
  // failures.
  ASSERT_EQ(g_ram[0x4F], 1) << "the program did not finish";
  // The values show which byte was seen: the rows for $5000, $5007 and $5008 expect 0x50, 0x57 and
  // 0x58, so a byte overwritten or a port address that moved gives another value. A transfer that
  // moves nothing is still carried through: its A address ends at 0x08 and its count at 0x00.
  const Expect expects[] = {
      {0x30, 0x50, "$7E:4000 -> $2180 left WMADD at $5000"},
      {0x31, 0x50, "$7E:4000 -> $2180 wrote nothing at $5000"},
      {0x34, 0x57, "$7E:4000 -> $2180 wrote nothing at $5007"},
      {0x32, 0x08, "$7E:4000 -> $2180 ran its A address on"},
      {0x33, 0x00, "$7E:4000 -> $2180 ran its count down"},
      {0x35, 0x58, "$80:0400 -> $2180 left WMADD at $5008"},
      {0x36, 0x58, "$80:0400 -> $2180 wrote nothing at $5008"},
      {0x37, 0x50, "$2180 -> $7E:6000 left WMADD at $5000"},
      {0x38, 0xE0, "$2180 -> $7E:6000 wrote nothing at $6000"},
      {0x39, 0xE7, "$2180 -> $7E:6000 wrote nothing at $6007"},
      {0x3A, 0x08, "$2180 -> $7E:6000 ran its A address on"},
      {0x3B, 0x54, "$2180 -> $00:0400 left WMADD at $5004"},
      {0x3C, 0xC0, "$2180 -> $00:0400 wrote nothing"},
      {0x3D, 0x74, "ROM -> $2180 moved WMADD on by 4"},
      {0x3E, 0x11, "ROM -> $2180 wrote its first byte"},
      {0x3F, 0x44, "ROM -> $2180 wrote its last byte"},
      {0x40, 0x11, "$2180 -> cartridge RAM wrote its first byte"},
      {0x41, 0x44, "$2180 -> cartridge RAM wrote its last byte"},
      {0x42, 0x74, "$2180 -> cartridge RAM moved WMADD on by 4"},
      {0x43, 0xD6, "HDMA with its table in ROM wrote the port"},
      {0x44, 0x79, "HDMA with its table in work RAM wrote nothing"},
      {0x45, 0x79, "HDMA with its table in work RAM left WMADD alone"},
      {0x46, 0x03, "HDMA with its table in work RAM read the table to its end"},
  };
  // EXPECT rather than ASSERT, so one run reports each row that differs.
  for (const Expect& e : expects) EXPECT_EQ(g_ram[e.address], e.value) << e.what;
  headless_machine_destroy();
}
