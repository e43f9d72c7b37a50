// CRC-32 (IEEE 802.3, zlib's reflected polynomial), SHA-256 and SHA-1
// (FIPS 180-4). The digests come whole or fed in pieces through a context, so
// a large file can be hashed chunk by chunk.
#pragma once
#include <cstring>

#include "base/types.h"

u32 crc32_compute(const void* data, size_t length);
// Advances a raw CRC register: no initial or final inversion.
u32 crc32_update(u32 crc, const void* data, size_t length);

struct Sha256Ctx {
  u32 state[8];
  u8 buffer[64];
  size_t buffered;
  u64 total;
};
void sha256_init(Sha256Ctx* ctx);
void sha256_update(Sha256Ctx* ctx, const void* data, size_t length);
void sha256_final(Sha256Ctx* ctx, u8 out[32]);
void sha256_compute(const void* data, size_t length, u8 out[32]);
void sha256_block(u32 state[8], const u8 block[64]);

struct Sha1Ctx {
  u32 state[5];
  u8 buffer[64];
  size_t buffered;
  u64 total;
};
void sha1_init(Sha1Ctx* ctx);
void sha1_update(Sha1Ctx* ctx, const void* data, size_t length);
void sha1_final(Sha1Ctx* ctx, u8 out[20]);
void sha1_compute(const void* data, size_t length, u8 out[20]);
void sha1_block(u32 state[5], const u8 block[64]);

// Both digests share the Merkle-Damgard frame: whole 64-byte blocks straight
// from the input, the rest kept in the context's buffer.
template <typename BlockFn, typename State>
inline void hash_absorb(State* state, u8 buffer[64], size_t* buffered, const u8* p, size_t length, BlockFn block) {
  if (length == 0) return;
  if (*buffered) {
    size_t take = 64 - *buffered < length ? 64 - *buffered : length;
    memcpy(buffer + *buffered, p, take);
    *buffered += take;
    p += take;
    length -= take;
    if (*buffered < 64) return;
    block(state, buffer);
    *buffered = 0;
  }
  for (; length >= 64; p += 64, length -= 64) block(state, p);
  if (length) memcpy(buffer, p, length);
  *buffered = length;
}

// The final padding: 0x80, zeros, then the bit length big-endian.
template <typename BlockFn, typename State>
inline void hash_pad_be(State* state, u8 buffer[64], size_t buffered, u64 total, BlockFn block) {
  u8 tail[128] = {};
  if (buffered) memcpy(tail, buffer, buffered);
  tail[buffered] = 0x80;
  size_t blocks = buffered > 55 ? 2 : 1;
  u64 bits = total * 8;
  for (int i = 0; i < 8; i++) tail[blocks * 64 - 1 - i] = (u8)(bits >> (8 * i));
  for (size_t i = 0; i < blocks; i++) block(state, tail + i * 64);
}
