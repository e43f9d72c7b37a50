// The header above every view: the brand picture, the game's title with the
// wordmark or console name under it, the navigation row at the right and the
// glowing accent line. The navigation's choices are plain functions.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

struct NavButton {
  const char* label;
  int view;
};

// The dashboard's navigation buttons, left to right: "Settings" always,
// "Mods" with a mods provider, "Assist Tools" when offered, "Credits" with
// credits text. Returns the count (at most 4).
int header_nav_buttons(const LauncherModel* m, NavButton out[4]);
// Where "< Back" leads from a view: the netplay mode page from the sign-in
// page and the browser, else the dashboard.
int header_back_target(int view);
// "< Back" is shown on every view but the dashboard and the lobby.
bool header_shows_back(int view);
// The netplay pages' player-name button: the signed-in name, else the stored
// player name, else "Set player name".
void header_player_name_label(const LauncherModel* m, char* out, size_t size);
// The lobby's label: "LOBBY" without mods provider, else its listed enabled
// mods ("Mods: vanilla match", "Mods: %s", "Mods: %s +%d more").
void header_lobby_label(const LauncherModel* m, char* out, size_t size);

void draw_header(LauncherModel* m, const LauncherTheme* theme);
