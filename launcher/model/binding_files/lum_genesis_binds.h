// Genesis bindings in the runtime's settings.ini: for each of 4 players a
// keyboard key and a pad binding per button, in sections [input.p1] to
// [input.p4]. Only the player's own lines are rewritten; every other line of
// settings.ini stays.
//
// Every operation takes the file path first (null or empty: "settings.ini")
// and loads the file on first use. Players are 0-3 and buttons 0-11; out of
// range does nothing and getters answer 0. UI thread only.
#pragma once
#include <cstdint>

enum { kLumGenesisPlayers = 4, kLumGenesisButtons = 12 };

// Buttons: Up, Down, Left, Right, A, B, C, Start, X, Y, Z, Mode.
enum LumGenesisButton {
  kLumGenUp = 0,
  kLumGenDown,
  kLumGenLeft,
  kLumGenRight,
  kLumGenA,
  kLumGenB,
  kLumGenC,
  kLumGenStart,
  kLumGenX,
  kLumGenY,
  kLumGenZ,
  kLumGenMode,
};

// A pad binding: kind 0 none, 1 SDL gamepad button (index; direction 0), 2
// SDL gamepad axis (index; direction +1 or -1).
struct LumGenesisPadBind {
  int32_t kind;
  int32_t index;
  int32_t direction;
};

// Sets the defaults and reads the file.
void lum_genesis_binds_init(const char* path);
int32_t lum_genesis_binds_get_key(const char* path, int player, int button);
// Kind 0, index 0, direction 0 out of range.
void lum_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* index, int* direction);
void lum_genesis_binds_set_key(const char* path, int player, int button, int32_t scancode);
// For kind 2 the direction becomes +1 or -1 by its sign (0 counts as +1);
// for other kinds 0.
void lum_genesis_binds_set_pad(const char* path, int player, int button, int kind, int index, int direction);
// Players 0-1 get their default keys, players 2-3 none; the pad bindings
// return to the defaults.
void lum_genesis_binds_reset(const char* path, int player);
