// DSP-1 without firmware: the command arithmetic, the host protocol with its
// busy times, and the report when the chip stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/machine/dsp1/dsp1.h"

namespace {

// The sine and cosine come from the C library; a library that rounds
// differently shows up here first.
TEST(Dsp1Math, SineAndCosineTable) {
  // Angles are signed 16-bit fractions of a half turn: 16384 is 90 degrees and -32768 is minus
  // 180. Results are fractions of 32768, so a full 1.0 is held at 32767, while cos(-32768) reaches
  // -32768 exactly.
  struct Case {
    int angle, sin, cos;
  } cases[] = {
      {0, 0, 32767},           {1, 2, 32767},           {128, 401, 32767},      {255, 800, 32767},
      {256, 804, 32758},       {4096, 12539, 30273},    {8192, 23170, 23170},   {16383, 32767, 4},
      {16384, 32767, 0},       {16512, 32767, -401},    {24576, 23170, -23170}, {32767, 3, -32767},
      {-1, -2, 32767},         {-8192, -23170, 23170},  {-16384, -32767, 0},    {-32767, -3, -32767},
      {-32768, 0, -32768},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dsp1_sin((i16)c.angle), c.sin) << c.angle;
    EXPECT_EQ(dsp1_cos((i16)c.angle), c.cos) << c.angle;
  }
  // Everywhere close to the true values (the table steps by 256 and steps
  // along the tangent in between).
  for (int a = -32767; a < 32768; a += 97) {
    // The step of 97 shares no factor with 256, so the samples land at changing offsets between
    // table entries instead of testing the same offset each time. The sweep starts at -32767; the
    // table above covers -32768.
    double rad = a * M_PI / 32768.0;
    ASSERT_NEAR(dsp1_sin((i16)a), 32768.0 * std::sin(rad), 12.0) << a;
    ASSERT_NEAR(dsp1_cos((i16)a), 32768.0 * std::cos(rad), 12.0) << a;
  }
}

// One command with its input and expected output words. The vector lengths also serve as the
// expected shape of the command, so a case must list every parameter and every result.
struct CommandCase {
  const char* name;
  u8 command;
  std::vector<i16> params;
  std::vector<i16> results;
};

