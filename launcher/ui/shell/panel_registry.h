// The named panels the dashboard, settings and controller screens are built
// from. One static table lists every panel the front end knows (its screen,
// its place there, an availability test and its draw function); each console
// profile names, per screen, the panel ids it wants. A screen draws a panel
// only when the profile's list names it, the table has it and the panel is
// available for the model, so a console switches panels on and off by data.
#pragma once
#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

enum LauncherPanelScreen : int32_t {
  kPanelScreenDashboard = 0,
  kPanelScreenSettings = 1,
  kPanelScreenController = 2,
};

enum LauncherPanelColumn : int32_t {
  kPanelColumnMain = 0,
  kPanelColumnSide = 1,  // the side stack
  kPanelColumnTrailing = 2,
};

struct LauncherPanel {
  const char* id;
  LauncherPanelScreen screen;
  LauncherPanelColumn column;
  int (*available)(const LauncherModel* m);  // null: always
  void (*draw)(LauncherModel* m, const LauncherTheme* theme);
};

// Twelve panels and an all-empty end row.
extern const LauncherPanel kPanelRegistry[13];

const LauncherPanel* launcher_panels_all();
// Exact, case-sensitive id match; null for an unknown or null id.
const LauncherPanel* launcher_panel_find(const char* id);
bool launcher_panel_available(const LauncherPanel* panel, const LauncherModel* m);
// The profile's panel list of a screen (null when it has none).
const char* const* launcher_panel_list(const LauncherModel* m, int screen);
// The panel `id` as the screen would draw it: named by the profile's list for
// that screen, held by the table and available; else null.
const LauncherPanel* launcher_panel_for_screen(const LauncherModel* m, int screen, const char* id);

// Availability of the panels that depend on the game.
int avail_identity(const LauncherModel* m);
int avail_save(const LauncherModel* m);
int avail_tpak(const LauncherModel* m);
int avail_input(const LauncherModel* m);
int avail_system(const LauncherModel* m);
int avail_solar(const LauncherModel* m);
