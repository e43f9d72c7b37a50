// The SNES-family binding store: keyboard keys in keybinds.ini (every
// SNES-family console) and, for "snes", the pad order and pad profiles in
// config.ini.
#include "launcher/model/bindings/launcher_binds_snes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#include "bindings/pad_names.h"
#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/bindings/launcher_binds_store.h"
#include "launcher/model/launcher_ini.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/model/binding_files/lumbra_keybinds.h"

namespace {

// keybinds.ini rows of the controller page's keyboard inputs.
const int kKbIndexSnes[12] = {kLumbraRowUp,   kLumbraRowDown, kLumbraRowLeft, kLumbraRowRight,
                              kLumbraRowA,    kLumbraRowB,    kLumbraRowX,    kLumbraRowY,
                              kLumbraRowL,    kLumbraRowR,    kLumbraRowStart, kLumbraRowSelect};
// The GBA has no X or Y, so the positions after B differ from the SNES table: input 6 is L here
// but X there. An input number means something only together with the table that active_kb_index
// picks.
const int kGbaKbIndex[10] = {kLumbraRowUp, kLumbraRowDown, kLumbraRowLeft, kLumbraRowRight, kLumbraRowA,
                             kLumbraRowB,  kLumbraRowL,    kLumbraRowR,    kLumbraRowStart, kLumbraRowSelect};

// Position in the pad order of each of the controller page's pad inputs (up,
// down, left, right, a, b, x, y, l, r, start, select).
const int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// Listed by position in the pad order, not by the page's input order. Position 6 is the console's
// A and holds the pad's "B", and position 7 is B and holds "A", so the face buttons are crossed by
// letter.
const char* const kDefaultOrder[kSnesPadOrderCount] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight",
                                                       "Back",   "Start",    "B",        "A",
                                                       "Y",      "X",        "Lb",       "Rb"};

// Two spellings of a shoulder button share one label ("Lb" and "L1" both show "L1").
// snes_gamepad_label compares without regard to case and shows a name that is not listed here as
// it stands.
const struct {
  const char* name;
  const char* label;
} kPadLabels[] = {
    {"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"}, {"DpadRight", "D-Pad Right"},
    {"Back", "Back"},       {"Guide", "Guide"},         {"Start", "Start"},         {"L1", "L1"},
    {"Lb", "L1"},           {"R1", "R1"},               {"Rb", "R1"},               {"L2", "L2"},
    {"R2", "R2"},           {"L3", "L3"},               {"R3", "R3"},
};

struct KbTable {
  const int* rows;
  int count;
};

// Every family but the GBA gets the twelve-row table. Callers must keep their input below count,
// since rows is a bare pointer to a static array.
KbTable active_kb_index(const LauncherModel* m) {
  if (launcher_binds_family(m) == kBindFamilyGba) return {kGbaKbIndex, 10};
  return {kKbIndexSnes, 12};
}

// The null test comes first, so the operations that open with this check also return early on a
// null model.
bool is_snes(const LauncherModel* m) { return m && launcher_binds_family(m) == kBindFamilySnes; }

// Takes the index 0 or 1, not the player number 1 or 2; callers that hold a player number subtract
// 1 first.
const char* order_key(int player_index) { return player_index == 1 ? "ControlsP2" : "Controls"; }

std::string profile_section(const char* guid) { return std::string("Controller.") + guid; }

// The player's pad GUID, or null (players 1 and 2 only).
const char* player_guid(const LauncherModel* m, int player) {
  // The store interface allows players up to 8, but the GUID is looked up for two, so the range is
  // tested before the array is indexed. An empty GUID is returned as null, which keeps callers
  // from addressing a section with no pad in its name.
  if (player != 1 && player != 2) return nullptr;
  const char* guid = m->settings.pad_guid[player - 1];
  return guid[0] ? guid : nullptr;
}

