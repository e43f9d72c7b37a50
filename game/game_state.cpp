#include "game/game_state.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/le_bytes.h"
#include "game/game_frame.h"
#include "game/vesk_mod_calls.h"
#include "runtime/core/state/exec_state.h"
#include "runtime/core/state/runahead.h"
#include "runtime/core/state/state_stream.h"
#include "runtime/ppu/ppu.h"

static u8 s_loaded_record[kVeskResumeRecordSize];
static bool s_loaded_valid;
static char s_identity[64];

void VeskSetStateIdentity(const char* identity) {
  snprintf(s_identity, sizeof s_identity, "%s", identity ? identity : "");
}
const char* VeskStateIdentity() { return s_identity[0] ? s_identity : nullptr; }

static void build_record(u8* out) {
  put_u32(out, kVeskResumeTag);
  put_u32(out + 4, game_frame_resume_pc());
  put_u32(out + 8, game_frame_wai_halted());
  put_u32(out + 12, game_frame_wai_phase());
}

static void take_record(const u8* in) {
  game_frame_set_resume(get_u32(in + 4), get_u32(in + 8) != 0, (u8)get_u32(in + 12));
}

void VeskModsForget() {
  if (VeskInfiniteLivesForget) VeskInfiniteLivesForget();
  if (VeskInfiniteSpecialForget) VeskInfiniteSpecialForget();
  if (VeskStageSelectForget) VeskStageSelectForget();
  if (VeskOneHitKillForget) VeskOneHitKillForget();
}

// The records of the interpreted entry's beam frame driver ("FDRB", and the
// generic driver's "FDRG"), which earlier builds of the rebuilt game wrote.
static bool is_frame_driver_record(const u8* record) {
  return memcmp(record, "FDRB", 4) == 0 || memcmp(record, "FDRG", 4) == 0;
}

// Such a state holds nothing this game resumes from: its machine state loads
// and the game reboots, where the rest would have the whole state refused.
static void skip_rest(SaveLoadInfo* s) {
  u8 chunk[4096];
  for (size_t left = RtlStateBytesRemaining(s); left > 0 && left != SIZE_MAX && !state_stream_failed(s);
       left = RtlStateBytesRemaining(s))
    s->func(s, chunk, left < sizeof chunk ? left : sizeof chunk);
}

void VeskStateSaveExtra(SaveLoadInfo* s) {
  u8 record[kVeskResumeRecordSize];
  build_record(record);
  s->func(s, record, sizeof record);
  RtlSaveExecutionState(s);
  if (VeskCustomMusicSaveState) VeskCustomMusicSaveState(s);
}

void VeskStateLoadExtra(SaveLoadInfo* s, u32 version) {
  s_loaded_valid = false;
  // A music record read by an earlier load that was undone is not this one's.
  if (VeskCustomMusicDropLoadedState) VeskCustomMusicDropLoadedState();
  const size_t size = version >= kVeskWaiPhaseStreamVersion ? kVeskResumeRecordSize : kVeskResumeRecordSizeV10;
  if (RtlStateBytesRemaining(s) < size) return;
  memset(s_loaded_record, 0, sizeof s_loaded_record);
  s->func(s, s_loaded_record, kVeskResumeRecordSizeV10);
  if (state_stream_failed(s)) return;
  if (get_u32(s_loaded_record) != kVeskResumeTag) {
    if (is_frame_driver_record(s_loaded_record)) skip_rest(s);
    return;
  }
  if (size > kVeskResumeRecordSizeV10) {
    s->func(s, s_loaded_record + kVeskResumeRecordSizeV10, size - kVeskResumeRecordSizeV10);
    if (state_stream_failed(s)) return;
  }
  s_loaded_valid = RtlLoadExecutionState(s);
  if (s_loaded_valid && VeskCustomMusicLoadState) VeskCustomMusicLoadState(s);
}

void VeskStateLoaded(u32 version) {
  // The run-ahead's return to the frame just run puts back the state the mods
  // and the music saw last: what they remember still holds.
  if (!snes_runahead_returning()) {
    VeskModsForget();
    if (VeskCustomMusicOnStateLoaded) VeskCustomMusicOnStateLoaded();
  } else if (VeskCustomMusicDropLoadedState) {
    VeskCustomMusicDropLoadedState();
  }
  ppu_rasterStateLoaded(version);
  // A load that failed after the records were read is undone without
  // reaching here; only an execution state still pending belongs to the
  // state just loaded.
  if (s_loaded_valid && exec_state_pending_valid()) {
    RtlApplyExecutionState();
    take_record(s_loaded_record);
  } else {
    fprintf(stderr, "[vesk] save state has no resume point; rebooting\n");
    game_frame_set_resume(0, 0, 0);
  }
  s_loaded_valid = false;
}

size_t VeskExecStateBound() { return kVeskResumeRecordSize; }

size_t VeskExecStateSave(void* buffer, size_t size) {
  if (!buffer || size < kVeskResumeRecordSize) return 0;
  build_record(static_cast<u8*>(buffer));
  return kVeskResumeRecordSize;
}

int VeskExecStateLoad(const void* buffer, size_t size) {
  if (!buffer || size != kVeskResumeRecordSize) return 0;
  const u8* in = static_cast<const u8*>(buffer);
  if (get_u32(in) != kVeskResumeTag) return 0;
  take_record(in);
  if (!snes_runahead_returning()) VeskModsForget();
  return 1;
}
