// Snapshot save and load to memory of a running LoROM game (the state test
// ROM), as rewind and run-ahead do every few frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/state/exec_state.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/state/snapshot.h"
#include "tools/headless/headless_game.h"

namespace {

// Boots the test ROM once for the whole process. Later benchmarks find g_snes set and go on with
// the same machine, in whatever state the one before left it. The 60 frames let the game get going
// before its state is measured.
bool boot() {
  if (g_snes) return true;
  const char* dir = getenv("VELMORA_TEST_ROM_DIR");
  // An empty variable counts as unset and falls back to the compiled-in folder.
  std::string path = std::string(dir && *dir ? dir : VELMORA_TEST_ROM_DIR) + "/state_script.sfc";
  std::string error;
  if (!headless_boot_file(path.c_str(), &error)) return false;
  for (int i = 0; i < 60; i++) RtlRunFrame(0);
  return true;
}

void BM_SnapshotSaveToMemory(benchmark::State& state) {
  if (!boot()) {
    state.SkipWithError("state_script.sfc not built");
    return;
  }
  // The call with a null buffer of size 0 only asks how many bytes a snapshot needs.
  std::vector<u8> buffer(RtlSaveSnapshotToMemory(nullptr, 0));
  for (auto _ : state) benchmark::DoNotOptimize(RtlSaveSnapshotToMemory(buffer.data(), buffer.size()));
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)buffer.size());
}
BENCHMARK(BM_SnapshotSaveToMemory)->Unit(benchmark::kMicrosecond);

void BM_SnapshotLoadFromMemory(benchmark::State& state) {
  if (!boot()) {
    state.SkipWithError("state_script.sfc not built");
    return;
  }
  std::vector<u8> image(RtlSaveSnapshotToMemory(nullptr, 0));
  // The image is filled once, outside the timing, so each pass loads the same state.
  RtlSaveSnapshotToMemory(image.data(), image.size());
  for (auto _ : state) benchmark::DoNotOptimize(RtlLoadSnapshotFromMemory(image.data(), image.size()));
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)image.size());
}
BENCHMARK(BM_SnapshotLoadFromMemory)->Unit(benchmark::kMicrosecond);

void BM_RollbackSaveLoad(benchmark::State& state) {
  if (!boot()) {
    state.SkipWithError("state_script.sfc not built");
    return;
  }
  std::vector<u8> blob(RtlRollbackSnapshotBound());
  for (auto _ : state) {
    // The buffer has the size of an upper bound, so the load must be given the n bytes really
    // written, not the buffer's size.
    size_t n = RtlRollbackSaveToMemory(blob.data(), blob.size());
    benchmark::DoNotOptimize(RtlRollbackLoadFromMemory(blob.data(), n));
  }
}
BENCHMARK(BM_RollbackSaveLoad)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