TEST(Dsp1Math, CommandTable) {
  // Most words are fractions of 32768. For the first case, 0xC000 is -0.5 and 0x2000 is 0.25,
  // giving -0.125, or 0xF000. The squared radius is doubled and returned low word first: (1 + 4 +
  // 9) * 2 = 28. Three times -32768 gives 0x180000000, which wraps to 0x80000000 and leaves -32768
  // in the high word. An inverse returns a fraction and an exponent: 0x6000 with exponent 3 is 6,
  // and 21846 / 32768 * 2^-2 is about 1/6.
  const CommandCase cases[] = {
      {"multiply", 0x00, {(i16)0xC000, 0x2000}, {(i16)0xF000}},
      {"multiply near one", 0x00, {0x7FFF, 0x7FFF}, {0x7FFE}},
      {"multiply, bit 0 set", 0x20, {1, 0}, {1}},
      {"multiply, bit 0 already set", 0x20, {0x4000, 3}, {1}},
      {"multiply, bit 0 ORed", 0x20, {0x7FFF, 0x7FFF}, {0x7FFF}},
      {"polar at 45 degrees", 0x04, {0x2000, 0x4000}, {11585, 11585}},
      {"polar at 0", 0x04, {0, 0x4000}, {0, 16383}},
      {"squared radius", 0x08, {1, 2, 3}, {28, 0}},
      {"squared radius, high word", 0x08, {0x4000, 0x4000, 0x4000}, {0, 0x6000}},
      {"squared radius wraps", 0x08, {-32768, -32768, -32768}, {0, -32768}},
      {"range", 0x18, {0x4000, 0, 0, 0x2000}, {6144}},
      {"range below zero", 0x18, {0, 0, 0, 0x4000}, {-8192}},
      {"rotate by 90 degrees", 0x0C, {0x4000, 0x1000, 0x2000}, {8191, -4095}},
      {"rotate by 0", 0x0C, {0, 0x1000, 0x2000}, {4095, 8191}},
      {"inverse of 0", 0x10, {0, 0}, {0x7FFF, 47}},
      {"inverse of nearly one", 0x10, {0x7FFF, 0}, {0x4000, 1}},
      {"inverse of one half", 0x10, {0x4000, 0}, {0x7FFF, 1}},
      {"inverse of minus one half", 0x10, {-0x4000, 0}, {-16384, 2}},
      {"inverse of minus one", 0x10, {-32768, 0}, {-16384, 1}},
      {"inverse with exponent", 0x10, {0x6000, 3}, {21846, -2}},
      {"distance of 0", 0x28, {0, 0, 0}, {0}},
      {"distance, even node", 0x28, {16384, 0, 0}, {16383}},
      {"distance, even node 32", 0x28, {0x4000, 0x4000, 0}, {23169}},
      {"distance, odd node one step lower", 0x28, {1000, 2000, 3000}, {3706}},
      {"no operation", 0x80, {}, {}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The filler makes a result word that the command failed to write show up as a mismatch, since
    // no case expects 0x5555. Likewise count starts at -1, so even a command without results has
    // to store its 0.
    i16 out[4] = {0x5555, 0x5555, 0x5555, 0x5555};
    int count = -1;
    ASSERT_TRUE(dsp1_hle_execute(c.command, c.params.empty() ? nullptr : c.params.data(), (int)c.params.size(), out,
                                 4, &count));
    ASSERT_EQ(count, (int)c.results.size());
    for (size_t i = 0; i < c.results.size(); i++) EXPECT_EQ(out[i], c.results[i]) << i;
    int params = -1, results = -1;
    // The shape lookup and the execution must agree, because the port needs to know how many words
    // to collect before it can run a command.
    ASSERT_TRUE(dsp1_hle_command_shape(c.command, &params, &results));
    EXPECT_EQ(params, (int)c.params.size());
    EXPECT_EQ(results, (int)c.results.size());
  }
}

TEST(Dsp1Math, InverseTimesValueIsOne) {
  for (int c = -32768; c < 32768; c += 37) {
    // Zero has no inverse, so its product cannot be 1; the command table checks the fixed answer
    // it gets instead.
    if (c == 0) continue;
    for (int e : {-3, 0, 4}) {
      i16 p[2] = {(i16)c, (i16)e}, r[2];
      ASSERT_TRUE(dsp1_hle_execute(0x10, p, 2, r, 2, nullptr));
      // Both input and output are a fraction times a power of two. For example c = 16384 with e =
      // 4 stands for 8, and the returned pair must multiply out to about 0.125.
      double value = c / 32768.0 * std::ldexp(1.0, e);
      double inv = r[0] / 32768.0 * std::ldexp(1.0, r[1]);
      ASSERT_NEAR(inv * value, 1.0, 2e-4) << c << " e=" << e;
    }
  }
}

TEST(Dsp1Math, RefusedCalls) {
  i16 p[7] = {1, 2, 3, 4, 5, 6, 7}, r[4];
  // Each coordinate is -1.0, so the length is the square root of 3 and lies outside the range of
  // the distance command. Its case below offers room for the one result, so the refusal has to
  // come from the computation.
  const i16 far[3] = {-32768, -32768, -32768};
  int count = 9;
  struct Case {
    const char* name;
    u8 command;
    const i16* params;
    int paramCount;
    i16* results;
    int capacity;
  } cases[] = {
      {"unsupported 0x01", 0x01, p, 2, r, 4},
      {"unsupported 0xFF", 0xFF, p, 0, r, 4},
      {"too few parameters", 0x00, p, 1, r, 4},
      {"too many parameters", 0x00, p, 3, r, 4},
      {"no room for the results", 0x04, p, 2, r, 1},
      {"no parameters", 0x00, nullptr, 2, r, 4},
      {"no results", 0x00, p, 2, nullptr, 4},
      {"projection without a state", 0x02, p, 7, r, 4},
      {"raster without a state", 0x0A, p, 1, r, 4},
      {"distance past the last node", 0x28, far, 3, r, 1},
  };
  for (const Case& c : cases) {
    // Set again before each call, so that the 0 expected afterwards must have been stored by the
    // refusing call itself.
    count = 9;
    EXPECT_FALSE(dsp1_hle_execute(c.command, c.params, c.paramCount, c.results, c.capacity, &count)) << c.name;
    EXPECT_EQ(count, 0) << c.name;
  }
  // Null pointers are refused only where words have to pass through them: this command takes and
  // returns none, so null parameters and a capacity of 0 are accepted.
  EXPECT_TRUE(dsp1_hle_execute(0x80, nullptr, 0, r, 0, &count)) << "no operation needs no parameters";
  EXPECT_FALSE(dsp1_hle_command_shape(0x01, nullptr, nullptr));
}

// Parameters of command 0x02, shared by the math and port tests. The last word is the zenith
// angle, which the range checks replace.
const i16 kProjection[7] = {0x0EE0, 0x0400, 0x0300, 0x0800, 0x0100, 0x00C0, 0x1000};

TEST(Dsp1Math, ProjectionCommands) {
  Dsp1Projection st;
  // Fills the record with nonzero bytes first, so the refusals below prove that the reset clears
  // the valid mark rather than finding it zero by luck.
  memset(&st, 0x77, sizeof(st));
  dsp1_hle_state_reset(&st);
  i16 r[4];
  int n = 0;
  // Projection and raster calls need a successful 0x02 first.
  i16 point[3] = {0x0EE0, 0x0A50, 0x0200};
  EXPECT_FALSE(dsp1_hle_execute_state(&st, 0x06, point, 3, r, 4, &n));
  i16 line[1] = {0};
  EXPECT_FALSE(dsp1_hle_execute_state(&st, 0x0A, line, 1, r, 4, &n));

  // This call fills the state as well as the four results. The later 0x06 and 0x0A calls take
  // their view from st, so the order of calls matters.
  ASSERT_TRUE(dsp1_hle_execute_state(&st, 0x02, kProjection, 7, r, 4, &n));
  EXPECT_EQ(st.valid, 1);
  EXPECT_EQ(r[0], 0) << "Vof";
  EXPECT_EQ(r[1], -617);
  EXPECT_EQ(r[2], 3813);
  EXPECT_EQ(r[3], 707);
  EXPECT_EQ(st.gLes, 0x0100);
  EXPECT_EQ(st.cLes, 0x4000);
  EXPECT_EQ(st.eLes, -6);

  ASSERT_TRUE(dsp1_hle_execute_state(&st, 0x06, point, 3, r, 4, &n));
  EXPECT_EQ(n, 3);
  EXPECT_EQ(r[0], 4);
  EXPECT_EQ(r[1], 244);
  EXPECT_EQ(r[2], 39);

  struct Line {
    i16 vs, an, bn, cn, dn;
  } lines[] = {{-8, 2934, -59, 53, 3175}, {-4, 2909, -58, 53, 3148}, {0, 2884, -58, 53, 3121}, {4, 2872, -58, 52, 3108}};
  // One 0x02 call serves any number of raster lines: each call passes only its line number and
  // reads the rest from the stored state.
  for (const Line& l : lines) {
    line[0] = l.vs;
    ASSERT_TRUE(dsp1_hle_execute_state(&st, 0x0A, line, 1, r, 4, &n));
    EXPECT_EQ(r[0], l.an) << l.vs;
    EXPECT_EQ(r[1], l.bn) << l.vs;
    EXPECT_EQ(r[2], l.cn) << l.vs;
    EXPECT_EQ(r[3], l.dn) << l.vs;
  }

  // The zenith limit is inclusive; beyond it the state is no longer valid.
  i16 p[7];
  memcpy(p, kProjection, sizeof(p));
  // 0x3800 is 78.75 degrees on the scale where 0x4000 is 90. This call also leaves the state
  // valid, so the first failing call below is seen to clear it.
  p[6] = 0x3800;
  EXPECT_TRUE(dsp1_hle_execute_state(&st, 0x02, p, 7, r, 4, &n));
  EXPECT_EQ(r[0], 0);
  for (i16 azs : {(i16)0x3801, (i16)-0x3801}) {
    p[6] = azs;
    EXPECT_FALSE(dsp1_hle_execute_state(&st, 0x02, p, 7, r, 4, &n));
    EXPECT_EQ(st.valid, 0);
    // The refused 0x02 must not leave the earlier projection usable, or points would be computed
    // from parameters that no longer apply.
    EXPECT_FALSE(dsp1_hle_execute_state(&st, 0x06, point, 3, r, 4, &n));
  }
}

// ---------------------------------------------------------------------------
// Host protocol

struct Dsp1Hle : ::testing::Test {
  Dsp1* d = nullptr;
  u64 clock = 0;
  void SetUp() override {
    d = dsp1_create();
    d->hleActive = 1;
    dsp1_reset(d);
  }
  void TearDown() override { dsp1_destroy(d); }

  // dsp1_sync takes the absolute master clock, so the steps are summed here. The default of 6
  // clocks is just enough for two DSP cycles.
  void tick(u64 clocks = 6) {
    clock += clocks;
    dsp1_sync(d, clock);
  }
  u8 sr() { return dsp1_read(d, 1); }
  // Polls the ready bit and gives up after 400 ticks. That is 2400 master clocks or about 849 DSP
  // cycles, well above the longest busy time expected in these tests (529), and it keeps a stopped
  // chip from hanging the test.
  bool wait_rqm() {
    for (int i = 0; i < 400; i++) {
      if (sr() & 0x80) return true;
      tick();
    }
    return false;
  }
  // Words travel low byte first. One wait covers both bytes because RQM stays set between them;
  // the second byte completes the word and starts the next busy time.
  void send(i16 word) {
    ASSERT_TRUE(wait_rqm());
    dsp1_write(d, 0, (u8)word);
    dsp1_write(d, 0, (u8)((u16)word >> 8));
  }
  i16 receive() {
    EXPECT_TRUE(wait_rqm());
    // Read in its own statement because C++ does not fix the order in which the two sides of an OR
    // are evaluated, and swapped reads would exchange the bytes.
    u8 lo = dsp1_read(d, 0);
    return (i16)(lo | dsp1_read(d, 0) << 8);
  }
  // Returns right after the last parameter byte, without a tick, so the caller can still see the
  // full busy time of the computation.
  void begin(u8 command, const std::vector<i16>& params) {
    ASSERT_TRUE(wait_rqm());
    dsp1_write(d, 0, command);
    for (i16 p : params) send(p);
  }
  // Reads back exactly the given number of words. With the full count the chip returns to its
  // command phase, except for raster output, where another line follows.
  std::vector<i16> run(u8 command, const std::vector<i16>& params, int results) {
    begin(command, params);
    std::vector<i16> out;
    for (int i = 0; i < results; i++) out.push_back(receive());
    return out;
  }
};

TEST_F(Dsp1Hle, MultiplyThroughThePort) {
  EXPECT_EQ(sr(), 0x84) << "RQM and 8-bit transfers after reset";
  // A command is a single byte; its parameters then go over in 16-bit words, which is why the
  // 8-bit flag 0x04 drops out of the status.
  dsp1_write(d, 0, 0x00);
  EXPECT_EQ(sr(), 0x00) << "16-bit transfers, busy";
  EXPECT_EQ(d->hle.countdown, 2u);
  // Two DSP cycles are 5.65 master clocks.
  tick(5);
  EXPECT_EQ(sr() & 0x80, 0);
  tick(1);
  EXPECT_EQ(sr() & 0x80, 0x80);
  dsp1_write(d, 0, 0x00);
  EXPECT_EQ(sr(), 0x90) << "DRS after the low byte, RQM unchanged";
  dsp1_write(d, 0, 0xC0);
  EXPECT_EQ(sr(), 0x00);
  EXPECT_EQ(d->hle.countdown, 2u);
  send(0x2000);
  EXPECT_EQ(d->hle.countdown, 4u) << "busy time of the multiply";
  EXPECT_EQ(d->hle.phase, kDsp1PhaseResults);
  EXPECT_EQ(receive(), (i16)0xF000);
  EXPECT_EQ(d->hle.phase, kDsp1PhaseCommand);
  // Reading the high byte of the last result ends the command, and the chip is busy for 3 cycles
  // before it takes another one.
  EXPECT_EQ(d->hle.countdown, 3u);
  EXPECT_EQ(sr(), 0x04);
  EXPECT_EQ(run(0x00, {0x4000, 0x6000}, 1), std::vector<i16>{0x3000});
  EXPECT_EQ(run(0x20, {0x4000, 0x6000}, 1), std::vector<i16>{0x3001});
  EXPECT_EQ(dsp1_command_count(d, 0x00), 2u);
  EXPECT_EQ(dsp1_command_count(d, 0x20), 1u);
  // Three multiplies of one command byte and four parameter bytes each give 15; the result reads
  // are not counted.
  EXPECT_EQ(dsp1_host_writes(d), 15u);
  EXPECT_FALSE(dsp1_hle_failed(d));
}

TEST_F(Dsp1Hle, NoOperationEndsAtOnce) {
  dsp1_write(d, 0, 0x80);
  EXPECT_EQ(d->hle.phase, kDsp1PhaseCommand);
  EXPECT_EQ(sr(), 0x04) << "8-bit again, busy for 2 cycles";
  ASSERT_TRUE(wait_rqm());
  EXPECT_EQ(run(0x00, {0x4000, 0x4000}, 1), std::vector<i16>{0x2000});
}

// Data-register accesses with no catch-up between them cost 6 cycles each;
// the first after a catch-up and every status read cost nothing.
TEST_F(Dsp1Hle, AccessCharges) {
  // The countdown starts at 40, so two reads in a row leave 28. Seven reads would charge 42: the
  // countdown stops at 0 instead of wrapping, and RQM rises.
  struct Case {
    const char* name;
    const char* steps;  // w: data write, r: data read, s: status read, t: catch-up
    u32 countdown;
    u8 rqm;
  } cases[] = {
      {"status reads are free", "sss", 40, 0},
      {"one data read after the write", "r", 34, 0},
      {"two data reads", "rr", 28, 0},
      {"first read after a catch-up is free", "tr", 40, 0},
      {"then the second pays", "trr", 34, 0},
      {"charges run the countdown out", "rrrrrrr", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dsp1_reset(d);
    clock = 0;
    begin(0x10, {0x1000});
    // No wait is needed here: without a catch-up since the previous write, the 6-cycle charge of
    // this one outlasts the short busy time after the first word.
    dsp1_write(d, 0, 0x00);  // low byte of the last parameter
    dsp1_write(d, 0, 0x00);  // the inverse runs: 40 cycles
    ASSERT_EQ(d->hle.countdown, 40u);
    for (const char* s = c.steps; *s; s++) {
      if (*s == 'r') dsp1_read(d, 0);
      if (*s == 's') dsp1_read(d, 1);
      // One master clock is only about 0.35 of a DSP cycle. With the remainder cleared, the
      // catch-up makes the next access free without taking anything off the countdown.
      if (*s == 't') {
        d->clockRemainder = 0;  // one master clock then makes no whole cycle
        dsp1_sync(d, ++clock);
      }
    }
    EXPECT_EQ(d->hle.countdown, c.countdown);
    EXPECT_EQ(d->rqm, c.rqm);
  }
}

TEST_F(Dsp1Hle, BusyTimesOfTheProjectionCommands) {
  // The busy time of 0x02 depends on its values. Only the first and sixth parameters vary here,
  // and the count is read before any tick can lower it.
  struct Case {
    u16 fx, aas;
    u32 cycles;
  } projections[] = {{0x0EE0, 0x8000, 505}, {0x0EE0, 0x00C0, 517}, {0x0EE0, 0x0100, 521},
                     {0x0880, 0x00C0, 529}, {0x0800, 0x00C0, 483}, {0x0123, 0x00C0, 503}};
  for (const Case& c : projections) {
    dsp1_reset(d);
    begin(0x02, {(i16)c.fx, 0x0400, 0x0300, 0x0800, 0x0100, (i16)c.aas, 0x1000});
    EXPECT_EQ(d->hle.countdown, c.cycles) << std::hex << c.fx << " " << c.aas;
  }
  struct Point {
    u16 fx, aas, x, y;
    u32 cycles;
  } points[] = {
      {0x0EE0, 0x00C0, 0x0430, 0x0000, 327}, {0x0EE0, 0x8000, 0x0100, 0x0000, 339},
      {0x0EE0, 0x0100, 0x0100, 0x0000, 334}, {0x0EE0, 0x8000, 0x0EE0, 0x0000, 321},
      {0x0EE0, 0x00C0, 0x0EE0, 0x0A50, 342}, {0x0EE0, 0x00C0, 0x0EE0, 0x0BD0, 346},
      {0x0EE0, 0x00C0, 0x0EE0, 0x0B10, 346}, {0x0EE0, 0x00C0, 0x0EE0, 0x0C00, 344},
      {0x0EE0, 0x0100, 0x0EE0, 0x0BD0, 298}, {0x0EE0, 0x0100, 0x0EE0, 0x0C00, 338},
      {0x0EE0, 0x00C0, 0x0E60, 0x0080, 351}, {0x0EE0, 0x00C0, 0x0E60, 0x0100, 353},
      {0x0EE0, 0x8000, 0x0E60, 0x0000, 353}, {0x0EE0, 0x0100, 0x0E60, 0x0000, 356},
      {0x0EE0, 0x0100, 0x0431, 0x0000, 338}, {0x0800, 0x0100, 0x0EE0, 0x0B0F, 336},
      {0x0800, 0x0100, 0x0EE0, 0x0B10, 334}, {0x0880, 0x00C0, 0x0100, 0x0000, 338},
  };
  for (const Point& c : points) {
    dsp1_reset(d);
    // A point needs a valid projection, and its time depends on that projection too. All four
    // results are read so that the port accepts 0x06 next.
    run(0x02, {(i16)c.fx, 0x0400, 0x0300, 0x0800, 0x0100, (i16)c.aas, 0x1000}, 4);
    begin(0x06, {(i16)c.x, (i16)c.y, 0x0200});
    EXPECT_EQ(d->hle.countdown, c.cycles) << std::hex << c.fx << " " << c.aas << " " << c.x << " " << c.y;
    EXPECT_FALSE(dsp1_hle_failed(d));
  }
}

TEST_F(Dsp1Hle, RasterLinesContinueUntilAWriteInterrupts) {
  std::vector<i16> proj(kProjection, kProjection + 7);
  run(0x02, proj, 4);
  // A second projection state, computed outside the chip, gives the reference values for every
  // line the port delivers.
  Dsp1Projection st;
  dsp1_hle_state_reset(&st);
  i16 r[4];
  ASSERT_TRUE(dsp1_hle_execute_state(&st, 0x02, kProjection, 7, r, 4, nullptr));
  auto line = [&](i16 vs) {
    i16 out[4];
    EXPECT_TRUE(dsp1_hle_execute_state(&st, 0x0A, &vs, 1, out, 4, nullptr));
    return std::vector<i16>(out, out + 4);
  };
  begin(0x0A, {-8});
  EXPECT_EQ(d->hle.countdown, 130u);
  // Only -8 was sent. Once the eighth byte of a line is read, the chip starts on the next line
  // number by itself, so -7 and -6 arrive without another command. The first line takes 130
  // cycles, the following ones 121.
  for (i16 vs = -8; vs < -5; vs++) {
    std::vector<i16> got;
    for (int i = 0; i < 4; i++) got.push_back(receive());
    EXPECT_EQ(got, line(vs)) << vs;
    EXPECT_EQ(d->hle.phase, kDsp1PhaseResults) << "the next line follows";
    EXPECT_EQ(d->hle.countdown, 121u);
  }
  // Line -5: a write uses up the low byte of the first word.
  ASSERT_TRUE(wait_rqm());
  dsp1_write(d, 0, 0xEE);
  EXPECT_EQ(d->hle.interrupted, 1);
  EXPECT_EQ(d->hle.resultIndex, 1);
  // The write has taken the place of the low-byte read, so the next read gives the high byte. The
  // other three words of the line still come out whole before the command ends.
  u8 hi = dsp1_read(d, 0);
  std::vector<i16> want = line(-5);
  EXPECT_EQ(hi, (u8)((u16)want[0] >> 8));
  std::vector<i16> rest;
  for (int i = 1; i < 4; i++) rest.push_back(receive());
  EXPECT_EQ(rest, std::vector<i16>(want.begin() + 1, want.end()));
  EXPECT_EQ(d->hle.phase, kDsp1PhaseCommand) << "no line after an interrupted one";
  EXPECT_EQ(d->drc, 1);
  EXPECT_EQ(run(0x00, {0x4000, 0x4000}, 1), std::vector<i16>{0x2000});
}

TEST_F(Dsp1Hle, AWriteDuringTheLastResultEndsTheCommand) {
  begin(0x04, {0x2000, 0x4000});
  EXPECT_EQ(receive(), 11585);
  ASSERT_TRUE(wait_rqm());
  dsp1_read(d, 0);
  // The write stands in for the final byte of the second result. It finishes the command with the
  // usual 3 busy cycles, and its value is not run as a command.
  dsp1_write(d, 0, 0x99);  // instead of reading the high byte
  EXPECT_EQ(d->hle.phase, kDsp1PhaseCommand);
  EXPECT_EQ(d->hle.countdown, 3u);
  EXPECT_EQ(d->rqm, 0);
  EXPECT_EQ(d->drc, 1);
}

TEST_F(Dsp1Hle, StopReportsTheRecentTrafficAndStaysStopped) {
  tick(100);
  EXPECT_EQ(run(0x00, {0x4000, 0x4000}, 1), std::vector<i16>{0x2000});
  ASSERT_TRUE(wait_rqm());
  // Taken before the write, since the report must stamp the bad command with the clock of the last
  // catch-up.
  u64 at = d->lastMasterClock;
  testing::internal::CaptureStderr();
  dsp1_write(d, 0, 0x01);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(dsp1_hle_failed(d));
  EXPECT_EQ(dsp1_hle_failed_command(d), 0x01);
  // 1 command + 4 parameter bytes + 2 result bytes + the bad command.
  std::vector<std::string> lines;
  // Keeps only text that ends in a newline; eight accesses and the closing message make the nine
  // lines.
  for (size_t s = 0, e; (e = err.find('\n', s)) != std::string::npos; s = e + 1) lines.push_back(err.substr(s, e - s));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0].rfind("[dsp1-host] master=", 0), 0u);
  // Writes are logged with the state before they take effect, reads with the state after. So the
  // high parameter byte 40 shows input_byte=1 and sr=90, while the last result byte 20 already
  // shows phase=0 and sr=04.
  EXPECT_NE(lines[0].find(" W=00 sr=84 phase=0 command=00 input_byte=0 output_byte=0"), std::string::npos);
  EXPECT_NE(lines[2].find(" W=40 sr=90 phase=1 command=00 input_byte=1 output_byte=0"), std::string::npos);
  EXPECT_NE(lines[5].find(" R=00 sr=90 phase=2 command=00 input_byte=4 output_byte=1"), std::string::npos);
  EXPECT_NE(lines[6].find(" R=20 sr=04 phase=0 command=00 input_byte=0 output_byte=0"), std::string::npos);
  EXPECT_EQ(lines[7], "[dsp1-host] master=" + std::to_string(at) +
                          " W=01 sr=84 phase=0 command=00 input_byte=0 output_byte=0");
  EXPECT_EQ(lines[8], "[dsp1] HLE stopped on unsupported or invalid command 01; provide DSP-1 firmware to continue");

  // Stopped for good: RQM never rises, data reads give 0, writes are ignored.
  for (int i = 0; i < 50; i++) {
    tick(1000);
    EXPECT_EQ(sr(), 0x04);
    EXPECT_EQ(dsp1_read(d, 0), 0);
    dsp1_write(d, 0, 0x00);
  }
  EXPECT_EQ(d->hle.phase, kDsp1PhaseStopped);
  dsp1_reset(d);
  EXPECT_FALSE(dsp1_hle_failed(d));
  EXPECT_EQ(sr(), 0x84);
}

