// The main loop's two frame clocks: the simulation clock keeps emulated time
// at the game's rate, the presentation clock (when the game asks for its own
// rate) paces presented frames. All times are monotonic seconds passed in.
#pragma once
#include "base/types.h"

struct SnesHostClock {
  double simulation_deadline;
  double presentation_deadline;
  double simulation_hz;
  double presentation_hz;
  u64 simulations;
  u64 presentations;
  u64 skipped_presentations;
};

constexpr double kDefaultSimulationHz = 60.098811862;

void snes_host_clock_reset(SnesHostClock* clock, double now, double simulation_hz, double presentation_hz);
bool snes_host_clock_simulation_due(const SnesHostClock* clock, double now);
// A late frame (next deadline already past) resynchronises to now + one
// period instead of catching up, unless keep is set.
void snes_host_clock_simulation_done(SnesHostClock* clock, double now, double periods, bool keep);
bool snes_host_clock_presentation_due(const SnesHostClock* clock, double now);
// Presentation periods that passed without a presentation are skipped.
void snes_host_clock_presentation_done(SnesHostClock* clock, double now);
// How far the next emulated frame has progressed, 0..1.
double snes_host_clock_alpha(const SnesHostClock* clock, double now);
double snes_host_clock_next_deadline(const SnesHostClock* clock);

// Rates for a game's presentation hook.
bool snes_host_valid_fps(int n);
double snes_host_presentation_hz(int n, double fallback);
