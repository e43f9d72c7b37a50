// The interpreted host plays a program with sound on through SDL's disk
// audio driver, which drains the sound at the device's rate and records it,
// with run-ahead off and on: run-ahead adds no silence to what is heard.
// The disk device is slowed to a fraction of real time, so that the frames
// (three times the work at run-ahead 2) are always ready long before the
// sound they make is due, also on a machine busy with other work; the game
// then runs at the device's pace, held back by the sound ring, as it does on
// a slow sound card, with half a second of sound queued.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/host/startup/program_run.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char* kTimescale = "12";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr const char* kTimescale = "12";
#else
constexpr const char* kTimescale = "4";
#endif
#else
constexpr const char* kTimescale = "4";
#endif
constexpr int kFrames = 200;

fs::path data_dir() {
  const char* env = getenv("VELMORA_TESTDATA");
  return env && *env ? fs::path(env) : fs::path(VELMORA_SHARED_DIR) / "testdata";
}

struct Recording {
  int rate = 0;
  size_t frames = 0;     // stereo frames recorded
  long first_sound = -1;  // frame of the first sample that is not silent
  std::vector<long> silences;  // where each silence of 10 ms or more after it begins
};

// The silences of a raw 16-bit stereo recording at `rate`: runs of silent
// frames of 10 ms or more between sounds (a run at the end, as the program
// closes, is not one).
Recording Listen(const std::string& raw, int rate) {
  Recording r;
  r.rate = rate;
  r.frames = raw.size() / 4;
  const size_t shortest = (size_t)rate / 100;
  size_t run = 0;
  for (size_t i = 0; i < r.frames; i++) {
    const bool silent = raw[4 * i] == 0 && raw[4 * i + 1] == 0 && raw[4 * i + 2] == 0 && raw[4 * i + 3] == 0;
    if (r.first_sound < 0) {
      if (!silent) r.first_sound = (long)i;
      continue;
    }
    if (silent) {
      run++;
      continue;
    }
    if (run >= shortest) r.silences.push_back((long)(i - run));
    run = 0;
  }
  return r;
}

std::string Describe(const Recording& r) {
  std::string text = std::to_string(r.silences.size()) + " silence(s) in " +
                     std::to_string(r.rate ? r.frames / r.rate : 0) + " s of sound";
  if (!r.silences.empty()) text += ", at";
  for (size_t i = 0; i < r.silences.size() && i < 12; i++)
    text += " " + std::to_string((double)r.silences[i] / r.rate).substr(0, 5) + " s";
  return text;
}

// The device's rate from the host's report of the opened device.
int DeviceRate(const std::string& output) {
  const std::string key = "audio device opened: freq=";
  size_t at = output.find(key);
  return at == std::string::npos ? 0 : atoi(output.c_str() + at + key.size());
}

}  // namespace

TEST(ProgramRunRunAheadSound, RunAheadAddsNoSilenceToTheRecording) {
  const fs::path rom = data_dir() / "homebrew/nesdoug/SNES_14_SNESMOD/SNES_14.sfc";
  if (!fs::is_regular_file(rom)) GTEST_SKIP() << rom << " not found (set VELMORA_TESTDATA)";
  ProgramDir program(BRAZENWING_INTERP_BIN);
  Recording heard[2];
  const int depths[2] = {0, 2};
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE("run-ahead " + std::to_string(depths[k]));
    host_test::WriteFile(program.dir() / "config.ini", "[General]\nRunAhead = " + std::to_string(depths[k]) +
                                                           "\n[Sound]\nEnableAudio = 1\n");
    const std::string raw = program.dir() / ("sound" + std::to_string(depths[k]) + ".raw");
    const ProgramResult r =
        program.Start({"--no-launcher", rom.string()},
                      {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + raw,
                       std::string("SDL_AUDIO_DISK_TIMESCALE=") + kTimescale,
                       "VELMORA_RUN_FRAMES=" + std::to_string(kFrames), NoLeakCheck()},
                      600);
    ASSERT_EQ(r.status, 0) << r.output;
    if (depths[k]) {
      ASSERT_TRUE(Has(r, "[runahead] 2 frame(s)")) << r.output;
      EXPECT_FALSE(Has(r, "disabling run-ahead")) << r.output;
    }
    const int rate = DeviceRate(r.output);
    ASSERT_GT(rate, 0) << "the program opened no sound device: " << r.output;
    heard[k] = Listen(host_test::ReadFile(raw), rate);
    ASSERT_GE(heard[k].first_sound, 0) << "nothing but silence was recorded";
  }
  EXPECT_LE(heard[1].silences.size(), heard[0].silences.size())
      << "with run-ahead 2: " << Describe(heard[1]) << "; without: " << Describe(heard[0]);
}
