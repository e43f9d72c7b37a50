// The NES's binding store: keys, camera keys and Zapper options in the NES
// keybinds.ini. With the bindings in the settings block (binds_in_model) the
// front neither loads it nor shows its keys.
#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/bindings/launcher_binds_store.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/binding_files/lum_nes_binds.h"

namespace {

const char* kb_path() { return launcher_binds_keybinds_path("keybinds.ini"); }

void nes_load(LauncherModel* m) {
  lum_nes_binds_init(kb_path());
  int mouse, crosshair;
  lum_nes_zapper_get(kb_path(), &mouse, &crosshair);
  m->info.zapper_mouse = mouse != 0;
  m->info.zapper_crosshair = crosshair != 0;
}

void nes_refresh_player(LauncherModel* m, int player) {
  if (m->info.desc.binds_in_model) return;
  for (int b = 0; b < kLumNesButtons; b++)
    lb_set_label(m->labels.key[player - 1][b], scancode_label(lum_nes_binds_get(kb_path(), player - 1, b)));
}

void nes_set_key(LauncherModel* m, int player, int input, int code) {
  lum_nes_binds_set(kb_path(), player - 1, input, code);
  // The cell shows the key just captured; a player past the store's four
  // keeps none, which the next refresh shows.
  lb_set_label(m->labels.key[player - 1][input], scancode_label(code));
}

void nes_reset_player(LauncherModel*, int player) { lum_nes_binds_reset(kb_path(), player - 1); }

void nes_camera_set(int key, int code) { lum_nes_camera_bind_set(kb_path(), key, code); }
void nes_camera_reset() { lum_nes_camera_bind_reset(kb_path()); }
int nes_camera_get(int key) { return lum_nes_camera_bind_get(kb_path(), key); }
void nes_zapper_set(int mouse, int crosshair) { lum_nes_zapper_set(kb_path(), mouse, crosshair); }

}  // namespace

const LauncherBindStore kNesBindStore = {
    nes_load,   nes_refresh_player, nes_set_key,    nullptr,        nullptr, nullptr, nes_reset_player,
    nes_camera_set, nes_camera_reset, nes_camera_get, nes_zapper_set,
};
