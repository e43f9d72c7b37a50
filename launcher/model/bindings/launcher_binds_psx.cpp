// The PlayStation's binding store: keys in keybinds.ini (primary and
// alternate), pads in the input.ini beside it.
#include "launcher/model/bindings/launcher_binds_psx.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/bindings/launcher_binds_pads.h"
#include "launcher/model/bindings/launcher_binds_store.h"
#include "launcher/model/launcher_ini.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/model/media/launcher_model_media.h"
#include "launcher/model/binding_files/lum_pad_binds.h"
#include "launcher/model/binding_files/lum_psx_binds.h"

namespace {

// Holds the input.ini path for its own lifetime; functions that use the path more than once keep a
// named one.
struct PadPath {
  char text[1024];
  PadPath() { psx_input_ini_path(text, sizeof text); }
};

const char* kb_path() { return launcher_binds_keybinds_path("keybinds.ini"); }

bool is_psx(const LauncherModel* m) { return m && launcher_binds_family(m) == kBindFamilyPsx; }
bool valid_player(int player) { return player >= 1 && player <= 8; }

// The stored name of a pad when it is a name, else null.
bool stored_name(const char* path, const char* guid, char* out, size_t size) {
  // The buffer is filled even when the result is false, so callers must then overwrite it or leave
  // it unused.
  lum_psx_pad_binds_name(path, guid, out, size);
  return !lb_placeholder_name(out);
}

// Whether player `other` holds the connected pad: on gamepad with its
// joystick id, or, with no id known, with its GUID (two pads of one model
// share a GUID, so the id tells them apart).
bool holds_pad(const LauncherModel* m, int other, const LauncherPadInfo& pad) {
  if (m->settings.source[other] != kLauncherSourceGamepad) return false;
  // A known joystick id decides alone; the GUID is not consulted, so a twin pad with another id
  // stays free.
  if (m->pads.pad_id[other]) return pad.joystick_id == (uint32_t)m->pads.pad_id[other];
  return m->settings.pad_guid[other][0] && strcmp(pad.guid, m->settings.pad_guid[other]) == 0;
}

// Only indices below `players` are looked at, which lets the launch step ignore later players.
bool held_by_other(const LauncherModel* m, int index, const LauncherPadInfo& pad, int players) {
  for (int other = 0; other < players; other++)
    if (other != index && holds_pad(m, other, pad)) return true;
  return false;
}

// Compares GUIDs alone, unlike holds_pad, because a pad taken from the pad file is not connected
// and has no joystick id to tell it from a twin.
bool psx_guid_claimed_by_other(const LauncherModel* m, int index, const char* guid) {
  for (int other = 0; other < 8; other++) {
    const char* held = other != index ? lb_gamepad_guid(m, other) : nullptr;
    if (held && strcmp(held, guid) == 0) return true;
  }
  return false;
}

void attach(LauncherModel* m, int index, const LauncherPadInfo& pad) {
  launcher_model_set_source(m, index, kLauncherSourceGamepad, (int)pad.joystick_id, pad.name, pad.guid);
}

// A free pad for a gamepad player without one: the first connected pad with
// a GUID that no player among the first `holders` holds, else the first pad.
void attach_connected(LauncherModel* m, int index, const LauncherPadInfo* pads, int count, int holders) {
  // Needs count of at least 1, since the fallback reads pads[0]. With one pad already held by
  // player 1, player 2 finds none free and shares it. The fallback pad may have no GUID, so
  // callers test the player's GUID again afterwards.
  for (int i = 0; i < count; i++) {
    if (pads[i].guid[0] && !held_by_other(m, index, pads[i], holders)) {
      attach(m, index, pads[i]);
      return;
    }
  }
  attach(m, index, pads[0]);
}

// --- the store's operations ---

void psx_load(LauncherModel* m) {
  lum_psx_binds_init(kb_path());
  lum_psx_pad_binds_init(PadPath().text);
  // Comes after the pad store's init because it looks up stored names in that file.
  launcher_binds_hydrate_psx_pad_names(m);
}

// Key labels belong to the player number, pad labels to the GUID, which is passed as null when
// empty.
void psx_refresh_player(LauncherModel* m, int player) {
  PadPath pad_path;
  const char* guid = m->settings.pad_guid[player - 1];
  for (int i = 0; i < kLumPsxInputs; i++) {
    lb_set_label(m->labels.key[player - 1][i], scancode_label(lum_psx_binds_get_slot(kb_path(), player - 1, i, 0)));
    lb_set_label(m->labels.alt_key[player - 1][i], scancode_label(lum_psx_binds_get_slot(kb_path(), player - 1, i, 1)));
    char label[64];
    lum_psx_pad_binds_label(pad_path.text, guid[0] ? guid : nullptr, i, label, sizeof label);
    lb_set_label(m->labels.pad[player - 1][i], label);
  }
}

// Redraws all the player's inputs from the store, not just the one changed.
void psx_set_key_slot(LauncherModel* m, int player, int input, int slot, int code) {
  lum_psx_binds_set_slot(kb_path(), player - 1, input, slot, code);
  psx_refresh_player(m, player);
}

// Bindings are kept by GUID, so players on the same pad model share them. Only this player's cell
// is redrawn; another player's shows the change at the next refresh.
void psx_set_pad(LauncherModel* m, int player, int input, int kind, int index, int direction) {
  PadPath pad_path;
  const char* guid = m->settings.pad_guid[player - 1];
  lum_psx_pad_binds_set(pad_path.text, guid, input, kind, index, direction);
  lum_psx_pad_binds_remember(pad_path.text, guid, m->pads.pad_name[player - 1], -1);
  char label[64];
  lum_psx_pad_binds_label(pad_path.text, guid, input, label, sizeof label);
  lb_set_label(m->labels.pad[player - 1][input], label);
}

// The GUID alone picks the side, not the source: a player with one gets the pad's defaults and
// keeps the keys, a player without one gets the default keys. The labels are left for a refresh.
void psx_reset_player(LauncherModel* m, int player) {
  const char* guid = m->settings.pad_guid[player - 1];
  if (guid[0])
    lum_psx_pad_binds_reset(PadPath().text, guid);
  else
    lum_psx_binds_reset(kb_path(), player - 1);
}

}  // namespace

