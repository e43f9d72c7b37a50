// The main loop's frame clocks, driven by hand-fed times.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/loop/main_loop_clock.h"

namespace {

// Drives a SnesHostClock with times in seconds written into the tests, so no result depends on how
// fast the machine runs. One clock holds a simulation and a presentation deadline: the due calls
// compare a time with them, the done calls move them on and count, and alpha and next_deadline
// read them. Steps within a test build on each other, so their order matters.
constexpr double kHz = 60.0;
constexpr double kPeriod = 1.0 / kHz;

TEST(HostClock, ResetReplacesBadRatesAndZeroesTheCounters) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double sim, pres, want_sim, want_pres;
  } cases[] = {
      {0, 0, kDefaultSimulationHz, 60.0},
      {-5, -1, kDefaultSimulationHz, 60.0},
      {nan, inf, kDefaultSimulationHz, 60.0},
      {50.0, 144.0, 50.0, 144.0},
  };
  for (const Case& c : cases) {
    // Nonzero fields beforehand, so that a counter or deadline the reset left alone would show.
    SnesHostClock clock = {1, 2, 3, 4, 5, 6, 7};
    snes_host_clock_reset(&clock, 10.0, c.sim, c.pres);
    EXPECT_EQ(clock.simulation_hz, c.want_sim);
    EXPECT_EQ(clock.presentation_hz, c.want_pres);
    EXPECT_EQ(clock.simulation_deadline, 10.0);
    EXPECT_EQ(clock.presentation_deadline, 10.0);
    EXPECT_EQ(clock.simulations + clock.presentations + clock.skipped_presentations, 0u);
  }
}

TEST(HostClock, OnTimeFramesKeepTheCadenceAndALateFrameResyncs) {
  SnesHostClock clock;
  snes_host_clock_reset(&clock, 0.0, kHz, kHz);
  EXPECT_TRUE(snes_host_clock_simulation_due(&clock, 0.0));
  // A frame finished early: the next deadline is one period after the last.
  snes_host_clock_simulation_done(&clock, 0.004, 1.0, false);
  EXPECT_DOUBLE_EQ(clock.simulation_deadline, kPeriod);
  EXPECT_FALSE(snes_host_clock_simulation_due(&clock, kPeriod - 0.001));
  EXPECT_TRUE(snes_host_clock_simulation_due(&clock, kPeriod));
  // A frame that took three periods: no burst of catch-up frames afterwards.
  double late = kPeriod + 3 * kPeriod;
  // The deadline stood at one period and this frame ends at four. Two periods, the next on
  // schedule, is already past, so the clock restarts from the frame's end: 4 + 1 = 5 periods.
  snes_host_clock_simulation_done(&clock, late, 1.0, false);
  EXPECT_DOUBLE_EQ(clock.simulation_deadline, late + kPeriod);
  EXPECT_EQ(clock.simulations, 2u);
  // Unless the game asks to keep the schedule.
  SnesHostClock kept;
  snes_host_clock_reset(&kept, 0.0, kHz, kHz);
  // Ends 30 periods in, yet the deadline moves just from 0 to 1/60, so the following frames are
  // due at once.
  snes_host_clock_simulation_done(&kept, 0.5, 1.0, true);
  EXPECT_DOUBLE_EQ(kept.simulation_deadline, kPeriod);
  // A frame of 1.5 guest periods moves the deadline by as much.
  SnesHostClock longer;
  snes_host_clock_reset(&longer, 0.0, kHz, kHz);
  snes_host_clock_simulation_done(&longer, 0.0, 1.5, false);
  EXPECT_DOUBLE_EQ(longer.simulation_deadline, 1.5 * kPeriod);
}

TEST(HostClock, MissedPresentationsAreSkipped) {
  SnesHostClock clock;
  snes_host_clock_reset(&clock, 0.0, kHz, 120.0);
  const double p = 1.0 / 120.0;
  struct Step {
    double now;
    double next_deadline;
    u64 skipped;
  } steps[] = {
      {0.0, p, 0},               // on time
      {p + 0.001, 2 * p, 0},     // slightly late: next period
      {5.5 * p, 6 * p, 3},       // periods 2, 3 and 4 passed unseen
  };
  u64 presented = 0;
  // One clock runs through the steps. At 5.5p the deadlines 2p, 3p, 4p and 5p have passed: one
  // presentation answers for the four, three count as skipped, and 6p is next.
  for (const Step& s : steps) {
    EXPECT_TRUE(snes_host_clock_presentation_due(&clock, s.now));
    snes_host_clock_presentation_done(&clock, s.now);
    EXPECT_NEAR(clock.presentation_deadline, s.next_deadline, 1e-12);
    EXPECT_EQ(clock.skipped_presentations, s.skipped);
    EXPECT_EQ(clock.presentations, ++presented);
  }
  EXPECT_FALSE(snes_host_clock_presentation_due(&clock, 5.9 * p));
}

TEST(HostClock, AlphaAndNextDeadline) {
  SnesHostClock clock;
  snes_host_clock_reset(&clock, 0.0, kHz, 144.0);
  snes_host_clock_simulation_done(&clock, 0.0, 1.0, false);  // due at one period
  struct Case {
    double now, alpha;
  } cases[] = {{-1.0, 0.0}, {0.0, 0.0}, {kPeriod / 4, 0.25}, {kPeriod, 1.0}, {2.0, 1.0}};
  // Alpha is the fraction of the current period gone by, held within 0 and 1.
  for (const Case& c : cases) EXPECT_NEAR(snes_host_clock_alpha(&clock, c.now), c.alpha, 1e-9) << c.now;

  snes_host_clock_presentation_done(&clock, 0.0);
  EXPECT_DOUBLE_EQ(snes_host_clock_next_deadline(&clock), 1.0 / 144.0);
  clock.presentation_deadline = 1.0;
  EXPECT_DOUBLE_EQ(snes_host_clock_next_deadline(&clock), kPeriod);
  // A NaN deadline must not spread into the answer: the other deadline is used.
  clock.simulation_deadline = std::numeric_limits<double>::quiet_NaN();
  EXPECT_DOUBLE_EQ(snes_host_clock_next_deadline(&clock), 1.0);
}

TEST(HostClock, PresentationRates) {
  for (int n : {0, 60, 90, 120, 144, 165, 240, 360}) EXPECT_TRUE(snes_host_valid_fps(n)) << n;
  for (int n : {-60, 30, 59, 75, 100, 500}) EXPECT_FALSE(snes_host_valid_fps(n)) << n;
  struct Case {
    int n;
    double fallback, want;
  } cases[] = {
      {144, 30.0, 144.0},  {75, 75.0, 75.0},   {75, 1000.0, 360.0},
      {0, 0.5, 60.0},      {0, NAN, 60.0},     {0, 59.94, 59.94},
  };
  // A rate of 0 or one refused above gives way to the fallback, itself kept in range: 1000 becomes
  // 360, while 0.5 and NaN become 60.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(snes_host_presentation_hz(c.n, c.fallback), c.want) << c.n;
}

}  // namespace
