/*
 * Turns gamepad button ids into the names of binding files and back, and fetches SDL's own strings
 * for buttons and axes. Writing indexes one table by id, while reading searches a second one that
 * also takes other spellings. A reader can call the parser again on the text left after each name.
 */
#include "bindings/pad_names.h"

#include <SDL3/SDL_gamepad.h>
#include <cstring>
#include <strings.h>

namespace {

// The position is the id, so the order must stay as it is.
const char* const kConfigNames[kPadConfigIdCount] = {
    "A", "B",  "X",  "Y",      "Back",     "Guide",    "Start",     "L3", "R3",
    "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "L2", "R2",
};

// Names a value may use, tried in this order as prefixes: the longer names
// first, so "Back" is not read as "B".
const struct {
  const char* name;
  int id;
} kReadNames[] = {
    {"Back", 4},       {"Guide", 5},   {"Start", 6},    {"L3", 7},           {"R3", 8},
    {"L1", 9},         {"R1", 10},     {"DpadUp", 11},  {"DpadDown", 12},    {"DpadLeft", 13},
    {"DpadRight", 14}, {"L2", kPadConfigTriggerL},      {"R2", kPadConfigTriggerR},
    {"Lb", 9},         {"Rb", 10},     {"A", 0},        {"B", 1},            {"X", 2},
    {"Y", 3},
};

}  // namespace

const char* pad_config_name(int id) { return id >= 0 && id < kPadConfigIdCount ? kConfigNames[id] : nullptr; }

int pad_config_name_parse(const char** text) {
  if (!text || !*text) return -1;
  for (const auto& n : kReadNames) {
    size_t len = strlen(n.name);
    // "Lb+A" gives 9 and leaves "+A"; without a match the caller's pointer stays where it was.
    if (strncasecmp(*text, n.name, len) == 0) {
      *text += len;
      return n.id;
    }
  }
  return -1;
}

const char* pad_sdl_button_string(int button) {
  // Checked before the cast, so SDL is asked only about values of its enum.
  if (button < 0 || button >= SDL_GAMEPAD_BUTTON_COUNT) return nullptr;
  return SDL_GetGamepadStringForButton((SDL_GamepadButton)button);
}

const char* pad_sdl_axis_string(int axis) {
  if (axis < 0 || axis >= SDL_GAMEPAD_AXIS_COUNT) return nullptr;
  return SDL_GetGamepadStringForAxis((SDL_GamepadAxis)axis);
}
