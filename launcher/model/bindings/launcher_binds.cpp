/*
 * Sends each binding change to the store that serves the model's family and keeps the labels the
 * launcher shows in step with what is stored. launcher_binds_load comes first: it sets the two
 * file paths the other calls share, lets the store load, then fills the labels. The setters then
 * check their arguments against the family's ranges and call an operation of the store, where a
 * null pointer means the family has no such operation. Hotkeys bypass the stores and go straight
 * to config.ini.
 */
#include "launcher/model/bindings/launcher_binds.h"

#include <cstring>
#include <strings.h>

#include "bindings/key_names.h"
#include "launcher/model/bindings/launcher_binds_store.h"
#include "launcher/model/launcher_ini.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/model/binding_files/lum_pad_binds.h"

namespace {

// Both paths are kept as the caller's pointers, not as copies, so the strings must stay alive as
// long as anything here may be called.
const char* g_launcher_config_path;
const char* g_launcher_keybinds_path;

// Indexed by hotkey number in step with kHotkeyDefault, so an entry added or moved here must move
// there too: index 4 is "Turbo" here and "Tab" there. The strings are also the keys read from and
// written to config.ini.
const char* const kHotkeyKey[kLauncherHotkeyCount] = {
    "Fullscreen", "Reset",       "Pause",          "PauseDimmed",   "Turbo",         "WindowBigger",
    "WindowSmaller", "VolumeUp", "VolumeDown",     "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
    "SolarDimmer", "SolarLive",  "Rewind",         "SaveStateMenu", "OpenLauncher",  "TurboToggle",
};

// What each hotkey shows before config.ini is read.
const char* const kHotkeyDefault[kLauncherHotkeyCount] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "", "", "Keypad +", "Keypad -",
    "F",          "R",      "",        "",  "",    "F8", "F7", "Ctrl+L", "F9",
};

// Around a binding change the player made (a capture, an unbind, a reset):
// afterwards the model holds why a binding file refused it, or nothing when
// none did, so the page can say so at once.
class BindingChange {
 public:
  // The model must not be null, because the destructor writes through it; callers check that
  // before they create one.
  explicit BindingChange(LauncherModel* m) : m_(m), refusals_(launcher_ini_write_refusals()) {}
  // Compares the refusal count with the one taken at the start. Changes may nest, as when
  // launcher_binds_set_button goes through launcher_binds_set_field: the inner one ends first, and
  // the outer one, holding a count at least as old, still sees the same refusal and doesn't erase
  // the message.
  ~BindingChange() {
    if (launcher_ini_write_refusals() != refusals_)
      lm_copy(m_->binding_not_kept, launcher_ini_last_write_problem());
    else
      m_->binding_not_kept[0] = 0;
  }
  BindingChange(const BindingChange&) = delete;
  BindingChange& operator=(const BindingChange&) = delete;

 private:
  LauncherModel* m_;
  unsigned refusals_;
};

// Which store serves each family.
const LauncherBindStore* const kStores[kBindFamilyCount] = {
    &kSnesFamilyBindStore,  // snes
    &kSnesFamilyBindStore,  // gba
    &kSnesFamilyBindStore,  // any other id
    &kPsxBindStore,         // psx
    &kN64BindStore,         // n64
    &kNesBindStore,         // nes
    &kGenesisBindStore,     // genesis
    &kGbBindStore,          // gb, gbc
};

// Ids are matched exactly, case included. An id missing here becomes kBindFamilyOther, which
// kStores serves with the SNES-family store.
const struct {
  const char* id;
  LauncherBindFamily family;
} kFamilies[] = {
    {"snes", kBindFamilySnes},       {"gba", kBindFamilyGba}, {"psx", kBindFamilyPsx}, {"n64", kBindFamilyN64},
    {"nes", kBindFamilyNes},         {"genesis", kBindFamilyGenesis},
    {"gb", kBindFamilyGb},           {"gbc", kBindFamilyGb},
};

