// The cartridge: ROM, battery RAM and the coprocessor of its board, decoded per
// board kind on the S-CPU bus, plus the ROM header reader that picks the board.
#pragma once
#include "base/types.h"
#include "base/saveload.h"

struct Snes;
struct SuperFx;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

enum CartKind : u8 {
  kCartNone = 0,
  kCartLoRom = 1,
  kCartHiRom = 2,
  kCartSuperFx = 3,
  kCartCx4 = 4,
  kCartDsp1LoRom = 5,
  kCartDsp1HiRom = 6,
  kCartSa1 = 7,
  kCartSdd1 = 8,
};

struct Cart {
  Snes* snes;
  u8 kind;  // CartKind; any other value means no cartridge
  u8* rom;
  u32 romSize;  // power of two, at least 32 KB
  u32 romSizeUnpadded;
  u8* sram;
  u32 sramSize;
  u64* masterClockSource;
  u32 cpuBusAddress;
  SuperFx* superfx;
  Cx4* cx4;
  Dsp1* dsp1;
  Sa1* sa1;
  Sdd1* sdd1;
};

// One header candidate as read from the image.
struct CartHeader {
  u8 headerVersion;  // 1 basic, 2 last title byte 0, 3 extended
  char name[22];
  u8 speed;
  u8 mapMode;
  u8 coprocessor;
  u8 chips;
  u32 romSize;
  u32 ramSize;
  u8 region;
  u8 maker;
  u8 version;
  u16 checksumComplement;
  u16 checksum;
  char makerCode[3];
  char gameCode[5];
  u32 flashSize;
  u32 exRamSize;
  u8 specialVersion;
  u8 chipSubtype;
  i16 score;
  bool pal;
  u8 cartType;  // 1 for the two lower candidates, 2 for the upper ones
  // Raw exponent bytes the sizes above were computed from.
  u8 romSizeByte;
  u8 ramSizeByte;
};

// Largest battery RAM a board may ask for; larger header values are clamped.
constexpr u32 kCartMaxSramSize = 0x80000;

bool snes_loadRom(Snes* snes, const u8* data, int length);
void readHeader(const u8* data, int length, int base, CartHeader* out);
// The header the loader goes by: its candidate index (1 and 3 sit behind a
// 512-byte copier header) with the header in *out, or -1 when no candidate is
// plausible. `scores`, when given, receives the five candidates' scores.
int cart_pickHeader(const u8* data, int length, CartHeader* out, int scores[5]);

Cart* cart_init(Snes* snes);
void cart_free(Cart* cart);
void cart_load(Cart* cart, int kind, const u8* rom, int romSize, int sramSize);
void cart_reset(Cart* cart);
void cart_saveload(Cart* cart, SaveLoadInfo* stream);
u8 cart_read(Cart* cart, u8 bank, u16 address);
void cart_write(Cart* cart, u8 bank, u16 address, u8 value);
u8* cart_getRomPtr(Cart* cart, u8 bank, u16 address);
// ROM a DMA reads straight from memory: on a board without a coprocessor
// (LoROM, HiROM), where the S-CPU bus reads ROM at bank:address, the byte
// there and the number of addresses from it on (in the same bank) that read
// the bytes following it; null where the bus reads anything else.
const u8* cart_plainRomRun(Cart* cart, u8 bank, u16 address, u32* count);
void cart_sync_coprocessors(Cart* cart, u64 masterClock);
// A coprocessor of the board (SuperFX, Cx4, SA-1) holds the S-CPU IRQ line.
bool cart_irq_pending(const Cart* cart);
// Inline: the CPU bus notes the address of its I/O and cartridge accesses.
inline void cart_note_cpu_bus(Cart* cart, u8 bank, u16 address) {
  if (cart) cart->cpuBusAddress = (u32)bank << 16 | address;
}
// A DMA or HDMA of the S-CPU side holds the A bus from master clock `from` to
// `until`, reading at `address` (the SA-1 shares the bus).
void cart_note_dma_bus(Cart* cart, u64 from, u64 until, u32 address);
void cart_set_master_clock_source(Cart* cart, u64* source);
