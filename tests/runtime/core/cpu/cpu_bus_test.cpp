// The guest bus of recompiled code: region speeds and pacing, word accesses
// across bank and page edges, the stage-window hook, register routing and ROM
// pointers, on a real machine record without a cartridge.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/runtime_globals.h"
#include "base/runtime_hooks.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/cpu/reg_routing.h"
#include "runtime/core/cpu/rom_ptr.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"

namespace {

struct BusTest : ::testing::Test {
  Snes* snes = nullptr;
  CpuState cpu;
  void SetUp() override {
    memset(g_ram, 0, sizeof(g_ram));
    ASSERT_TRUE(rtl_machine_create(nullptr, 0, nullptr, kRtlMachineNoCartridge));
    snes = g_snes;
    snes_reset(snes, true);
    g_memsel = 0;
    cpu_state_init(&cpu, g_ram);
  }
  void TearDown() override {
    g_memsel = 0;
    cpu_set_stage_window_store_hook(nullptr);
    rtl_machine_destroy();
  }
};

TEST(CpuRegionSpeed, Table) {
  struct {
    u32 addr;
    u8 memsel;
    u32 want;
  } cases[] = {
      {0x004100, 0, 12}, {0x004200, 0, 6},  {0x002100, 0, 6},  {0x000000, 0, 8},  {0x006000, 0, 8},
      {0x008000, 1, 8},  {0x808000, 0, 8},  {0x808000, 1, 6},  {0x7E0000, 1, 8},  {0x400000, 1, 8},
      {0xC00000, 0, 8},  {0xC00000, 1, 6},  {0x805FFF, 0, 6},  {0xBF41FF, 0, 12}, {0x3F1FFF, 0, 8},
  };
  for (auto& t : cases) {
    g_memsel = t.memsel;
    EXPECT_EQ(cpu_region_speed(t.addr), t.want) << std::hex << t.addr << " memsel " << (int)t.memsel;
  }
  g_memsel = 0;
}

TEST_F(BusTest, PacedAccessesChargeTheRegionSpeeds) {
  cpu.master = 100;
  cpu_read16_paced(&cpu, 0x00, 0x41FF);
  EXPECT_EQ(cpu.master, 100u + 12 + 6);
  cpu_write8_paced(&cpu, 0x7E, 0x0000, 1);
  EXPECT_EQ(cpu.master, 118u + 8);
  cpu_read8_paced(&cpu, 0x00, 0x2100);
  EXPECT_EQ(cpu.master, 126u + 6);
}

TEST_F(BusTest, WordAccessesAcrossBankAndPageEdges) {
  cpu_write16(&cpu, 0x7E, 0xFFFF, 0x1234);
  EXPECT_EQ(g_ram[0x0FFFF], 0x34);
  EXPECT_EQ(g_ram[0x00000], 0x12) << "high byte wraps to $7E:0000";
  EXPECT_EQ(g_ram[0x10000], 0x00);
  cpu_write16(&cpu, 0x7F, 0xFFFF, 0xABCD);
  EXPECT_EQ(g_ram[0x1FFFF], 0xCD);
  EXPECT_EQ(g_ram[0x10000], 0xAB) << "high byte wraps to $7F:0000";
  EXPECT_EQ(cpu_read16(&cpu, 0x7F, 0xFFFF), 0xABCD);
  EXPECT_EQ(cpu.open_bus, 0xAB);

  // $00:1FFF pairs the last mirror byte with the register window's $2000,
  // an unmapped register that answers with the bus's last byte.
  g_ram[0x1FFF] = 0x5A;
  EXPECT_EQ(cpu_read16(&cpu, 0x00, 0x1FFF), 0x5A5A);
  // Within the mirror a word is two adjacent WRAM bytes, in any low bank.
  cpu_write16(&cpu, 0x80, 0x0100, 0xBEEF);
  EXPECT_EQ(cpu_read16(&cpu, 0x7E, 0x0100), 0xBEEF);
  EXPECT_EQ(cpu_read8(&cpu, 0x3F, 0x0101), 0xBE);
}

TEST_F(BusTest, StageWindowHookOffsets) {
  static std::vector<std::pair<u32, u32>> calls;
  calls.clear();
  cpu_set_stage_window_store_hook([](u32 off, u32 pc) { calls.emplace_back(off, pc); });
  cpu_write8(&cpu, 0x7E, 0x1E71, 1);
  EXPECT_TRUE(calls.empty()) << "byte store to $1E71 is outside the window";
  cpu_write16(&cpu, 0x7E, 0x1E74, 0x0102);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, 0x1E75u);
  cpu_write16(&cpu, 0x00, 0x1E71, 0x0102);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].first, 0x1E71u);
  cpu_write8(&cpu, 0x7E, 0x1E79, 3);
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(BusTest, RegisterRoutingReadsAndWrites) {
  // Only $2180 is the WRAM port; $2181 reads as open bus.
  EXPECT_EQ(ReadRegOpenBus(0x2181, 0x77), 0x77);
  EXPECT_EQ(ReadRegOpenBus(0x2184, 0x66), 0x66);
  // $420D keeps the FastROM bit for the region speeds.
  WriteReg(0x420D, 0x01);
  EXPECT_EQ(g_memsel, 1);
  EXPECT_EQ(cpu_region_speed(0x808000), 6u);
  // The joypad strobe reaches the machine.
  WriteReg(0x4016, 0x01);
  EXPECT_EQ(snes->strobeLatch, 1);
  WriteReg(0x4016, 0x00);
  EXPECT_EQ(snes->strobeLatch, 0);
}

