// The SNES-family keyboard store: two players' keys (SDL scancodes, 0 =
// unbound) for 16 buttons, kept in keybinds.ini. The launcher writes the
// file; the game reads it. Players are 1 or 2: any value but 2 means player 1.
#pragma once
#include <cstdint>

enum { kLumbraKeybindRows = 16 };

// Rows in file order: a, b, x, y, l, r, start, select, up, down, left, right,
// l2, r2, l3, r3.
enum LumbraKeybindRow {
  kLumbraRowA = 0,
  kLumbraRowB,
  kLumbraRowX,
  kLumbraRowY,
  kLumbraRowL,
  kLumbraRowR,
  kLumbraRowStart,
  kLumbraRowSelect,
  kLumbraRowUp,
  kLumbraRowDown,
  kLumbraRowLeft,
  kLumbraRowRight,
  kLumbraRowL2,
  kLumbraRowR2,
  kLumbraRowL3,
  kLumbraRowR3,
};

struct LumbraKeybinds {
  int32_t player[2][kLumbraKeybindRows];
};

// The file is "keybinds.ini" in the folder of `path` (or in the working
// folder); loads it over the current keys, or writes the default file when
// there is none.
void lumbra_keybinds_init(const char* path);
const LumbraKeybinds* lumbra_keybinds_get();
int lumbra_keybinds_button_count();
// The row's key name in the file; "?" above 15.
const char* lumbra_keybinds_button_name(int row);
int32_t lumbra_keybinds_get_button(int player, int row);
void lumbra_keybinds_set_button(int player, int row, int32_t scancode);
void lumbra_keybinds_reset_player(int player);
// Writes the whole file; false (the old file left whole, the reason recorded
// with launcher_ini_note_write_problem) when it cannot, or when the file there
// is read-only or cannot be read.
bool lumbra_keybinds_save();
// Held buttons of the player in `keyboard_state` (indexed by scancode), bit 11
// down to bit 0: B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R.
uint32_t lumbra_keybinds_read_player(const bool* keyboard_state, int player);
// The file in use (empty before the first init).
const char* lumbra_keybinds_path();
