// The sound a player hears with run-ahead on, drawn as SDL's audio thread
// draws it: the host's sound callback takes device-sized blocks between
// frames and at the moments inside a frame run ahead where the audio thread
// can come in (while the frames ahead run, once they have run, and in the
// middle of the return to the frame run for real). Whatever the depth, the
// stream heard is the one heard without run-ahead, sample for sample, and
// once the sound has begun no block is a pause in which nothing of the
// game's sound is played (the stream restarting with a fade).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "host/audio/audio_stream.h"
#include "host/startup/desktop_host.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/audio/mod_audio.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "runtime/core/frame/rtl_game.h"
#include "runtime/core/state/runahead.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/msu1/msu1.h"
#include "runtime/machine/snes.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;

namespace {

fs::path data_dir() {
  const char* env = getenv("VELMORA_TESTDATA");
  return env && *env ? fs::path(env) : fs::path(VELMORA_SHARED_DIR) / "testdata";
}

constexpr int kOutputRate = 48000;  // the device's rate: 800-frame blocks, resampled
constexpr int kFrames = 150;

// Where in a frame the audio thread takes its blocks.
enum Point { kBetween, kAhead, kShown, kReturn, kPoints };

// Blocks drawn at each point, by frame number modulo 4.
struct Schedule {
  const char* name;
  int blocks[4][kPoints];
  bool steady;  // as many blocks as frames: the sound never runs dry
};

const Schedule kSchedules[] = {
    {"one block a frame, at each point in turn", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, true},
    // Twice as fast as the game: the ring runs dry again and again, often
    // while the frames ahead have just filled it past the frame run for real.
    {"two blocks a frame, the ring run dry", {{0, 1, 1, 0}, {0, 2, 0, 0}, {0, 0, 1, 1}, {1, 0, 1, 0}}, false},
};

// The host's sound callback as the audio thread calls it, one block a call.
class Listener {
 public:
  Listener() {
    audio_stream_set_source(nullptr);
    audio_stream_prepare_block(kOutputRate);
    g_mixer_volume = 128;
    block_.resize((size_t)g_frames_per_block * 2);
  }
  ~Listener() { audio_stream_free_block(); }

  void draw(int blocks) {
    for (int b = 0; b < blocks; b++) {
      const u32 read = g_snes->apu->dsp->ringRead;
      AudioProduce(reinterpret_cast<u8*>(block_.data()), (int)(block_.size() * sizeof(i16)));
      const bool took = g_snes->apu->dsp->ringRead != read;
      bool sound = false;
      for (i16 s : block_) sound = sound || s != 0;
      if (first_sound_ >= 0 && !took) idle_.push_back(count_);
      if (first_sound_ < 0 && sound) first_sound_ = count_;
      heard_.insert(heard_.end(), block_.begin(), block_.end());
      count_++;
    }
  }

  const std::vector<i16>& heard() const { return heard_; }
  int first_sound() const { return first_sound_; }
  // Blocks after the first sound that played nothing of the game's ring.
  const std::vector<int>& idle() const { return idle_; }

