// Mod audio clips, voices and the pulled stream, mixed over given frames.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/audio/mod_audio.h"

namespace {
// Drives the mod audio mixer synchronously: a test registers PCM clips or a pull callback, starts
// playback and mixes an exact number of frames, so output samples can be predicted. The mixer is
// shared by the whole process; clip() therefore notes each id it obtains, and teardown stops
// playback before unregistering them. Clip and output rates both default to 32000, one clip frame
// per output frame.
struct ModAudio : ::testing::Test {
  std::vector<u32> clips;
  void TearDown() override {
    snes_mod_audio_stop_all();
    for (u32 c : clips) snes_mod_audio_unregister(c);
  }
  u32 clip(const std::vector<i16>& samples, u32 rate = 32000, u32 channels = 1) {
    u32 id = snes_mod_audio_register_pcm_s16(samples.data(), (u32)(samples.size() / channels), rate, channels);
    if (id) clips.push_back(id);
    return id;
  }
  static std::vector<i16> mix(int frames, u32 rate = 32000, u32 channels = 2, i16 fill = 0) {
    std::vector<i16> out((size_t)frames * channels, fill);
    snes_mod_audio_mix(out.data(), frames, rate, channels);
    return out;
  }
};

// With the default arguments a sample equals its index, so an output value tells which clip frame
// was played.
std::vector<i16> ramp(int n, int start = 0, int step = 1) {
  std::vector<i16> v(n);
  for (int i = 0; i < n; i++) v[i] = (i16)(start + i * step);
  return v;
}
}  // namespace

TEST_F(ModAudio, RegistrationLimits) {
  std::vector<i16> big(kModAudioClipMaxSamples + 1, 0);
  struct Case {
    u32 frames, rate, channels;
    bool ok;
  } cases[] = {{10, 8000, 1, true},     {10, 7999, 1, false},      {10, 192000, 2, true}, {10, 192001, 1, false},
               {10, 44100, 3, false},   {0, 44100, 1, false},      {kModAudioClipMaxSamples, 44100, 1, true},
               {kModAudioClipMaxSamples + 1, 44100, 1, false}, {kModAudioClipMaxSamples / 2 + 1, 44100, 2, false}};
  for (const Case& c : cases) {
    u32 id = snes_mod_audio_register_pcm_s16(big.data(), c.frames, c.rate, c.channels);
    EXPECT_EQ(id != 0, c.ok) << c.frames << " " << c.rate << " " << c.channels;
    // Freed at once so that each case meets an empty budget; the clip of kModAudioClipMaxSamples
    // has to fit by itself.
    if (id) snes_mod_audio_unregister(id);
  }
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(nullptr, 10, 44100, 1), 0u);
  // Two 8 MiB clips fill the budget exactly; a third of any size fails.
  const size_t kEightMiB = 4 * 1024 * 1024;  // samples
  u32 a = clip(std::vector<i16>(kEightMiB, 1));
  u32 b = snes_mod_audio_register_pcm_s16(big.data(), kModAudioClipMaxSamples, 44100, 1);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(b, 0u);  // 8 MiB + 16 MiB would exceed
  // Fits only if the refused registration before it took nothing from the budget.
  u32 c = clip(std::vector<i16>(kEightMiB, 1));
  EXPECT_NE(c, 0u);
  EXPECT_EQ(clip(std::vector<i16>(1, 1)), 0u);
}

