// The audio panel of the settings screen: sample rate, volume, output
// device, the high-quality sound chip, MSU-1 music with its folder, and the
// game's language. Every change goes through the model.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// The card takes the height the settings screen gives it (no scrolling):
// two columns and none of the optional rows (devices, high-quality sound,
// languages).
bool audio_card_fills(const LauncherModel* m, bool two_columns);

void draw_audio_controls(LauncherModel* m, const LauncherTheme* theme);
void panel_audio_draw(LauncherModel* m, const LauncherTheme* theme);
