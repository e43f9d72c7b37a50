// The coprocessor programs saved at several points (some while the chip is in
// the middle of a job) and loaded into a freshly booted machine and, as a
// quick load, into the same machine five frames on: every frame after the
// load must equal the unbroken run's in picture, work RAM, VRAM, CGRAM, OAM,
// the chip's own RAM and registers, and sound.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "runtime/core/state/runahead.h"
#include "runtime/core/state/snapshot.h"
#include "runtime/core/state/state_stream.h"
#include "runtime/core/cpu/interp816.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/cx4/cx4.h"
#include "runtime/machine/dsp1/dsp1.h"
#include "runtime/machine/msu1/msu1.h"
#include "runtime/machine/sa1/sa1.h"
#include "runtime/machine/snes.h"
#include "runtime/machine/superfx/superfx.h"
#include "runtime/ppu/ppu.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;

namespace {

constexpr int kAfterLoad = 12;  // frames compared after each load
constexpr int kQuickDelay = 5;  // frames the machine runs on before a quick load
constexpr int kMsuFrames = 735;  // one frame of MSU-1 output at 44,100 Hz

u64 fnv(const void* data, size_t size, u64 h = 1469598103934665603ull) {
  const u8* p = static_cast<const u8*>(data);
  for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

enum Aspect { kPicture, kWram, kVram, kCgram, kOam, kChip, kSound, kAspects };
const char* const kAspectNames[kAspects] = {"picture", "work RAM", "VRAM", "CGRAM", "OAM", "chip state", "sound"};

struct Frame {
  u64 aspect[kAspects];
};

// What the chip holds: the cartridge's part of the state stream (SRAM, the
// chip's block, the MSU-1's) and the clock the execution record carries for
// the Cx4.
u64 chip_digest() {
  Cart* cart = g_snes->cart;
  // In the layout states are written in, whatever an earlier load left set.
  const u32 version = snes_saveload_get_version();
  snes_saveload_set_version(kSnapshotVersion);
  SaveLoadMem m;
  state_stream_mem_init(&m, nullptr, 0, 0, true);
  cart_saveload(cart, &m.head);
  std::vector<u8> bytes(m.position + 8);
  state_stream_mem_init(&m, bytes.data(), bytes.size(), 0, true);
  cart_saveload(cart, &m.head);
  cx4_saveload_clock(cart->cx4, &m.head);
  snes_saveload_set_version(version);
  return fnv(bytes.data(), m.position);
}

u32 g_picture[256 * 224];

void capture(void*, int) { headless_draw_frame(g_picture); }

// Runs one frame as the host does (frame, picture, audio pulled) and digests
// it; with run-ahead the picture is the last speculative frame's, so only the
// machine that was rolled back to is compared.
Frame run_frame(bool runahead = false) {
  if (runahead) {
    EXPECT_EQ(snes_runahead_run_frame(0), 1);
  } else {
    RtlRunFrame(0);
    headless_draw_frame(g_picture);
  }
  Frame f;
  f.aspect[kPicture] = runahead ? 0 : fnv(g_picture, sizeof g_picture);
  f.aspect[kWram] = fnv(g_ram, 0x20000);
  f.aspect[kVram] = fnv(g_ppu->vram, sizeof g_ppu->vram);
  f.aspect[kCgram] = fnv(g_ppu->cgram, sizeof g_ppu->cgram);
  f.aspect[kOam] = fnv(g_ppu->high_oam, sizeof g_ppu->high_oam, fnv(g_ppu->oam, sizeof g_ppu->oam));
  // The S-DSP's samples of this frame, taken out of the ring as the audio
  // output would; then the MSU-1's track as the mixer plays it.
  Dsp* dsp = g_snes->apu->dsp;
  u64 sound = 1469598103934665603ull;
  for (u32 i = dsp->ringRead; i != dsp->ringWrite; i++) sound = fnv(&dsp->outputRing[i % kDspRingFrames], 4, sound);
  dsp->ringRead = dsp->ringWrite;
  if (msu1_enabled()) {
    std::vector<i16> mixed(2 * kMsuFrames, 0);
    msu1_mix(mixed.data(), kMsuFrames);
    sound = fnv(mixed.data(), mixed.size() * 2, sound);
  }
  f.aspect[kSound] = sound;
  f.aspect[kChip] = chip_digest();
  return f;
}

// Whether the chip has work in hand at this frame boundary.
bool chip_busy() {
  Cart* cart = g_snes->cart;
  if (cart->superfx) return superfx_is_running(cart->superfx);
  if (cart->sa1) return !cart->sa1->r.ccntReset && cart->sa1->cpu && !cart->sa1->cpu->waiting;
  if (cart->cx4) return !cart->cx4->io.halt || cx4_owns_bus(cart->cx4);
  if (cart->dsp1) return cart->dsp1->hle.countdown != 0;
  return false;
}

struct Program {
  const char* name;
  std::vector<int> points;  // frames after which a state is saved
  bool mid_job;              // at least one point lies inside a chip job
  u8 scenario = 0;           // WRAM $30 before the first frame (sa1_speed)
};

struct Boot {
  std::string rom;
  u8 scenario;
  bool boot(std::string* error) const {
    if (!headless_boot_file(rom.c_str(), error)) return false;
    g_ram[0x30] = scenario;
    RtlSetAudioOutputRate(44100);
    return true;
  }
};

std::string describe(const char* program, int point, const char* mode, int frame, const Frame& want,
                     const Frame& got) {
  std::string s = std::string(program) + ", " +
                  (point < 0 ? std::string("saved after every frame") : "saved after frame " + std::to_string(point)) +
                  ", " + mode + ": frame " + std::to_string(frame) + " differs in";
  for (int p = got.aspect[kPicture] ? 0 : kPicture + 1; p < kAspects; p++)
    if (want.aspect[p] != got.aspect[p]) s += std::string(" ") + kAspectNames[p];
  return s;
}

bool same(const Frame& a, const Frame& b, bool runahead = false) {
  for (int p = runahead ? kPicture + 1 : 0; p < kAspects; p++)
    if (a.aspect[p] != b.aspect[p]) return false;
  return true;
}

// Compares kAfterLoad frames after a load with the unbroken run; reports the
// first frame that differs.
void expect_runs_on(const char* program, int point, const char* mode, const std::vector<Frame>& unbroken) {
  for (int i = 1; i <= kAfterLoad; i++) {
    Frame got = run_frame();
    const Frame& want = unbroken[point + i - 1];
    if (!same(want, got)) {
      ADD_FAILURE() << describe(program, point, mode, point + i, want, got);
      return;
    }
  }
}

void round_trip(const Program& program, const std::string& rom_path) {
  Boot boot{rom_path, program.scenario};
  char label[64];
  snprintf(label, sizeof label, program.scenario ? "%s (scenario $%02X)" : "%s", program.name, program.scenario);
  const struct {
    const char* name;
    const std::vector<int>& points;
    bool mid_job;
  } p = {label, program.points, program.mid_job};
  std::string error;
  int last = 0;
  for (int point : p.points) last = std::max(last, point);
  const int frames = last + kQuickDelay + kAfterLoad;

  // The unbroken run; it also tells which boundaries fall inside a job.
  ASSERT_TRUE(boot.boot(&error)) << error;
  std::vector<Frame> unbroken;
  std::vector<bool> busy;
  for (int i = 0; i < frames; i++) {
    unbroken.push_back(run_frame());
    busy.push_back(chip_busy());
  }
  rtl_machine_destroy();
  if (p.mid_job) {
    bool any = false;
    for (int point : p.points) any |= busy[point - 1];
    EXPECT_TRUE(any) << p.name << ": no save point falls inside a chip job";
  }

  for (int point : p.points) {
    SCOPED_TRACE(std::string(p.name) + " saved after frame " + std::to_string(point));
    ASSERT_TRUE(boot.boot(&error)) << error;
    for (int i = 0; i < point; i++) run_frame();
    std::vector<u8> state(1 << 22);
    size_t size = RtlSaveSnapshotToMemory(state.data(), state.size());
    ASSERT_GT(size, 0u);
    // Saving does not disturb the run.
    for (int i = 0; i < kQuickDelay; i++) {
      Frame got = run_frame();
      if (!same(unbroken[point + i], got)) {
        ADD_FAILURE() << describe(p.name, point, "run on after the save", point + i + 1, unbroken[point + i], got);
        break;
      }
    }
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(state.data(), size));
    expect_runs_on(p.name, point, "quick load 5 frames later", unbroken);
    rtl_machine_destroy();

    ASSERT_TRUE(boot.boot(&error)) << error;
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(state.data(), size));
    expect_runs_on(p.name, point, "load into a fresh machine", unbroken);
    rtl_machine_destroy();
  }

