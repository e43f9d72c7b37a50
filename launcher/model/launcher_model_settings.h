// Settings operations of the launcher model: each choice kept inside its
// allowed set and honouring the description's offered switches.
#pragma once

struct LauncherModel;

// Start-up: the renderer index (and id) made to agree with the host's lists.
void launcher_model_apply_renderer_settings(LauncherModel* m);
