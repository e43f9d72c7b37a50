/*
 * Changes the input part of a LauncherModel: each player's device and pad mode, mouse and gyro
 * options, and the capture of new bindings. Device changes store the source first and then let the
 * pad mode follow it. A capture is armed by a begin function, which records the wanted input in
 * `m->capture`; a set_captured function then files the code under the player in `m->player` or
 * under an assist shortcut. The capture stays armed until it is cancelled, replaced or, in
 * map-all, run to its end. Player arguments are clamped to 0..7, and a null model is tolerated by
 * the public functions.
 */
#include "launcher/model/settings/launcher_model_input.h"

#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"

namespace {

const char* const kSrcNames[3] = {"None", "Keyboard", "Gamepad"};

const char* const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B",
                                      "X",  "Y",    "L",    "R",     "Start", "Select"};

// The order is the hotkey index. The count 18 is repeated in launcher_hotkey_name and
// launcher_model_begin_hk_capture, so all three must change together.
const char* const kHotkeyNames[18] = {
    "Fullscreen",        "Reset",       "Pause",         "Pause (dimmed)",   "Fast-forward",
    "Window bigger",     "Window smaller", "Volume up",  "Volume down",      "FPS readout",
    "Toggle renderer",   "Solar level up", "Solar level down", "Resume live solar", "Rewind",
    "Save states menu",  "Open launcher", "Fast-forward toggle",
};

// True means the table has at least one entry, which lets callers fall back to pad_modes[0].
bool has_mode_table(const LauncherModel* m) {
  return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
}

bool modes_per_player(const LauncherModel* m) {
  return m->info.desc.pad_modes_offered && m->info.desc.pad_mode_per_player;
}

// Modes are matched by id, not by position, so ids need not run from zero.
bool mode_listed(const LauncherSystemProfile* p, int mode) {
  for (int i = 0; i < p->pad_mode_count; i++)
    if (p->pad_modes[i].id == mode) return true;
  return false;
}

// Keyboard players play digital and pad players analog, on consoles whose
// pad modes are the built-in pair.
void mode_follows_source(LauncherModel* m, int player) {
  // With a mode table the ids belong to the console, so the built-in pair must not be written over
  // them. A source of none leaves the mode as it was.
  if (!modes_per_player(m) || has_mode_table(m)) return;
  int source = m->settings.source[player];
  if (source == kLauncherSourceKeyboard) m->settings.pad_mode[player] = kLauncherPadModeDigital;
  if (source == kLauncherSourceGamepad) m->settings.pad_mode[player] = kLauncherPadModeAnalog;
}

void clear_pad(LauncherModel* m, int player) {
  m->pads.pad_id[player] = 0;
  m->pads.pad_name[player][0] = 0;
  // Zero stands for no pad here, because launcher_model_set_source stores the pad id plus one.
  m->settings.pad_index[player] = 0;
  m->settings.pad_guid[player][0] = 0;
}

// Inputs a capture may address: the console's button count (at most 24), or
// the SNES 12 without a profile.
int capture_inputs(const LauncherModel* m) { return m->profile ? lm_clamp(m->profile->button_count, 0, 24) : 12; }

// Decides whether map-all listens to the pad or the keyboard. A gamepad source alone is not
// enough: cycling the source stores no GUID, so such a player gets key captures unless an earlier
// GUID is still there.
bool on_gamepad_with_guid(const LauncherModel* m) {
  return m->settings.source[m->player] == kLauncherSourceGamepad && m->settings.pad_guid[m->player][0];
}

bool is_psx(const LauncherModel* m) { return m->profile && m->profile->key && strcmp(m->profile->key, "psx") == 0; }

}  // namespace

