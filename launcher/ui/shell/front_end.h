// The launcher's Dear ImGui front end: its whole life from ImGui's set-up to
// teardown, run by the launcher window between opening and closing. It owns
// what no page owns: the event pump (with the raw capture of keys, mouse
// buttons and pad inputs while a binding capture is armed), the per-frame pad
// polling, the fonts and their atlas, the pictures the panels show, and the
// mod preparation through which PLAY commits the selected mods. Everything
// inside the window is drawn by draw_ui, except the commit screen.
//
// The loop is split into steps that need neither SDL nor GL, so that tests
// drive the same steps through a headless ImGui context.
#pragma once
#include <SDL3/SDL_events.h>

#include <string>

#include "launcher/model/bindings/launcher_pad_info.h"
#include "launcher/platform/window/launcher_platform.h"
#include "launcher/ui/mods/mod_preparation.h"

struct LauncherModel;
struct LauncherTheme;

// Pictures the panels read; id 0 when not loaded.
extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark;
extern LauncherTexture g_cart[5];  // empty, red, blue, yellow, green
extern LauncherTexture g_tpak, g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;

// The connected pads, refreshed every frame.
extern LauncherPadInfo g_pads[8];
extern int g_pad_count;
// The controller view's Auto Map step, -1 when idle; pad navigation is off
// while it runs.
extern int s_automap_i;

// Runs the front end over an open window; returns the LauncherAction that
// ended it (1 play or resume, 2 quit, 3 relaunch the rebuilt game).
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
// "Dear ImGui".
const char* launcher_backend_name();
// The absolute path of a file shipped beside the executable; an absolute
// argument comes back unchanged, an empty one gives the executable's folder.
std::string asset(const char* relative);

// The four fonts: the base font and the three merged into it.
struct LauncherFontPaths {
  std::string base;
  std::string japanese;
  std::string symbols;
  std::string emoji;  // monochrome emoji
};
// The shipped fonts under "assets/fonts" beside the executable. A font that
// is not there (a program copied out of the build folder) is taken from where
// its Debian package installs it, when it is installed; else the path beside
// the executable is kept and the font is left out.
LauncherFontPaths launcher_font_paths();
// The same for a program in `folder` (with or without its final '/').
LauncherFontPaths launcher_font_paths_in(const std::string& folder);
// Rebuilds ImGui's font atlas and style for the theme's font size at a UI
// scale: fonts that cannot be opened are skipped (the base font falls back to
// ImGui's own), ready emoji sprites become glyphs of the base font.
void apply_scale(const LauncherTheme* theme, float ui_scale, const LauncherFontPaths& fonts);

// --- The loop's steps -----------------------------------------------------

// What the frame loop keeps between frames besides ImGui's and SDL's state.
// Frame pacing of the loop: after a present the loop waits out one display
// frame period, taking events as they come, so a stream of events (a window
// manager's, the pointer's) never makes it draw faster than an idle launcher
// does, whether or not the display paces the swaps.
struct LauncherFramePacer {
  double period = 1.0 / 60;  // seconds; from the display's refresh rate
  double waiting_since = 0;  // end of the last present
};
// Notes a present that ended at `now`.
void launcher_pacer_presented(LauncherFramePacer* pacer, double now);
// Milliseconds the loop may still wait for events at `now` (0: draw now).
int launcher_pacer_wait_ms(const LauncherFramePacer* pacer, double now);
// The period of a display refresh rate in Hz (60 Hz when it is unknown).
double launcher_pacer_period(float refresh_hz);

struct LauncherFrontEnd {
  LauncherModPreparation prep;
  LauncherFramePacer pacer;
  LauncherFontPaths fonts;
  float applied_scale = 0.f;  // 0: the first frame builds the fonts
  bool first_frame_done = false;
  int smoke_limit = 0;  // LNG_SMOKE_FRAMES; 0 none
  int smoke_count = 0;
  // Where events go once the capture has let them through (ImGui's SDL back
  // end in the window; tests put their own).
  bool (*forward_event)(const SDL_Event* event) = nullptr;
};

// Set-up over the open window: ImGui with its SDL3 and OpenGL3 back ends,
// the pictures, the font paths, the debug script and the moderation list.
void launcher_front_end_open(LauncherFrontEnd* fe, LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme);
// One pass of the loop; false when the loop ends before drawing. With a
// wait_ms above 0 it first waits for events, until the display frame period
// after the last present has passed (the pacer; wait_ms stands for the period
// when the display's refresh rate is unknown); with 0 it takes only the events
// already queued.
bool launcher_front_end_frame(LauncherFrontEnd* fe, LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme,
                              int wait_ms);
// Teardown: pads, pictures, ImGui's back ends and context.
void launcher_front_end_close(LauncherFrontEnd* fe);

// The loop goes on while a commit runs, and otherwise until an action is set
// or the window was closed.
bool launcher_front_end_running(const LauncherFrontEnd* fe, const LauncherModel* m, const LauncherPlatform* p);
// Start of a frame: a finished commit reported, a close held while a worker
// job ran (the window closes once it has ended), the smoke-frame limit. False
// when the loop must end now.
bool launcher_front_end_begin_frame(LauncherFrontEnd* fe, LauncherModel* m, LauncherPlatform* p);
// One event: quit requests, then the captures, then ImGui.
void launcher_front_end_event(LauncherFrontEnd* fe, LauncherModel* m, LauncherPlatform* p, const SDL_Event* e);
// The capture's share of the event pump: true when an armed binding, hotkey
// or camera capture took the event (ImGui must not see it).
bool launcher_capture_event(LauncherModel* m, const SDL_Event* e);
// Pad polling's share of a frame while no commit runs (after the poll).
void launcher_front_end_pads(LauncherModel* m);
// Whether ImGui's gamepad navigation may be on this frame.
bool launcher_front_end_pad_nav(const LauncherFrontEnd* fe, const LauncherModel* m);
// Inside the ImGui frame: the commit screen while a commit runs, else draw_ui.
void launcher_front_end_draw(LauncherFrontEnd* fe, LauncherModel* m, const LauncherTheme* theme,
                             const LauncherPlatform* p);
// After drawing: the idle mod preparation and starting a queued commit.
void launcher_front_end_end_frame(LauncherFrontEnd* fe, LauncherModel* m, LauncherPlatform* p);
// After the loop: the action the run ends with (a closed window quits, or
// resumes the game in the in-game launcher after committing its mods).
int launcher_front_end_result(LauncherFrontEnd* fe, LauncherModel* m, LauncherPlatform* p);

// Whether a gamepad button press has switched pad navigation on.
bool launcher_pad_nav_armed();
void launcher_set_pad_nav_armed(bool armed);
