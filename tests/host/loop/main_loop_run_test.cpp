// The interpreted host's main loop end to end: frame limit, the sound that
// reaches SDL's disk audio driver, the state trace against the same frames
// run in this process, and a save state carried from one run into the next.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/hash.h"
#include "base/runtime_globals.h"
#include "game/desktop_game_host.h"
#include "game/game_frame.h"
#include "runtime/core/frame/machine.h"
#include "tests/host/host_test_util.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/rtl_game.h"
#include "tests/child_limit.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string TestRom(const char* name) { return std::string(VELMORA_TEST_ROM_DIR) + "/" + name; }

// A folder with a copy of the interpreted host, started with SDL's dummy
// video driver and the given environment; stdout and stderr go to run.log.
class HostRun {
 public:
  HostRun() {
    exe_ = dir_ / "brazenwing-interp";
    fs::copy_file(BRAZENWING_INTERP_BIN, exe_);
  }
  const host_test::TempDir& dir() const { return dir_; }
  void Config(const std::string& text) const { host_test::WriteFile(dir_ / "config.ini", text); }

  int Start(std::vector<std::string> args, std::vector<std::string> env) {
    std::string log = dir_ / "run.log";
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      if (chdir(dir_.path().c_str()) != 0) _exit(120);
      for (const char* name : {"VELMORA_RUN_FRAMES", "VELMORA_STATE_TRACE", "VELMORA_CRASH_TEST", "DISPLAY",
                               "WAYLAND_DISPLAY"}) {
        unsetenv(name);
      }
      setenv("SDL_VIDEO_DRIVER", "dummy", 1);
      setenv("SDL_AUDIO_DRIVER", "dummy", 1);
      for (const std::string& kv : env) putenv(strdup(kv.c_str()));
      std::vector<char*> argv = {strdup(exe_.c_str()), strdup("--no-launcher")};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe_.c_str(), argv.data());
      _exit(121);
    }
    int status = 0;
    test_child::WaitWithLimit(pid, &status);
    output_ = host_test::ReadFile(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& output() const { return output_; }
  json Report() const { return json::parse(host_test::ReadFile(dir_ / "last_run_report.json")); }

 private:
  host_test::TempDir dir_;
  std::string exe_;
  std::string output_;
};

const char kFastConfig[] = "[General]\nDisableFrameDelay = 1\n";