// A word write to the VRAM data port lands exactly where two byte writes do,
// with address remapping and either increment setting.
TEST_F(BusTest, VramWordWriteMatchesTwoByteWrites) {
  for (u8 vmain : {0x80, 0x00, 0x81, 0x84, 0x8B, 0x03}) {
    SCOPED_TRACE(testing::Message() << "VMAIN=$" << std::hex << (int)vmain);
    auto run = [&](bool word) {
      ppu_reset(g_ppu);
      WriteReg(0x2115, vmain);
      WriteReg(0x2116, 0x23);
      WriteReg(0x2117, 0x01);
      for (int i = 0; i < 3; i++) {
        u16 v = 0x1100 * (i + 1) + 0x22;
        if (word) {
          WriteRegWord(0x2118, v);
        } else {
          WriteReg(0x2118, v & 0xFF);
          WriteReg(0x2119, v >> 8);
        }
      }
      std::vector<u16> vram(g_ppu->vram, g_ppu->vram + kPpuVramWords);
      return std::make_pair(vram, g_ppu->vram_pointer);
    };
    auto bytes = run(false);
    auto words = run(true);
    EXPECT_EQ(words.second, bytes.second);
    EXPECT_TRUE(words.first == bytes.first);
  }
}

TEST_F(BusTest, RomPointersAndIndirectPointers) {
  static u8 rom[0x8000];
  u8* saved_rom = g_rom;
  g_rom = rom;
  g_fail = 0;
  EXPECT_EQ(RomPtr(0x7E1234), rom) << "WRAM is no ROM address";
  EXPECT_EQ(g_fail, 1);

  LongPtr p{0x1FF0, 0x01};
  EXPECT_EQ(IndirPtr_Slow(&p, 0x08), &g_ram[0x1FF8]);
  EXPECT_EQ(IndirPtr_Slow(&p, 0x20), RomPtr(0x012010));
  LongPtr w{0xFFF0, 0x7E};
  EXPECT_EQ(IndirPtr_Slow(&w, 0x20), &g_ram[0x10010]) << "carry runs into bank $7F";

  // Without any ROM image a lookup still gives readable memory.
  g_rom = nullptr;
  EXPECT_NE(RomPtr(0x808000), nullptr);
  g_rom = saved_rom;
}

TEST_F(BusTest, OpenBusFollowsEveryByte) {
  cpu_write8(&cpu, 0x7E, 0x0010, 0x42);
  EXPECT_EQ(cpu.open_bus, 0x42);
  g_ram[0x20] = 0x99;
  cpu_read8(&cpu, 0x00, 0x0020);
  EXPECT_EQ(cpu.open_bus, 0x99);
  // Bank $41 is not the low-RAM mirror (bank bit 6 set).
  g_ram[0x1000] = 0x37;
  static u8 rom[0x8000];
  u8* saved_rom = g_rom;
  g_rom = rom;
  EXPECT_NE(cpu_read8(&cpu, 0x41, 0x1000), 0x37);
  g_rom = saved_rom;
}


