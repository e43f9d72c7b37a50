/*
 * Turns a player's pad GUID, joystick id and display name into pad profiles, and keeps the model
 * in step with the pad file. Name helpers pick a usable name, which saving writes to the file and
 * copies back to the model. Forgetting a pad deletes its profile, moves its holders to the
 * keyboard and then refreshes the labels, in that order. The layout and path come from the caller,
 * which lets several consoles share the code. Player indices are used unchecked and must be 0-7.
 */
#include "launcher/model/bindings/launcher_binds_pads.h"

#include <cstdio>
#include <cstring>

#include <string>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/launcher_ini.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/model/binding_files/lum_pad_binds.h"

bool lb_placeholder_name(const char* name) { return !name || !name[0] || strcmp(name, "Gamepad") == 0; }

// The length tests keep len - 8 from wrapping below zero. A GUID of exactly 8 characters is shown
// whole after the ellipsis, whose three UTF-8 bytes are spelled as escapes.
void lb_fallback_pad_name(const char* guid, char* out, size_t size) {
  if (!out || size == 0) return;
  size_t len = guid ? strlen(guid) : 0;
  if (len == 0)
    snprintf(out, size, "Controller");
  else if (len < 8)
    snprintf(out, size, "Controller %s", guid);
  else
    snprintf(out, size, "Controller \xe2\x80\xa6%s", guid + len - 8);
}

void lb_pad_profile_name(const LauncherModel* m, int index, char* out, size_t size) {
  const char* display = m->pads.pad_name[index];
  if (lb_placeholder_name(display))
    lb_fallback_pad_name(m->settings.pad_guid[index], out, size);
  else
    snprintf(out, size, "%s", display);
}

const char* lb_gamepad_guid(const LauncherModel* m, int index) {
  if (m->settings.source[index] != kLauncherSourceGamepad || !m->settings.pad_guid[index][0]) return nullptr;
  return m->settings.pad_guid[index];
}

// Walks all eight players, since pads of one model share a GUID and several players may hold it.
void lb_release_pad(LauncherModel* m, const char* guid) {
  char released[sizeof m->settings.pad_guid[0]];
  snprintf(released, sizeof released, "%s", guid);  // `guid` may be a player's own, cleared below
  for (int i = 0; i < 8; i++) {
    const char* held = lb_gamepad_guid(m, i);
    if (held && strcmp(held, released) == 0) launcher_model_set_source(m, i, kLauncherSourceKeyboard, 0, nullptr, nullptr);
  }
}

// The shift by one keeps 0 free for "none": id 3 is kept as 4, id 0 as 0.
void lb_set_joystick(LauncherModel* m, int index, int joystick_id) {
  m->pads.pad_id[index] = joystick_id;
  m->settings.pad_index[index] = joystick_id ? joystick_id + 1 : 0;
}

// With two pads of one GUID and ids 3 and 5, a player with id 5 gets the second; a player with id
// 0 or a stale id gets the first.
const LauncherPadInfo* lb_connected_pad(const LauncherModel* m, int index, const LauncherPadInfo* pads, int count) {
  const char* guid = m->settings.pad_guid[index];
  if (!pads || !guid[0]) return nullptr;
  const LauncherPadInfo* first = nullptr;
  for (int i = 0; i < count; i++) {
    if (strcmp(pads[i].guid, guid) != 0) continue;
    if (m->pads.pad_id[index] && pads[i].joystick_id == (uint32_t)m->pads.pad_id[index]) return &pads[i];
    if (!first) first = &pads[i];
  }
  return first;
}

// The custom flag is read and handed back unchanged, so saving does not turn a reported name into
// a custom one. A deadzone of 130 is stored as 100.
void lb_save_pad_profile(LauncherModel* m, int index, const LumPadSpec* layout, const char* pad_path) {
  const char* guid = lb_gamepad_guid(m, index);
  if (!guid) return;
  char name[64];
  lb_pad_profile_name(m, index, name, sizeof name);
  int custom = lum_pad_binds_name_is_custom(layout, pad_path, guid);
  lum_pad_binds_save_profile(layout, pad_path, guid, name, custom, lm_clamp(m->settings.deadzone[index], 0, 100));
  lm_copy(m->pads.pad_name[index], launcher_ini_clean(name).c_str());
}

// The emptiness test follows the cleaning, so a name made only of control bytes is refused too.
void lb_rename_pad(LauncherModel* m, int index, const LumPadSpec* layout, const char* pad_path, const char* name) {
  const char* guid = m->settings.pad_guid[index];
  std::string clean = launcher_ini_clean(name);
  if (!guid[0] || clean.empty()) return;
  lum_pad_binds_rename(layout, pad_path, guid, clean.c_str());
  lm_copy(m->pads.pad_name[index], clean.c_str());
}

// Works on a copy of the GUID, because releasing the pad changes the settings it comes from.
void lb_forget_pad(LauncherModel* m, int index, const LumPadSpec* layout, const char* pad_path) {
  char guid[sizeof m->settings.pad_guid[0]];
  lm_copy(guid, m->settings.pad_guid[index]);
  if (!guid[0]) return;
  lum_pad_binds_delete(layout, pad_path, guid);
  lb_release_pad(m, guid);
  launcher_binds_refresh(m);
}
