// BIOS choice and setup-mode gating of the launcher model.
#pragma once

struct LauncherModel;

// Re-checks the chosen BIOS with the host's check and fills the model's BIOS
// status (usable, warning, needs regeneration, not needed, message).
void launcher_model_refresh_bios_status(LauncherModel* m);

// End of start-up in setup mode: whether the first-run wizard opens, and the
// toolchain's readiness and update state.
void lm_setup_wizard_at_start(LauncherModel* m);
