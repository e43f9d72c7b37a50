// Whether the local player could launch a match now (the netplay pages ask
// it); the room size and relay texts live with the player input settings,
// the PLAY rule with the BIOS and setup gating.
#pragma once

#include "launcher/model/media/launcher_model_bios.h"   // launcher_model_can_launch
#include "launcher/model/settings/launcher_model_input.h"  // room size and relay error texts