TEST_F(Dsp1Hle, TheReportShowsTheLast32Accesses) {
  // These 140 accesses overfill the log, so the 32 lines expected later prove that old entries are
  // dropped and the newest kept.
  for (int i = 0; i < 20; i++) run(0x00, {0x4000, 0x4000}, 1);  // 7 accesses each
  testing::internal::CaptureStderr();
  begin(0x06, {1, 2, 3});  // no projection yet
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(dsp1_hle_failed(d));
  EXPECT_EQ(dsp1_hle_failed_command(d), 0x06);
  size_t hostLines = 0;
  for (size_t p = 0; (p = err.find("[dsp1-host]", p)) != std::string::npos; p++) hostLines++;
  EXPECT_EQ(hostLines, 32u);
  // The 0x06 fails only when its sixth parameter byte arrives. That byte is logged before it
  // counts, hence input_byte=5, and its line must stand directly before the stop message.
  EXPECT_NE(err.find("W=00 sr=90 phase=1 command=06 input_byte=5 output_byte=0\n[dsp1] HLE stopped on unsupported "
                     "or invalid command 06"),
            std::string::npos)
      << "the last parameter byte is the newest entry";
}

TEST_F(Dsp1Hle, FailedComputationsStopTheChip) {
  struct Case {
    const char* name;
    u8 command;
    std::vector<i16> params;
  } cases[] = {
      {"zenith out of range", 0x02, {0x0EE0, 0x0400, 0x0300, 0x0800, 0x0100, 0x00C0, 0x3801}},
      {"raster before a projection", 0x0A, {0}},
      {"distance past the last node", 0x28, {-32768, -32768, -32768}},
      {"unsupported", 0x1F, {}},
  };
  // Commands with parameters stop on their last byte, when the computation is tried; 0x1F stops on
  // the command byte itself. In each case the countdown is 0, yet RQM stays low however much time
  // passes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dsp1_reset(d);
    testing::internal::CaptureStderr();
    begin(c.command, c.params);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(dsp1_hle_failed(d));
    EXPECT_EQ(dsp1_hle_failed_command(d), c.command);
    EXPECT_EQ(d->hle.countdown, 0u);
    tick(5000);
    EXPECT_EQ(sr(), 0x04);
    EXPECT_NE(err.find("[dsp1] HLE stopped"), std::string::npos);
  }
}

