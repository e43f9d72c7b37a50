/*
 * Keeps the chosen BIOS path and the verdict on it in step, and answers whether setup may finish
 * or the game may start. A requested path is checked first, then settled at once, refused, or
 * staged: a staged BIOS is tried while the old path waits in `saved_path` for a commit or a
 * revert. Settling ends any staging, refreshes the status and writes the sidecars, in that order.
 * The gates read only the stored status, so a change of path must be followed by a refresh.
 * Generation starts in lm_bios_kick_generate, which reverts or reopens the wizard when it cannot
 * go on.
 */
#include "launcher/model/media/launcher_model_bios.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "base/exe_paths.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/model/jobs/launcher_model_job.h"

namespace {

const char kRetailNotCompiled[] =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";

bool disc_based(const LauncherModel* m) { return m->profile && m->profile->disc_based; }

// Verdict 2 (verified with warnings) passes like 1; only 0 (none) and 3 (failed) are turned down.
bool disc_accepted(const LauncherModel* m) { return m->disc.info.verdict != 0 && m->disc.info.verdict != 3; }

// "--" is the placeholder for a ROM without a known size.
bool rom_has_size(const LauncherModel* m) { return strcmp(m->rom.size_text, "--") != 0; }

bool has_prepare(const LauncherModel* m) { return m->info.desc.prepare_generate || m->info.desc.prepare_disc; }

// A set of fewer than two discs passes here; callers judge a single disc by its verdict instead.
bool all_discs_ready(const LauncherModel* m) {
  return m->disc.count < 2 || launcher_model_discs_ready_count(m) == m->disc.count;
}

// The full-path form when it fits in 259 chars, else the text unchanged.
void full_path_form(const char* path, char (&out)[512]) {
  char full[260];
  if (velmora_abspath(path, full, sizeof full))
    lm_copy(out, full);
  else
    lm_copy(out, path);
}

// Runs the host's check on `path`; false when the host gives no check.
bool run_bios_check(const LauncherModel* m, const char* path, LauncherBiosCheck* check, int* ran) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  *check = LauncherBiosCheck{};
  // The extended check wins when the host gives both, and gets an empty ROM path while no ROM is
  // set. The return value tells whether a check exists, `*ran` how it went; without a check `*ran`
  // is left as the caller set it.
  if (d.bios_check_ex)
    *ran = d.bios_check_ex(d.bios_check_user, path, m->rom.set ? m->rom.path : "", check);
  else if (d.bios_check)
    *ran = d.bios_check(path, check);
  else
    return false;
  // The host filled this buffer, so it is terminated before being read as text.
  check->message[sizeof check->message - 1] = 0;
  return true;
}

// Leaves `settings.bios_path` alone. A revert must copy `saved_path` out before calling this.
void clear_staging(LauncherBiosState& b) {
  b.revert_pending = false;
  b.saved_path[0] = 0;
  b.pending_path[0] = 0;
}

// The chosen BIOS settled: no staging, a fresh check, the sidecars written.
void settle_bios_choice(LauncherModel* m) {
  clear_staging(m->bios);
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

}  // namespace