const LauncherBindStore* store_of(const LauncherModel* m) { return launcher_binds_store(launcher_binds_family(m)); }

// Players count from 1, so arrays such as pad_guid are indexed with player - 1 after this check.
bool valid_player(int player) { return player >= 1 && player <= 8; }

// Sets `store` only on the way to its last line, so callers may read it only after true. It
// answers false when the NES bindings live in the model, which keeps the camera operations away
// from the store then.
bool nes_camera_store(const LauncherModel* m, const LauncherBindStore** store) {
  if (!m || launcher_binds_family(m) != kBindFamilyNes || m->info.desc.binds_in_model) return false;
  *store = launcher_binds_store(kBindFamilyNes);
  return *store != nullptr;
}

// [KeyMap] lines of config.ini over the hotkey labels.
bool read_hotkey(const char* key, const char* value, void* ctx) {
  LauncherModel* m = (LauncherModel*)ctx;
  for (int i = 0; i < kLauncherHotkeyCount; i++) {
    if (strcasecmp(key, kHotkeyKey[i]) != 0) continue;
    // launcher_binds_set_hotkey writes "None" for an unbound key; this turns it back into the
    // label "(unbound)".
    bool unbound = !value[0] || strcasecmp(value, "None") == 0 || strcasecmp(value, "(unbound)") == 0;
    lb_set_label(m->labels.hotkey[i], unbound ? "(unbound)" : value);
  }
  return true;
}

}  // namespace

LauncherBindFamily launcher_binds_family(const LauncherModel* m) {
  const char* id = m && m->profile ? m->profile->key : nullptr;
  if (id) {
    for (const auto& f : kFamilies)
      if (strcmp(id, f.id) == 0) return f.family;
  }
  return kBindFamilyOther;
}

// The result is null for a value outside the table, so callers test it before use.
const LauncherBindStore* launcher_binds_store(LauncherBindFamily family) {
  return family >= 0 && family < kBindFamilyCount ? kStores[family] : nullptr;
}

// The cell arrives as a bare pointer, so its size can't be deduced: it must have room for
// kLauncherLabelSize characters.
void lb_set_label(char* cell, const char* text) { lm_copy(cell, kLauncherLabelSize, text); }

const char* launcher_binds_config_path() {
  return lm_empty(g_launcher_config_path) ? "config.ini" : g_launcher_config_path;
}

// The fallback name comes from the caller because it differs by console: "keybinds.ini" for
// PlayStation, "input.cfg" for N64.
const char* launcher_binds_keybinds_path(const char* default_name) {
  return lm_empty(g_launcher_keybinds_path) ? default_name : g_launcher_keybinds_path;
}

// Mouse names are tried before keyboard names; a code that neither table names shows as
// "(unbound)".
const char* scancode_label(int code) {
  const char* name = key_mouse_name(code);
  if (!name) name = key_scancode_name(code);
  return name ? name : "(unbound)";
}

const char* launcher_binds_hotkey_key(int hotkey) {
  return hotkey >= 0 && hotkey < kLauncherHotkeyCount ? kHotkeyKey[hotkey] : nullptr;
}

void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path) {
  // The paths are set before the null check, so a call without a model still redirects later reads
  // and writes.
  g_launcher_config_path = config_path;
  g_launcher_keybinds_path = keybinds_path;
  if (!m) return;
  LauncherBindFamily family = launcher_binds_family(m);
  const LauncherBindStore* store = launcher_binds_store(family);
  if (family == kBindFamilyNes && m->info.desc.binds_in_model) {
    // The bindings live in the settings block: no file is touched.
    m->info.zapper_mouse = m->settings.zapper_mouse >= 0;
    m->info.zapper_crosshair = m->settings.zapper_crosshair >= 0;
  } else if (store && store->load) {
    store->load(m);
  }
  launcher_binds_refresh(m);
  launcher_binds_refresh_camera(m);
  // Defaults go in first and the scan overwrites only the hotkeys the file names. With no "Turbo"
  // line the label stays "Tab"; with "None" as its value it becomes "(unbound)".
  for (int i = 0; i < kLauncherHotkeyCount; i++) lb_set_label(m->labels.hotkey[i], kHotkeyDefault[i]);
  launcher_ini_scan(launcher_binds_config_path(), "KeyMap", kIniScanCutValueAtHash, read_hotkey, m);
}

