// keybinds.ini beside the executable: the keyboard keys (SDL scancodes) of the
// twelve SNES controller buttons of players 1 and 2.
#pragma once
#include "base/types.h"

enum { kKeybindButtonCount = 12 };

// Rows in file order: a, b, x, y, l, r, start, select, up, down, left, right.
struct KeybindPlayer {
  u32 scancode[kKeybindButtonCount];  // 0: unbound
};
struct Keybinds {
  KeybindPlayer player[2];
};

// Sets the file path from the executable path, resets both players to the
// defaults, then loads the file, or writes the default file when there is none.
void keybinds_init(const char* exe_path);
const Keybinds* keybinds_get();
int keybinds_button_count();
// The row's key name in the file, or "?" for a row above 11.
const char* keybinds_button_name(int row);
// Player 2 selects player 2's record, any other number player 1's.
u32 keybinds_get_button(int player, int row);
void keybinds_set_button(int player, int row, u32 scancode);
void keybinds_reset_player(int player);
// Writes the file (through a temporary file; a failed write keeps the old one).
void keybinds_save();
// The player's buttons held in `keyboard_state` (indexed by scancode), in the
// host's pad order: bit 0 B, Y, Select, Start, Up, Down, Left, Right, A, X, L,
// bit 11 R. A null state gives 0.
u32 keybinds_read_player_runner(const bool* keyboard_state, int player);
// The same buttons in the reverse order: bit 11 B down to bit 0 R.
u32 keybinds_read_player(const bool* keyboard_state, int player);
