/*
 * Exercises the BPS patcher on patches that the encoders build in memory. A good patch must
 * rebuild the target exactly, while a damaged patch or a changed source must give a null result.
 * Most checks go through one helper that copies the returned buffer into a vector and then frees
 * it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/startup/bps_patch.h"
#include "tests/content/patch_encoders.h"

using namespace patch_test;

namespace {

// Since 13 is odd, the 256 bytes hold every byte value once, so data taken from a wrong offset
// shows; index 20 gives 260, stored as 4.
Bytes source_image() {
  Bytes b(256);
  for (size_t i = 0; i < b.size(); i++) b[i] = (u8)(i * 13);
  return b;
}

// The patched image, or an empty vector with failed set.
Bytes apply_bps(const Bytes& source, const Bytes& patch, bool* failed, size_t* target_size = nullptr) {
  size_t size = 0;
  u8* out = ApplyBps(source.data(), source.size(), patch.data(), patch.size(), target_size ? target_size : &size);
  *failed = out == nullptr;
  Bytes image;
  // The length is read from whichever variable ApplyBps was given to fill, the caller's or the
  // local one.
  if (out) image.assign(out, out + (target_size ? *target_size : size));
  std::free(out);
  return image;
}

}  // namespace

TEST(HostBps, Crc32) {
  EXPECT_EQ(crc32(reinterpret_cast<const u8*>("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(crc32(nullptr, 0), 0u);
  EXPECT_EQ(crc32(reinterpret_cast<const u8*>("a"), 1), 0xE8B7BE43u);
}

TEST(HostBps, AppliesAndRefuses) {
  const Bytes source = source_image();
  Bytes target = source;
  // 256 bytes less 30 plus 50 makes a target of 276, with unchanged source data at shifted
  // offsets.
  target.erase(target.begin() + 10, target.begin() + 40);
  target.insert(target.begin() + 100, 50, 0x5A);
  Bytes patch = make_bps(source, target);
  bool failed = true;
  EXPECT_EQ(apply_bps(source, patch, &failed), target);
  EXPECT_FALSE(failed);
  // Metadata changes nothing.
  EXPECT_EQ(apply_bps(source, make_bps(source, target, bytes("{\"by\":\"x\"}")), &failed), target);

  Bytes flipped = patch;
  flipped[flipped.size() / 2] ^= 0x10;
  apply_bps(source, flipped, &failed);
  EXPECT_TRUE(failed) << "one flipped byte";

  Bytes other = source;
  other[0] ^= 1;
  apply_bps(other, patch, &failed);
  EXPECT_TRUE(failed) << "patch made for another source";

  Bytes no_magic = patch;
  no_magic[0] = 'U';
  apply_bps(source, no_magic, &failed);
  EXPECT_TRUE(failed) << "wrong magic";
  apply_bps(source, Bytes(patch.begin(), patch.begin() + 10), &failed);
  EXPECT_TRUE(failed) << "shorter than a footer";
  EXPECT_EQ(ApplyBps(nullptr, source.size(), patch.data(), patch.size(), nullptr), nullptr);
  EXPECT_EQ(ApplyBps(source.data(), source.size(), nullptr, 0, nullptr), nullptr);
}

TEST(HostBps, TargetSizeIsStoredOnceTheHeaderIsRead) {
  const Bytes source = source_image();
  Bytes wrong_target = source;
  // The target checksum covers filler bytes of 1 while the actions write 2, so the refusal comes
  // after the header has given the size.
  wrong_target.resize(300, 1);
  Bytes actions;
  put_action(actions, 0, 256);
  put_action(actions, 1, 44);
  actions.insert(actions.end(), 44, 2);  // builds 300 bytes, not wrong_target
  Bytes patch = bps_wrap(256, 300, {}, actions, crc(source), crc(wrong_target));
  size_t target_size = 0;
  bool failed = false;
  apply_bps(source, patch, &failed, &target_size);
  EXPECT_TRUE(failed);
  EXPECT_EQ(target_size, 300u);
}
