// The eight DMA channels: general DMA started by $420B (run inside the
// register write, the beam moving on with its bytes) and per-line HDMA
// enabled by $420C.
#pragma once
#include <cstddef>
#include "base/types.h"
#include "base/saveload.h"

struct Snes;

// Streamed as a 26-byte image per channel.
struct DmaChannel {
  u8 bAdr;
  u8 reserved0;
  u16 aAdr;
  u8 aBank;
  u8 reserved1;
  u16 size;  // byte count (0 = 65536); the indirect address in HDMA
  u8 indBank;
  u8 reserved2;
  u16 tableAdr;
  u8 repCount;
  u8 spareByte;
  u8 dmaActive;
  u8 hdmaActive;
  u8 mode;
  u8 fixed;
  u8 decrement;
  u8 indirect;
  u8 fromB;
  u8 spareBit;
  u8 doTransfer;
  u8 terminated;
  u8 offIndex;
  u8 reserved3;
};
// The B-bus pattern of each transfer mode: the bytes one unit moves and the
// offset from the channel's B address of each of them.
inline constexpr u8 transferLength[8] = {1, 2, 2, 4, 4, 4, 2, 4};
inline constexpr u8 bAdrOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};
// The HDMA cost estimate counts a unit's bytes by the same table.
inline constexpr const u8 (&bytesPerUnit)[8] = transferLength;

static_assert(sizeof(DmaChannel) == 26, "DmaChannel is streamed as a 26-byte image");
static_assert(offsetof(DmaChannel, tableAdr) == 10 && offsetof(DmaChannel, dmaActive) == 14 &&
              offsetof(DmaChannel, mode) == 16 && offsetof(DmaChannel, offIndex) == 24,
              "DmaChannel stream layout");

// A stretch of ROM the unit has found it can read straight from memory:
// A-bus addresses [first, end) read from p on.
struct DmaRomWindow {
  u32 first, end;
  const u8* p;
};

struct Cart;

struct Dma {
  Snes* snes;
  u8 hdmaPendingInit;  // channels to initialise on their next line (set only by restored records)
  DmaChannel channels[8];
  u32 cycleCounter;  // pacing of the general DMA engine, not the machine clock
  u8 busy;
  // Last byte the unit moved (the $420B value when a general DMA starts): what
  // it reads where its A bus reaches nothing.
  u8 openBus;
  // General DMA in progress: master clocks from the beam to the 8-clock slot
  // of the byte being moved, and that byte's channel (0xFF before the first).
  // Set up by the machine while it runs a transfer; not streamed.
  u32 byteClocks;
  u8 byteChannel;
  // HDMA reading the B bus: master clocks from the beam (at the line's HDMA
  // point) to the slot of the byte being read, while hdmaReading is set.
  // Not streamed.
  u32 hdmaByteClocks;
  u8 hdmaReading;
  // The ROM window of each channel's HDMA, kept from line to line while the
  // cartridge they were found on stays as it was (the ROM image, its size, the
  // board and whether it has battery RAM decide where ROM is). Not streamed.
  DmaRomWindow hdmaRom[8];
  const Cart* hdmaRomCart;
  const u8* hdmaRomImage;
  u32 hdmaRomSize;
  u8 hdmaRomKind;
  bool hdmaRomSram;
};

// General DMA time: each channel's set-up and each byte take 8 master clocks.
inline constexpr u32 kDmaChannelClocks = 8;
inline constexpr u32 kDmaByteClocks = 8;

constexpr size_t kDmaStateBlockSize = 222;
constexpr size_t kDmaLegacyStateBlockSize = 216;

typedef void (*DmaVramNotifyHook)(u8 bank, u16 address, u16 vram_address, u16 size);
extern DmaVramNotifyHook g_vram_notify_hook;

Dma* dma_init(Snes* snes);
void dma_free(Dma* dma);
void dma_reset(Dma* dma);
u8 dma_read(Dma* dma, u16 adr);
void dma_write(Dma* dma, u16 adr, u8 value);
void dma_startDma(Dma* dma, u8 value, bool hdma);
u8 dma_cycle(Dma* dma);
void dma_doDma(Dma* dma);
// The lowest channel whose general DMA is still running, or -1.
int dma_generalChannel(const Dma* dma);
// Moves the next byte of channel c's general DMA; true when that ended it.
bool dma_generalByte(Dma* dma, int c);
// Moves up to `count` bytes of channel c's general DMA in a row, the first in
// the slot `clocks` master clocks from the beam and each next one a byte's
// time later (byteClocks follows them); stops where the transfer ends.
// Returns the bytes moved.
u32 dma_generalRun(Dma* dma, int c, u32 count, u32 clocks);
// HDMA initialisation and one HDMA line; each returns the master clocks the
// unit held the bus for (0 when no channel was at work). A channel HDMA
// initialises or transfers on ends the general DMA it was running.
u32 dma_initHdma(Dma* dma);
u32 dma_doHdma(Dma* dma);
void dma_primeHdmaFirstLine(Dma* dma);
// The A-bus address HDMA reads from: the table (or the indirect data) of the
// lowest channel at work.
u32 dma_hdmaBusAddress(const Dma* dma);
u64 dma_hdmaMasterEstimate(const Dma* dma);
u8 dma_hdma_pending_init_get(const Dma* dma);
void dma_hdma_pending_init_set(Dma* dma, u8 mask);
bool dma_source_is_offmap(u8 kind, bool fromB, u8 bank, u16 address);
// True where the A bus of the DMA unit reaches nothing: $2100-$21FF and
// $4000-$43FF of banks $00-$3F/$80-$BF (reads give open bus, writes are dropped).
bool dma_a_bus_blocked(u8 bank, u16 address);
void dma_set_vram_notify_hook(DmaVramNotifyHook fn);
void dma_saveload(Dma* dma, SaveLoadInfo* stream);
// Brings channel fields that index tables back into range after a state load;
// false when some field was out of range.
bool dma_sanitize(Dma* dma);
