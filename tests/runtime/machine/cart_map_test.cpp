// Address decode of every board kind, ROM pointers and the cartridge stream.
#include "runtime/machine/cx4/cx4.h"
#include "runtime/machine/dsp1/dsp1.h"
#include "runtime/machine/sa1/sa1.h"
#include "runtime/machine/sdd1/sdd1.h"
#include "runtime/machine/superfx/superfx.h"
#include "tests/runtime/machine/machine_fixture.h"

namespace {

// Loads a patterned 1 MB ROM as one board kind after another and probes what the S-CPU sees at
// chosen 24-bit addresses. The fixture's helpers split such an address into bank and offset for
// the cart functions, and check_rom_map holds both the ROM pointer and the byte read against an
// expected ROM offset. RAM is tested by writing through one address and reading through a mirror.
// The later tests cover the bus address handed to the SA-1, calls without a cartridge and the
// length of the save stream.
struct CartMapTest : MachineTest {
  std::vector<u8> rom = patterned_rom(0x100000);  // 1 MB
  Cart* cart() { return snes->cart; }
  u8 rd(u32 adr) { return cart_read(cart(), (u8)(adr >> 16), (u16)adr); }
  void wr(u32 adr, u8 v) { cart_write(cart(), (u8)(adr >> 16), (u16)adr, v); }
  const u8* ptr(u32 adr) { return cart_getRomPtr(cart(), (u8)(adr >> 16), (u16)adr); }
  const u8* rom_at(u32 offset) { return cart()->rom + offset; }
};

struct MapCase {
  u32 adr;
  int offset;  // ROM offset of the pointer, -1 for none
};

// A row with offset -1 checks only that there is no pointer, since such an address may still read
// RAM or a chip.
void check_rom_map(CartMapTest& t, const std::vector<MapCase>& cases) {
  for (const MapCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.adr);
    if (c.offset < 0) {
      EXPECT_EQ(t.ptr(c.adr), nullptr);
    } else {
      EXPECT_EQ(t.ptr(c.adr), t.rom_at((u32)c.offset));
      EXPECT_EQ(t.rd(c.adr), t.rom[c.offset]);
    }
  }
}

TEST_F(CartMapTest, LoRom) {
  // Each bank contributes 32 KB: the offset is (bank & $7F) << 15 | (address & $7FFF), modulo 1
  // MB. $1F8123 gives 0xF8000 + 0x123 = 0xF8123; $3F8000 gives 0x1F8000, which wraps to 0xF8000.
  load(kCartLoRom, rom, 0x2000);
  check_rom_map(*this, {{0x008000, 0},
                        {0x00FFFF, 0x7FFF},
                        {0x018000, 0x8000},
                        {0x808000, 0},
                        {0x1F8123, 0xF8123},
                        {0x3F8000, 0x1F8000 % 0x100000},
                        {0x400000, 0x200000 % 0x100000},
                        {0x6F7FFF, (0x6F << 15 | 0x7FFF) % 0x100000},
                        {0x7DFFFF, (0x7D << 15 | 0x7FFF) % 0x100000},
                        {0x007FFF, -1},
                        {0x806000, -1},
                        {0x700000, -1},
                        {0xFD1234, -1},
                        {0x7E8000, -1},
                        {0x7F8000, -1}});
  wr(0xF00000, 0x42);
  EXPECT_EQ(rd(0xF00000), 0x42);
  EXPECT_EQ(rd(0x700000), 0x42);
  // Both addresses end in the 13 bits $1FFF, and the bank plays no part in selecting a byte of 8
  // KB.
  wr(0x711FFF, 0x43);  // 8K SRAM mirrors inside the area
  EXPECT_EQ(rd(0x7D1FFF), 0x43);
  wr(0x008000, 0x99);
  EXPECT_EQ(rd(0x008000), rom[0]) << "ROM is never written";
  // Without SRAM the area reads ROM.
  load(kCartLoRom, rom, 0);
  check_rom_map(*this, {{0x700000, (0x70 << 15) % 0x100000}});
}

TEST_F(CartMapTest, HiRom) {
  // Whole 64 KB banks: the offset is (bank & $3F) << 16 | address, modulo 1 MB, so $FF0000 gives
  // 0x3F0000 and wraps to 0xF0000.
  load(kCartHiRom, rom, 0x2000);
  check_rom_map(*this, {{0xC00000, 0},
                        {0xC12345, 0x12345},
                        {0x408000, 0x8000},
                        {0x008000, 0x8000},
                        {0x80FFFF, 0xFFFF},
                        {0x3FFFFF, 0xFFFFF},
                        {0xFF0000, 0x3F0000 % 0x100000},
                        {0x006000, -1},
                        {0x207FFF, -1},
                        {0x000000, -1}});
  wr(0x206000, 0x11);
  EXPECT_EQ(rd(0x306000), 0x11) << "8K SRAM seen the same in every low bank";
  EXPECT_EQ(rd(0xA06000), 0x11);
  wr(0x217FFF, 0x12);
  EXPECT_EQ(rd(0x017FFF), 0x12);
  load(kCartHiRom, rom, 0);
  EXPECT_EQ(rd(0x206000), 0) << "no SRAM: the window is open";
}

