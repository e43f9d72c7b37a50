// SuperFX (GSU) board: the record, the 65816's view of the chip, catch-up to
// the master clock, the save-state block, and the runtime's extensions around
// the chip (program-counter hooks, the job log, job replays and the
// widescreen side render). The instruction core lives in gsu_core.cpp.
#pragma once
#include <cstddef>

#include "base/types.h"
#include "base/saveload.h"

constexpr u32 kSuperFxStateBlockSize = 696;
constexpr u32 kSuperFxSideBufferSize = 153600;  // 800 columns x 192 rows
constexpr u32 kSuperFxNoPc = 0xFFFFFFFFu;

// SFR bits.
enum : u16 {
  kSfrZ = 1 << 1,
  kSfrCy = 1 << 2,
  kSfrS = 1 << 3,
  kSfrOv = 1 << 4,
  kSfrGo = 1 << 5,
  kSfrR = 1 << 6,
  kSfrAlt1 = 1 << 8,
  kSfrAlt2 = 1 << 9,
  kSfrB = 1 << 12,
  kSfrIrq = 1 << 15,
};

struct GsuReg {
  u16 value;
  u8 modified;
  u8 zero;
};

// One 8-pixel tile row on its way to the bitplanes.
struct GsuPixelCache {
  u16 offset;  // (y << 5) + (x >> 3); 0xFFFF when empty
  u8 pending;  // bit n: slot n holds a plotted pixel
  u8 colors[8];
  u8 zero;
};

// The save-state block, kept in memory in exactly its stream layout
// (little-endian host).
struct GsuState {
  GsuReg r[16];
  u16 sfr;
  u8 pbr;
  u8 rombr;
  u8 rambr;
  u8 zero0;
  u16 cbr;
  u8 scbr;
  u8 scmr;
  u8 colr;
  u8 por;
  u8 bramr;
  u8 vcr;
  u8 cfgr;
  u8 clsr;
  u8 pipeline;
  u8 zero1;
  u16 ramAddr;  // last RAM address used by a load or store (SBK)
  u8 sreg;
  u8 dreg;
  u8 zero2[2];
  u32 romCountdown;
  u8 romByte;
  u8 zero3[3];
  u32 ramCountdown;
  u16 ramBufAddr;
  u8 ramBufByte;
  u8 cache[512];
  u8 cacheValid[32];
  u8 zero4;
  GsuPixelCache pixel[2];
  u64 lastMaster;
  i64 owed;
  u8 irqRaised;
  u8 zero5[7];
};
static_assert(sizeof(GsuState) == kSuperFxStateBlockSize, "GSU state block layout");
static_assert(offsetof(GsuState, cache) == 103 && offsetof(GsuState, pixel) == 648, "GSU state block layout");
static_assert(offsetof(GsuState, lastMaster) == 672 && offsetof(GsuState, irqRaised) == 688, "GSU state block layout");

struct SuperFxTraceEntry {
  u64 count;
  u16 r15;
  u16 sfr;
  u8 pbr;
  u8 opcode;
  u8 zero[2];
};

struct SuperFx;
typedef void (*SuperFxHookFn)(SuperFx* gsu, u32 pc, void* user);

struct SuperFxHook {
  u32 pc;  // 24 bits used
  u32 zero;
  SuperFxHookFn callback;
  void* user;
};

struct SuperFxPresentationReplay;

struct SuperFx {
  const u8* rom;
  u32 romSize, romMask;
  u8* ram;
  u32 ramSize, ramMask;
  GsuState s;
  u64 instructions;
  SuperFxTraceEntry trace[256];
  u32 currentPc;
  SuperFxHook* hooks;
  u16 hookCount, hookCapacity;
  u8 redirectRequested;
  u16 redirectPc;
  i32 enhancementMode;  // 0 none, 1 widescreen side render, 2 presentation replay
  u8* sideColor;
  u8* sideMask;
  u8* latchedColor;
  u8* latchedMask;
  SuperFx* snapshot;
  u8* snapshotRam;
  u16 sideStride;
  u16 extraColumns;
  u8 sideRows;
  u8 snapshotTaken, replayRequested, enhancedPlotting, frameAvailable, replaySucceeded;
  u8 zeroWordCount;
  u16 zeroWords[8];
  u16 leftBound, rightBound;
  u16 startPc;
  u16 entryPc;
  u16 leftBoundOffset, rightBoundOffset;
  u8 entryBank;
  SuperFxPresentationReplay* presentation;
};

