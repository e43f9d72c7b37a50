// The NES runtime's keybinds.ini as the launcher keeps it: keyboard keys for
// 4 players, the Zapper light-gun options and the 12 keys of the optional 3D
// camera. Changes are written one key at a time, so everything else in the
// file (the gamepad sections the runtime reads among it) stays as it is.
//
// Every operation takes the file path first (null or empty: "keybinds.ini")
// and loads the file on first use. Key codes are SDL scancodes, 0 for none.
// UI thread only.
#pragma once
#include <cstdint>

enum { kLumNesPlayers = 4, kLumNesButtons = 8, kLumNesCameraKeys = 12 };

// Buttons: up, down, left, right, a, b, start, select.
enum LumNesButton { kLumNesUp = 0, kLumNesDown, kLumNesLeft, kLumNesRight, kLumNesA, kLumNesB, kLumNesStart, kLumNesSelect };

// Loads the file over the defaults, or writes the default file when there is
// none; camera keys the file does not name are added to its [camera].
void lum_nes_binds_init(const char* path);
// Player 0-3, button 0-7; 0 out of range.
int32_t lum_nes_binds_get(const char* path, int player, int button);
// Stores the key and writes it into the player's section.
void lum_nes_binds_set(const char* path, int player, int button, int32_t scancode);
// Players 0 and 1 return to their defaults, players 2 and 3 to none.
void lum_nes_binds_reset(const char* path, int player);
void lum_nes_zapper_get(const char* path, int* mouse, int* crosshair);
// Writes [zapper] "mouse" and "crosshair" as true or false.
void lum_nes_zapper_set(const char* path, int mouse, int crosshair);
// Camera key 0-11 in the order look_up, look_down, look_left, look_right,
// roll_left, roll_right, zoom_in, zoom_out, sprite_smaller, sprite_larger,
// reset, toggle; 0 out of range.
int32_t lum_nes_camera_bind_get(const char* path, int key);
void lum_nes_camera_bind_set(const char* path, int key, int32_t scancode);
void lum_nes_camera_bind_reset(const char* path);