TEST_F(CartMapTest, Dsp1Boards) {
  load(kCartDsp1LoRom, rom, 0x800);
  ASSERT_NE(cart()->dsp1, nullptr);
  check_rom_map(*this, {{0x008000, 0}, {0x006000, -1}, {0x9F7000, -1}, {0x206000, -1}, {0x700000, -1}});
  wr(0x206001, 0x21);
  EXPECT_EQ(rd(0xBF6001), 0x21);
  // $6801 lies 0x801 into the window, and 0x801 modulo 0x800 is 1.
  EXPECT_EQ(rd(0x206801), 0x21) << "2K SRAM mirrors in the window";
  wr(0x700005, 0x22);
  EXPECT_EQ(rd(0xF00005), 0x22);

  load(kCartDsp1HiRom, rom, 0x800);
  check_rom_map(*this, {{0xC00000, 0}, {0x008000, 0x8000}, {0x006000, -1}, {0x206000, -1}});
  wr(0x206002, 0x31);
  EXPECT_EQ(rd(0x3F6002), 0x31);
}

TEST_F(CartMapTest, SuperFx) {
  load(kCartSuperFx, rom, 0x10000);
  ASSERT_NE(cart()->superfx, nullptr);
  // Uses rd and not check_rom_map, because this board gives no ROM pointer, as the last check
  // shows. Bank $40 starts a linear view, so $5F1234 is 0x1F1234, wrapped to 0xF1234, while
  // $018000 follows the 32 KB steps of LoROM.
  EXPECT_EQ(rd(0x400000), rom[0]);
  EXPECT_EQ(rd(0x5F1234), rom[0x1F1234 % 0x100000]);
  EXPECT_EQ(rd(0x008000), rom[0]);
  EXPECT_EQ(rd(0x018000), rom[0x8000]);
  EXPECT_EQ(rd(0x003000), 0) << "register window of an idle GSU";
  wr(0x701234, 0x51);
  EXPECT_EQ(rd(0x701234), 0x51);
  EXPECT_EQ(cart()->sram[0x1234], 0x51);
  wr(0x006010, 0x52);  // window: first 8K of the RAM
  EXPECT_EQ(cart()->sram[0x0010], 0x52);
  EXPECT_EQ(rd(0x806010), 0x52);
  EXPECT_EQ(rd(0x004000), 0) << "unclaimed";
  EXPECT_EQ(ptr(0x008000), nullptr);
}

TEST_F(CartMapTest, Cx4) {
  load(kCartCx4, rom, 0x800);
  ASSERT_NE(cart()->cx4, nullptr);
  check_rom_map(*this, {{0x008000, 0}, {0x006000, -1}, {0x7F8000, -1}, {0x400000, 0x200000 % 0x100000}});
  wr(0x700003, 0x61);
  EXPECT_EQ(rd(0x700003), 0x61);
  EXPECT_EQ(rd(0x00FFFC), rom[0x7FFC]) << "vectors come from ROM while the chip does not own the bus";
}

TEST_F(CartMapTest, Sa1AndSdd1) {
  load(kCartSa1, rom, 0x2000);
  ASSERT_NE(cart()->sa1, nullptr);
  // $D12345 lies 0x112345 past $C00000 and wraps in the 1 MB ROM to 0x12345.
  check_rom_map(*this, {{0x008000, 0}, {0x018000, 0x8000}, {0xC00000, 0}, {0xD12345, 0x12345}, {0x002200, -1}});
  wr(0x002226, 0x80);  // BW-RAM writes enabled
  wr(0x400010, 0x5A);
  EXPECT_EQ(rd(0x006010), 0x5A) << "the S-CPU window shows BW-RAM bank 0";

  load(kCartSdd1, rom, 0x2000);
  ASSERT_NE(cart()->sdd1, nullptr);
  EXPECT_EQ(cart()->sa1, nullptr) << "loading replaced the previous board's chip";
  check_rom_map(*this, {{0x008000, 0}, {0x018000, 0x8000}, {0x004800, -1}, {0x007FFF, -1}});
  EXPECT_EQ(ptr(0xC00000), cart()->rom) << "the memory controller shows the first megabyte";
  cart_reset(cart());
  // Bank $D0 now asks for offset 0x100000, the first byte after a 1 MB ROM. This address does not
  // wrap as on the LoROM and HiROM boards, so a caller must expect null.
  EXPECT_EQ(ptr(0xD00000), nullptr) << "after reset banks $D0-$DF show the second, past this ROM";
  wr(0x700000, 0x71);
  EXPECT_EQ(rd(0x700000), 0x71);
}

