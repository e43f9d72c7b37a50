// The hotkeys panel of the settings screen: the host's keyboard shortcuts in
// a table of one to three columns, each rebound by pressing its button and
// then the new key (the frame loop takes the key).
#pragma once
#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

// Bit i: hotkey i (0..17) is listed: the console's set (0..10 without a
// profile), the solar keys (11..13) for a light sensor, "Open launcher" (16)
// when the game has it.
uint32_t hotkeys_shown_mask(const LauncherModel* m);
// Columns for an available width: one per 280 units, 1 to 3.
int hotkeys_columns(float width);

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* theme);
