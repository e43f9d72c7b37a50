// Audio output stage: priming, rate correction, underflow fade, fast-forward
// trimming, observers, and a golden checksum of resampled PCM.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/audio_lock.h"
#include "base/hash.h"
#include "base/runtime_globals.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/snes.h"

namespace {

struct AudioOutFixture : ::testing::Test {
  Snes* snes = nullptr;
  void SetUp() override {
    ASSERT_TRUE(rtl_machine_create(nullptr, 0, nullptr, kRtlMachineNoCartridge));
    snes = g_snes;
    apu_reset(snes->apu);
    RtlSetAudioOutputRate(32040);
    RtlApuLock();
    rtl_audio_output_reset();
    RtlApuUnlock();
    drainFadeOut();
  }
  void TearDown() override { rtl_machine_destroy(); }
  Dsp* dsp() { return snes->apu->dsp; }
  // Queues frames whose left channel counts up from `start` (right = -left).
  void queue(u32 n, int start = 1000) {
    for (u32 i = 0; i < n; i++) {
      DspFrame& f = dsp()->outputRing[dsp()->ringWrite & kDspRingMask];
      f.left = (i16)(start + (int)(dsp()->ringWrite % 2000));
      f.right = (i16)-f.left;
      dsp()->ringWrite++;
    }
  }
  // After a reset the held frame fades out for 64 frames before priming can start.
  void drainFadeOut() {
    std::vector<i16> out(2 * 64);
    RtlRenderAudio(out.data(), 64, 2);
  }
};

// The sound of frames run ahead is taken back with them, so it never holds
// the producer back: only the frame run for real waits for the ring to drain.
TEST_F(AudioOutFixture, FramesRunAheadAreNotHeldBackForTheRing) {
  queue(6000);
  for (bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "a frame run ahead" : "a frame run for real");
    std::thread consumer([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      RtlApuLock();
      rtl_audio_note_callback();
      dsp()->ringRead = dsp()->ringWrite - 1000;
      RtlApuUnlock();
    });
    RtlSetSpeculativeFrame(ahead);
    rtl_apu_set_producer(true);
    RtlApuLock();
    RtlApuUnlock();
    const u32 left = dsp_available(dsp());
    rtl_apu_set_producer(false);
    RtlSetSpeculativeFrame(false);
    consumer.join();
    if (ahead) {
      EXPECT_EQ(left, 6000u) << "the frame run ahead waited for the sound thread";
      queue(5000);
    } else {
      EXPECT_EQ(left, 1000u) << "the frame run for real did not wait for the sound thread";
    }
  }
}

TEST_F(AudioOutFixture, PrimesAt2136FramesAndFadesIn) {
  queue(2135);
  std::vector<i16> out(2 * 256);
  RtlRenderAudio(out.data(), 256, 2);
  EXPECT_EQ(dsp_available(dsp()), 2135u);  // still waiting
  for (i16 s : out) EXPECT_EQ(s, 0);
  queue(1);
  RtlRenderAudio(out.data(), 256, 2);
  EXPECT_EQ(dsp_available(dsp()), 2136u - 256u);  // step 1.0: n in, n out
  // Frame i of the fade-in carries gain i/64.
  const int first = 1000 + 0;
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2 * 32], (i16)((first + 32) * 32 / 64));
  EXPECT_EQ(out[2 * 100], (i16)(first + 100));
  EXPECT_EQ(out[2 * 100 + 1], (i16)-(first + 100));
}

TEST_F(AudioOutFixture, UnderflowFadesTheHeldFrameAndWaitsAgain) {
  queue(2136);
  std::vector<i16> out(2 * 2036);
  RtlRenderAudio(out.data(), 2036, 2);
  ASSERT_EQ(dsp_available(dsp()), 100u);
  std::vector<i16> tail(2 * 512);
  RtlRenderAudio(tail.data(), 512, 2);
  // 99 frames made from ring frames 0..99; the backlog average has fallen, so
  // the step is just below 1 and 98 whole ring frames are consumed.
  EXPECT_EQ(dsp_available(dsp()), 2u);
  const i16 held = tail[2 * 98];
  EXPECT_EQ(tail[2 * 99], (i16)(held * 63 / 64));
  EXPECT_EQ(tail[2 * 99 + 62 * 2], (i16)(held * 1 / 64));
  for (int i = 99 + 63; i < 512; i++) EXPECT_EQ(tail[2 * i], 0) << i;
  queue(2000);  // 2002 queued: below the priming level again
  RtlRenderAudio(tail.data(), 64, 2);
  EXPECT_EQ(dsp_available(dsp()), 2002u);
}

TEST_F(AudioOutFixture, RateCorrectionFollowsTheBacklog) {
  // With 3,000 queued the correction saturates at +0.5 %: 1000 output frames
  // consume 1005 ring frames.
  queue(3000);
  std::vector<i16> out(2 * 1000);
  RtlRenderAudio(out.data(), 1000, 2);
  EXPECT_GE(3000u - dsp_available(dsp()), 1004u);
  EXPECT_LE(3000u - dsp_available(dsp()), 1005u);
  // Output rate limits.
  RtlSetAudioOutputRate(7999);
  EXPECT_EQ(RtlAudioOutputRate(), 32040.0);
  RtlSetAudioOutputRate(192000);
  EXPECT_EQ(RtlAudioOutputRate(), 192000.0);
  RtlSetAudioOutputRate(48000);
  queue(1000);
  u32 before = dsp_available(dsp());
  RtlRenderAudio(out.data(), 480, 2);
  u32 used = before - dsp_available(dsp());
  EXPECT_GE(used, 318u);  // 480 * 32040 / 48000 = 320.4, within the 0.5 % band
  EXPECT_LE(used, 323u);
}

