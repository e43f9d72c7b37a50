// The files of a ROM the player names: its saves kept in a folder of its own,
// named after the ROM file, and its save states tagged with the ROM's
// identity so that a state saved with another ROM is refused.
#pragma once
#include <cstddef>

#include "base/types.h"

// Once the ROM file is read: sets the state identity (VeskSetStateIdentity)
// and the save root of `rom_path`, copying the folder earlier builds shared
// into place when this ROM has none of its own yet.
void rom_files_loaded(const char* rom_path, const u8* data, size_t size);

// When `root` does not exist yet and `shared` is a folder, copies `shared`
// into place as `root` (the shared folder stays for the others). True when a
// copy was made.
bool rom_files_adopt_shared_save_root(const char* shared, const char* root);
// The snapshot identity of a ROM image (the file's bytes, a 512-byte copier
// header skipped): "rom " and the first 24 hex digits of its SHA-256.
void rom_files_identity(const u8* data, size_t size, char out[32]);
