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
// extension, characters a folder name cannot hold replaced by '_', cut to 64
// bytes. False when it does not fit `size`.
bool interp_save_root_for(const char* rom_path, char* out, size_t size);
// The snapshot identity of a ROM image (the file's bytes, a 512-byte copier
// header skipped): "rom " and the first 24 hex digits of its SHA-256.
void interp_rom_identity(const u8* data, size_t size, char out[32]);
