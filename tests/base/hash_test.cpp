/*
 * Compares the hash functions with known digests and their streaming forms with the one-shot
 * calls. SHA-256 and CRC-32 are held to fixed values, while SHA-1 is only checked against its own
 * one-shot result. The CRC register is passed from call to call by the caller, who also does the
 * inversions; the two SHA contexts go through init, update and final in that order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/hash.h"

static std::string hex(const u8* d, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

static std::string sha256_hex(const std::string& msg) {
  u8 out[32];
  sha256_compute(msg.data(), msg.size(), out);
  return hex(out, 32);
}

TEST(Sha256, PublishedVectors) {
  struct Case {
    std::string msg;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(sha256_hex(c.msg), c.digest) << "length " << c.msg.size();
}

// Padding adds a marker byte and an eight-byte length: 55 + 1 + 8 fills a 64-byte block exactly,
// and 56 is one byte too many.
TEST(Sha256, PaddingBoundaries) {
  // 55 bytes fit the length in one final block; 56 and 64 need a second one.
  EXPECT_EQ(sha256_hex(std::string(55, 'a')), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
  EXPECT_EQ(sha256_hex(std::string(56, 'a')), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
  EXPECT_EQ(sha256_hex(std::string(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

TEST(Crc32, KnownValues) {
  EXPECT_EQ(crc32_compute("", 0), 0u);
  EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_compute("abc", 3), 0x352441C2u);
  std::string a(1000000, 'a');
  EXPECT_EQ(crc32_compute(a.data(), a.size()), 0xDC25BFBCu);
  // A single zero byte shows that the register starts at all ones; from a zero start it would stay
  // zero.
  u8 zero = 0;
  EXPECT_EQ(crc32_compute(&zero, 1), 0xD202EF8Du);
}

TEST(Crc32, RawUpdateHasNoInversions) {
  const char* msg = "123456789";
  // Starting from 0 instead of all ones gives another result even after the final inversion, so
  // crc32_update can't be adding the starting value itself.
  u32 raw = crc32_update(0, msg, 9);
  EXPECT_NE(raw ^ 0xFFFFFFFFu, crc32_compute(msg, 9));
  // Split updates chain to the same register as one pass.
  EXPECT_EQ(crc32_update(crc32_update(0xFFFFFFFFu, msg, 4), msg + 4, 5) ^ 0xFFFFFFFFu, 0xCBF43926u);
  EXPECT_EQ(crc32_update(0x1234u, msg, 0), 0x1234u);
}

// A digest fed in pieces of any size equals the digest of the whole.
TEST(HashStreams, PiecesGiveTheWholeDigest) {
  std::string data(1000, '\0');
  // Neighbouring 64-byte blocks differ under this pattern, so a block that is skipped or hashed
  // twice changes the digest.
  for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 31 + 7);
  u8 whole256[32], whole1[20];
  sha256_compute(data.data(), data.size(), whole256);
  sha1_compute(data.data(), data.size(), whole1);
  // The sizes lie below, at and just past the 64-byte block, and 200 spans several blocks with a
  // remainder.
  for (size_t piece : {1, 3, 55, 63, 64, 65, 200, 999}) {
    SCOPED_TRACE(piece);
    Sha256Ctx a;
    Sha1Ctx b;
    sha256_init(&a);
    sha1_init(&b);
    u32 crc = 0xFFFFFFFFu;
    for (size_t at = 0; at < data.size(); at += piece) {
      // The last piece may be shorter: pieces of 3 reach 999 and leave one byte.
      size_t n = std::min(piece, data.size() - at);
      sha256_update(&a, data.data() + at, n);
      sha1_update(&b, data.data() + at, n);
      crc = crc32_update(crc, data.data() + at, n);
    }
    u8 got256[32], got1[20];
    sha256_final(&a, got256);
    sha1_final(&b, got1);
    EXPECT_EQ(hex(got256, 32), hex(whole256, 32));
    EXPECT_EQ(hex(got1, 20), hex(whole1, 20));
    EXPECT_EQ(crc ^ 0xFFFFFFFFu, crc32_compute(data.data(), data.size()));
  }
}
