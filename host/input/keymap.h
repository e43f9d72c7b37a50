// Key and gamepad command maps: the host command numbers with their
// config.ini names, the default bindings, the hashed keyboard map and the
// per-button gamepad map that [KeyMap] and [GamepadMap] lines fill, and the
// reloads used after the launcher rewrote config.ini.
#pragma once
#include <SDL3/SDL_keycode.h>

#include <cstddef>

#include "base/types.h"
#include "bindings/pad_names.h"

// Host commands: 0 none, 1-12 player 1 buttons (Up, Down, Left, Right, Select,
// Start, A, B, X, Y, L, R), 13-24 player 2's, 25-44 load slot, 45-64 save slot,
// then the host actions below.
enum {
  kCmd_None = 0,
  kCmd_Controls = 1,
  kCmd_ControlsP2 = 13,
  kCmd_Load = 25,
  kCmd_Save = 45,
  kCmd_Fullscreen = 65,
  kCmd_Reset = 66,
  kCmd_Pause = 67,
  kCmd_PauseDimmed = 68,
  kCmd_Turbo = 69,
  kCmd_WindowBigger = 70,
  kCmd_WindowSmaller = 71,
  kCmd_DisplayPerf = 72,
  kCmd_ToggleRenderer = 73,
  kCmd_ToggleWidescreen = 74,
  kCmd_VolumeUp = 75,
  kCmd_VolumeDown = 76,
  kCmd_SaveStateMenu = 77,
  kCmd_Rewind = 78,
  kCmd_Screenshot = 79,
  kCmd_OpenLauncher = 80,
  kCmd_Count = 81,
};

enum { kKeyMapRowCount = 21 };

// The command rows: name, first command and command count.
struct KeyNameId {
  const char* name;
  u16 first;
  u16 count;
};
extern const KeyNameId kKeyNameId[kKeyMapRowCount];

// The controller-word bit of a player button command (kCmd_Controls up to
// kCmd_Load, not included): bits 0-11 for player 1, 12-23 for player 2.
u32 KeyMapButtonBit(int command);

// The row number of a command-row name (any case), or -1.
int KeyMapRowByName(const char* name);
const char* KeyMapRowName(int row);

// Encoded keys: bits 0-8 the keycode's low bits, bit 9 a scancode-derived
// keycode, then the modifiers.
enum {
  kKeyScancodeBit = 0x200,
  kKeyAlt = 0x400,
  kKeyShift = 0x800,
  kKeyCtrl = 0x1000,
};
// 0 when the keycode cannot be encoded.
u16 KeyMapEncode(SDL_Keycode key, u16 modifiers);

// --- Keyboard map ---

// Adds a binding; false when the key is 0 or already bound (a slot key
// rebound to SaveStateMenu or Rewind is taken over by the menu instead).
bool KeyMapHash_Add(u16 key, u16 command);
// The command bound to a key with the held modifiers, or 0.
int FindCmdForSdlKey(SDL_Keycode key, SDL_Keymod modifiers);
// A [KeyMap] line; false when `name` is not a command row.
bool KeyMap_ParseRow(const char* name, const char* value);
bool KeyMap_RowNamed(int row);
// Adds the default keys of every command row that no [KeyMap] line named.
void KeyMap_CompleteDefaults();
// Rebuilds the keyboard map from config.ini (or `path`) and config.local.ini.
void ConfigReloadKeyMap(const char* path);
// Empties the map and the row-named flags.
void KeyMap_Clear();

// The notice of the key or pad bindings refused for naming a slot past the
// numbered ones (the first one, and how many more), as the maps now stand;
// false when none was.
bool KeyMapSlotRefusalNotice(char* text, size_t size);

// --- Gamepad map ---

// Button ids are those of the [GamepadMap] names: SDL's gamepad buttons, then the triggers.
enum {
  kPadButtonCount = kPadConfigIdCount,
  kPadButtonTriggerL = kPadConfigTriggerL,
  kPadButtonTriggerR = kPadConfigTriggerR,
};

// Button index = pad * 17 + button id; `mask` holds the modifier buttons.
// False when the index is out of range or the map holds its 1000 bindings.
bool GamepadMap_Add(int button_index, u32 mask, u16 command);
// The command of the first binding of the button whose modifiers are all in
// `held`, or 0.
int FindCmdForGamepadButton(int button_index, u32 held);
// One [GamepadMap] value of a row; the button ids are matched as prefixes.
// Bindings past the map's room are left out, with one warning per map.
void ParseGamepadArray(int pad, char* value, int first, int count);
// A [GamepadMap] command-row line: false when `name` is not a command row.
// It replaces what an earlier line of the same row bound.
bool GamepadMap_ParseRow(const char* name, const char* value);
// Player 0's (Controls) or player 1's (ControlsP2) gamepad line was read.
bool GamepadMap_ControlsRead(int player);
// Adds the default pad bindings of a player whose Controls line was not read.
void GamepadMap_CompleteDefaults();
void ConfigReloadGamepadMap(const char* path);
void GamepadMap_Clear();
