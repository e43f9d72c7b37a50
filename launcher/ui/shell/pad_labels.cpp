/*
 * Turns stored pad codes into text: settings_pad_label picks the code's range and takes button
 * names, single or in chords, from settings_pad_button_label, which replaces some of SDL's names.
 */
#include "launcher/ui/shell/pad_labels.h"

#include <SDL3/SDL_gamepad.h>

#include <cstdio>
#include <cstring>

const char* settings_pad_button_label(int button) {
  const char* name = SDL_GetGamepadStringForButton((SDL_GamepadButton)button);
  if (!name || !name[0]) return "button";
  static const struct {
    const char* sdl;
    const char* shown;
  } kRenames[] = {{"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"},
                  {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
  for (const auto& r : kRenames)
    if (strcmp(name, r.sdl) == 0) return r.shown;
  return name;
}

int settings_pad_label(int code, char* out, size_t size) {
  char work[96] = "";
  int n = 0;
  if (code <= 0) {
    n = snprintf(work, sizeof work, "(unbound)");
  } else if (code < 100) {
    n = snprintf(work, sizeof work, "%s", settings_pad_button_label(code - 1));
  } else if (code < 1000) {
    // 102 and 103 both give axis 1; the even code gets '-', the odd one '+'.
    const int axis = (code - 100) / 2;
    const char* name = SDL_GetGamepadStringForAxis((SDL_GamepadAxis)axis);
    n = snprintf(work, sizeof work, "%s%c", name && name[0] ? name : "axis", (code & 1) ? '+' : '-');
  } else {
    // 1003 leaves mask 3, so the names of buttons 0 and 1 are joined by " + ".
    const unsigned mask = (unsigned)(code - 1000);
    for (int bit = 0; bit < 32; bit++) {
      if (!(mask & (1u << bit))) continue;
      const int room = (int)sizeof work - 1 - n;
      if (room <= 0) break;
      int wrote = snprintf(work + n, (size_t)room + 1, "%s%s", n ? " + " : "", settings_pad_button_label(bit));
      // snprintf returns the length it wanted, not what fitted, so the sum is capped at the room
      // left.
      n += wrote < room ? wrote : room;
    }
    if (n == 0) n = snprintf(work, sizeof work, "(unbound)");
  }
  if (n > (int)sizeof work - 1) n = (int)sizeof work - 1;
  // A null `out` or a zero size only measures.
  if (out && size) snprintf(out, size, "%s", work);
  return n;
}
