// A loaded state runs on exactly as the saved game did. Each program of the
// shared test data is run from power-on through the headless runner and its
// state is saved at a few points: after 10, 30 and 61 frames, and after a
// frame in which the S-CPU fed the sound CPU through the ports. The state is
// then loaded
// - into a freshly booted machine, and
// - as a quick load into a machine that ran on 5 frames past the point,
// and the frames after each load must equal the unbroken run's: the
// picture, work RAM, VRAM, CGRAM, OAM and the S-DSP's samples of every frame.
// Every program is its own test case, so that ctest runs them side by side.
// The folder is $VELMORA_TESTDATA, by default ../shared/testdata.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "base/hash.h"
#include "base/runtime_globals.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "runtime/core/state/runahead.h"
#include "runtime/core/state/snapshot.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/snes.h"
#include "runtime/machine/snes_core_hooks.h"
#include "runtime/ppu/ppu.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;

namespace {

fs::path data_dir() {
  const char* env = getenv("VELMORA_TESTDATA");
  return env && *env ? fs::path(env) : fs::path(VELMORA_SHARED_DIR) / "testdata";
}

// The sanitizer builds run the interpreter several times slower: they look
// at fewer frames after each load, from the same points.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kFramesAfter = 40;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kFramesAfter = 40;
#else
constexpr int kFramesAfter = 120;
#endif
#else
constexpr int kFramesAfter = 120;
#endif
constexpr int kQuickLoadLater = 5;
constexpr int kRunAheadFrames = 60;
constexpr int kFixedPoints[] = {10, 30, 61};
// The port-traffic point is looked for from the second frame up to here.
constexpr int kTrafficSearchEnd = 90;

const char* const kOwnPrograms[] = {
    "homebrew/nesdoug/SNES_11/SNES_11.sfc",
    "homebrew/nesdoug/SNES_12/SNES_12.sfc",
    "homebrew/nesdoug/SNES_13/SNES_13.sfc",
    "homebrew/nesdoug/SNES_13/SNES_13B.sfc",
    "homebrew/nesdoug/SNES_14_SNESMOD/SNES_14.sfc",
    "homebrew/nesdoug/SNES_MODE2/SNES_M2.sfc",
    "homebrew/pvsneslib-examples/HDMAGradient.sfc",
    "homebrew/pvsneslib-examples/music.sfc",
    "gilyon-snes-tests/cputest/cputest-basic.sfc",
    "gilyon-snes-tests/cputest/cputest-full.sfc",
    "gilyon-snes-tests/spctest/spctest.sfc",
};

// The shared programs: those above, every program of the timing list and
// every undisbeliever program. Without the test data the list holds one
// empty entry, whose case skips and says why.
std::vector<std::string> programs() {
  std::vector<std::string> list(std::begin(kOwnPrograms), std::end(kOwnPrograms));
  std::ifstream in(data_dir() / "timing-programs.tsv");
  std::string line;
  std::getline(in, line);  // heading
  while (std::getline(in, line)) {
    std::string path = line.substr(0, line.find('\t'));
    if (!path.empty()) list.push_back(path);
  }
  std::error_code ec;
  std::vector<std::string> inidisp;
  for (const auto& entry : fs::directory_iterator(data_dir() / "undisbeliever-inidisp", ec))
    if (entry.path().extension() == ".sfc") inidisp.push_back("undisbeliever-inidisp/" + entry.path().filename().string());
  std::sort(inidisp.begin(), inidisp.end());
  list.insert(list.end(), inidisp.begin(), inidisp.end());
  if (!fs::is_regular_file(data_dir() / kOwnPrograms[0])) return {""};
  return list;
}

// What one frame left behind, each part as a CRC-32.
struct FramePrint {
  u32 picture, wram, vram, cgram, oam, sound;
};

const char* const kPartNames[] = {"picture", "WRAM", "VRAM", "CGRAM", "OAM", "sound"};

std::vector<std::string> differing_parts(const FramePrint& a, const FramePrint& b) {
  const u32 x[] = {a.picture, a.wram, a.vram, a.cgram, a.oam, a.sound};
  const u32 y[] = {b.picture, b.wram, b.vram, b.cgram, b.oam, b.sound};
  std::vector<std::string> parts;
  for (int i = 0; i < 6; i++)
    if (x[i] != y[i]) parts.push_back(kPartNames[i]);
  return parts;
}

// CPU-to-APU port values the sound CPU was shown, counted across frames.
u64 s_port_applies = 0;
void (*s_chained_port_apply)(u32, u8) = nullptr;
void count_port_apply(u32 port, u8 value) {
  s_port_applies++;
  if (s_chained_port_apply) s_chained_port_apply(port, value);
}

class Runner {
 public:
  ~Runner() {
    if (g_snes) rtl_machine_destroy();
  }

