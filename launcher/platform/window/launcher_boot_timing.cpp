/*
 * Prints the time between marks on a monotonic clock. The first mark decides once whether timing
 * is on and sets both time points, so later changes to the switches have no effect.
 */
#include "launcher/platform/window/launcher_boot_timing.h"

#include <chrono>
#include <cstdio>

#include "base/env_switch.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Timing { kUndecided, kOff, kOn };
Timing s_state = Timing::kUndecided;
Clock::time_point s_t0;
Clock::time_point s_prev;

bool decide() {
  // When this yields a text, it alone decides: a leading 0 means off, even with LNG_BOOT_TIMING
  // on.
  if (const char* psx = env_switch_text("PSX_LAUNCHER_BOOT_TIMING")) return psx[0] != '0';
  return env_switch_on("LNG_BOOT_TIMING");
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

void launcher_boot_timing_mark(const char* label) {
  if (s_state == Timing::kUndecided) {
    s_state = decide() ? Timing::kOn : Timing::kOff;
    s_t0 = s_prev = Clock::now();
  }
  if (s_state != Timing::kOn) return;
  Clock::time_point now = Clock::now();
  fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", ms(now - s_prev), ms(now - s_t0),
          label && label[0] ? label : "?");
  fflush(stderr);
  // Taken before the print, so the time spent printing counts towards the next mark.
  s_prev = now;
}
