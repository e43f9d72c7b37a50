// SA-1 throughput: instructions per second of a tight SA-1 loop in I-RAM that
// feeds the arithmetic unit, first on its own (catch-up in large steps), then
// beside the S-CPU in whole emulated frames of the SA-1 test cartridge, where
// the SA-1 catches up at every S-CPU step.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/cpu/interp816.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/sa1/sa1.h"
#include "runtime/machine/snes.h"
#include "tools/headless/headless_game.h"

namespace {

// I-RAM $3000: LDA #$FF; STA $222A
// loop: INX; LDA $2306; STA $2251; STX $2253; STA $2254; STA $3100,X; BRA loop
const u8 kLoop[] = {0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xE8, 0xAD, 0x06, 0x23, 0x8D, 0x51, 0x22, 0x8E,
                    0x53, 0x22, 0x8D, 0x54, 0x22, 0x9D, 0x00, 0x31, 0x80, 0xEE};

void start_loop(Sa1* sa1) {
  memcpy(sa1->iram, kLoop, sizeof(kLoop));
  sa1_cpu_write(sa1, 0, 0x2200, 0x20);
  sa1_cpu_write(sa1, 0, 0x2203, 0x00);
  sa1_cpu_write(sa1, 0, 0x2204, 0x30);
  sa1_cpu_write(sa1, 0, 0x2200, 0x00);
}

void BM_Sa1TightLoop(benchmark::State& state) {
  // An SA-1 of its own beside a machine without a cartridge, whose hooks
  // give the SA-1 its 65816 core.
  rtl_machine_create(nullptr, 0, nullptr, kRtlMachineNoCartridge);
  std::vector<u8> rom(0x20000, 0xFF);
  std::vector<u8> bwram(0x2000);
  Sa1* sa1 = sa1_create(rom.data(), (u32)rom.size(), bwram.data(), (u32)bwram.size());
  start_loop(sa1);
  u64 first = sa1_instructions_executed(sa1);
  for (auto _ : state) sa1_sync(sa1, sa1_master_clock(sa1) + 357368);  // one frame
  state.counters["sa1_insns_per_s"] =
      benchmark::Counter((double)(sa1_instructions_executed(sa1) - first), benchmark::Counter::kIsRate);
  sa1_destroy(sa1);
  rtl_machine_destroy();
}

void BM_Sa1BesideScpu(benchmark::State& state) {
  std::string error;
  if (!headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/sa1_arith.sfc").c_str(), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  Sa1* sa1 = g_snes->cart->sa1;
  RtlRunFrame(0);  // the cartridge's own program runs first
  start_loop(sa1);
  u64 first = sa1_instructions_executed(sa1);
  u64 frames = 0;
  for (auto _ : state) {
    RtlRunFrame(0);
    frames++;
  }
  state.counters["sa1_insns_per_s"] =
      benchmark::Counter((double)(sa1_instructions_executed(sa1) - first), benchmark::Counter::kIsRate);
  state.counters["frames_per_s"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
  rtl_machine_destroy();
}

}  // namespace

BENCHMARK(BM_Sa1TightLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sa1BesideScpu)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
