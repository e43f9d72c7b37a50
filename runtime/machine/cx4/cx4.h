// Cx4 board: a Hitachi HG51B with a 3 KB data RAM, a 1024-entry data ROM, a
// two-page program cache, a DMA engine and a register window at $7F40-$7FAF.
// The 65816 reaches it through the cartridge (cx4_read/cx4_write); the chip
// runs at 20 MHz, caught up to the master clock by cx4_sync. The instruction
// core is hg51b.cpp.
#pragma once
#include <cstddef>

#include "base/types.h"
#include "base/saveload.h"

constexpr u32 kCx4StateBlockSize = 4337;
constexpr u32 kCx4DataRamSize = 3072;
constexpr u32 kCx4DataRomSize = 1024;
constexpr u32 kCx4RunRingSize = 4096;
constexpr u64 kCx4MasterHz = 21477272;
constexpr u64 kCx4ChipHz = 20000000;

// Core registers, saved raw (112 bytes, little-endian). 24-bit values stay
// within 24 bits.
struct Cx4Regs {
  u16 pb;  // program bank, 15 bits
  u8 pc;
  u8 n, z, c, v, i;
  u32 a;
  u32 p;  // page register, 15 bits
  u64 mul;  // 48 bits
  u32 mdr;  // bus data
  u32 rom;  // data-ROM buffer
  u32 ram;  // data-RAM buffer
  u32 mar;  // bus address
  u32 dpr;  // data-RAM pointer
  u32 gpr[16];
  u8 reserved108[4];
};
static_assert(sizeof(Cx4Regs) == 112, "Cx4 register block is saved raw");
static_assert(offsetof(Cx4Regs, mul) == 16 && offsetof(Cx4Regs, gpr) == 44, "register block layout");

// Interface state, saved raw (84 bytes).
struct Cx4Io {
  u8 lock;
  u8 halt;
  u8 irqDisable;
  u8 oneRom;
  u8 vectors[32];
  u8 romWait;
  u8 ramWait;
  u8 suspendEnable;
  u8 suspendDuration;  // 0: until $7F5D
  u8 cacheEnable;      // a program-cache load is requested
  u8 cachePage;
  u8 pageLock[2];
  u32 pageAddress[2];
  u32 cacheBase;  // 24 bits
  u16 cachePb;    // 15 bits
  u8 cachePc;
  u8 reserved59;
  u8 dmaEnable;
  u8 reserved61[3];
  u32 dmaSource;  // 24 bits
  u32 dmaTarget;  // 24 bits
  u16 dmaLength;
  u8 reserved74[2];
  u8 busEnable;
  u8 busReading;
  u8 busWriting;
  u8 busPending;  // cycles left
  u32 busAddress;
};
static_assert(sizeof(Cx4Io) == 84, "Cx4 I/O block is saved raw");
static_assert(offsetof(Cx4Io, pageAddress) == 44 && offsetof(Cx4Io, cachePb) == 56 &&
                  offsetof(Cx4Io, dmaSource) == 64 && offsetof(Cx4Io, busAddress) == 80,
              "I/O block layout");

// One start of the chip through $7F4F.
#pragma pack(push, 1)
struct Cx4RunEntry {
  u32 start;  // run count at the start
  u16 pb;
  u8 pc;
  u8 reserved;
  u32 cacheBase;
};
#pragma pack(pop)
static_assert(sizeof(Cx4RunEntry) == 12, "run-ring entries are 12 bytes");

struct Cx4 {
  u16 cache[2][256];  // program cache pages
  u32 dataRom[kCx4DataRomSize];
  u8 dataRam[kCx4DataRamSize];
  Cx4Regs r;
  Cx4Io io;
  u32 stack[8];  // return addresses, 23 bits
  u8 reserved[4];
  const u8* rom;  // the cartridge's, not owned
  u32 romSize;
  u8* ram;  // cartridge RAM, not owned; may be NULL
  u32 ramSize;
  u8 ramMapping;  // 0: cartridge RAM at banks $70-$77
  u8 irqPending;
  u32 dataRomPresent;
  u64 lastMasterClock;  // streamed by cx4_saveload_clock
  i64 owed;             // chip cycles owed (negative: debt)
  u32 clockRemainder;   // below kCx4MasterHz
  u32 inSync;
  Cx4RunEntry runRing[kCx4RunRingSize];
  u32 runCount;
  u64 instructions;
  u32 rdromCount;
  u8 rdromWarned;
  u8 rdromBitmap[128];
  u32 rdromBlocks[4];
  i32 rdromLowest, rdromHighest;
  u8 rdromRangeValid;
};

Cx4* cx4_create(const u8* rom, u32 romSize, u8* ram, u32 ramSize);
void cx4_reset(Cx4* cx4);
void cx4_destroy(Cx4* cx4);
// Builds the data ROM, then cross-checks it against the first usable file
// (VELMORA_CX4_ROM, the working directory, the ROM's directory). Always 1 for
// a record.
int cx4_load_firmware(Cx4* cx4, const char* rom_path);
void cx4_synthesize_data_rom(Cx4* cx4);
// 1 when the file was usable; a file that differs replaces the data ROM.
int cx4_verify_against_file(Cx4* cx4, const char* path);
void cx4_sync(Cx4* cx4, u64 masterClock);

// 65816 side ($6000-$7FFF; bits 12 and 16-23 of the address are ignored).
u8 cx4_read(Cx4* cx4, u32 address);
void cx4_write(Cx4* cx4, u32 address, u8 value);
u8* cx4_ram_ptr(Cx4* cx4, u32 address);
bool cx4_owns_bus(Cx4* cx4);
u8 cx4_read_vector_override(Cx4* cx4, u32 address);
int cx4_irq_pending(Cx4* cx4);
void cx4_irq_acknowledge(Cx4* cx4);
int cx4_firmware_loaded(Cx4* cx4);
int cx4_locked(Cx4* cx4);

void cx4_saveload(Cx4* cx4, SaveLoadInfo* stream);
void cx4_saveload_clock(Cx4* cx4, SaveLoadInfo* stream);

// Statistics.
u32 cx4_run_ring_count(Cx4* cx4);
u32 cx4_run_ring_copy(Cx4* cx4, Cx4RunEntry* out, u32 count);
u64 cx4_instructions_executed(Cx4* cx4);
u32 cx4_rdrom_hits(Cx4* cx4);
u32 cx4_rdrom_block_hits(Cx4* cx4, u32 block);
u32 cx4_rdrom_distinct(Cx4* cx4);
void cx4_rdrom_index_range(Cx4* cx4, i32* lowest, i32* highest);
