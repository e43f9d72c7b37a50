// The main loop's calls into the presentation, input, overlay and script
// code. Until those parts are wired in, each does the least the loop needs:
// no input, no overlays, no script, and a plain frame target so that frames
// are drawn (for the rewind ring and frame dumps) without being shown.
#include <SDL3/SDL.h>

#include "base/runtime_globals.h"
#include "host/desktop_host.h"
#include "host/main_loop.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"

// The presentation code owns these two; until it is linked in they live here.
__attribute__((weak)) u32 g_present_frame;
__attribute__((weak)) double g_present_alpha = 1.0;

void HostLoopBeforeStart() {}
bool HostLoopInputEvent(const SDL_Event*) { return false; }
bool HostLoopWindowEvent(const SDL_Event*) { return false; }
void HostLoopPadSelftestTick(u32) {}
void HostLoopOverlaySelftests(u32) {}
void HostLoopPollKeyboard() {}
u32 HostLoopGuestInput() { return 0; }
// With no overlay to open, a request is dropped (a paused loop would
// otherwise keep seeing it pending).
HostOverlayResult HostLoopRunOverlays(u32, const char**) {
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
void HostPresentFrame() {}

void HostPreparePpuFrame() {
  static u32 s_target[1024 * 240];
  if (!g_ppu) return;
  PpuBeginDrawing(g_ppu, s_target, (u32)g_frame_width * 4, g_ppu_render_flags);
}

double HostDisplayRefresh() {
  SDL_DisplayID display = g_window ? SDL_GetDisplayForWindow(g_window) : 0;
  const SDL_DisplayMode* mode = display ? SDL_GetCurrentDisplayMode(display) : nullptr;
  return mode && mode->refresh_rate > 0 ? mode->refresh_rate : 60.0;
}
