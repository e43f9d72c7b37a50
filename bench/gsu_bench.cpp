// GSU instructions per second on a plotting loop: the chip fills a 4 bpp,
// 192-line screen eight PLOTs per LOOP pass from its instruction cache, over
// and over, caught up one video frame (357,368 master clocks) at a time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runtime/machine/superfx/superfx.h"

static void BM_GsuPlotLoop(benchmark::State& state) {
  static const u8 kProgram[] = {
      0x02,                                            // 0: CACHE
      0xA0, 0x05,                                      // 1: IBT R0,#5
      0x4E,                                            // 3: COLOR
      0xF2, 0x00, 0x00,                                // 4: IWT R2,#0
      0xF1, 0x00, 0x00,                                // 7: row: IWT R1,#0
      0xFC, 0x20, 0x00,                                // 10: IWT R12,#32
      0xFD, 0x10, 0x80,                                // 13: IWT R13,#$8010
      0x4C, 0x4C, 0x4C, 0x4C, 0x4C, 0x4C, 0x4C, 0x4C,  // 16: PLOT x8
      0x3C, 0x01,                                      // 24: LOOP; NOP
      0xD2,                                            // 26: INC R2
      0xF0, 0xC0, 0x00,                                // 27: IWT R0,#192
      0x3F, 0x62,                                      // 30: CMP R2
      0x08, 0xE5, 0x01,                                // 32: BNE row; NOP
      0x05, 0xDF, 0x01,                                // 35: BRA 4; NOP
  };
  std::vector<u8> rom(0x20000, 0x01), ram(0x10000, 0);
  memcpy(rom.data(), kProgram, sizeof kProgram);
  SuperFx* g = superfx_create(rom.data(), (u32)rom.size(), ram.data(), (u32)ram.size());
  superfx_cpu_write_io(g, 0x3039, 0x01);  // 21 MHz
  superfx_cpu_write_io(g, 0x303A, 0x21);  // 4 bpp, 192 lines
  superfx_cpu_write_io(g, 0x3034, 0x00);
  superfx_cpu_write_io(g, 0x301E, 0x00);
  superfx_cpu_write_io(g, 0x301F, 0x80);
  u64 clock = 0;
  for (auto _ : state) {
    clock += 357368;
    superfx_sync(g, clock);
  }
  state.counters["instructions"] = benchmark::Counter((double)g->instructions, benchmark::Counter::kIsRate);
  state.counters["running"] = superfx_is_running(g);
  superfx_destroy(g);
}
BENCHMARK(BM_GsuPlotLoop)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
