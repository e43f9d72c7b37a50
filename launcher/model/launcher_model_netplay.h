// Whether the local player could launch a match now (the netplay pages ask
// it); the room size and relay texts live with the player input settings.
#pragma once

#include "launcher/model/launcher_model_input.h"  // room size and relay error texts

struct LauncherModel;

// PLAY is allowed: a ROM that opened is set, a patch is chosen when patching
// is on, the disc (disc consoles) or every expected checksum (cartridges)
// checks out, a BIOS in use is usable, and no job runs.
bool launcher_model_can_launch(const LauncherModel* m);
