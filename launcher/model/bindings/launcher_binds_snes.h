// SNES pad bindings in config.ini: the pad-button order of each player in
// [GamepadMap] ("Controls" for player 1, "ControlsP2" for player 2) and one
// profile per pad in [Controller.<GUID>] (Controls, Deadzone, Name,
// NameCustom), with the operations that attach connected pads to the two
// players. The profile operations act only on the "snes" console; players
// are 1 or 2. config.ini is read anew on every call.
#pragma once

#include "launcher/model/bindings/launcher_pad_info.h"

struct LauncherModel;

enum { kSnesPadOrderCount = 12, kSnesPadNameSize = 48 };

// A player's pad order: 12 [GamepadMap] button names in SNES button order
// Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R ("" = unbound).
struct SnesPadOrder {
  char name[kSnesPadOrderCount][kSnesPadNameSize];
};

// Player index 0 or 1. The default order, with every position config.ini
// gives replaced.
void snes_gamepad_read_config_order(int player_index, SnesPadOrder* order);
// Writes the order as "Controls" or "ControlsP2"; false when the file could
// not be written.
bool snes_gamepad_write_config_order(int player_index, const SnesPadOrder* order);
bool snes_gamepad_reset_player(int player_index);
// The order in the controller page's input order (up, down, left, right, a,
// b, x, y, l, r, start, select).
void snes_gamepad_read_controls(int player_index, SnesPadOrder* controls);
// The label of a [GamepadMap] name ("DpadUp" -> "D-Pad Up", "" -> "(unbound)").
const char* snes_gamepad_label(const char* name);
// A value of the pad's [Controller.<GUID>] section; true when not empty.
bool snes_profile_get(const char* guid, const char* key, char* out, int size);

// Called every frame with the connected pads: gives a pad to a player on
// gamepad without one and fills the players' pad names.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherPadInfo* pads, int count);
// Copies the pad's profile into [GamepadMap] and the model.
void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player);
// Writes the player's order, deadzone and pad name into the pad's profile.
void launcher_binds_save_snes_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name);
// Empties the pad's profile (its section stays).
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player);
// 1 when the pad's profile has a non-empty Controls or Name.
int launcher_binds_snes_profile_exists(const LauncherModel* m, int player);
