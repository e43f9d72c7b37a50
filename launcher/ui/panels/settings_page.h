// The settings screen (view 1): the video panel and the audio panel side by
// side when the window is wide enough for two columns, the console's extra
// panels (input, system, solar) stacked under the audio panel, and the
// hotkeys panel across the full width below.
#pragma once

struct LauncherModel;
struct LauncherTheme;
struct LauncherPanel;

// Two columns when each, (available - gap) / 2, holds the widest label, a
// 150-unit control and three gaps.
bool settings_two_columns(float available, float label_width, float gap);
// The audio panel shows an output-device list, the high-quality SPU option
// or a language choice (it then sizes itself to its content).
bool settings_audio_optional_rows(const LauncherModel* m);
// The profile's other settings panels drawn in the side stack, in the
// profile's order (the hotkeys panel joins them on the PlayStation).
int settings_side_panels(const LauncherModel* m, const LauncherPanel* out[], int capacity);

void draw_settings_page(LauncherModel* m, const LauncherTheme* theme);
