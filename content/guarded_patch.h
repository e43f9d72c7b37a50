// Guarded memory patches: a short run of bytes replaced only while memory
// holds the bytes the patch expects, and put back only after checking that
// the patch's own bytes are still there. Registered patches can be suspended
// together (nesting), resumed or reverted at once. The records belong to the
// caller; the registry only refers to them. Main thread only.
#pragma once
#include "base/types.h"

enum GuardedPatchStatus {
  kGuardedPatchOk = 0,
  kGuardedPatchAlreadyApplied = 1,
  kGuardedPatchNotApplied = 2,
  kGuardedPatchExpectedMismatch = 3,  // memory does not hold the expected bytes
  kGuardedPatchPatchMismatch = 4,     // memory does not hold the replacement of a patch in force
  kGuardedPatchInvalid = 5,
  kGuardedPatchRegistryFull = 6,
};

enum { kGuardedPatchMaxLength = 256, kGuardedPatchRegistryMax = 64 };

struct GuardedPatch {
  const char* name;  // kept by reference
  u8* target;
  u64 length;  // 1..256
  u8 expected[kGuardedPatchMaxLength];
  u8 replacement[kGuardedPatchMaxLength];
  u32 applied;
  u32 suspended;  // applied, but taken out by a suspension
  u32 apply_count;
  u32 mismatch_count;
  u32 last_status;
};

u32 guarded_patch_init(GuardedPatch* patch, const char* name, void* target, u64 length, const u8* expected,
                       const u8* replacement);
u32 guarded_patch_apply(GuardedPatch* patch);
u32 guarded_patch_revert(GuardedPatch* patch);
u32 guarded_patch_verify(GuardedPatch* patch);

u32 guarded_patch_register(GuardedPatch* patch);
// The number of registered patches afterwards.
u32 guarded_patch_unregister(GuardedPatch* patch);
void guarded_patch_suspend_all();
void guarded_patch_resume_all();
void guarded_patch_revert_all();
u32 guarded_patch_registered_count();
GuardedPatch* guarded_patch_registered_at(u32 index);

const char* guarded_patch_status_name(u32 code);