TEST(MainLoopRun, FrameLimitAndSoundThroughTheDiskDriver) {
  HostRun run;
  run.Config(kFastConfig);
  std::string wave = run.dir() / "out.raw";
  int status = run.Start({TestRom("bench_game.sfc")},
                         {"VELMORA_RUN_FRAMES=120", "SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + wave,
                          "VESK_AUDIOLOG=audio.log"});
  ASSERT_EQ(status, 0) << run.output();
  const std::string& out = run.output();
  EXPECT_NE(out.find("exit: RUN_FRAMES reached after 120 frames"), std::string::npos) << out;
  EXPECT_NE(out.find("video totals: simulations=120 presentations=120"), std::string::npos) << out;
  EXPECT_NE(out.find("audio device opened: freq=32040 (want 32040) ch=2"), std::string::npos) << out;
  EXPECT_NE(out.find("frames_per_block=534"), std::string::npos) << out;

  // Signed 16-bit stereo: silence while the ring primes, then the ROM's voice.
  std::string bytes = host_test::ReadFile(wave);
  ASSERT_GE(bytes.size(), 4u * 4096);
  std::vector<i16> samples(bytes.size() / 2);
  memcpy(samples.data(), bytes.data(), samples.size() * 2);
  size_t first_sound = 0;
  while (first_sound < samples.size() && samples[first_sound] == 0) first_sound++;
  EXPECT_GE(first_sound, 2u * 256) << "no priming silence";
  ASSERT_LT(first_sound, samples.size()) << "no sound at all";
  int loudest = 0;
  for (size_t i = first_sound; i < samples.size(); i++) loudest = std::max(loudest, std::abs((int)samples[i]));
  EXPECT_GT(loudest, 4000);

  // The statistics log: the report at frame 60 is the baseline, frame 120 the
  // first line.
  std::string log = host_test::ReadFile(run.dir() / "audio.log");
  double t, fps;
  unsigned long long produced, consumed, underflows, missing, priming, dropped, audible;
  unsigned occ;
  ASSERT_EQ(sscanf(log.c_str(),
                   "t=%lf fps=%lf produced=%llu consumed=%llu occ=%u underflows=%llu missing=%llu priming=%llu "
                   "dropped=%llu audible_drop=%llu\n",
                   &t, &fps, &produced, &consumed, &occ, &underflows, &missing, &priming, &dropped, &audible),
            10)
      << log;
  EXPECT_EQ(t, 2.0);
  EXPECT_GT(produced, 0u);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// The same frames in this process, from the same power-on state.
std::vector<u32> WramCrcPerFrame(const char* rom_name, int frames) {
  host_test::CwdGuard cwd;
  host_test::TempDir dir;
  fs::current_path(dir.path());
  std::ifstream f(TestRom(rom_name), std::ios::binary);
  std::vector<u8> rom((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  RtlRegisterGame(&kGameInfo);
  SnesInit(rom.data(), rom.size());
  RtlEnableExtendedFrameTiming();
  std::vector<u32> crcs;
  for (int i = 0; i < frames; i++) {
    RtlRunFrame(0);
    crcs.push_back(crc32_compute(g_ram, sizeof g_ram));
  }
  rtl_machine_destroy();
  RtlRegisterGame(nullptr);
  return crcs;
}

TEST(MainLoopRun, StateTraceHasOneLinePerFrameWithTheWramCrc) {
  HostRun run;
  run.Config(std::string(kFastConfig) + "[Sound]\nEnableAudio = 0\n");
  ASSERT_EQ(run.Start({TestRom("frame_nmi.sfc")},
                      {"VELMORA_RUN_FRAMES=90", "VELMORA_STATE_TRACE=trace.txt", "VELMORA_FRAME_TIMING=timing.csv"}),
            0)
      << run.output();
  // The frame-timing file: its header and one record per presented frame.
  std::istringstream timing(host_test::ReadFile(run.dir() / "timing.csv"));
  std::string row;
  std::getline(timing, row);
  EXPECT_EQ(row,
            "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,hook_ms,"
            "events_ms,wait_ms");
  int records = 0;
  while (std::getline(timing, row)) {
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 11) << row;
    EXPECT_EQ(atoi(row.c_str()), ++records) << row;
  }
  EXPECT_EQ(records, 90);
  EXPECT_NE(run.output().find("video profile: stage=guest count=90 "), std::string::npos) << run.output();
  std::vector<u32> expected = WramCrcPerFrame("frame_nmi.sfc", 90);
  std::istringstream trace(host_test::ReadFile(run.dir() / "trace.txt"));
  std::string line;
  u32 n = 0;
  while (std::getline(trace, line)) {
    unsigned frame, crc, a, x, y, s, d, db, pb, p;
    ASSERT_EQ(sscanf(line.c_str(), "%u,%8x,%4x,%4x,%4x,%4x,%4x,%2x,%2x,%2x", &frame, &crc, &a, &x, &y, &s, &d, &db,
                     &pb, &p),
              10)
        << line;
    ASSERT_LT(n, expected.size());
    EXPECT_EQ(frame, n + 1);
    EXPECT_EQ(crc, expected[n]) << line;
    n++;
  }
  EXPECT_EQ(n, 90u);
  EXPECT_NE(expected.front(), expected.back());  // the ROM counts frames in WRAM
}

TEST(MainLoopRun, OneFrameLimitEmulatesAndPresentsOneFrame) {
  HostRun run;
  run.Config("[Sound]\nEnableAudio = 0\n");  // paced: the last frame is still presented
  ASSERT_EQ(run.Start({TestRom("frame_nmi.sfc")}, {"VELMORA_RUN_FRAMES=1"}), 0) << run.output();
  EXPECT_NE(run.output().find("exit: RUN_FRAMES reached after 1 frames"), std::string::npos) << run.output();
  EXPECT_NE(run.output().find("video totals: simulations=1 presentations=1 "), std::string::npos) << run.output();
  EXPECT_NE(run.output().find("first frame simulated"), std::string::npos) << run.output();
}

// Paced, the loop waits for the frame clock between frames; with
// DisableFrameDelay it never waits.
TEST(MainLoopRun, PacingWaitsOnlyWhenFrameDelayIsOn) {
  struct Case {
    const char* config;
    bool waits;
  } cases[] = {{"[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n", false},
               {"[General]\nDisableFrameDelay = 0\n[Sound]\nEnableAudio = 0\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    HostRun run;
    run.Config(c.config);
    ASSERT_EQ(run.Start({TestRom("frame_nmi.sfc")}, {"VELMORA_RUN_FRAMES=20", "VELMORA_HOST_PROFILE=1"}), 0)
        << run.output();
    const std::string& out = run.output();
    size_t at = out.find("video profile: stage=deadline-wait count=");
    ASSERT_NE(at, std::string::npos) << out;
    unsigned waits = (unsigned)atoi(out.c_str() + at + strlen("video profile: stage=deadline-wait count="));
    if (c.waits) {
      // A paced run is never faster than the console: 20 frames take at least
      // 20 periods, whether the loop waited (a fast machine) or ran behind
      // (a loaded one, which never needs to wait).
      size_t stamp = out.rfind("[host +", at);
      ASSERT_NE(stamp, std::string::npos) << out;
      double seconds = atof(out.c_str() + stamp + strlen("[host +"));
      EXPECT_GE(seconds, 20 / 60.0988) << out;
    } else {
      EXPECT_EQ(waits, 0u) << out;
    }
    EXPECT_NE(out.find("video profile: stage=guest count=20 "), std::string::npos) << out;
  }
}

u16 FrameCount(const json& report) {
  const json& dp = report["wram"]["DP_low_0000"];
  return (u16)(dp[0x10].get<int>() | dp[0x11].get<int>() << 8);
}

TEST(MainLoopRun, SavedStateResumesInTheNextRun) {
  HostRun run;
  run.Config(std::string(kFastConfig) + "Autosave = 1\n[Sound]\nEnableAudio = 0\n");
  ASSERT_EQ(run.Start({TestRom("frame_nmi.sfc")}, {"VELMORA_RUN_FRAMES=60"}), 0) << run.output();
  u16 first = FrameCount(run.Report());
  EXPECT_GE(first, 50);
  // The next start loads the state saved at exit and carries on counting.
  ASSERT_EQ(run.Start({TestRom("frame_nmi.sfc")}, {"VELMORA_RUN_FRAMES=10"}), 0) << run.output();
  EXPECT_EQ(run.output().find("no resume point"), std::string::npos) << run.output();
  EXPECT_EQ(FrameCount(run.Report()), first + 10);
}

// Autosave at exit that the system refuses (a folder in the place of its
// temporary file): the state is not written, the terminal and the toast say
// so with the reason, and the state saved before stays as it was.
TEST(MainLoopRun, AFailedAutosaveSaysSoAndKeepsTheOldState) {
  HostRun run;
  run.Config(std::string(kFastConfig) + "Autosave = 1\n[Sound]\nEnableAudio = 0\n");
  const fs::path saves = run.dir() / "saves/frame_nmi";
  fs::create_directories(saves);
  host_test::WriteFile(saves / "save0.sav", "the state saved before");
  fs::create_directories(saves / "save0.sav.tmp");
  // No state to resume from: the first start loads nothing.
  ASSERT_EQ(run.Start({TestRom("frame_nmi.sfc")}, {"VELMORA_RUN_FRAMES=10"}), 0) << run.output();
  EXPECT_NE(run.output().find("Is a directory"), std::string::npos) << run.output();
  EXPECT_NE(run.output().find("[saves] SAVE FAILED: slot 1 was not written to saves/frame_nmi/save0.sav"),
            std::string::npos)
      << run.output();
  EXPECT_NE(run.output().find("] toast: SAVE FAILED: SLOT 1: Is a directory\n"), std::string::npos) << run.output();
  EXPECT_EQ(host_test::ReadFile(saves / "save0.sav"), "the state saved before");
  EXPECT_TRUE(fs::is_empty(saves / "save0.sav.tmp")) << "nothing is written into the folder";
}

}  // namespace
