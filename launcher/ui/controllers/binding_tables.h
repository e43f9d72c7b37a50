// The binding tables of the controller configuration view: one button per
// input of the console's pad for the current player; pressing one arms a
// capture through the model and the frame loop's event pump stores the next
// key, mouse button or pad input in it. Three forms: the PlayStation pad
// table, the PlayStation keyboard table (two keys per input) and the generic
// table of every other console, which also walks all inputs in turn (Auto
// Map).
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;
struct LauncherSystemProfile;

// The Auto Map step (s_automap_i, in front_end.h) runs for this player.
extern int s_automap_player;
// Until when "Input Profile Saved!" shows under the PlayStation tables.
extern double s_profile_saved_until;
extern double s_kb_profile_saved_until;

// The generic table shows pad bindings: the console binds pads (or the game
// keeps its bindings in the model) and the player is on a gamepad.
bool binding_pad_mode(const LauncherModel* m, int player);
// The profile's grid is used when its columns x rows equals the active inputs.
bool binding_grid_used(const LauncherSystemProfile* profile, int inputs);
// The input of the generic table's cell i (the grid is stored column by column).
int binding_cell_input(const LauncherSystemProfile* profile, int inputs, int cell);
// The input Auto Map's step k binds: the grid's entries in order, else k.
int binding_automap_input(const LauncherSystemProfile* profile, int inputs, int step);
// A cell's button shows the capture prompt: the model's capture is armed for
// that input and kind, not for an assist shortcut, and for keys that slot.
bool binding_capturing(const LauncherModel* m, int input, bool pad, int slot);
// How many of the player's 24 PlayStation key slots show this label.
int binding_psx_label_uses(const LauncherModel* m, int player, const char* label);
// The PlayStation key button's tooltip into `out`.
void binding_psx_key_tooltip(const LauncherModel* m, int player, int input, int slot, char* out, int size);

// One Auto Map frame for the current player: stops on Escape, after the last
// input, or arms the next input once no capture runs and (in pad mode) the
// player's pad is at rest.
void binding_automap_frame(LauncherModel* m, bool escape_pressed);
void binding_automap_start(const LauncherModel* m);
void binding_automap_stop();
bool binding_automap_running(const LauncherModel* m);

// The line under the tables when the player's last binding change was not
// kept (its file refused it): the file, the reason, and that the game keeps
// what the file holds. False when it was kept.
bool binding_not_kept_line(const LauncherModel* m, char* out, size_t size);

// The "cfg_binds" section's body.
void draw_binding_tables(LauncherModel* m, const LauncherTheme* theme);