// Called at a matching job start with the live record and the RAM copy; the
// low byte of the result arms the replay.
typedef int (*SuperFxReplayStartFn)(void* user, SuperFx* live, u8* ramCopy);
// Called once the armed job stopped, with the replay copy or null when the
// copy did not stop.
typedef void (*SuperFxReplayFinishFn)(void* user, SuperFx* copy);

struct SuperFxPresentationReplay {
  SuperFx copy;
  u8* ram;
  u8 bank;
  u16 pc;
  u8 armed;
  u8 pending;
  SuperFxReplayStartFn start;
  SuperFxReplayFinishFn finish;
  void* user;
};

SuperFx* superfx_create(const u8* rom, u32 romSize, u8* ram, u32 ramSize);
void superfx_reset(SuperFx* gsu);
void superfx_destroy(SuperFx* gsu);
void superfx_sync(SuperFx* gsu, u64 masterClock);
int superfx_is_running(SuperFx* gsu);
// The GSU raised its IRQ to the S-CPU (cleared by reading $3031).
int superfx_irq_pending(SuperFx* gsu);
u8 superfx_cpu_read_io(SuperFx* gsu, u16 address);
void superfx_cpu_write_io(SuperFx* gsu, u16 address, u8 value);
u8 superfx_cpu_read_rom(SuperFx* gsu, u32 offset);
u8 superfx_cpu_read_ram(SuperFx* gsu, u32 offset, u8 openBus);
void superfx_cpu_write_ram(SuperFx* gsu, u32 offset, u8 value);
void superfx_saveload(SuperFx* gsu, SaveLoadInfo* stream);
// The job copies the widescreen side render and the presentation replay took
// at the running job's start (a 24-byte header, then for each copy held its
// GSU block and its RAM), so that a loaded job is replayed as the saved one
// would have been. Loading into a record not set up for them drops them.
void superfx_saveload_jobs(SuperFx* gsu, SaveLoadInfo* stream);

u16 superfx_reg(SuperFx* gsu, int n);
void superfx_set_reg(SuperFx* gsu, int n, u16 value);
u8 superfx_ram_peek(SuperFx* gsu, u16 address);

int superfx_set_pc_hook(SuperFx* gsu, u32 pc, SuperFxHookFn callback, void* user);
void superfx_clear_pc_hooks(SuperFx* gsu);
void superfx_hook_redirect(SuperFx* gsu, u16 pc);

// One GSU job: start and stop master clock (stop 0 while running), start PC.
struct SuperFxJob {
  u64 start_master;
  u64 stop_master;
  u32 pc24;
  u32 zero;
};
// Copies up to `max` of the most recent jobs, oldest first; returns the count.
int superfx_job_log(SuperFxJob* out, int max);

bool superfx_replay_snapshot(SuperFx* gsu, u8* ram, SuperFx* out);
bool superfx_replay_snapshot_with_hooks(SuperFx* gsu, u8* ram, SuperFx* out, const SuperFxHook* hooks, int count);
int superfx_set_presentation_replay(SuperFx* gsu, u8 bank, u16 pc, SuperFxReplayStartFn start,
                                    SuperFxReplayFinishFn finish, void* user);
void superfx_set_enhancement_mode(SuperFx* gsu, int mode);
int superfx_get_enhancement_mode(SuperFx* gsu);
void superfx_set_widescreen(SuperFx* gsu, int extraColumns, u8 entryBank, u16 entryPc, u16 leftBoundOffset,
                            u16 rightBoundOffset, int rows);
void superfx_set_widescreen_replay_zero_words(SuperFx* gsu, const u16* offsets, int count);
int superfx_get_widescreen_frame(SuperFx* gsu, const u8** color, const u8** mask, int* stride, int* rows);
void superfx_latch_widescreen_frame(SuperFx* gsu);