void launcher_model_refresh_bios_status(LauncherModel* m) {
  if (!m) return;
  const RecompLauncherCGameDesc& d = m->info.desc;
  LauncherBiosState& b = m->bios;
  // Cleared up front because the early returns below set only the flags that hold; a failed check
  // thus leaves the BIOS unusable.
  b.not_needed = b.error = b.usable = b.warning = b.needs_regen = false;
  if (!d.bios_used) {
    // A game that uses no BIOS counts as having a usable one, so the gates need no special case.
    b.usable = true;
    return;
  }
  const char* bios = m->settings.bios_path;
  LauncherBiosCheck check{};
  int ran;
  if (d.bios_check_ex) {
    ran = d.bios_check_ex(d.bios_check_user, bios, m->rom.set ? m->rom.path : "", &check);
  } else if (d.bios_check) {
    ran = d.bios_check(bios, &check);
  } else {
    // Without a host check, an empty path stands for OpenBIOS and a file only has to be readable.
    if (!bios[0]) {
      b.usable = true;
      lm_copy(b.message, "Using OpenBIOS.");
    } else if (lm_file_readable(bios)) {
      b.usable = true;
      b.message[0] = 0;
    } else {
      lm_copy(b.message, "BIOS file not found.");
    }
    return;
  }
  if (!ran) {
    lm_copy(b.message, "BIOS verification failed.");
    return;
  }
  check.message[sizeof check.message - 1] = 0;
  b.not_needed = check.not_needed != 0;
  // A BIOS the game can do without must not block it, so `not_needed` makes even a failed verdict
  // usable.
  b.usable = check.usable || b.not_needed;
  b.warning = check.warning != 0;
  // Needs a chosen file: with an empty path there is nothing to regenerate for, whatever the host
  // reports.
  b.needs_regen = check.retail_not_compiled && bios[0];
  // The host's text comes first. OpenBIOS is named only for a usable empty path on a host that
  // gives no BIOS name of its own; otherwise an old message is wiped.
  if (check.message[0])
    lm_copy(b.message, check.message);
  else if (!bios[0] && b.usable && lm_empty(d.bios_name))
    lm_copy(b.message, "Using OpenBIOS.");
  else
    b.message[0] = 0;
}

// Reads the BIOS status and the ROM state, so both must be up to date before the call.
void lm_setup_wizard_at_start(LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  if (!d.setup_enabled) return;
  LauncherSetupState& setup = m->setup;
  // A BIOS that only needs regeneration does not open the wizard by itself.
  bool open = d.setup_required || !m->rom.set || strcmp(m->rom.size_text, "--") == 0 ||
              (d.bios_used && !m->bios.usable && !m->bios.needs_regen);
  if (!d.toolchain_step) {
    setup.toolchain_ready = true;
    setup.toolchain_step_done = true;
    setup.wizard_open = open;
    return;
  }
  setup.toolchain_ready = d.toolchain_is_ready && d.toolchain_is_ready() != 0;
  if (!setup.toolchain_ready) {
    if (d.setup_note) lm_copy(m->status, d.setup_note());
  } else if (d.toolchain_update_available && !launcher_model_toolchain_download_note(m)) {
    // An update is only offered where it can be downloaded.
    char installed[64] = "", latest[64] = "";
    setup.update_available = d.toolchain_update_available(installed, sizeof installed, latest, sizeof latest) != 0;
    installed[sizeof installed - 1] = latest[sizeof latest - 1] = 0;
    if (installed[0]) lm_copy(setup.installed_version, installed);
    if (latest[0]) lm_copy(setup.latest_version, latest);
  }
  setup.wizard_open = open;
  // With the wizard closed the step counts as done. With it open, a ready toolchain that has an
  // update on offer still leaves the step to do.
  setup.toolchain_step_done = open ? setup.toolchain_ready && !setup.update_available : true;
}

bool launcher_model_bios_applies(const LauncherModel* m) {
  return m && m->info.desc.bios_used && !m->bios.not_needed;
}

bool launcher_model_bios_missing(const LauncherModel* m) {
  return launcher_model_bios_applies(m) && !m->bios.usable;
}

// Takes the path without refusing or staging it. Settling also forgets a staged switch, so the
// earlier BIOS can no longer be restored.
void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
  if (!m) return;
  if (lm_empty(path))
    m->settings.bios_path[0] = 0;
  else
    full_path_form(path, m->settings.bios_path);
  settle_bios_choice(m);
}

