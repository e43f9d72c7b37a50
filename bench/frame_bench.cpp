// Emulated frames per second of ROMs run by the interpreter through the beam
// frame driver, with the frame drawn each time: a game-like ROM that waits
// for each frame with WAI, and busy ones whose main loop polls all frame: while
// HDMA writes a backdrop gradient on every line (busy), while colour math
// blends the whole screen through the colour window (blend), and while HDMA
// writes the fixed and backdrop colours on every line of a blended picture
// (gradient). Two more are shaped like programs of a homebrew C library: the
// main loop halts in WAI until the NMI handler (OAM DMA, auto-read wait, pads)
// has run, under a mode 3 picture of 256-colour tiles (wai_8bpp) and under a
// mode 1 picture with colour addition and a scrolling BG3 (wai_add). And one
// program built with that library itself, from the shared test data
// (VELMORA_TESTDATA, else the shared folder's testdata): its main loop reads
// the pads and waits for the vertical blank each frame under a mode 3 picture
// with an HDMA colour gradient (hdma_gradient). And one from the same data
// that never starts the sound CPU, which waits in its boot ROM all the while
// beside a silent S-DSP, under an HDMA picture (silent_sound).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/snes.h"
#include "tools/headless/headless_game.h"

static void run_frames(benchmark::State& state, const char* rom) {
  std::string error;
  if (!headless_boot_file(rom, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<u32> pixels(256 * 224);
  for (int i = 0; i < 60; i++) {  // past the set-up (and any sound upload)
    RtlRunFrame(0);
    headless_draw_frame(pixels.data());
  }
  for (auto _ : state) {
    RtlRunFrame(0);
    headless_draw_frame(pixels.data());
  }
  state.counters["frames_per_second"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  rtl_machine_destroy();
}

static void BM_GameFrame(benchmark::State& state) { run_frames(state, VELMORA_TEST_ROM_DIR "/bench_game.sfc"); }
BENCHMARK(BM_GameFrame)->Unit(benchmark::kMicrosecond);

static void BM_BusyFrame(benchmark::State& state) { run_frames(state, VELMORA_TEST_ROM_DIR "/bench_busy.sfc"); }
BENCHMARK(BM_BusyFrame)->Unit(benchmark::kMicrosecond);

static void BM_BlendFrame(benchmark::State& state) { run_frames(state, VELMORA_TEST_ROM_DIR "/bench_blend.sfc"); }
BENCHMARK(BM_BlendFrame)->Unit(benchmark::kMicrosecond);

static void BM_GradientFrame(benchmark::State& state) { run_frames(state, VELMORA_TEST_ROM_DIR "/bench_gradient.sfc"); }
BENCHMARK(BM_GradientFrame)->Unit(benchmark::kMicrosecond);

static void BM_WaiFrame8bpp(benchmark::State& state) {
  run_frames(state, VELMORA_TEST_ROM_DIR "/bench_wai_8bpp.sfc");
}
BENCHMARK(BM_WaiFrame8bpp)->Unit(benchmark::kMicrosecond);

static void BM_WaiFrameAdd(benchmark::State& state) { run_frames(state, VELMORA_TEST_ROM_DIR "/bench_wai_add.sfc"); }
BENCHMARK(BM_WaiFrameAdd)->Unit(benchmark::kMicrosecond);

// A program of the shared test data, at `path` in it.
static void run_shared_frames(benchmark::State& state, const char* path) {
  const char* env = getenv("VELMORA_TESTDATA");
  std::string dir = env && *env ? env : std::string(VELMORA_SHARED_DIR) + "/testdata";
  std::string rom = dir + "/" + path;
  if (!std::filesystem::is_regular_file(rom)) {
    state.SkipWithError(("skipped: no test data at " + rom).c_str());
    return;
  }
  run_frames(state, rom.c_str());
}

static void BM_HdmaGradientFrame(benchmark::State& state) {
  run_shared_frames(state, "homebrew/pvsneslib-examples/HDMAGradient.sfc");
}
BENCHMARK(BM_HdmaGradientFrame)->Unit(benchmark::kMicrosecond);

static void BM_SilentSoundFrame(benchmark::State& state) {
  run_shared_frames(state, "homebrew/nesdoug/SNES_11/SNES_11.sfc");
}
BENCHMARK(BM_SilentSoundFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
