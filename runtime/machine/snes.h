// The emulated S-CPU side of the console: the machine record with its master
// clock and beam, the A-bus and B-bus decoders and the S-CPU I/O registers.
#pragma once
#include <cstddef>
#include "base/types.h"
#include "base/saveload.h"

struct Apu;
struct Ppu;
struct Dma;
struct Cart;

// The machine's own copy of the 65816 registers. Streamed raw as 24 bytes.
struct Cpu {
  u16 a, x, y, sp, pc, dp;
  u8 k, db;
  u8 c, z, v, n, i, d, xf, mf;  // one byte 0/1 per status flag
  u8 e;
  u8 reserved;
};
static_assert(sizeof(Cpu) == 24, "Cpu is streamed as a 24-byte image");
static_assert(offsetof(Cpu, k) == 12 && offsetof(Cpu, c) == 14 && offsetof(Cpu, e) == 22,
              "Cpu stream layout");

// Master clocks per line and per frame; there is no short, long or interlaced line.
constexpr u32 kSnesDotsPerLine = 1364;
constexpr u32 kSnesLinesPerFrame = 262;
constexpr u32 kSnesClocksPerFrame = kSnesDotsPerLine * kSnesLinesPerFrame;  // 357,368
// Beam positions in master clocks from the start of a line (a dot is 4).
constexpr u32 kSnesHdmaDot = 1104;          // HDMA transfers, about dot 276, on lines 0..224
constexpr u32 kSnesHdmaInitDot = 20;        // HDMA initialisation on line 0, just after H=0
constexpr u32 kSnesHblankStartDot = 1096;   // $4212 bit 6 from dot 274 ...
constexpr u32 kSnesHblankEndDot = 4;        // ... to dot 1 of the next line
constexpr u32 kSnesNmiDot = 3;              // NMI flag up from clock 3 of line 225
constexpr u32 kSnesVIrqDot = 11;            // V-IRQ without H-IRQ: up from clock 11 of line VTIME
constexpr u32 kSnesHIrqDelay = 15;          // H-IRQ: up 15 clocks after dot HTIME starts
constexpr u32 kSnesFlagReadHold = 4;        // the NMI and IRQ flags read within this of their rise stay set
constexpr u32 kSnesRefreshDot = 538;        // DRAM refresh, about dot 134.5 of every line ...
constexpr u32 kSnesRefreshClocks = 40;      // ... holds the bus this long
constexpr u32 kSnesVblankLine = 225;
constexpr u32 kSnesAutoJoypadClocks = 4224;  // length of the auto-joypad read

struct Snes {
  Cpu* cpu;
  Apu* apu;
  Ppu* ppu;
  Dma* dma;
  Cart* cart;
  u16 input1, input2;  // 12-bit pad words of ports 1 and 2 (bit 0 B ... bit 11 R)
  u8 strobeLatch;
  u8 serialIndex1, serialIndex2;
  u16 serialShift1, serialShift2;
  u8 renderDisabled;
  u32 wramPort;  // 17 bits
  u8* ram;       // the 128 KB WRAM, not owned
  u8 nmiFlag;
  u64 masterClock;
  // CPU clocks at which the IRQ flag was last raised and cleared, the NMI
  // flag last rose and a pending NMI was last raised (streamed after the NMI
  // flag; a load of a stream before version 12 forgets them). The CPU takes
  // an interrupt after the instruction whose last cycle began with it up.
  u64 irqRaisedAt, irqClearedAt;
  u64 nmiFlagSetAt, nmiRaisedAt;