 private:
  std::vector<i16> block_;
  std::vector<i16> heard_;
  int count_ = 0;
  int first_sound_ = -1;
  std::vector<int> idle_;
};

// A program and what it plays: the S-DSP, an MSU-1 track, a mod's voice.
struct Program {
  const char* name;
  const char* path;  // in the shared test data, or among the test ROMs for an MSU-1 program
  bool msu1;
  bool mod_voice;
};

void PrintTo(const Program& program, std::ostream* os) { *os << program.name; }

const Program kPrograms[] = {
    {"SNES_14", "homebrew/nesdoug/SNES_14_SNESMOD/SNES_14.sfc", false, false},
    {"music", "homebrew/pvsneslib-examples/music.sfc", false, true},
    {"msu1_tracks", "msu1_tracks.sfc", true, false},
};

// An MSU-1 pack beside a copy of the test program, in a scratch folder: two
// tracks of distinct tones, changed every 45 frames.
class Msu1Pack {
 public:
  explicit Msu1Pack(const fs::path& program) {
    dir_ = fs::temp_directory_path() / ("runahead_heard_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(program, rom());
    for (int track = 1; track <= 2; track++) {
      std::ofstream t(dir_ / ("game-" + std::to_string(track) + ".pcm"), std::ios::binary);
      t.write("MSU1\0\0\0\0", 8);
      for (int i = 0; i < 44100 * 4; i++) {
        const i16 s[2] = {(i16)(6000 * std::sin(i * 0.05 * track)), (i16)(4000 * std::sin(i * 0.031 * track))};
        t.write(reinterpret_cast<const char*>(s), sizeof s);
      }
    }
    const char schedule[] = {45, 2, 1, (char)0xFF};
    std::ofstream(dir_ / "game.msu", std::ios::binary).write(schedule, sizeof schedule);
    setenv("VELMORA_MSU1", "1", 1);
  }
  ~Msu1Pack() {
    unsetenv("VELMORA_MSU1");
    msu1_init();
    fs::remove_all(dir_);
  }
  fs::path rom() const { return dir_ / "game.sfc"; }

 private:
  fs::path dir_;
};

// ---- the run, with the audio thread's moments as hooks ----

Listener* s_listener;
const Schedule* s_schedule;
int s_frame;  // the frame being run for real, from 1
int s_depth;
int s_ahead_run;
RtlGameInfo s_game;
void (*s_state_loaded)(u32);

void draw_at(Point point) { s_listener->draw(s_schedule->blocks[s_frame % 4][point]); }

void frame_ran(u32, const u8*) {
  // The last frame ahead, before its own sound: the frames before it have
  // filled the ring past the frame run for real.
  if (RtlSpeculativeFrame() && ++s_ahead_run == s_depth) draw_at(kAhead);
}

void capture(void*, int present) {
  static std::vector<u32> picture(256 * 224);
  headless_draw_frame(picture.data());
  if (present) draw_at(kShown);
}

void state_loaded(u32 version) {
  if (s_state_loaded) s_state_loaded(version);
  draw_at(kReturn);
}

// Takes the hooks of a run away, also after a failed one.
void stop() {
  snes_runahead_set_frames(0);
  snes_runahead_set_capture(nullptr, nullptr);
  snes_runahead_shutdown();
  g_framedump_callback = nullptr;
  g_rtl_game_info = headless_game_info();
  snes_mod_audio_stop_all();
}

// Runs `program` for kFrames frames at run-ahead `depth` (0: off), drawing
// the sound by `schedule`; without run-ahead every block of a frame is drawn
// after it.
void run(const Program& program, const fs::path& rom, int depth, const Schedule& schedule, Listener* listener) {
  std::string why;
  ASSERT_TRUE(headless_boot_file(rom.c_str(), &why)) << why;
  RtlSetAudioOutputRate(kOutputRate);
  // A reset fades out the last sample the output stage played, here the
  // previous run's: each run starts from silence.
  i16 fade[2 * 64];
  RtlRenderAudio(fade, 64, 2);
  if (program.mod_voice) {
    static std::vector<i16> tone;
    tone.resize(2 * 16000);
    for (size_t i = 0; i < tone.size() / 2; i++) tone[2 * i] = tone[2 * i + 1] = (i16)(3000 * std::sin(i * 0.07));
    static u32 clip;
    if (!clip) clip = snes_mod_audio_register_pcm_s16(tone.data(), 16000, 22050, 2);
    ASSERT_NE(clip, 0u);
    ASSERT_NE(snes_mod_audio_play_loop(clip, 100, 0, 0), 0u);
  }
  s_game = *g_rtl_game_info;
  s_state_loaded = s_game.state_loaded;
  s_game.state_loaded = state_loaded;
  g_rtl_game_info = &s_game;
  s_listener = listener;
  s_schedule = &schedule;
  s_depth = depth;
  g_framedump_callback = frame_ran;
  snes_runahead_set_frames(depth);
  snes_runahead_set_capture(capture, nullptr);
  std::vector<u32> picture(256 * 224);
  for (s_frame = 1; s_frame <= kFrames; s_frame++) {
    s_ahead_run = 0;
    if (depth == 0) {
      RtlRunFrame(0);
      headless_draw_frame(picture.data());
      int blocks = 0;
      for (int p = 0; p < kPoints; p++) blocks += schedule.blocks[s_frame % 4][p];
      listener->draw(blocks);
    } else {
      ASSERT_EQ(snes_runahead_run_frame(0), 1);
      draw_at(kBetween);
    }
  }
  stop();
}

std::string case_name(const ::testing::TestParamInfo<Program>& info) { return info.param.name; }

class RunAheadHeardStream : public ::testing::TestWithParam<Program> {
 protected:
  void TearDown() override {
    stop();
    if (g_snes) rtl_machine_destroy();
  }
};

TEST_P(RunAheadHeardStream, IsTheStreamHeardWithoutRunAhead) {
  const Program& program = GetParam();
  std::unique_ptr<Msu1Pack> pack;
  fs::path rom;
  if (program.msu1) {
    const fs::path built = fs::path(VELMORA_TEST_ROM_DIR) / program.path;
    if (!fs::is_regular_file(built)) GTEST_SKIP() << built << " not built";
    pack = std::make_unique<Msu1Pack>(built);
    rom = pack->rom();
  } else {
    rom = data_dir() / program.path;
    if (!fs::is_regular_file(rom)) GTEST_SKIP() << rom << " not found (set VELMORA_TESTDATA)";
  }
  for (const Schedule& schedule : kSchedules) {
    Listener unbroken;
    run(program, rom, 0, schedule, &unbroken);
    ASSERT_GE(unbroken.first_sound(), 0) << schedule.name << ": the program made no sound";
    if (schedule.steady) ASSERT_EQ(unbroken.idle().size(), 0u) << schedule.name << ": the sound breaks without run-ahead";
    for (int depth = 1; depth <= 4; depth++) {
      SCOPED_TRACE(std::string(schedule.name) + ", run-ahead " + std::to_string(depth));
      Listener ahead;
      run(program, rom, depth, schedule, &ahead);
      if (HasFatalFailure()) return;
      if (schedule.steady) {
        EXPECT_EQ(ahead.idle().size(), 0u) << "blocks without the game's sound after it began, the first at block "
                                           << (ahead.idle().empty() ? -1 : ahead.idle()[0]);
      }
      const std::vector<i16>& want = unbroken.heard();
      const std::vector<i16>& got = ahead.heard();
      ASSERT_EQ(got.size(), want.size());
      size_t first = 0;
      while (first < got.size() && got[first] == want[first]) first++;
      EXPECT_EQ(first, got.size()) << "the stream heard differs from the one heard without run-ahead from block "
                                   << first / 2 / g_frames_per_block << " on";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SoundPrograms, RunAheadHeardStream, ::testing::ValuesIn(kPrograms), case_name);

}  // namespace
