// The sound callback's block logic (priming, blocks, volume) over a fake
// ring, and the audio lock's back-pressure with the callback as consumer.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/audio_lock.h"
#include "base/runtime_globals.h"
#include "host/audio/audio_stream.h"
#include "host/config/config.h"
#include "host/startup/desktop_host.h"
#include "host/reports/host_report.h"
#include "host/overlays/osd.h"
#include "host/present/renderer.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/snes.h"

namespace {

// A ring whose level the test sets; each render writes frames counting up
// from 1 (left = n, right = -n) and takes one block off the level.
struct FakeRing {
  std::atomic<u32> level{0};
  int next = 1;
  int renders = 0;
  int underflows = 0;
};
FakeRing* s_ring;

u32 fake_level() { return s_ring->level.load(); }
void fake_render(i16* out, int frames, int channels) {
  for (int i = 0; i < frames; i++, s_ring->next++) {
    out[i * channels] = (i16)s_ring->next;
    out[i * channels + 1] = (i16)-s_ring->next;
  }
  s_ring->renders++;
  u32 level = s_ring->level.load();
  s_ring->level = level > (u32)frames ? level - frames : 0;
}
void fake_underflow(u32, u32) { s_ring->underflows++; }
const AudioSource kFakeSource = {fake_level, fake_render, fake_underflow};

class AudioStream : public ::testing::Test {
 protected:
  void SetUp() override {
    s_ring = &ring_;
    audio_stream_set_source(&kFakeSource);
    audio_stream_prepare_block(44100);
    g_mixer_volume = 128;
  }
  void TearDown() override {
    audio_stream_free_block();
    audio_stream_set_source(nullptr);
    g_mixer_volume = 128;
  }
  std::vector<i16> Pull(int frames) {
    std::vector<i16> out((size_t)frames * 2, 0x5555);
    AudioProduce(reinterpret_cast<u8*>(out.data()), frames * 4);
    return out;
  }
  FakeRing ring_;
};

// At shutdown the sound thread is stopped before the renderer goes away.
TEST(AudioStreamShutdown, StreamClosesBeforeTheRenderer) {
  // The dummy driver, whatever the environment says: a machine without a
  // sound device has no other.
  ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE));
  ASSERT_TRUE(SDL_Init(SDL_INIT_AUDIO)) << SDL_GetError();
  ASSERT_TRUE(AudioStreamOpen(44100, 1024));
  static bool stream_open_at_destroy;
  stream_open_at_destroy = true;
  RendererFuncs saved = g_renderer_funcs;
  g_renderer_funcs = {};
  g_renderer_funcs.Destroy = [] { stream_open_at_destroy = g_audio_stream != nullptr; };
  HostCloseOutputs();
  g_renderer_funcs = saved;
  EXPECT_FALSE(stream_open_at_destroy);
  EXPECT_EQ(g_audio_stream, nullptr);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
}

TEST(AudioStreamSizes, BlockAndMixerVolume) {
  struct {
    int rate, frames;
  } blocks[] = {{44100, 735}, {48000, 800}, {32040, 534}, {22050, 368}, {11025, 184}};
  for (auto b : blocks) EXPECT_EQ(AudioFramesPerBlock(b.rate), b.frames) << b.rate;
  struct {
    int volume, mixer;
  } volumes[] = {{100, 128}, {50, 64}, {0, 0}, {5, 6}, {95, 122}};
  for (auto v : volumes) EXPECT_EQ(AudioMixerVolume(v.volume), v.mixer) << v.volume;
}

