// One connected gamepad as the launcher's pad polling lists it each frame;
// the binding stores read these records to attach pads to players.
#pragma once
#include <cstdint>

struct LauncherPadInfo {
  uint32_t joystick_id;  // SDL joystick instance id
  char name[64];         // "Gamepad" when SDL has no name
  char guid[40];         // SDL's text form; empty when SDL gives none
  int32_t gyro_valid;    // gyro_z holds a reading of this poll
  float gyro_z;          // radians per second
};
