// The sound unit: SPC700, S-DSP and their shared 64 KB audio RAM, the SPC700
// memory map with its I/O registers and boot ROM, the three timers, and the
// queue of S-CPU port writes stamped with the APU cycle at which the sound
// program must see them (the APU runs in bursts behind the S-CPU).
#pragma once
#include "base/saveload.h"
#include "base/types.h"

struct Spc;
struct Dsp;

struct ApuTimer {
  u8 prescaler;  // APU cycles left until the next stage tick
  u8 divider;    // stage ticks since the last output tick
  u8 target;     // 0 acts as 256
  u8 counter;    // 4-bit output counter
  bool enabled;
};

// One scheduled CPU-to-APU port write; 16 bytes as stored.
struct ApuPortWrite {
  u64 targetCycle;
  u8 port;
  u8 value;
  u8 reserved[6];
};

enum { kApuPortQueueSize = 1024, kApuPortQueueMask = kApuPortQueueSize - 1 };
// The APU block of the state stream; streams before version 11 end it 8
// bytes earlier, without the second pending write to $F4-$F7.
enum { kApuStateBlockSize = 65584, kApuStateBlockSizeBefore11 = 65576 };

// A write of the sound program to $F4-$F7 on its way to the S-CPU side.
struct ApuOutWrite {
  u32 visibleAt;  // cycleCount from which apuToCpuPorts shows it
  u8 port;
  u8 value;
};
// Writes that can be on their way at once: the two of a word write.
enum { kApuOutWrites = 2 };

// The port scheduler as stored in the rollback execution record (16,440 bytes).
struct ApuPortSchedule {
  ApuPortWrite portQueue[kApuPortQueueSize];
  u32 queueRead;
  u32 queueWrite;
  u64 apuCycle;
  u64 guestAnchor;
  u64 apuAnchor;
  u64 lastGuestCycle;
  u64 lastTarget;
  u8 mappingValid;
  u8 reserved[7];
};
static_assert(sizeof(ApuPortSchedule) == 16440, "ApuPortSchedule is a fixed byte image");

struct Apu {
  Spc* spc;
  Dsp* dsp;
  u8 audioRam[0x10000];
  bool iplVisible;       // $FFC0-$FFFF read the boot ROM (bit 7 of $F1)
  u8 dspAddress;         // latched by $F2
  u32 cycleCount;        // APU cycles since reset (wraps); DSP runs when low 5 bits are 0
  u8 cpuToApuPorts[4];   // what the SPC700 reads at $F4-$F7
  u8 scratch[2];         // $F8, $F9
  u8 apuToCpuPorts[4];   // what the S-CPU reads at $2140-$2143
  ApuTimer timers[3];
  u8 spcWaitCycles;      // cycles still owed by the last SPC700 instruction
  u8 test;               // $F0: timer gates, RAM write enable, wait states ($0A at power-on)
  ApuPortWrite portQueue[kApuPortQueueSize];
  u32 queueRead;         // free-running; slot = index & 1023
  u32 queueWrite;
  u64 apuCycle;          // clock against which queued writes fall due
  u64 guestAnchor;
  u64 apuAnchor;
  u64 lastGuestCycle;
  u64 lastTarget;
  bool mappingValid;
  // Bus cycles of the last SPC700 instruction: RAM accesses, and the others
  // (registers, boot ROM, internal cycles), which TEST times apart.
  u8 instrRamCycles;
  u8 instrOtherCycles;
  // The timer steps of the instruction in progress were counted when it ran;
  // its wait cycles move the timers no more.
  bool waitTimers;
  // Timer steps of the instruction being executed already applied by its own
  // register accesses (0 between instructions). Not streamed.
  u32 instrTimerSteps;
  // S-DSP frames already run for cycles from apuCycle on: an access to the
  // S-DSP's registers by the instruction being executed sees the frames of the
  // cycles before its own, and those cycles come later.
  u8 dspFramesAhead;
  // The last SPC700 instruction was a flag branch taken back over one 2- or
  // 3-byte instruction: the PC may be the start of a loop that only waits.
  bool waitLoopSeen;
  // Timer steps apu_runCycles has run but not yet applied (applied before
  // the sound program touches $F0-$FF and when the call returns; 0 between
  // calls). Not streamed.
  u64 timerStepsOwed;
  // A write to $F4-$F7 reaches the S-CPU side once the cycle that makes it
  // has run: the instruction runs on its first cycle, its writes come later,
  // each at its own cycle. Oldest first.
  u8 outPending;  // 0..kApuOutWrites
  ApuOutWrite outWrites[kApuOutWrites];
};

// Output ticks of timer 0 since the program started.
extern u64 g_apu_timer0_total_ticks;
// The 64-byte SPC700 IPL boot ROM.
extern const u8 bootRom[64];

// SPC700-side memory map, for an access at the present cycle.
u8 apu_cpuRead(Apu* apu, u16 address);
void apu_cpuWrite(Apu* apu, u16 address, u8 value);
// A register access ($F0-$FF) of the SPC700 instruction being executed, after
// `ram` RAM cycles and `other` other cycles of it: the timers and the queued
// port writes are brought to that cycle first.
u8 apu_ioRead(Apu* apu, u16 address, u32 ram, u32 other);
void apu_ioWrite(Apu* apu, u16 address, u8 value, u32 ram, u32 other);

Apu* apu_init();
void apu_reset(Apu* apu);
void apu_free(Apu* apu);

void apu_cycle(Apu* apu);
// The same as `cycles` calls of apu_cycle, run a whole SPC700 instruction at a time.
void apu_runCycles(Apu* apu, u64 cycles);
bool apu_runToGuestCycle(Apu* apu, u64 guestCycle, u32 budget);
bool apu_runUntilPortQueueEmpty(Apu* apu, u32 budget);

bool apu_schedulePortWrite(Apu* apu, u8 port, u8 value, u64 guestCycle);
// Ties the APU's present cycle to `guestCycle` on the guest timeline, from
// which both clocks run together (at power-on they start at once).
void apu_anchorGuest(Apu* apu, u64 guestCycle);
// APU cycles apu_runToGuestCycle would run to reach `guestCycle` (0 when the
// APU is there already, or has no mapping to reach it by).
u64 apu_guestLag(const Apu* apu, u64 guestCycle);
// Ties the APU's present cycle to `guestCycle` as apu_anchorGuest does, for an
// APU too far behind the guest to catch up: the time it owes is let go, and
// the writes still queued fall due at once, in issue order.
void apu_retieGuest(Apu* apu, u64 guestCycle);
void apu_writePortNow(Apu* apu, u8 port, u8 value);
u32 apu_portQueueDepth(Apu* apu);
// Makes the oldest queued write visible now and drops it from the queue (for
// a full queue whose head would fall due too far ahead); false when empty.
bool apu_applyPortQueueHead(Apu* apu);
void apu_clearPortQueue(Apu* apu);

bool apu_waitForTransferReady(Apu* apu, u8 port, u8 value, u32 budget);
bool apu_finishHleTransfer(Apu* apu, u16 startAddress, u32 budget);

// APU block, then the S-DSP block, then the SPC700 block.
void apu_saveload(Apu* apu, SaveLoadInfo* stream);
void apu_port_sched_save(Apu* apu, ApuPortSchedule* out);
void apu_port_sched_restore(Apu* apu, const ApuPortSchedule* in);