// Trims in place: the end is cut by writing a terminator into the buffer, so the text must be
// writable. An item of blanks alone becomes "", which means unbound. The end > item test stops the
// backward walk at the start of the string.
void trim_item(char* item, char** start) {
  while (*item == ' ' || *item == '\t') item++;
  char* end = item + strlen(item);
  while (end > item && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) end--;
  *end = 0;
  *start = item;
}

struct OrderRead {
  const char* key;
  SnesPadOrder* order;
};

// A later line of the key wins, as in the host's reader: each one starts
// again from the default order.
bool read_order_line(const char* key, const char* value, void* ctx) {
  OrderRead* r = (OrderRead*)ctx;
  // Lines of other keys are passed over, so one scan of [GamepadMap] can serve either player.
  if (strcasecmp(key, r->key) != 0) return true;
  for (int i = 0; i < kSnesPadOrderCount; i++) lm_copy(r->order->name[i], kDefaultOrder[i]);
  // The value is const and the split below writes terminators into it, so it works on a copy.
  std::string copy = value;
  char* cursor = copy.data();
  // Stops after twelve items or at the end of the text, whichever comes first. A short list such
  // as "A, B" sets positions 0 and 1 and leaves 2 to 11 at their defaults; items past the twelfth
  // are ignored. An empty item between two commas is stored as "" and unbinds its position.
  for (int n = 0; n < kSnesPadOrderCount && cursor; n++) {
    char* comma = strchr(cursor, ',');
    if (comma) *comma = 0;
    char* item;
    trim_item(cursor, &item);
    lm_copy(r->order->name[n], item);
    cursor = comma ? comma + 1 : nullptr;
  }
  return true;
}

struct ProfileRead {
  const char* key;
  char* out;
  int size;
};

bool read_profile_line(const char* key, const char* value, void* ctx) {
  ProfileRead* r = (ProfileRead*)ctx;
  if (strcasecmp(key, r->key) != 0) return true;
  lm_copy(r->out, (size_t)r->size, value);
  return true;  // a later line of the key wins
}

// Writes what read_order_line splits: names separated by commas, with the blank after each comma
// trimmed on reading. Twelve names of at most 47 characters and eleven separators of 2 come to
// 586, so the cut at 767, which matches the 768-byte buffers the profile is read into, does not
// shorten an order.
std::string join_order(const SnesPadOrder& order) {
  std::string text;
  for (int i = 0; i < kSnesPadOrderCount; i++) {
    if (i) text += ", ";
    text += order.name[i];
  }
  return text.substr(0, 767);
}

bool profile_write(const char* guid, const char* key, const char* value) {
  return launcher_ini_kv_write(launcher_binds_config_path(), profile_section(guid).c_str(), key, value);
}

// --- the store's operations ---

// keybinds.ini in the folder of the keybinds path the game description
// gives (the game's own, beside its executable), else in the working folder.
void snes_load(LauncherModel*) { lumbra_keybinds_init(launcher_binds_keybinds_path(nullptr)); }

void snes_refresh_player(LauncherModel* m, int player) {
  // Players above 2 are dropped here because the label tables are indexed with player - 1 for the
  // two players this store shows.
  if (player != 1 && player != 2) return;
  KbTable t = active_kb_index(m);
  for (int i = 0; i < t.count; i++)
    lb_set_label(m->labels.key[player - 1][i], scancode_label(lumbra_keybinds_get_button(player, t.rows[i])));
  // The pad order in config.ini belongs to the "snes" console; the other families of this store
  // have keyboard labels to fill and nothing more.
  if (!is_snes(m)) return;
  SnesPadOrder controls;
  // The controls come back already in the page's input order, so entry i is the label of input i
  // and needs no further mapping.
  snes_gamepad_read_controls(player - 1, &controls);
  for (int i = 0; i < kSnesPadOrderCount; i++) lb_set_label(m->labels.pad[player - 1][i], snes_gamepad_label(controls.name[i]));
}

