// The front end's event pump: quit requests, the raw capture of keys, mouse
// buttons and pad inputs while the pages have armed a binding, hotkey or
// camera capture, and the once-per-frame pad checks of a running capture.
#include <SDL3/SDL.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/platform/window/launcher_input.h"
#include "launcher/ui/shell/front_end.h"
#include "launcher/ui/shell/pad_labels.h"

namespace {

constexpr int kAxisThreshold = 20000;
// The D-pad buttons a PlayStation pad capture of entries 0..3 waits for.
constexpr int kExpect[4] = {11, 12, 13, 14};

bool s_pad_nav_armed = false;

bool profile_is(const LauncherModel* m, const char* key) {
  return m->profile && m->profile->key && strcmp(m->profile->key, key) == 0;
}

int key_slots(const LauncherModel* m) { return m->profile && m->profile->key_slots > 1 ? m->profile->key_slots : 1; }

bool any_capture(const LauncherModel* m) { return m->capture.armed || m->capture.hotkey || m->capture.camera; }

// After a stored binding: the next input of map-all, or the end of the capture.
void capture_stored(LauncherModel* m) {
  if (m->capture.map_all)
    launcher_model_map_all_advance(m);
  else
    launcher_model_cancel_capture(m);
}

// The pad allowed to answer a pad capture: the player's bound pad, else the
// connected pad with the player's GUID; 0 when none.
SDL_JoystickID answering_pad(const LauncherModel* m) {
  const int player = m->player;
  if (m->pads.pad_id[player]) return (SDL_JoystickID)m->pads.pad_id[player];
  const char* guid = m->settings.pad_guid[player];
  if (m->settings.source[player] != kLauncherSourceGamepad || !guid[0]) return 0;
  for (int i = 0; i < g_pad_count; i++)
    if (strcmp(g_pads[i].guid, guid) == 0) return g_pads[i].joystick_id;
  return 0;
}

void unbind(LauncherModel* m) {
  LauncherCaptureState& c = m->capture;
  if (c.camera) {
    launcher_binds_set_camera(m, c.camera_index, 0);
    launcher_model_cancel_camera_capture(m);
    return;
  }
  if (c.hotkey) {
    launcher_binds_set_hotkey(m, c.hotkey_index, 0, 0);
    launcher_model_cancel_hk_capture(m);
    return;
  }
  const int player = m->player + 1;
  if (c.assist) {
    if (c.pad)
      launcher_model_set_captured_pad(m, 0);
    else
      launcher_model_set_captured_key(m, 0);
  } else if (c.pad) {
    launcher_binds_set_pad_button(m, player, c.input, 0, 0, 0);
  } else if (key_slots(m) > 1) {
    if (profile_is(m, "psx"))
      launcher_binds_set_button_slot(m, player, c.input, c.slot, 0);
    else
      launcher_binds_set_field(m, player, c.input, c.slot, 0, -1);
  } else {
    launcher_binds_set_button(m, player, c.input, 0);
  }
  capture_stored(m);
}

// An assist shortcut bound to the pad, for games whose bindings live in the model.
void capture_assist_pad(LauncherModel* m, const SDL_Event* e) {
  if (e->type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
    const int value = e->gaxis.value;
    if (abs(value) < kAxisThreshold) return;
    launcher_model_set_captured_pad(m, 100 + 2 * e->gaxis.axis + (value > 0 ? 1 : 0));
    launcher_model_cancel_capture(m);
  } else if (e->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    const int button = e->gbutton.button;
    uint32_t held = launcher_input_gamepad_button_mask(e->gbutton.which);
    if (button < 32) held |= 1u << button;
    int code;
    if (std::popcount(held) >= 2) {
      code = 1000 + (int)held;
    } else {
      // Select alone is the modifier of single-button shortcuts, not one itself.
      if (strcmp(settings_pad_button_label(button), "select") == 0) return;
      code = launcher_model_assist_pad_button_capture_binding(m, m->capture.input, button);
    }
    launcher_model_set_captured_pad(m, code);
    launcher_model_cancel_capture(m);
  }
}

SDL_JoystickID event_pad(const SDL_Event* e) {
  switch (e->type) {
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: return e->gaxis.which;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP: return e->gbutton.which;
    default: return 0;
  }
}

void capture_pad(LauncherModel* m, const SDL_Event* e) {
  const SDL_JoystickID from = event_pad(e);
  if (!from) return;
  const SDL_JoystickID answering = answering_pad(m);
  if (answering ? from != answering : profile_is(m, "psx") || profile_is(m, "n64")) return;
  LauncherCaptureState& c = m->capture;
  if (c.wait_for_rest) {
    if (launcher_input_gamepad_at_rest(from)) c.wait_for_rest = false;
    return;
  }
  const bool psx = profile_is(m, "psx");
  const int player = m->player + 1;
  if (e->type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
    const int value = e->gaxis.value, axis = e->gaxis.axis;
    if (abs(value) < kAxisThreshold) return;
    if (psx && axis <= 3 && (c.input < 16 || c.input > 23)) return;
    launcher_binds_set_pad_button(m, player, c.input, 2, axis, value > 0 ? 1 : -1);
    capture_stored(m);
  } else if (e->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    const int button = e->gbutton.button;
    if (psx && c.input <= 3 && button != 11 + c.input) return;
    if (psx && c.input >= 4 && button >= 11 && button <= 14) return;
    launcher_binds_set_pad_button(m, player, c.input, 1, button, 0);
    capture_stored(m);
  }
}

void capture_keyboard(LauncherModel* m, const SDL_Event* e) {
  LauncherCaptureState& c = m->capture;
  const int player = m->player + 1;
  const bool slotted = key_slots(m) > 1;
  if (e->type == SDL_EVENT_MOUSE_BUTTON_DOWN) {
    const int button = e->button.button;
    if (button < 1 || button > 5 || !slotted || !c.mouse) return;
    launcher_binds_set_button_slot(m, player, c.input, c.slot, 512 + button);
    capture_stored(m);
    return;
  }
  if (e->type != SDL_EVENT_KEY_DOWN || (e->key.repeat && c.map_all)) return;
  const int code = (int)e->key.scancode;
  if (c.assist && m->info.desc.binds_in_model)
    launcher_model_set_captured_key(m, code);
  else if (slotted && profile_is(m, "n64"))
    launcher_binds_set_field(m, player, c.input, c.slot, 1, code);
  else if (slotted)
    launcher_binds_set_button_slot(m, player, c.input, c.slot, code);
  else
    launcher_binds_set_button(m, player, c.input, code);
  capture_stored(m);
}

bool is_modifier(SDL_Scancode code) { return code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI; }

}  // namespace