// Repairs all eight modes in one of three ways: the fixed mode when players have no choice, the
// console's table when there is one, or else the built-in pair.
void launcher_model_validate_pad_modes(LauncherModel* m) {
  if (!m) return;
  const RecompLauncherCGameDesc& d = m->info.desc;
  RecompLauncherCSettings& s = m->settings;
  const LauncherSystemProfile* p = m->profile;
  bool table = has_mode_table(m);
  for (int player = 0; player < 8; player++) {
    int& mode = s.pad_mode[player];
    if (!d.pad_mode_per_player) {
      mode = d.fixed_pad_mode;
    } else if (table) {
      // An id the table does not list becomes the table's first mode.
      if (!mode_listed(p, mode)) mode = p->pad_modes[0].id;
    } else {
      // Zero counts as unset and becomes analog. The keyboard test comes second so that a keyboard
      // player ends up digital either way.
      if (mode == 0) mode = kLauncherPadModeAnalog;
      if (s.source[player] == kLauncherSourceKeyboard) mode = kLauncherPadModeDigital;
    }
  }
}

void launcher_model_set_source(LauncherModel* m, int player, int source, int pad_id, const char* name,
                               const char* guid) {
  if (!m) return;
  player = lm_clamp(player, 0, 7);
  source = lm_clamp(source, 0, 2);
  m->settings.source[player] = source;
  if (source == kLauncherSourceGamepad) {
    m->pads.pad_id[player] = pad_id;
    // Stored one higher than the id, so pad 0 becomes 1 and stays distinct from the 0 that
    // clear_pad writes.
    m->settings.pad_index[player] = pad_id + 1;
    lm_copy(m->pads.pad_name[player], name ? name : "Gamepad");
    lm_copy(m->settings.pad_guid[player], guid);
  } else {
    clear_pad(m, player);
  }
  // Runs last because it reads the source just stored.
  mode_follows_source(m, player);
}

// Changes only the source and the mode that follows it. The pad's id, name and GUID are neither
// set nor cleared, unlike in launcher_model_set_source. A source outside the cycle goes to none.
void launcher_model_cycle_player_src(LauncherModel* m, int player) {
  if (!m) return;
  player = lm_clamp(player, 0, 7);
  int& source = m->settings.source[player];
  source = source == kLauncherSourceNone       ? kLauncherSourceKeyboard
           : source == kLauncherSourceKeyboard ? kLauncherSourceGamepad
                                               : kLauncherSourceNone;
  mode_follows_source(m, player);
}

// Puts player 1 on the keyboard even when `on` is zero; the argument decides only whether the
// mouse joins in. Passing 0 therefore gives a plain keyboard player, not the previous device.
void launcher_model_set_mouse_source(LauncherModel* m, int on) {
  if (!m || !m->info.desc.mouse_offered) return;
  m->settings.source[0] = kLauncherSourceKeyboard;
  clear_pad(m, 0);
  mode_follows_source(m, 0);
  m->settings.mouse_enabled = on != 0;
}

// Every player keeps his own pad mode: the settings block has eight and the
// controller panel offers each player's.
void launcher_model_set_pad_mode(LauncherModel* m, int player, int mode) {
  if (!m || !modes_per_player(m)) return;
  player = lm_clamp(player, 0, 7);
  int& stored = m->settings.pad_mode[player];
  if (has_mode_table(m)) {
    // An unlisted id is ignored and the stored mode stays.
    if (mode_listed(m->profile, mode)) stored = mode;
  } else if (mode == kLauncherPadModeDigital) {
    // Digital is accepted from any source. Other modes are dropped for a keyboard player, and
    // otherwise clamped into the pair: 0 becomes analog and 5 becomes digital.
    stored = mode;
  } else if (m->settings.source[player] != kLauncherSourceKeyboard) {
    stored = lm_clamp(mode, kLauncherPadModeAnalog, kLauncherPadModeDigital);
  }
}