void snes_set_key(LauncherModel* m, int player, int input, int code) {
  KbTable t = active_kb_index(m);
  // Inputs 10 and 11 exist on the SNES page but have no row in the GBA table.
  if (input >= t.count) return;
  const int32_t stored = lumbra_keybinds_get_button(player, t.rows[input]);
  lumbra_keybinds_set_button(player, t.rows[input], code);
  // A key the file refused is not kept: the label says what the next start takes.
  if (!lumbra_keybinds_save()) lumbra_keybinds_set_button(player, t.rows[input], stored);
  // The label is read back from the store, not taken from code, so it is right both after a save
  // and after the old key was put back.
  lb_set_label(m->labels.key[player - 1][input], scancode_label(lumbra_keybinds_get_button(player, t.rows[input])));
}

// Kind 0 unbinds the input. Buttons 0 to 14 are taken by name; of the axes, 4 and 5 are taken as
// the left and right trigger, and then only in the positive direction. Anything else, a stick
// movement included, returns without a change.
void snes_set_pad(LauncherModel* m, int player, int input, int kind, int index, int direction) {
  const char* name;
  if (kind == 0) {
    name = "";
  } else if (kind == 1 && index >= 0 && index <= 14) {
    name = pad_config_name(index);
  } else if (kind == 2 && direction >= 0 && (index == 4 || index == 5)) {
    name = pad_config_name(index == 4 ? kPadConfigTriggerL : kPadConfigTriggerR);
  } else {
    return;
  }
  SnesPadOrder order;
  snes_gamepad_read_config_order(player - 1, &order);
  // The page's input is turned into its position in the pad order: A is input 4 and goes to
  // position 6, Start is input 10 and goes to position 5. The whole order is read, changed at that
  // one position and written back, so the other buttons keep their names.
  const int at = kSnesUiToGamepadConfig[input];
  const std::string stored = order.name[at];
  lm_copy(order.name[at], name);
  // A button the file refused is not shown as bound: the label says what the next start takes.
  const bool written = snes_gamepad_write_config_order(player - 1, &order);
  lb_set_label(m->labels.pad[player - 1][input], snes_gamepad_label(written ? name : stored.c_str()));
}

void snes_reset_player(LauncherModel* m, int player) {
  // A full copy, not a pointer: the reset changes the live table, and the old rows are needed if
  // the save fails.
  const LumbraKeybinds before = *lumbra_keybinds_get();
  lumbra_keybinds_reset_player(player);
  // Keys the file refused stay as they are stored.
  if (!lumbra_keybinds_save())
    for (int row = 0; row < kLumbraKeybindRows; row++)
      lumbra_keybinds_set_button(player, row, before.player[player == 2 ? 1 : 0][row]);
  if (is_snes(m)) snes_gamepad_reset_player(player - 1);
}

// The connected pad that is `other`'s: the one with its joystick id, or, with
// no id known, the first with its GUID.
bool is_players_pad(const LauncherModel* m, int other, const LauncherPadInfo& pad) {
  // `other` is an index, 0 or 1. When a joystick id is known it decides alone, so two pads of one
  // model with the same GUID are told apart; the GUID counts only without an id.
  if (m->settings.source[other] != kLauncherSourceGamepad) return false;
  if (m->pads.pad_id[other]) return pad.joystick_id == (uint32_t)m->pads.pad_id[other];
  return m->settings.pad_guid[other][0] && strcmp(pad.guid, m->settings.pad_guid[other]) == 0;
}

// Acts only on a player whose source is a gamepad and who has no GUID yet, so a chosen pad is
// never replaced. It takes the first pad in the list that has a GUID and is not the other
// player's.
void attach_free_pad(LauncherModel* m, int index, const LauncherPadInfo* pads, int count) {
  if (m->settings.source[index] != kLauncherSourceGamepad || m->settings.pad_guid[index][0]) return;
  for (int i = 0; i < count; i++) {
    if (!pads[i].guid[0] || is_players_pad(m, 1 - index, pads[i])) continue;
    launcher_model_set_source(m, index, kLauncherSourceGamepad, (int)pads[i].joystick_id, pads[i].name, pads[i].guid);
    // Comes after the source is set, because the profile is found through the player's GUID in the
    // settings.
    launcher_binds_apply_snes_pad_profile(m, index + 1);
    return;
  }
}

