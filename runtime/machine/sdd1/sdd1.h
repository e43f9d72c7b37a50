// S-DD1 board: a memory controller that shows four 1 MB windows of a large
// ROM in banks $C0-$FF, and a decompressor that turns a compressed stream in
// ROM into the bytes a DMA transfer (or a run of CPU reads) delivers. Each
// run decompresses all at once into a buffer that is then served byte by byte.
#pragma once
#include "base/types.h"
#include "base/saveload.h"

constexpr u32 kSdd1StateBlockSize = 118;
constexpr u32 kSdd1NoOffset = 0xFFFFFFFFu;

struct Sdd1DmaChannel {
  u8 active;
  u32 sourceAddress;  // A-bus address the transfer started from
  u32 streamAddress;  // compressed stream; after decompression, just past the input used
  u32 remaining;      // bytes the DMA still takes, 1..65536
  u8 prepared;        // the buffer holds this transfer's output
  u8* buffer;
  u32 bufferSize;
  u32 bufferPos;
};

// A stream read by the CPU at one address, set up through the DMA registers.
struct Sdd1CpuStream {
  u32 address;  // $43x2-$43x4
  u16 size;     // $43x5-$43x6; 0 means 65536
  u8 armed;
  u8* buffer;
  u32 bufferSize;
  u32 bufferPos;
};

struct Sdd1 {
  u8 dmaEnable;         // $4800
  u8 decompressEnable;  // $4801
  u8 bankSelect[4];     // $4804-$4807, & $8F
  const u8* rom;        // borrowed from the cartridge
  u32 romSize;
  Sdd1DmaChannel dmaChannels[8];
  Sdd1CpuStream cpuStreams[8];
};

Sdd1* sdd1_create(const u8* rom, u32 romSize);
void sdd1_reset(Sdd1* sdd1);
void sdd1_destroy(Sdd1* sdd1);
void sdd1_sync(Sdd1* sdd1, u64 masterClock);
void sdd1_saveload(Sdd1* sdd1, SaveLoadInfo* stream);
// How far each DMA channel's and each read stream's decompressed output has
// been taken, beside the block in a state (the output is rebuilt on loading).
constexpr u32 kSdd1StreamBlockSize = 8 * 8 + 8 * 16;
void sdd1_saveload_streams(Sdd1* sdd1, SaveLoadInfo* stream);

// Registers $4800-$4807.
u8 sdd1_read(Sdd1* sdd1, u16 address);
void sdd1_write(Sdd1* sdd1, u16 address, u8 value);
// Every write to $4300-$437F, watched for the read streams.
void sdd1_dma_channel_write(Sdd1* sdd1, u16 address, u8 value);

// Memory controller: ROM offsets, or kSdd1NoOffset.
u32 sdd1_mmc_offset(Sdd1* sdd1, u32 address24);
u8 sdd1_mmc_read_byte(Sdd1* sdd1, u32 address24);
u8 sdd1_mmc_read(Sdd1* sdd1, u32 address24);
u32 sdd1_lorom_window_offset(Sdd1* sdd1, u8 bank, u16 address16);

// DMA path. size 0 means 65536.
void sdd1_dma_init(Sdd1* sdd1, int channel, u32 address24, u16 size);
bool sdd1_dma_active(Sdd1* sdd1, int channel);
u8 sdd1_dma_get_byte(Sdd1* sdd1, int channel);
u32 sdd1_dma_src_addr(Sdd1* sdd1, int channel);

// Read path: true with the next decompressed byte when an enabled stream sits
// at address24.
bool sdd1_cpu_read(Sdd1* sdd1, u32 address24, u8* out);

// Stand-alone decompression. `length` 0 means 65536; input bytes past
// `inputLength` read as 0.
void sdd1_decompress(u8* out, const u8* input, u32 inputLength, u16 length);
// Both return the number of bytes written (at most 65,535).
u32 sdd1_decompress_to_buf(Sdd1* sdd1, u32 address24, u32 maxLength, u8* out, u32 outCapacity);
u32 sdd1_test_decompress(Sdd1* sdd1, u32 address24, u32 maxLength, u8* out, u32 outCapacity);
