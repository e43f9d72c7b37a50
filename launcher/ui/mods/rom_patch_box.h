// The ROM patch box at the top of the Mods page, for games that take IPS or
// BPS patches: switch patching on or off, choose or clear the patch file, and
// see the game's note and the patch's state. The patch is applied at PLAY.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// The patch pick's answer: a chosen path becomes the patch; a cancel does nothing.
void rom_patch_picked(LauncherModel* m, const char* path);
void draw_rom_patch(LauncherModel* m, const LauncherTheme* theme);
