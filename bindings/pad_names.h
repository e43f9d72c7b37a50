// Gamepad button names as the binding files hold them: the names of
// config.ini's [GamepadMap] ("DpadUp", "Lb", "A", ...), which the launcher
// writes and the host reads, and SDL's gamepad source strings ("dpup",
// "leftshoulder", "leftx") that input.ini uses.
#pragma once

// Button ids of [GamepadMap]: 0-14 are SDL's gamepad buttons (south, east,
// west, north, back, guide, start, left stick, right stick, left shoulder,
// right shoulder, d-pad up, down, left, right); the triggers count as buttons.
enum {
  kPadConfigTriggerL = 15,
  kPadConfigTriggerR = 16,
  kPadConfigIdCount = 17,
};

// The name written for a button id ("A", "Lb", "DpadUp", "L2", ...); null
// outside 0-16.
const char* pad_config_name(int id);
// The button id whose name `*text` begins with (any case; "L1"/"Lb" and
// "R1"/"Rb" both read), moving `*text` past the name; -1 when none does.
int pad_config_name_parse(const char** text);

// SDL's text of a gamepad button ("a", "dpup", ...) or axis ("leftx",
// "lefttrigger", ...); null when SDL has none.
const char* pad_sdl_button_string(int button);
const char* pad_sdl_axis_string(int axis);
