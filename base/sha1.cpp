/*
 * Computes SHA-1 digests in one call or in pieces: init, then updates, then final. Shared hash
 * helpers buffer and pad the input and are handed sha1_block, which folds 64 bytes into the
 * five-word state.
 */
#include "base/hash.h"

// Keep n within 1 to 31: n = 0 would shift right by 32, which is undefined.
static inline u32 rotl(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

void sha1_block(u32 state[5], const u8 block[64]) {
  u32 w[80];
  for (int i = 0; i < 16; i++)
    w[i] = (u32)block[i * 4] << 24 | (u32)block[i * 4 + 1] << 16 | (u32)block[i * 4 + 2] << 8 | block[i * 4 + 3];
  for (int i = 16; i < 80; i++) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; i++) {
    u32 f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    u32 t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  // Adding to the old state, modulo 2^32, chains this block to the earlier ones.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void sha1_init(Sha1Ctx* ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xEFCDAB89;
  ctx->state[2] = 0x98BADCFE;
  ctx->state[3] = 0x10325476;
  ctx->state[4] = 0xC3D2E1F0;
  ctx->buffered = 0;
  ctx->total = 0;
}

void sha1_update(Sha1Ctx* ctx, const void* data, size_t length) {
  // Counts bytes over all updates, since the padding encodes the whole message length.
  ctx->total += length;
  hash_absorb(ctx->state, ctx->buffer, &ctx->buffered, static_cast<const u8*>(data), length, sha1_block);
}

// Padding alters the context's own state, so run sha1_init before hashing another message.
void sha1_final(Sha1Ctx* ctx, u8 out[20]) {
  hash_pad_be(ctx->state, ctx->buffer, ctx->buffered, ctx->total, sha1_block);
  for (int i = 0; i < 5; i++) {
    out[i * 4] = (u8)(ctx->state[i] >> 24);
    out[i * 4 + 1] = (u8)(ctx->state[i] >> 16);
    out[i * 4 + 2] = (u8)(ctx->state[i] >> 8);
    out[i * 4 + 3] = (u8)ctx->state[i];
  }
}

void sha1_compute(const void* data, size_t length, u8 out[20]) {
  Sha1Ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, data, length);
  sha1_final(&ctx, out);
}
