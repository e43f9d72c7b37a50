// Unattended checks of the save-state browser driven from environment
// settings, and the in-game launcher's self-test request; the main loop runs
// them before each emulated frame.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "game/desktop_game_host.h"
#include "host/loop/commands.h"
#include "host/startup/desktop_host.h"
#include "host/overlays/frozen_loops.h"
#include "host/input/input.h"
#include "host/loop/main_loop.h"
#include "host/overlays/state_menu.h"

namespace {

// A decimal frame number read once; -1 when absent or not a number.
struct FrameSetting {
  HostSwitchName name;
  bool read;
  long frame;
  long get() {
    if (!read) {
      read = true;
      const char* v = HostGetenv(name);
      char* end = nullptr;
      long n = v ? strtol(v, &end, 10) : -1;
      frame = v && end != v && *end == 0 && n >= 0 ? n : -1;
    }
    return frame;
  }
};

FrameSetting s_load_at = {"OVERLAY_SELFTEST_LOADAT", false, -1};
FrameSetting s_browser_at = {"OVERLAY_SELFTEST", false, -1};
FrameSetting s_launcher_at = {"INGAME_LAUNCHER_SELFTEST", false, -1};

bool env_set(HostSwitchName name) {
  const char* v = HostGetenv(name);
  return v && v[0];
}

// One press and release of a pad button inside the open menu.
void tap(u32 button) {
  snes_savestate_menu_poll_nav(button, SDL_GetTicks());
  snes_savestate_menu_poll_nav(0, SDL_GetTicks());
}

bool open_browser() {
  snes_savestate_menu_poll_open(0);
  snes_savestate_menu_poll_open(kStateMenuChord);
  return snes_savestate_menu_is_open() != 0;
}

void load_earlier_state(long frame) {
  fprintf(stderr, "[overlay_selftest] loading the state saved earlier, at frame %ld\n", frame);
  if (open_browser()) tap(kPadA);
  fprintf(stderr, "[overlay_selftest] load issued\n");
  if (snes_savestate_menu_is_open()) snes_savestate_menu_close();
  GameReset();
}

void browse(long frame) {
  fprintf(stderr, "[overlay_selftest] opening save-state browser at frame %ld\n", frame);
  if (!open_browser()) {
    fprintf(stderr, "[overlay_selftest] FAILED: gesture did not open it\n");
    return;
  }
  if (env_set("OVERLAY_SELFTEST_SAVELOAD")) {
    fprintf(stderr, "[overlay_selftest] pad X (save)...\n");
    tap(kPadX);
    PresentFrozenWithOverlay();
    fprintf(stderr, "[overlay_selftest] pad A (load)...\n");
    tap(kPadA);
    fprintf(stderr, "[overlay_selftest] after load, menu is %s\n", snes_savestate_menu_is_open() ? "open" : "closed");
  } else if (env_set("OVERLAY_SELFTEST_SAVEONLY")) {
    fprintf(stderr, "[overlay_selftest] pad X (save) only\n");
    tap(kPadX);
  }
  for (int i = 0; i < 30; i++) PresentFrozenWithOverlay();
  snes_savestate_menu_close();
  fprintf(stderr, "[overlay_selftest] pumped 30 present passes, closed: %s\n",
          snes_savestate_menu_is_open() ? "STILL OPEN" : "ok");
  GameReset();
}

// True once, on the pass that reaches the setting's frame (a pass that runs
// an overlay sees the same frame number again).
bool due(FrameSetting& setting, u32 frame) {
  if (setting.get() < 0 || setting.frame != (long)frame) return false;
  setting.frame = -1;
  return true;
}

}  // namespace

void HostLoopOverlaySelftests(u32 frame) {
  if (due(s_load_at, frame)) load_earlier_state((long)frame);
  if (due(s_browser_at, frame)) browse((long)frame);
  if (g_game && g_game->in_game_launcher && due(s_launcher_at, frame)) {
    fprintf(stderr, "[ingame_launcher_selftest] opening the launcher at frame %ld\n", (long)frame);
    g_open_launcher_hotkey = 1;
  }
}