// The connected pad of a player: the one with his joystick id, else the first
// with his GUID that the other player does not hold (two pads of one model
// share a GUID).
const LauncherPadInfo* players_connected_pad(const LauncherModel* m, int index, const LauncherPadInfo* pads,
                                             int count) {
  const char* guid = m->settings.pad_guid[index];
  // Both the id and the GUID must match, so an id that now belongs to a different pad is not
  // accepted.
  for (int i = 0; i < count; i++)
    if (m->pads.pad_id[index] && pads[i].joystick_id == (uint32_t)m->pads.pad_id[index] &&
        strcmp(pads[i].guid, guid) == 0)
      return &pads[i];
  for (int i = 0; i < count; i++)
    if (strcmp(pads[i].guid, guid) == 0 && !is_players_pad(m, 1 - index, pads[i])) return &pads[i];
  return nullptr;
}

}  // namespace

// Filled by position, so the entries must follow the member order of LauncherBindStore. The null
// entries are the key slot, the field, the camera and the Zapper operations, which this store does
// not offer.
const LauncherBindStore kSnesFamilyBindStore = {
    snes_load, snes_refresh_player, snes_set_key, nullptr, nullptr, snes_set_pad, snes_reset_player,
    nullptr,   nullptr,             nullptr,      nullptr,
};

void snes_gamepad_read_config_order(int player_index, SnesPadOrder* order) {
  if (!order) return;
  // The defaults go in before the scan, so a file without the player's key still yields a complete
  // order.
  for (int i = 0; i < kSnesPadOrderCount; i++) lm_copy(order->name[i], kDefaultOrder[i]);
  OrderRead r = {order_key(player_index), order};
  launcher_ini_scan(launcher_binds_config_path(), "GamepadMap", kIniScanCutValueAtHash, read_order_line, &r);
}

bool snes_gamepad_write_config_order(int player_index, const SnesPadOrder* order) {
  if (!order) return false;
  return launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", order_key(player_index),
                               join_order(*order).c_str());
}

// Writes the default names out as an ordinary order instead of removing the key.
bool snes_gamepad_reset_player(int player_index) {
  SnesPadOrder order;
  for (int i = 0; i < kSnesPadOrderCount; i++) lm_copy(order.name[i], kDefaultOrder[i]);
  return snes_gamepad_write_config_order(player_index, &order);
}

void snes_gamepad_read_controls(int player_index, SnesPadOrder* controls) {
  if (!controls) return;
  SnesPadOrder order;
  snes_gamepad_read_config_order(player_index, &order);
  // Turns file order into page order: with the defaults, input 4 (A) reads position 6 and gets
  // "B", and input 11 (Select) reads position 4 and gets "Back".
  for (int k = 0; k < kSnesPadOrderCount; k++) lm_copy(controls->name[k], order.name[kSnesUiToGamepadConfig[k]]);
}

// May return the pointer it was given, so the result must not outlive the name passed in.
const char* snes_gamepad_label(const char* name) {
  if (!name || !name[0]) return "(unbound)";
  for (const auto& l : kPadLabels)
    if (strcasecmp(name, l.name) == 0) return l.label;
  return name;
}

bool snes_profile_get(const char* guid, const char* key, char* out, int size) {
  if (!out || size <= 0) return false;
  // Cleared before the other checks, so a caller that ignores the result still finds an empty
  // string after a failure.
  out[0] = 0;
  if (lm_empty(guid) || !key) return false;
  ProfileRead r = {key, out, size};
  launcher_ini_scan(launcher_binds_config_path(), profile_section(guid).c_str(), kIniScanSemicolonComments,
                    read_profile_line, &r);
  return out[0] != 0;
}

