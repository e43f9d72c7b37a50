#include <gtest/gtest.h>

#include <string>

#include "base/runtime_globals.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/snes.h"
#include "tools/headless/headless_game.h"

// The S-CPU side of the IPL boot protocol runs in the interpreter against the
// scheduled APU ports; the uploaded program must run and answer.
TEST(ApuIplHandshake, UploadedProgramEchoesThroughThePorts) {
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/apu_ipl.sfc").c_str(), &error)) << error;
  for (int i = 0; i < 30 && g_ram[0x41] == 0; i++) RtlRunFrame(0);
  EXPECT_EQ(g_ram[0x41], 1);
  EXPECT_EQ(g_ram[0x40], 0x43);
  const u8 program[] = {0xE4, 0xF4, 0xBC, 0xC4, 0xF4, 0x2F, 0xF9};
  for (size_t i = 0; i < sizeof program; i++) EXPECT_EQ(g_snes->apu->audioRam[0x300 + i], program[i]) << i;
  rtl_machine_destroy();
}

// The benchmark workload uploads a sound program the same way and keys a voice on.
TEST(ApuIplHandshake, GameWorkloadSoundProgramRuns) {
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/bench_game.sfc").c_str(), &error)) << error;
  for (int i = 0; i < 60; i++) RtlRunFrame(0);
  u8 spin = g_snes->apu->audioRam[0x00];
  RtlRunFrame(0);
  EXPECT_NE(g_snes->apu->audioRam[0x00], spin);  // the spin loop is running
  EXPECT_EQ(g_snes->apu->audioRam[0x310], 0xC3);   // the BRR block arrived
  // The keyed-on voice is audible in the last frame's output.
  Dsp* dsp = g_snes->apu->dsp;
  int loud = 0;
  for (u32 n = dsp->ringWrite - 534; n != dsp->ringWrite; n++) loud += dsp->outputRing[n % kDspRingFrames].left != 0;
  EXPECT_GT(loud, 100);
  rtl_machine_destroy();
}
