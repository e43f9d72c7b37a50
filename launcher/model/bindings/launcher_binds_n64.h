// N64 pad profiles on the binding front, in the N64 input.ini beside
// input.cfg. Each operation does nothing unless the model's console is "n64"
// and the player (1-8) has a pad GUID.
#pragma once

struct LauncherModel;

// The player must be on a gamepad: stores the pad's name, custom flag and
// deadzone.
void launcher_binds_save_n64_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name);
// Forgets the pad and moves every player on it to the keyboard.
void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player);
