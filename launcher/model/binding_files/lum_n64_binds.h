// The N64 runners' input.cfg: one table of bindings for a keyboard device and
// a pad device shared by all gamepads, two bindings per N64 input. The
// per-pad sources live in the N64 input.ini of the pad-binding store.
//
// Every operation takes the file path first (null or empty: "input.cfg") and
// loads the file on first use; every change rewrites the whole file. UI
// thread only.
#pragma once
#include <cstddef>
#include <cstdint>

enum { kLumN64Devices = 2, kLumN64Inputs = 18, kLumN64Bindings = 2 };

enum LumN64Device { kLumN64Keyboard = 0, kLumN64Pad = 1 };

// Binding kinds and their field texts in input.cfg.
enum LumN64Kind {
  kLumN64None = 0,         // not written; value -1
  kLumN64Key = 1,          // "key:%d", SDL scancode
  kLumN64Button = 2,       // "button:%d", SDL gamepad button
  kLumN64AxisPos = 3,      // "axis+:%d", SDL gamepad axis, positive half
  kLumN64AxisNeg = 4,      // "axis-:%d"
  kLumN64JoyButton = 5,    // "joybtn:%d", raw joystick button
  kLumN64JoyAxisPos = 6,   // "joyaxis+:%d"
  kLumN64JoyAxisNeg = 7,   // "joyaxis-:%d"
};

// Loads the file over the defaults: a line naming binding 0 of an input also
// clears its binding 1; bindings the file does not name keep their defaults.
void lum_n64_binds_init(const char* path);
// Device 0-1, input 0-17, binding 0-1; out of range gives kind 0, value -1.
void lum_n64_binds_get(const char* path, int device, int input, int binding, int* kind, int* value);
// Out of range does nothing.
void lum_n64_binds_set(const char* path, int device, int input, int binding, int kind, int value);
// The device's 36 bindings return to the defaults.
void lum_n64_binds_reset_device(const char* path, int device);
// What the controller page shows for a binding ("X", "D-Pad Up", "LT", "—").
void lum_n64_binds_label(int kind, int value, char* out, size_t size);
