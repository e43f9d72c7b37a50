// CRC-32 (IEEE 802.3, zlib's reflected polynomial) and SHA-256 (FIPS 180-4).
#pragma once
#include "base/types.h"

u32 crc32_compute(const void* data, size_t length);
// Advances a raw CRC register: no initial or final inversion.
u32 crc32_update(u32 crc, const void* data, size_t length);

void sha256_compute(const void* data, size_t length, u8 out[32]);
void sha256_block(u32 state[8], const u8 block[64]);