// Unlike launcher_model_set_bios_path, this lets the check decide: the path is stored, refused
// with a message, or staged until a build makes it work.
void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
  if (!m) return;
  RecompLauncherCSettings& s = m->settings;
  LauncherBiosState& b = m->bios;
  char full[512] = "";
  if (lm_empty(path)) {
    if (!s.bios_path[0]) return;
  } else {
    full_path_form(path, full);
    // Letter case is ignored, so a path that differs from the current one only in case changes
    // nothing.
    if (strcasecmp(full, s.bios_path) == 0) return;
  }

  LauncherBiosCheck check;
  int ran = 0;
  // Runs before `bios_path` is touched, so that a refused file leaves the current choice in place.
  bool has_check = run_bios_check(m, full, &check, &ran);
  // Going back to no BIOS file is accepted whatever the check said.
  if (!full[0]) {
    s.bios_path[0] = 0;
    settle_bios_choice(m);
    return;
  }
  if (!has_check) {
    lm_copy(s.bios_path, full);
    settle_bios_choice(m);
    return;
  }
  bool retail = !ran || check.retail_not_compiled;
  bool usable = ran && check.usable;
  const char* message = ran ? check.message : "BIOS verification failed.";
  if (!retail) {
    // Only the message and the error flag change here; the next status refresh resets both.
    if (!usable) {
      lm_copy(b.message, lm_empty(message) ? "That file is not a usable BIOS." : message);
      b.error = true;
      return;
    }
    lm_copy(s.bios_path, full);
    settle_bios_choice(m);
    return;
  }

  // A retail BIOS that works only after the game is regenerated with it.
  char shown[256];
  // Kept in a local because the refresh further down rewrites `b.message`; the text is put back if
  // the refresh leaves it empty.
  lm_copy(shown, lm_empty(message) ? kRetailNotCompiled : message);
  lm_copy(b.pending_path, full);
  lm_copy(b.message, shown);
  // Outside the wizard the user is asked first. Until launcher_model_bios_confirm_accept copies
  // `pending_path`, the setting keeps the old BIOS.
  if (!m->setup.wizard_open) {
    m->prompt.bios_switch = true;
    return;
  }
  // Saved only on the first switch: going from A to B and then to C keeps A, so a revert returns
  // to A and not to the unbuilt B.
  if (!b.revert_pending) lm_copy(b.saved_path, s.bios_path);
  lm_copy(s.bios_path, full);
  b.revert_pending = true;
  launcher_model_refresh_bios_status(m);
  if (!b.message[0]) lm_copy(b.message, shown);
}

// Keeps the staged BIOS as the real choice. Does nothing when no switch is staged, so it may be
// called after jobs that had none.
void lm_bios_commit_staged(LauncherModel* m) {
  if (!m || !m->bios.revert_pending) return;
  clear_staging(m->bios);
  lm_persist_setup_sidecars(m);
}

void lm_bios_revert_uncommitted(LauncherModel* m) {
  if (!m || !m->bios.revert_pending) return;
  // Must come before settling, which empties `saved_path`. An empty saved path is valid and means
  // no BIOS file was chosen before.
  lm_copy(m->settings.bios_path, m->bios.saved_path);
  settle_bios_choice(m);
}

void launcher_model_bios_confirm_accept(LauncherModel* m) {
  // Returns with the prompt still open while a job runs, so the answer can be given again later.
  if (!m || m->job.running) return;
  LauncherBiosState& b = m->bios;
  m->prompt.bios_switch = false;
  // A second switch before any build keeps the BIOS to go back to.
  if (!b.revert_pending) lm_copy(b.saved_path, m->settings.bios_path);
  lm_copy(m->settings.bios_path, b.pending_path);
  b.revert_pending = true;
  // The status has to describe the staged BIOS before generation starts.
  launcher_model_refresh_bios_status(m);
  lm_bios_kick_generate(m);
}

