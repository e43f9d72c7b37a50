// Small routines the launcher runs on the user's ROM and saves: the digests
// that recognise a ROM, the IPS, IPS32 and BPS patch appliers, and the writer
// of a blank PlayStation memory card. No state; only the memory-card writer
// touches a file.
#pragma once
#include <cstddef>
#include <cstdint>

// Patched images larger than this are refused: a patch can name any offset,
// and the launcher holds the whole image in memory.
constexpr size_t kRomToolsMaxImage = 64u << 20;

// CRC-32 (reflected 0xEDB88320, start and final inversion 0xFFFFFFFF); 0 for
// an empty buffer.
uint32_t lumbra_crc32_compute(const void* data, size_t length);
void lumbra_sha256_compute(const void* data, size_t length, uint8_t out[32]);
void lumbra_sha1_compute(const void* data, size_t length, uint8_t out[20]);
// 40 lower-case hex digits and a NUL.
void lumbra_sha1_hex(const uint8_t digest[20], char out[41]);

enum { kPatchUnknown = 0, kPatchIps = 1, kPatchIps32 = 2, kPatchBps = 3 };
// The format a patch's first bytes name; 0 for fewer than 4 bytes ("PATCH"
// and "IPS32" need 5).
int ips_detect_format(const uint8_t* data, size_t length);

// The appliers return 1 with a new buffer the caller frees with free(), or 0
// with nothing handed out. An IPS or IPS32 patch must end with its terminator,
// optionally followed by the size to truncate the image to (3 or 4 bytes).
int ips_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
              uint8_t** out, size_t* out_length);
int bps_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
              uint8_t** out, size_t* out_length);
// IPS or IPS32 by "PATCH" / "IPS32", BPS by "BPS1"; anything else fails.
int rom_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                    uint8_t** out, size_t* out_length);

// Writes a blank 128 KiB PlayStation memory card; 0 when the whole image was
// written, -1 otherwise (a partial file is left as it is).
int lumbra_memcard_format_file(const char* path);