// Starts from the console's button count and replaces it with the input count of the stored mode.
// If the table does not list that mode, the button count stands.
int launcher_model_active_button_count(const LauncherModel* m, int player) {
  if (!m) return 0;
  const LauncherSystemProfile* p = m->profile;
  if (!p) return 12;
  int count = p->button_count;
  if (has_mode_table(m)) {
    int mode = m->settings.pad_mode[lm_clamp(player, 0, 7)];
    for (int i = 0; i < p->pad_mode_count; i++)
      if (p->pad_modes[i].id == mode) count = p->pad_modes[i].input_count;
  }
  return lm_clamp(count, 0, 24);
}

// The result may point into the model, so it is valid only until the pad's name or GUID changes.
const char* launcher_model_player_src_label(const LauncherModel* m, int player) {
  if (!m) return kSrcNames[0];
  player = lm_clamp(player, 0, 7);
  int source = m->settings.source[player];
  if (source == kLauncherSourceKeyboard) {
    if (player == 0 && m->info.desc.mouse_offered && m->settings.mouse_enabled) return "Keyboard + Mouse";
    return kSrcNames[1];
  }
  if (source == kLauncherSourceGamepad) {
    const char* name = m->pads.pad_name[player];
    // "Gamepad" is the placeholder stored when no name was given, so a GUID is preferred over it.
    if (name[0] && strcmp(name, "Gamepad") != 0) return name;
    if (m->settings.pad_guid[player][0]) return m->settings.pad_guid[player];
    return kSrcNames[2];
  }
  return kSrcNames[0];
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value) {
  // Limits the value to 0.01..0.5, so 0.75 is stored as 0.5.
  if (!m) return;
  m->settings.mouse_sensitivity = value < 0.01f ? 0.01f : value > 0.5f ? 0.5f : value;
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
  if (m) m->settings.mouse_invert_x = !m->settings.mouse_invert_x;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
  if (m) m->settings.mouse_invert_y = !m->settings.mouse_invert_y;
}

void launcher_model_set_mouse_bind(LauncherModel* m, int button, int code) {
  if (!m || button < 0 || button > 2) return;
  m->settings.mouse_bind[button] = code < 0 ? -1 : code;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value) {
  // Ignored unless the game offers gyro; otherwise held within 0.25..4.
  if (!m || !m->info.desc.gyro_offered) return;
  m->settings.gyro_sensitivity = value < 0.25f ? 0.25f : value > 4.0f ? 4.0f : value;
}

const char* launcher_button_name(int i) { return i >= 0 && i < 12 ? kButtonNames[i] : "?"; }
const char* launcher_hotkey_name(int i) { return i >= 0 && i < 18 ? kHotkeyNames[i] : "?"; }

// Arms a key capture for one button and clears the other capture kinds, so that the next input has
// one meaning. The map-all fields are left alone, which lets the sequence call this for each step.
// A refused input leaves a running capture unchanged.
void launcher_model_begin_capture(LauncherModel* m, int input) {
  if (!m || input < 0 || input >= capture_inputs(m)) return;
  LauncherCaptureState& c = m->capture;
  c.armed = true;
  c.input = input;
  c.slot = 0;
  c.started = true;
  c.pad = false;
  c.assist = false;
  c.hotkey = false;
  c.camera = false;
}

void launcher_model_begin_capture_slot(LauncherModel* m, int input, int slot) {
  // The range is checked here as well because begin_capture reports no failure; without it, a
  // refused input would still change the slot of a running capture.
  if (!m || input < 0 || input >= capture_inputs(m)) return;
  launcher_model_begin_capture(m, input);
  // Set afterwards, since begin_capture resets the slot to 0. Anything but 1 means the first slot.
  m->capture.slot = slot == 1 ? 1 : 0;
}

void launcher_model_begin_pad_capture(LauncherModel* m, int input) {
  if (!m) return;
  if (input >= 0 && input < capture_inputs(m)) {
    launcher_model_begin_capture(m, input);
    // begin_capture clears this flag, so it has to be set after the call.
    m->capture.pad = true;
  } else if (m->capture.armed) {
    m->capture.pad = true;
  }
}

