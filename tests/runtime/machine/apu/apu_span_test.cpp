// The APU runs to a guest cycle in spans of whole SPC700 instructions with the
// timers and S-DSP frames caught up in bulk. A sound program that reads all
// three timers, a port and the echo buffer every instruction must leave exactly
// the state that single apu_cycle steps leave, whatever the run boundaries.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/saveload.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/apu/spc.h"

namespace {

struct Capture {
  SaveLoadInfo head;
  std::vector<u8> bytes;
};

void capture_func(SaveLoadInfo* s, void* data, size_t length) {
  Capture* c = reinterpret_cast<Capture*>(s);
  c->bytes.insert(c->bytes.end(), (u8*)data, (u8*)data + length);
}

std::vector<u8> machine_bytes(Apu* apu) {
  Capture c;
  c.head.func = capture_func;
  c.head.peek = nullptr;
  apu_saveload(apu, &c.head);
  return c.bytes;
}

// Timers 0/1/2 with targets 256, 3, 5; echo writes on with feedback and one FIR
// tap over a one-frame buffer at $2000; then a loop mixing the timer outputs,
// port 0 and an echo byte, writing the sum to port 1 and to $1000+Y.
const u8 kProgram[] = {
    0x8F, 0x07, 0xF1, 0x8F, 0x00, 0xFA, 0x8F, 0x03, 0xFB, 0x8F, 0x05, 0xFC,  // timers
    0x8F, 0x6C, 0xF2, 0x8F, 0x00, 0xF3,                                      // FLG = 0
    0x8F, 0x6D, 0xF2, 0x8F, 0x20, 0xF3,                                      // ESA = $20
    0x8F, 0x0D, 0xF2, 0x8F, 0x40, 0xF3,                                      // EFB
    0x8F, 0x0F, 0xF2, 0x8F, 0x7F, 0xF3,                                      // FIR 0
    0x8F, 0x7D, 0xF2, 0x8F, 0x00, 0xF3,                                      // EDL = 0
    0xE4, 0xFD, 0x84, 0xFE, 0x84, 0xFF, 0x84, 0xF4, 0x85, 0x01, 0x20,        // loop: A = sum
    0xC4, 0xF5, 0xD6, 0x00, 0x10, 0xFC, 0x2F, 0xED,                          // $F5, $1000+Y; BRA
};

void load_program(Apu* apu, u8 test) {
  apu_reset(apu);
  memcpy(&apu->audioRam[0x0200], kProgram, sizeof kProgram);
  const u8 echo[4] = {0x34, 0x12, 0x78, 0xF6};
  memcpy(&apu->audioRam[0x2000], echo, sizeof echo);
  apu->spc->pc = 0x0200;
  apu_cpuWrite(apu, 0xF0, test);
}

class ApuSpans : public ::testing::TestWithParam<u8> {};

// With the TEST register at its power-on value and with wait states on both
// kinds of cycle (which move the timers apart from the clock).
INSTANTIATE_TEST_SUITE_P(TestRegister, ApuSpans, ::testing::Values(0x0A, 0x6A));

TEST_P(ApuSpans, RunningToGuestCyclesMatchesSingleCycles) {
  Apu* spans = apu_init();
  Apu* steps = apu_init();
  load_program(spans, GetParam());
  load_program(steps, GetParam());
  std::mt19937 rng(7);
  u64 guest = 0;
  u32 budget_exits = 0;
  for (int round = 0; round < 3000; round++) {
    guest += rng() % 40;
    u8 port = (u8)(rng() & 3), value = (u8)rng();
    ASSERT_TRUE(apu_schedulePortWrite(spans, port, value, guest));
    ASSERT_TRUE(apu_schedulePortWrite(steps, port, value, guest));
    if (rng() % 3) continue;
    u64 ticks_before = g_apu_timer0_total_ticks;
    switch (rng() % 4) {
      case 0: apu_runUntilPortQueueEmpty(spans, 1u << 20); break;
      case 1: budget_exits += !apu_runToGuestCycle(spans, guest + rng() % 300, rng() % 50); break;
      default: apu_runToGuestCycle(spans, guest + rng() % 300, 1u << 20); break;
    }
    u64 span_ticks = g_apu_timer0_total_ticks - ticks_before;
    ticks_before = g_apu_timer0_total_ticks;
    while (steps->apuCycle < spans->apuCycle) apu_cycle(steps);
    ASSERT_EQ(g_apu_timer0_total_ticks - ticks_before, span_ticks) << "round " << round;
    ASSERT_EQ(steps->queueRead, spans->queueRead) << "round " << round;
    ASSERT_EQ(steps->spc->pc, spans->spc->pc) << "round " << round;
    ASSERT_TRUE(machine_bytes(steps) == machine_bytes(spans)) << "round " << round;
  }
  EXPECT_GT(budget_exits, 0u);
  EXPECT_GT(spans->apuCycle, 50000u);
  EXPECT_NE(spans->audioRam[0x1080], 0) << "the program ran its loop";
  apu_free(spans);
  apu_free(steps);
}

// Timer 2 (target 2) counted while the program halts and restarts the timers
// through TEST every pass: steps taken in bulk must tick with the setting of
// their own cycles. The outputs read are summed at $00.
const u8 kHaltingTimers[] = {
    0x8F, 0x02, 0xFC, 0x8F, 0x04, 0xF1,  // target 2, timer 2 on
    0x8F, 0x0B, 0xF0, 0x00, 0x00,        // loop: halt the timers, two NOPs
    0x8F, 0x0A, 0xF0, 0xE4, 0xFF,        // run them, read timer 2
    0xC4, 0xF5, 0x60, 0x84, 0x00,        // to port 1; A += $00
    0xC4, 0x00, 0x2F, 0xED,              // $00 = A; BRA loop
};

TEST(ApuSpans, TimersHaltedThroughTestMatchSingleCycles) {
  Apu* spans = apu_init();
  Apu* steps = apu_init();
  for (Apu* apu : {spans, steps}) {
    apu_reset(apu);
    memcpy(&apu->audioRam[0x0200], kHaltingTimers, sizeof kHaltingTimers);
    apu->spc->pc = 0x0200;
  }
  std::mt19937 rng(5);
  u64 guest = 0;
  for (int round = 0; round < 2000; round++) {
    guest += rng() % 60;
    const u8 value = (u8)rng();
    ASSERT_TRUE(apu_schedulePortWrite(spans, 0, value, guest));
    ASSERT_TRUE(apu_schedulePortWrite(steps, 0, value, guest));
    apu_runToGuestCycle(spans, guest + rng() % 200, 1u << 20);
    while (steps->apuCycle < spans->apuCycle) apu_cycle(steps);
    ASSERT_EQ(steps->spc->pc, spans->spc->pc) << "round " << round;
    ASSERT_TRUE(machine_bytes(steps) == machine_bytes(spans)) << "round " << round;
  }
  EXPECT_NE(spans->audioRam[0x0000], 0) << "timer 2 ticked";
  apu_free(spans);
  apu_free(steps);
}

// S-DSP register accesses see the frames of the cycles before their own: the
// program writes ENVX of voice 0, which every frame overwrites, reads it back
// twice and sums what it saw at $00 (a frame falls within an instruction's
// cycles often, and with wait states several do).
const u8 kDspAccesses[] = {
    0x8F, 0x08, 0xF2,                    // $F2 = ENVX of voice 0
    0x8F, 0x88, 0xF3, 0xE4, 0xF3,        // loop: ENVX = $88, read it
    0x84, 0x00, 0xC4, 0x00,              // $00 += A
    0x85, 0xF3, 0x00, 0x00, 0x00,        // A += ENVX (!$00F3), two NOPs
    0xC4, 0x00, 0x2F, 0xEE,              // $00 = A; BRA loop
};

class ApuDspAccesses : public ::testing::TestWithParam<u8> {};

INSTANTIATE_TEST_SUITE_P(TestRegister, ApuDspAccesses, ::testing::Values(0x0A, 0x6A, 0x3A));

TEST_P(ApuDspAccesses, RunningToGuestCyclesMatchesSingleCycles) {
  Apu* spans = apu_init();
  Apu* steps = apu_init();
  for (Apu* apu : {spans, steps}) {
    apu_reset(apu);
    memcpy(&apu->audioRam[0x0200], kDspAccesses, sizeof kDspAccesses);
    apu->spc->pc = 0x0200;
    apu_cpuWrite(apu, 0xF0, GetParam());
  }
  std::mt19937 rng(3);
  u64 guest = 0;
  for (int round = 0; round < 2000; round++) {
    guest += rng() % 70;
    apu_schedulePortWrite(spans, 0, (u8)round, guest);
    apu_schedulePortWrite(steps, 0, (u8)round, guest);
    apu_runToGuestCycle(spans, guest + rng() % 100, 1u << 20);
    while (steps->apuCycle < spans->apuCycle) apu_cycle(steps);
    ASSERT_EQ(steps->spc->pc, spans->spc->pc) << "round " << round;
    ASSERT_TRUE(machine_bytes(steps) == machine_bytes(spans)) << "round " << round;
  }
  EXPECT_NE(spans->audioRam[0x0000], 0) << "the program read ENVX";
  apu_free(spans);
  apu_free(steps);
}

// Loops that only wait, at $0200: for port 0 to turn nonzero (MOV A,$F4;
// BEQ), for an output of timer 0 (MOV Y,$FD; BEQ), for port 0 to return to
// zero (CMP $F4,#0; BNE); then a count at $00 and round again. The set-up at
// $0300 gives timer 0 a target of 16.
const u8 kWaitLoops[] = {
    0xE4, 0xF4, 0xF0, 0xFC, 0xC4, 0xF5, 0xEB, 0xFD, 0xF0, 0xFC,
    0x78, 0x00, 0xF4, 0xD0, 0xFB, 0xAB, 0x00, 0x2F, 0xED,
};
const u8 kWaitSetup[] = {0x8F, 0x10, 0xFA, 0x8F, 0x01, 0xF1, 0x5F, 0x00, 0x02};

struct WaitCase {
  u8 test;
  bool echo_over_loop;  // the S-DSP's echo writes land on the first loop's code
};

class ApuWaitLoops : public ::testing::TestWithParam<WaitCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, ApuWaitLoops,
                         ::testing::Values(WaitCase{0x0A, false}, WaitCase{0x6A, false}, WaitCase{0x0A, true}));

