/*
 * Runs the game from the first frame to the last. Each pass of HostRunMainLoop pumps events,
 * settles pause and clock resets, and either waits or takes input, simulates one frame, captures
 * it, advances the clock and presents. Other modules steer the loop through global flags such as
 * g_paused, g_turbo and g_reset_clock, which take effect when a pass reaches their step. Stage
 * timers add up in s_profile, from which the timing file and the closing report are written after
 * the loop.
 */
#include "host/loop/main_loop.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "base/audio_lock.h"
#include "base/fatal.h"
#include "base/hash.h"
#include "base/runtime_globals.h"
#include "game/desktop_game_host.h"
#include "host/audio/audio_stream.h"
#include "host/config/config.h"
#include "host/startup/desktop_host.h"
#include "host/reports/host_report.h"
#include "host/loop/main_loop_clock.h"
#include "host/present/present.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/state/rewind.h"
#include "runtime/core/state/runahead.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"

// Must hold 0 or 1, because the loop compares it as a number to find a change.
u8 g_paused;
u8 g_frame_delay_disabled;
u8 g_turbo;
// A request, not a state: the loop restarts its clock at step 11 and sets this back to 0.
u8 g_reset_clock;
u8 g_savestate_menu_hotkey, g_rewind_hotkey, g_open_launcher_hotkey;
u32 g_overlay_release_mask;
u32 g_profile_frame;
// The last generation the loop has dealt with; a different value from the runtime means the
// machine state was replaced.
u64 g_state_generation;

// Only raises the flag, since the clock itself is a local of the loop.
void velmora_desktop_request_clock_reset() { g_reset_clock = 1; }

// ---- environment settings ------------------------------------------------------

// A decimal frame number; -1 when absent or not a number.
static long env_frame(HostSwitchName name) {
  const char* v = HostGetenv(name);
  if (!v) return -1;
  char* end;
  long n = strtol(v, &end, 10);
  // The whole text must be a number: `12x` and an empty text give -1, while 0 is accepted.
  return end != v && *end == 0 && n >= 0 ? n : -1;
}

// A number in any C base; -1 when absent or not a number.
static long env_any_base(HostSwitchName name) {
  // Base 0 reads `0x10` as 16 and `010` as 8. A negative number comes back as it is, so callers
  // test for >= 0.
  const char* v = HostGetenv(name);
  if (!v) return -1;
  char* end;
  long n = strtol(v, &end, 0);
  return end != v && *end == 0 ? n : -1;
}

// Text that does not start with a number counts as 0: `yes` is off and `0.5` is on.
static bool env_nonzero(HostSwitchName name) {
  const char* v = HostGetenv(name);
  return v && strtod(v, nullptr) != 0;
}

// ---- profile ------------------------------------------------------------------

struct ProfileStage {
  // Times are in seconds; `largest_frame` is the frame during which the longest single sample was
  // added.
  double total;
  double largest;
  u32 count;
  u32 largest_frame;
};

// One row per presentation. `stage_growth` is the time each stage gained since the row before, so
// it also covers passes that only waited.
struct FrameTimingRecord {
  u32 frame;
  double present_seconds;
  double guest_periods;
  double stage_growth[kProfileStageCount];
};

// The order must follow the kStage constants and the column titles in write_frame_timing.
static const char* const kStageNames[kProfileStageCount] = {
    "guest",        "raster-capture", "surface-acquire", "compose",      "upload-present",
    "state-trace",  "game-hook",      "event-pump",      "deadline-wait",
};
// Bounds the memory of a long run: at 60 presentations a second it is reached after ten minutes,
// and later ones get no row.
enum { kFrameTimingRecordsMax = 36000 };

// `enabled` comes from the environment, while `started` turns true once start_frame is reached.
// Samples count only when both are set.
struct Profile {
  bool enabled;
  bool started;
  u32 start_frame;
  u32 first_frame;
  double window_start;
  ProfileStage stages[kProfileStageCount];
  double totals_at_last_record[kProfileStageCount];
  const char* timing_path;
  std::vector<FrameTimingRecord> records;
};
static Profile s_profile;

bool HostProfiling() { return s_profile.enabled && s_profile.started; }

void HostProfileAdd(int stage, double seconds) {
  if (!HostProfiling() || stage < 0 || stage >= kProfileStageCount) return;
  ProfileStage& st = s_profile.stages[stage];
  st.total += seconds;
  st.count++;
  if (seconds > st.largest) {
    st.largest = seconds;
    st.largest_frame = g_profile_frame;
  }
}

