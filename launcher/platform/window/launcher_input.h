// Gamepads while the launcher is open: up to eight SDL gamepads kept open in
// fixed slots, listed once per frame, closed when they go away; their held
// buttons, whether they are at rest, and on request a gyroscope reading.
// Needs SDL started with the gamepad and sensor subsystems. Main thread only.
#pragma once
#include <cstdint>

#include "launcher/model/bindings/launcher_pad_info.h"

// Lists the connected pads into `out` (at most min(capacity, 8) records,
// zeroed first), opening new ones and closing those that left. With
// `gyro_wanted` the pads that have a gyroscope report it; without, any
// gyroscope switched on earlier is switched off. Returns the records filled.
int launcher_input_poll(LauncherPadInfo* out, int capacity, bool gyro_wanted);
// Closes every open pad.
void launcher_input_shutdown();
// No button held and every stick and trigger within +-7999; a pad that is not
// open counts as at rest.
bool launcher_input_gamepad_at_rest(uint32_t joystick_id);
// Bit n: SDL gamepad button n (0..25) held; 0 for a pad that is not open.
uint32_t launcher_input_gamepad_button_mask(uint32_t joystick_id);