void launcher_model_begin_assist_capture(LauncherModel* m, int shortcut, int pad) {
  if (!m || shortcut < 0 || shortcut >= m->info.desc.assist_shortcut_count) return;
  LauncherCaptureState& c = m->capture;
  c.armed = true;
  c.assist = true;
  c.pad = pad != 0;
  // For assist captures `input` holds a shortcut index, not a button; the `assist` flag tells the
  // set_captured functions which table it indexes.
  c.input = shortcut;
  c.slot = 0;
}

// Takes a key only while a non-pad capture is armed, so a key pressed during a pad capture is
// dropped.
void launcher_model_set_captured_key(LauncherModel* m, int code) {
  if (!m || !m->capture.armed || m->capture.pad) return;
  int input = m->capture.input;
  if (input < 0) return;
  // Arming is limited by the console's button count but storing by the player's current mode. With
  // 24 buttons and a 14-input mode, input 20 can be armed but its code is not stored.
  if (m->capture.assist) {
    if (input < m->info.desc.assist_shortcut_count) m->settings.assist_keys[input] = code;
  } else if (input < launcher_model_active_button_count(m, m->player)) {
    m->settings.key_binds[m->player][input] = code;
  }
}

// The pad counterpart of launcher_model_set_captured_key: it accepts a code only when the armed
// capture is a pad capture, and applies the same limits.
void launcher_model_set_captured_pad(LauncherModel* m, int code) {
  if (!m || !m->capture.armed || !m->capture.pad) return;
  int input = m->capture.input;
  if (input < 0) return;
  if (m->capture.assist) {
    if (input < m->info.desc.assist_shortcut_count) m->settings.assist_pads[input] = code;
  } else if (input < launcher_model_active_button_count(m, m->player)) {
    m->settings.pad_binds[m->player][input] = code;
  }
}

int launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int entry, int button) {
  if (button < 0 || button >= 32) return 0;
  // Without a model no entry can be the chord shortcut, so the plain code is returned. For button
  // 3 the plain code is 4 and the chord code is 1000 + 8 = 1008.
  int chord = m ? m->info.chord_shortcut : -1;
  if (chord >= 0 && entry == chord) {
    // 1000 plus the button's bit must stay a positive 32-bit code.
    if (button > 30) return 0;
    return 1000 + (1 << button);
  }
  return button + 1;
}

void launcher_model_begin_map_all(LauncherModel* m) {
  if (!m || !is_psx(m)) return;
  LauncherCaptureState& c = m->capture;
  // Set before the first capture starts; begin_capture does not touch the map-all fields, so they
  // survive it.
  c.map_all = true;
  c.map_all_pad = false;
  c.map_all_step = 0;
  bool inputs = m->profile->button_count > 0;
  if (on_gamepad_with_guid(m)) {
    c.pad = true;
    c.assist = false;
    if (inputs) launcher_model_begin_pad_capture(m, 0);
  } else if (inputs) {
    launcher_model_begin_capture(m, 0);
  }
}

void launcher_model_map_all_advance(LauncherModel* m) {
  if (!m || !m->capture.map_all) return;
  LauncherCaptureState& c = m->capture;
  // Counted up before the table is read, so the order table is used for steps 1 to 23. The first
  // step was armed directly with input 0 by launcher_model_begin_map_all.
  c.map_all_step++;
  if (c.map_all_step >= 24) {
    c.map_all = false;
    c.map_all_step = 0;
    c.armed = false;
    c.pad = false;
    return;
  }
  int input = kPsxGamepadBindOrder[c.map_all_step];
  // The device is looked up again at every step, so changing the player's source midway changes
  // what the next step listens for.
  if (on_gamepad_with_guid(m)) {
    c.map_all_pad = true;
    launcher_model_begin_pad_capture(m, input);
  } else {
    c.map_all_pad = false;
    launcher_model_begin_capture(m, input);
    // Needed when begin_capture refuses the input, because it then returns before clearing the
    // hotkey flag.
    c.hotkey = false;
  }
}

