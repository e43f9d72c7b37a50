// The N64's binding store: input.cfg's keyboard and shared pad devices, and
// the per-pad sources of the input.ini beside it.
#include "launcher/model/bindings/launcher_binds_n64.h"

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/bindings/launcher_binds_pads.h"
#include "launcher/model/bindings/launcher_binds_store.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/model/binding_files/lum_n64_binds.h"
#include "launcher/model/binding_files/lum_pad_binds.h"

namespace {

// Builds the path in its constructor. A temporary PadPath().text lasts until the end of the full
// expression, long enough for the call it is passed to; code that needs the path in several
// statements must hold a named PadPath.
struct PadPath {
  char text[1024];
  PadPath() { n64_input_ini_path(text, sizeof text); }
};

const char* cfg_path() { return launcher_binds_keybinds_path("input.cfg"); }

// The player's pad GUID when the console is "n64" and the player has one.
const char* n64_guid(const LauncherModel* m, int player) {
  // The range test has to come before the lookup below, which indexes with player - 1.
  if (!m || launcher_binds_family(m) != kBindFamilyN64 || player < 1 || player > 8) return nullptr;
  const char* guid = m->settings.pad_guid[player - 1];
  return guid[0] ? guid : nullptr;
}

// Checks neither the model nor the player, so callers must have done so.
bool on_gamepad(const LauncherModel* m, int player) {
  return m->settings.source[player - 1] == kLauncherSourceGamepad;
}

void n64_load(LauncherModel*) {
  lum_n64_binds_init(cfg_path());
  lum_n64_pad_binds_init(PadPath().text);
}

// The keyboard device has no player argument, so each player's key column shows the same bindings,
// and only the one at index 0 of an input. The pad column depends on the player's GUID; an empty
// GUID is passed as null.
void n64_refresh_player(LauncherModel* m, int player) {
  PadPath pad_path;
  const char* guid = m->settings.pad_guid[player - 1];
  for (int i = 0; i < kLumN64Inputs; i++) {
    int kind, value;
    char label[64];
    lum_n64_binds_get(cfg_path(), kLumN64Keyboard, i, 0, &kind, &value);
    lum_n64_binds_label(kind, value, label, sizeof label);
    lb_set_label(m->labels.key[player - 1][i], label);
    lum_n64_pad_binds_source(pad_path.text, guid[0] ? guid : nullptr, i, label, sizeof label);
    lb_set_label(m->labels.pad[player - 1][i], label);
  }
}

// A key always goes to the keyboard device. Other kinds go to the pad device only while the player
// is on a gamepad; a button set for a keyboard player lands in the keyboard device. No label is
// updated here.
void n64_set_field(LauncherModel* m, int player, int input, int index, int kind, int value) {
  int device = kind != kLumN64Key && on_gamepad(m, player) ? kLumN64Pad : kLumN64Keyboard;
  lum_n64_binds_set(cfg_path(), device, input, index, kind, value);
}

// Stores the capture twice: under the pad's GUID in input.ini, then in input.cfg's pad device,
// which is shared by all players. A direction of 0 counts as positive.
void n64_set_pad(LauncherModel* m, int player, int input, int kind, int index, int direction) {
  PadPath pad_path;
  const char* guid = m->settings.pad_guid[player - 1];
  lum_n64_pad_binds_set(pad_path.text, guid, input, kind, index, direction);
  lum_n64_pad_binds_remember(pad_path.text, guid, m->pads.pad_name[player - 1], -1);
  // input.cfg's shared pad device follows the last capture.
  if (kind == 1)
    lum_n64_binds_set(cfg_path(), kLumN64Pad, input, 0, kLumN64Button, index);
  else if (kind == 2)
    lum_n64_binds_set(cfg_path(), kLumN64Pad, input, 0, direction >= 0 ? kLumN64AxisPos : kLumN64AxisNeg, index);
  else
    lum_n64_binds_set(cfg_path(), kLumN64Pad, input, 0, kLumN64None, -1);
  // The label comes from the per-pad source just written, the same place n64_refresh_player reads,
  // so a later refresh shows the same text.
  char label[64];
  lum_n64_pad_binds_source(pad_path.text, guid, input, label, sizeof label);
  lb_set_label(m->labels.pad[player - 1][input], label);
}

// Resets either the pad side or the keyboard side, not both. A gamepad player without a GUID falls
// to the keyboard branch. The input.cfg devices are shared, so this player's reset changes them
// for the others too.
void n64_reset_player(LauncherModel* m, int player) {
  const char* guid = m->settings.pad_guid[player - 1];
  if (on_gamepad(m, player) && guid[0]) {
    lum_n64_pad_binds_reset(PadPath().text, guid);
    lum_n64_binds_reset_device(cfg_path(), kLumN64Pad);
  } else {
    lum_n64_binds_reset_device(cfg_path(), kLumN64Keyboard);
  }
}

}  // namespace

const LauncherBindStore kN64BindStore = {
    n64_load, n64_refresh_player, nullptr, nullptr, n64_set_field, n64_set_pad, n64_reset_player,
    nullptr,  nullptr,            nullptr, nullptr,
};

// n64_guid must be tested first: it rejects a null model and a bad player number, which on_gamepad
// would use unchecked.
void launcher_binds_save_n64_gamepad(LauncherModel* m, int player) {
  if (!n64_guid(m, player) || !on_gamepad(m, player)) return;
  lb_save_pad_profile(m, player - 1, &kN64PadSpec, PadPath().text);
  launcher_binds_refresh(m);
}

// Unlike saving, this asks only for a GUID, so a player currently on the keyboard can still rename
// the pad.
void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name) {
  if (n64_guid(m, player)) lb_rename_pad(m, player - 1, &kN64PadSpec, PadPath().text, name);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player) {
  if (n64_guid(m, player)) lb_forget_pad(m, player - 1, &kN64PadSpec, PadPath().text);
}
