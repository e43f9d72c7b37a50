// Interpreter throughput on a tight loop over work RAM: a 16-bit copy/add loop
// with direct-page, absolute-indexed and branch instructions, run through the
// plain byte callbacks over a 128 KB WRAM-style memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runtime/core/cpu/interp816.h"

namespace {

struct Wram {
  std::vector<u8> mem = std::vector<u8>(0x20000, 0);
  static u8 read8(void* user, u32 a) {
    Wram* w = static_cast<Wram*>(user);
    return w->mem[((a >> 16) & 1) << 16 | (a & 0xFFFF)];
  }
  static void write8(void* user, u32 a, u8 v) {
    Wram* w = static_cast<Wram*>(user);
    w->mem[((a >> 16) & 1) << 16 | (a & 0xFFFF)] = v;
  }
};

void BM_Interp816WramLoop(benchmark::State& state) {
  Wram w;
  // $7E:8000: REP #$30; LDX #$0000
  // loop: LDA $1000,X; CLC; ADC $10; STA $3000,X; INX; INX; CPX #$0400; BNE loop; BRA start
  const u8 code[] = {0xC2, 0x30, 0xA2, 0x00, 0x00, 0xBD, 0x00, 0x10, 0x18, 0x65, 0x10, 0x9D, 0x00,
                     0x30, 0xE8, 0xE8, 0xE0, 0x00, 0x04, 0xD0, 0xF0, 0x80, 0xEB};
  memcpy(&w.mem[0x8000], code, sizeof(code));
  Interp816 c;
  memset(&c, 0, sizeof(c));
  c.user = &w;
  c.read8 = Wram::read8;
  c.write8 = Wram::write8;
  c.k = 0x7E;
  c.pc = 0x8000;
  c.sp = 0x01FF;
  c.db = 0x7E;
  c.mf = c.xf = 1;
  c.i = 1;
  u64 insns = 0;
  for (auto _ : state) {
    for (int n = 0; n < 1000; n++) interp816_runOpcode(&c);
    insns += 1000;
  }
  state.counters["insns_per_s"] = benchmark::Counter((double)insns, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Interp816WramLoop);
BENCHMARK_MAIN();
