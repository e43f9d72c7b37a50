// Player input settings of the launcher model: which device each player
// uses, pad modes, dead zones, the keyboard-and-mouse option, gyro
// sensitivity, the number of bindable inputs, and the binding capture that
// the frame loop's event pump fills. Games that keep their bindings in the
// settings block (binds_in_model) are bound here; for the others the capture
// is only armed and disarmed here and the binding stores take the codes.
#pragma once

struct LauncherModel;

enum LauncherInputSource {
  kLauncherSourceNone = 0,
  kLauncherSourceKeyboard = 1,
  kLauncherSourceGamepad = 2,
};

// Built-in pad modes of consoles without a mode table.
enum {
  kLauncherPadModeAnalog = 1,
  kLauncherPadModeDigital = 2,
};

// Start-up check of every player's pad mode against the console's mode table
// (or the built-in analog/digital pair), or the description's fixed mode.
void launcher_model_validate_pad_modes(LauncherModel* m);

// --- Devices and modes (players are indices 0..7, clamped) ---

// Source 0..2 (clamped). A gamepad source also keeps the pad's id, name (null:
// "Gamepad") and GUID; any other source clears them.
void launcher_model_set_source(LauncherModel* m, int player, int source, int pad_id, const char* name,
                               const char* guid);
// None -> keyboard -> gamepad -> none.
void launcher_model_cycle_player_src(LauncherModel* m, int player);
// Player 1 on keyboard and mouse (when the game offers the mouse).
void launcher_model_set_mouse_source(LauncherModel* m, int on);
// Only when the game offers a pad mode per player.
void launcher_model_set_pad_mode(LauncherModel* m, int player, int mode);
// Inputs the player can bind: the console's button count, or the input count
// of the player's pad mode where the console has a mode table; 0..24.
int launcher_model_active_button_count(const LauncherModel* m, int player);
// "None", "Keyboard", "Keyboard + Mouse", or the pad's name or GUID.
const char* launcher_model_player_src_label(const LauncherModel* m, int player);

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel* m);
void launcher_model_toggle_mouse_invert_y(LauncherModel* m);
// Mouse button 0..2; a negative code leaves it unbound (-1).
void launcher_model_set_mouse_bind(LauncherModel* m, int button, int code);
void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value);

// "Up", "Down", ... "Select" for 0..11; "?" otherwise.
const char* launcher_button_name(int i);
// The display names of the 18 hotkeys; "?" otherwise.
const char* launcher_hotkey_name(int i);

// --- Capture ---

void launcher_model_begin_capture(LauncherModel* m, int input);
void launcher_model_begin_capture_slot(LauncherModel* m, int input, int slot);
// An invalid input turns a running capture into a pad capture.
void launcher_model_begin_pad_capture(LauncherModel* m, int input);
void launcher_model_begin_assist_capture(LauncherModel* m, int shortcut, int pad);
// Store a captured code in the settings block; the capture stays armed.
void launcher_model_set_captured_key(LauncherModel* m, int code);
void launcher_model_set_captured_pad(LauncherModel* m, int code);
// The pad code for a single button captured for an assist shortcut: a
// one-button chord code for the chord shortcut, else button + 1; 0 for a
// button the code cannot hold.
int launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int entry, int button);
// The PlayStation map-all sequence over the 24 inputs in map-all order.
void launcher_model_begin_map_all(LauncherModel* m);
void launcher_model_map_all_advance(LauncherModel* m);
void launcher_model_cancel_capture(LauncherModel* m);
void launcher_model_begin_hk_capture(LauncherModel* m, int hotkey);
void launcher_model_cancel_hk_capture(LauncherModel* m);
void launcher_model_begin_camera_capture(LauncherModel* m, int key);
void launcher_model_cancel_camera_capture(LauncherModel* m);
// The player's 24 key and pad codes from the default settings
// (binds_in_model games with defaults).
void launcher_model_reset_player_bindings(LauncherModel* m, int player);
void launcher_model_reset_assist_bindings(LauncherModel* m);

// --- Netplay limits and texts ---

// Seats of a netplay room: the player count, or the provider's answer for a
// LAN (1) or online (0) room when it gives 2 or more; 2..8.
int launcher_model_netplay_room_max_players(const LauncherModel* m, int lan);
// The text shown for a relay failure code, or null.
const char* launcher_model_relay_error_text(const char* code, int guest);