TEST_F(ModAudio, VoicesInterpolateAddGainAndSaturate) {
  u32 id = clip(ramp(8, 1000, 1000));
  ASSERT_TRUE(snes_mod_audio_play(id, 100));
  auto out = mix(3, 64000, 2, 10);  // half speed: 1000, 1500, 2000
  EXPECT_EQ(out[0], 1010);
  EXPECT_EQ(out[1], 1010);
  EXPECT_EQ(out[2], 1510);
  EXPECT_EQ(out[4], 2010);
  snes_mod_audio_stop_all();

  u32 loud = clip(std::vector<i16>(4, 30000));
  snes_mod_audio_play(loud, 200);
  snes_mod_audio_play(loud, 200);
  // Each voice at gain 200 gives 60000; two of them on top of 32000 make 152000, which has to
  // clamp to 32767 and not wrap.
  out = mix(1, 32000, 2, 32000);
  EXPECT_EQ(out[0], 32767);
  snes_mod_audio_stop_all();
  u32 neg = clip(std::vector<i16>(4, -30000));
  snes_mod_audio_play(neg, 200);
  out = mix(1, 32000, 1, -32000);
  EXPECT_EQ(out[0], -32768);
}

TEST_F(ModAudio, StereoClipIntoMonoOutputAverages) {
  u32 id = clip({100, 300, 100, 300}, 32000, 2);
  snes_mod_audio_play(id, 50);
  auto out = mix(1, 32000, 1);
  EXPECT_EQ(out[0], 100);  // (100 + 300) / 2 at half gain
}

TEST_F(ModAudio, OneShotEndsAndPitchDoublesSpeed) {
  u32 id = clip(ramp(8));
  u32 h = snes_mod_audio_play_voice(id, 100);
  // 2048 steps two clip frames per output frame: 0, 2, 4, 6, and then frame 8 lies past the end of
  // the 8-frame clip.
  ASSERT_TRUE(snes_mod_audio_set_voice_pitch(h, 2048));
  auto out = mix(5, 32000, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[3], 6);
  EXPECT_EQ(out[4], 0);  // finished after 4 frames
  EXPECT_FALSE(snes_mod_audio_voice_active(h));
  h = snes_mod_audio_play_voice(id, 100);
  // Values out of range are accepted and clamped. Unclamped, 5000 would step almost 4.9 frames and
  // at gain 200 give 9 rather than 8.
  EXPECT_TRUE(snes_mod_audio_set_voice_pitch(h, 5000));
  EXPECT_TRUE(snes_mod_audio_set_voice_gain(h, 999));
  out = mix(1, 32000, 1);
  EXPECT_EQ(out[0], 0);
  out = mix(1, 32000, 1);
  EXPECT_EQ(out[0], 8);  // pitch 4,096: frame 4 at the clamped gain 200; then the clip ends
  EXPECT_FALSE(snes_mod_audio_voice_active(h));
}

TEST_F(ModAudio, LoopsWrapAndRefuseTinyRegions) {
  u32 id = clip(ramp(200));
  EXPECT_EQ(snes_mod_audio_play_loop(id, 100, 100, 101), 0u);
  // Playback starts at frame 0, not at the loop start, and runs to 199 before it goes round 197,
  // 198, 199. This three-frame region is accepted; the one-frame region above is refused.
  u32 h = snes_mod_audio_play_loop(id, 100, 197, 0);  // end 0 = clip end
  ASSERT_NE(h, 0u);
  auto out = mix(205, 32000, 1);
  EXPECT_EQ(out[199], 199);
  EXPECT_EQ(out[200], 197);
  EXPECT_EQ(out[203], 197);
  EXPECT_TRUE(snes_mod_audio_voice_active(h));
}

