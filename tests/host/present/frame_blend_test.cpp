// Frame blend and flash guard over small synthetic frames.
#include <gtest/gtest.h>

#include <vector>

#include "host/present/frame_blend.h"

namespace {
// Rows are packed without padding, so the byte pitch that goes with such a frame is w * 4: 16 for
// four columns, 32 for eight.
std::vector<u32> frame(int w, int h, u32 pixel) { return std::vector<u32>((size_t)w * h, pixel); }
u32 grey(u32 v) { return v << 16 | v << 8 | v; }
u32 red(u32 v) { return v << 16; }
}  // namespace

TEST(FrameBlend, FirstFrameStoresThenBlends) {
  RecompFrameBlend* b = recomp_frame_blend_create();
  auto a = frame(4, 2, 0x00FF0000);
  EXPECT_EQ(recomp_frame_blend_apply(b, a.data(), 4, 2, 16), 0);
  EXPECT_EQ(a[0], 0x00FF0000u);
  auto z = frame(4, 2, 0);
  EXPECT_EQ(recomp_frame_blend_apply(b, z.data(), 4, 2, 16), 1);
  // Each channel is averaged and rounded down: (255 + 0) / 2 = 127, which is 0x7F.
  EXPECT_EQ(z[0], 0x007F0000u);
  // Holding: averaged with the stored (unblended) frame, the store unchanged.
  auto again = frame(4, 2, 0x00FF0000);
  // The store holds the raw black frame, so red averages to 0x7F again; had the blended 0x7F been
  // stored, the result would be 0xBF.
  EXPECT_EQ(recomp_frame_blend_apply_holding(b, again.data(), 4, 2, 16), 1);
  EXPECT_EQ(again[0], 0x007F0000u);
  recomp_frame_blend_reset(b);
  auto c = frame(4, 2, 0x00000080);
  // After a reset the holding call has nothing to average with and stores nothing either, which is
  // why the plain call after it still counts as a first frame.
  EXPECT_EQ(recomp_frame_blend_apply_holding(b, c.data(), 4, 2, 16), 0);
  EXPECT_EQ(recomp_frame_blend_apply(b, c.data(), 4, 2, 16), 0);
  EXPECT_EQ(c[0], 0x00000080u);
  recomp_frame_blend_destroy(b);
}

TEST(FrameBlend, SizeChangesAndRefusals) {
  RecompFrameBlend* b = recomp_frame_blend_create();
  auto a = frame(4, 2, 0x10);
  recomp_frame_blend_apply(b, a.data(), 4, 2, 16);
  auto big = frame(8, 2, 0x20);
  EXPECT_EQ(recomp_frame_blend_apply_holding(b, big.data(), 8, 2, 32), 0);  // size change: nothing stored
  EXPECT_EQ(recomp_frame_blend_apply(b, big.data(), 8, 2, 32), 0);
  EXPECT_EQ(big[0], 0x20u);
  // A pitch wider than the row works; the bytes past the row stay.
  std::vector<u32> padded = {0x40, 0x40, 0xDEAD, 0x40, 0x40, 0xBEEF};
  recomp_frame_blend_reset(b);
  // A pitch of 12 bytes is three words a row: two pixels and one word of padding.
  recomp_frame_blend_apply(b, padded.data(), 2, 2, 12);
  std::vector<u32> padded2 = {0x00, 0x00, 0x1111, 0x00, 0x00, 0x2222};
  EXPECT_EQ(recomp_frame_blend_apply(b, padded2.data(), 2, 2, 12), 1);
  EXPECT_EQ(padded2, (std::vector<u32>{0x20, 0x20, 0x1111, 0x20, 0x20, 0x2222}));
  // Zero width, zero height, and a pitch one byte short of the 4 * 4 = 16 that a row needs.
  for (auto [w, h, pitch] : {std::tuple{0, 2, 16}, {4, 0, 16}, {4, 2, 15}}) EXPECT_EQ(recomp_frame_blend_apply(b, a.data(), w, h, pitch), 0);
  EXPECT_EQ(recomp_frame_blend_apply(nullptr, a.data(), 4, 2, 16), 0);
  EXPECT_EQ(recomp_frame_blend_apply(b, nullptr, 4, 2, 16), 0);
  recomp_frame_blend_destroy(b);
}

TEST(FlashGuard, SuddenJumpEasesOverTwoFrames) {
  RecompFlashGuard* g = recomp_flash_guard_create();
  EXPECT_EQ(recomp_flash_guard_get_limit(g), 12);
  // The first frame only sets the reference level, so it passes unlimited.
  auto f = frame(8, 4, red(40));
  EXPECT_EQ(recomp_flash_guard_apply(g, f.data(), 8, 4, 32), 0);
  f = frame(8, 4, red(100));
  EXPECT_EQ(recomp_flash_guard_apply(g, f.data(), 8, 4, 32), 1);
  // 51 * 60 / 256 is 11 in whole numbers, so the output is 51, a step just inside the limit of 12.
  EXPECT_EQ(f[0], red(40 + 51 * 60 / 256));  // alpha 12 * 256 / 60 = 51
  f = frame(8, 4, red(100));
  EXPECT_EQ(recomp_flash_guard_apply(g, f.data(), 8, 4, 32), 1);
  f = frame(8, 4, red(100));
  EXPECT_EQ(recomp_flash_guard_apply(g, f.data(), 8, 4, 32), 0);  // third frame passes
  EXPECT_EQ(f[0], red(100));
  RecompFlashGuardStats s;
  recomp_flash_guard_get_stats(g, &s);
  EXPECT_EQ(s.frames_seen, 4u);
  EXPECT_EQ(s.frames_limited, 2u);
  // A rise that does not swing back is eased but is no flash event.
  EXPECT_EQ(s.flash_events, 0u);
  recomp_flash_guard_destroy(g);
}

TEST(FlashGuard, AlternationStartsOneHold) {
  RecompFlashGuard* g = recomp_flash_guard_create();
  // Each step swings by 200 - 20 = 180, and the direction reverses every frame.
  u32 levels[] = {20, 200, 20, 200, 20};
  for (u32 v : levels) {
    auto f = frame(8, 4, grey(v));
    recomp_flash_guard_apply(g, f.data(), 8, 4, 32);
  }
  RecompFlashGuardStats s;
  recomp_flash_guard_get_stats(g, &s);
  EXPECT_EQ(s.flash_events, 1u);
  EXPECT_EQ(s.hold_active, 1u);
  // The bright frames are limited; each dark frame lies within the limit of
  // the eased output before it.
  EXPECT_EQ(s.frames_limited, 2u);
  EXPECT_EQ(s.largest_swing, 180u);

  // Limits are clamped to 0..255 at both ends.
  recomp_flash_guard_set_limit(g, 300);
  EXPECT_EQ(recomp_flash_guard_get_limit(g), 255);
  recomp_flash_guard_set_limit(g, -5);
  EXPECT_EQ(recomp_flash_guard_get_limit(g), 0);
  auto f = frame(8, 4, grey(0));
  EXPECT_EQ(recomp_flash_guard_apply(g, f.data(), 8, 4, 32), 0);
  RecompFlashGuardStats after;
  recomp_flash_guard_get_stats(g, &after);
  EXPECT_EQ(after.frames_seen, s.frames_seen);  // limit 0 counts nothing
  // A null guard still writes the struct, replacing the count read just before.
  recomp_flash_guard_get_stats(nullptr, &after);
  EXPECT_EQ(after.frames_seen, 0u);
  recomp_flash_guard_destroy(g);
}
