// Netplay questions the launcher model answers for the netplay pages: the
// room size a lobby may have, the texts of the relay's start failures, and
// whether the local player could launch a match now.
#pragma once

struct LauncherModel;

// The largest room for a LAN (lan nonzero) or online lobby: the game's
// player count, replaced by the provider's cap when it names 2 or more;
// always 2..8. 2 without a model.
int launcher_model_netplay_room_max_players(const LauncherModel* m, int lan);

// The message for a relay error code, or null for codes the relay does not
// own (and for a null or empty code). `guest` picks the guest's wording.
const char* launcher_model_relay_error_text(const char* code, int guest);

// PLAY is allowed: a ROM that opened is set, a patch is chosen when patching
// is on, the disc (disc consoles) or every expected checksum (cartridges)
// checks out, a BIOS in use is usable, and no job runs.
bool launcher_model_can_launch(const LauncherModel* m);
