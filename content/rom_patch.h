// ROM patches: builds a new ROM image in memory from a source image and an
// IPS or BPS patch. Stateless; every call reads only the buffers it is given
// and, on success, hands back a heap buffer the caller releases with free().
#pragma once
#include <cstddef>

#include "base/types.h"

enum RomPatchKind { kRomPatchNone = 0, kRomPatchIps = 1, kRomPatchBps = 2 };

enum RomPatchStatus {
  kRomPatchOk = 0,
  kRomPatchMalformed = 1,    // malformed, truncated or unrecognised patch
  kRomPatchWrongSource = 2,  // BPS source size or CRC-32 differs
  kRomPatchBadResult = 3,    // BPS target CRC-32 differs from the built image
  kRomPatchTooLarge = 4,     // the image would pass the caller's size limit
  kRomPatchNoMemory = 5,
};

// 1 for "PATCH" (size >= 8), else 2 for "BPS1" (size >= 16), else 0.
int snes_rom_patch_detect(const u8* data, size_t size);

// Applies `patch` to `source`; the result may not exceed max_size bytes.
// Returns a RomPatchStatus; on 0, *out_data is a heap buffer of *out_size
// bytes. On any other status nothing is handed out.
int snes_rom_patch_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, size_t max_size,
                         u8** out_data, size_t* out_size);

// The words shown to users for a status; never NULL.
const char* snes_rom_patch_status_text(int code);

// The BPS applier itself, shared by every BPS entry point: checks the patch
// CRC-32 first, then every number, cursor, read and copy against the buffers
// it is given (64-bit arithmetic throughout), so a crafted patch is refused
// cleanly whatever its checksums say. *out_target_size (when given) receives
// the target size as soon as the header has been read.
int rom_patch_apply_bps(const u8* source, size_t source_size, const u8* patch, size_t patch_size, size_t max_size,
                        u8** out_data, size_t* out_size, u64* out_target_size);