void launcher_model_bios_confirm_cancel(LauncherModel* m) {
  if (!m) return;
  m->prompt.bios_switch = false;
  m->bios.pending_path[0] = 0;
  // The wizard was put away only for the build, so cancelling brings it back.
  if (m->bios.wizard_hidden) {
    m->bios.wizard_hidden = false;
    m->setup.wizard_open = true;
  }
  // Replaces the message shown for the pending file with the status of the BIOS still in the
  // settings.
  launcher_model_refresh_bios_status(m);
}

// Tries the BIOS-only job first, then checks toolchain, ROM and prepare job in turn. Where it
// cannot go on, it either undoes the staged switch or opens the wizard at the step that is
// lacking.
void lm_bios_kick_generate(LauncherModel* m) {
  if (!m || m->job.running) return;
  const RecompLauncherCGameDesc& d = m->info.desc;
  LauncherBiosState& b = m->bios;
  LauncherSetupState& setup = m->setup;
  if (!d.setup_enabled) {
    lm_bios_revert_uncommitted(m);
    b.wizard_hidden = false;
    return;
  }
  setup.wizard_open = false;
  m->prompt.bios_switch = false;
  m->prompt.bios_not_ready = false;
  // This route comes before the toolchain and ROM checks, so it is taken even with neither in
  // place.
  if (d.bios_prepare && m->settings.bios_path[0]) {
    launcher_model_begin_bios_prepare(m);
    return;
  }
  if (d.toolchain_step) {
    // Asked again because the toolchain may have been installed since start-up; a "no" does not
    // lower a flag already set.
    if (d.toolchain_is_ready && d.toolchain_is_ready() != 0) setup.toolchain_ready = true;
    if (!setup.toolchain_ready) {
      // If the wizard was hidden for this build, or the game cannot be set up without a prepare,
      // the wizard reopens at the toolchain step and the staged BIOS stays. Otherwise the switch
      // is undone below.
      if (b.wizard_hidden || d.setup_requires_prepare) {
        setup.wizard_open = true;
        setup.toolchain_step_done = false;
      }
      b.wizard_hidden = false;
      if (!setup.wizard_open) lm_bios_revert_uncommitted(m);
      return;
    }
  }
  // No ROM or no job to run: the switch is undone and the wizard opens past the toolchain step.
  if (!m->rom.path[0] || !has_prepare(m)) {
    lm_bios_revert_uncommitted(m);
    setup.wizard_open = true;
    setup.toolchain_step_done = true;
    b.wizard_hidden = false;
    return;
  }
  // The sidecars name the staged BIOS from here on, before any commit; a revert writes them again
  // with the old path.
  lm_persist_setup_sidecars(m);
  launcher_model_start_prepare_disc(m, m->rom.path);
}

// True only when the BIOS is what stands in the way: a missing ROM, an unaccepted disc or a
// running job gives false, since the prompt could not help there.
bool launcher_model_bios_blocks_play(const LauncherModel* m) {
  if (!m || !m->info.desc.bios_used || m->job.running || !m->rom.set || !rom_has_size(m)) return false;
  if (disc_based(m) && !disc_accepted(m)) return false;
  if (!m->settings.bios_path[0]) return false;
  // On a host that names its BIOS, an unusable file alone does not raise the prompt; only one that
  // needs regeneration does.
  if (!lm_empty(m->info.desc.bios_name)) return m->bios.needs_regen;
  return m->bios.needs_regen || !m->bios.usable;
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
  if (m) m->prompt.bios_not_ready = true;
}

void launcher_model_bios_play_cancel(LauncherModel* m) {
  if (m) m->prompt.bios_not_ready = false;
}

void launcher_model_bios_play_use_openbios(LauncherModel* m) {
  if (!m) return;
  m->prompt.bios_not_ready = false;
  // The empty path goes through the normal request, which also drops a staged switch and rewrites
  // the sidecars.
  launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel* m) {
  if (!m || m->job.running) return;
  m->prompt.bios_not_ready = false;
  lm_bios_kick_generate(m);
}