// A null list counts as no pads, and saved profile names are still filled in. Player 1 is served
// first; the pad he takes then counts as held when player 2 looks for one.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherPadInfo* pads, int count) {
  if (!is_snes(m)) return;
  if (!pads) count = 0;
  if (count > 0) {
    attach_free_pad(m, 0, pads, count);
    attach_free_pad(m, 1, pads, count);
  }
  for (int index = 0; index < 2; index++) {
    const char* guid = player_guid(m, index + 1);
    if (m->settings.source[index] != kLauncherSourceGamepad || !guid) continue;
    char name[64];
    // A name stored in the profile goes before the device's own name. Without one, the connected
    // pad supplies the name and its id, and pad_index is set one above the id: id 3 gives 4.
    if (snes_profile_get(guid, "Name", name, sizeof name)) {
      lm_copy(m->pads.pad_name[index], name);
    } else if (const LauncherPadInfo* pad = players_connected_pad(m, index, pads, count)) {
      lm_copy(m->pads.pad_name[index], pad->name);
      m->pads.pad_id[index] = (int)pad->joystick_id;
      m->settings.pad_index[index] = (int)pad->joystick_id + 1;
    }
  }
}

void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player) {
  if (!is_snes(m)) return;
  const char* guid = player_guid(m, player);
  if (!guid) return;
  char value[768];
  // An empty or absent Controls leaves the player's current line in [GamepadMap] as it is.
  if (snes_profile_get(guid, "Controls", value, sizeof value))
    launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", order_key(player - 1), value);
  // A missing deadzone becomes 10. A stored "150" is held to 100, and text that is no number reads
  // as 0.
  m->settings.deadzone[player - 1] =
      snes_profile_get(guid, "Deadzone", value, sizeof value) ? lm_clamp(atoi(value), 0, 100) : 10;
  if (snes_profile_get(guid, "Name", value, sizeof value)) lm_copy(m->pads.pad_name[player - 1], value);
  // Comes last, since the pad labels are read from the [GamepadMap] line written above.
  reload_player_display(m, player);
}

void launcher_binds_save_snes_gamepad(LauncherModel* m, int player) {
  if (!is_snes(m)) return;
  const char* guid = player_guid(m, player);
  if (!guid) return;
  SnesPadOrder order;
  // The order is taken from config.ini, not from the labels, so the profile receives the button
  // names and not their display texts.
  snes_gamepad_read_config_order(player - 1, &order);
  profile_write(guid, "Controls", join_order(order).c_str());
  char deadzone[16];
  snprintf(deadzone, sizeof deadzone, "%d", lm_clamp(m->settings.deadzone[player - 1], 0, 100));
  profile_write(guid, "Deadzone", deadzone);
  const char* name = m->pads.pad_name[player - 1];
  // An empty name is not written, so a name already in the profile survives.
  if (name[0]) profile_write(guid, "Name", name);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name) {
  if (!is_snes(m)) return;
  const char* guid = player_guid(m, player);
  std::string clean = launcher_ini_clean(name);
  if (!guid || clean.empty()) return;
  profile_write(guid, "Name", clean.c_str());
  profile_write(guid, "NameCustom", "1");
  lm_copy(m->pads.pad_name[player - 1], clean.c_str());
}

// Empty values read as absent in snes_profile_get, so the profile no longer counts as existing,
// and applying it later keeps the current order and sets the deadzone to 10. The player's line in
// [GamepadMap] is not touched.
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player) {
  if (!is_snes(m)) return;
  const char* guid = player_guid(m, player);
  if (!guid) return;
  profile_write(guid, "Controls", "");
  profile_write(guid, "Name", "");
  profile_write(guid, "NameCustom", "0");
  profile_write(guid, "Deadzone", "");
}

// A profile with nothing but a Deadzone does not count as one.
int launcher_binds_snes_profile_exists(const LauncherModel* m, int player) {
  if (!is_snes(m)) return 0;
  const char* guid = player_guid(m, player);
  char value[768];
  if (!guid) return 0;
  return snes_profile_get(guid, "Controls", value, sizeof value) || snes_profile_get(guid, "Name", value, sizeof value);
}
