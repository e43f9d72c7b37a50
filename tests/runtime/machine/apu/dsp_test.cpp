// S-DSP: BRR decoding and clamping, envelopes, noise, echo/FIR, the output
// ring, and a golden checksum of a synthetic multi-voice song with echo.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/hash.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/snes_core_hooks.h"

namespace {

struct DspFixture : ::testing::Test {
  u8 ram[0x10000] = {};
  Dsp* dsp = nullptr;
  void SetUp() override {
    dsp = dsp_init(ram);
    dsp_reset(dsp);
  }
  void TearDown() override {
    dsp_set_declick(0);
    dsp_free(dsp);
  }
  void unmute() { dsp_write(dsp, 0x6C, 0x20); }  // FLG: no reset, no mute, echo writes off
};

TEST(DspTables, GaussianTableChecks) {
  EXPECT_EQ(gaussValues[0], 0);
  EXPECT_EQ(gaussValues[255], 370);
  EXPECT_EQ(gaussValues[256], 374);
  EXPECT_EQ(gaussValues[511], 1305);
  unsigned sum = 0;
  for (int i = 0; i < 512; i++) {
    sum += gaussValues[i];
    if (i) {
      EXPECT_GE(gaussValues[i], gaussValues[i - 1]);
    }
  }
  EXPECT_EQ(sum, 262146u);
  for (int i = 0; i < 256; i++) {
    int s = gaussValues[i] + gaussValues[255 - i] + gaussValues[256 + i] + gaussValues[511 - i];
    EXPECT_TRUE(s >= 2047 && s <= 2049) << i;
  }
}

TEST_F(DspFixture, SilentAfterResetUntilFlgIsWritten) {
  // A loud looping sample keyed on with full volumes.
  ram[0x100] = 0x00; ram[0x101] = 0x02; ram[0x102] = 0x00; ram[0x103] = 0x02;  // dir entry 0
  ram[0x200] = 0xB3;
  memset(&ram[0x201], 0x77, 8);
  dsp_write(dsp, 0x5D, 0x01);
  dsp_write(dsp, 0x00, 0x7F);
  dsp_write(dsp, 0x01, 0x7F);
  dsp_write(dsp, 0x03, 0x10);
  dsp_write(dsp, 0x05, 0x00);  // GAIN in control
  dsp_write(dsp, 0x07, 0x7F);  // direct gain
  dsp_write(dsp, 0x0C, 0x7F);
  dsp_write(dsp, 0x1C, 0x7F);
  dsp_write(dsp, 0x4C, 0x01);
  for (int i = 0; i < 200; i++) dsp_cycle(dsp);
  for (u32 i = 0; i < dsp_available(dsp); i++) {
    i16 l, r;
    dsp_peek(dsp, i, &l, &r);
    ASSERT_EQ(l | r, 0) << i;
  }
  dsp_write(dsp, 0x6C, 0x00);
  dsp_write(dsp, 0x4C, 0x01);
  bool heard = false;
  for (int i = 0; i < 200; i++) {
    dsp_cycle(dsp);
    i16 l, r;
    dsp_peek(dsp, dsp_available(dsp) - 1, &l, &r);
    heard |= l != 0;
  }
  EXPECT_TRUE(heard);
}

// Decodes one block into voice 0 and returns its first sample.
static i16 decodeFirst(Dsp* dsp, u8* ram, u8 header, u8 firstByte, i16 p1, i16 p2) {
  DspVoice* v = &dsp->voices[0];
  ram[0x300] = header;
  ram[0x301] = firstByte;
  v->brrAddress = 0x300;
  v->brrEndFlags = 0;
  v->brrHistory1 = p1;
  v->brrHistory2 = p2;
  v->pitch = 1;
  v->pitchPhase = 0xFFFF;
  dsp_cycle(dsp);
  return v->brrSamples[3];
}

TEST_F(DspFixture, BrrFiltersShiftsAndClamping) {
  struct Case {
    u8 header, byte;
    i16 p1, p2;
    int declick;
    i16 want;
  } cases[] = {
      {0xC0, 0x70, 0, 0, 0, (7 << 12) >> 1},             // shift 12
      {0x00, 0x90, 0, 0, 0, -7 >> 1},                    // shift 0, nibble -7
      {0xD0, 0x80, 0, 0, 0, -2048},                      // shift 13: negative nibble
      {0xF0, 0x70, 0, 0, 0, 0},                          // shift 15: positive nibble
      {0x04, 0x00, 1600, 0, 0, 1600 - 100},              // filter 1: p1 - p1/16
      {0x08, 0x00, 1600, 320, 0, 3200 - 150 - 320 + 20},  // filter 2
      {0x0C, 0x00, 1600, 320, 0, 3200 - 325 - 320 + 60},  // filter 3
      {0xC4, 0x70, 6016, 0, 0, (i16)(19976 - 32768)},    // 19,976 wraps to 15 bits
      {0xC4, 0x70, 6016, 0, 1, 16383},                   // declick clamps instead
  };
  for (const Case& c : cases) {
    dsp_set_declick(c.declick);
    EXPECT_EQ(decodeFirst(dsp, ram, c.header, c.byte, c.p1, c.p2), c.want) << std::hex << (int)c.header;
  }
}

// Halfway through a block the decoder starts on the next one: its end flag
// sets ENDX then, and without a loop flag silences the voice. The block
// after an ending one comes from the loop address.
TEST_F(DspFixture, BlockEndFlagsSetEndxAndLoopOrRelease) {
  unmute();
  ram[0x100] = 0x00; ram[0x101] = 0x02; ram[0x102] = 0x40; ram[0x103] = 0x02;
  dsp_write(dsp, 0x5D, 0x01);
  DspVoice* v = &dsp->voices[0];
  v->pitch = 1;
  struct Case {
    u8 nextHeader;
    u8 endx;
    bool silenced;
  } cases[] = {
      {0x00, 0x00, false},
      {0x02, 0x00, false},  // loop flag alone: no end
      {0x03, 0x01, false},  // end and loop
      {0x01, 0x01, true},   // end without loop
  };
  for (const Case& c : cases) {
    dsp_write(dsp, 0x7C, 0x00);
    v->envelopeLevel = 0x400;
    v->envelopeState = 2;
    v->brrAddress = 0x300;
    ram[0x300] = c.nextHeader;
    v->pitchPhase = 0x7FFE;
    dsp_cycle(dsp);
    EXPECT_EQ(dsp_read(dsp, 0x7C), 0) << "before the middle, header " << (int)c.nextHeader;
    dsp_cycle(dsp);
    EXPECT_EQ(dsp_read(dsp, 0x7C), c.endx) << "header " << (int)c.nextHeader;
    EXPECT_EQ(v->envelopeState == 4 && v->envelopeLevel == 0, c.silenced) << "header " << (int)c.nextHeader;
  }
  dsp_write(dsp, 0x7C, 0x00);
  v->envelopeState = 2;
  v->envelopeLevel = 0x400;
  v->brrEndFlags = 3;  // the block playing ends the sample, with a loop
  v->pitchPhase = 0xFFFF;
  dsp_cycle(dsp);
  EXPECT_EQ(v->brrAddress, 0x240 + 9);
  EXPECT_EQ(dsp_read(dsp, 0x7C), 0) << "set when the block was started on";
  EXPECT_EQ(v->envelopeState, 2);
}

TEST_F(DspFixture, EnvelopeSteps) {
  unmute();
  DspVoice* v = &dsp->voices[0];
  // Attack rate $F: +1024 twice (clamped at $7FF), then decay.
  dsp_write(dsp, 0x05, 0x8F);
  dsp_write(dsp, 0x06, 0xE0);
  v->envelopeState = 0;
  dsp_cycle(dsp);
  EXPECT_EQ(v->envelopeLevel, 1024);
  dsp_cycle(dsp);
  EXPECT_EQ(v->envelopeLevel, 0x7FF);
  EXPECT_EQ(v->envelopeState, 1);

  // Each GAIN mode's step, and the limits the level to come is checked
  // against: leaving 0..$7FF ends an attack, bits 10-8 at GAIN's bits 7-5
  // turn a decay to sustain, and the bent line steps by 8 once the level
  // worked out the frame before was $600 or more.
  struct GainCase {
    u8 gain;
    u8 state;
    u16 start;
    bool high;  // the level worked out the frame before was $600 or more
    u16 after;
    u8 stateAfter;
  } gains[] = {
      {0xDF, 2, 0x100, false, 0x120, 2},  // linear increase
      {0xDF, 2, 0x7F0, false, 0x7FF, 2},  // capped
      {0xDF, 0, 0x7F0, false, 0x7FF, 1},  // capped: the attack ends
      {0xDF, 0, 0x7C0, false, 0x7E0, 0},  // $7E0 fits: the attack goes on
      {0xFF, 2, 0x5E0, true, 0x5E8, 2},   // bent: the level before reached $600
      {0xFF, 2, 0x600, false, 0x620, 2},  // bent: it had not
      {0x9F, 2, 0x010, false, 0x000, 2},  // linear decrease floors at 0
      {0x9F, 0, 0x010, false, 0x000, 1},  // below 0: the attack ends
      {0xBF, 2, 0x200, false, 0x1FE, 2},  // exponential: -((L-1)>>8)-1
      {0xBF, 2, 0x000, false, 0x000, 2},  // exponential leaves 0 at 0
      {0xBF, 1, 0x608, false, 0x601, 1},  // $601: bits 10-8 still 6
      {0xBF, 1, 0x601, false, 0x5FA, 2},  // $5FA: at GAIN's 5, not ADSR2's 7
  };
  dsp_write(dsp, 0x05, 0x00);  // GAIN in control
  for (const GainCase& g : gains) {
    dsp_write(dsp, 0x07, g.gain);
    v->envelopeState = g.state;
    v->envelopeLevel = g.start;
    v->bentSlow = g.high;
    dsp_cycle(dsp);
    EXPECT_EQ(v->envelopeLevel, g.after) << std::hex << (int)g.gain << " from " << g.start;
    EXPECT_EQ(v->envelopeState, g.stateAfter) << std::hex << (int)g.gain << " from " << g.start;
  }
  // Period 2 steps on the even counts of the shared rate counter; direct
  // gain sets the level at once.
  dsp_write(dsp, 0x07, 0xDE);
  v->envelopeLevel = 0;
  dsp->rateCounter = 1;
  dsp_cycle(dsp);
  EXPECT_EQ(v->envelopeLevel, 0);
  dsp_cycle(dsp);
  EXPECT_EQ(v->envelopeLevel, 32);
  dsp_write(dsp, 0x07, 0x40);
  dsp_cycle(dsp);
  EXPECT_EQ(v->envelopeLevel, 0x400);
  // Release falls 8 per frame.
  v->envelopeState = 4;
  dsp_cycle(dsp);
  EXPECT_EQ(v->envelopeLevel, 0x3F8);
}

TEST_F(DspFixture, KeyOnAndKeyOffPolling) {
  unmute();
  dsp->voices[0].envelopeState = 4;
  dsp_write(dsp, 0x4C, 0x01);
  dsp_write(dsp, 0x4C, 0x00);  // withdrawn before the poll frame
  dsp_cycle(dsp);
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->voices[0].envelopeState, 4);
  dsp_write(dsp, 0x5C, 0x01);
  dsp_write(dsp, 0x4C, 0x01);
  for (int i = 0; i < 4; i++) dsp_cycle(dsp);
  EXPECT_TRUE(dsp->voices[0].keyOnPending);  // held back while KOF is set
  dsp_write(dsp, 0x5C, 0x00);
  dsp_cycle(dsp);
  dsp_cycle(dsp);
  EXPECT_FALSE(dsp->voices[0].keyOnPending);
  EXPECT_EQ(dsp->voices[0].envelopeState, 0);
}