bool launcher_model_bios_prepare_available(const LauncherModel* m) {
  return m && m->info.desc.setup_enabled && m->info.desc.bios_prepare;
}

// This and the next two getters prefer the host's text and fall back to the built-in one when it
// is empty or the model is null. The caller must not free the result.
const char* launcher_model_bios_prepare_title(const LauncherModel* m) {
  const char* text = m ? m->info.desc.bios_prepare_title : nullptr;
  return lm_empty(text) ? "Prepare this BIOS" : text;
}

const char* launcher_model_bios_prepare_note(const LauncherModel* m) {
  const char* text = m ? m->info.desc.bios_prepare_note : nullptr;
  return lm_empty(text) ? "This BIOS is not part of the build yet. Preparing it compiles a backend from your own "
                          "image on this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS "
                          "to play now."
                        : text;
}

const char* launcher_model_bios_prepare_button(const LauncherModel* m) {
  const char* text = m ? m->info.desc.bios_prepare_button : nullptr;
  return lm_empty(text) ? "Prepare BIOS" : text;
}

// True when a prepare job exists but setup may finish without running it.
bool launcher_model_setup_media_confirm_only(const LauncherModel* m) {
  return m && m->info.desc.setup_enabled && !m->info.desc.setup_requires_prepare && has_prepare(m);
}

bool launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
  return m && m->info.desc.setup_enabled && launcher_model_bios_applies(m) && m->settings.bios_path[0] &&
         m->bios.needs_regen;
}

// Gives the first reason found. Null means either that nothing blocks or that no regeneration is
// needed, so launcher_model_can_start_bios_regen tests both.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
  if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
  if (m->job.running) return "Wait for the current job to finish";
  // The BIOS-only job does not work from the ROM, so the tests below do not apply;
  // lm_bios_kick_generate takes the same shortcut.
  if (m->info.desc.bios_prepare) return nullptr;
  if (!has_prepare(m)) return "Generate is unavailable (project/SDK not found)";
  if (!m->rom.set || !m->rom.path[0] || !rom_has_size(m)) return "Select a disc image first";
  if (!all_discs_ready(m)) return "Locate every disc of the set first";
  if (disc_based(m) && !disc_accepted(m)) return "Disc image not accepted";
  return nullptr;
}

bool launcher_model_can_start_bios_regen(const LauncherModel* m) {
  return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m);
}

void launcher_model_setup_start_bios_regen(LauncherModel* m) {
  if (!launcher_model_can_start_bios_regen(m)) return;
  // Noted before the kick closes the wizard, so that a failed start or a cancel knows to reopen
  // it.
  if (m->setup.wizard_open) m->bios.wizard_hidden = true;
  lm_bios_kick_generate(m);
}

bool launcher_model_can_finish_setup(const LauncherModel* m) {
  if (!m || m->job.running || !m->rom.set || !m->rom.path[0]) return false;
  const RecompLauncherCGameDesc& d = m->info.desc;
  if (d.bios_used && !m->bios.usable) return false;
  if (!all_discs_ready(m)) return false;
  // Where a prepare is required, having the media is not enough: the build must be done.
  if (d.setup_requires_prepare && !m->info.build_done) return false;
  if (disc_based(m)) {
    if (!disc_accepted(m)) return false;
    // Netplay also asks for matching tracks, even on a disc whose verdict is accepted.
    if (m->info.netplay_on && !m->disc.info.tracks_ok) return false;
  }
  return true;
}

void launcher_model_finish_setup(LauncherModel* m) {
  if (!launcher_model_can_finish_setup(m)) return;
  lm_persist_setup_sidecars(m);
  m->setup.wizard_open = false;
  m->status[0] = 0;
  m->error[0] = 0;
}

