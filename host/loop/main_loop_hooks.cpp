// The main loop's calls into the presentation, input, overlay and script
// code.
#include "game/desktop_game_host.h"
#include "host/loop/commands.h"
#include "host/startup/desktop_host.h"
#include "host/overlays/frozen_loops.h"
#include "host/input/input.h"
#include "host/startup/launcher_bridge.h"
#include "host/loop/main_loop.h"
#include "host/overlays/osd.h"
#include "host/present/present.h"
#include "host/script/script.h"
#include "host/overlays/state_menu.h"

// The game picture at its own size for a save-state thumbnail.
static int compose_thumbnail(u32* pixels, int capacity, int* width, int* height) {
  return capacity > 0 ? ComposeStateThumbnail(pixels, (size_t)capacity, width, height) : 0;
}
static bool script_drives_player(int player) { return (ScriptControllersUsed() >> player & 1) != 0; }

void HostLoopBeforeStart() {
  snes_savestate_menu_set_compose(compose_thumbnail);
  g_command_services.toggle_fps = snes_osd_toggle_fps;
  g_input_services.script_drives_player = script_drives_player;
  g_input_services.selftest_pad = OverlaySelftestPadId;
}
bool HostLoopInputEvent(const SDL_Event* event) { return HandleInputEvent(event); }
void HostLoopPadSelftestTick(u32 frame) { OverlaySelftestPadMainTick(frame); }
void HostLoopPollKeyboard() { PollKeyboardControls(SDL_GetKeyboardState(nullptr)); }
u32 HostLoopGuestInput() { return snes_savestate_menu_filter_guest_input(InputControllerWord()); }
HostOverlayResult HostLoopRunOverlays(u32 guest_input, const char** reason) {
  // The in-game launcher, asked for by its command or pad gesture.
  if (g_game && g_game->in_game_launcher && (g_open_launcher_hotkey || PadGesturePressed(&LauncherGesture))) {
    g_open_launcher_hotkey = 0;
    bool running = true;
    RunInGameLauncher(&running, reason);
    return running ? kOverlayRan : kOverlayEndLoop;
  }
  g_open_launcher_hotkey = 0;
  // The rewind view, the save-state menu and the choice menu; a request that
  // opens nothing is dropped (a paused loop would otherwise keep seeing it).
  const bool rewind = g_rewind_hotkey || PadGesturePressed(&RewindGesture);
  const bool state_menu = g_savestate_menu_hotkey;
  g_rewind_hotkey = 0;
  g_savestate_menu_hotkey = 0;
  bool running = true;
  if (!RunFrozenOverlays(guest_input, rewind, state_menu, &running)) return kOverlayNone;
  if (running) return kOverlayRan;
  *reason = "SDL_QUIT event";
  return kOverlayEndLoop;
}
bool HostLoopTickScript(u32* script_bits, const char**) {
  *script_bits = TickScript();
  return ScriptQuitRequested() != 0;
}
u32 HostLoopControllerWord(u32 guest_input) { return guest_input; }
void HostLoopAfterFrame() {
  ApplyScriptForcePokes();
  snes_osd_note_frame();
}
void HostOsdSetTurbo(bool on) { snes_osd_set_turbo(on ? 1 : 0); }
void HostOsdShowFps() { snes_osd_set_fps_visible(1); }
void HostOsdNoteVolume(int volume) { snes_osd_note_volume(volume); }
void HostNoteStateFrame(const u32* pixels, int width, int height) {
  snes_savestate_menu_note_frame(pixels, width, height);
}

void HostPreparePpuFrame() { PreparePpuFrame(); }
void HostPresentFrame() { DrawPpuFrameWithPerf(); }
double HostDisplayRefresh() { return DisplayRefresh(); }
