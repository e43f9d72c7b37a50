// keybinds.ini: the keyboard keys of two players' controller buttons, one
// "[player1]" and one "[player2]" section of "key = SDL scancode name" lines.
// The host reads the twelve SNES buttons from it; the launcher writes sixteen
// rows (l2, r2, l3, r3 beside them). Both read and write through here, each
// with its own row table and header.
#pragma once
#include "base/ini_text.h"
#include <cstddef>
#include <cstdint>
#include <string>

enum { kKeybindsMaxRows = 16 };

// The rows' key names in file order.
struct KeybindsRows {
  const char* const* names;
  int count;  // at most kKeybindsMaxRows
};

// "keybinds.ini" in the folder of `beside` (up to and including its last '/'
// or '\') when that separator stands at index 497 or lower; otherwise, or
// with no folder, the bare name in the working folder.
void keybinds_file_path(const char* beside, char* out, size_t size);

// Applies the file's lines to codes[player][row]: a row the file does not
// name keeps its code. Lines are read in pieces of at most 255 characters;
// blank lines and lines starting with '#' or ';' are skipped; only the
// sections "player1" and "player2" (exactly) select a player; a key is
// matched without case; an empty value or a name no key has ("None") gives 0.
// False when the file cannot be opened or is no regular file (a FIFO, a
// device, a folder, one over the size bound); *how then says why.
bool keybinds_file_read(const char* path, KeybindsRows rows, int32_t codes[2][kKeybindsMaxRows],
                        FileReadOutcome* how = nullptr);

// The whole file: the header, then each player's section with one
// "%-7s = %s" line per row (SDL's scancode name, "None" for 0 or a code
// without a name) and an empty line.
std::string keybinds_file_text(const char* header, KeybindsRows rows, const int32_t codes[2][kKeybindsMaxRows]);

// The buttons held in `state` (indexed by scancode; null gives 0) of the
// first twelve rows (a, b, x, y, l, r, start, select, up, down, left, right),
// in the host's pad order: bit 0 B, Y, Select, Start, Up, Down, Left, Right,
// A, X, L, bit 11 R. Unbound rows never read as held.
uint32_t keybinds_held_runner(const int32_t codes[12], const bool* state);
// The same twelve buttons in the reverse order: bit 11 B down to bit 0 R.
uint32_t keybinds_runner_reversed(uint32_t runner);