bool launcher_pad_nav_armed() { return s_pad_nav_armed; }
void launcher_set_pad_nav_armed(bool armed) { s_pad_nav_armed = armed; }

bool launcher_capture_event(LauncherModel* m, const SDL_Event* e) {
  if (!m || !e || !any_capture(m)) return false;
  LauncherCaptureState& c = m->capture;
  const bool key_down = e->type == SDL_EVENT_KEY_DOWN;
  if (key_down && e->key.scancode == SDL_SCANCODE_ESCAPE) {
    launcher_model_cancel_capture(m);
    launcher_model_cancel_hk_capture(m);
    launcher_model_cancel_camera_capture(m);
    // Auto Map would otherwise arm its next input at once: the page never
    // sees this Escape.
    s_automap_i = -1;
    return true;
  }
  if (key_down && e->key.scancode == SDL_SCANCODE_BACKSPACE) {
    if (!e->key.repeat) unbind(m);
    return true;
  }
  if (c.camera) {
    if (key_down) {
      launcher_binds_set_camera(m, c.camera_index, (int)e->key.scancode);
      launcher_model_cancel_camera_capture(m);
    }
    return true;
  }
  if (c.hotkey && !c.armed) {
    if (key_down && !is_modifier(e->key.scancode)) {
      launcher_binds_set_hotkey(m, c.hotkey_index, (int)e->key.key, (int)e->key.mod);
      launcher_model_cancel_hk_capture(m);
    }
    return true;
  }
  if (!c.armed) return true;
  if (c.assist && c.pad) {
    if (m->info.desc.binds_in_model) capture_assist_pad(m, e);
  } else if (c.pad) {
    capture_pad(m, e);
  } else {
    capture_keyboard(m, e);
  }
  return true;
}

void launcher_front_end_pads(LauncherModel* m) {
  LauncherCaptureState& c = m->capture;
  if (!c.armed || !c.pad) return;
  const uint32_t bound = (uint32_t)m->pads.pad_id[m->player];
  if (c.wait_for_rest) {
    if (bound && launcher_input_gamepad_at_rest(bound)) c.wait_for_rest = false;
    return;
  }
  // A PlayStation D-pad entry takes its direction straight from the held
  // buttons: some pads report the D-pad as a hat that sends no button event.
  if (c.input < 0 || c.input > 3 || !profile_is(m, "psx") || !bound) return;
  const int button = kExpect[c.input];
  if (!(launcher_input_gamepad_button_mask(bound) & (1u << button))) return;
  launcher_binds_set_pad_button(m, m->player + 1, c.input, 1, button, 0);
  capture_stored(m);
}

bool launcher_front_end_pad_nav(const LauncherFrontEnd* fe, const LauncherModel* m) {
  if (fe->prep.job.running || any_capture(m) || s_automap_i >= 0) return false;
  return s_pad_nav_armed;
}

void launcher_front_end_event(LauncherFrontEnd* fe, LauncherModel* m, LauncherPlatform* p, const SDL_Event* event) {
  SDL_Event e = *event;
  // Mouse positions in logical units where the window is in pixels.
  if (p->coord_scale != 1.f && p->coord_scale > 0.f) {
    const float s = p->coord_scale;
    if (e.type == SDL_EVENT_MOUSE_MOTION) {
      e.motion.x /= s;
      e.motion.y /= s;
      e.motion.xrel /= s;
      e.motion.yrel /= s;
    } else if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN || e.type == SDL_EVENT_MOUSE_BUTTON_UP) {
      e.button.x /= s;
      e.button.y /= s;
    } else if (e.type == SDL_EVENT_MOUSE_WHEEL) {
      e.wheel.mouse_x /= s;
      e.wheel.mouse_y /= s;
    }
  }
  const bool forward = fe->forward_event != nullptr;
  const bool quit = e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED;
  if (fe->prep.job.running) {
    // A commit is never interrupted: the window closes once it has ended.
    if (quit) fe->prep.close_when_done = true;
    if (forward) fe->forward_event(&e);
    return;
  }
  if (quit && m->job.running) {
    // A job half done leaves the tree at odds with the settings (sources
    // generated for a ROM no file remembers): the window closes once the job
    // has ended.
    m->job.close_when_done = true;
    return;
  }
  if (quit) p->quit_requested = true;
  if (launcher_capture_event(m, &e)) return;
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.type == SDL_EVENT_JOYSTICK_BUTTON_DOWN) s_pad_nav_armed = true;
  if (forward) fe->forward_event(&e);
}