void reload_player_display(LauncherModel* m, int player) {
  const LauncherBindStore* store = store_of(m);
  if (store && store->refresh_player && valid_player(player)) store->refresh_player(m, player);
}

// The pad file sits beside the keyboard file: "/a/keybinds.ini" gives "/a/input.ini", and with no
// path set the result is plain "input.ini".
void psx_input_ini_path(char* out, size_t size) {
  lum_pad_binds_sibling_path(launcher_binds_keybinds_path("keybinds.ini"), "input.ini", out, size);
}

void n64_input_ini_path(char* out, size_t size) {
  lum_pad_binds_sibling_path(launcher_binds_keybinds_path("input.cfg"), "input.ini", out, size);
}

void launcher_binds_refresh(LauncherModel* m) {
  if (!m) return;
  for (int player = 1; player <= 8; player++) reload_player_display(m, player);
}

void launcher_binds_set_button(LauncherModel* m, int player, int input, int code) {
  if (!m || !valid_player(player) || input < 0) return;
  BindingChange change(m);
  LauncherBindFamily family = launcher_binds_family(m);
  const LauncherBindStore* store = launcher_binds_store(family);
  // These families take players up to 8, so they must be handled before the limit of two below.
  // The N64 and PlayStation branches leave the input's upper bound to the function they call.
  switch (family) {
    case kBindFamilyN64: launcher_binds_set_field(m, player, input, 0, 1, code); return;
    case kBindFamilyPsx: launcher_binds_set_button_slot(m, player, input, 0, code); return;
    case kBindFamilyNes:
      if (store && store->set_key && input < 8) store->set_key(m, player, input, code);
      return;
    default: break;
  }
  if (player > 2) return;
  switch (family) {
    case kBindFamilyGenesis:
      if (store && store->set_key && input < 12) store->set_key(m, player, input, code);
      return;
    // Player 2 gets this far, but launcher_binds_set_button_slot accepts only player 1 for this
    // family.
    case kBindFamilyGb: launcher_binds_set_button_slot(m, player, input, 0, code); return;
    default:
      // The SNES family checks the input against its row table.
      if (store && store->set_key) store->set_key(m, player, input, code);
      return;
  }
}

void launcher_binds_set_button_slot(LauncherModel* m, int player, int input, int slot, int code) {
  if (!m || (slot != 0 && slot != 1) || input < 0) return;
  BindingChange change(m);
  LauncherBindFamily family = launcher_binds_family(m);
  const LauncherBindStore* store = launcher_binds_store(family);
  if (!store || !store->set_key_slot) return;
  // Families without an alternate key end up false, so their store isn't called. For PlayStation
  // input 23 is the last one accepted, for Game Boy input 7.
  bool in_range = family == kBindFamilyGb    ? player == 1 && input < 8
                  : family == kBindFamilyPsx ? valid_player(player) && input < 24
                                             : false;
  if (in_range) store->set_key_slot(m, player, input, slot, code);
}

void launcher_binds_set_field(LauncherModel* m, int player, int input, int index, int kind, int value) {
  if (!m || launcher_binds_family(m) != kBindFamilyN64 || !valid_player(player) || input < 0 || input >= 18) return;
  BindingChange change(m);
  const LauncherBindStore* store = store_of(m);
  if (!store || !store->set_field) return;
  // `index`, `kind` and `value` are passed on unchecked; only the player and the input have been
  // tested here.
  store->set_field(m, player, input, index, kind, value);
  launcher_binds_refresh(m);
}

