// ROMs that start and change MSU-1 tracks: the track reaches the mixed audio
// output, and under run-ahead every part of it is heard once, in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "runtime/core/state/runahead.h"
#include "runtime/core/state/snapshot.h"
#include "runtime/machine/msu1/msu1.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;

namespace {

// Track frame i of track t carries both numbers: left (i % 4096) x 8, right
// ((t - 1) x 1024 + i / 4096 + 1) x 8, so that the silent S-DSP under it
// leaves it readable, silence reads as no frame, and frame i of track t reads
// back as (t - 1) x kTrackSpan + i.
constexpr int kTrackSpan = 1024 * 4096;

void numbered(int track, int i, i16* s) {
  s[0] = (i16)(i % 4096 * 8);
  s[1] = (i16)(((track - 1) * 1024 + i / 4096 + 1) * 8);
}

// The ROM beside tracks 1 and 2, in a scratch folder removed at the end; a
// track is `frames` stereo frames made by `sample` (track, frame, out).
class Msu1Game {
 public:
  template <typename Sample>
  Msu1Game(const char* rom, int frames, Sample sample) {
    dir_ = fs::temp_directory_path() / ("msu1_rom_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    rom_ = dir_ / "game.sfc";
    fs::copy_file(std::string(VELMORA_TEST_ROM_DIR) + "/" + rom + ".sfc", rom_);
    for (int track = 1; track <= 2; track++) {
      std::ofstream t(dir_ / ("game-" + std::to_string(track) + ".pcm"), std::ios::binary);
      t.write("MSU1", 4);
      const char loop[4] = {0, 0, 0, 0};
      t.write(loop, 4);
      for (int i = 0; i < frames; i++) {
        i16 s[2];
        sample(track, i, s);
        t.write((const char*)s, sizeof s);
      }
    }
    setenv("VELMORA_MSU1", "1", 1);
  }
  ~Msu1Game() {
    rtl_machine_destroy();
    unsetenv("VELMORA_MSU1");
    msu1_init();
    fs::remove_all(dir_);
  }
  // The data file the msu1_tracks program reads its schedule from.
  void schedule(const std::vector<u8>& bytes) const {
    std::ofstream(dir_ / "game.msu", std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
  }
  bool boot(std::string* error) const {
    if (!headless_boot_file(rom_.c_str(), error)) return false;
    RtlSetAudioOutputRate(44100);
    return true;
  }

 private:
  fs::path dir_;
  fs::path rom_;
};

// What the host's audio thread has heard, frame by frame (-1: no track).
std::vector<int> g_heard;

void listen(int frames) {
  std::vector<i16> out(2 * frames);
  RtlRenderAudio(out.data(), frames, 2);
  for (int i = 0; i < frames; i++) {
    const int hi = (out[2 * i + 1] + 4) / 8 - 1, lo = (out[2 * i] + 4) / 8;
    g_heard.push_back(hi < 0 ? -1 : hi * 4096 + lo);
  }
}

// The host's frame capture; the audio thread plays on while the speculative
// frames run, before the return to the frame just run.
void capture_and_listen(void*, int present) {
  if (present) listen(500);
}

std::string describe(int heard) {
  if (heard < 0) return "silence";
  return "track " + std::to_string(heard / kTrackSpan + 1) + " frame " + std::to_string(heard % kTrackSpan);
}

// How the heard frames follow each other: a track begins at its frame 0,
// falls silent, goes back (heard twice) or jumps ahead (skipped).
struct Hearing {
  int starts = 0, stops = 0, twice = 0, skipped = 0;
};

Hearing follow(const std::vector<int>& heard) {
  Hearing h;
  for (size_t i = 1; i < heard.size(); i++) {
    const int a = heard[i - 1], b = heard[i];
    if (b < 0) {
      if (a >= 0) h.stops++;
      continue;
    }
    if (b == a + 1 && a >= 0) continue;
    if (b % kTrackSpan == 0) h.starts++;
    else if (a >= 0 && b >= 0 && a / kTrackSpan == b / kTrackSpan && b <= a) h.twice++;
    else h.skipped++;
  }
  return h;
}

}  // namespace

TEST(Msu1Rom, TrackStartedByTheGameIsMixedIntoTheOutput) {
  Msu1Game game("msu1_play", 44100, [](int, int, i16* s) { s[0] = 6000, s[1] = -6000; });
  std::string error;
  ASSERT_TRUE(game.boot(&error)) << error;
  ASSERT_TRUE(msu1_enabled());
  for (int i = 0; i < 30; i++) RtlRunFrame(0);
  EXPECT_EQ(g_ram[0], 1) << "the ROM did not see the MSU-1 identity";
  EXPECT_TRUE(g_msu1.playing);
  std::vector<i16> out(2 * 735);
  RtlRenderAudio(out.data(), 735, 2);
  int carried = 0;
  for (int i = 0; i < 735; i++)
    if (out[2 * i] > 5000 && out[2 * i + 1] < -5000) carried++;
  EXPECT_GT(carried, 700);  // the S-DSP is silent: the track dominates every frame
}

// Run-ahead saves each frame, runs speculative frames while the audio thread
// plays on, and returns to the saved frame: what the audio thread hears is
// what an unbroken run plays, frame for frame, also when the game loads a
// track (a new one, or the one playing again) in a frame the look-ahead runs
// before it is run for real. A real load still puts the track back.
TEST(Msu1Rom, RunAheadReturnReplaysNoTrackAudio) {
  struct Case {
    const char* what;
    std::vector<u8> schedule;  // period in frames, tracks; see msu1_tracks.s
    int starts;                // track beginnings an unbroken run plays
    int stops;                 // and the times it falls silent
  };
  const Case cases[] = {
      {"the track plays on", {}, 0, 0},
      {"a new track is loaded", {20, 2, 0}, 1, 0},
      {"the playing track is loaded again", {20, 1, 0}, 1, 0},
      {"a missing track is loaded", {20, 3, 0}, 0, 1},
  };
  Msu1Game game("msu1_tracks", 4 * 44100, numbered);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    game.schedule(c.schedule);
    std::string error;

    // The unbroken run, drawn in the same pieces.
    ASSERT_TRUE(game.boot(&error)) << error;
    RtlRunFrame(0);
    ASSERT_TRUE(g_msu1.playing);
    g_heard.clear();
    for (int f = 0; f < 60; f++) {
      RtlRunFrame(0);
      listen(500);
      listen(235);
    }
    const std::vector<int> unbroken = g_heard;
    const Hearing plain = follow(unbroken);
    ASSERT_GE(unbroken.front(), 0) << "the track was not heard";
    ASSERT_EQ(plain.starts, c.starts);
    ASSERT_EQ(plain.stops, c.stops);
    ASSERT_EQ(plain.twice + plain.skipped, 0);

    for (int frames : {2, 4}) {
      SCOPED_TRACE("run-ahead of " + std::to_string(frames) + " frames");
      ASSERT_TRUE(game.boot(&error)) << error;
      RtlRunFrame(0);
      g_heard.clear();
      snes_runahead_set_capture(capture_and_listen, nullptr);
      testing::internal::CaptureStderr();
      snes_runahead_set_frames(frames);
      for (int f = 0; f < 60; f++) {
        ASSERT_EQ(snes_runahead_run_frame(0), 1);
        listen(235);  // and between the host's frames
      }
      snes_runahead_set_frames(0);
      testing::internal::GetCapturedStderr();
      snes_runahead_set_capture(nullptr, nullptr);

      ASSERT_EQ(g_heard.size(), unbroken.size());
      const Hearing ahead = follow(g_heard);
      EXPECT_EQ(ahead.starts, plain.starts) << "track beginnings heard";
      EXPECT_EQ(ahead.stops, plain.stops) << "times the track fell silent";
      EXPECT_EQ(ahead.twice, 0) << "times a track went back";
      EXPECT_EQ(ahead.skipped, 0) << "times a track jumped ahead";
      size_t first = 0;
      while (first < unbroken.size() && g_heard[first] == unbroken[first]) first++;
      EXPECT_EQ(first, unbroken.size()) << "heard " << describe(g_heard[first]) << " where the unbroken run plays "
                                        << describe(unbroken[first]);

      // A save-state load puts the track back where it was at the save.
      if (c.stops) continue;
      std::vector<u8> state(RtlSaveSnapshotToMemory(nullptr, 0));
      ASSERT_EQ(RtlSaveSnapshotToMemory(state.data(), state.size()), state.size());
      g_heard.clear();
      listen(735);
      const int at_save = g_heard.front();
      listen(735);
      ASSERT_TRUE(RtlLoadSnapshotFromMemory(state.data(), state.size()));
      g_heard.clear();
      listen(735);
      EXPECT_EQ(g_heard.front(), at_save);
    }
    rtl_machine_destroy();
  }
}
