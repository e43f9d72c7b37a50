#include "base/hash.h"

#include <array>

// Built by the compiler: any thread may hash at any time, first call included.
static constexpr std::array<u32, 256> kCrcTable = [] {
  std::array<u32, 256> table{};
  for (u32 i = 0; i < 256; i++) {
    u32 c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}();

u32 crc32_update(u32 crc, const void* data, size_t length) {
  const u8* p = static_cast<const u8*>(data);
  for (size_t i = 0; i < length; i++) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

u32 crc32_compute(const void* data, size_t length) {
  if (length == 0) return 0;
  return crc32_update(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}
