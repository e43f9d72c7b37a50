// The PlayStation keyboard store: for up to 5 players, a primary and an
// alternate key for each of the 24 DualShock inputs, kept in keybinds.ini
// (the PlayStation runtime reads the same file). A key code is an SDL
// scancode, 0 for none, or 513-517 for mouse buttons 1-5.
//
// Every operation takes the file path first (null: "keybinds.ini"); the store
// loads itself from that path on first use. Players are 0-4 and inputs 0-23;
// out-of-range arguments do nothing and getters answer 0. Every change is
// written before it returns. UI thread only.
#pragma once
#include <cstdint>

enum { kLumPsxPlayers = 5, kLumPsxInputs = 24 };

// Inputs in file order.
enum LumPsxInput {
  kLumPsxUp = 0,
  kLumPsxDown,
  kLumPsxLeft,
  kLumPsxRight,
  kLumPsxTriangle,
  kLumPsxCircle,
  kLumPsxCross,
  kLumPsxSquare,
  kLumPsxL1,
  kLumPsxL2,
  kLumPsxR1,
  kLumPsxR2,
  kLumPsxL3,
  kLumPsxR3,
  kLumPsxStart,
  kLumPsxSelect,
  kLumPsxLsUp,
  kLumPsxLsDown,
  kLumPsxLsLeft,
  kLumPsxLsRight,
  kLumPsxRsUp,
  kLumPsxRsDown,
  kLumPsxRsLeft,
  kLumPsxRsRight,
};

// Loads the file: every player starts from the defaults. A file holding none
// of the PlayStation's own keys (a SNES-family keybinds.ini under the same
// name, an empty file, or none) is replaced by the default file; otherwise a
// player left with no primary key at all gets the default primaries back.
void lum_psx_binds_init(const char* path);
int32_t lum_psx_binds_get(const char* path, int player, int input);
// Slot 1 is the alternate key; any other slot the primary.
int32_t lum_psx_binds_get_slot(const char* path, int player, int input, int slot);
// The primary key; a non-zero code equal to the alternate clears the
// alternate.
void lum_psx_binds_set(const char* path, int player, int input, int32_t code);
// Slot 1: a non-zero code equal to the primary clears the primary; other
// slots: a non-zero code equal to the alternate clears the alternate.
void lum_psx_binds_set_slot(const char* path, int player, int input, int slot, int32_t code);
// Writes the file; false, with the old file whole, when it cannot.
bool lum_psx_binds_save(const char* path);
// The player's primaries return to the defaults and the alternates to none.
void lum_psx_binds_reset(const char* path, int player);

// The code a file value names: SDL's scancode names and the short names
// (enter, tab, space, lshift, rshift, lctrl, rctrl, lalt, ralt, backslash,
// esc, backspace, none), "mouse1".."mouse5", lmb, mmb and rmb; 0 otherwise.
int32_t psx_kb_name_to_scancode(const char* name);
