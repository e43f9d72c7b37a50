// The Genesis's binding store: a key and a pad binding per button of players
// 1 and 2 in settings.ini.
#include <cstdio>

#include "bindings/pad_names.h"
#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/bindings/launcher_binds_store.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/binding_files/lum_genesis_binds.h"

namespace {

const char* settings_path() { return launcher_binds_keybinds_path("settings.ini"); }

void genesis_load(LauncherModel*) { lum_genesis_binds_init(settings_path()); }

// Players arrive as 1-8 while both the store and the label tables count from 0, hence player - 1
// throughout. Both texts are read back from the store, so the cells show what it holds and not
// what the caller passed.
void set_labels(LauncherModel* m, int player, int button) {
  lb_set_label(m->labels.key[player - 1][button],
               scancode_label(lum_genesis_binds_get_key(settings_path(), player - 1, button)));
  int kind, index, direction;
  lum_genesis_binds_get_pad(settings_path(), player - 1, button, &kind, &index, &direction);
  char label[64];
  genesis_pad_label(kind, index, direction, label, sizeof label);
  lb_set_label(m->labels.pad[player - 1][button], label);
}

void genesis_refresh_player(LauncherModel* m, int player) {
  for (int b = 0; b < kLumGenesisButtons; b++) set_labels(m, player, b);
}

// Writes first and labels second; the other way round the cell would show the previous key.
void genesis_set_key(LauncherModel* m, int player, int input, int code) {
  lum_genesis_binds_set_key(settings_path(), player - 1, input, code);
  set_labels(m, player, input);
}

void genesis_set_pad(LauncherModel* m, int player, int input, int kind, int index, int direction) {
  lum_genesis_binds_set_pad(settings_path(), player - 1, input, kind, index, direction);
  set_labels(m, player, input);
}

// Changes the store only. The labels keep their old text until genesis_refresh_player runs for
// this player.
void genesis_reset_player(LauncherModel*, int player) { lum_genesis_binds_reset(settings_path(), player - 1); }

}  // namespace

const LauncherBindStore kGenesisBindStore = {
    genesis_load, genesis_refresh_player, genesis_set_key, nullptr, nullptr, genesis_set_pad, genesis_reset_player,
    nullptr,      nullptr,                nullptr,         nullptr,
};

// An axis whose name is "leftx" gives "leftx-" for direction -1 and "leftx+" for 0 or more; an
// axis with no name becomes "axis+" or "axis-". A button without a name, and kinds other than 1
// and 2, give "(unbound)". Text that does not fit is cut and still terminated.
void genesis_pad_label(int kind, int index, int direction, char* out, size_t size) {
  if (!out || size == 0) return;
  const char* name = kind == 1 ? pad_sdl_button_string(index) : nullptr;
  if (kind == 2) {
    const char* axis = pad_sdl_axis_string(index);
    snprintf(out, size, "%s%c", axis ? axis : "axis", direction >= 0 ? '+' : '-');
  } else {
    snprintf(out, size, "%s", name ? name : "(unbound)");
  }
}
