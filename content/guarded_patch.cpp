/*
 * Swaps short runs of bytes in memory for replacements and puts them back, comparing the bytes
 * first so that a change made by others is noticed. A patch is set up by init, then applied,
 * verified and reverted on its own. Registered patches can also be suspended, resumed or reverted
 * together through one shared table and a depth counter. The table holds plain pointers, so a
 * patch must outlive its registration. Nothing here locks.
 */
#include "content/guarded_patch.h"

#include <cstring>

namespace {

GuardedPatch* s_registry[kGuardedPatchRegistryMax];
u32 s_registered;
u32 s_suspend_depth;

// The bounds keep each compare and copy within the fixed arrays of the patch.
bool valid(const GuardedPatch* p) {
  return p && p->target && p->length >= 1 && p->length <= kGuardedPatchMaxLength;
}

// A suspended patch keeps `applied` set while the expected bytes are back in memory, so both flags
// are needed to tell what the target should hold.
bool in_force(const GuardedPatch* p) { return p->applied && !p->suspended; }

bool holds(const GuardedPatch* p, const u8* bytes) { return std::memcmp(p->target, bytes, (size_t)p->length) == 0; }

void write(GuardedPatch* p, const u8* bytes) { std::memcpy(p->target, bytes, (size_t)p->length); }

u32 store(GuardedPatch* p, u32 status) {
  p->last_status = status;
  return status;
}

// Puts the expected bytes back; 4 when the patch's own bytes were no longer there.
u32 take_out(GuardedPatch* p) {
  u32 status = kGuardedPatchOk;
  if (!holds(p, p->replacement)) {
    p->mismatch_count++;
    status = kGuardedPatchPatchMismatch;
  }
  // Written even after a mismatch, so the expected bytes are in place whatever was found.
  write(p, p->expected);
  return status;
}

}  // namespace

// Clears the whole struct, so it must not be called on a patch in force: the record of that would
// be lost. Both byte runs are copied, but `name` and `target` are kept as pointers and must stay
// valid. After a refusal the target is null, so later calls reject the patch.
u32 guarded_patch_init(GuardedPatch* patch, const char* name, void* target, u64 length, const u8* expected,
                       const u8* replacement) {
  if (!patch) return kGuardedPatchInvalid;
  std::memset(patch, 0, sizeof(*patch));
  if (!target || !expected || !replacement || length < 1 || length > kGuardedPatchMaxLength)
    return store(patch, kGuardedPatchInvalid);
  patch->name = name ? name : "guarded_patch";
  patch->target = static_cast<u8*>(target);
  patch->length = length;
  std::memcpy(patch->expected, expected, (size_t)length);
  std::memcpy(patch->replacement, replacement, (size_t)length);
  return store(patch, kGuardedPatchOk);
}

u32 guarded_patch_apply(GuardedPatch* patch) {
  if (!valid(patch)) return kGuardedPatchInvalid;
  if (in_force(patch)) return store(patch, kGuardedPatchAlreadyApplied);
  if (!holds(patch, patch->expected)) {
    patch->mismatch_count++;
    return store(patch, kGuardedPatchExpectedMismatch);
  }
  write(patch, patch->replacement);
  patch->applied = 1;
  patch->suspended = 0;
  patch->apply_count++;
  return store(patch, kGuardedPatchOk);
}

u32 guarded_patch_revert(GuardedPatch* patch) {
  if (!valid(patch)) return kGuardedPatchInvalid;
  if (!in_force(patch)) return store(patch, kGuardedPatchNotApplied);
  u32 status = take_out(patch);
  patch->applied = 0;
  patch->suspended = 0;
  return store(patch, status);
}

u32 guarded_patch_verify(GuardedPatch* patch) {
  if (!valid(patch)) return kGuardedPatchInvalid;
  bool forced = in_force(patch);
  if (holds(patch, forced ? patch->replacement : patch->expected)) return store(patch, kGuardedPatchOk);
  patch->mismatch_count++;
  return store(patch, forced ? kGuardedPatchPatchMismatch : kGuardedPatchExpectedMismatch);
}

u32 guarded_patch_register(GuardedPatch* patch) {
  if (!valid(patch)) return kGuardedPatchInvalid;
  for (u32 i = 0; i < s_registered; i++)
    if (s_registry[i] == patch) return kGuardedPatchOk;
  if (s_registered >= kGuardedPatchRegistryMax) return kGuardedPatchRegistryFull;
  s_registry[s_registered++] = patch;
  return kGuardedPatchOk;
}

u32 guarded_patch_unregister(GuardedPatch* patch) {
  for (u32 i = 0; i < s_registered; i++) {
    if (s_registry[i] != patch) continue;
    // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves C, B.
    s_registry[i] = s_registry[--s_registered];
    s_registry[s_registered] = nullptr;
    break;
  }
  return s_registered;
}

void guarded_patch_suspend_all() {
  // Only the outermost suspend touches memory. Each call needs its own resume, and the patches
  // return when the depth is back at 0.
  if (++s_suspend_depth != 1) return;
  for (u32 i = 0; i < s_registered; i++) {
    GuardedPatch* p = s_registry[i];
    if (!valid(p) || !in_force(p)) continue;
    if (take_out(p) != kGuardedPatchOk) p->last_status = kGuardedPatchPatchMismatch;
    p->suspended = 1;
  }
}

void guarded_patch_resume_all() {
  if (s_suspend_depth == 0) return;
  if (--s_suspend_depth != 0) return;
  for (u32 i = 0; i < s_registered; i++) {
    GuardedPatch* p = s_registry[i];
    // Patches that were not in force at the suspend carry no suspended mark and are passed over.
    if (!valid(p) || !p->applied || !p->suspended) continue;
    if (holds(p, p->expected)) {
      write(p, p->replacement);
      p->suspended = 0;
      p->last_status = kGuardedPatchOk;
    } else {
      // The game changed the memory meanwhile: leave it as found.
      p->mismatch_count++;
      p->last_status = kGuardedPatchExpectedMismatch;
      p->applied = 0;
      p->suspended = 0;
    }
  }
}

void guarded_patch_revert_all() {
  for (u32 i = 0; i < s_registered; i++) {
    GuardedPatch* p = s_registry[i];
    if (valid(p) && in_force(p)) p->last_status = take_out(p);
  }
  // Also clears patches that were suspended, whose expected bytes are already in memory. With the
  // depth at 0, a resume still to come does nothing.
  for (u32 i = 0; i < s_registered; i++) {
    s_registry[i]->applied = 0;
    s_registry[i]->suspended = 0;
  }
  s_suspend_depth = 0;
}

u32 guarded_patch_registered_count() { return s_registered; }

// Positions shift when a patch is unregistered, so an index is good only until then.
GuardedPatch* guarded_patch_registered_at(u32 index) { return index < s_registered ? s_registry[index] : nullptr; }

const char* guarded_patch_status_name(u32 code) {
  switch (code) {
    case kGuardedPatchOk: return "ok";
    case kGuardedPatchAlreadyApplied: return "already-applied";
    case kGuardedPatchNotApplied: return "not-applied";
    case kGuardedPatchExpectedMismatch: return "expected-mismatch";
    case kGuardedPatchPatchMismatch: return "patch-mismatch";
    case kGuardedPatchInvalid: return "invalid";
    case kGuardedPatchRegistryFull: return "registry-full";
    default: return "unknown";
  }
}
