/*
 * Finds command rows by name and stores their value text, in separate tables for keyboard and
 * gamepad lines, without decoding the bindings. The row number indexes the name table and the
 * stored state alike. The texts belong to this module and the Clear functions free them, so a
 * pointer from a RowText getter must not be kept past a clear.
 */
#include "host/keymap.h"

#include <cstdlib>
#include <cstring>

#include "host/config.h"
#include "host/ini_text.h"

static const char* const kRowNames[kKeyMapRowCount] = {
    "Null",         "Controls",      "ControlsP2",     "Load",        "Save",
    "Fullscreen",   "Reset",         "Pause",          "PauseDimmed", "Turbo",
    "WindowBigger", "WindowSmaller", "VolumeUp",       "VolumeDown",  "DisplayPerf",
    "ToggleRenderer", "ToggleWidescreen", "SaveStateMenu", "Rewind",  "Screenshot",
    "OpenLauncher",
};
// These are positions in kRowNames and must be changed with it.
enum { kRowControls = 1, kRowControlsP2 = 2, kRowVolumeUp = 12, kRowVolumeDown = 13 };

static char* s_key_text[kKeyMapRowCount];
static bool s_key_named[kKeyMapRowCount];
static char* s_pad_text[kKeyMapRowCount];
static bool s_pad_controls_read[2];

int KeyMapRowByName(const char* name) {
  for (int i = 0; i < kKeyMapRowCount; i++)
    if (StringEqualsNoCase(name, kRowNames[i])) return i;
  return -1;
}

const char* KeyMapRowName(int row) {
  return row >= 0 && row < kKeyMapRowCount ? kRowNames[row] : nullptr;
}

// Shift alone with the main-keyboard key `key` among the items of `value`.
static bool HasShiftBinding(const char* value, const char* key) {
  // The items are split on a copy, so the caller's text stays whole.
  char* copy = strdup(value);
  if (!copy) return false;
  bool found = false;
  char* cursor = copy;
  while (char* item = NextDelim(&cursor, ',')) {
    bool shift = false, other = false;
    // Strips modifiers in any order until none is left. `Shift+=` ends as `=` with only `shift`
    // set and matches; `Ctrl+Shift+=` also sets `other` and does not.
    for (;;) {
      const char* rest;
      if ((rest = StringStartsWithNoCase(item, "Shift+"))) {
        shift = true;
      } else if ((rest = StringStartsWithNoCase(item, "Ctrl+")) ||
                 (rest = StringStartsWithNoCase(item, "Alt+"))) {
        other = true;
      } else {
        break;
      }
      item = (char*)rest;
    }
    if (shift && !other && strcmp(item, key) == 0) found = true;
  }
  free(copy);
  return found;
}

bool KeyMap_ParseRow(const char* name, const char* value) {
  int row = KeyMapRowByName(name);
  if (row < 0) return false;
  // Kept apart from the text, so a row given with an empty value still counts as named.
  s_key_named[row] = true;
  StrSet(&s_key_text[row], value);
  // Only the migration is noted here; the stored text keeps the old binding.
  if ((row == kRowVolumeUp && HasShiftBinding(value, "=")) ||
      (row == kRowVolumeDown && HasShiftBinding(value, "-")))
    ConfigNoteKeyMapMigrated();
  return true;
}

bool GamepadMap_ParseRow(const char* name, const char* value) {
  int row = KeyMapRowByName(name);
  if (row < 0) return false;
  StrSet(&s_pad_text[row], value);
  if (row == kRowControls) s_pad_controls_read[0] = true;
  if (row == kRowControlsP2) s_pad_controls_read[1] = true;
  return true;
}

const char* KeyMap_RowText(int row) {
  return row >= 0 && row < kKeyMapRowCount ? s_key_text[row] : nullptr;
}
const char* GamepadMap_RowText(int row) {
  return row >= 0 && row < kKeyMapRowCount ? s_pad_text[row] : nullptr;
}
bool KeyMap_RowNamed(int row) { return row >= 0 && row < kKeyMapRowCount && s_key_named[row]; }
bool GamepadMap_ControlsRead(int player) {
  return player >= 0 && player < 2 && s_pad_controls_read[player];
}

void KeyMap_Clear() {
  for (int i = 0; i < kKeyMapRowCount; i++) {
    free(s_key_text[i]);
    s_key_text[i] = nullptr;
    s_key_named[i] = false;
  }
}

void GamepadMap_Clear() {
  for (int i = 0; i < kKeyMapRowCount; i++) {
    free(s_pad_text[i]);
    s_pad_text[i] = nullptr;
  }
  // The flags go with the texts, so a reload does not take a Controls line of the earlier read for
  // its own.
  s_pad_controls_read[0] = s_pad_controls_read[1] = false;
}