// Ends button, assist and map-all captures. Hotkey and camera captures have their own cancel
// functions and are not affected. The old input index stays but is not used while disarmed.
void launcher_model_cancel_capture(LauncherModel* m) {
  if (!m) return;
  LauncherCaptureState& c = m->capture;
  c.armed = false;
  c.pad = false;
  c.assist = false;
  c.map_all = false;
  c.map_all_pad = false;
  c.map_all_step = 0;
}

// Replaces a running button or camera capture, so a press cannot be taken for two purposes.
void launcher_model_begin_hk_capture(LauncherModel* m, int hotkey) {
  if (!m || hotkey < 0 || hotkey >= 18) return;
  m->capture.armed = false;
  m->capture.camera = false;
  m->capture.hotkey = true;
  m->capture.hotkey_index = hotkey;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
  if (m) m->capture.hotkey = false;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int key) {
  if (!m || key < 0 || key >= 12) return;
  m->capture.armed = false;
  m->capture.pad = false;
  m->capture.hotkey = false;
  m->capture.camera = true;
  m->capture.camera_index = key;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
  if (m) m->capture.camera = false;
}

void launcher_model_reset_player_bindings(LauncherModel* m, int player) {
  // Without loaded defaults there is nothing to restore, so the current bindings are kept.
  if (!m || !m->info.desc.binds_in_model || !m->has_defaults) return;
  player = lm_clamp(player, 0, 7);
  // The size is that of one player's row, so the other players' bindings are untouched.
  memcpy(m->settings.key_binds[player], m->defaults.key_binds[player], sizeof m->settings.key_binds[player]);
  memcpy(m->settings.pad_binds[player], m->defaults.pad_binds[player], sizeof m->settings.pad_binds[player]);
}

// Restores from the model's own assist defaults, not from the default settings, so `has_defaults`
// plays no part. The lengths come from the settings arrays; the default arrays must be at least
// that large.
void launcher_model_reset_assist_bindings(LauncherModel* m) {
  if (!m) return;
  memcpy(m->settings.assist_keys, m->assist_default_keys, sizeof m->settings.assist_keys);
  memcpy(m->settings.assist_pads, m->assist_default_pads, sizeof m->settings.assist_pads);
}

int launcher_model_netplay_room_max_players(const LauncherModel* m, int lan) {
  if (!m) return 2;
  const RecompLauncherCGameDesc& d = m->info.desc;
  int room = d.player_count > 0 ? d.player_count : 2;
  const RecompLauncherCNetplayCallbacks* t = d.netplay;
  if (m->info.netplay_on && t && t->room_max_players) {
    int cap = t->room_max_players(t->user_data, lan ? 1 : 0);
    // An answer below 2 is ignored in favour of the game's player count. For a 4-player game, an
    // answer of 1 gives 4 seats, while 12 is clamped to 8.
    if (cap >= 2) room = cap;
  }
  return lm_clamp(room, 2, 8);
}

// Codes are matched exactly, and null is returned for an unknown, empty or null one, so callers
// must test the result. `guest` matters only for "relay_unavailable".
const char* launcher_model_relay_error_text(const char* code, int guest) {
  if (!code || !code[0]) return nullptr;
  if (strcmp(code, "ice_not_connected") == 0)
    return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
           "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the "
           "host.";
  if (strcmp(code, "host_relay_unproven") == 0)
    return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
           "connected, then press Play again.";
  if (strcmp(code, "host_relay_spectators") == 0)
    return "A match carried by the host can't include spectators. Remove them and press Play again.";
  if (strcmp(code, "relay_unavailable") == 0)
    return guest ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to "
                   "show connected and remove any spectators."
                 : "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
                   "found. Check port forwarding/UPnP and remove any spectators.";
  return nullptr;
}
