// The main loop's calls into the presentation, input, overlay and script
// code. Until those parts are wired in, each does the least the loop needs:
// no input, no overlays, no script.
#include "host/main_loop.h"
#include "host/present.h"

void HostLoopBeforeStart() {}
bool HostLoopInputEvent(const SDL_Event*) { return false; }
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

void HostPreparePpuFrame() { PreparePpuFrame(); }
void HostPresentFrame() { DrawPpuFrameWithPerf(); }
double HostDisplayRefresh() { return DisplayRefresh(); }
