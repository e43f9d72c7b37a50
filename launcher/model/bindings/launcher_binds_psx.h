// PlayStation pads on the binding front: attaching connected pads to the
// players on gamepad, pad names, pad profiles in the PlayStation input.ini,
// and the pad file's preparation just before the game starts. Every
// operation does nothing unless the model's console is "psx". Players are
// 1-8 unless stated.
#pragma once

#include <cstddef>

#include "launcher/model/bindings/launcher_pad_info.h"

struct LauncherModel;

// Fills the display name of each gamepad player with a GUID and no name.
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m);
// Every frame: attaches pads to the visible gamepad players without one and
// refreshes their names and joystick ids from the connected pads.
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherPadInfo* pads, int count);
// Player index 0-7 (clamped): takes the stored name and deadzone of the
// player's pad.
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player_index);
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name);
// Stores the pad's name, custom flag and deadzone in the pad file.
void launcher_binds_save_psx_gamepad(LauncherModel* m, int player);
// Writes keybinds.ini and refreshes the player's labels.
void launcher_binds_save_psx_keyboard(LauncherModel* m, int player);
// Forgets the pad and moves every player on it to the keyboard.
void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player);
// Before the game starts: gives every gamepad player a pad and saves each
// one's name and deadzone, so the runtime finds them.
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherPadInfo* pads, int count);
// The pads the pad file knows.
int launcher_binds_psx_known_count();
int launcher_binds_psx_known_at(int n, char* guid, size_t guid_size, char* name, size_t name_size);
int launcher_binds_psx_name_is_custom(const char* guid);
