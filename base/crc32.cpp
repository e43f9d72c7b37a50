#include "base/hash.h"

#include <mutex>

static u32 s_crc_table[256];
static std::once_flag s_crc_once;

static void crc32_build_table() {
  for (u32 i = 0; i < 256; i++) {
    u32 c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    s_crc_table[i] = c;
  }
}

u32 crc32_update(u32 crc, const void* data, size_t length) {
  std::call_once(s_crc_once, crc32_build_table);
  const u8* p = static_cast<const u8*>(data);
  for (size_t i = 0; i < length; i++) crc = s_crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

u32 crc32_compute(const void* data, size_t length) {
  if (length == 0) return 0;
  return crc32_update(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}