const LauncherBindStore kPsxBindStore = {
    psx_load, psx_refresh_player, nullptr, psx_set_key_slot, nullptr, psx_set_pad, psx_reset_player,
    nullptr,  nullptr,            nullptr, nullptr,
};

// Replaces placeholder names only, so a real display name survives. The stored name is preferred,
// and the GUID-based one fills in when the file has none.
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
  if (!is_psx(m)) return;
  PadPath pad_path;
  for (int i = 0; i < 8; i++) {
    const char* guid = lb_gamepad_guid(m, i);
    if (!guid || !lb_placeholder_name(m->pads.pad_name[i])) continue;
    char name[64];
    if (!stored_name(pad_path.text, guid, name, sizeof name)) lb_fallback_pad_name(guid, name, sizeof name);
    lm_copy(m->pads.pad_name[i], name);
  }
}

// Works in two stages for each visible gamepad player: find a pad if the player has no GUID, then
// bring the joystick id and name up to date. A null pad list counts as empty, so players can still
// take a remembered pad.
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherPadInfo* pads, int count) {
  if (!is_psx(m)) return;
  if (!pads) count = 0;
  PadPath pad_path;
  int visible = launcher_model_visible_player_count(m);
  for (int i = 0; i < visible; i++) {
    if (m->settings.source[i] != kLauncherSourceGamepad) continue;
    if (!m->settings.pad_guid[i][0]) {
      if (count > 0) {
        // Passing 8 counts hidden players as holders too, although only visible ones are given
        // pads here.
        attach_connected(m, i, pads, count, 8);
      } else {
        char guid[40], name[64];
        // With nothing connected, takes the first remembered pad that no other gamepad player
        // claims. Joystick id 0 marks it as not connected.
        for (int n = 0; lum_psx_pad_binds_known_at(pad_path.text, n, guid, sizeof guid, name, sizeof name); n++) {
          if (psx_guid_claimed_by_other(m, i, guid)) continue;
          launcher_model_set_source(m, i, kLauncherSourceGamepad, 0, name, guid);
          break;
        }
      }
      // What follows is keyed by GUID, so a player who still has none is skipped.
      if (!m->settings.pad_guid[i][0]) continue;
    }
    const char* guid = m->settings.pad_guid[i];
    char name[64];
    const LauncherPadInfo* pad = lb_connected_pad(m, i, pads, count);
    // The pad is absent: its joystick id is cleared but the GUID stays, so the player gets it back
    // on reconnecting. A stored name replaces the display name; without one, a real display name
    // is kept and only a placeholder gives way to the fallback.
    if (!pad) {
      lb_set_joystick(m, i, 0);
      if (stored_name(pad_path.text, guid, name, sizeof name)) {
        lm_copy(m->pads.pad_name[i], name);
      } else if (lb_placeholder_name(m->pads.pad_name[i])) {
        lb_fallback_pad_name(guid, name, sizeof name);
        lm_copy(m->pads.pad_name[i], name);
      }
      continue;
    }
    lb_set_joystick(m, i, (int)pad->joystick_id);
    // A custom name wins over the one the pad reports, which would otherwise replace the user's
    // choice on the next call.
    if (lum_psx_pad_binds_name_is_custom(pad_path.text, guid)) {
      lum_psx_pad_binds_name(pad_path.text, guid, name, sizeof name);
      if (name[0]) lm_copy(m->pads.pad_name[i], name);
    } else if (!lb_placeholder_name(pad->name)) {
      std::string clean = launcher_ini_clean(pad->name);
      // Compared before the copy below, which would make the two equal. The pad file is told only
      // of a changed name, not on each frame.
      bool changed = strcmp(clean.c_str(), m->pads.pad_name[i]) != 0;
      lm_copy(m->pads.pad_name[i], clean.c_str());
      if (changed) lum_psx_pad_binds_remember(pad_path.text, guid, clean.c_str(), -1);
    }
  }
}

