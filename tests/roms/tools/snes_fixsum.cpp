// snes-fixsum IN OUT lorom|hirom
//
// Finishes a linked test ROM image: checks that the internal header agrees
// with the image (map mode for the layout, ROM size byte for the file size)
// and writes the checksum and its complement, then saves the result to OUT.
// A header that disagrees fails the build rather than producing a ROM that a
// loader would misdetect.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr size_t kLoRomHeader = 0x7FC0;
constexpr size_t kHiRomHeader = 0xFFC0;
// Offsets inside the 64-byte header block at $FFC0.
constexpr size_t kMapMode = 0x15;
constexpr size_t kRomSize = 0x17;
constexpr size_t kComplement = 0x1C;
constexpr size_t kChecksum = 0x1E;

int fail(const char *what) {
  std::fprintf(stderr, "snes-fixsum: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4 || (std::strcmp(argv[3], "lorom") != 0 && std::strcmp(argv[3], "hirom") != 0))
    return fail("usage: snes-fixsum IN OUT lorom|hirom");
  bool hirom = std::strcmp(argv[3], "hirom") == 0;

  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return fail("cannot open input");
  std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  size_t size = rom.size();
  size_t min_size = hirom ? 0x10000 : 0x8000;
  if (size < min_size || (size & (size - 1)) != 0)
    return fail("image size must be a power of two of at least one bank");

  uint8_t *hdr = rom.data() + (hirom ? kHiRomHeader : kLoRomHeader);
  // Bit 4 is the FastROM flag; the rest names the layout ($23: the SA-1's
  // board, laid out as LoROM).
  uint8_t map = hdr[kMapMode] & 0xEF;
  if (hirom ? map != 0x21 : map != 0x20 && map != 0x23)
    return fail("map mode byte does not match the layout");
  if (hdr[kRomSize] > 16 || (size_t(1024) << hdr[kRomSize]) != size)
    return fail("ROM size byte does not match the image size");

  hdr[kComplement] = 0xFF;
  hdr[kComplement + 1] = 0xFF;
  hdr[kChecksum] = 0;
  hdr[kChecksum + 1] = 0;
  uint16_t sum = 0;
  for (uint8_t b : rom) sum = uint16_t(sum + b);
  uint16_t complement = sum ^ 0xFFFF;
  hdr[kComplement] = uint8_t(complement);
  hdr[kComplement + 1] = uint8_t(complement >> 8);
  hdr[kChecksum] = uint8_t(sum);
  hdr[kChecksum + 1] = uint8_t(sum >> 8);

  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(rom.data()), std::streamsize(rom.size()));
  if (!out.flush()) {
    std::remove(argv[2]);
    return fail("cannot write output");
  }
  return 0;
}