// A KON or KOFF written after a frame's key poll is in the register file at
// once but reaches the voices only after that frame; the first frame after
// reset polls.
TEST_F(DspFixture, KeyWritesAfterThePollWaitForTheNextOne) {
  unmute();
  DspVoice* v = &dsp->voices[0];
  v->envelopeState = 4;
  dsp_writeKeysLate(dsp, 0x4C, 0x01);
  EXPECT_EQ(dsp_read(dsp, 0x4C), 0x01);
  dsp_cycle(dsp);  // polls without it
  EXPECT_TRUE(v->keyOnPending);
  EXPECT_EQ(v->envelopeState, 4);
  dsp_cycle(dsp);
  dsp_cycle(dsp);  // the next poll keys the voice on
  EXPECT_FALSE(v->keyOnPending);
  EXPECT_EQ(v->envelopeState, 0);
  dsp_cycle(dsp);
  dsp_writeKeysLate(dsp, 0x5C, 0x01);
  dsp_cycle(dsp);  // polls with KOFF still clear
  EXPECT_EQ(v->envelopeState, 0);
  dsp_cycle(dsp);
  dsp_cycle(dsp);
  EXPECT_EQ(v->envelopeState, 4);
}

TEST_F(DspFixture, NoiseLfsrAndPeriodChanges) {
  unmute();
  dsp_write(dsp, 0x6C, 0x20 | 0x1F);  // period 1: a step every frame
  dsp_cycle(dsp);
  EXPECT_EQ((u16)dsp->noiseLevel, 0x2000);  // $C000: bit 15 := bit0 ^ bit1 (0), then >> 1
  dsp_cycle(dsp);
  EXPECT_EQ((u16)dsp->noiseLevel, 0x1000);
  // Lowering the period below the running count steps on the next frame.
  dsp_write(dsp, 0x6C, 0x20 | 0x01);  // 2048 frames
  for (int i = 0; i < 1000; i++) dsp_cycle(dsp);
  i16 before = dsp->noiseLevel;
  dsp_write(dsp, 0x6C, 0x20 | 0x1E);  // 2 frames
  dsp_cycle(dsp);
  EXPECT_NE(dsp->noiseLevel, before);
}

