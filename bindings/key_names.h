// Keyboard key names as the binding files hold them: SDL's names of scancodes
// and keycodes, the few short names older files use, and the modifier
// prefixes of a key combination ("Ctrl+Alt+Shift+R"). The host reads these
// files and the launcher writes them; both go through here.
#pragma once
#include <cstddef>
#include <cstdint>

// SDL's name of a scancode; null for 0, for a code outside SDL's table and
// for one SDL has no name for.
const char* key_scancode_name(int32_t scancode);
// The scancode a name stands for: SDL's name lookup, then the short names
// enter/return, tab, space, lshift, rshift, lctrl, rctrl, backslash,
// esc/escape and backspace (any case, first 31 characters). 0 when unknown.
int32_t key_scancode_from_name(const char* name);

enum KeyComboMods {
  kKeyComboCtrl = 1,
  kKeyComboAlt = 2,
  kKeyComboShift = 4,
};
// The combination flags of an SDL modifier mask (either side of each key).
int key_combo_mods_from_sdl(uint32_t sdl_mods);
// "Ctrl+", "Alt+" and "Shift+" (in that order, as set) followed by SDL's name
// of the keycode, cut to the buffer. False, with an empty buffer, when SDL
// has no name for the keycode.
bool key_combo_format(int32_t keycode, int mods, char* out, size_t size);
// Reads modifier prefixes (any order, any case) and then a key name; returns
// SDL's keycode of the name, 0 when it names no key. `mods` gets the flags.
int32_t key_combo_parse(const char* text, int* mods);

// Mouse buttons 1-5 as the two-slot binding stores keep them among key codes:
// codes 513-517, named "Mouse1".."Mouse5".
enum { kKeyCodeMouseFirst = 513, kKeyCodeMouseLast = 517 };
// "Mouse1".."Mouse5" for 513-517; null for any other code.
const char* key_mouse_name(int32_t code);