  bool boot(const fs::path& rom, std::string* why) {
    if (g_snes) rtl_machine_destroy();
    if (!headless_boot_file(rom.string().c_str(), why)) return false;
    // The machine fills the hooks as it is built; the count goes in front.
    if (g_snes_core_hooks.audio_trace_on_cpu_port_apply != count_port_apply) {
      s_chained_port_apply = g_snes_core_hooks.audio_trace_on_cpu_port_apply;
      g_snes_core_hooks.audio_trace_on_cpu_port_apply = count_port_apply;
    }
    frame_ = 0;
    return true;
  }

  // Runs one frame, draws it and takes its print; the samples it made are
  // drained, so that a state saved between frames holds none.
  FramePrint frame() {
    RtlRunFrame(0);
    frame_++;
    return print(draw());
  }

  // One frame with run-ahead on: the frame run for real is drawn into
  // `real`, the picture shown (the frame after it, run ahead and taken
  // back) into `shown`.
  FramePrint frame_run_ahead(u32* real, u32* shown) {
    capture_[0] = real;
    capture_[1] = shown;
    snes_runahead_set_capture(capture, this);
    snes_runahead_run_frame(0);
    snes_runahead_set_capture(nullptr, nullptr);
    frame_++;
    return print(*real);
  }

  u32 draw() {
    headless_draw_frame(picture_.data());
    return crc32_compute(picture_.data(), picture_.size() * sizeof(u32));
  }

  FramePrint print(u32 picture) {
    FramePrint p;
    p.picture = picture;
    p.wram = crc32_compute(g_snes->ram, 0x20000);
    p.vram = crc32_compute(g_ppu->vram, sizeof(g_ppu->vram));
    p.cgram = crc32_compute(g_ppu->cgram, sizeof(g_ppu->cgram));
    u8 oam[sizeof(g_ppu->oam) + sizeof(g_ppu->high_oam)];
    memcpy(oam, g_ppu->oam, sizeof(g_ppu->oam));
    memcpy(oam + sizeof(g_ppu->oam), g_ppu->high_oam, sizeof(g_ppu->high_oam));
    p.oam = crc32_compute(oam, sizeof(oam));
    const int got = dsp_getSamples(g_snes->apu->dsp, samples_.data(), kDspRingFrames);
    p.sound = crc32_compute(samples_.data(), (size_t)got * 2 * sizeof(i16));
    return p;
  }

  std::vector<u8> save() {
    size_t n = RtlSaveSnapshotToMemory(nullptr, 0);
    std::vector<u8> image(n);
    if (!n || RtlSaveSnapshotToMemory(image.data(), image.size()) != n) image.clear();
    return image;
  }

  bool load(const std::vector<u8>& image) { return RtlLoadSnapshotFromMemory(image.data(), image.size()); }

  int frames_run() const { return frame_; }

 private:
  static void capture(void* ctx, int present) {
    Runner* r = (Runner*)ctx;
    *r->capture_[present ? 1 : 0] = r->draw();
  }
  u32* capture_[2] = {};

