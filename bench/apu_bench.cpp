// APU frames per second: SPC700 + S-DSP for one video frame (17,088 APU
// cycles, 534 output frames) of a busy song: eight looping voices with
// envelopes, pitch modulation, noise and echo, while the sound program polls
// a timer and rewrites S-DSP registers.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/machine/apu/apu.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/apu/spc.h"

static void BM_ApuFrame(benchmark::State& state) {
  Apu* apu = apu_init();
  apu_reset(apu);
  u8* ram = apu->audioRam;
  // Sample directory at $0100: one looping four-block sample at $0200.
  ram[0x100] = 0x00; ram[0x101] = 0x02; ram[0x102] = 0x00; ram[0x103] = 0x02;
  for (int b = 0; b < 4; b++) {
    u8* blk = &ram[0x200 + b * 9];
    blk[0] = 0xB4 | (b == 3 ? 0x03 : 0x00);
    for (int j = 1; j < 9; j++) blk[j] = (u8)((j * 37 + b * 11) & 0xFF);
  }
  // Sound program at $0400: loop { wait for timer 0; bump voice pitches; }
  const u8 program[] = {
      0x8F, 0x20, 0xFA,  // MOV $FA,#$20   timer 0 divisor
      0x8F, 0x01, 0xF1,  // MOV $F1,#$01   enable timer 0 (hides the IPL ROM)
      0xE4, 0xFD,        // loop: MOV A,$FD
      0xF0, 0xFC,        //   BEQ loop
      0xAB, 0x10,        //   INC $10
      0xE4, 0x10,        //   MOV A,$10
      0x8F, 0x02, 0xF2,  //   MOV $F2,#$02  voice 0 PITCHL
      0xC4, 0xF3,        //   MOV $F3,A
      0x8F, 0x32, 0xF2,  //   MOV $F2,#$32  voice 3 PITCHL
      0xC4, 0xF3,        //   MOV $F3,A
      0x2F, 0xEC,        //   BRA loop
  };
  memcpy(&ram[0x400], program, sizeof program);
  apu->iplVisible = false;
  apu->spc->pc = 0x400;
  apu->spc->sp = 0xEF;
  Dsp* dsp = apu->dsp;
  struct W { u8 reg, value; } setup[] = {
      {0x6C, 0x00}, {0x5D, 0x01}, {0x0C, 0x60}, {0x1C, 0x60}, {0x2C, 0x30}, {0x3C, 0x30},
      {0x0D, 0x40}, {0x6D, 0x80}, {0x7D, 0x04}, {0x4D, 0xFF}, {0x0F, 0x30}, {0x1F, 0x10},
      {0x2F, 0x08}, {0x7F, 0x10}, {0x2D, 0x22}, {0x3D, 0x80}, {0x6C, 0x1C},
  };
  for (const W& w : setup) dsp_write(dsp, w.reg, w.value);
  for (int n = 0; n < 8; n++) {
    u8 base = n * 0x10;
    dsp_write(dsp, base + 0, 0x40);
    dsp_write(dsp, base + 1, 0x30);
    dsp_write(dsp, base + 3, 0x08 + n * 2);
    dsp_write(dsp, base + 5, n & 1 ? 0x00 : 0x8E);
    dsp_write(dsp, base + 6, 0x6F);
    dsp_write(dsp, base + 7, 0xC8);
  }
  dsp_write(dsp, 0x4C, 0xFF);
  i16 out[534 * 2];
  for (auto _ : state) {
    for (int i = 0; i < 17088; i++) apu_cycle(apu);
    benchmark::DoNotOptimize(dsp_getSamples(dsp, out, 534));
  }
  state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  apu_free(apu);
}
BENCHMARK(BM_ApuFrame);

BENCHMARK_MAIN();
