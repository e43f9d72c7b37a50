// The binding front: where the launcher model meets the per-console binding
// stores. Every operation takes the model, picks the store of the model's
// console profile, writes the change to the store's file at once and
// refreshes the model's label tables that the controller pages show. The
// front also reads and writes the hotkeys of config.ini's [KeyMap] and
// manages the NES camera keys and Zapper options.
//
// Players are numbered 1-8 and inputs from 0. Out-of-range players, inputs,
// slots and indices, and operations that do not concern the model's console,
// are ignored. UI thread only.
#pragma once

struct LauncherModel;

enum { kLauncherHotkeyCount = 18, kLauncherCameraKeyCount = 12 };

// Keeps the two paths (null or empty: "config.ini" and the console's default
// name; the strings are not copied), opens the console's stores and fills
// every label, the camera labels and the hotkey labels. The SNES-family
// store keeps keybinds.ini in the keybinds path's folder (the working folder
// without one).
void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path);
// Refills the labels of players 1-8.
void launcher_binds_refresh(LauncherModel* m);
// A captured key (SDL scancode, 0 clears) for the console's keyboard store.
void launcher_binds_set_button(LauncherModel* m, int player, int input, int code);
// Two-slot keyboard stores: slot 0 or 1.
void launcher_binds_set_button_slot(LauncherModel* m, int player, int input, int slot, int code);
// N64 only: one binding of input.cfg.
void launcher_binds_set_field(LauncherModel* m, int player, int input, int index, int kind, int value);
// A captured pad binding: kind 0 none, 1 button (SDL button index), 2 axis
// (SDL axis index, direction by sign).
void launcher_binds_set_pad_button(LauncherModel* m, int player, int input, int kind, int index, int direction);
// The player's defaults back in the console's stores.
void launcher_binds_reset_player(LauncherModel* m, int player);
// Hotkey 0-17 in [KeyMap]: an SDL keycode (0 clears) with the SDL modifier
// mask of the key event. The file is written without a model too.
void launcher_binds_set_hotkey(LauncherModel* m, int hotkey, int keycode, int modifiers);
// NES camera keys 0-11.
void launcher_binds_set_camera(LauncherModel* m, int key, int code);
void launcher_binds_reset_camera(LauncherModel* m);
void launcher_binds_refresh_camera(LauncherModel* m);
// NES Zapper options, written to the keybinds path.
void launcher_binds_set_zapper(int mouse, int crosshair);

// The config.ini in use ("config.ini" before a load gives one).
const char* launcher_binds_config_path();
// The console's keyboard file given to the load, or `default_name`.
const char* launcher_binds_keybinds_path(const char* default_name);
// The [KeyMap] key of a hotkey ("Fullscreen", ...); null outside 0-17.
const char* launcher_binds_hotkey_key(int hotkey);
