/*
 * Translates between the key names of binding text and SDL's codes: scancodes for single keys,
 * keycodes for combinations. Scancode lookup asks SDL first and falls back on a table of short
 * names. Formatting and parsing of combinations share one prefix table, so the prefixes written
 * are the ones read back. The functions keep no state of their own between calls.
 */
#include "bindings/key_names.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_scancode.h>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

const struct {
  const char* name;
  int32_t scancode;
} kShortNames[] = {
    {"enter", SDL_SCANCODE_RETURN},   {"return", SDL_SCANCODE_RETURN},     {"tab", SDL_SCANCODE_TAB},
    {"space", SDL_SCANCODE_SPACE},    {"lshift", SDL_SCANCODE_LSHIFT},     {"rshift", SDL_SCANCODE_RSHIFT},
    {"lctrl", SDL_SCANCODE_LCTRL},    {"rctrl", SDL_SCANCODE_RCTRL},       {"backslash", SDL_SCANCODE_BACKSLASH},
    {"esc", SDL_SCANCODE_ESCAPE},     {"escape", SDL_SCANCODE_ESCAPE},     {"backspace", SDL_SCANCODE_BACKSPACE},
};

// Prefix text and flag, in the order a combination is written.
const struct {
  const char* prefix;
  int flag;
} kModPrefixes[] = {{"Ctrl+", kKeyComboCtrl}, {"Alt+", kKeyComboAlt}, {"Shift+", kKeyComboShift}};

const char* const kMouseNames[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

}  // namespace

const char* key_mouse_name(int32_t code) {
  // The code's distance from the first one is the index: 514 - 513 = 1 gives "Mouse2".
  return code >= kKeyCodeMouseFirst && code <= kKeyCodeMouseLast ? kMouseNames[code - kKeyCodeMouseFirst] : nullptr;
}

const char* key_scancode_name(int32_t scancode) {
  if (scancode <= 0 || scancode >= SDL_SCANCODE_COUNT) return nullptr;
  const char* name = SDL_GetScancodeName((SDL_Scancode)scancode);
  // SDL answers with an empty string for a code it has no name for; callers get null instead.
  return name && name[0] ? name : nullptr;
}

int32_t key_scancode_from_name(const char* name) {
  if (!name || !name[0]) return 0;
  SDL_Scancode sc = SDL_GetScancodeFromName(name);
  if (sc != SDL_SCANCODE_UNKNOWN) return sc;
  char shortened[32];
  snprintf(shortened, sizeof shortened, "%s", name);
  for (const auto& s : kShortNames)
    if (strcasecmp(shortened, s.name) == 0) return s.scancode;
  return 0;
}

int key_combo_mods_from_sdl(uint32_t sdl_mods) {
  int mods = 0;
  if (sdl_mods & SDL_KMOD_CTRL) mods |= kKeyComboCtrl;
  if (sdl_mods & SDL_KMOD_ALT) mods |= kKeyComboAlt;
  if (sdl_mods & SDL_KMOD_SHIFT) mods |= kKeyComboShift;
  return mods;
}

bool key_combo_format(int32_t keycode, int mods, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  const char* name = keycode ? SDL_GetKeyName((SDL_Keycode)keycode) : nullptr;
  // Checked before a prefix is written, so a failure leaves no lone "Ctrl+" in the buffer.
  if (!name || !name[0]) return false;
  size_t used = 0;
  for (const auto& m : kModPrefixes) {
    if (!(mods & m.flag)) continue;
    int n = snprintf(out + used, size - used, "%s", m.prefix);
    // snprintf returns the length it wanted, so a cut piece counts only as what fitted. With size
    // 8 and "Ctrl+" written, "Alt+" wants 4 with 3 left, and used becomes 5 + 3 - 1 = 7, still
    // inside the buffer.
    used += (size_t)n < size - used ? (size_t)n : size - used - 1;
  }
  snprintf(out + used, size - used, "%s", name);
  return true;
}

int32_t key_combo_parse(const char* text, int* mods) {
  int flags = 0;
  const char* name = text ? text : "";
  // Passes repeat until one strips nothing, which allows any order: "Shift+Ctrl+R" loses "Shift+"
  // in the first pass and "Ctrl+" in the second.
  for (bool more = true; more;) {
    more = false;
    for (const auto& m : kModPrefixes) {
      size_t n = strlen(m.prefix);
      if (strncasecmp(name, m.prefix, n) == 0) {
        flags |= m.flag;
        name += n;
        more = true;
      }
    }
  }
  // Stored before the key name is looked up, so a result of 0 can come with flags set.
  if (mods) *mods = flags;
  return name[0] ? (int32_t)SDL_GetKeyFromName(name) : 0;
}
