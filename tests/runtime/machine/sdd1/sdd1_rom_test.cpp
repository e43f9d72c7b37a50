// An S-DD1 cartridge on the machine bus: a DMA from bank $C0 through the WRAM
// port delivers decompressed bytes, and CPU reads of an armed stream address
// do the same.
#include "runtime/core/state/state_stream.h"
#include "runtime/machine/sdd1/sdd1.h"
#include "tests/runtime/machine/machine_fixture.h"
#include "tests/runtime/machine/sdd1/sdd1_encoder.h"

namespace {

struct Sdd1RomTest : MachineTest {
  std::vector<u8> rom;
  std::vector<u8> data;
  void SetUp() override {
    MachineTest::SetUp();
    rom = patterned_rom(0x200000);
    put_header(rom, 0x7FC0, "SOME SDD1 GAME", 0x22, 0x43, 0x00, 0x33);
    data.resize(0x1800);
    for (size_t i = 0; i < data.size(); i++) data[i] = (u8)(((i >> 4) & 3) == 0 ? 0x81 ^ (i >> 6) : 0);
  }
  void load(u8 type, u8 ctx) {
    std::vector<u8> stream = sdd1enc::encode(data, type, ctx);
    // $C0:8000 with $4804 = 1, and $D0:8000 with $4805 = 1.
    memcpy(&rom[0x108000], stream.data(), stream.size());
    ASSERT_TRUE(snes_loadRom(snes, rom.data(), (int)rom.size()));
    ASSERT_EQ(snes->cart->kind, kCartSdd1);
    snes_reset(snes, true);
  }
  void w(u32 adr, u8 v) { snes_write(snes, adr, v); }
  // Channel 1's registers name $D0:8000 and the data's size, as a game sets
  // them before reading the stream; `enable` goes to $4800 and $4801.
  void arm_stream_at_d0(u8 enable) {
    w(0x004805, 0x01);
    w(0x004312, 0x00);
    w(0x004313, 0x80);
    w(0x004314, 0xD0);
    w(0x004315, (u8)data.size());
    w(0x004316, (u8)(data.size() >> 8));
    w(0x004800, enable);
    w(0x004801, enable);
  }
  void dma_to_wram(u16 size, u8 bank = 0xC0) {
    w(0x002181, 0x00);
    w(0x002182, 0x20);
    w(0x002183, 0x00);  // $7E:2000
    w(0x004300, 0x00);
    w(0x004301, 0x80);
    w(0x004302, 0x00);
    w(0x004303, 0x80);
    w(0x004304, bank);  // bank:8000
    w(0x004305, (u8)size);
    w(0x004306, (u8)(size >> 8));
    w(0x00420B, 0x01);
  }
};

TEST_F(Sdd1RomTest, DmaThroughTheWramPortDecompresses) {
  for (u8 type : {0x00, 0x40, 0x80, 0xC0}) {
    for (u8 ctx : {0x00, 0x30}) {
      SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(ctx));
      load(type, ctx);
      memset(g_ram, 0, sizeof(g_ram));
      w(0x004804, 0x01);
      w(0x004800, 0x01);
      w(0x004801, 0x01);
      dma_to_wram((u16)data.size());
      EXPECT_EQ(std::vector<u8>(g_ram + 0x2000, g_ram + 0x2000 + data.size()), data);
      EXPECT_EQ(snes_read(snes, 0x004801), 0x00) << "the channel's bit is cleared";
    }
  }
  // With the $4800 bit clear the same transfer copies the ROM as it is.
  w(0x004800, 0x00);
  w(0x004801, 0x01);
  dma_to_wram(64);
  EXPECT_EQ(std::vector<u8>(g_ram + 0x2000, g_ram + 0x2040), std::vector<u8>(&rom[0x108000], &rom[0x108040]));
  // So does an enabled channel reading the LoROM banks below $C0.
  w(0x004800, 0x01);
  w(0x004801, 0x01);
  dma_to_wram(64, 0x81);
  EXPECT_EQ(std::vector<u8>(g_ram + 0x2000, g_ram + 0x2040), std::vector<u8>(&rom[0x008000], &rom[0x008040]));
  EXPECT_EQ(snes_read(snes, 0x004801), 0x01) << "the channel's bit stays for a later transfer";
}

TEST_F(Sdd1RomTest, CpuReadsOfTheArmedStream) {
  load(0xC0, 0x10);
  arm_stream_at_d0(0x02);
  EXPECT_EQ(snes_read(snes, 0xD08001), rom[0x108001]) << "other addresses read the ROM";
  std::vector<u8> got;
  for (size_t i = 0; i < data.size(); i++) got.push_back(snes_read(snes, 0xD08000));
  EXPECT_EQ(got, data);
  EXPECT_EQ(snes_read(snes, 0x004801), 0x00);
  EXPECT_EQ(snes_read(snes, 0xD08000), rom[0x108000]) << "stream used up: plain ROM again";
  EXPECT_EQ(snes_read(snes, 0x018000), rom[0x008000]) << "LoROM banks below";
}

// A state saved while a read stream and a DMA channel are part-way through
// their output, loaded into a chip that has neither (as a freshly booted
// machine's), takes both on from the byte where they were.
TEST_F(Sdd1RomTest, AStateTakesPartlyReadOutputOnWhereItWas) {
  load(0x40, 0x20);
  Sdd1* sdd1 = snes->cart->sdd1;
  arm_stream_at_d0(0x03);
  for (int i = 0; i < 10; i++) ASSERT_EQ(snes_read(snes, 0xD08000), data[i]);
  sdd1_dma_init(sdd1, 0, 0xD08000, (u16)data.size());
  for (int i = 0; i < 7; i++) ASSERT_EQ(sdd1_dma_get_byte(sdd1, 0), data[i]);

  std::vector<u8> state(1 << 16);
  SaveLoadMem out;
  state_stream_mem_init(&out, state.data(), state.size(), 0, true);
  cart_saveload(snes->cart, &out.head);
  ASSERT_FALSE(out.failed);
  sdd1_reset(sdd1);
  w(0x004312, 0x00);  // the DMA registers as another machine left them
  w(0x004314, 0x00);
  SaveLoadMem in;
  state_stream_mem_init(&in, state.data(), out.position, 0, false);
  cart_saveload(snes->cart, &in.head);
  ASSERT_FALSE(in.failed);
  EXPECT_EQ(in.position, out.position);

  std::vector<u8> read, dma;
  for (int i = 0; i < 20; i++) read.push_back(snes_read(snes, 0xD08000));
  for (int i = 0; i < 20; i++) dma.push_back(sdd1_dma_get_byte(sdd1, 0));
  EXPECT_EQ(read, std::vector<u8>(data.begin() + 10, data.begin() + 30)) << "the read stream";
  EXPECT_EQ(dma, std::vector<u8>(data.begin() + 7, data.begin() + 27)) << "the DMA channel";
  EXPECT_TRUE(sdd1_dma_active(sdd1, 0));
}

}  // namespace
