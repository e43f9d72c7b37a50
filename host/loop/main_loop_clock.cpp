/*
 * Keeps separate deadlines for emulated and presented frames as plain arithmetic on a caller-owned
 * clock; nothing here reads the time or sleeps. Reset must come first, since later calls rely on
 * its positive rates. After that, a due check precedes the work and the matching done call moves
 * that deadline on.
 */
#include "host/loop/main_loop_clock.h"

#include <algorithm>
#include <cmath>

static bool positive_finite(double v) { return std::isfinite(v) && v > 0; }

void snes_host_clock_reset(SnesHostClock* clock, double now, double simulation_hz, double presentation_hz) {
  clock->simulation_hz = positive_finite(simulation_hz) ? simulation_hz : kDefaultSimulationHz;
  clock->presentation_hz = positive_finite(presentation_hz) ? presentation_hz : 60.0;
  clock->simulation_deadline = now;
  clock->presentation_deadline = now;
  clock->simulations = 0;
  clock->presentations = 0;
  clock->skipped_presentations = 0;
}

bool snes_host_clock_simulation_due(const SnesHostClock* clock, double now) {
  return now >= clock->simulation_deadline;
}

void snes_host_clock_simulation_done(SnesHostClock* clock, double now, double periods, bool keep) {
  double next = clock->simulation_deadline + periods / clock->simulation_hz;
  // With keep set, the past deadline stays, so following frames are due at once until time is
  // caught up.
  if (!keep && next < now) next = now + 1.0 / clock->simulation_hz;
  clock->simulation_deadline = next;
  clock->simulations++;
}

bool snes_host_clock_presentation_due(const SnesHostClock* clock, double now) {
  return now >= clock->presentation_deadline;
}

void snes_host_clock_presentation_done(SnesHostClock* clock, double now) {
  double period = 1.0 / clock->presentation_hz;
  // At 60 Hz, 40 ms late is 2.4 periods: two are skipped and the deadline moves three, staying on
  // its original grid.
  double missed = std::floor(std::max(now - clock->presentation_deadline, 0.0) / period);
  clock->presentation_deadline += (missed + 1) * period;
  clock->presentations++;
  clock->skipped_presentations += (u64)missed;
}

double snes_host_clock_alpha(const SnesHostClock* clock, double now) {
  return std::clamp(1.0 - (clock->simulation_deadline - now) * clock->simulation_hz, 0.0, 1.0);
}

double snes_host_clock_next_deadline(const SnesHostClock* clock) {
  // std::min would return a NaN first argument, hiding the presentation deadline.
  if (std::isnan(clock->simulation_deadline)) return clock->presentation_deadline;
  return std::min(clock->simulation_deadline, clock->presentation_deadline);
}

bool snes_host_valid_fps(int n) {
  switch (n) {
    case 0: case 60: case 90: case 120: case 144: case 165: case 240: case 360:
      return true;
    default:
      return false;
  }
}

double snes_host_presentation_hz(int n, double fallback) {
  // Zero and unlisted rates such as 75 use the fallback, capped at 360.
  if (n != 0 && snes_host_valid_fps(n)) return n;
  if (!std::isfinite(fallback) || fallback < 1) return 60;
  return std::min(fallback, 360.0);
}
