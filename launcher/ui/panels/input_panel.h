// The input panel of the settings screen: the PlayStation multitap switches
// and the virtual stylus, each shown only where the game has it.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void panel_input_draw(LauncherModel* m, const LauncherTheme* theme);