  // Run-ahead saves a rollback state after every frame and loads it after
  // two speculative frames: the machine it rolls back to runs on unbroken.
  ASSERT_TRUE(boot.boot(&error)) << error;
  snes_runahead_set_capture(capture, nullptr);
  testing::internal::CaptureStderr();
  snes_runahead_set_frames(2);
  for (int i = 0; i < frames; i++) {
    Frame got = run_frame(true);
    if (!same(unbroken[i], got, true)) {
      ADD_FAILURE() << describe(p.name, -1, "run-ahead of 2 frames", i + 1, unbroken[i], got);
      break;
    }
  }
  snes_runahead_set_frames(0);
  testing::internal::GetCapturedStderr();
  rtl_machine_destroy();
}

std::string rom_dir() {
  const char* env = getenv("VELMORA_TEST_ROM_DIR");
  return env && *env ? env : VELMORA_TEST_ROM_DIR;
}

TEST(CoprocessorState, LoadedStatesRunOnAsTheUnbrokenRun) {
  const Program programs[] = {
      {"gsu_alu", {1, 2, 4}, false},
      {"gsu_plot_2bpp_128", {1, 2, 5}, false},
      {"gsu_plot_4bpp_160", {1, 2, 5}, false},
      {"gsu_plot_8bpp_192", {1, 2, 3, 6}, true},
      {"sa1_arith", {1, 2, 6}, false},
      {"sa1_speed", {2, 4, 7}, true, 0x00},
      {"sa1_speed", {2, 5}, true, 0x21},
      {"sa1_speed", {3}, true, 0x42},
      {"sa1_speed", {3}, true, 0x52},
      {"cx4_program", {1, 2, 5}, false},
      {"cx4_vectors", {1, 3}, false},
      {"dsp1_multiply", {1, 2, 5}, false},
  };
  for (const Program& p : programs) round_trip(p, rom_dir() + "/" + p.name + ".sfc");
}

