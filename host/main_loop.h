// The main loop of the desktop host: runs emulated frames until the player
// quits or the RUN_FRAMES limit is reached.
#pragma once
#include "base/types.h"

extern u8 g_paused;
// Set from DisableFrameDelay: run frames without waiting for the frame clock.
extern u8 g_frame_delay_disabled;
// Set by the host commands: turbo held, a clock reset, the overlay requests;
// controller buttons held when an overlay closed stay off until released.
extern u8 g_turbo;
extern u8 g_reset_clock;
extern u8 g_savestate_menu_hotkey, g_rewind_hotkey, g_open_launcher_hotkey;
extern u32 g_overlay_release_mask;

// Runs the loop; returns when it ends (the exit reason is left as a breadcrumb).
void HostRunMainLoop();
