// Player input settings of the launcher model: sources, pad modes, dead
// zones and the binding capture.
#pragma once

struct LauncherModel;

// Start-up check of every player's pad mode against the console's mode table
// (or the built-in analog/digital pair), or the description's fixed mode.
void launcher_model_validate_pad_modes(LauncherModel* m);