bool launcher_model_can_launch(const LauncherModel* m) {
  if (!m || !m->rom.set || !rom_has_size(m) || m->rom.problem[0] || m->job.running) return false;
  const RecompLauncherCGameDesc& d = m->info.desc;
  const RecompLauncherCSettings& s = m->settings;
  // A patch that is switched on but has no file blocks the start instead of being ignored.
  if (d.rom_patch_offered && s.rom_patch_enabled && !s.rom_patch_path[0]) return false;
  if (disc_based(m)) {
    if (!disc_accepted(m)) return false;
  } else {
    // Each checksum the host supplies must match: with a CRC32 and a SHA-1 given, matching only
    // one is refused. Kinds not given are skipped.
    if (d.has_expected_crc32 && !m->rom.crc32_matched) return false;
    if (d.expected_sha256 && !m->rom.sha256_matched) return false;
    if (d.expected_sha1 && !m->rom.sha1_matched) return false;
  }
  return !d.bios_used || m->bios.usable;
}

bool launcher_model_netplay_disc_ok(const LauncherModel* m) {
  if (!m || !m->info.netplay_on) return false;
  if (!disc_based(m)) return true;
  const LauncherDiscInfo& info = m->disc.info;
  // Stricter than starting the game: a disc with verdict 2 can be played alone but not in netplay.
  return m->rom.set && info.verdict == 1 && info.tracks_ok && info.title[0];
}

void lm_persist_setup_sidecars(LauncherModel* m) {
  if (!m) return;
  const RecompLauncherCGameDesc& d = m->info.desc;
  const char* rom = m->rom.path;
  std::string disc = rom;
  // A set is written as one path per line in disc order, so three discs give two line breaks. The
  // text is capped at 4159 characters, and while no disc is ready the ROM path is written instead.
  if (m->disc.count >= 2) {
    std::string joined;
    for (int i = 0; i < m->disc.count; i++) {
      if (i) joined += '\n';
      joined += launcher_model_disc_path(m, i);
    }
    if (joined.size() > 4159) joined.resize(4159);
    if (launcher_model_discs_ready_count(m) > 0) disc = joined;
  }
  const char* bios = d.bios_used ? m->settings.bios_path : "";

  // Turns off the files only; the host callbacks below still run.
  if (!d.sidecars_disabled) {
    std::string folders[3];
    int count = 1;  // the working folder first
    char exe_folder[1024];
    if (velmora_exe_dir_path("", exe_folder, sizeof exe_folder)) folders[count++] = exe_folder;
    const char* rebuilt = m->info.rebuilt_exe;
    const char* name = lm_file_name(rebuilt);
    // The length up to the file name keeps the separator: with the name starting at offset 6,
    // "build/game" gives "build/". A bare file name gives 0 and adds no folder.
    size_t folder_length = (size_t)(name - rebuilt);
    if (rebuilt[0] && folder_length > 0 && folder_length < 1024) folders[count++] = std::string(rebuilt, folder_length);
    for (int i = 0; i < count; i++) {
      // The first entry stays an empty string and is passed as null, which selects the working
      // folder.
      const char* folder = i == 0 ? nullptr : folders[i].c_str();
      lm_write_sidecar_in_dir(folder, "rom.cfg", rom);
      lm_write_sidecar_in_dir(folder, "disc.cfg", disc.c_str());
      lm_write_sidecar_in_dir(folder, "bios.cfg", bios);
    }
  }

  // At most one callback runs; the one for disc sets wins when there are two or more discs.
  if (m->disc.count >= 2 && d.media_selected_discs) {
    // This array lives only for the call, so the host must not keep the pointer to it.
    const char* paths[kLauncherMaxDiscs];
    int count = m->disc.count < kLauncherMaxDiscs ? m->disc.count : kLauncherMaxDiscs;
    for (int i = 0; i < count; i++) paths[i] = launcher_model_disc_path(m, i);
    d.media_selected_discs(d.media_selected_user, paths, count, bios);
  } else if (d.media_selected) {
    d.media_selected(d.media_selected_user, rom, bios);
  }
}
