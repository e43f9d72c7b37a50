// S-DD1 decompression speed: decompressed bytes per second for a 64 KB
// transfer of tile-like data, from a memory buffer and through the memory
// controller's ROM path (the DMA path's own decompression).
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/machine/sdd1/sdd1.h"
#include "tests/runtime/machine/sdd1/sdd1_encoder.h"

// Fills 64 KB in 32-byte blocks. Blocks 0, 5, 10 and so on hold a value that changes each 8 bytes
// (0xA5 at i = 0, 0xA4 at i = 8); the others are zero but for 0x18 at byte 3 of each 8, so i = 35
// gives 0x18.
static std::vector<u8> tile_data() {
  std::vector<u8> tiles(0x10000);
  for (size_t i = 0; i < tiles.size(); i++)
    tiles[i] = (u8)(((i >> 5) % 5 == 0) ? (0xA5 ^ (i >> 3)) : ((i & 7) == 3 ? 0x18 : 0x00));
  return tiles;
}

static void BM_Sdd1DecompressBuffer(benchmark::State& state) {
  u8 type = (u8)state.range(0);
  // Encoding happens before the loop, so only decompression is timed.
  std::vector<u8> stream = sdd1enc::encode(tile_data(), type, 0x10);
  std::vector<u8> out(0x10000);
  for (auto _ : state) {
    sdd1_decompress(out.data(), stream.data(), (u32)stream.size(), 0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * 0x10000);
}
BENCHMARK(BM_Sdd1DecompressBuffer)->Arg(0x00)->Arg(0xC0);

static void BM_Sdd1DmaTransfer(benchmark::State& state) {
  std::vector<u8> rom(0x400000, 0);
  std::vector<u8> stream = sdd1enc::encode(tile_data(), 0x40, 0x30);
  // The transfer starts at 0xC10000, whose low 22 bits are this ROM offset, 0x10000.
  std::copy(stream.begin(), stream.end(), rom.begin() + 0x10000);
  Sdd1* sdd1 = sdd1_create(rom.data(), (u32)rom.size());
  sdd1_reset(sdd1);
  for (auto _ : state) {
    // The transfer is set up again in each pass, because the loop below drains it until it is no
    // longer active.
    sdd1_write(sdd1, 0x4800, 0x01);
    sdd1_write(sdd1, 0x4801, 0x01);
    sdd1_dma_init(sdd1, 0, 0xC10000, 0);
    u32 sum = 0;
    while (sdd1_dma_active(sdd1, 0)) sum += sdd1_dma_get_byte(sdd1, 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * 0x10000);
  sdd1_destroy(sdd1);
}
BENCHMARK(BM_Sdd1DmaTransfer);

BENCHMARK_MAIN();
