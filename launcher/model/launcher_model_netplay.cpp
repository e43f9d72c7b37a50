/*
 * Answers whether PLAY may start the game: it tests the chosen media, the setup and the running
 * job in turn and stops at the first failure.
 */
#include "launcher/model/launcher_model_netplay.h"

#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"

bool launcher_model_can_launch(const LauncherModel* m) {
  if (!m || !m->rom.set || strcmp(m->rom.size_text, "--") == 0) return false;
  const RecompLauncherCGameDesc& d = m->info.desc;
  const RecompLauncherCSettings& s = m->settings;
  if (d.rom_patch_offered && s.rom_patch_enabled && !s.rom_patch_path[0]) return false;
  if (m->profile && m->profile->disc_based) {
    if (m->disc.info.verdict == 0 || m->disc.info.verdict == 3) return false;
  } else {
    // A game that declares no checksum skips verification; one declared value is enough to require
    // it.
    bool expects = d.has_expected_crc32 || d.expected_sha256 || d.expected_sha1;
    if (expects && !launcher_model_rom_verified(m)) return false;
  }
  if (d.bios_used && !m->bios.usable) return false;
  return !m->job.running;
}
