// The main loop of the desktop host: events, the two frame clocks, pause,
// turbo, the stall guard, the frozen-game overlays, one emulated frame per
// due step (directly or through run-ahead), its capture and presentation, and
// the loop's diagnostic recorders (state trace, frame timing, profile).
#pragma once
#include <SDL3/SDL_events.h>

#include "base/types.h"

extern u8 g_paused;
// Set from DisableFrameDelay: run frames without waiting for the frame clock.
extern u8 g_frame_delay_disabled;
// Set by the host commands: turbo held, a clock reset, the overlay requests;
// controller buttons held when an overlay closed stay off until released.
extern u8 g_turbo;
extern u8 g_reset_clock;
extern u8 g_savestate_menu_hotkey, g_rewind_hotkey, g_open_launcher_hotkey;
extern u32 g_overlay_release_mask;

// The frame the current pass works toward (frames emulated + 1, published at
// the top of each pass); g_present_frame (host/present/present.h) is published after
// each frame.
extern u32 g_profile_frame;
// The runtime's state generation the loop saw last.
extern u64 g_state_generation;

// Runs the loop; returns when it ends (the exit reason is left as a breadcrumb).
void HostRunMainLoop();

void velmora_desktop_request_clock_reset();
// Prepares the frame target, then the game's pre-capture hook, its draw slot
// and its capture hook.
void CaptureSimulationFrame(u32 frame);
// Hands the frame to the save-state menu and the rewind ring.
void NoteStateFrame();
// Sleeps until the monotonic time reaches the deadline (seconds).
void WaitUntil(double deadline);

// ---- profile stages ------------------------------------------------------------
enum HostProfileStage {
  kStageGuest = 0,
  kStageRasterCapture,
  kStageSurfaceAcquire,
  kStageCompose,
  kStageUploadPresent,
  kStageStateTrace,
  kStageGameHook,
  kStageEventPump,
  kStageDeadlineWait,
  kProfileStageCount,
};
bool HostProfiling();
// Adds one measured duration to a stage (no effect unless profiling).
void HostProfileAdd(int stage, double seconds);

// ---- services of the presentation, input, overlay and script code ----------
// The loop calls these at the points named; host/loop/main_loop_hooks.cpp holds
// their bodies.

// Before the loop: the save-state menu's thumbnail composer and the like.
void HostLoopBeforeStart();
// Device and key events (commands pressed and released); true when consumed.
bool HostLoopInputEvent(const SDL_Event* event);
// The self-test pad's tick, once per pass.
void HostLoopPadSelftestTick(u32 frame);
// Overlay self-tests driven by the environment, once per due step.
void HostLoopOverlaySelftests(u32 frame);
// Samples the keyboard into the keyboard controller word.
void HostLoopPollKeyboard();
// Buttons held for the overlays (gamepads, keyboard, player 1's stick),
// filtered by the save-state menu.
u32 HostLoopGuestInput();
// The frozen-game overlays in their order (in-game launcher, rewind view,
// save-state menu, choice menu) with the guest input.
enum HostOverlayResult { kOverlayNone = 0, kOverlayRan = 1, kOverlayEndLoop = 2 };
HostOverlayResult HostLoopRunOverlays(u32 guest_input, const char** reason);
// The automation script's tick: its controller bits; true when it asks to
// quit (reason set).
bool HostLoopTickScript(u32* script_bits, const char** reason);
// The controller word of the frame (both players, sticks, connected bits),
// without the script's bits.
u32 HostLoopControllerWord(u32 guest_input);
// After each emulated frame: the script's forced pokes and the OSD's frame note.
void HostLoopAfterFrame();
// The turbo mark and the frame-rate meter of the OSD.
void HostOsdSetTurbo(bool on);
void HostOsdShowFps();
void HostOsdNoteVolume(int volume);
// Sets the PPU's frame target before a frame is drawn.
void HostPreparePpuFrame();
// Presents the captured frame (g_present_alpha holds the blend factor); adds
// its surface-acquire, compose and upload-present times to the profile.
void HostPresentFrame();
// The window display's refresh rate (60 when unknown).
double HostDisplayRefresh();
// Hands the captured frame to the save-state menu.
void HostNoteStateFrame(const u32* pixels, int width, int height);