void launcher_binds_set_pad_button(LauncherModel* m, int player, int input, int kind, int index, int direction) {
  if (!m || !valid_player(player) || input < 0) return;
  BindingChange change(m);
  LauncherBindFamily family = launcher_binds_family(m);
  const LauncherBindStore* store = launcher_binds_store(family);
  if (!store || !store->set_pad) return;
  // PlayStation and N64 need the player's pad GUID and ignore the capture without one; SNES and
  // Genesis accept it either way. The remaining families, GBA and unknown ids included, are turned
  // away even where their store has set_pad.
  bool has_guid = m->settings.pad_guid[player - 1][0] != 0;
  bool in_range = false;
  switch (family) {
    case kBindFamilyPsx: in_range = input < 24 && has_guid; break;
    case kBindFamilyN64: in_range = input < 18 && has_guid; break;
    case kBindFamilySnes:
    case kBindFamilyGenesis: in_range = player <= 2 && input < 12; break;
    default: break;
  }
  if (in_range) store->set_pad(m, player, input, kind, index, direction);
}

void launcher_binds_reset_player(LauncherModel* m, int player) {
  if (!m || !valid_player(player)) return;
  BindingChange change(m);
  LauncherBindFamily family = launcher_binds_family(m);
  const LauncherBindStore* store = launcher_binds_store(family);
  if (!store) return;
  // True for SNES, GBA, unknown ids, Genesis and Game Boy. For these, players 3 to 8 are ignored,
  // and for Game Boy player 2 as well.
  bool keyboard_store_of_two = family != kBindFamilyN64 && family != kBindFamilyPsx && family != kBindFamilyNes;
  if (keyboard_store_of_two && (player > 2 || (family == kBindFamilyGb && player != 1))) return;
  if (store->reset_player) store->reset_player(m, player);
  if (family == kBindFamilyN64)
    launcher_binds_refresh(m);
  else
    reload_player_display(m, player);
}

void launcher_binds_set_hotkey(LauncherModel* m, int hotkey, int keycode, int modifiers) {
  if (hotkey < 0 || hotkey >= kLauncherHotkeyCount) return;
  char text[64] = "None";
  bool named = keycode != 0 && key_combo_format(keycode, key_combo_mods_from_sdl((unsigned)modifiers), text, sizeof text);
  // A failed format may have left something else in the buffer, so "None" is put back before it is
  // written.
  if (!named) lm_copy(text, "None");
  // A key the file refused is not shown as bound: the label says what the next start takes.
  const bool written = launcher_ini_kv_write(launcher_binds_config_path(), "KeyMap", kHotkeyKey[hotkey], text);
  // The file is written even without a model; only the label needs one.
  if (m && written) lb_set_label(m->labels.hotkey[hotkey], named ? text : "(unbound)");
}

void launcher_binds_set_camera(LauncherModel* m, int key, int code) {
  const LauncherBindStore* store;
  // The order of the tests matters: `store` is uninitialised until nes_camera_store has answered
  // true.
  if (key < 0 || key >= kLauncherCameraKeyCount || !nes_camera_store(m, &store) || !store->camera_set) return;
  store->camera_set(key, code);
  lb_set_label(m->labels.camera[key], scancode_label(code));
}

void launcher_binds_reset_camera(LauncherModel* m) {
  const LauncherBindStore* store;
  if (!nes_camera_store(m, &store) || !store->camera_reset) return;
  // The labels are read back from the store afterwards, so they show the keys the reset put there.
  store->camera_reset();
  launcher_binds_refresh_camera(m);
}

void launcher_binds_refresh_camera(LauncherModel* m) {
  const LauncherBindStore* store;
  if (!nes_camera_store(m, &store) || !store->camera_get) return;
  for (int key = 0; key < kLauncherCameraKeyCount; key++)
    lb_set_label(m->labels.camera[key], scancode_label(store->camera_get(key)));
}

// Takes no model and so doesn't check the family: the NES store gets the values whichever console
// is shown.
void launcher_binds_set_zapper(int mouse, int crosshair) {
  const LauncherBindStore* store = launcher_binds_store(kBindFamilyNes);
  if (store && store->zapper_set) store->zapper_set(mouse, crosshair);
}
