#include "host/startup/host_mods.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/exe_paths.h"
#include "base/fatal.h"
#include "base/hash.h"
#include "game/builtin_package.h"
#include "game/desktop_game_host.h"
#include "host/startup/desktop_host.h"
#include "host/startup/rom_resolve.h"
#include "mods/launcher_mod_provider.h"
#include "mods/mod_runtime_services.h"

namespace {

char s_folder[1024];
char s_identity[65];  // the ROM SHA-256 the runtime targets (lower-case hex)

bool descriptor_names_rom_digest() { return g_game && g_game->rom_sha256 && g_game->rom_sha256[0]; }

// The built-in package is written for the identity first, then the runtime
// reads the catalog for it.
void start_for_identity(const char* rom_sha256) {
  VeskPublishBuiltinPackage(s_folder, g_game->game_id, rom_sha256);
  snes_mod_register_builtin_package(kVeskBuiltinPackageId);
  if (snes_mod_runtime_initialize_c(s_folder, g_game->game_id, rom_sha256)) {
    g_mods_ready = 1;
    snprintf(s_identity, sizeof s_identity, "%s", rom_sha256);
    snprintf(g_mod_state_path, sizeof g_mod_state_path, "%s/state.toml", s_folder);
    host_report_breadcrumb("mods: catalog for the ROM %.16s", rom_sha256);
  } else {
    g_mods_ready = 0;
    s_identity[0] = 0;
    printf("mods: unavailable: %s\n", snes_mod_runtime_last_error_c());
  }
}

bool rom_identity(const char* rom_path, char out[65]) {
  RomImage image;
  if (!rom_path || !rom_path[0] || !rom_image_load(rom_path, &image)) return false;
  u8 digest[32];
  sha256_compute(image.data, image.size, digest);
  rom_image_free(&image);
  for (int i = 0; i < 32; i++) snprintf(out + 2 * i, 3, "%02x", digest[i]);
  return true;
}

RecompLauncherCModProvider s_provider;

// PLAY with a ROM of another identity than the catalog's: the catalog moves
// to that ROM (keeping the selection) before the commit checks it.
int commit_following_rom(void* user, const char* rom_path) {
  const RecompLauncherCModProvider* runtime = snes_mod_runtime_launcher_provider_c();
  if (!runtime || !runtime->commit) return 0;
  char sha[65];
  if (!descriptor_names_rom_digest() && rom_identity(rom_path, sha) && strcmp(sha, s_identity) != 0) {
    if (!runtime->commit(user, "")) return 0;
    if (!HostModsFollowRom(rom_path)) return 0;
    runtime = snes_mod_runtime_launcher_provider_c();
    if (!runtime || !runtime->commit) return 0;
  }
  return runtime->commit(user, rom_path);
}

}  // namespace

void HostModsConfigure(bool have_config_arg) {
  g_mods_ready = 0;
  s_identity[0] = 0;
  s_folder[0] = 0;
  const char* game_id = g_game ? g_game->game_id : nullptr;
  if (!game_id || !game_id[0]) return;
  if (have_config_arg) {
    snprintf(s_folder, sizeof s_folder, "mods/preloaded");
  } else if (!velmora_exe_dir_path("mods/preloaded", s_folder, sizeof s_folder)) {
    s_folder[0] = 0;
    return;
  }
  // Without an expected digest the start waits for a ROM (HostModsFollowRom).
  if (!descriptor_names_rom_digest()) return;
  char sha[65];
  snprintf(sha, sizeof sha, "%s", g_game->rom_sha256);
  for (char* c = sha; *c; c++) *c = (char)tolower((unsigned char)*c);
  start_for_identity(sha);
}

bool HostModsFollowRom(const char* rom_path) {
  if (!s_folder[0] || descriptor_names_rom_digest()) return g_mods_ready != 0;
  char sha[65];
  if (!rom_identity(rom_path, sha)) {
    if (!g_mods_ready) printf("mods: unavailable: cannot read the ROM for its identity\n");
    return g_mods_ready != 0;
  }
  if (g_mods_ready && strcmp(sha, s_identity) == 0) return true;
  // The selection of the catalog in force is saved before the runtime reads
  // the catalog again for the other ROM.
  if (g_mods_ready && !snes_mod_runtime_commit_c("")) {
    printf("mods: the selection could not be saved before moving to another ROM: %s\n",
           snes_mod_runtime_last_error_c());
    return true;
  }
  start_for_identity(sha);
  return g_mods_ready != 0;
}

const RecompLauncherCModProvider* HostModsLauncherProvider() {
  const RecompLauncherCModProvider* runtime = g_mods_ready ? snes_mod_runtime_launcher_provider_c() : nullptr;
  if (!runtime) return nullptr;
  s_provider = *runtime;
  if (!descriptor_names_rom_digest()) s_provider.commit = commit_following_rom;
  return &s_provider;
}