  // From here to the end the record is streamed raw as the 96-byte core block.
  u16 hPos;  // 0..1363
  u16 vPos;  // 0..261
  // 1 in every state this build writes: the NMI's edge is kept in
  // nmiPending. A state without it comes from a build that ran the frame's
  // NMI by the enable alone as the next frame began.
  u8 nmiEdgeKept;
  u8 reserved0[3];
  double apuCatchupCycles;
  u8 hIrqEnabled, vIrqEnabled, nmiEnabled;
  // NMI enabled while the vblank NMI flag was up and unread: the CPU takes an
  // NMI at once (the frame drivers run it and clear this).
  u8 nmiPending;
  u16 hTimer, vTimer;
  u8 nmiInService;
  u8 irqFlag;
  u8 reserved2[2];
  u32 irqCount;
  u32 missedIrqFrames;
  u16 missedIrqVTimer;
  u8 irqFiredThisFrame;
  u8 reserved3;
  u32 lateIrqCount;
  u32 lateIrqKey;
  u16 lateIrqLine, lateIrqDelta;
  u32 vtimeBehindCount;
  u16 vtimeBehindValue, vtimeBehindLine;
  // Multiply/divide unit in progress: low bits of the CPU clock at its start,
  // the shifting operand, the steps taken, the kind (0 when idle) and low
  // bits of the CPU's cycle count at its start.
  u32 aluStart;
  u32 aluShift;
  u8 aluSteps;
  u8 aluKind;
  u8 reserved4[2];
  u32 aluStartCycle;
  u8 reserved7[4];
  u8 inVblank;
  u8 hdmaBeamDisabled;
  u8 autoJoypadEnabled;
  u8 reserved5;
  u16 autoJoypadBusy;
  u8 wrioLatch;
  u8 multA;
  u16 multOrRemainder;
  u16 dividend;
  u16 quotient;
  u8 reserved6[2];
};

// The machine's cartridge (null without a machine).
inline Cart* snes_cart(const Snes* snes) { return snes ? snes->cart : nullptr; }

// Byte offset of the core block inside Snes and its streamed size.
constexpr size_t kSnesCoreBlockOffset = offsetof(Snes, hPos);
constexpr size_t kSnesCoreBlockSize = 96;
static_assert(sizeof(Snes) - kSnesCoreBlockOffset == kSnesCoreBlockSize, "core block is 96 bytes");
static_assert(offsetof(Snes, nmiEdgeKept) - kSnesCoreBlockOffset == 4, "core block layout");
static_assert(offsetof(Snes, apuCatchupCycles) - kSnesCoreBlockOffset == 8, "core block layout");
static_assert(offsetof(Snes, hTimer) - kSnesCoreBlockOffset == 20, "core block layout");
static_assert(offsetof(Snes, irqFlag) - kSnesCoreBlockOffset == 25, "core block layout");
static_assert(offsetof(Snes, irqCount) - kSnesCoreBlockOffset == 28, "core block layout");
static_assert(offsetof(Snes, missedIrqVTimer) - kSnesCoreBlockOffset == 36, "core block layout");
static_assert(offsetof(Snes, lateIrqCount) - kSnesCoreBlockOffset == 40, "core block layout");
static_assert(offsetof(Snes, vtimeBehindCount) - kSnesCoreBlockOffset == 52, "core block layout");
static_assert(offsetof(Snes, aluStart) - kSnesCoreBlockOffset == 60, "core block layout");
static_assert(offsetof(Snes, inVblank) - kSnesCoreBlockOffset == 80, "core block layout");
static_assert(offsetof(Snes, autoJoypadBusy) - kSnesCoreBlockOffset == 84, "core block layout");
static_assert(offsetof(Snes, multOrRemainder) - kSnesCoreBlockOffset == 88, "core block layout");
static_assert(offsetof(Snes, quotient) - kSnesCoreBlockOffset == 92, "core block layout");

// Lifecycle.
Snes* snes_init(u8* ram);
// Lets the PPU read the beam of the machine in g_snes (done by snes_init).
void snes_bindPpuBeam();
void snes_free(Snes* snes);
void snes_reset(Snes* snes, bool clear_wram);

// Machine state stream (written with the state stream code).
void snes_saveload(Snes* snes, SaveLoadInfo* stream);
void snes_saveload_set_version(u32 version);
u32 snes_saveload_get_version();

Cpu* cpu_init();
void cpu_free(Cpu* cpu);
void cpu_reset(Cpu* cpu);
void cpu_saveload(Cpu* cpu, SaveLoadInfo* stream);
u8 cpu_getFlags(const Cpu* cpu);
void cpu_setFlags(Cpu* cpu, u8 p);

