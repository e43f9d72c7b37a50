// The interpreted host's game entry: the game's descriptor with a game-info
// record whose frames run on the beam frame driver (HDMA on its lines, as
// snes-headless draws them), saves kept per ROM file in a folder of their
// own, and snapshots tagged with the ROM's identity so that a state saved
// by another ROM is refused. A load, a rewind or a rollback tells the
// built-in mods to forget what they remember, and a snapshot carries the
// custom music's record after the driver's, as the game's own do.
#pragma once

struct DesktopGameHost;
struct RtlGameInfo;

// The descriptor of brazenwing-interp.
const DesktopGameHost* interp_game_host();
const RtlGameInfo* interp_game_info();