// Word writes to the APU ports reach the port above first (the sound program
// polls the lower one); the routing offers each byte to the mods filter, which
// here records and swallows it.
std::vector<u32> g_port_writes;
int record_port_write(u16 address, u8 value) {
  g_port_writes.push_back((u32)address << 8 | value);
  return 1;
}

TEST_F(BusTest, WordWritesToApuPortsGoHighPortFirst) {
  RuntimeHooks saved = g_runtime_hooks;
  g_runtime_hooks.mod_filter_apu_write = record_port_write;
  struct Case {
    u8 bank;
    u16 addr;
    u16 value;
    std::vector<u32> want;
  } cases[] = {
      {0x00, 0x2140, 0x1234, {0x214112, 0x214034}},
      {0x80, 0x2142, 0xBEEF, {0x2143BE, 0x2142EF}},
      {0x3F, 0x217E, 0x0102, {0x217F01, 0x217E02}},
  };
  for (const Case& c : cases) {
    g_port_writes.clear();
    cpu_write16(&cpu, c.bank, c.addr, c.value);
    EXPECT_EQ(g_port_writes, c.want) << std::hex << (int)c.bank << ":" << c.addr;
  }
  g_port_writes.clear();
  WriteRegWord(0x2140, 0xA55A);
  EXPECT_EQ(g_port_writes, (std::vector<u32>{0x2141A5, 0x21405A}));
  g_runtime_hooks = saved;
}

// The cartridge side of the bus: battery RAM by board kind, LoROM's unmapped
// $6000-$7FFF (open bus) and words that straddle the end of battery RAM.
struct CartBusTest : BusTest {
  std::vector<u8> image;
  u8* saved_rom = nullptr;
  u32 saved_rom_size = 0;
  void SetUp() override {
    BusTest::SetUp();
    saved_rom = g_rom;
    saved_rom_size = g_rom_size;
  }
  void TearDown() override {
    g_sram = nullptr;
    g_sram_size = 0;
    g_rom = saved_rom;
    g_rom_size = saved_rom_size;
    BusTest::TearDown();
  }
  void load(int kind, int sram_size) {
    image.assign(0x20000, 0);
    for (size_t i = 0; i < image.size(); i++) image[i] = (u8)(i ^ (i >> 8) ^ 0x5A);
    cart_load(snes->cart, kind, image.data(), (int)image.size(), sram_size);
    g_sram = snes->cart->sram;
    g_sram_size = (int)snes->cart->sramSize;
    g_rom = snes->cart->rom;
    g_rom_size = snes->cart->romSize;
  }
};

TEST_F(CartBusTest, BatteryRamOffsetsByBoard) {
  struct Case {
    int kind;
    int sram;
    u8 bank;
    u16 addr;
    int want;
  } cases[] = {
      {kCartLoRom, 0x8000, 0x70, 0x0000, 0x0000},  {kCartLoRom, 0x8000, 0x71, 0x0000, 0x0000},
      {kCartLoRom, 0x8000, 0x70, 0x7FFF, 0x7FFF},  {kCartLoRom, 0x8000, 0xFD, 0x1234, 0x1234},
      {kCartLoRom, 0x2000, 0x70, 0x2001, 0x0001},  {kCartLoRom, 0x8000, 0x70, 0x8000, -1},
      {kCartLoRom, 0x8000, 0x6F, 0x0000, -1},      {kCartLoRom, 0x8000, 0xFE, 0x0000, -1},
      {kCartLoRom, 0x8000, 0x00, 0x6000, -1},      {kCartLoRom, 0, 0x70, 0x0000, -1},
      {kCartHiRom, 0x2000, 0x20, 0x6000, 0x0000},  {kCartHiRom, 0x2000, 0xA0, 0x7FFF, 0x1FFF},
      {kCartHiRom, 0x8000, 0x01, 0x6000, 0x2000},  {kCartHiRom, 0x8000, 0xBF, 0x7FFF, 0x7FFF},
      {kCartHiRom, 0x8000, 0x40, 0x6000, -1},      {kCartHiRom, 0x8000, 0x20, 0x5FFF, -1},
      {kCartHiRom, 0x8000, 0x20, 0x8000, -1},
  };
  for (const Case& c : cases) {
    load(c.kind, c.sram);
    EXPECT_EQ(cpu_sram_offset(c.bank, c.addr), c.want)
        << "kind " << c.kind << " sram $" << std::hex << c.sram << " at $" << (int)c.bank << ":" << c.addr;
  }
}