TEST_F(DspFixture, EchoReadFirAndWrite) {
  unmute();
  dsp_write(dsp, 0x6D, 0x40);  // ESA $4000
  dsp_write(dsp, 0x7D, 0x00);  // EDL 0: one 4-byte frame
  dsp_write(dsp, 0x7F, 0x40);  // C7 = 64: newest sample through
  dsp_write(dsp, 0x2C, 0x7F);
  dsp_write(dsp, 0x3C, 0x7F);
  ram[0x4000] = 0x00; ram[0x4001] = 0x10;  // 4096
  ram[0x4002] = 0x00; ram[0x4003] = 0xF0;  // -4096
  dsp_cycle(dsp);
  i16 l, r;
  dsp_peek(dsp, 0, &l, &r);
  EXPECT_EQ(l, (2048 * 127) >> 7);
  EXPECT_EQ(r, (-2048 * 127) >> 7);
  EXPECT_EQ(ram[0x4001], 0x10);  // FLG bit 5: read, never written
  EXPECT_EQ(dsp->echoPosition, 0);

  // With echo writes on and no feedback, the frame just read is overwritten
  // with the echo input (silence).
  dsp_write(dsp, 0x7F, 0x00);
  dsp_write(dsp, 0x0F, 0x40);
  dsp_write(dsp, 0x6C, 0x00);      // echo writes on
  dsp_write(dsp, 0x0D, 0x00);      // no feedback: writes echo input (silence)
  dsp_write(dsp, 0x7D, 0x01);      // 512 frames
  EXPECT_EQ(dsp->echoLength, 512);
  dsp_cycle(dsp);
  EXPECT_EQ(ram[0x4001], 0x00);    // the buffer frame was overwritten with 0
}

