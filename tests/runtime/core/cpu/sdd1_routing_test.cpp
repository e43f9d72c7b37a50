// The register routing of recompiled code reaches the S-DD1: its own
// registers, and the DMA channel registers that set up a read stream.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/cpu/reg_routing.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/dma.h"
#include "runtime/machine/sdd1/sdd1.h"
#include "runtime/machine/snes.h"
#include "tests/runtime/machine/sdd1/sdd1_encoder.h"

namespace {

struct Sdd1RoutingTest : ::testing::Test {
  Snes* snes = nullptr;
  void SetUp() override {
    memset(g_ram, 0, sizeof(g_ram));
    ASSERT_TRUE(rtl_machine_create(nullptr, 0, nullptr, kRtlMachineNoCartridge));
    snes = g_snes;
    snes_reset(snes, true);
  }
  void TearDown() override { rtl_machine_destroy(); }
};

TEST_F(Sdd1RoutingTest, ChannelRegistersArmAReadStream) {
  std::vector<u8> data(200);
  for (size_t i = 0; i < data.size(); i++) data[i] = (u8)(i * 3);
  std::vector<u8> rom(0x100000);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = (u8)(i >> 3);
  std::vector<u8> stream = sdd1enc::encode(data, 0x80, 0x20);
  memcpy(&rom[0x3C000], stream.data(), stream.size());
  cart_load(snes->cart, kCartSdd1, rom.data(), (int)rom.size(), 0);
  cart_reset(snes->cart);

  // Channel 6: stream at $C3:C000, 200 bytes.
  const u16 regs[][2] = {{0x4362, 0x00}, {0x4363, 0xC0}, {0x4364, 0xC3}, {0x4365, 200}, {0x4366, 0x00},
                         {0x4800, 0x40}, {0x4801, 0x40}};
  for (const auto& r : regs) WriteReg(r[0], (u8)r[1]);
  EXPECT_EQ(snes->dma->channels[6].aBank, 0xC3) << "the DMA unit still sees the write";
  Sdd1* sdd1 = snes->cart->sdd1;
  EXPECT_EQ(sdd1->cpuStreams[6].address, 0xC3C000u);
  EXPECT_EQ(sdd1->cpuStreams[6].size, 200);
  EXPECT_EQ(sdd1_read(sdd1, 0x4801), 0x40);

  // The stream the routed writes set up, read on the machine bus.
  std::vector<u8> got;
  for (size_t i = 0; i < data.size(); i++) got.push_back(snes_read(snes, 0xC3C000));
  EXPECT_EQ(got, data);
  EXPECT_EQ(snes_read(snes, 0xC3C000), rom[0x3C000]);
}

}  // namespace
