// Emulated frames per second of a game-like ROM run by the interpreter
// through the beam frame driver, with the frame drawn each time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/frame.h"
#include "runtime/machine/apu.h"
#include "runtime/machine/snes.h"
#include "tools/headless/headless_game.h"

static void BM_GameFrame(benchmark::State& state) {
  std::string error;
  if (!headless_boot_file(VELMORA_TEST_ROM_DIR "/bench_game.sfc", &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<u32> pixels(256 * 224);
  for (int i = 0; i < 60; i++) {  // past the sound upload and set-up
    RtlRunFrame(0);
    headless_draw_frame(pixels.data());
  }
  for (auto _ : state) {
    RtlRunFrame(0);
    headless_draw_frame(pixels.data());
  }
  state.counters["frames_per_second"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  headless_machine_destroy();
}
BENCHMARK(BM_GameFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
