// The dashboard (view 0): the game panel with the controller panel beside it,
// and the Transfer Pak, identity and save panels where the console and the
// game have them, stacked in one column below 820 logical units of width.
#pragma once

struct LauncherModel;
struct LauncherTheme;
struct LauncherPanel;

struct DashboardPanels {
  const LauncherPanel* game;
  const LauncherPanel* controller;
  const LauncherPanel* save;
  const LauncherPanel* tpak;
  const LauncherPanel* identity;
};
DashboardPanels dashboard_panels(const LauncherModel* m);

enum DashboardLayout {
  kDashboardStacked = 0,       // narrower than 820: one panel under the other
  kDashboardWithSave = 1,      // two columns, the save panel under the controller
  kDashboardWithSaveMany = 2,  // the same with 3 or more players: the controller scrolls
  kDashboardWide = 3,          // two columns without a save panel: the game fills the height
};
DashboardLayout dashboard_layout(const LauncherModel* m, const DashboardPanels& panels, int logical_width);

void draw_dashboard(LauncherModel* m, const LauncherTheme* theme, int logical_width);
