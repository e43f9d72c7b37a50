// The front end the launcher window runs between opening and closing: the
// frame loop that draws the pages (from the UI layer above this one, which
// installs it at start-up) or, while none is installed, a plain loop that
// only clears the window in the theme's background and plays the LNG_SCRIPT
// script. Either returns the LauncherAction that ended it.
#pragma once

struct LauncherPlatform;
struct LauncherModel;
struct LauncherTheme;

typedef int (*LauncherFrontEndFn)(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
// Installs the front end; null goes back to the plain loop.
void launcher_set_front_end(LauncherFrontEndFn run);

// The plain loop: ends when the script or the model sets an action, or when
// the window is closed (then with quit).
int launcher_plain_frame_loop(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
