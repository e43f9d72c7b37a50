// The Game Boy's (and Game Boy Color's) binding store: two keys per action
// of player 1 in runtime_prefs.ini.
#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/bindings/launcher_binds_store.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/binding_files/lum_gb_binds.h"

namespace {

// Looks the path up on each call instead of caching it, so a later load with another keybinds path
// takes effect at once.
const char* prefs_path() { return launcher_binds_keybinds_path("runtime_prefs.ini"); }

void gb_load(LauncherModel*) { lum_gb_binds_init(prefs_path()); }

// The file holds a single key set, so rows other than player 1's are left untouched. The last
// argument of the getter is the slot: 0 fills the primary label, 1 the alternate.
void gb_refresh_player(LauncherModel* m, int player) {
  if (player != 1) return;
  for (int a = 0; a < kLumGbActions; a++) {
    lb_set_label(m->labels.key[0][a], scancode_label(lum_gb_binds_get_slot(prefs_path(), a, 0)));
    lb_set_label(m->labels.alt_key[0][a], scancode_label(lum_gb_binds_get_slot(prefs_path(), a, 1)));
  }
}

// The store takes no player, so the write goes to the one shared set; the player only decides
// whether labels are redrawn.
void gb_set_key_slot(LauncherModel* m, int player, int input, int slot, int code) {
  lum_gb_binds_set_slot(prefs_path(), input, slot, code);
  gb_refresh_player(m, player);
}

void gb_reset_player(LauncherModel*, int) { lum_gb_binds_reset(prefs_path()); }

}  // namespace

// Entries are matched by position, so a null must hold the place of each operation this console
// lacks.
const LauncherBindStore kGbBindStore = {
    gb_load, gb_refresh_player, nullptr, gb_set_key_slot, nullptr, nullptr, gb_reset_player,
    nullptr, nullptr,           nullptr, nullptr,
};
