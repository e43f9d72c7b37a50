// The video settings panel of the settings screen: one card of labelled rows
// for every display option the game offers (window size or scale, renderer,
// resolution, fullscreen, aspect, filtering, blending, antialiasing, shader,
// scanlines, interpolation, vsync, rewind, run-ahead, HD packs), with the
// graphics preset above them. Which rows show is decided each frame from the
// model's offered switches and settings; every change goes through the model,
// except five render-pipeline values the panel writes into the settings.
#pragma once
#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

struct SettingsChoice {
  int32_t value;
  const char* label;
};
extern const SettingsChoice kScaleChoices[6];
extern const SettingsChoice kFullscreenChoices[3];
extern const SettingsChoice kRunAheadChoices[5];

// The short list of rows: the game offers none of window-size cycling, a
// renderer choice, supersampling, antialiasing, texture filtering, a screen
// model, scanlines, FMV filtering, frame interpolation, skip-FMV, perspective
// texturing or rewind.
bool video_compact_layout(const LauncherModel* m);
// The game offers any of the video panel's optional rows (the full list, or
// an optional row of the short one); the panel then sizes itself to its
// content rather than the settings screen's fixed card.
bool video_card_grows(const LauncherModel* m);
// The label of the first of `count` choices with that value; "" when none.
const char* settings_choice_label(const SettingsChoice* choices, int count, int value);
// The dynamic-resolution row: offered, the second renderer chosen and the
// internal resolution not native (1).
bool video_dynamic_resolution_shown(const LauncherModel* m);
// "Native" (1), "1080p", "1440p", else "720p".
const char* video_dynamic_resolution_min_label(int value);
// Antialiasing is offered and off: FMV filtering is shown as "Nearest" and locked.
bool video_fmv_filter_locked(const LauncherModel* m);
// The graphics preset combo's preview: "Detected" for level 0, else the level's name.
const char* video_quality_preview(const LauncherModel* m);
// The last component of an HD-pack folder (the text after the last '/' or '\'
// that has more text after it); the whole text without one.
const char* video_hdpack_folder_name(const char* dir);

// A row with the translated label and a 150-unit combo ending at the content
// edge, showing `shown` (when given) or the label of `current`; returns the
// value chosen this frame, else `current`.
int settings_combo_row(const char* label, const LauncherTheme* theme, const char* id, const SettingsChoice* choices,
                       int count, int current, const char* shown = nullptr);
void draw_aspect_row(LauncherModel* m, const LauncherTheme* theme);
void draw_display_controls(LauncherModel* m, const LauncherTheme* theme);
void panel_video_draw(LauncherModel* m, const LauncherTheme* theme);