// Times one stage from construction to end().
struct StageTimer {
  int stage;
  double start;
  // The start is 0 while profiling is off. That is harmless because the loop sets `started` before
  // it creates a pass's timers, so no sample spans the switch. There is no destructor: a stage
  // left without end() adds nothing.
  explicit StageTimer(int s) : stage(s), start(HostProfiling() ? MonotonicSeconds() : 0) {}
  void end() {
    if (HostProfiling()) HostProfileAdd(stage, MonotonicSeconds() - start);
  }
};

static void profile_record_frame(u32 frame, double now) {
  if (!s_profile.timing_path || !HostProfiling() || s_profile.records.size() >= kFrameTimingRecordsMax) return;
  FrameTimingRecord r;
  r.frame = frame;
  r.present_seconds = now - s_profile.window_start;
  r.guest_periods = RtlLastFramePeriods();
  for (int i = 0; i < kProfileStageCount; i++) {
    // The difference of running totals: a stage at 0.050 s that stood at 0.034 s gives 0.016 s,
    // printed as 16 ms.
    r.stage_growth[i] = s_profile.stages[i].total - s_profile.totals_at_last_record[i];
    s_profile.totals_at_last_record[i] = s_profile.stages[i].total;
  }
  s_profile.records.push_back(r);
}

static void write_frame_timing() {
  if (!s_profile.timing_path) return;
  FILE* f = fopen(s_profile.timing_path, "w");
  bool ok = f != nullptr;
  if (f) {
    fputs("frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,hook_ms,"
          "events_ms,wait_ms\n",
          f);
    for (const FrameTimingRecord& r : s_profile.records) {
      fprintf(f, "%u,%.9f,%.6f", r.frame, r.present_seconds, r.guest_periods);
      for (double growth : r.stage_growth) fprintf(f, ",%.6f", growth * 1000.0);
      fputc('\n', f);
    }
    // Closing flushes the buffered rows, so its result is needed to notice a failed write.
    ok = fclose(f) == 0 && ok;
  }
  if (!ok) host_report_breadcrumb("could not write frame timing file: %s", s_profile.timing_path);
}

// ---- state trace -------------------------------------------------------------

static FILE* s_state_trace;

static void state_trace_frame(u32 frame) {
  if (!s_state_trace) return;
  const CpuState& c = g_cpu;
  // Packs the separate flag fields into the status byte, n in bit 7 down to c in bit 0. With only
  // n and c set it is 0x81.
  u8 p = (u8)(c.n << 7 | c.v << 6 | c.m << 5 | c.x << 4 | c.d << 3 | c.i << 2 | c.z << 1 | c.c);
  fprintf(s_state_trace, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", frame, crc32_compute(g_ram, sizeof g_ram),
          c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, p);
}

// ---- capture --------------------------------------------------------------------

void CaptureSimulationFrame(u32 frame) {
  // The order matters: the game's pre-capture hook runs before drawing, and on_capture receives
  // the pixels afterwards.
  HostPreparePpuFrame();
  if (g_game && g_game->on_pre_capture) g_game->on_pre_capture(frame);
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
  if (g_game && g_game->on_capture && g_ppu) g_game->on_capture(g_ppu->pixels, frame);
}

// Run-ahead's capture: a real frame is captured as the loop would; a
// speculative one is only drawn.
static void RunaheadCapture(void* ctx, int present) {
  // `ctx` points to the loop's frame counter, which still holds the number of finished frames
  // during the run. The frame in progress is therefore one higher, the number the loop itself
  // would pass.
  u32 frame = *static_cast<u32*>(ctx);
  if (present) {
    CaptureSimulationFrame(frame + 1);
  } else if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) {
    g_rtl_game_info->draw_ppu_frame();
  }
}

void NoteStateFrame() {
  if (g_ppu && g_ppu->pixels) {
    int width = g_game && g_game->wide_frame ? g_frame_width : 256;
    HostNoteStateFrame(g_ppu->pixels, width, g_frame_height);
    snes_rewind_note_framebuffer(g_ppu->pixels, width, g_frame_height);
  }
  // Called even without pixels, so the rewind module is told of each frame.
  snes_rewind_note_frame();
}

void WaitUntil(double deadline) {
  double start = MonotonicSeconds();
  for (double now = start; now < deadline; now = MonotonicSeconds()) {
    double left_ms = (deadline - now) * 1000.0;
    // Sleeps while more than 1.5 ms are left and stops about half a millisecond short, then polls
    // with zero delays, because a sleep may overrun. With 10 ms left it asks for 9.
    SDL_Delay(left_ms > 1.5 ? (Uint32)(left_ms - 0.5) : 0);
  }
  HostProfileAdd(kStageDeadlineWait, MonotonicSeconds() - start);
}