TEST_F(DspFixture, OutputRingFullDropSetWriteTrimAndPeek) {
  unmute();
  for (int i = 0; i < 8192; i++) dsp_cycle(dsp);
  EXPECT_EQ(dsp_available(dsp), 8192u);
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->ringWrite, 8192u);  // dropped, cursor unmoved

  dsp_advance(dsp, 100);
  dsp_output_ring_set_write(dsp, dsp->ringRead - 5);  // behind the reader: empty
  EXPECT_EQ(dsp_available(dsp), 0u);
  dsp_output_ring_set_write(dsp, dsp->ringRead + 9000);  // too far ahead: full
  EXPECT_EQ(dsp_available(dsp), 8192u);
  dsp_output_ring_set_write(dsp, dsp->ringRead + 250);
  EXPECT_EQ(dsp_trimSamples(dsp, 100), 150u);
  EXPECT_EQ(dsp_trimSamples(dsp, 200), 0u);
  EXPECT_EQ(dsp_output_ring_write(nullptr), 0u);

  dsp->ringRead = 9000;
  dsp->ringWrite = 9010;
  dsp->outputRing[808] = {123, -45};
  i16 l, r;
  dsp_peek(dsp, 0, &l, &r);
  EXPECT_EQ(l, 123);
  EXPECT_EQ(r, -45);
  i16 out[40];
  EXPECT_EQ(dsp_getSamples(dsp, out, 20), 10);
  EXPECT_EQ(out[0], 123);
  EXPECT_EQ(dsp_getSamples(dsp, out, 20), 0);

  DspOutputRing saved;
  dsp->ringWrite = 9100;
  dsp_output_ring_save(dsp, &saved);
  saved.ringWrite = saved.ringRead + 50000;  // damaged copy
  dsp_output_ring_restore(dsp, &saved);
  EXPECT_LE(dsp_available(dsp), 8192u);
}

TEST_F(DspFixture, StateBlockRoundTripMasksIndexes) {
  struct Buffer : SaveLoadInfo {
    std::vector<u8> bytes;
    size_t pos = 0;
    bool loading = false;
  } s;
  s.func = [](SaveLoadInfo* self, void* data, size_t n) {
    Buffer* b = (Buffer*)self;
    if (b->loading) memcpy(data, &b->bytes[b->pos], n);
    else b->bytes.insert(b->bytes.end(), (u8*)data, (u8*)data + n);
    b->pos += n;
  };
  s.peek = nullptr;
  dsp->voices[3].pitch = 0x1234;
  dsp->echoBase = 0x4500;
  dsp_saveload(dsp, &s);
  ASSERT_EQ(s.bytes.size(), (size_t)kDspStateBlockSize);
  EXPECT_EQ(s.bytes[128 + 3 * 86], 0x34);
  EXPECT_EQ(s.bytes[834] | (s.bytes[835] << 8), 0x4500);
  s.bytes[842] = 0xFF;             // firPosition
  s.bytes[128 + 66] = 0x99;        // voice 0 envelopeState
  s.bytes[128 + 4] = 0x7E;         // voice 0 pitch-modulation flag: neither 0 nor 1
  dsp->voices[3].pitch = 0;
  s.loading = true;
  s.pos = 0;
  dsp_saveload(dsp, &s);
  EXPECT_EQ(dsp->voices[3].pitch, 0x1234);
  EXPECT_EQ(dsp->firPosition, 7);
  EXPECT_EQ(dsp->voices[0].envelopeState, 4);
  u8 flag;
  memcpy(&flag, &dsp->voices[0].pitchModEnabled, 1);
  EXPECT_EQ(flag, 1);  // a flag loads as a proper bool
}

// Gaussian interpolation of four samples at offset 0 uses G[255], G[511], G[256]
// and G[0] (370, 1305, 374, 0); the first three terms wrap to 16 bits, or clamp
// with declick on.
TEST_F(DspFixture, GaussianInterpolationWrapsOrClampsTheFirstThreeTerms) {
  struct Case {
    i16 s[4];
    int offset;
    int declick;
    i16 want;
  } cases[] = {
      {{1000, 2000, 3000, 4000}, 0, 0, (361 + 2548 + 1095) >> 1},
      {{32767, 32767, 32767, 0}, 0, 0, (11839 + 41758 + 11967 - 65536) >> 1},  // 65,564 wraps to 28
      {{32767, 32767, 32767, 0}, 0, 1, 32767 >> 1},                            // clamped
      {{0, 0, 0, 4000}, 255, 0, ((370 * 4000) >> 10) >> 1},                    // offset 255: the newest tap is G[255]
      {{0, 0, 25000, 32767}, 255, 0, 32767 >> 1},  // 31,860 + 11,839: the sum saturates
      {{-32768, -32768, -32768, 0}, 0, 0, (i16)(-11840 - 41760 - 11968 + 65536) >> 1},
  };
  for (const Case& c : cases) {
    dsp_set_declick(c.declick);
    memcpy(dsp->voices[2].brrSamples + 5, c.s, sizeof c.s);
    EXPECT_EQ(dsp_getSample(dsp, 2, 5, c.offset), c.want) << c.s[0] << " " << c.offset << " declick " << c.declick;
  }
}

// Voice 0 plays constant noise through a direct GAIN, so its output is known and
// drives voice 1's step through pitch modulation, one frame later.
TEST_F(DspFixture, PitchModulationScalesTheStepByThePreviousVoice) {
  unmute();
  struct Case {
    i16 noise;
    u16 pitch;
    u8 pmon;
    u16 step;
  } cases[] = {
      {-16384, 0x1000, 0x02, 32},      // output -16256: factor (-1016 + 1024) = 8
      {0x3000, 0x3000, 0x02, 0x3FFF},  // output 12192: factor 1786, step capped at $3FFF
      {0x0000, 0x1000, 0x02, 0x1000},  // output 0: factor 1024, the plain pitch
      {-16384, 0x1000, 0x00, 0x1000},  // PMON off
      {-16384, 0x1000, 0x01, 0x1000},  // voice 0's bit is never used
  };
  for (const Case& c : cases) {
    dsp_write(dsp, 0x3D, 0x01);  // voice 0 plays noise
    dsp_write(dsp, 0x05, 0x00);  // GAIN in control
    dsp_write(dsp, 0x07, 0x7F);  // direct level $7F0
    dsp->noiseLevel = c.noise;   // noise period 0: held
    dsp_write(dsp, 0x2D, c.pmon);
    dsp_write(dsp, 0x12, c.pitch & 0xFF);
    dsp_write(dsp, 0x13, c.pitch >> 8);
    dsp_cycle(dsp);  // voice 0's output of this frame drives the next
    dsp->voices[1].pitchPhase = 0;
    dsp_cycle(dsp);
    EXPECT_EQ(dsp->voices[1].pitchPhase, c.step) << c.noise << " pmon " << (int)c.pmon;
  }
  // The step follows the output of the frame before, not of the same frame.
  dsp_write(dsp, 0x2D, 0x02);
  dsp->noiseLevel = -16384;
  dsp_cycle(dsp);
  dsp->noiseLevel = 0;
  dsp->voices[1].pitchPhase = 0;
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->voices[1].pitchPhase, 32) << "voice 0's output of -16256 from the frame before";
  dsp->voices[1].pitchPhase = 0;
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->voices[1].pitchPhase, 0x1000) << "then its output of 0";
}

