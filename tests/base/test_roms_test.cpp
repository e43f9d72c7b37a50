// The test ROMs built from tests/roms/*.s: each image must carry a header that
// a cartridge loader accepts (map mode, sizes, a valid checksum) and a reset
// vector that lands on the ROM's first instruction.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string romDir() {
  const char *env = std::getenv("VELMORA_TEST_ROM_DIR");
  return env && *env ? env : VELMORA_TEST_ROM_DIR;
}

std::vector<uint8_t> readRom(const std::string &name) {
  std::ifstream in(romDir() + "/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint16_t word(const std::vector<uint8_t> &rom, size_t at) { return uint16_t(rom[at] | rom[at + 1] << 8); }

struct RomCase {
  const char *file;
  const char *title;
  size_t header;          // file offset of the $FFC0 header
  uint8_t map_mode;
  uint8_t ram_size;
  size_t bank0_8000;      // file offset of $00:8000
};

void PrintTo(const RomCase &c, std::ostream *os) { *os << c.file; }

class TestRomImage : public ::testing::TestWithParam<RomCase> {};

TEST_P(TestRomImage, HeaderChecksumAndResetVector) {
  const RomCase &c = GetParam();
  std::vector<uint8_t> rom = readRom(c.file);
  ASSERT_EQ(rom.size(), 128u * 1024) << romDir() << "/" << c.file;

  const uint8_t *h = rom.data() + c.header;
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(h), 21), c.title);
  EXPECT_EQ(int(h[0x15]), int(c.map_mode));
  EXPECT_EQ(size_t(1024) << h[0x17], rom.size()) << "ROM size byte";
  EXPECT_EQ(int(h[0x18]), int(c.ram_size));

  uint16_t complement = word(rom, c.header + 0x1C);
  uint16_t checksum = word(rom, c.header + 0x1E);
  EXPECT_EQ(uint16_t(checksum + complement), 0xFFFF);
  uint16_t sum = 0;
  for (uint8_t b : rom) sum = uint16_t(sum + b);
  EXPECT_EQ(sum, checksum) << "checksum must be the byte sum of the whole image";

  // Emulation-mode reset vector at $FFFC: the CPU starts there after reset.
  uint16_t reset = word(rom, c.header + 0x3C);
  ASSERT_GE(reset, 0x8000);
  EXPECT_EQ(rom[c.bank0_8000 + (reset - 0x8000)], 0x78) << "first instruction should be SEI";
}

INSTANTIATE_TEST_SUITE_P(
    Smoke, TestRomImage,
    ::testing::Values(RomCase{"smoke.sfc", "VELMORA SMOKE LOROM  ", 0x7FC0, 0x20, 0x00, 0x0000},
                      RomCase{"smoke_hirom.sfc", "VELMORA SMOKE HIROM  ", 0xFFC0, 0x21, 0x03, 0x8000}),
    [](const ::testing::TestParamInfo<RomCase> &info) {
      return std::string(info.param.map_mode == 0x21 ? "HiRom" : "LoRom");
    });

}  // namespace
