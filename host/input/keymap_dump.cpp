// The KEYMAP_DUMP diagnostic: which of a few probed keys each host command
// is bound to.
#include <SDL3/SDL.h>
#include <cstdio>

#include "host/startup/desktop_host.h"
#include "host/input/keymap.h"

// Writes one line to `out` for each listed host command, naming a probed key bound to it. Each
// probe is looked up through FindCmdForSdlKey bare, then with Shift, then with Ctrl. A later match
// overwrites an earlier one, so a command with several keys shows its last match. The command
// numbers are literals and must follow the kCmd_ values.
void HostDumpKeyMap(FILE* out) {
  static const struct {
    const char* name;
    int command;
  } kCommands[] = {{"VolumeUp", 75}, {"VolumeDown", 76}, {"SaveStateMenu", 77}, {"Rewind", 78},  {"Screenshot", 79},
                   {"DisplayPerf", 72}, {"Pause", 67},     {"Reset", 66},         {"OpenLauncher", 80}};
  static const SDL_Keycode kProbes[] = {SDLK_KP_PLUS, SDLK_KP_MINUS, SDLK_F11, SDLK_F12, SDLK_F, SDLK_P,
                                        SDLK_EQUALS,  SDLK_MINUS,    SDLK_F7,  SDLK_F8,  SDLK_R, SDLK_L};
  static const struct {
    SDL_Keymod mod;
    const char* prefix;
  } kMods[] = {{SDL_KMOD_NONE, ""}, {SDL_KMOD_LSHIFT, "Shift+"}, {SDL_KMOD_LCTRL, "Ctrl+"}};
  for (const auto& c : kCommands) {
    char found[64] = "";
    for (SDL_Keycode key : kProbes) {
      for (const auto& m : kMods) {
        if (FindCmdForSdlKey(key, m.mod) == c.command) {
          snprintf(found, sizeof found, "%s%s", m.prefix, SDL_GetKeyName(key));
        }
      }
    }
    fprintf(out, "[keymap] %s = %s\n", c.name, found[0] ? found : "(unbound among the probed keys)");
  }
}