TEST_F(AudioStream, SilenceUntilTheRingPrimesThenConsecutiveBlocks) {
  ring_.level = kAudioPrimeFrames;  // not above the start level yet
  std::vector<i16> out = Pull(735);
  EXPECT_EQ(ring_.renders, 0);
  EXPECT_EQ(ring_.underflows, 1);
  for (i16 s : out) ASSERT_EQ(s, 0);
  EXPECT_EQ(g_audio_primed, 0);

  ring_.level = 10000;
  // A request of two and a half blocks is filled from three renders in order.
  out = Pull(735 * 5 / 2);
  EXPECT_EQ(ring_.renders, 3);
  EXPECT_EQ(g_audio_primed, 1);
  for (int i = 0; i < 735 * 5 / 2; i++) {
    ASSERT_EQ(out[2 * i], i + 1) << i;
    ASSERT_EQ(out[2 * i + 1], -(i + 1)) << i;
  }
  // The rest of the third block comes next, before any new render.
  out = Pull(100);
  EXPECT_EQ(ring_.renders, 3);
  EXPECT_EQ(out[0], 735 * 5 / 2 + 1);
}

TEST_F(AudioStream, RunningDryStartsPrimingOver) {
  ring_.level = kAudioPrimeFrames + 1 + 735;  // primes; the render leaves 2136
  Pull(735);
  EXPECT_EQ(g_audio_primed, 1);
  ring_.level = kAudioDryFrames + 735;  // this render leaves 3 frames
  Pull(735);
  EXPECT_EQ(g_audio_primed, 0);
  Pull(735);
  EXPECT_EQ(ring_.renders, 2);
  EXPECT_EQ(ring_.underflows, 1);
}

TEST_F(AudioStream, VolumeScalesTheBlock) {
  struct Case {
    int volume;  // Volume setting
  } cases[] = {{100}, {50}, {0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    ring_.next = 1000;
    ring_.level = 10000;
    ResetAudioTimeline();
    g_mixer_volume = AudioMixerVolume(c.volume);
    std::vector<i16> out = Pull(735);
    int scale = g_mixer_volume;
    for (int i = 0; i < 735; i++) {
      ASSERT_EQ(out[2 * i], (1000 + i) * scale / 128) << i;
      ASSERT_EQ(out[2 * i + 1], -((1000 + i) * scale / 128)) << i;
    }
  }
}

TEST(AudioVolume, StepsByFiveWithinRangeAndMarksTheChange) {
  struct Case {
    int start, direction, want;
  } cases[] = {{100, 1, 100}, {50, 1, 55}, {50, -1, 45}, {3, -1, 0}, {0, -1, 0}};
  for (const Case& c : cases) {
    g_config.volume = c.start;
    g_volume_changed = 0;
    HandleVolumeAdjustment(c.direction);
    EXPECT_EQ(g_config.volume, c.want);
    EXPECT_EQ(g_mixer_volume, AudioMixerVolume(c.want));
    EXPECT_EQ(g_volume_changed, 1);
  }
  g_mixer_volume = 128;
}

// The producer (the main thread running a paced frame) against the sound
// callback on another thread.
std::atomic<u32> s_backlog_level;
std::atomic<int> s_backlog_queries;
u32 counted_backlog() {
  s_backlog_queries++;
  return s_backlog_level.load();
}

TEST_F(AudioStream, BackPressureWaitsOnceForAStuckConsumerThenRunsFreeUntilItMoves) {
  audio_lock_set_backlog_fn(counted_backlog);
  ring_.level = 10000;
  s_backlog_level = 9000;

  // Nobody pulls: the producer waits, gives up, and is marked stalled.
  rtl_apu_set_producer(true);
  RtlApuLock();
  RtlApuUnlock();
  EXPECT_GT(s_backlog_queries.load(), 1);

  // Later frames run free while the callback count stands still.
  s_backlog_queries = 0;
  for (int frame = 0; frame < 3; frame++) {
    rtl_apu_set_producer(true);
    RtlApuLock();
    RtlApuUnlock();
  }
  EXPECT_EQ(s_backlog_queries.load(), 0);

  // The callback runs once: the producer waits again, until the consumer
  // has drained the ring.
  std::thread once([this] { Pull(64); });
  once.join();
  std::atomic<bool> stop{false};
  std::thread consumer([&] {
    while (!stop) {
      if (s_backlog_queries.load() > 0) {
        Pull(64);
        s_backlog_level = 1000;
      }
      std::this_thread::yield();
    }
  });
  rtl_apu_set_producer(true);
  RtlApuLock();
  RtlApuUnlock();
  EXPECT_GT(s_backlog_queries.load(), 0);
  EXPECT_LE(s_backlog_level.load(), 4096u);
  stop = true;
  consumer.join();
  rtl_apu_set_producer(false);
  audio_lock_set_backlog_fn(nullptr);
}

// The stream starts playing at the ring level at which the runtime's output
// stage has left its own priming: its first block is sound, not the
// silence the output stage plays while it waits.
TEST(AudioStreamStart, TheFirstBlockPlayedIsSound) {
  ASSERT_TRUE(rtl_machine_create(nullptr, 0, nullptr, kRtlMachineNoCartridge));
  apu_reset(g_snes->apu);
  RtlSetAudioOutputRate(32040);
  audio_stream_set_source(nullptr);
  audio_stream_prepare_block(32040);
  g_mixer_volume = 128;
  RtlApuLock();
  rtl_audio_output_reset();
  RtlApuUnlock();
  Dsp* dsp = g_snes->apu->dsp;
  auto queue = [dsp](u32 n) {
    for (u32 i = 0; i < n; i++) {
      DspFrame& f = dsp->outputRing[dsp->ringWrite & kDspRingMask];
      f.left = 1000;
      f.right = -1000;
      dsp->ringWrite++;
    }
  };
  auto pull = [] {
    std::vector<i16> out((size_t)g_frames_per_block * 2);
    AudioProduce(reinterpret_cast<u8*>(out.data()), (int)out.size() * 2);
    return out;
  };
  // The fade-out that follows the reset ends before anything is queued.
  std::vector<i16> fade(2 * 64);
  RtlRenderAudio(fade.data(), 64, 2);
  queue(kAudioPrimeFrames);
  for (i16 s : pull()) ASSERT_EQ(s, 0);
  EXPECT_EQ(g_audio_primed, 0);
  queue(1);
  std::vector<i16> first = pull();
  EXPECT_EQ(g_audio_primed, 1);
  // Past the output stage's fade-in of 64 frames the block plays the ring.
  EXPECT_EQ(first[2 * 100], 1000);
  EXPECT_EQ(first[2 * 100 + 1], -1000);
  audio_stream_free_block();
  rtl_machine_destroy();
}

}  // namespace

