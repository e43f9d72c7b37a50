#include "host/startup/bps_patch.h"

#include <cstdint>

#include "base/hash.h"
#include "content/rom_patch.h"

u8* ApplyBps(const u8* source, size_t source_length, const u8* patch, size_t patch_length, size_t* out_target_size) {
  u8* out = nullptr;
  size_t out_size = 0;
  u64 target_size = UINT64_MAX;  // untouched until the header is read
  // Sizes and cursors of this entry point are 32-bit.
  int status = rom_patch_apply_bps(source, source_length, patch, patch_length, UINT32_MAX, &out, &out_size,
                                   &target_size);
  if (out_target_size && target_size != UINT64_MAX) *out_target_size = (size_t)target_size;
  return status == kRomPatchOk ? out : nullptr;
}

u32 crc32(const u8* data, size_t length) { return crc32_compute(data, length); }