// A refused load leaves the picture redrawn before the next frame as it was:
// the redraw replays the field the last frame completed, and a load that is
// undone (here one cut short, after the machine stream or inside it) must
// give that field back with the rest of the machine.
TEST(CoprocessorState, ARefusedLoadRedrawsThePictureAsItWas) {
  // A GSU program, and programs whose lines differ by writes made while they
  // are drawn (which only the completed field holds).
  const char* const programs[] = {"gsu_plot_8bpp_192", "raster_cgram_midline", "raster_brightness_midline",
                                  "raster_hblank"};
  static u32 want[256 * 224], got[256 * 224];
  for (const char* name : programs) {
    SCOPED_TRACE(name);
    std::string error;
    ASSERT_TRUE(headless_boot_file((rom_dir() + "/" + name + ".sfc").c_str(), &error)) << error;
    for (int i = 0; i < 4; i++) run_frame();
    std::vector<u8> state(1 << 22);
    state.resize(RtlSaveSnapshotToMemory(state.data(), state.size()));
    ASSERT_GT(state.size(), 0u);
    for (int i = 0; i < 3; i++) run_frame();
    headless_draw_frame(want);
    EXPECT_NE(std::count(want, want + 256 * 224, want[0]), 256 * 224) << "the program shows a picture";
    for (size_t cut : {state.size() - 1, state.size() / 2}) {
      SCOPED_TRACE("cut to " + std::to_string(cut) + " of " + std::to_string(state.size()) + " bytes");
      std::vector<u8> machine(1 << 22);
      machine.resize(RtlSaveSnapshotToMemory(machine.data(), machine.size()));
      testing::internal::CaptureStderr();
      EXPECT_FALSE(RtlLoadSnapshotFromMemory(state.data(), cut));
      testing::internal::GetCapturedStderr();
      std::vector<u8> after(machine.size() + 1);
      after.resize(RtlSaveSnapshotToMemory(after.data(), after.size()));
      EXPECT_EQ(after, machine);
      headless_draw_frame(got);
      EXPECT_EQ(memcmp(got, want, sizeof want), 0) << "the redrawn picture differs";
    }
    rtl_machine_destroy();
  }
}

// The MSU-1's track plays on from where it was when the state was saved.
TEST(CoprocessorState, MsuTrackRunsOnFromTheSavedPosition) {
  fs::path dir = fs::temp_directory_path() / ("msu1_state_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(rom_dir() + "/msu1_play.sfc", dir / "game.sfc");
  {
    std::ofstream t(dir / "game-1.pcm", std::ios::binary);
    t.write("MSU1", 4);
    const char loop[4] = {0x10, 0, 0, 0};
    t.write(loop, 4);
    for (int i = 0; i < 44100 / 4; i++) {
      i16 s[2] = {(i16)(i * 7), (i16)-(i * 3)};
      t.write((const char*)s, sizeof s);
    }
  }
  setenv("VELMORA_MSU1", "1", 1);
  msu1_init();
  round_trip({"msu1_play", {3, 8, 16}, false}, (dir / "game.sfc").string());
  unsetenv("VELMORA_MSU1");
  msu1_init();
  fs::remove_all(dir);
}

}  // namespace
