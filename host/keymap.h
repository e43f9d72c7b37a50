// The key and gamepad command rows of config.ini's [KeyMap] and [GamepadMap]
// sections. For now this keeps what the configuration reader hands over: the
// value text of every named row, which rows were named, the Controls-read
// flags and the keymap migration of the old volume keys.
#pragma once
#include "base/types.h"

enum { kKeyMapRowCount = 21 };

// The row number of a command-row name (any case), or -1.
int KeyMapRowByName(const char* name);
const char* KeyMapRowName(int row);

// A [KeyMap] line: false when `name` is not a command row; otherwise the row
// is marked named and its value kept. An old VolumeUp = Shift+= or
// VolumeDown = Shift+- is noted as migrated to Keypad + / Keypad -.
bool KeyMap_ParseRow(const char* name, const char* value);
// A [GamepadMap] command-row line: false when `name` is not a command row.
bool GamepadMap_ParseRow(const char* name, const char* value);

// The value text last read for a row (null when none was read).
const char* KeyMap_RowText(int row);
const char* GamepadMap_RowText(int row);
bool KeyMap_RowNamed(int row);
// Player 0's (Controls) or player 1's (ControlsP2) gamepad line was read.
bool GamepadMap_ControlsRead(int player);

// Forgets every row read.
void KeyMap_Clear();
void GamepadMap_Clear();
