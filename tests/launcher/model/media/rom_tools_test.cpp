/*
 * Feeds the ROM tools with data built in place and checks digests, patch detection, patch
 * application and the blank memory card. Patch cases join byte lists with cat and run them through
 * patched, which copies the C buffer into Applied and frees it. Patches detected as plain IPS run
 * a second time through snes_rom_patch_apply, so the two engines have to agree on what they accept
 * and produce. The card test reads the formatted file back and checks it frame by frame.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "content/rom_patch.h"
#include "launcher/model/media/rom_tools.h"
#include "tests/content/patch_encoders.h"
#include "tests/host/test_files.h"

using patch_test::Bytes;
using patch_test::bytes;

namespace {

std::string sha1_hex(const std::string& text) {
  uint8_t digest[20];
  lumbra_sha1_compute(text.data(), text.size(), digest);
  char hex[41];
  lumbra_sha1_hex(digest, hex);
  return hex;
}

// Applies with the dispatcher; the output (or "FAIL").
struct Applied {
  bool ok;
  Bytes out;
};
Applied patched(const Bytes& source, const Bytes& patch) {
  // Starts as null, so the free below is harmless if the call fails without setting it.
  uint8_t* out = nullptr;
  size_t size = 0;
  int ok = rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &size);
  // Success is a return of exactly 1. The bytes are copied before the buffer is freed, and on 0
  // the buffer is not read.
  Applied result{ok == 1, ok ? Bytes(out, out + size) : Bytes{}};
  free(out);
  return result;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(RomTools, DigestsMatchPublishedValues) {
  EXPECT_EQ(lumbra_crc32_compute("", 0), 0u);
  EXPECT_EQ(lumbra_crc32_compute("123456789", 9), 0xCBF43926u);
  struct {
    std::string text;
    const char* sha1;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // Prints the length, as one text has a million characters. The 56-character text matters because
  // 56 + 1 + 8 bytes of padding and length exceed 64, which forces a second block.
  for (const auto& c : cases) EXPECT_EQ(sha1_hex(c.text), c.sha1) << c.text.size();
  uint8_t sha256[32];
  lumbra_sha256_compute("abc", 3, sha256);
  EXPECT_EQ(sha256[0], 0xba);
  EXPECT_EQ(sha256[31], 0xad);
}

TEST(RomTools, DetectsFormatsByMagic) {
  struct {
    std::string data;
    int format;
  } cases[] = {
      {"PATCHxxx", kPatchIps}, {"IPS32xxxx", kPatchIps32}, {"BPS1", kPatchBps},  {"PATC", kPatchUnknown},
      {"BPS", kPatchUnknown},  {"UPS1xxxx", kPatchUnknown}, {"IPS3", kPatchUnknown},
  };
  for (const auto& c : cases) {
    // The size is passed along because a shortened mark must not match: PATC, BPS and IPS3 are one
    // byte or more short, while BPS1 is complete at four.
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size()), c.format)
        << c.data;
  }
}

TEST(RomTools, IpsRecordsRunsAndEndings) {
  const Bytes source(16, 0x11);
  // 0x104 is offset 0x100 plus the record's 4 bytes: 16 source bytes, zeros up to 0xFF, then four
  // times 0xAB.
  Bytes grown(0x104, 0);
  std::fill(grown.begin(), grown.begin() + 16, 0x11);
  std::fill(grown.begin() + 0x100, grown.end(), 0xAB);
  // Expected result of the run record: offset 2, size 0 as the mark of a run, length 3, value
  // 0x7E, so bytes 2 to 4 change.
  Bytes run_out = source;
  std::fill(run_out.begin() + 2, run_out.begin() + 5, 0x7E);
  // An IPS record is a 3-byte offset, a 2-byte size and the data, high byte first; IPS32 has a
  // 4-byte offset. The size after the end mark has the same width as the offset, so {0, 0, 4} cuts
  // an IPS result to 4 bytes. The run at 0x04000000 starts exactly at 64 MiB.
  struct Case {
    const char* name;
    Bytes patch;
    bool ok;
    Bytes out;
  } cases[] = {
      {"empty patch copies the source", bytes("PATCHEOF"), true, source},
      {"data past the end zero-fills the gap", cat({bytes("PATCH"), {0, 1, 0, 0, 4, 0xAB, 0xAB, 0xAB, 0xAB}, bytes("EOF")}),
       true, grown},
      {"run record", cat({bytes("PATCH"), {0, 0, 2, 0, 0, 0, 3, 0x7E}, bytes("EOF")}), true, run_out},
      {"a complete record without EOF", cat({bytes("PATCH"), {0, 0, 2, 0, 0, 0, 3, 0x7E}}), false, {}},
      {"EOF then a smaller size truncates", cat({bytes("PATCH"), {0, 0, 2, 0, 0, 0, 3, 0x7E}, bytes("EOF"), {0, 0, 4}}),
       true, Bytes(run_out.begin(), run_out.begin() + 4)},
      {"EOF then a larger size changes nothing", cat({bytes("PATCHEOF"), {0, 1, 0}}), true, source},
      {"EOF then one byte", cat({bytes("PATCHEOF"), {0}}), false, {}},
      {"EOF then two bytes", cat({bytes("PATCHEOF"), {0, 4}}), false, {}},
      {"EOF then four bytes", cat({bytes("PATCHEOF"), {0, 0, 0, 4}}), false, {}},
      {"IPS32 without EEOF", cat({bytes("IPS32"), {0, 0, 0, 2, 0, 0, 0, 3, 0x7E}}), false, {}},
      {"IPS32 EEOF then a four-byte size truncates", cat({bytes("IPS32EEOF"), {0, 0, 0, 4}}), true,
       Bytes(source.begin(), source.begin() + 4)},
      {"IPS32 EEOF then three bytes", cat({bytes("IPS32EEOF"), {0, 0, 4}}), false, {}},
      {"ends inside a record", cat({bytes("PATCH"), {0, 0, 2, 0, 4, 1, 2}}), false, {}},
      {"ends inside a record header", cat({bytes("PATCH"), {0, 0, 2, 0}}), false, {}},
      {"ends inside a run", cat({bytes("PATCH"), {0, 0, 2, 0, 0, 0, 3}}), false, {}},
      {"IPS32 four-byte offset", cat({bytes("IPS32"), {0, 0, 0, 2, 0, 0, 0, 3, 0x7E}, bytes("EEOF")}), true, run_out},
      {"IPS32 offset past 64 MiB fails cleanly", cat({bytes("IPS32"), {0xFF, 0xFF, 0xFF, 0xF0, 0, 1, 9}, bytes("EEOF")}),
       false, {}},
      {"IPS32 run past 64 MiB fails cleanly", cat({bytes("IPS32"), {0x04, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1}, bytes("EEOF")}),
       false, {}},
      {"unknown magic", bytes("PATCX1234EOF"), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Applied a = patched(source, c.patch);
    EXPECT_EQ(a.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(a.out, c.out);
    }
    // The game's own patch engine takes and refuses the same IPS patches.
    if (ips_detect_format(c.patch.data(), c.patch.size()) == kPatchIps) {
      u8* out = nullptr;
      size_t size = 0;
      int status = snes_rom_patch_apply(source.data(), source.size(), c.patch.data(), c.patch.size(),
                                        kRomToolsMaxImage, &out, &size);
      EXPECT_EQ(status == kRomPatchOk, c.ok) << snes_rom_patch_status_text(status);
      // Both conditions are needed: if the engines disagree, the line above has already failed and
      // out may hold nothing to compare.
      if (status == kRomPatchOk && c.ok) {
        EXPECT_EQ(Bytes(out, out + size), c.out);
      }
      free(out);
    }
  }
}

TEST(RomTools, IpsIntoAnEmptySourceGrowsByDoubling) {
  // Offset 0x2000 with 2 data bytes needs 0x2002 bytes from a source of none, and the gap before
  // them must read as zero.
  Bytes patch = cat({bytes("PATCH"), {0, 0x20, 0x00, 0, 2, 1, 2}, bytes("EOF")});
  uint8_t* out = nullptr;
  size_t size = 0;
  // Asserted, because the lines below read through out.
  ASSERT_EQ(ips_apply(nullptr, 0, patch.data(), patch.size(), &out, &size), 1);
  EXPECT_EQ(size, 0x2002u);
  EXPECT_EQ(out[0x2000], 1);
  EXPECT_EQ(out[0x1FFF], 0);
  free(out);
}

TEST(RomTools, BpsRoundTripAndRefusals) {
  Bytes source(4096), target(5000);
  for (size_t i = 0; i < source.size(); i++) source[i] = (uint8_t)(i * 7);
  // The first 3000 bytes are the source shifted by 5, the rest follow another pattern, and the
  // target is longer than the source. Plain copying of the source cannot produce it.
  for (size_t i = 0; i < target.size(); i++) target[i] = i < 3000 ? source[(i + 5) % source.size()] : (uint8_t)i;
  Bytes patch = patch_test::make_bps(source, target);
  Applied good = patched(source, patch);
  ASSERT_TRUE(good.ok);
  EXPECT_EQ(good.out, target);

  Bytes other = source;
  other[0] ^= 1;
  EXPECT_FALSE(patched(other, patch).ok);  // made for another source
  Bytes damaged = patch;
  damaged[damaged.size() / 2] ^= 0x40;
  EXPECT_FALSE(patched(source, damaged).ok);  // patch CRC
  // Claims a target one byte over 64 MiB. The source size and CRC are right, so the refusal cannot
  // come from a wrong source.
  Bytes huge = patch_test::bps_wrap(source.size(), (64u << 20) + 1, {}, {}, lumbra_crc32_compute(source.data(), source.size()), 0);
  EXPECT_FALSE(patched(source, huge).ok);  // past the image bound
  Bytes tiny = bytes("BPS1");
  EXPECT_FALSE(patched(source, tiny).ok);
}

TEST(RomTools, BlankMemoryCardImage) {
  TempDir dir;
  std::string path = dir.Path("card.mcd");
  ASSERT_EQ(lumbra_memcard_format_file(path.c_str()), 0);
  std::string card = TempDir::ReadFile(path);
  ASSERT_EQ(card.size(), 131072u);
  // The card is 1024 frames of 128 bytes, so frame n starts at n * 128.
  auto frame = [&](int n) { return reinterpret_cast<const uint8_t*>(card.data()) + n * 128; };
  // A frame is sealed when its last byte is the XOR of the 127 before it. In frame 0, 'M' ^ 'C' is
  // 0x4D ^ 0x43 = 0x0E.
  auto sealed = [&](int n) {
    uint8_t x = 0;
    for (int i = 0; i < 127; i++) x ^= frame(n)[i];
    return x == frame(n)[127];
  };
  EXPECT_EQ(card.substr(0, 2), "MC");
  EXPECT_EQ(frame(0)[127], 0x0E);
  for (int n = 1; n <= 15; n++) {
    EXPECT_EQ(frame(n)[0], 0xA0);
    EXPECT_EQ(frame(n)[8], 0xFF);
    // Bytes 0 and 8 alone would give 0xA0 ^ 0xFF = 0x5F, so the seal also proves that the
    // remaining bytes XOR to 0xFF.
    EXPECT_EQ(frame(n)[127], 0xA0);
    EXPECT_TRUE(sealed(n));
  }
  for (int n = 16; n <= 35; n++) {
    EXPECT_EQ(frame(n)[3], 0xFF);
    EXPECT_EQ(frame(n)[4], 0x00);
    EXPECT_EQ(frame(n)[127], 0x00);
    EXPECT_TRUE(sealed(n));
  }
  for (int n = 36; n <= 62; n++) EXPECT_EQ(std::string(card, n * 128, 128), std::string(128, '\0'));
  // Frame 63, the last of the first 8192 bytes, repeats frame 0. Everything after it is 0xFF.
  EXPECT_EQ(std::string(card, 63 * 128, 128), std::string(card, 0, 128));
  EXPECT_EQ(card.find_first_not_of('\xFF', 8192), std::string::npos);

  // A missing folder is not created, and both an empty and a null path are refused with the same
  // -1.
  EXPECT_EQ(lumbra_memcard_format_file(dir.Path("missing/card.mcd").c_str()), -1);
  EXPECT_EQ(lumbra_memcard_format_file(""), -1);
  EXPECT_EQ(lumbra_memcard_format_file(nullptr), -1);
}
