/*
 * Turns the host's answer about the chosen BIOS into status flags and a message, then uses them at
 * start-up to decide whether the setup wizard opens. The host's extended check is preferred, then
 * the plain one; with neither, only the file's readability counts. The wizard decision reads the
 * ROM state and the BIOS flags, so both must be filled in before it runs.
 */
#include "launcher/model/launcher_model_bios.h"

#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"

void launcher_model_refresh_bios_status(LauncherModel* m) {
  if (!m) return;
  const RecompLauncherCGameDesc& d = m->info.desc;
  LauncherBiosState& b = m->bios;
  b.not_needed = b.error = b.usable = b.warning = b.needs_regen = false;
  if (!d.bios_used) {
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
  // A check that could not run leaves all five flags false from the reset above, so the BIOS
  // counts as unusable.
  if (!ran) {
    lm_copy(b.message, "BIOS verification failed.");
    return;
  }
  // The host filled this buffer, so it is terminated before being read as a string.
  check.message[sizeof check.message - 1] = 0;
  b.not_needed = check.not_needed != 0;
  // A host answering usable 0 but not_needed 1 still yields a usable BIOS.
  b.usable = check.usable || b.not_needed;
  b.warning = check.warning != 0;
  // Regeneration applies only to a chosen file; with an empty path the flag stays false.
  b.needs_regen = check.retail_not_compiled && bios[0];
  if (check.message[0])
    lm_copy(b.message, check.message);
  else if (!bios[0] && b.usable && lm_empty(d.bios_name))
    lm_copy(b.message, "Using OpenBIOS.");
  else
    b.message[0] = 0;
}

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
  } else if (d.toolchain_update_available) {
    char installed[64] = "", latest[64] = "";
    setup.update_available = d.toolchain_update_available(installed, sizeof installed, latest, sizeof latest) != 0;
    installed[sizeof installed - 1] = latest[sizeof latest - 1] = 0;
    if (installed[0]) lm_copy(setup.installed_version, installed);
    if (latest[0]) lm_copy(setup.latest_version, latest);
  }
  setup.wizard_open = open;
  // With the wizard open, the step stays pending until the toolchain is ready and has no update;
  // with it closed, the step counts as done even if the toolchain is not ready.
  setup.toolchain_step_done = open ? setup.toolchain_ready && !setup.update_available : true;
}