// Every envelope steps by the one rate counter: a period fires on the counts
// where the counter plus the offset of the period's family (0 for powers of
// two, 1040 for three times one, 536 for five times one) is a multiple of it.
TEST_F(DspFixture, RatesStepByTheSharedCounterWithTheirFamilyOffset) {
  unmute();
  DspVoice* v = &dsp->voices[0];
  dsp_write(dsp, 0x05, 0x00);  // GAIN in control
  struct Case {
    u8 rate;
    u16 counter;
    bool steps;
  } cases[] = {
      {0x01, 0, true},       // 2048: counter 0
      {0x01, 1024, false},
      {0x04, 1024, true},    // 1024
      {0x02, 0, false},      // 1536 needs counter + 1040 = 1536
      {0x02, 496, true},
      {0x0E, 496, true},     // 96 (3 x 32): 1536 is a multiple
      {0x0E, 497, false},
      {0x03, 744, true},     // 1280: 744 + 536
      {0x03, 0, false},
      {0x1B, 4, true},       // 5: 4 + 536 = 540
      {0x1B, 5, false},
      {0x1D, 1, true},       // 3: 1 + 1040 = 1041
      {0x1E, 2, true},       // 2
      {0x1E, 3, false},
      {0x1F, 12345, true},   // 1: every count
      {0x00, 0, false},      // rate 0 never steps
  };
  for (const Case& c : cases) {
    dsp_write(dsp, 0x07, 0xC0 | c.rate);  // linear increase
    v->envelopeState = 2;
    v->envelopeLevel = 0x100;
    dsp->rateCounter = c.counter;
    dsp_cycle(dsp);
    EXPECT_EQ(v->envelopeLevel, c.steps ? 0x120 : 0x100) << "rate " << (int)c.rate << " counter " << c.counter;
    EXPECT_EQ(dsp->rateCounter, c.counter == 0 ? 0x77FF : c.counter - 1) << "the counter counts down once a frame";
  }
}

TEST_F(DspFixture, EnvelopeAndOutputRegistersFollowTheVoice) {
  unmute();
  dsp_write(dsp, 0x3D, 0x01);
  dsp_write(dsp, 0x05, 0x00);
  dsp_write(dsp, 0x07, 0x7F);   // level $7F0
  dsp_write(dsp, 0x08, 0x00);   // writes to ENVX/OUTX are overwritten by the voice
  dsp_write(dsp, 0x09, 0x00);
  dsp_cycle(dsp);               // noise -16384
  EXPECT_EQ(dsp->voices[0].output, (0x7F0 * -16384) >> 11);
  EXPECT_EQ(dsp_read(dsp, 0x08), 0x7F);
  EXPECT_EQ(dsp_read(dsp, 0x09), (u8)((0x7F0 * -16384) >> 18));  // -127
}

// The decay turns to sustain on the frame where the level to come has its
// bits 10-8 at the sustain level, whether or not the decay steps then.
TEST_F(DspFixture, AdsrDecayTurnsToSustainWhenTheLevelToComeReachesItsBoundary) {
  unmute();
  DspVoice* v = &dsp->voices[0];
  dsp_write(dsp, 0x05, 0xF0);  // ADSR, decay rate 7 (period 2)
  dsp_write(dsp, 0x06, 0x1F);  // sustain level 0, sustain rate $1F (period 1)
  struct Case {
    u8 state;
    u16 level;
    int frames;
    u16 wantLevel;
    u8 wantState;
  } cases[] = {
      {1, 0x102, 1, 0x102, 1},  // an odd count: period 2 does not step
      {1, 0x102, 2, 0x100, 1},  // $100 to come: still decay
      {1, 0x101, 1, 0x101, 2},  // $FF to come: sustain, the decay step not taken
      {1, 0x101, 2, 0x0FF, 2},  // the sustain rate takes it
      {2, 0x0FF, 1, 0x0FE, 2},  // sustain steps every frame at rate $1F
      {2, 0x001, 1, 0x000, 2},
      {2, 0x000, 1, 0x000, 2},  // the exponential step leaves 0 at 0
  };
  for (const Case& c : cases) {
    v->envelopeState = c.state;
    v->envelopeLevel = c.level;
    dsp->rateCounter = 1;
    for (int i = 0; i < c.frames; i++) dsp_cycle(dsp);
    EXPECT_EQ(v->envelopeLevel, c.wantLevel) << std::hex << c.level;
    EXPECT_EQ(v->envelopeState, c.wantState) << std::hex << c.level;
  }
}