  std::vector<u32> picture_ = std::vector<u32>(256 * 224);
  std::vector<i16> samples_ = std::vector<i16>(2 * kDspRingFrames);
  int frame_ = 0;
};

struct SavePoint {
  std::string name;
  int frame;  // frames run before the save
  std::vector<u8> state;
};

std::string case_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.empty() ? "no_test_data" : info.param;
  for (char& c : name)
    if (!isalnum((unsigned char)c)) c = '_';
  return name;
}

class StateRoundTrip : public ::testing::TestWithParam<std::string> {
 protected:
  // Runs the frames after a load and compares them with the unbroken run's;
  // the first frame that differs is named with what differs.
  void expect_runs_on(Runner& runner, const SavePoint& point, const char* mode,
                      const std::vector<FramePrint>& unbroken) {
    for (int i = 1; i <= kFramesAfter; i++) {
      FramePrint got = runner.frame();
      const FramePrint& want = unbroken[(size_t)(point.frame + i - 1)];
      std::vector<std::string> parts = differing_parts(got, want);
      if (parts.empty()) continue;
      std::string list;
      for (const std::string& p : parts) list += (list.empty() ? "" : ", ") + p;
      ADD_FAILURE() << GetParam() << ": state saved at " << point.name << ", loaded " << mode << ": frame "
                    << point.frame + i << " (the " << i << ". after the load) differs from the unbroken run in "
                    << list;
      return;
    }
  }
};

TEST_P(StateRoundTrip, LoadedStateRunsOnAsTheUnbrokenRun) {
  if (GetParam().empty()) GTEST_SKIP() << "shared programs not found in " << data_dir() << " (set VELMORA_TESTDATA)";
  const fs::path rom = data_dir() / GetParam();
  if (!fs::is_regular_file(rom)) GTEST_SKIP() << rom << " not found";
  Runner runner;
  std::string why;
  ASSERT_TRUE(runner.boot(rom, &why)) << why;

  // The unbroken run, saving at every point on the way.
  std::vector<SavePoint> points;
  for (int f : kFixedPoints) points.push_back({std::to_string(f) + " frames", f, {}});
  std::vector<FramePrint> unbroken;
  u64 applies_before = s_port_applies;
  bool traffic_found = false;
  int end = kFixedPoints[std::size(kFixedPoints) - 1] + kFramesAfter;
  while (runner.frames_run() < end) {
    unbroken.push_back(runner.frame());
    const int f = runner.frames_run();
    const bool traffic = s_port_applies != applies_before;
    applies_before = s_port_applies;
    if (!traffic_found && traffic && f >= 2 && f <= kTrafficSearchEnd) {
      points.push_back({"frame " + std::to_string(f) + " amid port traffic", f, {}});
      traffic_found = true;
      end = std::max(end, f + kFramesAfter);
    }
    for (SavePoint& p : points)
      if (p.frame == f && p.state.empty()) {
        p.state = runner.save();
        ASSERT_FALSE(p.state.empty()) << "the state at " << p.name << " could not be saved";
      }
  }

  for (const SavePoint& point : points) {
    ASSERT_TRUE(runner.boot(rom, &why)) << why;
    ASSERT_TRUE(runner.load(point.state)) << "the state saved at " << point.name << " does not load";
    expect_runs_on(runner, point, "into a freshly booted machine", unbroken);

    ASSERT_TRUE(runner.boot(rom, &why)) << why;
    for (int i = 0; i < point.frame + kQuickLoadLater; i++) runner.frame();
    ASSERT_TRUE(runner.load(point.state)) << "the state saved at " << point.name << " does not load";
    expect_runs_on(runner, point, "as a quick load 5 frames later", unbroken);
  }
  // Run-ahead saves and loads a state every frame: the frames it runs for
  // real and those it shows ahead are the unbroken run's.
  ASSERT_TRUE(runner.boot(rom, &why)) << why;
  snes_runahead_set_frames(1);
  for (int f = 1; f <= kRunAheadFrames; f++) {
    u32 real = 0, shown = 0;
    FramePrint got = runner.frame_run_ahead(&real, &shown);
    std::vector<std::string> parts = differing_parts(got, unbroken[(size_t)f - 1]);
    if (shown != unbroken[(size_t)f].picture) parts.push_back("the picture shown ahead");
    if (parts.empty()) continue;
    std::string list;
    for (const std::string& p : parts) list += (list.empty() ? "" : ", ") + p;
    ADD_FAILURE() << GetParam() << ": with run-ahead, frame " << f << " differs from the unbroken run in " << list;
    break;
  }
  snes_runahead_set_frames(0);
  snes_runahead_shutdown();
  if (!traffic_found) printf("[round trip] %s: no frames of port traffic up to frame %d\n", GetParam().c_str(),
                             kTrafficSearchEnd);
}

