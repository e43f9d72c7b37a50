#include "launcher/model/launcher_model_netplay.h"

#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"

int launcher_model_netplay_room_max_players(const LauncherModel* m, int lan) {
  if (!m) return 2;
  int room = m->info.desc.player_count > 0 ? m->info.desc.player_count : 2;
  const RecompLauncherCNetplayCallbacks* t = m->info.desc.netplay;
  if (m->info.netplay_on && t && t->room_max_players) {
    int cap = t->room_max_players(t->user_data, lan ? 1 : 0);
    if (cap >= 2) room = cap;
  }
  return lm_clamp(room, 2, 8);
}

const char* launcher_model_relay_error_text(const char* code, int guest) {
  if (lm_empty(code)) return nullptr;
  if (strcmp(code, "ice_not_connected") == 0)
    return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
           "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by "
           "the host.";
  if (strcmp(code, "host_relay_unproven") == 0)
    return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to "
           "show connected, then press Play again.";
  if (strcmp(code, "host_relay_spectators") == 0)
    return "A match carried by the host can't include spectators. Remove them and press Play again.";
  if (strcmp(code, "relay_unavailable") == 0) {
    return guest ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat "
                   "to show connected and remove any spectators."
                 : "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
                   "found. Check port forwarding/UPnP and remove any spectators.";
  }
  return nullptr;
}

bool launcher_model_can_launch(const LauncherModel* m) {
  if (!m || !m->rom.set || strcmp(m->rom.size_text, "--") == 0) return false;
  const RecompLauncherCGameDesc& d = m->info.desc;
  const RecompLauncherCSettings& s = m->settings;
  if (d.rom_patch_offered && s.rom_patch_enabled && !s.rom_patch_path[0]) return false;
  if (m->profile && m->profile->disc_based) {
    if (m->disc.info.verdict == 0 || m->disc.info.verdict == 3) return false;
  } else {
    bool expects = d.has_expected_crc32 || d.expected_sha256 || d.expected_sha1;
    if (expects && !launcher_model_rom_verified(m)) return false;
  }
  if (d.bios_used && !m->bios.usable) return false;
  return !m->job.running;
}
