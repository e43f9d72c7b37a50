/*
 * Runs one emulated frame per pass, presents it, then sleeps until an absolute deadline. Events
 * are drained first, so a quit ends the loop before another frame runs.
 */
#include "host/main_loop.h"

#include <SDL3/SDL.h>
#include <cstdlib>

#include "base/fatal.h"
#include "host/desktop_host.h"
#include "host/host_report.h"
#include "host/present.h"
#include "runtime/core/frame.h"

u8 g_paused;
u8 g_frame_delay_disabled;

// Zero means no limit: unset, trailing characters ("120x") or a value beyond 32 bits all give it.
static u32 frame_limit() {
  const char* v = HostGetenv("RUN_FRAMES");
  if (!v) return 0;
  char* end;
  unsigned long n = strtoul(v, &end, 10);
  return *end == 0 && n <= 0xFFFFFFFFul ? (u32)n : 0;
}

void HostRunMainLoop() {
  const char* reason = "loop ended";
  u32 frames = 0;
  u32 limit = frame_limit();
  const u64 period_ns = (u64)(1e9 / (g_simulation_hz > 0 ? g_simulation_hz : 60.098811862));
  u64 next_ns = SDL_GetTicksNS();
  host_report_breadcrumb("entering main loop");
  for (bool running = true; running;) {
    host_report_crash_test_tick();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_EVENT_QUIT) {
        running = false;
        reason = "SDL_QUIT event";
      }
    }
    if (!running) break;
    if (g_paused) {
      SDL_Delay(16);
      // Keeps the deadline current, so paused time does not count as lateness on resuming.
      next_ns = SDL_GetTicksNS();
      continue;
    }
    RtlRunFrame(0);
    frames++;
    g_present_frame = frames;
    DrawPpuFrameWithPerf();
    if (limit > 0 && frames >= limit) {
      reason = "RUN_FRAMES reached";
      break;
    }
    if (g_frame_delay_disabled) continue;
    // Stepping from the old deadline, not from now, lets the next wait absorb an oversleep; delays
    // up to four periods are made up by unwaited frames.
    next_ns += period_ns;
    u64 now = SDL_GetTicksNS();
    if (next_ns > now) {
      SDL_DelayPrecise(next_ns - now);
    } else if (now - next_ns > 4 * period_ns) {
      next_ns = now;  // far behind: do not try to catch up
    }
  }
  host_report_breadcrumb("exit: %s after %u frames", reason, frames);
}
