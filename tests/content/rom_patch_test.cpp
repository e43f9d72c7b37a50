/*
 * Drives snes_rom_patch_apply with hand-built and generated IPS and BPS patches and compares the
 * status and image with expected ones. For IPS, ips() joins the tag with parts from record(),
 * run() and eof(); the BPS tests and the random images use the shared encoders. Most calls go
 * through run_patch(), which checks the output pointer and size for both outcomes, copies the
 * image and frees the buffer. Tables cover the borders of each format, random images make a round
 * trip through both, and damaged patches must still give a known status.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "content/rom_patch.h"
#include "tests/content/patch_encoders.h"

using namespace patch_test;

namespace {

// Outcome of one call. The bare status numbers in the tables mean 0 ok, 1 malformed, 2 wrong
// source, 3 bad result checksum, 4 over the limit and 5 out of memory. The image stays empty
// unless the status is 0.
struct Result {
  int status;
  Bytes image;
};

Result run_patch(const Bytes& source, const Bytes& patch, size_t max_size = 0x1000000) {
  // The outputs start with junk, so a failing call passes only if it really resets them to null
  // and 0.
  u8* out = reinterpret_cast<u8*>(1);
  size_t size = 99;
  static const u8 nothing = 0;  // an empty source is given, not missing
  int status = snes_rom_patch_apply(source.empty() ? &nothing : source.data(), source.size(), patch.data(), patch.size(), max_size, &out, &size);
  Result r{status, {}};
  if (status == 0) {
    // Holds for an empty image too: a patch that truncates to nothing must still return a buffer
    // the caller can free.
    EXPECT_NE(out, nullptr);
    r.image.assign(out, out + size);
    // The caller owns the returned buffer and releases it with free(), so the bytes are copied out
    // first.
    std::free(out);
  } else {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(size, 0u);
  }
  return r;
}

// Values wrap after 255; each byte of a short image tells its own position, which makes a shifted
// or misplaced write visible.
Bytes counting(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = (u8)i;
  return b;
}

Bytes ips(std::initializer_list<Bytes> parts) {
  Bytes out = bytes("PATCH");
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Layout is a 3-byte offset, a 2-byte length and the data. The data must not be empty, because a
// length of 0 marks a run record.
Bytes record(u32 offset, const std::string& data) {
  Bytes r;
  put_be(r, offset, 3);
  put_be(r, (u32)data.size(), 2);
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

// The zero length tells the reader that a 2-byte repeat count and one fill byte follow instead of
// data.
Bytes run(u32 offset, u32 count, u8 fill) {
  Bytes r;
  put_be(r, offset, 3);
  put_be(r, 0, 2);
  put_be(r, count, 2);
  r.push_back(fill);
  return r;
}

// With trailing == 3 the value follows as a 3-byte truncation size. Other positive counts append
// that many zero bytes, which makes the malformed endings, and the default appends nothing.
Bytes eof(int trailing = -1, u32 value = 0) {
  Bytes r = bytes("EOF");
  if (trailing == 3) put_be(r, value, 3);
  for (int i = 0; i < trailing && trailing != 3; i++) r.push_back(0);
  return r;
}

// Overwrites bytes at the given position in a copy of base, growing it with zeros when the data
// reaches past the end: 16 bytes with "xy" at 30 become 32.
Bytes with(Bytes base, size_t at, const std::string& data) {
  if (base.size() < at + data.size()) base.resize(at + data.size());
  std::memcpy(base.data() + at, data.data(), data.size());
  return base;
}

}  // namespace

TEST(RomPatch, DetectAndStatusTexts) {
  struct Case {
    std::string data;
    int kind;
  } cases[] = {
      {"PATCHEOF", 1}, {"PATCHEO", 0}, {"BPS1" + std::string(12, '\0'), 2}, {"BPS1" + std::string(11, '\0'), 0},
      {"PATCH", 0},    {"", 0},        {"UPS1" + std::string(12, '\0'), 0},
  };
  // The sizes sit on both sides of each minimum: 8 bytes for IPS and 16 for BPS. A tag on a
  // shorter patch is not enough to be recognised.
  for (const Case& c : cases) {
    Bytes b = bytes(c.data);
    EXPECT_EQ(snes_rom_patch_detect(b.data(), b.size()), c.kind) << c.data;
  }
  // The length claims 100 bytes, so the null pointer itself must be what decides the answer.
  EXPECT_EQ(snes_rom_patch_detect(nullptr, 100), kRomPatchNone);
  const char* texts[] = {"ok",
                         "patch is not a valid IPS or BPS file",
                         "patch was made for a different source ROM",
                         "patched result failed its own checksum",
                         "patched result exceeds the size limit",
                         "out of memory",
                         "unknown patch error"};
  // Code 6 is one past the last real status and must get the fallback text, as must the negative
  // code below.
  for (int code = 0; code < 7; code++) EXPECT_STREQ(snes_rom_patch_status_text(code), texts[code]);
  EXPECT_STREQ(snes_rom_patch_status_text(-1), "unknown patch error");
}

TEST(RomPatch, MissingArgumentsClearTheGivenOutputs) {
  Bytes source = counting(16), patch = ips({eof()});
  u8* out = reinterpret_cast<u8*>(1);
  size_t size = 5;
  // A size limit of 0 counts as a missing argument, not as a limit that was exceeded.
  EXPECT_EQ(snes_rom_patch_apply(source.data(), 16, patch.data(), patch.size(), 0, &out, &size), kRomPatchMalformed);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(size, 0u);
  out = reinterpret_cast<u8*>(1);
  EXPECT_EQ(snes_rom_patch_apply(nullptr, 16, patch.data(), patch.size(), 64, &out, &size), kRomPatchMalformed);
  EXPECT_EQ(out, nullptr);
  size = 5;
  // Patch and image pointer are both null here; the size must be cleared all the same, so each
  // output is handled on its own.
  EXPECT_EQ(snes_rom_patch_apply(source.data(), 16, nullptr, 0, 64, nullptr, &size), kRomPatchMalformed);
  EXPECT_EQ(size, 0u);
  out = reinterpret_cast<u8*>(1);
  EXPECT_EQ(snes_rom_patch_apply(source.data(), 16, patch.data(), patch.size(), 64, &out, nullptr), kRomPatchMalformed);
  EXPECT_EQ(out, nullptr);
}

TEST(RomPatch, IpsEdgeCases) {
  const Bytes src = counting(16);
  Bytes grown = src;
  // The record at 20 writes two bytes, so the image grows from 16 to 22 and bytes 16 to 19 become
  // the zero gap.
  grown.resize(22, 0);
  grown[20] = 'A';
  grown[21] = 'B';
  Bytes filled = src;
  std::memset(filled.data() + 2, 0xAA, 4);
  // Offset 30 plus two bytes ends exactly at the limit of 32 and is accepted. The same data at 31
  // would end at 33, which gives status 4.
  Bytes at_limit = with(src, 30, "xy");
  at_limit[16] = at_limit[17] = 0;
  struct Case {
    const char* name;
    Bytes source, patch;
    size_t max;
    int status;
    Bytes image;
  } cases[] = {
      {"tag and EOF only", src, ips({eof()}), 64, 0, src},
      {"record in place", src, ips({record(1, "hi"), eof()}), 64, 0, with(src, 1, "hi")},
      {"record past the end leaves a zero gap", src, ips({record(20, "AB"), eof()}), 64, 0, grown},
      {"run record", src, ips({run(2, 4, 0xAA), eof()}), 64, 0, filled},
      {"run record of count 0", src, ips({run(2, 0, 0xAA), eof()}), 64, 1, {}},
      {"larger truncation size changes nothing", src, ips({eof(3, 0x100)}), 64, 0, src},
      {"smaller truncation size cuts", src, ips({eof(3, 8)}), 64, 0, counting(8)},
      {"one byte after EOF", src, ips({eof(1)}), 64, 1, {}},
      {"two bytes after EOF", src, ips({eof(2)}), 64, 1, {}},
      {"four bytes after EOF", src, ips({eof(4)}), 64, 1, {}},
      {"record ending at the limit", src, ips({record(30, "xy"), eof()}), 32, 0, at_limit},
      {"record one past the limit", src, ips({record(31, "xy"), eof()}), 32, 4, {}},
      {"run past the limit", src, ips({run(30, 3, 1), eof()}), 32, 4, {}},
      {"source above the limit before any record", src, bytes("PATCH\xff\xff\xff"), 8, 4, {}},
      {"patch of seven bytes", src, bytes("PATCHEO"), 64, 1, {}},
      {"BPS tag on a short patch", src, bytes("BPS1\0\0\0\0\0\0\0\0"), 64, 1, {}},
      {"record data cut short", src, ips({Bytes{0, 0, 1, 0, 5, 'A', 'B'}}), 64, 1, {}},
      {"record header cut short", src, ips({Bytes{0, 0, 1, 0}}), 64, 1, {}},
      {"run record cut short", src, ips({Bytes{0, 0, 1, 0, 0, 0, 4}}), 64, 1, {}},
      {"no EOF after a record", src, ips({record(0, "z")}), 64, 1, {}},
      {"empty source", {}, ips({record(2, "q"), eof()}), 64, 0, Bytes{0, 0, 'q'}},
      {"truncated to nothing", src, ips({eof(3, 0)}), 64, 0, {}},
  };
  // The 8-byte patch with no EOF expects status 4, not 1: a 16-byte source over the limit of 8 is
  // refused before records are read.
  for (const Case& c : cases) {
    Result r = run_patch(c.source, c.patch, c.max);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.image, c.image) << c.name;
  }
}

TEST(RomPatch, BpsEdgeCases) {
  const Bytes src = bytes("ABCDEFGH");
  const Bytes none;
  // One metadata byte keeps the smallest cases above the five-byte action region.
  auto make = [&](u64 target_size, const Bytes& actions, const Bytes& target, const Bytes& meta = bytes("m")) {
    // The source checksum is that of src whatever source a case applies the patch to, which is how
    // the wrong-source cases reach status 2. The target checksum covers the bytes given, so "ABCE"
    // with actions that produce "ABCD" gives status 3.
    return bps_wrap(src.size(), target_size, meta, actions, crc(src), crc(target));
  };
  // Kinds are 0 source read, 1 target read, 2 source copy and 3 target copy. The list needs one
  // step for each copy, in order, and a literal at least as long as each target read.
  auto acts = [](std::initializer_list<std::pair<int, u64>> list, std::initializer_list<i64> steps = {},
                 const std::string& literal = "") {
    // Each action followed by its step (copies) or the literal (reads of the patch).
    Bytes b;
    auto step = steps.begin();
    for (auto [kind, length] : list) {
      put_action(b, kind, length);
      if (kind == 1) b.insert(b.end(), literal.begin(), literal.begin() + (long)length);
      // A step is relative to where the last copy of that kind ended. Steps 5 and -6 with lengths
      // of 3 read FGH from 5 to 7, leave the position at 8, then go back to 2 and read CDE.
      if (kind >= 2) put_step(b, *step++);
    }
    return b;
  };
  Bytes wrong_source = bytes("ABCDEFGX");
  // A BPS number ends at the byte with its high bit set. Here only the last byte has it, so the
  // reader has to give up on the length.
  Bytes ten_byte_number = {0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
  // Built by hand because acts() would copy nine bytes out of the literal. The action asks for
  // nine while only two follow it.
  Bytes read_nine;
  put_action(read_nine, 1, 9);
  read_nine.insert(read_nine.end(), {'W', 'X'});
  // The target size is 9 as well, so the read fits the target and only the end of the action
  // region can stop it.
  Bytes overlong_read = make(9, read_nine, bytes("WX"));
  struct Case {
    const char* name;
    Bytes source, patch;
    size_t max;
    int status;
    Bytes image;
  } cases[] = {
      {"source read", src, make(4, acts({{0, 4}}), bytes("ABCD")), 64, 0, bytes("ABCD")},
      {"overlapping target copy repeats a pattern", src,
       make(8, acts({{1, 2}, {3, 6}}, {0}, "XY"), bytes("XYXYXYXY")), 64, 0, bytes("XYXYXYXY")},
      {"target copy one byte behind repeats it", src, make(6, acts({{1, 1}, {3, 5}}, {0}, "Z"), bytes("ZZZZZZ")), 64,
       0, bytes("ZZZZZZ")},
      {"target copy at the output position", src, make(3, acts({{1, 1}, {3, 2}}, {1}, "Z"), bytes("ZZZ")), 64, 1,
       none},
      {"negative source copy reads backwards", src,
       make(6, acts({{2, 3}, {2, 3}}, {5, -6}), bytes("FGHCDE")), 64, 0, bytes("FGHCDE")},
      {"source copy below the start", src, make(2, acts({{2, 2}}, {-1}), bytes("AB")), 64, 1, none},
      {"source copy past the end", src, make(4, acts({{2, 4}}, {6}), bytes("GHAB")), 64, 1, none},
      {"source read past the source", src, make(10, acts({{0, 10}}), bytes("ABCDEFGH\0\0")), 64, 1, none},
      {"target read past the actions", src, overlong_read, 64, 1, none},
      {"action longer than the target left", src, make(2, acts({{0, 3}}), bytes("ABC")), 64, 1, none},
      {"actions end before the target is complete", src, make(6, acts({{0, 4}}), bytes("ABCD")), 64, 1, none},
      {"target CRC-32 wrong", src, make(4, acts({{0, 4}}), bytes("ABCE")), 64, 3, none},
      {"other source of the same size", wrong_source, make(4, acts({{0, 4}}), bytes("ABCD")), 64, 2, none},
      {"other source size", bytes("ABCDEFG"), make(4, acts({{0, 4}}), bytes("ABCD")), 64, 2, none},
      {"target above the limit", src, make(8, acts({{0, 8}}), src), 7, 4, none},
      {"metadata is skipped", src, make(4, acts({{0, 4}}), bytes("ABCD"), bytes("<meta>")), 64, 0, bytes("ABCD")},
      {"metadata longer than the patch", src, [&] {
         Bytes p = make(4, acts({{0, 4}}), bytes("ABCD"));
         // Tag, source size and target size take bytes 0 to 5, as both sizes fit in one byte, so
         // byte 6 holds the metadata length.
         p[6] = 0xC0;  // metadata length 64
         // Without a new patch checksum the case would fail on that checksum, also with status 1,
         // and never test the length.
         bps_reseal(p);
         return p;
       }(),
       64, 1, none},
      {"number of ten bytes", src, make(1, ten_byte_number, bytes("A")), 64, 1, none},
      {"action region under five bytes", {}, bps_wrap(0, 0, {}, {}, 0, 0), 64, 1, none},
  };
  for (const Case& c : cases) {
    Result r = run_patch(c.source, c.patch, c.max);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.image, c.image) << c.name;
  }
}

TEST(RomPatch, BpsWithAnyByteChangedFailsItsPatchChecksum) {
  const Bytes src = counting(64);
  Bytes target = src;
  target[10] ^= 0xFF;
  target.insert(target.end(), 20, 7);
  Bytes patch = make_bps(src, target, bytes("metadata"));
  // The intact patch has to work first, or the failures below would prove nothing about the
  // changed byte.
  ASSERT_EQ(run_patch(src, patch).image, target);
  // Starts behind the four-byte tag, so each broken patch is still taken for BPS.
  for (size_t i = 4; i < patch.size(); i++) {
    Bytes broken = patch;
    broken[i] ^= 0x01;
    // Status 1 is required even where the flipped bit lies in the stored source or target
    // checksum, so the patch's own checksum must be judged before those two.
    EXPECT_EQ(run_patch(src, broken).status, 1) << "byte " << i;
  }
}

TEST(RomPatch, RandomImagesRoundTripThroughBothFormats) {
  // The fixed seed makes each run use the same images, so a reported round number can be
  // reproduced.
  std::mt19937 rng(1234);
  BpsStats stats;
  int run_records = 0;
  for (int round = 0; round < 150; round++) {
    Bytes source(rng() % 3000);
    for (u8& b : source) b = (u8)rng();
    // Every tenth round halves the image, so shrinking, which IPS can express only by its
    // truncation size, is sure to be covered.
    size_t target_size = round % 10 == 0 ? source.size() / 2 : rng() % 4000;
    Bytes target = mutate(source, rng, target_size);
    Bytes meta = round % 3 ? Bytes{} : bytes("author=test");

    Result viaBps = run_patch(source, make_bps(source, target, meta, &stats));
    EXPECT_EQ(viaBps.status, 0) << "round " << round;
    EXPECT_EQ(viaBps.image, target) << "round " << round;
    Result viaIps = run_patch(source, make_ips(source, target, &run_records));
    EXPECT_EQ(viaIps.status, 0) << "round " << round;
    EXPECT_EQ(viaIps.image, target) << "round " << round;
  }
  // The random images must have driven every kind of action.
  EXPECT_GT(stats.source_read, 0);
  // A kind of action that the encoder never produced would leave its decoder path untested while
  // every round still passed.
  EXPECT_GT(stats.target_read, 0);
  EXPECT_GT(stats.source_copy, 0);
  EXPECT_GT(stats.target_copy, 0);
  EXPECT_GT(stats.negative_steps, 0);
  EXPECT_GT(run_records, 0);
}

TEST(RomPatch, ImageGrowsPastItsFirstCapacity) {
  Bytes source = counting(100);
  Bytes target = source;
  // 98309 bytes, far above the 100-byte source, with a non-zero last byte so that the end of the
  // image is really written.
  target.resize(0x8000 * 3 + 5, 0);
  target.back() = 9;
  Result r = run_patch(source, make_ips(source, target));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.image, target);
  // The limit caps the growth even when it is no power of two.
  EXPECT_EQ(run_patch(source, make_ips(source, target), target.size()).image, target);
  // One byte less than the image needs must be refused, not cut.
  EXPECT_EQ(run_patch(source, make_ips(source, target), target.size() - 1).status, 4);
}

// Damaged patches must fail cleanly (run under the sanitizers).
TEST(RomPatch, FuzzedPatchesFailCleanly) {
  std::mt19937 rng(99);
  int applied = 0, refused = 0;
  for (int round = 0; round < 400; round++) {
    Bytes source(1 + rng() % 300);
    for (u8& b : source) b = (u8)rng();
    Bytes target = mutate(source, rng, rng() % 400);
    const Bytes originals[2] = {make_bps(source, target), make_ips(source, target)};
    for (int kind = 0; kind < 2; kind++) {
      for (int attempt = 0; attempt < 10; attempt++) {
        Bytes patch = originals[kind];
        int changes = 1 + rng() % 4;
        for (int k = 0; k < changes; k++) {
          // The first four bytes stay whole, so a BPS patch keeps its tag and the damage lands
          // behind it.
          size_t at = 4 + rng() % (patch.size() - 4);
          switch (rng() % 3) {
            case 0: patch[at] = (u8)rng(); break;
            case 1: patch[at] ^= 0x80; break;
            // Cuts the patch at the chosen place but never below 16 bytes, the smallest size
            // recognised as BPS; a shorter IPS patch grows with zeros instead. It also keeps the
            // range of the next pick above zero.
            default: patch.resize(at > 16 ? at : 16); break;
          }
        }
        // Renews the checksum so that the damage reaches the header and action decoding and is not
        // turned away at the first check.
        if (kind == 0) bps_reseal(patch);
        // Targets have up to 399 bytes, so limits from 1 to 1024 fall on both sides of the needed
        // size.
        size_t limit = 1 + rng() % 1024;
        u8* out = nullptr;
        size_t size = 0;
        int status =
            snes_rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), limit, &out, &size);
        ASSERT_GE(status, 0);
        ASSERT_LE(status, 5);
        if (status == 0) {
          ASSERT_NE(out, nullptr);
          ASSERT_LE(size, limit);
          applied++;
        } else {
          ASSERT_EQ(out, nullptr);
          refused++;
        }
        // The pointer is null after a refusal, and free() accepts that.
        std::free(out);
      }
    }
  }
  // Both outcomes must occur, or the loop would have exercised only one side of the decoder.
  EXPECT_GT(applied, 0);
  EXPECT_GT(refused, 0);
}
