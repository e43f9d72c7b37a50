// Panels, pages and dialogs that are not built yet. Each panel shows only its
// title, so that the dashboard, the settings and controller screens and every
// page the navigation reaches are in place; the panel registry and the view
// router point here until the real panel or page takes the entry over.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void placeholder_game_panel_draw(LauncherModel* m, const LauncherTheme* theme);
void placeholder_controller_panel_draw(LauncherModel* m, const LauncherTheme* theme);
void placeholder_video_panel_draw(LauncherModel* m, const LauncherTheme* theme);
void placeholder_audio_panel_draw(LauncherModel* m, const LauncherTheme* theme);
void placeholder_input_panel_draw(LauncherModel* m, const LauncherTheme* theme);
void placeholder_system_panel_draw(LauncherModel* m, const LauncherTheme* theme);
void placeholder_solar_panel_draw(LauncherModel* m, const LauncherTheme* theme);
void placeholder_hotkeys_panel_draw(LauncherModel* m, const LauncherTheme* theme);
void placeholder_controller_config_panel_draw(LauncherModel* m, const LauncherTheme* theme);

// A page of the body (the netplay pages, the lobby) by title.
void placeholder_page_draw(const char* title);