// Keeps a saved state in memory. Saving appends to bytes and loading copies from pos, so a test
// must set pos back to 0 and turn loading on before it loads.
struct Buffer : SaveLoadInfo {
  std::vector<u8> bytes;
  size_t pos = 0;
  bool loading = false;
  Buffer() {
    func = [](SaveLoadInfo* self, void* data, size_t n) {
      Buffer* b = static_cast<Buffer*>(self);
      if (b->loading) memcpy(data, &b->bytes[b->pos], n);
      else b->bytes.insert(b->bytes.end(), (u8*)data, (u8*)data + n);
      b->pos += n;
    };
    peek = nullptr;
  }
};

TEST_F(Dsp1Hle, StateBlockKeepsTheProtocolAndProjection) {
  std::vector<i16> proj(kProjection, kProjection + 7);
  run(0x02, proj, 4);
  // Stops in the middle of a command, so the saved block has to carry a half-filled parameter
  // list: 2 words, or byte index 4, out of 3 words.
  begin(0x06, {0x0EE0, 0x0A50});  // two of three parameters
  Buffer s;
  dsp1_saveload(d, &s);
  ASSERT_EQ(s.bytes.size(), (size_t)kDsp1StateBlockSize);
  const u8* blk = &s.bytes[612];
  EXPECT_EQ(blk[36], 1) << "projection valid";
  EXPECT_EQ(blk[38] | blk[39] << 8, 0x0EE0) << "first input word";
  EXPECT_EQ(blk[60], kDsp1PhaseParams);
  EXPECT_EQ(blk[61], 0x06);
  EXPECT_EQ(blk[62], 3);
  EXPECT_EQ(blk[64], 4);
  EXPECT_EQ(blk[72] | blk[73] << 8, 0x0EE0) << "saved 0x02 parameters";
  EXPECT_EQ(blk[96], 1);

  // Finish the command, then load the state back and finish it again.
  send(0x0200);
  std::vector<i16> first;
  for (int i = 0; i < 3; i++) first.push_back(receive());
  s.pos = 0;
  s.loading = true;
  dsp1_saveload(d, &s);
  EXPECT_EQ(d->hle.phase, kDsp1PhaseParams);
  // Only the third word is sent again. Equal results therefore show that the first two words and
  // the projection came back from the block.
  send(0x0200);
  std::vector<i16> again;
  for (int i = 0; i < 3; i++) again.push_back(receive());
  EXPECT_EQ(again, first);

  // A damaged block cannot index past the parameter words.
  s.bytes[612 + 64] = 200;  // parameter byte index
  s.pos = 0;
  dsp1_saveload(d, &s);
  EXPECT_EQ(d->hle.phase, kDsp1PhaseCommand);
  EXPECT_EQ(d->drc, 1);
  // Puts the good index back, so that the next load is judged by its bad phase alone. An index or
  // command that does not fit returns the port to its command phase, while an unknown phase stops
  // the chip.
  s.bytes[612 + 64] = 4;
  s.bytes[612 + 60] = 9;  // no such phase
  s.pos = 0;
  dsp1_saveload(d, &s);
  EXPECT_EQ(d->hle.phase, kDsp1PhaseStopped);
  s.bytes[612 + 60] = kDsp1PhaseResults;
  s.bytes[612 + 61] = 0x55;  // no such command
  s.pos = 0;
  dsp1_saveload(d, &s);
  EXPECT_EQ(d->hle.phase, kDsp1PhaseCommand);
}

}  // namespace