// The FIR runs over history values placed directly; with EVOLL = -128 the left
// output frame is exactly -firOut.
TEST_F(DspFixture, FirTapsOrderWrapAndSaturation) {
  struct Case {
    const char* name;
    i8 coeff[8];
    i16 history[8];  // slots 1..7 (slot 0 comes from the echo buffer)
    i16 echo;        // the echo buffer's left sample; slot 0 := echo >> 1
    int firOut;
  } cases[] = {
      {"C0 weighs the oldest", {64, 0, 0, 0, 0, 0, 0, 0}, {0, 101, 2, 3, 4, 5, 6, 7}, 8, 100},
      {"C6 weighs the one before the newest", {0, 0, 0, 0, 0, 0, 64, 0}, {0, 1, 2, 3, 4, 5, 6, 71}, 8, 70},
      {"C7 weighs the newest, read from the buffer", {0, 0, 0, 0, 0, 0, 0, 64}, {0, 1, 2, 3, 4, 5, 6, 7}, 300, 150},
      {"first seven wrap at 16 bits", {127, 127, 0, 0, 0, 0, 0, 0}, {0, 16000, 16000, 0, 0, 0, 0, 0}, 0,
       (i16)(31750 + 31750) & ~1},
      {"the newest saturates", {127, 0, 0, 0, 0, 0, 0, 127}, {0, 16000, 0, 0, 0, 0, 0, 0}, 32000, 32766},
      {"negative taps", {-128, 0, 0, 0, 0, 0, 0, 0}, {0, 1000, 0, 0, 0, 0, 0, 0}, 0, -2000},
  };
  for (const Case& c : cases) {
    dsp_reset(dsp);
    unmute();
    dsp_write(dsp, 0x6D, 0x40);  // ESA $4000
    dsp_write(dsp, 0x2C, 0x80);  // EVOLL -128
    for (int k = 0; k < 8; k++) dsp_write(dsp, (u8)(k << 4 | 0x0F), (u8)c.coeff[k]);
    for (int k = 1; k < 8; k++) dsp->firHistoryLeft[k] = c.history[k];
    ram[0x4000] = (u8)c.echo;
    ram[0x4001] = (u8)((u16)c.echo >> 8);
    dsp_cycle(dsp);
    i16 l, r;
    dsp_peek(dsp, 0, &l, &r);
    EXPECT_EQ(l, (i16)-c.firOut) << c.name;
    EXPECT_EQ(dsp->firPosition, 1) << c.name;
  }
}

// Echo input from voice 0 plus the FIR output times EFB goes back into the
// buffer, low bit cleared; the main output still goes silent when muted.
TEST_F(DspFixture, EchoWriteBackAddsFeedbackAndClamps) {
  struct Case {
    i8 efb;
    i16 echo;       // newest buffer sample; C7 = 64 passes echo >> 1
    u8 eon;
    int written;
  } cases[] = {
      {0x40, 4000, 0x00, (2000 * 64) >> 7},                       // feedback only
      {-128, 4000, 0x00, -2000},
      {0x00, 4000, 0x01, ((-16256 * 0x7F) >> 6) & ~1},           // voice 0 only
      {0x7F, 32000, 0x01, (((-16256 * 0x7F) >> 6) + ((16000 * 0x7F) >> 7)) & ~1},
      {-128, 32000, 0x01, -32768},                                // clamped low
  };
  for (const Case& c : cases) {
    dsp_reset(dsp);
    dsp_write(dsp, 0x6C, 0x40);  // muted, echo writes on
    dsp_write(dsp, 0x6D, 0x40);
    dsp_write(dsp, 0x7F, 0x40);
    dsp_write(dsp, 0x0D, (u8)c.efb);
    dsp_write(dsp, 0x4D, c.eon);
    dsp_write(dsp, 0x3D, 0x01);  // voice 0: noise -16384 at level $7F0: output -16256
    dsp_write(dsp, 0x00, 0x7F);
    dsp_write(dsp, 0x05, 0x00);
    dsp_write(dsp, 0x07, 0x7F);
    ram[0x4000] = (u8)c.echo;
    ram[0x4001] = (u8)((u16)c.echo >> 8);
    dsp_cycle(dsp);
    EXPECT_EQ((i16)(ram[0x4000] | ram[0x4001] << 8), (i16)c.written) << (int)c.efb << " " << c.echo;
    i16 l, r;
    dsp_peek(dsp, 0, &l, &r);
    EXPECT_EQ(l | r, 0) << "muted";
  }
}

TEST_F(DspFixture, EchoLengthChangeWaitsForTheRunningPass) {
  unmute();
  // With EDL 0 a 1-frame pass starts every frame: the next one is 512 long.
  dsp_write(dsp, 0x7D, 0x01);
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->echoPosition, 1);
  EXPECT_EQ(dsp->echoCountdown, 511);
  for (int i = 0; i < 10; i++) dsp_cycle(dsp);
  dsp_write(dsp, 0x7D, 0x02);  // the running pass keeps its length
  EXPECT_EQ(dsp->echoCountdown, 501);
  for (int i = 0; i < 500; i++) dsp_cycle(dsp);
  EXPECT_EQ(dsp->echoPosition, 511);
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->echoPosition, 0);
  EXPECT_EQ(dsp->echoCountdown, 1024);
}

struct SampleTrace {
  int calls = 0, dropped = 0;
  u32 lastOccupancy = 0;
};
SampleTrace g_sampleTrace;
u32 g_consumeArgs[3];

