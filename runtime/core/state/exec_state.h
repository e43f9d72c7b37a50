// The execution-state record "RBRS": what a snapshot of the machine does not
// hold but a running game needs to continue mid-frame (the CpuState, the APU
// port schedule, clocks and pacing, DRAM refresh, the bridge block "SRBI", the
// HDMA pending-init flag and the PPU rollback residue). It travels inside the
// game's snapshot records and at the end of in-memory rollback snapshots.
#pragma once
#include "base/saveload.h"

constexpr u32 kExecStateVersion = 7;
constexpr size_t kExecStateSize = 18568;    // version 7
constexpr size_t kExecStateSizeV6 = 18536;  // version 6: no APU frame clock

// Byte offsets inside the record.
enum : size_t {
  kExecOffCpuState = 0x0008,
  kExecOffCpuRam = 0x0020,
  kExecOffApuSchedule = 0x0040,
  kExecOffMasterClock = 0x4078,
  kExecOffApuPace = 0x4080,
  kExecOffApuLastSyncCycles = 0x4088,
  kExecOffApuLastSyncMaster = 0x4090,
  kExecOffApuFrameStart = 0x4098,
  kExecOffCpuCyclesEstimate = 0x40A0,
  kExecOffFrameCounter = 0x40A8,
  kExecOffFrameTimeValid = 0x40AC,
  kExecOffBridge = 0x40B0,
  kExecOffMemsel = 0x44B0,
  kExecOffLastHdmaen = 0x44B1,
  kExecOffApuDriving = 0x44B2,
  kExecOffRefreshPhase = 0x44B8,
  kExecOffRefreshUpto = 0x44C0,
  kExecOffHdmaPendingInit = 0x44C8,
  kExecOffPpuResidue = 0x44D0,
  kExecOffApuFrameClock = 0x4868,
};

struct ExecutionStateRecord {
  u8 bytes[kExecStateSize];
};

// Builds the record from the live state. The caller holds RtlApuLock.
void exec_state_gather(ExecutionStateRecord* rec);
// Applies a record; a version 6 record (keep_frame_clock) leaves the live APU
// frame clock alone. The caller holds RtlApuLock.
void exec_state_apply(const ExecutionStateRecord* rec, bool keep_frame_clock);
// Magic "RBRS" and the version that belongs to the length.
bool exec_state_header_ok(const u8* rec, size_t length);
// Why a record's clocks cannot belong to a running machine (they disagree
// with each other, or the APU schedule's clock with the machine stream's APU
// cycle counter `apu_cycle_count` when `have_count`, by more than about a
// frame), or nullptr when they are plausible. Such a record would leave the
// beam catch-up or the APU schedule chasing a clock it never reaches.
const char* exec_state_clock_fault(const u8* rec, size_t length, bool have_count, u32 apu_cycle_count);

// In streams (the game's snapshot records).
void RtlSaveExecutionState(SaveLoadInfo* s);
bool RtlLoadExecutionState(SaveLoadInfo* s);
void RtlApplyExecutionState();

// The record loaded by RtlLoadExecutionState and not yet applied; kept aside
// while a failed load is undone.
struct ExecStatePending {
  ExecutionStateRecord record;
  bool valid;
  bool keep_clock;
};
void exec_state_pending_get(ExecStatePending* out);
bool exec_state_pending_valid();
void exec_state_pending_set(const ExecStatePending* in);

// Rollback snapshots: snapshot (n bytes), the game's record (e bytes), u32 e,
// then the "RBRS" record.
constexpr size_t kRollbackSnapshotReserve = 1048576;
size_t RtlRollbackSnapshotBound();
size_t RtlRollbackSaveToMemory(u8* buffer, size_t capacity);
bool RtlRollbackLoadFromMemory(const u8* data, size_t size);
size_t RtlNetplaySnapshotToMemory(u8* buffer, size_t capacity);
size_t RtlNetplaySnapshotHashedBytes(size_t total);
bool RtlSaveSnapshotRingBlanked(const char* path);

// The S-DSP output ring's producer cursor, for withdrawing speculative audio.
u32 RtlAudioProducerCursor();
void RtlAudioRewindProducer(u32 cursor);