// Shift + double-click toggles the border of a window that is not
// fullscreen; Ctrl + wheel changes the window scale.
static void HandleWindowEvent(const SDL_Event& event) {
  SDL_Keymod mods = SDL_GetModState();
  if (event.type == SDL_EVENT_MOUSE_BUTTON_DOWN && event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2 &&
      (mods & SDL_KMOD_SHIFT) && !(g_win_flags & SDL_WINDOW_FULLSCREEN)) {
    g_win_flags ^= SDL_WINDOW_BORDERLESS;
    if (g_window) SDL_SetWindowBordered(g_window, !(g_win_flags & SDL_WINDOW_BORDERLESS));
  } else if (event.type == SDL_EVENT_MOUSE_WHEEL && (mods & SDL_KMOD_CTRL) && event.wheel.y != 0) {
    ChangeWindowScale(event.wheel.y > 0 ? 1 : -1);
  }
}

// -1 marks a clock that cannot be read; the closing report then gives -1 as CPU time.
static double process_cpu_seconds() {
  timespec ts;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return -1.0;
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static double presentation_rate() {
  if (g_game && g_game->presentation_hz) {
    // The game chooses its rate from the display's refresh. Without the hook, or with a result
    // that is not positive, the simulation rate is used.
    double hz = g_game->presentation_hz(HostDisplayRefresh());
    if (hz > 0) return hz;
  }
  return g_simulation_hz;
}

static void present(SnesHostClock* clock, bool separate, u64* presentations) {
  double now = MonotonicSeconds();
  // A clock-based alpha is used only when presentation has its own, different rate; otherwise it
  // is 1.0.
  g_present_alpha = separate && clock->presentation_hz != clock->simulation_hz ? snes_host_clock_alpha(clock, now) : 1.0;
  HostPresentFrame();
  (*presentations)++;
  // Read again because presenting takes time, and the clock and the timing row need the moment it
  // finished.
  now = MonotonicSeconds();
  snes_host_clock_presentation_done(clock, now);
  // A frame presented more than once gets several rows with the same number.
  profile_record_frame(g_present_frame, now);
}

// ---- the loop -----------------------------------------------------------------------

void HostRunMainLoop() {
  bool running = true;
  const char* reason = "loop ended";
  u32 frames = 0;
  u64 presentations = 0;
  // Run-ahead keeps the address of this local, so its frames must only run while this function
  // does.
  snes_runahead_set_capture(RunaheadCapture, &frames);

  long run_frames = env_frame("RUN_FRAMES");
  const char* trace_path = HostGetenv("STATE_TRACE");
  s_state_trace = trace_path ? fopen(trace_path, "w") : nullptr;
  s_profile.timing_path = HostGetenv("FRAME_TIMING");
  // Asking for a timing file turns profiling on by itself.
  s_profile.enabled = s_profile.timing_path != nullptr || env_nonzero("HOST_PROFILE");
  long start_frame = env_frame("HOST_PROFILE_START_FRAME");
  s_profile.start_frame = start_frame > 0 ? (u32)start_frame : 1;
  long volume_demo = env_any_base("VOLUME_DEMO");
  bool volume_demo_done = false;

  double loop_start = MonotonicSeconds();
  double cpu_start = process_cpu_seconds();
  double present_hz = presentation_rate();
  SnesHostClock clock;
  snes_host_clock_reset(&clock, loop_start, g_simulation_hz, present_hz);
  snes_rewind_configure();
  if (env_nonzero("OSD_FPS") || g_config.display_perf_in_title) HostOsdShowFps();
  g_state_generation = RtlStateGeneration();
  HostLoopBeforeStart();
  host_report_breadcrumb("entering main loop");

  bool last_paused = true;  // so that the first pass resumes the audio device
  double next_refresh_check = loop_start + 0.25;

  while (running) {
    // 1. Profile window.
    g_profile_frame = frames + 1;
    if (s_profile.enabled && !s_profile.started && g_profile_frame >= s_profile.start_frame) {
      s_profile.started = true;
      s_profile.first_frame = g_profile_frame;
      s_profile.window_start = MonotonicSeconds();
    }
    // 2. A state replaced elsewhere restarts the sound timeline and the rewind ring.
    if (RtlStateGeneration() != g_state_generation) {
      ResetAudioTimeline();
      snes_rewind_shutdown();
      snes_rewind_configure();
      // Remembered so that one replacement causes one restart.
      g_state_generation = RtlStateGeneration();
    }
    // 3.
    host_report_crash_test_tick();
    // 4. Events.
    StageTimer events(kStageEventPump);
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      // Input handling comes first; an event it takes never reaches the quit and window handling
      // below.
      if (HostLoopInputEvent(&event)) continue;
      if (event.type == SDL_EVENT_QUIT) {
        running = false;
        reason = "SDL_QUIT event";
        continue;
      }
      HandleWindowEvent(event);
    }
    if (!running) break;
    // 5. Self-test pad and the volume demonstration.
    HostLoopPadSelftestTick(frames);
    // A pass may end without simulating and come back with the same frame count, so the flag keeps
    // the step to a single time.
    if (volume_demo >= 0 && !volume_demo_done && (long)frames == volume_demo) {
      volume_demo_done = true;
      HandleVolumeAdjustment(-1);
    }
    events.end();
    // 6. Pause.
    if (g_paused != (last_paused ? 1 : 0)) {
      SetAudioPaused(g_paused != 0);
      last_paused = g_paused != 0;
    }
    // A pending overlay request gets past the pause, so a menu can be opened while the game is
    // paused.
    bool overlay_request = g_savestate_menu_hotkey || g_rewind_hotkey || g_open_launcher_hotkey;
    if (g_paused && !overlay_request) {
      // Restarting the clock on each paused pass leaves no backlog of frames to catch up on when
      // play resumes.
      snes_host_clock_reset(&clock, MonotonicSeconds(), g_simulation_hz, present_hz);
      SDL_Delay(16);
      continue;
    }
    // 8. Stall guard: a gap between two successive readings means the process
    // was stopped (debugger, suspend); do not try to catch up afterwards.
    double t1 = MonotonicSeconds();
    double t2 = MonotonicSeconds();
    if (t2 - t1 > 0.05) g_reset_clock = 1;
    // 9.
    bool paced = !g_turbo && !g_frame_delay_disabled;
    // Presentation runs at its own rate only in a paced run of a game whose hook gives a positive
    // rate for 0.
    bool separate = paced && g_game && g_game->presentation_hz && g_game->presentation_hz(0) > 0;
    // 10. Display refresh, at most every 0.25 s.
    double now = MonotonicSeconds();
    if (now >= next_refresh_check) {
      next_refresh_check = now + 0.25;
      double hz = presentation_rate();
      if (hz != present_hz) {
        present_hz = hz;
        // Only the presentation side changes, so the simulation schedule is not disturbed.
        clock.presentation_hz = hz;
        clock.presentation_deadline = now;
      }
    }
    // 11.
    if (g_reset_clock) {
      snes_host_clock_reset(&clock, now, g_simulation_hz, present_hz);
      g_reset_clock = 0;
    }
    // 12. Not due: present again when a presentation is due, then wait.
    if (paced && !snes_host_clock_simulation_due(&clock, now)) {
      if (separate && snes_host_clock_presentation_due(&clock, now)) present(&clock, separate, &presentations);
      // The loop then starts a new pass, so events are pumped again before the next frame.
      WaitUntil(separate ? snes_host_clock_next_deadline(&clock) : clock.simulation_deadline);
      continue;
    }
    // 13-16. Input and the frozen-game overlays.
    HostLoopPollKeyboard();
    HostLoopOverlaySelftests(frames);
    u32 guest = HostLoopGuestInput();
    const char* overlay_reason = nullptr;
    HostOverlayResult overlay = HostLoopRunOverlays(guest, &overlay_reason);
    if (overlay == kOverlayEndLoop) {
      running = false;
      if (overlay_reason) reason = overlay_reason;
      break;
    }
    // Starting over lets pause, events and clock resets be handled before another frame is
    // simulated.
    if (overlay == kOverlayRan) continue;
    // 17.
    if (g_paused) continue;
    // 18. Script.
    u32 script_bits = 0;
    const char* script_reason = nullptr;
    // Passes that wait, pause or show an overlay have already left, so the script ticks at most
    // once per simulated frame.
    if (HostLoopTickScript(&script_bits, &script_reason)) {
      running = false;
      reason = script_reason ? script_reason : (g_script_failed ? "script until timed out" : "script quit");
      break;
    }
    // 19. The frame.
    StageTimer guest_stage(kStageGuest);
    double step_start = MonotonicSeconds();
    if (g_game && g_game->on_pre_frame) g_game->on_pre_frame();
    // On only for a paced frame with an audio stream, and switched off again after the capture
    // below; keep the two calls paired.
    rtl_apu_set_producer(g_audio_stream != nullptr && paced);
    u32 word = script_bits | HostLoopControllerWord(guest);
    bool ran_ahead = false;
    if (g_turbo) {
      RtlRunFrame(word);
    } else {
      // Zero means run-ahead did not run the frame, so it is run plainly. Turbo never tries
      // run-ahead.
      ran_ahead = snes_runahead_run_frame(word) != 0;
      if (!ran_ahead) RtlRunFrame(word);
    }
    HostLoopAfterFrame();
    guest_stage.end();
    // 20.
    frames++;
    g_present_frame = frames;
    if (g_game && g_game->on_post_frame) {
      StageTimer hook(kStageGameHook);
      DesktopFrameInfo info = {frames, 0, MonotonicSeconds() - loop_start, MonotonicSeconds() - step_start,
                               g_audio_stream ? (u32)RtlAudioOutputRate() : 0, 0};
      g_game->on_post_frame(&info);
      hook.end();
    }
    if (frames == 1) host_report_breadcrumb("first frame simulated");
    if (frames % 3600 == 0) host_report_breadcrumb("heartbeat: frame=%u", frames);
    // In turbo, only frames whose number is a multiple of 16 are presented, such as 16 and 32. The
    // render flag is set here, ahead of the capture that draws.
    bool turbo_skip = g_turbo && (frames & 15) != 0;
    if (g_snes) g_snes->renderDisabled = turbo_skip ? 1 : 0;
    HostOsdSetTurbo(g_turbo != 0);
    // 21. Capture and the state trace.
    StageTimer capture(kStageRasterCapture);
    // After a run-ahead frame the callback has already captured, and a second capture would call
    // the game's hooks twice.
    if (!ran_ahead) CaptureSimulationFrame(frames);
    NoteStateFrame();
    rtl_apu_set_producer(false);
    capture.end();
    StageTimer trace(kStageStateTrace);
    state_trace_frame(frames);
    trace.end();
    // 22. Clock.
    now = MonotonicSeconds();
    if (paced) {
      bool keep = g_game && g_game->on_simulation_done && g_game->on_simulation_done() != 0;
      snes_host_clock_simulation_done(&clock, now, RtlLastFramePeriods(), keep);
    } else {
      // Restarting after each unpaced frame means that leaving turbo continues from now instead of
      // from an old deadline.
      snes_host_clock_reset(&clock, now, g_simulation_hz, present_hz);
    }
    // 23. Presentation.
    bool last_frame = run_frames > 0 && frames >= (u32)run_frames;
    // The last frame is presented even when its time has not come, so a RUN_FRAMES run shows its
    // final picture, unless turbo skips it.
    if (!turbo_skip && (!separate || snes_host_clock_presentation_due(&clock, now) || last_frame))
      present(&clock, separate, &presentations);
    // 24.
    if (last_frame) {
      running = false;
      reason = "RUN_FRAMES reached";
    }
  }

  // Both clocks are read before any file is written, so that work stays out of the totals.
  double end = MonotonicSeconds();
  double cpu_end = process_cpu_seconds();
  if (s_state_trace) fclose(s_state_trace);
  s_state_trace = nullptr;
  write_frame_timing();
  double seconds = end - loop_start;
  // Also catches a failed second reading, since -1 is below any valid start.
  double cpu_seconds = cpu_start < 0 || cpu_end < cpu_start ? -1.0 : cpu_end - cpu_start;
  host_report_breadcrumb("exit: %s after %u frames", reason, frames);
  host_report_breadcrumb("video totals: simulations=%u presentations=%llu seconds=%.3f", frames,
                         (unsigned long long)presentations, seconds);
  host_report_breadcrumb("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f", "HLE", seconds,
                         seconds > 0 ? frames / seconds : 0.0, cpu_seconds);
  if (s_profile.started) {
    host_report_breadcrumb("video profile window: first=%u last=%u seconds=%.6f presentations=%u",
                           s_profile.start_frame, frames, end - s_profile.window_start,
                           s_profile.stages[kStageUploadPresent].count);
    for (int i = 0; i < kProfileStageCount; i++) {
      const ProfileStage& st = s_profile.stages[i];
      host_report_breadcrumb("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u",
                             kStageNames[i], st.count, st.total * 1000.0,
                             st.count ? st.total * 1000.0 / st.count : 0.0, st.largest * 1000.0, st.largest_frame);
    }
  }
}
