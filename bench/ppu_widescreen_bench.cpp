// Scanline throughput of a busy mode-1 line (three layers, 32 sprites on the
// line, colour math with the sub screen) on a 256-pixel target and on an
// 800-pixel one, plain and with layer policies that go through the policy
// renderer's private line.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "runtime/ppu/ppu.h"
#include "runtime/ppu/ppu_render.h"

namespace {

void busyMode1(Ppu* p) {
  std::mt19937 g(1);
  for (auto& w : p->vram) w = (u16)g();
  for (auto& c : p->cgram) c = (u16)(g() & 0x7FFF);
  p->inidisp = 0x0F;
  p->bgmode = 0x01;
  p->bgsc[0] = 0x00;
  p->bgsc[1] = 0x04;
  p->bgsc[2] = 0x08;
  p->bg_tile_adr = 0x0432;
  for (int l = 0; l < 3; l++) p->hscroll[l] = (u16)(37 * l + 3);
  p->tm = 0x13;
  p->ts = 0x04;
  p->cgwsel = 0x02;
  p->cgadsub = 0x43;
  p->obsel = 0x03;
  for (int i = 0; i < 128; i++) {
    bool onLine = i < 32;
    p->oam[i * 2] = (u16)((i * 8) & 0xFF) | (u16)((onLine ? 96 : 0xF0) << 8);
    p->oam[i * 2 + 1] = (u16)(i | (((i & 7) << 1 | (i & 3) << 4) << 8));
  }
}

void runLines(benchmark::State& state, int margin, bool policies) {
  Ppu* ppu = ppu_init();
  int width = 256 + 2 * margin;
  std::vector<u32> target((size_t)width * 224);
  busyMode1(ppu);
  PpuBeginDrawing(ppu, target.data(), (u32)width * 4, kPpuRenderOptimized);
  PpuSetExtraSpace(ppu, (u32)margin);
  if (policies) {
    PpuSetWidescreenLayerMirror(ppu, 0x01);
    PpuSetWidescreenLayerRepeat(ppu, 0x02);
  }
  ppu_runLine(ppu, 0);
  for (auto _ : state) {
    ppu_runLine(ppu, 97);
    benchmark::DoNotOptimize(target[(size_t)96 * width + 128]);
  }
  state.counters["lines/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["pixels/s"] =
      benchmark::Counter((double)state.iterations() * width, benchmark::Counter::kIsRate);
  ppu_free(ppu);
}

void BM_Mode1Busy_256(benchmark::State& s) { runLines(s, 0, false); }
void BM_Mode1Busy_800(benchmark::State& s) { runLines(s, 272, false); }
void BM_Mode1Busy_800_Policies(benchmark::State& s) { runLines(s, 272, true); }

}  // namespace

BENCHMARK(BM_Mode1Busy_256);
BENCHMARK(BM_Mode1Busy_800);
BENCHMARK(BM_Mode1Busy_800_Policies);
BENCHMARK_MAIN();