// Every S-CPU access of an SA-1 board first brings the SA-1 up to date and
// hands it the bus address the runtime noted.
TEST_F(CartMapTest, Sa1AccessesHandOverTheNotedBusAddress) {
  load(kCartSa1, rom, 0x2000);
  Sa1* sa1 = cart()->sa1;
  ASSERT_NE(sa1, nullptr);
  cart_note_cpu_bus(cart(), 0x12, 0x3456);
  EXPECT_EQ(sa1->cpuBusAddress, 0u) << "noting alone does not sync";
  rd(0x008000);
  EXPECT_EQ(sa1->cpuBusAddress, 0x123456u);
  cart_note_cpu_bus(cart(), 0xC0, 0x0001);
  wr(0x400000, 1);
  EXPECT_EQ(sa1->cpuBusAddress, 0xC00001u);
  cart_note_cpu_bus(cart(), 0x7F, 0xFFFF);
  // A count of 0 still delivers the noted address, without any read or write.
  cart_sync_coprocessors(cart(), 0);
  EXPECT_EQ(sa1->cpuBusAddress, 0x7FFFFFu);
}

TEST_F(CartMapTest, NoCartridge) {
  EXPECT_EQ(cart()->kind, 0);
  EXPECT_EQ(rd(0x008000), 0);
  wr(0x700000, 1);
  EXPECT_EQ(ptr(0x008000), nullptr);
  load(0x2A, rom, 0x2000);
  // Gives the next check its meaning: with a nonzero byte at the offset LoROM would use, a 0 read
  // back shows that no ROM is mapped.
  ASSERT_NE(rom[0x8000], 0);
  EXPECT_EQ(rd(0x018000), 0) << "unknown kind: no cartridge";
  EXPECT_EQ(cart_read(nullptr, 0, 0x8000), 0);
  EXPECT_EQ(cart_getRomPtr(nullptr, 0, 0x8000), nullptr);
  cart_write(nullptr, 0, 0, 0);
  cart_note_cpu_bus(nullptr, 1, 2);
  cart_sync_coprocessors(nullptr, 5);
}

TEST_F(CartMapTest, BusNoteAndClockSource) {
  EXPECT_EQ(cart()->masterClockSource, &snes->masterClock);
  cart_note_cpu_bus(cart(), 0xC0, 0x1234);
  EXPECT_EQ(cart()->cpuBusAddress, 0xC01234u);
  u64 other = 5;
  cart_set_master_clock_source(cart(), &other);
  EXPECT_EQ(cart()->masterClockSource, &other);
}

// Counts the bytes a save stream receives.
struct CountStream {
  // Must stay the first member: count_func receives a SaveLoadInfo pointer and casts it back to
  // the CountStream around it.
  SaveLoadInfo head;
  size_t bytes;
};
void count_func(SaveLoadInfo* s, void*, size_t len) { reinterpret_cast<CountStream*>(s)->bytes += len; }

TEST_F(CartMapTest, StreamHoldsSramThenTheBoardsChip) {
  // The counts pin the stream layout for version 10: SRAM size plus the chip's block, for example
  // 0x800 + 716 = 2764 for the DSP-1 board. A changed count means the layout has changed.
  struct Case {
    u8 kind;
    int sram;
    size_t bytes;
  } cases[] = {
      {kCartLoRom, 0, 0},
      {kCartHiRom, 0x2000, 0x2000},
      {kCartSuperFx, 0x10000, 0x10000 + 696},
      {kCartCx4, 0, 4337},
      {kCartDsp1LoRom, 0x800, 0x800 + 716},
      {kCartSdd1, 0, 118},
      {kCartSa1, 0x2000, 0x2000 + 4 + 2238},
  };
  // The version is a setting outside the fixture, so it is put back at the end for the tests that
  // follow.
  u32 saved_version = snes_saveload_get_version();
  snes_saveload_set_version(10);
  for (const Case& c : cases) {
    SCOPED_TRACE((int)c.kind);
    load(c.kind, rom, c.sram);
    CountStream s = {{count_func, nullptr}, 0};
    cart_saveload(cart(), &s.head);
    EXPECT_EQ(s.bytes, c.bytes);
  }
  snes_saveload_set_version(8);
  CountStream s = {{count_func, nullptr}, 0};
  load(kCartSuperFx, rom, 0x10000);
  cart_saveload(cart(), &s.head);
  EXPECT_EQ(s.bytes, 0x10000u) << "no SuperFX block before version 9";
  snes_saveload_set_version(saved_version);
}

}  // namespace
