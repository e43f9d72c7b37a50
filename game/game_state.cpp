#include "game/game_state.h"

#include <cstdio>
#include <cstring>

#include "base/le_bytes.h"
#include "game/game_frame.h"
#include "game/vesk_mod_calls.h"
#include "runtime/core/state/exec_state.h"
#include "runtime/core/state/state_stream.h"
#include "runtime/ppu/ppu.h"

static u8 s_loaded_record[kVeskResumeRecordSize];
static bool s_loaded_valid;

static void build_record(u8* out) {
  put_u32(out, kVeskResumeTag);
  put_u32(out + 4, game_frame_resume_pc());
  put_u32(out + 8, game_frame_wai_halted());
}

static void take_record(const u8* in) { game_frame_set_resume(get_u32(in + 4), get_u32(in + 8) != 0); }

static void mods_forget() {
  if (VeskInfiniteLivesForget) VeskInfiniteLivesForget();
  if (VeskInfiniteSpecialForget) VeskInfiniteSpecialForget();
  if (VeskStageSelectForget) VeskStageSelectForget();
  if (VeskOneHitKillForget) VeskOneHitKillForget();
}

void VeskStateSaveExtra(SaveLoadInfo* s) {
  u8 record[kVeskResumeRecordSize];
  build_record(record);
  s->func(s, record, sizeof record);
  RtlSaveExecutionState(s);
  if (VeskCustomMusicSaveState) VeskCustomMusicSaveState(s);
}

void VeskStateLoadExtra(SaveLoadInfo* s, u32) {
  s_loaded_valid = false;
  if (RtlStateBytesRemaining(s) < kVeskResumeRecordSize) return;
  s->func(s, s_loaded_record, sizeof s_loaded_record);
  if (state_stream_failed(s) || get_u32(s_loaded_record) != kVeskResumeTag) return;
  s_loaded_valid = RtlLoadExecutionState(s);
  if (s_loaded_valid && VeskCustomMusicLoadState) VeskCustomMusicLoadState(s);
}

void VeskStateLoaded(u32) {
  mods_forget();
  if (VeskCustomMusicOnStateLoaded) VeskCustomMusicOnStateLoaded();
  ppu_rasterReset();
  // A load that failed after the records were read is undone without
  // reaching here; only an execution state still pending belongs to the
  // state just loaded.
  if (s_loaded_valid && exec_state_pending_valid()) {
    RtlApplyExecutionState();
    take_record(s_loaded_record);
  } else {
    fprintf(stderr, "[vesk] save state has no resume point; rebooting\n");
    game_frame_set_resume(0, 0);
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
  mods_forget();
  return 1;
}
