// The interpreted host's game entry: the game's descriptor with a game-info
// record whose frames run on the beam frame driver (HDMA on its lines, as
// snes-headless draws them), saves kept per ROM file in a folder of their
// own, and snapshots tagged with the ROM's identity so that a state saved
// by another ROM is refused.
#pragma once
#include <cstddef>

#include "base/types.h"

struct DesktopGameHost;
struct RtlGameInfo;

// The descriptor of brazenwing-interp.
const DesktopGameHost* interp_game_host();
const RtlGameInfo* interp_game_info();

// The save folder of a ROM file: "saves/" and the file's name without its
// extension, characters a folder name cannot hold replaced by '_'. A name of
// more than 64 bytes is cut to 64 and followed by '~' and 8 hex digits of the
// whole name's SHA-256. False when it does not fit `size`.
bool interp_save_root_for(const char* rom_path, char* out, size_t size);
// For a name of more than 64 bytes: the folder that earlier builds used, the
// cut name alone (which every ROM of the same beginning shared). False for
// shorter names, whose folder never changed.
bool interp_shared_save_root_for(const char* rom_path, char* out, size_t size);
// When `root` does not exist yet and `shared` is a folder, copies `shared`
// into place as `root` (the shared folder stays for the others). True when a
// copy was made.
bool interp_adopt_shared_save_root(const char* shared, const char* root);
// The snapshot identity of a ROM image (the file's bytes, a 512-byte copier
// header skipped): "rom " and the first 24 hex digits of its SHA-256.
void interp_rom_identity(const u8* data, size_t size, char out[32]);