// Clock and beam.
u32 snes_advance_beam(Snes* snes, u32 clocks, bool with_events);
u32 snes_advance_master_cycles(Snes* snes, u32 clocks);
void snes_sync_master_clock(Snes* snes, u64 target);
// The same for a CPU that idles (WAI, STP): HDMA on the way takes none of its time.
void snes_sync_master_clock_idle(Snes* snes, u64 target);
// snes_sync_master_clock with the beam going on past the IRQ points on the
// way (their flags raised as it passes them) until it stands at `target`:
// for an access that takes the beam's position, such as a counter latch.
void snes_sync_master_clock_through(Snes* snes, u64 target);
u32 snes_master_clocks_until_line(const Snes* snes, u32 line);
u32 snes_master_clocks_until_irq(const Snes* snes);
bool snes_next_irq_master(const Snes* snes, u64 master, u64* out);
void snes_beam_hold(u32 on);
void snes_set_hdma_beam_enabled(Snes* snes, bool on);
void snes_set_raster_irq_beam_enabled(bool on);
void snes_set_beam_from_master_clock(bool on);
// While on, the NMI flag's rise with the NMI enabled leaves the NMI pending
// (nmiPending) for the frame driver, whatever the enable does after it.
void snes_set_nmi_edge_pending(bool on);

typedef void (*SnesMasterClockChargeHook)(Snes* snes, u64 clocks);
typedef void (*SnesWramWriteLogHook)(u32 wram_offset, u8 value, const char* tag);
// Master clocks charged for general DMA since the program started: the time
// the S-CPU stood still for transfers.
extern u64 g_snes_general_dma_clocks;
inline u64 snes_general_dma_clocks() { return g_snes_general_dma_clocks; }
// Master clocks the S-CPU stood still for HDMA since the program started
// (charged only while the beam follows the CPU clock).
u64 snes_hdma_stall_clocks();
// Master clocks the S-CPU stands still for a general DMA written at master
// clock `start` whose channels take `transfer` clocks.
u64 general_dma_clocks(u64 start, u64 transfer);
void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook fn);
void snes_set_wram_write_log_hook(SnesWramWriteLogHook fn);

// Buses. The machine bus keeps no CPU data-bus byte: what no chip drives
// there reads 0.
u8 snes_read(Snes* snes, u32 adr);
void snes_write(Snes* snes, u32 adr, u8 value);
// A B-bus read; an address no chip drives (write-only PPU addresses, the
// WRAM port's address registers, $2184-$21FF) reads `open_bus`.
u8 snes_readBBus(Snes* snes, u8 adr, u8 open_bus);
void snes_writeBBus(Snes* snes, u8 adr, u8 value);
u8 snes_readReg(Snes* snes, u16 adr);
// The bits of an S-CPU I/O register read ($4016/$4017, $4200-$421F) the
// register drives; the others read as the open-bus value (the last byte on
// the CPU's data bus).
u8 snes_regDrivenBits(u16 adr);
// $4017 bits 2-4 are tied high: a CPU read sees them set.
constexpr u8 kSnesJoyser1TiedHigh = 0x1C;
void snes_writeReg(Snes* snes, u16 adr, u8 value);

// APU catch-up; the caller holds the APU lock.
double snes_catchupApu(Snes* snes);
// The whole APU cycles snes_catchupApu would run now, taken from the owed
// time (cap, fraction kept) without running them.
// Inline: the interpreter bridge takes it after most work-RAM writes.
extern u64 g_snes_catchup_calls;
extern u64 g_snes_catchup_cycles_total;
inline u64 snes_takeApuCatchup(Snes* snes) {
  if (!snes) return 0;
  double owed = snes->apuCatchupCycles;
  if (owed > 10000) owed = 10000;
  g_snes_catchup_calls++;
  if (!(owed >= 1)) {
    // Less than a cycle owed (or nothing, or a negative debt dropped): no
    // whole cycle to run, the fraction kept.
    snes->apuCatchupCycles = owed > 0 ? owed : 0;
    return 0;
  }
  // 1..10000: the signed conversions truncate and convert back the same way.
  i64 whole = (i64)owed;
  u64 cycles = (u64)whole;
  snes->apuCatchupCycles = owed - (double)whole;
  g_snes_catchup_cycles_total += cycles;
  return cycles;
}
void snes_catchup_stats(u64* out_calls, u64* out_cycles);

// The IRQ flag was up at CPU clock `at` (it may have been cleared since).
inline bool snes_irq_up_at(const Snes* snes, u64 at) {
  return snes->irqRaisedAt <= at && (snes->irqFlag || snes->irqClearedAt > at);
}
// Drops the interrupt times noted (a loaded state's clocks start over): the
// flags then count as raised long ago.
void snes_forget_interrupt_times(Snes* snes);

// Last value written to HDMAEN ($420C); the frame drivers restart HDMA from it.
extern u8 g_velmora_last_hdmaen;

// 16-bit bit reversal of a pad word (the auto-read register form).
u16 SwapInputBits(u16 word);
