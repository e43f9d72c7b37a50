// The main loop of the desktop host: runs emulated frames until the player
// quits or the RUN_FRAMES limit is reached.
#pragma once
#include "base/types.h"

extern u8 g_paused;
// Set from DisableFrameDelay: run frames without waiting for the frame clock.
extern u8 g_frame_delay_disabled;

// Runs the loop; returns when it ends (the exit reason is left as a breadcrumb).
void HostRunMainLoop();
