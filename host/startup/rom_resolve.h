// Finding the ROM and checking its identity: command line, rom.cfg beside the
// executable, the file dialog; CRC-32 or SHA-256 over the ROM image (a copier
// header of 512 bytes is dropped first).
#pragma once
#include <cstddef>

#include "base/types.h"

struct RomImage {
  u8* buffer;        // the whole file, owned (free with rom_image_free)
  const u8* data;    // the image: after a copier header when there is one
  size_t size;       // the image's length
};

int rom_image_load(const char* path, RomImage* image);
void rom_image_free(RomImage* image);

int velmora_launcher_resolve_rom(int argc, char** argv, char* dest, size_t size, u32 expected_crc32);
int velmora_launcher_resolve_rom_sha256(int argc, char** argv, char* dest, size_t size, const u8* expected_sha256);
int velmora_launcher_resolve_rom_sha256_multi(int argc, char** argv, char* dest, size_t size, const u8 (*list)[32],
                                              size_t count);

int velmora_rom_cache_read(char* buffer, size_t size);
int velmora_rom_cache_write(const char* path);
// With `on`, an accepted ROM is not written to rom.cfg by the resolvers: the
// caller writes it once the file has loaded as a ROM.
void velmora_rom_cache_defer(int on);
int velmora_pick_rom_file(char* buffer, size_t size);
int velmora_rom_is_readable(const char* path);
int velmora_rom_verify_crc32(const char* path, u32 expected);
int velmora_rom_verify_sha256(const char* path, const u8* expected);
int velmora_rom_match_sha256(const char* path, const u8 (*list)[32], size_t count);

// Uses the descriptor's rom_file_name (g_game); `buffer` holds 1024 bytes.
void FindRomBesideExe(char* buffer);
void FindRomBesideExeNamed(const char* rom_file_name, char* buffer, size_t size);
bool SameRomImage(const char* a, const char* b);
// Whether the cartridge loader takes the image, tried on a scratch machine
// that is freed again; the battery RAM it gives the cartridge goes to
// *sram_size when asked (0 when none, or when it does not load).
bool velmora_rom_image_loads(const u8* data, size_t size, long* sram_size = nullptr);
// Whether a cartridge image is shorter than its header says: it is not a
// whole number of 32 KB banks and holds less than the size the header gives
// (a dump of another size always fills whole banks). When it is, the reason
// in the user's words goes to `why`.
bool velmora_rom_cut_short(const u8* data, size_t size, char* why, size_t why_size);

// Shows a warning box; installed by the host once SDL can show one (null: none).
typedef void (*RomWarningBoxFn)(const char* title, const char* message);
void velmora_rom_set_warning_box(RomWarningBoxFn fn);