INSTANTIATE_TEST_SUITE_P(SharedPrograms, StateRoundTrip, ::testing::ValuesIn(programs()), case_name);

// Each of `programs` run ahead by each of `depths` frames, for `frames`
// frames: the frame run for real and the frame shown are the unbroken run's
// frames that many frames apart.
void ExpectRunAheadFollowsTheUnbrokenRun(std::initializer_list<const char*> programs, int frames,
                                         std::initializer_list<int> depths) {
  for (const char* program : programs) {
    const fs::path rom = data_dir() / program;
    if (!fs::is_regular_file(rom)) GTEST_SKIP() << rom << " not found (set VELMORA_TESTDATA)";
    Runner runner;
    std::string why;
    ASSERT_TRUE(runner.boot(rom, &why)) << why;
    std::vector<u32> unbroken;
    for (int f = 1; f <= frames; f++) unbroken.push_back(runner.frame().picture);
    for (int depth : depths) {
      SCOPED_TRACE(std::string(program) + ", " + std::to_string(depth) + " frames ahead");
      ASSERT_TRUE(runner.boot(rom, &why)) << why;
      snes_runahead_set_frames(depth);
      for (int f = 1; f + depth <= frames; f++) {
        u32 real = 0, shown = 0;
        runner.frame_run_ahead(&real, &shown);
        EXPECT_EQ(real, unbroken[(size_t)f - 1]) << "frame " << f << " run for real";
        EXPECT_EQ(shown, unbroken[(size_t)(f + depth) - 1]) << "the frame shown at frame " << f;
        if (real != unbroken[(size_t)f - 1] || shown != unbroken[(size_t)(f + depth) - 1]) break;
      }
      snes_runahead_set_frames(0);
    }
    snes_runahead_shutdown();
  }
}

// Run-ahead of more than one frame runs the frames between without drawing
// them; the frame it shows is still the unbroken run's frame that far ahead.
// These programs read the PPU's field bit ($213F) as they start.
TEST(RunAheadDepth, EveryFrameShownIsTheUnbrokenRunsFrameThatFarAhead) {
  ExpectRunAheadFollowsTheUnbrokenRun({"byuu-anomie-tests/test_hdmadisable/test_hdmadisable.smc",
                                       "undisbeliever-inidisp/inidisp_brightness_delay.sfc"},
                                      30, {2, 3, 4});
}

// Under the desktop programs' frame timing a frame run ahead still passes its
// time on the sound CPU's time line, so the frame after it hears the sound
// CPU where the unbroken run did. These programs draw what the sound CPU
// answers on its ports.
TEST(RunAheadDepth, FramesRunAheadPassTheirTimeOnTheSoundCpusTimeLine) {
  RtlEnableExtendedFrameTiming();
  ExpectRunAheadFollowsTheUnbrokenRun({"blargg-snes-tests/spc-6/spc_timer.sfc", "blargg-snes-tests/spc-6/spc_smp.sfc",
                                       "gilyon-snes-tests/spctest/spctest.sfc",
                                       "homebrew/nesdoug/SNES_14_SNESMOD/SNES_14.sfc"},
                                      40, {1, 2});
}

}  // namespace
