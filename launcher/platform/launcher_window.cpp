#include "launcher/platform/launcher_session.h"

// This build opens no launcher window yet: the run goes on without one, as
// when a window cannot be opened.
int launcher_window_session(LauncherSession*) { return -1; }