TEST_F(ModAudio, StealingSkipsLoopsAndStaleHandlesDie) {
  u32 id = clip(ramp(100));
  std::vector<u32> handles;
  for (int i = 0; i < 8; i++) handles.push_back(snes_mod_audio_play_loop(id, 100, 0, 0));
  u32 ninth = snes_mod_audio_play_loop(id, 100, 0, 0);  // all loop: steal at the cursor (0)
  EXPECT_FALSE(snes_mod_audio_voice_active(handles[0]));
  EXPECT_TRUE(snes_mod_audio_voice_active(ninth));
  // The low four bits of a handle are the slot number counted from 1. The first slot now belongs
  // to a new voice, so the old handle must fail although its slot is in use.
  EXPECT_EQ(ninth & 15, 1u);
  u32 tenth = snes_mod_audio_play_loop(id, 100, 0, 0);
  EXPECT_EQ(tenth & 15, 2u);  // the cursor moved on
  EXPECT_FALSE(snes_mod_audio_set_voice_gain(handles[0], 50));
  snes_mod_audio_stop_all();

  for (int i = 0; i < 7; i++) snes_mod_audio_play_loop(id, 100, 0, 0);
  u32 shot = snes_mod_audio_play_voice(id, 100);  // slot 8
  u32 steal = snes_mod_audio_play_voice(id, 100);  // takes the one-shot, not a loop
  EXPECT_EQ(steal & 15, 8u);
  EXPECT_FALSE(snes_mod_audio_voice_active(shot));
  u32 gen = snes_mod_audio_reset_generation();
  snes_mod_audio_stop_all();
  EXPECT_EQ(snes_mod_audio_reset_generation(), gen + 1);
  EXPECT_FALSE(snes_mod_audio_voice_active(steal));
}

TEST_F(ModAudio, UnregisterFreesItsVoices) {
  u32 id = clip(ramp(100));
  u32 h = snes_mod_audio_play_voice(id, 100);
  // The id stays in clips, so teardown unregisters it a second time; that has to be harmless.
  snes_mod_audio_unregister(id);
  EXPECT_FALSE(snes_mod_audio_voice_active(h));
  EXPECT_FALSE(snes_mod_audio_play(id, 100));
}

namespace {
struct Source {
  int next = 0;
  int left = 0;
  int calls = 0;
};
// Delivers consecutive numbers, so a gap or repeat shows in the output. It returns fewer frames
// than asked when left runs short, and 0 once nothing is left.
int pull(void* ctx, i16* dst, size_t frames) {
  auto* s = (Source*)ctx;
  s->calls++;
  size_t n = frames < (size_t)s->left ? frames : (size_t)s->left;
  for (size_t i = 0; i < n; i++) dst[i] = (i16)(s->next++);
  s->left -= (int)n;
  return (int)n;
}
}  // namespace

TEST_F(ModAudio, StreamRefillsKeepsContinuityAndEnds) {
  Source src{0, 5000};
  ASSERT_TRUE(snes_mod_audio_stream_start(pull, &src, 32000, 1, 100));
  auto out = mix(4100, 32000, 2);
  for (int i : {0, 4094, 4095, 4096, 4099}) EXPECT_EQ(out[2 * i], i) << i;
  EXPECT_EQ(out[2 * 4099 + 1], 4099);
  // Goes on where the first mix stopped: 4100 + 898 = 4998. Frame 4999 is delivered but not heard.
  out = mix(1000, 32000, 1);
  EXPECT_EQ(out[0], 4100);
  EXPECT_EQ(out[898], 4998);
  EXPECT_EQ(out[899], 0);  // the last delivered frame has no successor: the stream ends
  EXPECT_EQ(snes_mod_audio_stream_active(), 0u);
  EXPECT_EQ(snes_mod_audio_stream_ended(), 1u);

  Source empty{0, 0};
  ASSERT_TRUE(snes_mod_audio_stream_start(pull, &empty, 32000, 1, 100));
  // Starting succeeds even though the source has nothing to give; the end is checked after a mix.
  mix(1);
  EXPECT_EQ(snes_mod_audio_stream_ended(), 1u);
  EXPECT_FALSE(snes_mod_audio_stream_start(nullptr, nullptr, 32000, 1, 100));
  EXPECT_FALSE(snes_mod_audio_stream_start(pull, &empty, 7000, 1, 100));
  // An explicit stop clears the ended flag, which keeps it apart from a source that ran out.
  snes_mod_audio_stream_stop();
  EXPECT_EQ(snes_mod_audio_stream_ended(), 0u);
}