TEST_F(CartBusTest, LoRomUnmappedWindowKeepsTheOpenBusByte) {
  load(kCartLoRom, 0);
  cpu.open_bus = 0x5C;
  EXPECT_EQ(cpu_read8(&cpu, 0x00, 0x6000), 0x5C);
  EXPECT_EQ(cpu_read16(&cpu, 0x80, 0x7000), 0x5C5C);
  EXPECT_EQ(cpu.open_bus, 0x5C);
  // ROM reads return image bytes and become the open-bus byte.
  EXPECT_EQ(cpu_read8(&cpu, 0x00, 0x8000), image[0]);
  EXPECT_EQ(cpu.open_bus, image[0]);
  EXPECT_EQ(cpu_read16(&cpu, 0x01, 0x8010), image[0x8010] | image[0x8011] << 8);
  // ROM is never written.
  cpu_write16(&cpu, 0x00, 0x8000, 0xFFFF);
  cpu_write8(&cpu, 0x00, 0x8002, 0xFF);
  EXPECT_EQ(snes->cart->rom[0], image[0]);
  EXPECT_EQ(snes->cart->rom[2], image[2]);
}

// A byte and a word at the same address follow one rule: on a LoROM board
// the lower halves of $40-$7D/$C0-$FF answer nothing (the open-bus byte
// stays), the upper halves are ROM, and a word across $7FFF/$8000 or the bank
// end takes each byte by its own address.
TEST_F(CartBusTest, LoRomLowerHalvesReadAlikeAtBothWidths) {
  load(kCartLoRom, 0);
  const u8 ob = 0x5C;
  struct Case {
    u8 bank;
    u16 addr;
    bool lo_open, hi_open;
  } cases[] = {
      {0x40, 0x0000, true, true},   {0x7D, 0x1234, true, true}, {0xC0, 0x6000, true, true},
      {0xFF, 0x2100, true, true},   {0x40, 0x7FFF, true, false}, {0xC1, 0x8000, false, false},
      {0x40, 0xFFFF, false, true},  {0x00, 0x7FFF, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "$" << (int)c.bank << ":" << c.addr);
    const u16 next = (u16)(c.addr + 1);
    const u8 rom_lo = c.lo_open ? ob : *RomPtr((u32)c.bank << 16 | c.addr);
    cpu.open_bus = ob;
    EXPECT_EQ(cpu_read8(&cpu, c.bank, c.addr), rom_lo);
    const u8 rom_hi = c.hi_open ? rom_lo : *RomPtr((u32)c.bank << 16 | next);
    cpu.open_bus = ob;
    EXPECT_EQ(cpu_read16(&cpu, c.bank, c.addr), rom_lo | rom_hi << 8);
    EXPECT_EQ(cpu.open_bus, rom_hi);
  }
}

TEST_F(CartBusTest, BatteryRamWordsAcrossTheEndOfTheWindow) {
  load(kCartLoRom, 0x8000);
  cpu_write16(&cpu, 0x70, 0x1000, 0xBEEF);
  EXPECT_EQ(g_sram[0x1000], 0xEF);
  EXPECT_EQ(g_sram[0x1001], 0xBE);
  EXPECT_EQ(cpu_read16(&cpu, 0xF0, 0x1000), 0xBEEF);
  // $70:7FFF pairs battery RAM with the ROM byte at $70:8000, which ignores the write.
  cpu_write16(&cpu, 0x70, 0x7FFF, 0x1234);
  EXPECT_EQ(g_sram[0x7FFF], 0x34);
  EXPECT_EQ(g_sram[0x0000], 0x00);
  const u8 rom_next = *RomPtr(0x708000);
  EXPECT_EQ(cpu_read16(&cpu, 0x70, 0x7FFF), 0x34 | rom_next << 8);
  EXPECT_EQ(cpu.open_bus, rom_next);
  // A word whose first byte is not battery RAM is dropped whole.
  cpu_write16(&cpu, 0x6F, 0xFFFF, 0x5678);
  EXPECT_EQ(g_sram[0x0000], 0x00);
}

}  // namespace
