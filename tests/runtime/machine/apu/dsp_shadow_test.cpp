// The shadow mixer's verifier, driven with synthetic level streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/apu/dsp_shadow.h"

namespace {
constexpr int kWindowFrames = 65536;

// Feeds one window; the hardware contour is a slow sine, the shadow follows it
// times `scale` (or a different contour when `unrelated`). Returns the verdict.
int feed_window(DspShadow* s, float level, float scale, bool unrelated = false, float phase = 0) {
  int verdict = 0;
  for (int i = 0; i < kWindowFrames; i++) {
    float t = (float)i / kWindowFrames;
    float hw = level * (1.0f + 0.8f * std::sin(6.2831853f * (3 * t + phase)));
    float sh = unrelated ? level * (1.0f + 0.8f * std::sin(6.2831853f * (7.3f * t + 0.25f))) * scale : hw * scale;
    int v = shadow_verifier_judge(s, hw, hw, sh, sh);
    if (v) verdict = v;
  }
  return verdict;
}

struct ShadowTest : ::testing::Test {
  DspShadow* s = nullptr;
  void SetUp() override {
    s = (DspShadow*)calloc(1, sizeof(DspShadow));
    s->armed = 1;
    shadow_verifier_init(s);
  }
  void TearDown() override { dsp_shadow_free(s); }
};
}  // namespace

TEST(ShadowCreate, SwitchArmsOrLeavesTheHardwareMix) {
  unsetenv("VELMORA_AUDIO_SHADOW");
  EXPECT_EQ(dsp_shadow_create(), nullptr);
  setenv("VELMORA_AUDIO_SHADOW", "0", 1);
  EXPECT_EQ(dsp_shadow_create(), nullptr);
  setenv("VELMORA_AUDIO_SHADOW", "", 1);
  testing::internal::CaptureStderr();
  DspShadow* s = dsp_shadow_create();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(s, nullptr);
  EXPECT_NE(err.find("shadow mixer ARMED"), std::string::npos);
  EXPECT_EQ(s->gain, 1.0f);
  EXPECT_EQ(s->requiredGoodWindows, 1u);
  dsp_shadow_free(s);
  unsetenv("VELMORA_AUDIO_SHADOW");
}

TEST_F(ShadowTest, QuietWindowsDecideNothing) {
  EXPECT_EQ(feed_window(s, 0.001f, 1.0f, true), 0);
  EXPECT_FALSE(s->active);
  EXPECT_EQ(s->strikes, 0u);
  EXPECT_EQ(s->historyCount, 0u);
}

TEST_F(ShadowTest, ConstantContourCountsAsCorrelated) {
  // The first window holds the level followers' rise; from the second on the
  // hardware contour is flat.
  int verdict = 0;
  for (int i = 0; i < 2 * kWindowFrames; i++) {
    int v = shadow_verifier_judge(s, 0.3f, 0.3f, 0.3f, 0.3f);
    if (v) verdict = v;
  }
  EXPECT_EQ(verdict, 1);
  EXPECT_FLOAT_EQ(s->lastCorrelation, 1.0f);
  EXPECT_TRUE(s->active);
}

TEST_F(ShadowTest, ThreeBadWindowsDropOnceAndDemandDoubles) {
  EXPECT_EQ(feed_window(s, 0.2f, 1.0f), 1);
  ASSERT_TRUE(s->active);
  EXPECT_EQ(feed_window(s, 0.2f, 3.0f, true), 2);
  EXPECT_EQ(feed_window(s, 0.2f, 1.0f), 1);  // a healthy window takes a strike back
  EXPECT_EQ(s->strikes, 0u);
  EXPECT_EQ(feed_window(s, 0.2f, 3.0f, true), 2);
  EXPECT_EQ(feed_window(s, 0.2f, 3.0f, true), 2);
  EXPECT_TRUE(s->active);
  EXPECT_EQ(s->strikes, 2u);
  testing::internal::CaptureStderr();
  int outL = 0, outR = 0;
  EXPECT_EQ(feed_window(s, 0.2f, 3.0f, true), 2);
  EXPECT_FALSE(s->active);
  EXPECT_EQ(s->divergences, 1u);
  EXPECT_EQ(s->requiredGoodWindows, 2u);
  // The pending message is printed by the frame that follows the verdict.
  Dsp dsp{};
  dsp_shadow_process(s, &dsp, 123, -45, &outL, &outR);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(outL, 123);
  EXPECT_EQ(outR, -45);
  EXPECT_EQ(err.find("[audio] SNES S-DSP shadow DEGRADED: shadow/canon correlation"), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);

  // Reactivation now needs two healthy windows in a row, then four after the next drop.
  EXPECT_EQ(feed_window(s, 0.2f, 1.0f), 1);
  EXPECT_FALSE(s->active);
  EXPECT_EQ(feed_window(s, 0.2f, 1.0f), 1);
  EXPECT_TRUE(s->active);
  for (int i = 0; i < 3; i++) feed_window(s, 0.2f, 3.0f, true);
  EXPECT_EQ(s->requiredGoodWindows, 4u);
  for (int k = 3; k < 6; k++) {
    s->active = true;
    for (int i = 0; i < 3; i++) feed_window(s, 0.2f, 3.0f, true);
  }
  EXPECT_EQ(s->requiredGoodWindows, 16u);
}

TEST_F(ShadowTest, LouderShadowIsCalibratedOnce) {
  for (int i = 0; i < 2; i++) EXPECT_EQ(feed_window(s, 0.2f, 1.3f), 0);
  EXPECT_FALSE(s->calibrated);
  EXPECT_EQ(feed_window(s, 0.2f, 1.3f), 0);
  EXPECT_TRUE(s->calibrated);
  EXPECT_NEAR(s->gain, 1.0f / 1.3f, 0.01f);
  EXPECT_FALSE(s->active);  // calibration windows give no verdict
}

TEST(ShadowProcess, UnarmedOrMissingShadowPassesTheHardwareMix) {
  Dsp dsp{};
  int l = 0, r = 0;
  dsp_shadow_process(nullptr, &dsp, 1000, -1000, &l, &r);
  EXPECT_EQ(l, 1000);
  EXPECT_EQ(r, -1000);
  DspShadow s{};
  dsp_shadow_process(&s, &dsp, 7, 8, &l, &r);
  EXPECT_EQ(l, 7);
  EXPECT_EQ(r, 8);
}
