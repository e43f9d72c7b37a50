// Scanline renderer throughput: one busy mode-1 line (three layers, 32 sprites
// on the line, colour math with the sub screen), one mode-1 line of colour
// addition on each vector path, and one rotated mode-7 line, on the optimized
// and the reference renderer.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "runtime/ppu/ppu.h"
#include "runtime/ppu/ppu_render.h"

namespace {

struct BenchPpu {
  Ppu* ppu = ppu_init();
  std::vector<u32> target = std::vector<u32>(256 * 224);
  BenchPpu() {
    ppu->pixels = target.data();
    ppu->pitch = 256 * 4;
    ppu->inidisp = 0x0F;
  }
  ~BenchPpu() { ppu_free(ppu); }
};

void fillRandom(Ppu* p, u32 seed) {
  std::mt19937 g(seed);
  for (auto& w : p->vram) w = (u16)g();
  for (auto& c : p->cgram) c = (u16)(g() & 0x7FFF);
}

void busyMode1(Ppu* p) {
  fillRandom(p, 1);
  p->bgmode = 0x01;
  p->bgsc[0] = 0x00;
  p->bgsc[1] = 0x04;
  p->bgsc[2] = 0x08;
  p->bg_tile_adr = 0x0432;
  for (int l = 0; l < 3; l++) p->hscroll[l] = (u16)(37 * l + 3);
  p->tm = 0x13;  // BG1, BG2, sprites
  p->ts = 0x04;  // BG3 on the sub screen
  p->cgwsel = 0x02;
  p->cgadsub = 0x43;  // add, half, BG1 and BG2
  p->obsel = 0x03;
  for (int i = 0; i < 128; i++) {
    bool onLine = i < 32;
    p->oam[i * 2] = (u16)((i * 8) & 0xFF) | (u16)((onLine ? 96 : 0xF0) << 8);
    p->oam[i * 2 + 1] = (u16)(i | (((i & 7) << 1 | (i & 3) << 4) << 8));
  }
  for (auto& b : p->high_oam) b = 0;
}

// BG1 on the main screen, BG3 on the sub screen added to BG1 and the
// backdrop, no sprites.
void addMode1(Ppu* p) {
  fillRandom(p, 3);
  p->bgmode = 0x09;
  p->bgsc[0] = 0x7C;
  p->bgsc[2] = 0x78;
  p->bg_tile_adr = 0x0400;
  p->hscroll[2] = 5;
  p->tm = 0x01;
  p->ts = 0x04;
  p->cgwsel = 0x02;
  p->cgadsub = 0x21;
  for (int i = 0; i < 128; i++) p->oam[i * 2] = 0xF000;
}

void rotatedMode7(Ppu* p) {
  fillRandom(p, 2);
  p->bgmode = 0x07;
  p->tm = 0x11;
  p->m7matrix[0] = 0x00B5;  // 45 degrees
  p->m7matrix[1] = 0xFF4B;
  p->m7matrix[2] = 0x00B5;
  p->m7matrix[3] = 0x00B5;
  p->m7matrix[4] = 128;
  p->m7matrix[5] = 112;
  for (int i = 0; i < 128; i++) p->oam[i * 2] = 0xF000;
}

// With `watched`, the lines are drawn as the frame driver draws a frame's,
// so that what the renderer keeps of a line is trusted while memory stands.
void runLines(benchmark::State& state, void (*setup)(Ppu*), bool optimized, bool watched = false) {
  BenchPpu b;
  setup(b.ppu);
  b.ppu->render_flags = optimized ? kPpuRenderOptimized : 0;
  if (watched) ppu_drawWatchBegin(b.ppu);
  ppu_runLine(b.ppu, 0);
  for (auto _ : state) {
    ppu_runLine(b.ppu, 97);
    benchmark::DoNotOptimize(b.target[96 * 256 + 128]);
  }
  if (watched) ppu_drawWatchEnd(b.ppu);
  state.counters["lines/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

// The colour addition line on each vector path of the colour math (the
// label names the one the processor gave), drawn as in a frame.
void BM_Mode1Add_Path(benchmark::State& s) {
  PpuMathPath path = ppu_mathPathSet((PpuMathPath)s.range(0));
  static const char* const kNames[] = {"plain", "gather", "wide", "windows"};
  s.SetLabel(kNames[path]);
  runLines(s, addMode1, true, true);
  ppu_mathPathSet(kPpuMathWindows);
}

void BM_Mode1Busy_Optimized(benchmark::State& s) { runLines(s, busyMode1, true); }
void BM_Mode1Busy_Legacy(benchmark::State& s) { runLines(s, busyMode1, false); }
void BM_Mode7_Optimized(benchmark::State& s) { runLines(s, rotatedMode7, true); }
void BM_Mode7_Legacy(benchmark::State& s) { runLines(s, rotatedMode7, false); }

BENCHMARK(BM_Mode1Busy_Optimized);
BENCHMARK(BM_Mode1Busy_Legacy);
BENCHMARK(BM_Mode1Add_Path)->Arg(kPpuMathPlain)->Arg(kPpuMathGather)->Arg(kPpuMathWide)->Arg(kPpuMathWindows);
BENCHMARK(BM_Mode7_Optimized);
BENCHMARK(BM_Mode7_Legacy);

}  // namespace

BENCHMARK_MAIN();
