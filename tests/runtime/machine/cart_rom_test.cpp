// Assembled LoROM/HiROM images load and read back; random and truncated
// images load or fail cleanly.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "tests/runtime/machine/machine_fixture.h"

namespace {

// A variable that is set but empty counts as unset, so the directory compiled in through the macro
// is used.
std::string rom_dir() {
  const char* env = getenv("VELMORA_TEST_ROM_DIR");
  return env && *env ? env : VELMORA_TEST_ROM_DIR;
}

// A file that can't be opened gives an empty vector, not an error. That is why the two read-back
// tests assert the size before they load anything.
std::vector<u8> read_rom(const char* name) {
  std::ifstream f(rom_dir() + "/" + name, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}

std::string read_text(Snes* snes, u32 adr, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += (char)snes_read(snes, adr + i);
  return s;
}

using CartRomTest = MachineTest;

TEST_F(CartRomTest, AssembledLoRomReadsBackEveryBank) {
  std::vector<u8> rom = read_rom("machine_map.sfc");
  ASSERT_EQ(rom.size(), 0x20000u) << "assembled test ROM missing";
  ASSERT_TRUE(snes_loadRom(snes, rom.data(), (int)rom.size()));
  EXPECT_EQ(snes->cart->kind, kCartLoRom);
  EXPECT_EQ(snes->cart->sramSize, 0x2000u);
  EXPECT_EQ(read_text(snes, 0x008000, 5), "BANK0");
  EXPECT_EQ(read_text(snes, 0x018000, 5), "BANK1");
  EXPECT_EQ(read_text(snes, 0x828000, 5), "BANK2");
  EXPECT_EQ(read_text(snes, 0x038000, 5), "BANK3");
  EXPECT_EQ(read_text(snes, 0x048000, 5), "BANK0") << "128 KB repeats from bank 4";
  EXPECT_EQ(read_text(snes, 0x410000, 5), "BANK1") << "banks $40 and up show each 32 KB in both halves";
  for (u32 i = 0; i < rom.size(); i++) {
    // Each 32 KB of the image fills the upper half of one bank. Offset 0x8000 gives bank 1 and
    // $01:8000; the last byte, 0x1FFFF, gives $03:FFFF.
    u32 adr = (i >> 15) << 16 | 0x8000 | (i & 0x7FFF);
    ASSERT_EQ(snes_read(snes, adr), rom[i]) << std::hex << adr;
  }
  // Reset vector as the header says, and battery RAM works.
  u16 reset = snes_read(snes, 0x00FFFC) | snes_read(snes, 0x00FFFD) << 8;
  // The vector is 16 bits wide, so the address read here lies in bank 0.
  EXPECT_EQ(snes_read(snes, reset), 0x78) << "SEI";
  // Written through bank $70 and read through $F0, so the test also shows that the upper banks
  // reach the same RAM.
  snes_write(snes, 0x700010, 0x3C);
  EXPECT_EQ(snes_read(snes, 0xF00010), 0x3C);
}

TEST_F(CartRomTest, AssembledHiRomReadsBackBothHalves) {
  std::vector<u8> rom = read_rom("machine_map_hirom.sfc");
  ASSERT_EQ(rom.size(), 0x20000u) << "assembled test ROM missing";
  ASSERT_TRUE(snes_loadRom(snes, rom.data(), (int)rom.size()));
  EXPECT_EQ(snes->cart->kind, kCartHiRom);
  EXPECT_EQ(snes->cart->sramSize, 0x2000u);
  EXPECT_EQ(read_text(snes, 0xC00000, 4), "C0LO");
  EXPECT_EQ(read_text(snes, 0x400000, 4), "C0LO");
  EXPECT_EQ(read_text(snes, 0x008000, 4), "C0HI");
  EXPECT_EQ(read_text(snes, 0xC08000, 4), "C0HI");
  // In this map the bank's low bits select 64 KB pieces: $C1:0000 is image offset 0x10000, and
  // $81:8000 below is 0x18000.
  EXPECT_EQ(read_text(snes, 0xC10000, 4), "C1LO");
  EXPECT_EQ(read_text(snes, 0x818000, 4), "C1HI");
  EXPECT_EQ(read_text(snes, 0xC20000, 4), "C0LO") << "128 KB repeats";
  for (u32 i = 0; i < rom.size(); i++) ASSERT_EQ(snes_read(snes, 0xC00000 + i), rom[i]) << std::hex << i;
  snes_write(snes, 0x006000, 0x3D);
  EXPECT_EQ(snes_read(snes, 0x3F6000), 0x3D);
}

// Reads a spread of addresses in every bank and writes the SRAM windows.
void sweep(Snes* snes, std::mt19937& rng) {
  // Makes up to 24 random probes per bank, 6,144 in all. Values read are discarded; the point is
  // that every access returns, including after a load that was refused.
  for (u32 bank = 0; bank < 256; bank++) {
    for (int k = 0; k < 24; k++) {
      u16 a = (u16)rng();
      if (a >= 0x2100 && a < 0x2200) continue;  // B bus: exercised elsewhere
      u32 adr = bank << 16 | a;
      (void)snes_read(snes, adr);
      (void)cart_getRomPtr(snes->cart, (u8)bank, a);
      if (a >= 0x6000 && a < 0x8000) snes_write(snes, adr, (u8)rng());
      if (bank >= 0x70 && a < 0x8000) snes_write(snes, adr, (u8)rng());
    }
  }
}

TEST_F(CartRomTest, RandomAndTruncatedImagesLoadOrFailCleanly) {
  // The fixed seed makes the images and sweep addresses the same on each run, so a failure can be
  // repeated.
  std::mt19937 rng(12345);
  std::vector<std::vector<u8>> images;
  for (int n = 0; n < 24; n++) {
    // About a third of the images are shorter than 0x9000 bytes and so fall on both sides of the
    // 0x8000 minimum. The rest run from 0x7000 up to 0x146FFF.
    size_t len = (rng() % 3 == 0) ? rng() % 0x9000 : 0x7000 + rng() % 0x140000;
    std::vector<u8> img(len);
    for (u8& b : img) b = (u8)rng();
    images.push_back(img);
  }
  // Headers that name every board with wild size bytes.
  const u8 chipsets[] = {0x03, 0x05, 0x13, 0x15, 0x35, 0x43, 0xF3, 0x02, 0xFF};
  for (u8 chipset : chipsets) {
    for (int hi = 0; hi < 2; hi++) {
      std::vector<u8> img(0x20000);
      for (u8& b : img) b = (u8)rng();
      int base = hi ? 0xFFC0 : 0x7FC0;
      put_header(img, base, hi ? "SUPER MARIO KART" : "RANDOM BOARD", hi ? 0x31 : 0x20, chipset, (u8)rng(), 0x33);
      // Written after put_header so that the random values stay. Relative to the header base these
      // are the ROM size byte ($xFD7) and the expansion RAM size byte ($xFBD).
      img[base + 23] = (u8)rng();
      img[base - 3] = (u8)rng();
      images.push_back(img);
    }
  }
  for (const char* name : {"machine_map.sfc", "machine_map_hirom.sfc", "dma_transfer.sfc"}) {
    std::vector<u8> rom = read_rom(name);
    // The cuts sit on and beside the 0x8000 limit; 0x101FF is one byte short of 64 KB plus 512.
    // The bound below skips cuts longer than the file, so a missing ROM adds just the empty image.
    for (size_t cut : {(size_t)0, (size_t)1, (size_t)0x7FFF, (size_t)0x8000, (size_t)0x8001, (size_t)0x101FF,
                       rom.size() / 2 + 7})
      if (cut <= rom.size()) images.push_back(std::vector<u8>(rom.begin(), rom.begin() + cut));
  }
  for (const std::vector<u8>& img : images) {
    SCOPED_TRACE(img.size());
    bool ok = snes_loadRom(snes, img.data(), (int)img.size());
    Cart* cart = snes->cart;
    // Below 32 KB a load must fail. From there on either outcome is accepted, and the size rules
    // are checked just for loads that succeed.
    if (img.size() < 0x8000) {
      EXPECT_FALSE(ok);
    }
    if (ok) {
      // The loaded size may be up to 512 bytes less than the file, the length of a copier header.
      // This check also rules out zero, which the power-of-two test below would let through.
      EXPECT_GE(cart->romSize, img.size() - 512);
      EXPECT_EQ(cart->romSize & (cart->romSize - 1), 0u) << "power of two";
      EXPECT_LE(cart->sramSize, kCartMaxSramSize);
    }
    sweep(snes, rng);
  }
}

}  // namespace
