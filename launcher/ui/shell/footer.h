// The footer below every view: "Restore Defaults" on the settings screen,
// "Skip launcher on boot" on the dashboard, the secondary button ("QUIT
// GAME" in the in-game launcher, "NETPLAY" where netplay is on) and the PLAY
// (or RESUME) call to action with its explanation while it is disabled. The
// choices and what PLAY does to the model are plain functions.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

enum FooterSecondary {
  kFooterSecondaryNone = 0,
  kFooterSecondaryQuitGame = 1,  // sets the action to quit
  kFooterSecondaryNetplay = 2,   // opens the netplay mode page
};

int footer_secondary(const LauncherModel* m);
// "RESUME" in the in-game launcher, else "PLAY".
const char* footer_play_label(const LauncherModel* m);
// PLAY can be pressed: the game can launch, or only the BIOS stands in the way
// (pressing then explains).
bool footer_play_enabled(const LauncherModel* m);
// Why PLAY is disabled, for its tooltip.
void footer_play_tooltip(const LauncherModel* m, char* out, size_t size);
// PLAY pressed: the BIOS prompt, else the ROM patch, then the mods commit
// through the frame loop's preparation (or directly without one), and the
// launch.
void footer_play(LauncherModel* m);
// A click on the disabled PLAY: the first-run setup opens where it is offered.
void footer_play_disabled_click(LauncherModel* m);

void draw_footer(LauncherModel* m, const LauncherTheme* theme);