// Going on without a sound device: the reason in the report, and a caption
// at the bottom that tells the player, leaving the game's top line (where
// the status box sits) uncovered.
TEST(AudioStreamSilent, TheCaptionAndTheReportSaySo) {
  snes_osd_clear_all();
  ::testing::internal::CaptureStderr();
  AudioGoSilent("device busy");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("(device busy); the game plays without sound"), std::string::npos) << err;
  const u32* pixels = nullptr;
  int w = 0, h = 0, anchor = -1, margin = -1;
  EXPECT_EQ(snes_osd_image(&pixels, &w, &h), 0) << "nothing in the status box at the top";
  ASSERT_EQ(snes_osd_caption_image(&pixels, &w, &h, &anchor, &margin), 1);
  const char *line0 = nullptr, *line1 = nullptr;
  ASSERT_EQ(snes_osd_caption_lines(&line0, &line1), 1);
  EXPECT_STREQ(line0, kAudioSilentToast);
  EXPECT_NE(anchor, 1) << "centred";
  // Over the 256 x 224 picture it stays in the bottom quarter.
  std::vector<u32> frame(256 * 224, 0xFF000000u);
  ComposeOsd(frame.data(), 256 * 4, 256, 224, 2);
  for (int y = 0; y < 224 * 3 / 4; y++)
    for (int x = 0; x < 256; x++) ASSERT_EQ(frame[(size_t)(y * 256 + x)], 0xFF000000u) << x << "," << y;
  snes_osd_clear_all();
  Breadcrumb crumbs[160];
  int n = host_report_breadcrumbs(crumbs, 160);
  ASSERT_GT(n, 0);
  EXPECT_STREQ(crumbs[n - 1].text, "audio: no sound device (device busy); playing without sound");
}