TEST_F(AudioOutFixture, FastForwardTrimsAndCrossfades) {
  RtlAudioSetFastForward(true);
  queue(6000);
  RtlAudioSetFastForward(false);
  EXPECT_EQ(dsp_available(dsp()), 2136u);
  EXPECT_EQ(g_audio_recovery_frames, 30);
  EXPECT_EQ(g_audio_recovery_remaining, 128);
  RtlAudioSetFastForward(false);  // nothing to trim: one recovery frame used
  EXPECT_EQ(g_audio_recovery_frames, 29);
}

// After fast-forward the output crossfades from the last frame played before it
// (the anchor) into the trimmed stream over 128 frames, across calls.
TEST_F(AudioOutFixture, RecoveryCrossfadeStartsFromTheLastOutput) {
  auto queueConst = [&](u32 n, i16 value) {
    for (u32 i = 0; i < n; i++) {
      dsp()->outputRing[dsp()->ringWrite & kDspRingMask] = DspFrame{value, (i16)-value};
      dsp()->ringWrite++;
    }
  };
  queueConst(3000, 8000);
  std::vector<i16> out(2 * 200);
  RtlRenderAudio(out.data(), 100, 2);
  ASSERT_EQ(out[2 * 99], 8000) << "past the fade-in";
  EXPECT_EQ(g_audio_last_output_l, 8000);
  EXPECT_EQ(g_audio_last_output_r, -8000);

  RtlAudioSetFastForward(true);
  dsp_advance(dsp(), dsp_available(dsp()));
  queueConst(3000, -4000);
  RtlAudioSetFastForward(false);
  ASSERT_EQ(dsp_available(dsp()), 2136u);
  EXPECT_EQ(g_audio_recovery_anchor_l, 8000);
  EXPECT_EQ(g_audio_recovery_anchor_r, -8000);

  auto faded = [](int sample, int anchor, int r) { return (i16)((sample * (129 - r) + anchor * (r - 1)) / 128); };
  RtlRenderAudio(out.data(), 50, 2);
  EXPECT_EQ(g_audio_recovery_remaining, 78);
  for (int i = 0; i < 50; i++) {
    ASSERT_EQ(out[2 * i], faded(-4000, 8000, 128 - i)) << i;
    ASSERT_EQ(out[2 * i + 1], faded(4000, -8000, 128 - i)) << i;
  }
  EXPECT_EQ(out[0], 7906);  // (-4000 + 8000 * 127) / 128, truncated
  RtlRenderAudio(out.data(), 200, 2);
  EXPECT_EQ(g_audio_recovery_remaining, 0);
  for (int i = 0; i < 78; i++) ASSERT_EQ(out[2 * i], faded(-4000, 8000, 78 - i)) << i;
  for (int i = 77; i < 200; i++) ASSERT_EQ(out[2 * i], -4000) << i;
  EXPECT_EQ(g_audio_last_output_l, -4000);

  // Entering fast-forward again ends any recovery at once.
  RtlAudioSetFastForward(false);
  EXPECT_EQ(g_audio_recovery_frames, 29);
  RtlAudioSetFastForward(true);
  EXPECT_EQ(g_audio_recovery_frames, 0);
  EXPECT_EQ(g_audio_recovery_remaining, 0);
  RtlAudioSetFastForward(false);
}

TEST_F(AudioOutFixture, GoldenResampledPcm) {
  RtlSetAudioOutputRate(44100);
  queue(2200);
  std::vector<i16> all;
  std::vector<i16> out(2 * 735);
  for (int block = 0; block < 20; block++) {
    queue(534);
    RtlRenderAudio(out.data(), 735, 2);
    all.insert(all.end(), out.begin(), out.end());
  }
  EXPECT_EQ(crc32_compute(all.data(), all.size() * 2), 3660125655u) << "golden resampled PCM changed";
}

int takeAll(u32, u32) { return 1; }
int passAll(u32, u32) { return 0; }
int replaceWith77(u32, u8* v) {
  *v = 0x77;
  return 1;
}

TEST(ApuPortObservers, ListsAreBoundedAndDeduplicated) {
  EXPECT_EQ(RtlAddApuPortObserver(nullptr), 0);
  EXPECT_EQ(rtl_apu_port_observers_filter(0x2140, 1), 0);
  EXPECT_EQ(RtlAddApuPortObserver(takeAll), 1);
  EXPECT_EQ(RtlAddApuPortObserver(passAll), 1);
  EXPECT_EQ(rtl_apu_port_observers_filter(0x2140, 1), 1);
  RtlRemoveApuPortObserver(takeAll);
  EXPECT_EQ(rtl_apu_port_observers_filter(0x2140, 1), 0);
  RtlRemoveApuPortObserver(passAll);

  EXPECT_EQ(RtlAddApuPortReadObserver(replaceWith77), 1);
  EXPECT_EQ(RtlAddApuPortReadObserver(replaceWith77), 1);  // no second entry
  EXPECT_EQ(rtl_apu_port_observers_read(0x2140, 0x10), 0x77);
  RtlRemoveApuPortReadObserver(replaceWith77);
  EXPECT_EQ(rtl_apu_port_observers_read(0x2140, 0x10), 0x10);
}

}  // namespace
