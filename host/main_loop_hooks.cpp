// The main loop's calls into the presentation, input, overlay and script
// code. Parts not wired in yet do the least the loop needs: no overlays but
// the in-game launcher, no script.
#include "game/desktop_game_host.h"
#include "host/desktop_host.h"
#include "host/input.h"
#include "host/launcher_bridge.h"
#include "host/main_loop.h"
#include "host/present.h"

void HostLoopBeforeStart() {}
bool HostLoopInputEvent(const SDL_Event* event) { return HandleInputEvent(event); }
void HostLoopPadSelftestTick(u32) {}
void HostLoopOverlaySelftests(u32) {}
void HostLoopPollKeyboard() { PollKeyboardControls(SDL_GetKeyboardState(nullptr)); }
u32 HostLoopGuestInput() { return InputControllerWord(); }
// With no overlay to open, a request is dropped (a paused loop would
// otherwise keep seeing it pending).
HostOverlayResult HostLoopRunOverlays(u32, const char** reason) {
  // The in-game launcher, asked for by its command or pad gesture.
  if (g_game && g_game->in_game_launcher && (g_open_launcher_hotkey || PadGesturePressed(&LauncherGesture))) {
    g_open_launcher_hotkey = 0;
    bool running = true;
    RunInGameLauncher(&running, reason);
    return running ? kOverlayRan : kOverlayEndLoop;
  }
  g_open_launcher_hotkey = 0;
  g_rewind_hotkey = 0;
  g_savestate_menu_hotkey = 0;
  return kOverlayNone;
}
bool HostLoopTickScript(u32* script_bits, const char**) {
  *script_bits = 0;
  return false;
}
u32 HostLoopControllerWord(u32 guest_input) { return guest_input; }
void HostLoopAfterFrame() {}
void HostOsdSetTurbo(bool) {}
void HostOsdShowFps() {}
void HostOsdNoteVolume(int) {}
void HostNoteStateFrame(const u32*, int, int) {}

void HostPreparePpuFrame() { PreparePpuFrame(); }
void HostPresentFrame() { DrawPpuFrameWithPerf(); }
double HostDisplayRefresh() { return DisplayRefresh(); }
