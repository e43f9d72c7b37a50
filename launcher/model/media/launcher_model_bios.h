// BIOS choice and setup-mode gating of the launcher model: whether the chosen
// BIOS is usable, staging a BIOS switch until a build commits it, the road to
// a BIOS compile or a regenerate-and-rebuild, when the first-run wizard opens
// and may close, when PLAY is allowed, and the sidecar files that remember
// the chosen media.
#pragma once

struct LauncherModel;

// Re-checks the chosen BIOS with the host's check and fills the model's BIOS
// status (usable, warning, needs regeneration, not needed, message).
void launcher_model_refresh_bios_status(LauncherModel* m);
// The game uses a BIOS and the last check did not call it unneeded.
bool launcher_model_bios_applies(const LauncherModel* m);
bool launcher_model_bios_missing(const LauncherModel* m);
// Stores a BIOS path without any check (empty or null: none), drops any
// staged switch, re-checks and writes the sidecars.
void launcher_model_set_bios_path(LauncherModel* m, const char* path);
// The BIOS picker's answer (empty: the built-in open BIOS): refused, taken,
// or staged as a switch that needs a regenerate-and-rebuild.
void launcher_model_request_bios_path(LauncherModel* m, const char* path);
// Answers of the "Switch BIOS?" prompt.
void launcher_model_bios_confirm_accept(LauncherModel* m);
void launcher_model_bios_confirm_cancel(LauncherModel* m);

// The "BIOS not ready to Play" prompt.
bool launcher_model_bios_blocks_play(const LauncherModel* m);
void launcher_model_bios_play_prompt(LauncherModel* m);
void launcher_model_bios_play_use_openbios(LauncherModel* m);
void launcher_model_bios_play_generate(LauncherModel* m);
void launcher_model_bios_play_cancel(LauncherModel* m);

// The host's BIOS compile job and its texts.
bool launcher_model_bios_prepare_available(const LauncherModel* m);
const char* launcher_model_bios_prepare_title(const LauncherModel* m);
const char* launcher_model_bios_prepare_note(const LauncherModel* m);
const char* launcher_model_bios_prepare_button(const LauncherModel* m);

// Setup mode.
bool launcher_model_setup_media_confirm_only(const LauncherModel* m);
bool launcher_model_setup_needs_bios_regen(const LauncherModel* m);
// Why a BIOS regeneration cannot start now, or null.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m);
bool launcher_model_can_start_bios_regen(const LauncherModel* m);
void launcher_model_setup_start_bios_regen(LauncherModel* m);
bool launcher_model_can_finish_setup(const LauncherModel* m);
void launcher_model_finish_setup(LauncherModel* m);
// PLAY is allowed: a ROM that opened is set, a patch is chosen when patching
// is on, the disc (disc consoles) or every expected checksum (cartridges)
// checks out, a BIOS in use is usable, and no job runs.
bool launcher_model_can_launch(const LauncherModel* m);
bool launcher_model_netplay_disc_ok(const LauncherModel* m);

// Writes "rom.cfg", "disc.cfg" and "bios.cfg" (working folder, beside the
// executable, beside a rebuilt executable) and tells the host.
void lm_persist_setup_sidecars(LauncherModel* m);
// A staged BIOS switch made final by a successful job.
void lm_bios_commit_staged(LauncherModel* m);
// A staged BIOS switch undone: the previous BIOS comes back.
void lm_bios_revert_uncommitted(LauncherModel* m);
// The road to a BIOS compile or a regenerate-and-rebuild.
void lm_bios_kick_generate(LauncherModel* m);

// End of start-up in setup mode: whether the first-run wizard opens, and the
// toolchain's readiness and update state.
void lm_setup_wizard_at_start(LauncherModel* m);
