// The whole launcher for one frame: one borderless window over the main
// viewport with the header, the navigation, the body of the current view,
// the footer and every modal dialog. The view lives in the model; draw_ui
// reads it and changes it only through launcher_model_set_view.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// Read by the panels.
extern float g_game_visible_h;   // the body's height, taken when the dashboard is drawn
extern bool g_game_fill_h;       // the game panel fills its column's height
extern bool g_save_fill_h;       // the save panel is drawn in the many-player dashboard
extern bool g_settings_two_col;  // the settings screen has two columns this frame

// The page that draws a view's body, by view number; the pages not built yet
// draw their title.
void main_view_body(LauncherModel* m, const LauncherTheme* theme, int logical_width);
// Moves into and out of the lobby as the netplay provider says.
void main_view_follow_lobby(LauncherModel* m);

void draw_ui(LauncherModel* m, const LauncherTheme* theme, int logical_width, int unused);
