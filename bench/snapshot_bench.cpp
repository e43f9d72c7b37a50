// Snapshot save and load to memory of a running LoROM game (the state test
// ROM), as rewind and run-ahead do every few frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/exec_state.h"
#include "runtime/core/frame.h"
#include "runtime/core/frame_drivers.h"
#include "runtime/core/machine_hooks.h"
#include "runtime/core/snapshot.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"

namespace {

void save_extra(SaveLoadInfo* s) {
  u8 record[12] = {};
  snes_beam_frame_driver_exec_state_save(record, sizeof(record));
  s->func(s, record, sizeof(record));
  RtlSaveExecutionState(s);
}

void load_extra(SaveLoadInfo* s, u32) {
  u8 record[12] = {};
  s->func(s, record, sizeof(record));
  snes_beam_frame_driver_exec_state_load(record, sizeof(record));
  RtlLoadExecutionState(s);
}

void loaded(u32) { RtlApplyExecutionState(); }

RtlGameInfo g_game;
std::vector<u8> g_rom_image;

bool boot() {
  if (g_snes) return true;
  const char* dir = getenv("VELMORA_TEST_ROM_DIR");
  std::string path = std::string(dir && *dir ? dir : VELMORA_TEST_ROM_DIR) + "/state_script.sfc";
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  u8 chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), f)) > 0) g_rom_image.insert(g_rom_image.end(), chunk, chunk + got);
  fclose(f);
  Snes* snes = snes_init(g_ram);
  g_snes = snes;
  g_ppu = snes->ppu;
  g_dma = snes->dma;
  g_snes_cpu = snes->cpu;
  if (!snes_loadRom(snes, g_rom_image.data(), (int)g_rom_image.size())) return false;
  g_rom = snes->cart->rom;
  g_rom_size = snes->cart->romSize;
  rtl_install_machine_hooks();
  g_game.id = "snapshotbench";
  g_game.run_frame = snes_beam_frame_driver_run_frame;
  g_game.save_stem = "save";
  g_game.state_save_extra = save_extra;
  g_game.state_load_extra = load_extra;
  g_game.state_loaded = loaded;
  g_game.hardware_reset = snes_beam_frame_driver_reset;
  RtlRegisterGame(&g_game);
  cpu_state_init(&g_cpu, g_ram);
  RtlReset(0);
  for (int i = 0; i < 60; i++) RtlRunFrame(0);
  return true;
}

void BM_SnapshotSaveToMemory(benchmark::State& state) {
  if (!boot()) {
    state.SkipWithError("state_script.sfc not built");
    return;
  }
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
    size_t n = RtlRollbackSaveToMemory(blob.data(), blob.size());
    benchmark::DoNotOptimize(RtlRollbackLoadFromMemory(blob.data(), n));
  }
}
BENCHMARK(BM_RollbackSaveLoad)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