TEST_F(DspFixture, RingReportsStoredDroppedAndConsumedFrames) {
  SnesCoreHooks saved = g_snes_core_hooks;
  g_sampleTrace = {};
  g_snes_core_hooks.audio_trace_on_sample = [](u16, u16, int dropped, u32 occupancy) {
    g_sampleTrace.calls++;
    g_sampleTrace.dropped += dropped != 0;
    g_sampleTrace.lastOccupancy = occupancy;
  };
  g_snes_core_hooks.audio_trace_on_consume = [](u32 ring, u32 frames, u32 left) {
    g_consumeArgs[0] = ring;
    g_consumeArgs[1] = frames;
    g_consumeArgs[2] = left;
  };
  unmute();
  dsp_cycle(dsp);
  EXPECT_EQ(g_sampleTrace.lastOccupancy, 1u) << "stored: waiting + 1";
  for (int i = 1; i < 8192; i++) dsp_cycle(dsp);
  EXPECT_EQ(g_sampleTrace.lastOccupancy, 8192u);
  EXPECT_EQ(g_sampleTrace.dropped, 0);
  dsp_cycle(dsp);
  EXPECT_EQ(g_sampleTrace.dropped, 1);
  EXPECT_EQ(g_sampleTrace.lastOccupancy, 8192u) << "dropped: waiting";
  EXPECT_EQ(dsp->ringWrite, 8192u);
  dsp_advance(dsp, 100);
  EXPECT_EQ(g_consumeArgs[0], 0u);
  EXPECT_EQ(g_consumeArgs[1], 100u);
  EXPECT_EQ(g_consumeArgs[2], 8092u);
  dsp_advance(dsp, 9000);  // more than waiting: takes what is there
  EXPECT_EQ(g_consumeArgs[0], 100u);
  EXPECT_EQ(g_consumeArgs[1], 8092u);
  EXPECT_EQ(g_consumeArgs[2], 0u);
  g_consumeArgs[1] = 77;
  dsp_advance(dsp, 5);  // nothing waiting: no report
  EXPECT_EQ(g_consumeArgs[1], 77u);
  EXPECT_EQ(dsp_trimSamples(dsp, 0), 0u);
  g_snes_core_hooks = saved;
}

// Four voices of a looping saw-like BRR sample at different pitches, ADSR and
// GAIN envelopes, one noise voice, pitch modulation and echo with feedback.
// What the trace hears of each frame, from single frames or from runs.
struct TracedFrame {
  i16 left, right;
  int dropped;
  u32 occupancy;
  bool operator==(const TracedFrame&) const = default;
};
std::vector<TracedFrame> g_tracedFrames;

std::vector<u8> dspStateBlock(Dsp* dsp) {
  struct Buffer : SaveLoadInfo {
    std::vector<u8> bytes;
  } s;
  s.func = [](SaveLoadInfo* self, void* data, size_t n) {
    Buffer* b = (Buffer*)self;
    b->bytes.insert(b->bytes.end(), (u8*)data, (u8*)data + n);
  };
  s.peek = nullptr;
  dsp_saveload(dsp, &s);
  return s.bytes;
}

