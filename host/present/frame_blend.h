// Two in-place picture filters for an XRGB frame just before it is shown:
// frame blend averages each emulated frame with the previous one (turning the
// 30 Hz flicker that SNES games use for transparency into a steady picture);
// the flash guard limits sudden changes of overall brightness, easing a single
// jump over two frames and holding the limit for 45 frames after a detected
// bright/dark alternation.
#pragma once
#include <cstddef>

#include "base/types.h"

struct RecompFrameBlend;
struct RecompFlashGuard;

struct RecompFlashGuardStats {
  u64 frames_seen;
  u64 frames_limited;
  u64 flash_events;
  u32 largest_swing;
  u32 hold_active;
};

RecompFrameBlend* recomp_frame_blend_create();
void recomp_frame_blend_destroy(RecompFrameBlend* blend);
void recomp_frame_blend_reset(RecompFrameBlend* blend);
// Blends a new emulated frame with the stored one and stores it; 1 when it blended.
int recomp_frame_blend_apply(RecompFrameBlend* blend, u32* pixels, int width, int height, int pitch);
// Blends a repeated presentation of the same emulated frame; the store is kept.
int recomp_frame_blend_apply_holding(RecompFrameBlend* blend, u32* pixels, int width, int height, int pitch);

RecompFlashGuard* recomp_flash_guard_create();
void recomp_flash_guard_destroy(RecompFlashGuard* guard);
void recomp_flash_guard_set_limit(RecompFlashGuard* guard, int limit);
int recomp_flash_guard_get_limit(const RecompFlashGuard* guard);
void recomp_flash_guard_reset(RecompFlashGuard* guard);
// 1 when the frame was limited (changed in place).
int recomp_flash_guard_apply(RecompFlashGuard* guard, u32* pixels, int width, int height, int pitch);
void recomp_flash_guard_get_stats(const RecompFlashGuard* guard, RecompFlashGuardStats* out);