// Long waits between sparse port writes are where whole passes are skipped;
// the result must be that of single cycles all the same.
TEST_P(ApuWaitLoops, WaitingMatchesSingleCycles) {
  Apu* spans = apu_init();
  Apu* steps = apu_init();
  for (Apu* apu : {spans, steps}) {
    apu_reset(apu);
    memcpy(&apu->audioRam[0x0200], kWaitLoops, sizeof kWaitLoops);
    memcpy(&apu->audioRam[0x0300], kWaitSetup, sizeof kWaitSetup);
    apu->spc->pc = 0x0300;
    apu_cpuWrite(apu, 0xF0, GetParam().test);
    if (GetParam().echo_over_loop) {
      dsp_write(apu->dsp, 0x6C, 0x00);  // echo writes on
      dsp_write(apu->dsp, 0x6D, 0x02);  // buffer at $0200
      dsp_write(apu->dsp, 0x7D, 0x00);  // one frame long
    }
  }
  std::mt19937 rng(11);
  u64 guest = 0;
  for (int round = 0; round < 400; round++) {
    guest += 200 + rng() % 4000;
    const u8 value = round % 2 ? 0 : (u8)(1 + rng() % 255);
    ASSERT_TRUE(apu_schedulePortWrite(spans, 0, value, guest));
    ASSERT_TRUE(apu_schedulePortWrite(steps, 0, value, guest));
    u64 ticks_before = g_apu_timer0_total_ticks;
    if (rng() % 2) apu_runUntilPortQueueEmpty(spans, 1u << 20);
    else apu_runToGuestCycle(spans, guest + rng() % 6000, 1u << 20);
    const u64 span_ticks = g_apu_timer0_total_ticks - ticks_before;
    ticks_before = g_apu_timer0_total_ticks;
    while (steps->apuCycle < spans->apuCycle) apu_cycle(steps);
    ASSERT_EQ(g_apu_timer0_total_ticks - ticks_before, span_ticks) << "round " << round;
    ASSERT_EQ(steps->spc->pc, spans->spc->pc) << "round " << round;
    ASSERT_TRUE(machine_bytes(steps) == machine_bytes(spans)) << "round " << round;
  }
  if (GetParam().echo_over_loop) {
    EXPECT_EQ(spans->audioRam[0x0200], 0) << "the echo writes reached the loop";
  } else {
    EXPECT_GT(spans->audioRam[0x0000], 100) << "the program went round its loops";
  }
  apu_free(spans);
  apu_free(steps);
}

}  // namespace