// A run of frames leaves the S-DSP, audio RAM and the trace as the same number
// of single frames: voices at rest with echo writes, noise and a ring filling
// up on the way, the echo filter on, a voice that comes to rest mid-run, and
// echo writes off without noise (an echo buffer wrapping within the run and one
// shorter than the run).
TEST(DspRuns, RunOfFramesMatchesSingleFrames) {
  struct Case {
    const char* name;
    bool fir;         // echo filter coefficients set
    bool releasing;   // voice 2 keyed on and let go: it comes to rest during the run
    u32 ringFrames;   // frames waiting in the output ring at the start (8192 at most)
    u8 flg = 0x05;    // FLG: echo writes on, noise rate 5
    u8 edl = 0x01;    // echo buffer of 512 frames
  } cases[] = {
      {"rest, ring filling", false, false, 8192 - 300},
      {"rest, ring full", false, false, 8192},
      {"rest, filter on", true, false, 8192 - 40},
      {"voice coming to rest", false, true, 0},
      {"voice coming to rest, filter on", true, true, 8192 - 1000},
      {"rest, echo writes off, no noise", false, false, 8192 - 300, 0x20, 0x01},
      {"rest, echo writes off, no noise, filter on", true, false, 0, 0x20, 0x01},
      {"rest, echo writes off, one-frame buffer", false, false, 0, 0x20, 0x00},
      {"rest, echo writes off, noise", false, false, 8192 - 5000, 0x25, 0x01},
  };
  SnesCoreHooks saved = g_snes_core_hooks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TracedFrame> traces[2];
    std::vector<u8> states[2], rams[2];
    for (int way = 0; way < 2; way++) {
      std::vector<u8> ram(0x10000);
      for (size_t i = 0; i < ram.size(); i++) ram[i] = (u8)(i * 7 + (i >> 8));
      ram[0x100] = 0x00; ram[0x101] = 0x02; ram[0x102] = 0x00; ram[0x103] = 0x02;
      ram[0x200] = 0xB3;
      Dsp* dsp = dsp_init(ram.data());
      dsp_reset(dsp);
      dsp_cycle(dsp);  // the soft reset releases every voice
      struct W { u8 reg, value; } setup[] = {
          {0x6C, 0x05}, {0x5D, 0x01}, {0x0C, 0x7F}, {0x1C, 0x7F}, {0x2C, 0x40}, {0x3C, 0xC0},
          {0x0D, 0x50}, {0x6D, 0x40}, {0x7D, 0x01}, {0x4D, 0x04},
      };
      for (const W& w : setup) dsp_write(dsp, w.reg, w.value);
      dsp_write(dsp, 0x6C, c.flg);
      dsp_write(dsp, 0x7D, c.edl);
      if (c.fir) {
        dsp_write(dsp, 0x0F, 0x30);
        dsp_write(dsp, 0x7F, 0x40);
      }
      if (c.releasing) {
        dsp_write(dsp, 0x20, 0x7F);
        dsp_write(dsp, 0x21, 0x7F);
        dsp_write(dsp, 0x23, 0x10);
        dsp_write(dsp, 0x25, 0x00);
        dsp_write(dsp, 0x27, 0x7F);
        dsp_write(dsp, 0x4C, 0x04);
        for (int i = 0; i < 20; i++) dsp_cycle(dsp);
        dsp_write(dsp, 0x5C, 0x04);
        dsp_write(dsp, 0x23, 0x00);  // no pitch: at rest once the release ends
      }
      for (int i = 0; i < 13; i++) dsp_cycle(dsp);  // echo and filter positions off their start
      dsp->ringRead = dsp->ringWrite;
      dsp->ringWrite += c.ringFrames;
      g_tracedFrames.clear();
      g_snes_core_hooks.audio_trace_on_sample = [](u16 l, u16 r, int dropped, u32 occupancy) {
        g_tracedFrames.push_back({(i16)l, (i16)r, dropped, occupancy});
      };
      // Without a hook for runs every frame is made and traced one by one.
      g_snes_core_hooks.audio_trace_on_samples = nullptr;
      if (way == 0) {
        for (int i = 0; i < 701; i++) dsp_cycle(dsp);
      } else {
        g_snes_core_hooks.audio_trace_on_samples = [](const i16* frames, u32 count, u32 stored, u32 occupancy) {
          for (u32 k = 0; k < count; k++)
            g_tracedFrames.push_back({frames[2 * k], frames[2 * k + 1], k >= stored,
                                      k < stored ? occupancy - stored + 1 + k : occupancy});
        };
        dsp_runFrames(dsp, 701);
      }
      g_snes_core_hooks = saved;
      traces[way] = g_tracedFrames;
      states[way] = dspStateBlock(dsp);
      rams[way] = ram;
      dsp_free(dsp);
    }
    EXPECT_EQ(traces[0].size(), 701u);
    EXPECT_TRUE(traces[0] == traces[1]);
    EXPECT_TRUE(states[0] == states[1]);
    EXPECT_TRUE(rams[0] == rams[1]);
  }
}

TEST_F(DspFixture, SyntheticSongGoldenChecksum) {
  ram[0x100] = 0x00; ram[0x101] = 0x02; ram[0x102] = 0x00; ram[0x103] = 0x02;
  for (int b = 0; b < 4; b++) {
    u8* blk = &ram[0x200 + b * 9];
    blk[0] = 0xB0 | (b == 3 ? 0x03 : 0x00) | (b == 0 ? 0x00 : 0x04);
    for (int j = 1; j < 9; j++) blk[j] = (u8)(((j * 2 + b) & 0xF) << 4 | ((j * 2 + 1 + b) & 0xF));
  }
  struct W { u8 reg, value; } setup[] = {
      {0x6C, 0x00}, {0x5D, 0x01}, {0x0C, 0x60}, {0x1C, 0x60}, {0x2C, 0x30}, {0x3C, 0x30},
      {0x0D, 0x40}, {0x6D, 0x80}, {0x7D, 0x02}, {0x4D, 0x0B}, {0x0F, 0x30}, {0x1F, 0x10},
      {0x2F, 0x08}, {0x7F, 0x10}, {0x2D, 0x02}, {0x3D, 0x08}, {0x6C, 0x1C},
  };
  for (const W& w : setup) dsp_write(dsp, w.reg, w.value);
  const u8 adsr1[4] = {0x8F, 0xCA, 0x00, 0x8E};
  const u8 gain[4] = {0x00, 0x00, 0xC8, 0x50};
  for (int n = 0; n < 4; n++) {
    u8 base = n * 0x10;
    dsp_write(dsp, base + 0, 0x50 - n * 8);
    dsp_write(dsp, base + 1, 0x20 + n * 8);
    dsp_write(dsp, base + 2, 0x00);
    dsp_write(dsp, base + 3, 0x08 + n * 3);
    dsp_write(dsp, base + 4, 0x00);
    dsp_write(dsp, base + 5, adsr1[n]);
    dsp_write(dsp, base + 6, 0x6F);
    dsp_write(dsp, base + 7, gain[n]);
  }
  std::vector<i16> pcm;
  for (int frame = 0; frame < 300; frame++) {
    if (frame % 40 == 0) dsp_write(dsp, 0x4C, 0x0F);
    if (frame % 40 == 30) dsp_write(dsp, 0x5C, 0x05);
    if (frame % 40 == 31) dsp_write(dsp, 0x5C, 0x00);
    for (int i = 0; i < 534; i++) dsp_cycle(dsp);
    i16 buf[534 * 2];
    int got = dsp_getSamples(dsp, buf, 534);
    ASSERT_EQ(got, 534);
    pcm.insert(pcm.end(), buf, buf + 2 * got);
  }
  int nonzero = 0;
  for (i16 s : pcm) nonzero += s != 0;
  EXPECT_GT(nonzero, (int)pcm.size() / 2);
  EXPECT_EQ(crc32_compute(pcm.data(), pcm.size() * 2), 734756925u) << "golden PCM checksum changed";
}

}  // namespace
