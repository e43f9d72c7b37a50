/*
 * Keeps up to eight SDL gamepads open in a file-wide slot table and reads them by joystick id.
 * launcher_input_poll drives the table: it lists the connected pads, opens those without a slot,
 * then closes the slots whose pad it did not list. The rest and button queries only look pads up
 * in the table, so they know a pad only once a poll has opened it. Shutdown empties the table and
 * has to run while SDL is still up, because it closes SDL handles.
 */
#include "launcher/platform/window/launcher_input.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kSlots = 8;
constexpr int kButtons = 26;
constexpr int kRestLimit = 7999;

struct Slot {
  SDL_JoystickID id;
  SDL_Gamepad* pad;  // null: free
  bool gyro_on;
};
Slot s_open[kSlots];

Slot* find_slot(SDL_JoystickID id) {
  // The pad is tested too, since a cleared slot has id 0 and would otherwise match a lookup of 0.
  for (Slot& s : s_open)
    if (s.pad && s.id == id) return &s;
  return nullptr;
}

void close_slot(Slot* s) {
  // The sensor call needs the open handle, so it comes before the close; clearing the slot
  // afterwards marks it free.
  if (s->gyro_on) SDL_SetGamepadSensorEnabled(s->pad, SDL_SENSOR_GYRO, false);
  SDL_CloseGamepad(s->pad);
  *s = Slot{};
}

void guid_text(SDL_JoystickID id, char* out, size_t size) {
  SDL_GUID guid = SDL_GetGamepadGUIDForID(id);
  static const SDL_GUID kNone{};
  if (memcmp(&guid, &kNone, sizeof guid) == 0) {
    out[0] = 0;
    return;
  }
  SDL_GUIDToString(guid, out, (int)size);
}

Slot* open_slot(SDL_JoystickID id, const LauncherPadInfo& info) {
  Slot* free_slot = nullptr;
  for (Slot& s : s_open) {
    if (!s.pad) {
      free_slot = &s;
      break;
    }
  }
  // Null here or below leaves the pad listed but unopened; the next poll finds no slot for it and
  // tries again.
  if (!free_slot) return nullptr;
  SDL_Gamepad* pad = SDL_OpenGamepad(id);
  if (!pad) return nullptr;
  *free_slot = Slot{id, pad, false};
  char* mapping = SDL_GetGamepadMapping(pad);
  fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", (unsigned)id,
          info.name[0] ? info.name : "Gamepad", info.guid[0] ? info.guid : "unknown", mapping ? mapping : "");
  SDL_free(mapping);
  return free_slot;
}

void read_gyro(Slot* s, bool wanted, LauncherPadInfo* info) {
  if (!wanted) {
    if (s->gyro_on) SDL_SetGamepadSensorEnabled(s->pad, SDL_SENSOR_GYRO, false);
    s->gyro_on = false;
    return;
  }
  if (!s->gyro_on && SDL_GamepadHasSensor(s->pad, SDL_SENSOR_GYRO) &&
      SDL_SetGamepadSensorEnabled(s->pad, SDL_SENSOR_GYRO, true))
    s->gyro_on = true;
  float v[3];
  // A failed read leaves gyro_valid at the 0 that launcher_input_poll wrote.
  if (s->gyro_on && SDL_GetGamepadSensorData(s->pad, SDL_SENSOR_GYRO, v, 3)) {
    info->gyro_valid = 1;
    info->gyro_z = v[2];
  }
}

}  // namespace

int launcher_input_poll(LauncherPadInfo* out, int capacity, bool gyro_wanted) {
  if (!out || capacity < 1) return 0;
  const int room = std::min(capacity, kSlots);
  memset(out, 0, sizeof *out * (size_t)room);
  int connected = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&connected);
  if (!ids || connected <= 0) {
    SDL_free(ids);
    launcher_input_shutdown();
    return 0;
  }
  int filled = 0;
  // With a capacity of 2 and three pads, the third is not listed, and is closed below if an
  // earlier poll opened it.
  for (int i = 0; i < connected && filled < room; i++) {
    LauncherPadInfo* info = &out[filled++];
    info->joystick_id = ids[i];
    const char* name = SDL_GetGamepadNameForID(ids[i]);
    snprintf(info->name, sizeof info->name, "%s", name && name[0] ? name : "Gamepad");
    guid_text(ids[i], info->guid, sizeof info->guid);
    Slot* slot = find_slot(ids[i]);
    if (!slot) slot = open_slot(ids[i], *info);
    if (slot) read_gyro(slot, gyro_wanted, info);
  }
  // The ids are already copied into the records, which the closing pass compares against.
  SDL_free(ids);
  // Pads no longer listed (unplugged, or beyond the eight listed) are closed.
  for (Slot& s : s_open) {
    if (!s.pad) continue;
    bool listed = false;
    for (int i = 0; i < filled && !listed; i++) listed = out[i].joystick_id == s.id;
    if (!listed) close_slot(&s);
  }
  return filled;
}

void launcher_input_shutdown() {
  for (Slot& s : s_open)
    if (s.pad) close_slot(&s);
}

bool launcher_input_gamepad_at_rest(uint32_t joystick_id) {
  Slot* s = find_slot(joystick_id);
  if (!s) return true;
  for (int b = 0; b < kButtons; b++)
    if (SDL_GetGamepadButton(s->pad, (SDL_GamepadButton)b)) return false;
  for (int a = 0; a < SDL_GAMEPAD_AXIS_COUNT; a++) {
    int v = SDL_GetGamepadAxis(s->pad, (SDL_GamepadAxis)a);
    if (v < -kRestLimit || v > kRestLimit) return false;
  }
  return true;
}

uint32_t launcher_input_gamepad_button_mask(uint32_t joystick_id) {
  Slot* s = find_slot(joystick_id);
  if (!s) return 0;
  uint32_t mask = 0;
  // The 26 buttons fit the 32-bit mask: buttons 0 and 3 held give 1 + 8 = 9.
  for (int b = 0; b < kButtons; b++)
    if (SDL_GetGamepadButton(s->pad, (SDL_GamepadButton)b)) mask |= 1u << b;
  return mask;
}
