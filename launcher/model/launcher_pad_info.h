// One connected gamepad as the launcher lists it each frame: the platform
// fills these records, the binding stores and the controller pages read them.
#pragma once
#include <cstdint>

struct LauncherPadInfo {
  uint32_t joystick_id;  // SDL joystick instance id
  char name[64];         // "Gamepad" when the device has no name
  char guid[40];         // SDL's text form; empty when there is none
  int32_t gyro_valid;    // 1: gyro_z was read in this poll
  float gyro_z;          // gyroscope z axis, radians per second
};