// The index is clamped, so -1 acts on the first player and 9 on the last. The stored deadzone
// replaces the one in the settings. The display reload counts players from 1, hence i + 1.
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player_index) {
  if (!is_psx(m)) return;
  int i = lm_clamp(player_index, 0, 7);
  const char* guid = lb_gamepad_guid(m, i);
  if (!guid) return;
  PadPath pad_path;
  char name[64];
  if (stored_name(pad_path.text, guid, name, sizeof name)) lm_copy(m->pads.pad_name[i], name);
  m->settings.deadzone[i] = lum_psx_pad_binds_deadzone(pad_path.text, guid);
  reload_player_display(m, i + 1);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name) {
  if (is_psx(m) && valid_player(player)) lb_rename_pad(m, player - 1, &kPsxPadSpec, PadPath().text, name);
}

// The GUID test repeats the one inside lb_save_pad_profile so that the display is not reloaded
// when nothing was saved.
void launcher_binds_save_psx_gamepad(LauncherModel* m, int player) {
  if (!is_psx(m) || !valid_player(player) || !lb_gamepad_guid(m, player - 1)) return;
  lb_save_pad_profile(m, player - 1, &kPsxPadSpec, PadPath().text);
  reload_player_display(m, player);
}

// The save takes no player and covers the whole key file; the number only picks whose display is
// reloaded.
void launcher_binds_save_psx_keyboard(LauncherModel* m, int player) {
  if (!is_psx(m) || !valid_player(player)) return;
  lum_psx_binds_save(kb_path());
  reload_player_display(m, player);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player) {
  if (is_psx(m) && valid_player(player)) lb_forget_pad(m, player - 1, &kPsxPadSpec, PadPath().text);
}

// Covers all eight players, hidden ones included, and goes in player order because each choice
// depends on the earlier ones. Player 1 without a GUID takes the first pad outright. With pads A
// and B of different GUIDs and no one attached, player 1 gets A and player 2 then gets B; if
// player 3 already holds A, that does not keep it from player 1.
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherPadInfo* pads, int count) {
  if (!is_psx(m)) return;
  if (!pads) count = 0;
  PadPath pad_path;
  for (int i = 0; i < 8; i++) {
    if (m->settings.source[i] != kLauncherSourceGamepad) continue;
    if (!m->settings.pad_guid[i][0] && count > 0) {
      if (i == 0)
        attach(m, 0, pads[0]);
      else
        attach_connected(m, i, pads, count, i);  // only earlier players count as holders
    }
    const char* guid = m->settings.pad_guid[i];
    if (!guid[0]) continue;
    char name[64];
    int custom = lum_psx_pad_binds_name_is_custom(pad_path.text, guid);
    // A custom name is taken from the file, and an empty one gives way to the fallback, so the
    // profile gets a name either way. Otherwise the display name is the starting point, and the
    // name of a connected pad overrides it.
    if (custom) {
      lum_psx_pad_binds_name(pad_path.text, guid, name, sizeof name);
      if (!name[0]) lb_fallback_pad_name(guid, name, sizeof name);
    } else {
      lb_pad_profile_name(m, i, name, sizeof name);
      const LauncherPadInfo* pad = lb_connected_pad(m, i, pads, count);
      // At launch any name the pad reports is its own, "Gamepad" included.
      if (pad && pad->name[0]) {
        lm_copy(name, launcher_ini_clean(pad->name).c_str());
        lm_copy(m->pads.pad_name[i], name);
        lb_set_joystick(m, i, (int)pad->joystick_id);
      }
    }
    // Also runs for a pad that is not connected, using the name found above, so its profile is
    // still written. The custom flag goes back as it was read.
    lum_psx_pad_binds_save_profile(pad_path.text, guid, name, custom, lm_clamp(m->settings.deadzone[i], 0, 100));
  }
}

int launcher_binds_psx_known_count() { return lum_psx_pad_binds_known_count(PadPath().text); }

int launcher_binds_psx_known_at(int n, char* guid, size_t guid_size, char* name, size_t name_size) {
  return lum_psx_pad_binds_known_at(PadPath().text, n, guid, guid_size, name, name_size);
}

// An empty GUID answers 0 without consulting the pad file.
int launcher_binds_psx_name_is_custom(const char* guid) {
  if (lm_empty(guid)) return 0;
  return lum_psx_pad_binds_name_is_custom(PadPath().text, guid);
}
