// SA-1 coprocessor board: a second 65816 with its own 2 KB I-RAM, the shared
// BW-RAM (with a bitmap view), the Super MMC's 1 MB ROM blocks, an H/V timer,
// an arithmetic unit, a variable-length bit reader, normal DMA and two kinds of
// character-conversion DMA. The S-CPU reaches it through the cartridge
// (sa1_cpu_*); the SA-1 CPU is an interpreter core whose bus is sa1_bus_*.
#pragma once
#include "base/types.h"
#include "base/saveload.h"

struct Interp816;

constexpr u32 kSa1StateBlockSize = 2238;
constexpr u32 kSa1IramSize = 2048;

// Registers as both CPUs wrote them, saved raw (128 bytes, little-endian).
#pragma pack(push, 1)
struct Sa1Regs {
  u8 ccntIrq, ccntWait, ccntReset, ccntNmi, smeg;
  u8 sieIrq, sieChdma;
  u8 reserved7;
  u16 crv, cnv, civ;
  u8 scntIrq, scntIrqVector, scntNmiVector, cmeg;
  u8 cieIrq, cieTimer, cieDma, cieNmi;
  u16 snv, siv;
  u8 tmcLinear, tmcV, tmcH;
  u8 reserved29;
  u16 hcnt, vcnt;
  u8 mmcMode[4];
  u8 mmcBank[4];
  u8 bmaps, bmapBitmap, bmap;
  u8 sbwe, cbwe, bwpa, siwp, ciwp;
  u8 dmaEnable, dmaPriority, ccEnable, ccType1, dmaToBwram, dmaSource;
  u8 cdmaEnd, cdmaWidth, cdmaDepth;
  u8 reserved59;
  u32 sda, dda;
  u16 dtc;
  u8 bbf2bpp;
  u8 brf[16];
  u8 mcntSum, mcntDivide;
  u8 reserved89;
  i16 ma;
  u16 mb;
  u8 reserved94[2];
  u64 mr;
  u8 overflow;
  u8 vbdAuto, vbdLength, vbdBit;
  u32 vda;
  u8 sfrIrq, sfrChdma;
  u8 cfrIrq, cfrTimer, cfrDma, cfrNmi;
  u16 hcr, vcr;
  u8 reserved122[6];
};
#pragma pack(pop)
static_assert(sizeof(Sa1Regs) == 128, "SA-1 register block is saved raw");

// What an instruction observer is told before a watched instruction runs.
struct Sa1ObserverEvent {
  u32 pc;  // bank << 16 | address
  u32 reserved;
  u64 masterClock;
  const u8* iram;
  const u8* bwram;
  u64 iramSize;
  u64 bwramSize;
  u16 x;
  u8 reserved2[6];
};
typedef void (*Sa1Observer)(void* user, const Sa1ObserverEvent* event);

struct Sa1 {
  const u8* rom;  // the cartridge's, not owned
  u32 romSize;
  u8* bwram;  // the cartridge SRAM, not owned; may be NULL
  u32 bwramSize;
  u8 iram[kSa1IramSize];
  Interp816* cpu;  // owned; NULL when the runtime provides no interpreter
  Sa1Regs r;
  u64 masterClock;   // master clocks the SA-1 has run to
  u64 instructions;  // instructions executed
  u32 hCounter;      // timer H position in master clocks
  u16 vCounter;
  u8 cc2Line;    // type-2 conversion line 0..15
  u8 cc1Active;  // type-1 conversion in progress
  u8 openBus;
  u8 vectorSelect;  // 0 none, 1 NMI, 2 IRQ: redirects the SA-1's vector fetch
  u32 waitCycles;   // extra SA-1 cycles of the current instruction
  u32 cpuBusAddress;  // last S-CPU bus address handed over before a sync
  // A DMA or HDMA transfer of the S-CPU side: master clocks it holds the
  // A bus for and the bus address it reads (sa1_saveload_bus).
  u64 dmaBusFrom, dmaBusUntil;
  u32 dmaBusAddress;
  Sa1Observer observer;
  void* observerUser;
  u32 observerAddresses[4];
  u64 observerCount;
};

Sa1* sa1_create(const u8* rom, u32 romSize, u8* bwram, u32 bwramSize);
void sa1_destroy(Sa1* sa1);
void sa1_reset(Sa1* sa1);

// S-CPU side (through the cartridge).
u8 sa1_cpu_read(Sa1* sa1, u8 bank, u16 address, u8 openBus);
void sa1_cpu_write(Sa1* sa1, u8 bank, u16 address, u8 value);
u8* sa1_cpu_memory_ptr(Sa1* sa1, u8 bank, u16 address);
int sa1_cpu_irq_pending(Sa1* sa1);

// SA-1 side: the bus of the SA-1 CPU (the callbacks of its interpreter core).
u8 sa1_bus_read(void* sa1, u32 address24);
void sa1_bus_write(void* sa1, u32 address24, u8 value);

// Runs the SA-1 up to the given master clock (it may end one instruction past it).
void sa1_sync(Sa1* sa1, u64 masterClock);
void sa1_set_cpu_bus_address(Sa1* sa1, u32 address);
// The S-CPU side's DMA or HDMA holds the A bus from master clock `from` to
// `until`, reading at `address`.
void sa1_note_dma_bus(Sa1* sa1, u64 from, u64 until, u32 address);
// Watches up to four 24-bit addresses; fn NULL removes the observer.
bool sa1_set_observer(Sa1* sa1, const u32* addresses, u64 count, Sa1Observer fn, void* user);
u64 sa1_instructions_executed(Sa1* sa1);
u64 sa1_master_clock(Sa1* sa1);
void sa1_saveload(Sa1* sa1, SaveLoadInfo* stream);
// The S-CPU side's hold on the A bus (20 bytes: from, until, address), which
// slows the SA-1 until it ends, beside the block in a state.
void sa1_saveload_bus(Sa1* sa1, SaveLoadInfo* stream);
