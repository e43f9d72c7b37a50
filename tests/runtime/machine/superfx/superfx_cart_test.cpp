// The SuperFX behind the cartridge: the 65816 starts a job through the
// register window, the machine catches the chip up, the IRQ reaches the
// cartridge line and the result is read back through the RAM banks.
#include "runtime/machine/superfx/superfx.h"
#include "tests/runtime/machine/superfx/gsu_asm.h"
#include "tests/runtime/machine/machine_fixture.h"

namespace {

using namespace gsu;

TEST_F(MachineTest, SuperFxJobThroughTheCartridge) {
  std::vector<u8> rom(0x20000, 0x01);
  Code job = iwt(0, 0x5AA5) + sm(0, 0x1234) + stop();
  memcpy(&rom[0x100], job.bytes.data(), job.size());
  load(kCartSuperFx, rom, 0x10000);
  Cart* cart = snes->cart;
  ASSERT_NE(cart->superfx, nullptr);
  cart_sync_coprocessors(cart, 1000);
  cart_write(cart, 0x00, 0x3034, 0x00);
  cart_write(cart, 0x00, 0x301E, 0x00);
  cart_write(cart, 0x80, 0x301F, 0x81);  // the register window in banks $80-$BF too
  EXPECT_EQ(cart_read(cart, 0x00, 0x3030) & kSfrGo, kSfrGo);
  EXPECT_FALSE(cart_irq_pending(cart));
  cart_sync_coprocessors(cart, 2000);
  EXPECT_EQ(cart_read(cart, 0x00, 0x3030) & kSfrGo, 0);
  EXPECT_TRUE(cart_irq_pending(cart));
  EXPECT_EQ(cart_read(cart, 0x00, 0x3031) & 0x80, 0x80);
  EXPECT_FALSE(cart_irq_pending(cart)) << "reading $3031 acknowledges";
  EXPECT_EQ(cart_read(cart, 0x70, 0x1234), 0xA5);
  EXPECT_EQ(cart_read(cart, 0x00, 0x7235), 0x5A) << "the $6000-$7FFF window shows the first 8 KiB";
}

}  // namespace
