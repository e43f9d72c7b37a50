// Coverage capture counts the SA-1's instructions as its own processor's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/bridge/tier2.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/sa1/sa1.h"
#include "runtime/machine/snes_core_hooks.h"

namespace {

// Runs a few instructions on a lone SA-1 and checks that the coverage capture books them under
// that processor. The test clears these variables before it configures the capture and again at
// the end, so settings from outside or from this test do not carry over. It then steps the SA-1
// and reads the report through costs_text().
const char* kEnv[] = {"VELMORA_TIER2",         "VELMORA_TIER2_CAPTURE", "VELMORA_TIER2_JOURNAL",
                      "VELMORA_TIER2_MANIFEST", "VELMORA_COVERAGE_DIR",  "VELMORA_WLOG_INTERP_TARGET"};

// Returns the cost report as a string, by way of a temporary file whose write position gives the
// length; empty if no file can be made.
std::string costs_text() {
  FILE* f = tmpfile();
  if (!f) return "";
  tier2_capture_write_costs(f);
  std::string text(ftell(f), '\0');
  rewind(f);
  size_t n = fread(text.data(), 1, text.size(), f);
  text.resize(n);
  fclose(f);
  return text;
}

TEST(Sa1Capture, StepsAreCountedAsTheSa1s) {
  for (const char* e : kEnv) unsetenv(e);
  tier2_capture_reset_for_test();
  setenv("VELMORA_TIER2", "1", 1);
  tier2_capture_configure(0, -1, -1);
  ASSERT_TRUE(tier2_capture_enabled());
  ASSERT_TRUE(rtl_machine_create(nullptr, 0, nullptr, kRtlMachineNoCartridge));  // the hooks run the SA-1's core

  std::vector<u8> rom(0x8000, 0xFF);
  Sa1* s = sa1_create(rom.data(), (u32)rom.size(), nullptr, 0);
  ASSERT_NE(s, nullptr);
  // $3000: LDX #$37; loop: INX; BRA loop
  const u8 code[] = {0xA2, 0x37, 0xE8, 0x80, 0xFD};
  memcpy(s->iram, code, sizeof code);
  // Sets the SA-1's reset vector to $3000, the start of I-RAM, before the write to $2200 releases
  // it from reset.
  sa1_cpu_write(s, 0, 0x2203, 0x00);
  sa1_cpu_write(s, 0, 0x2204, 0x30);
  sa1_cpu_write(s, 0, 0x2200, 0x00);
  // Asking for one clock beyond the present runs a single instruction each time.
  for (int i = 0; i < 7; i++) sa1_sync(s, sa1_master_clock(s) + 1);  // LDX, then INX/BRA three times

  std::string text = costs_text();
  // $3002 is the INX: run three times at 2 cycles each, it makes 6. The SA-1 is still in emulation
  // mode with 8-bit registers, as reset leaves it.
  EXPECT_NE(text.find("\"processor\":\"sa1\",\"target_pc24\":\"0x003002\",\"entry_mx\":\"M1X1\",\"emulation\":1,"
                      "\"interpreted_instructions\":3,\"guest_cycles\":6"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("snes_cpu"), std::string::npos) << "nothing counted for the S-CPU";

  sa1_destroy(s);
  rtl_machine_destroy();
  tier2_capture_reset_for_test();
  for (const char* e : kEnv) unsetenv(e);
}

}  // namespace
