// A ROM that starts an MSU-1 track: the track reaches the mixed audio output,
// and under run-ahead every part of it is heard once.
#include <gtest/gtest.h>

#include <algorithm>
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

// The ROM beside track 1, in a scratch folder removed at the end; the track
// is `frames` stereo frames made by `sample`.
class Msu1Game {
 public:
  template <typename Sample>
  Msu1Game(int frames, Sample sample) {
    dir_ = fs::temp_directory_path() / ("msu1_rom_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    rom_ = dir_ / "game.sfc";
    fs::copy_file(std::string(VELMORA_TEST_ROM_DIR) + "/msu1_play.sfc", rom_);
    std::ofstream t(dir_ / "game-1.pcm", std::ios::binary);
    t.write("MSU1", 4);
    const char loop[4] = {0, 0, 0, 0};
    t.write(loop, 4);
    for (int i = 0; i < frames; i++) {
      i16 s[2];
      sample(i, s);
      t.write((const char*)s, sizeof s);
    }
    setenv("VELMORA_MSU1", "1", 1);
  }
  ~Msu1Game() {
    rtl_machine_destroy();
    unsetenv("VELMORA_MSU1");
    msu1_init();
    fs::remove_all(dir_);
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

// Track frame i carries its own number: left (i % 4096) x 8, right
// (i / 4096 + 1) x 8, so that the silent S-DSP under it leaves it readable
// and silence reads as no frame.
void numbered(int i, i16* s) {
  s[0] = (i16)(i % 4096 * 8);
  s[1] = (i16)((i / 4096 + 1) * 8);
}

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

}  // namespace

TEST(Msu1Rom, TrackStartedByTheGameIsMixedIntoTheOutput) {
  Msu1Game game(44100, [](int, i16* s) { s[0] = 6000, s[1] = -6000; });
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
// plays on, and returns to the saved frame: the return must not bring the
// track back to where it was at the save. A real load still does.
TEST(Msu1Rom, RunAheadReturnReplaysNoTrackAudio) {
  Msu1Game game(4 * 44100, numbered);
  for (int frames : {2, 4}) {
    SCOPED_TRACE("run-ahead of " + std::to_string(frames) + " frames");
    std::string error;
    ASSERT_TRUE(game.boot(&error)) << error;
    RtlRunFrame(0);
    ASSERT_TRUE(g_msu1.playing);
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

    // Every frame heard is the one after the frame before it: none twice,
    // none skipped.
    ASSERT_EQ(g_heard.size(), 60u * 735u);
    EXPECT_GE(g_heard.front(), 0) << "the track was not heard";
    int twice = 0, skipped = 0, newest = g_heard.front();
    for (size_t i = 1; i < g_heard.size(); i++) {
      if (g_heard[i] <= newest) twice++;
      else if (g_heard[i] != newest + 1) skipped++;
      newest = std::max(newest, g_heard[i]);
    }
    EXPECT_EQ(twice, 0) << twice * 100 / (int)g_heard.size() << "% of what was heard was heard before";
    EXPECT_EQ(skipped, 0);

    // A save-state load puts the track back where it was at the save.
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
    rtl_machine_destroy();
  }
}
