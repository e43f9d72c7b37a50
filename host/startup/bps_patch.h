// The host's BPS patch entry points, kept for a rebuilt executable that
// patches its ROM before registering it. Both forward to the content
// services' checked applier and CRC-32.
#pragma once
#include <cstddef>

#include "base/types.h"

// The patched image in a new heap buffer (release with free()), or NULL on any
// failure. *out_target_size (when given) receives the target size as soon as
// the patch header has been read.
u8* ApplyBps(const u8* source, size_t source_length, const u8* patch, size_t patch_length, size_t* out_target_size);

// The zip CRC-32; 0 for an empty input.
u32 crc32(const u8* data, size_t length);
