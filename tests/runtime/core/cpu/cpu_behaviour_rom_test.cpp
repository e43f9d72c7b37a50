// Small programs of our own that show CPU behaviour across frames: STP and
// WAI, interrupts taken in emulation mode, the multiply/divide unit, LoROM
// open bus, register bits nothing drives, the PPU chips' bus latches,
// emulation-mode address wraps, the SPC700's divider, its bus cycles and
// timers, and the S-DSP's echo buffer. Each leaves its results in WRAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/runtime_globals.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/apu/spc.h"
#include "runtime/machine/snes_core_hooks.h"
#include "runtime/machine/snes.h"
#include "tools/headless/headless_game.h"

namespace {

struct Expect {
  u32 address;
  u8 value;
  const char* what;
};

void run_rom(const char* name, int frames) {
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/" + name).c_str(), &error)) << error;
  for (int i = 0; i < frames; i++) RtlRunFrame(0);
}

void check(const char* rom, const Expect* expects, size_t count) {
  for (size_t i = 0; i < count; i++)
    EXPECT_EQ(g_ram[expects[i].address], expects[i].value) << rom << ": " << expects[i].what;
}

// A byte the ROM left in work RAM, of which `mask` holds the bits checked.
struct Masked {
  u32 address;
  u8 mask, value;
  const char* what;
};

template <size_t N>
void expect_masked(const Masked (&cases)[N]) {
  for (const Masked& c : cases) EXPECT_EQ(g_ram[c.address] & c.mask, c.value) << c.what;
}

}  // namespace

TEST(CpuBehaviourRoms, StpHaltsUntilResetAndWaiWakesOnEachNmi) {
  run_rom("cpu_stp_wai.sfc", 12);
  const Expect expects[] = {
      {0x30, 0x01, "reached the STP"},
      {0x31, 0x00, "nothing after the STP ran"},
      {0x10, 0x03, "no NMI taken once stopped"},
      {0x12, 0x03, "one WAI wake-up per NMI"},
  };
  check("cpu_stp_wai", expects, std::size(expects));
  rtl_machine_destroy();
}

TEST(CpuBehaviourRoms, EmulationModeInterruptsMathUnitAndOpenBus) {
  run_rom("cpu_interrupts.sfc", 6);
  const Expect expects[] = {
      {0x50, 0x34, "RDDIV low after a multiply"},
      {0x51, 0x00, "RDDIV high after a multiply"},
      {0x54, 0x40, "LoROM $40:0000 is open bus"},
      {0x42, 0x00, "no NMI through the native vector"},
      {0x44, 0x00, "no IRQ through the native vector"},
  };
  check("cpu_interrupts", expects, std::size(expects));
  EXPECT_NE(g_ram[0x52] | g_ram[0x53] << 8, 0) << "WRDIVB during a division reloads RDMPY";
  EXPECT_GE(g_ram[0x40], 4) << "NMIs through the emulation vector";
  EXPECT_GE(g_ram[0x43], 4) << "IRQs through the emulation vector";
  EXPECT_EQ(g_ram[0x41] & 0x10, 0) << "NMI pushes P with B clear";
  EXPECT_EQ(g_ram[0x45] & 0x10, 0) << "IRQ pushes P with B clear";
  rtl_machine_destroy();
}

TEST(CpuBehaviourRoms, EmulationModeWrapsAndSpcDivider) {
  run_rom("cpu_wraps.sfc", 10);
  const Expect expects[] = {
      {0x60, 0xA1, "dp,X wraps in the direct page"},
      {0x61, 0xC1, "(dp),Y pointer wraps in the direct page"},
      {0x62, 0x7E, "PLB at S=$1FF reads $200"},
      {0x63, 0xD1, "(dp,X) with DL != 0 takes the pointer's high byte in its page"},
      {0x66, 0x01, "the SPC700 answered"},
      {0x64, 0x02, "DIV YA,X remainder byte for a quotient above 511"},
      {0x65, 0xFF, "DIV YA,X quotient byte for a quotient above 511"},
  };
  check("cpu_wraps", expects, std::size(expects));
  rtl_machine_destroy();
}

// The multiply/divide unit steps once per CPU cycle after its start, and a
// read sees the steps of the cycles before its own: 16-bit reads from slow
// ROM take the low byte 4 + 2n cycles after the write (3 + 2n steps) and the
// high byte a cycle later, each with the steps taken by then. A write meets
// the step of its own cycle too.
TEST(CpuBehaviourRoms, MathUnitStepsOncePerCpuCycle) {
  run_rom("alu_timing.sfc", 2);
  struct Word {
    u32 address;
    u16 value;
    const char* what;
  } cases[] = {
      {0x011A, 0x0001, "the program ran to its end"},
      {0x0100, 0xFFF8, "RDDIV after 3 and 4 steps"},
      {0x0102, 0x3A55, "RDMPY after 3 and 4 steps"},
      {0x0104, 0xFFE3, "RDDIV after 5 and 6 steps"},
      {0x0106, 0x0255, "RDMPY after 5 and 6 steps"},
      {0x0108, 0xC60A, "RDDIV after 13 and 14 steps"},
      {0x010A, 0x0025, "RDMPY after 13 and 14 steps"},
      {0x010C, 0x182A, "RDDIV after 15 steps and the quotient's high byte"},
      {0x010E, 0x0009, "RDMPY after 15 steps and the remainder's high byte"},
      {0x0110, 0x067B, "product after 3 and 4 steps"},
      {0x0112, 0x324B, "product after 5 and 6 steps"},
      {0x0114, 0xE42B, "product after 7 steps and the product's high byte"},
      {0x0116, 0x0EBE, "RDDIV shifting right, 3 and 4 steps"},
      {0x0118, 0xB1C0, "WRMPYB while busy, 6 steps in, clears the product; the last two steps still add"},
      {0x011C, 0xFFF1, "a 16-bit write starts the divide in its low byte's cycle: 4 and 5 steps"},
  };
  for (const Word& c : cases) EXPECT_EQ(g_ram[c.address] | g_ram[c.address + 1] << 8, c.value) << c.what;
  rtl_machine_destroy();
}

// Undriven register bits read as the last byte on the bus: the operand's
// high byte for an absolute read, the bank byte for a long one.
TEST(CpuBehaviourRoms, UndrivenRegisterBitsReadOpenBus) {
  run_rom("cpu_open_bus.sfc", 2);
  const Masked cases[] = {
      {0x2A, 0xFF, 0x01, "the program ran to its end"},
      {0x20, 0x40, 0x40, "BIT $4210 takes V from open bus $42"},
      {0x21, 0x7F, 0x42, "$4210 bits 6-4 open bus, version 2"},
      {0x22, 0x7F, 0x42, "$4211 bits 6-0 open bus"},
      {0x23, 0x3E, 0x02, "$4212 bits 5-1 open bus"},
      {0x24, 0xFC, 0x40, "$4016 bits 7-2 open bus"},
      {0x25, 0xFC, 0x5C, "$4017 bits 7-5 open bus, 4-2 high"},
      {0x26, 0xFF, 0x42, "$4200 is write-only"},
      {0x27, 0xFF, 0x43, "$430C is no register"},
      {0x28, 0xFF, 0x21, "$2137 drives nothing"},
      {0x29, 0x7F, 0x02, "after a long operand the bank byte $00"},
  };
  expect_masked(cases);
  rtl_machine_destroy();
}

// Each PPU chip keeps the last byte it drove: PPU1's write-only registers
// and PPU1's and PPU2's undriven read-back bits return it, for CPU reads and
// DMA reads of the B bus alike. The other write-only PPU addresses are open
// bus as the CPU sees it.
TEST(CpuBehaviourRoms, PpuChipsReadBackTheirOwnBusLatches) {
  run_rom("ppu_open_bus.sfc", 2);
  const Masked cases[] = {
      {0x5F, 0xFF, 0x01, "the program ran to its end"},
      {0x30, 0xFF, 0x05, "$2105 after $2134 reads PPU1's latch"},
      {0x31, 0xFF, 0x7C, "$2115 after $2135 reads PPU1's latch"},
      {0x32, 0xFF, 0x1A, "$2129 after $2136 reads PPU1's latch"},
      {0x33, 0xFF, 0x21, "$2100 is CPU open bus"},
      {0x34, 0xFF, 0x21, "$2133 is CPU open bus"},
      {0x35, 0xFF, 0x21, "$2107 is CPU open bus"},
      {0x36, 0x3F, 0x11, "$213E bit 4 from PPU1's latch $1A, version 1"},
      {0x37, 0x3F, 0x01, "$213E bit 4 from PPU1's latch $05"},
      {0x38, 0xFF, 0xA5, "$213B low byte of CGRAM 0"},
      {0x39, 0xFF, 0x92, "$213B high byte: bit 7 from PPU2's latch $A5"},
      {0x3A, 0xFF, 0x6F, "$213B high byte: bit 7 from PPU2's latch $40"},
      {0x3B, 0xFF, 0x21, "$2137 drives nothing"},
      {0x3C, 0xFE, 0xA4, "$213C high byte: bits 7-1 from PPU2's latch $A5"},
      {0x3D, 0x7F, 0x63, "$213F: counters latched, bit 5 from PPU2's latch, version 3"},
      {0x3E, 0xFE, 0x40, "$213D high byte: bits 7-1 from PPU2's latch $40"},
      {0x3F, 0x7F, 0x43, "$213F bit 5 clear from PPU2's latch"},
      {0x40, 0xFF, 0x05, "$2104 read long is PPU1's latch, not the bank byte"},
      {0x50, 0xFF, 0x7C, "DMA from $2105 reads PPU1's latch"},
      {0x51, 0xFF, 0x1A, "DMA from $2136"},
      {0x52, 0xFF, 0x1A, "DMA from $2137 keeps the DMA's last byte"},
  };
  expect_masked(cases);
  rtl_machine_destroy();
}

// A main-CPU loop that answers each echo at once leaves the boot ROM's
// transfer loop at its own pace, 25 APU cycles a byte, whatever the catch-ups
// between the two: 8 frames of 17,088 APU cycles move 5,468 bytes, give or take
// a byte a frame (the flag is seen between two bytes, and the frame's end may
// cost the sound CPU one more pass of its wait).
TEST(CpuBehaviourRoms, BootRomTransferKeepsItsPaceAgainstAFastMainCpu) {
  run_rom("apu_upload_pace.sfc", 14);
  ASSERT_EQ(g_ram[0x42], 1) << "the eight frames went by";
  const int bytes = g_ram[0x40] | g_ram[0x41] << 8;
  EXPECT_NEAR(bytes, 8 * 17088 / 25, 8);
  rtl_machine_destroy();
}

// The sound CPU starts with the main CPU and keeps its 17,088 cycles a frame
// from power-on, also over the frames before the main CPU first touches a
// port: after eight frames it stands within an instruction of 8 x 17,088.
TEST(CpuBehaviourRoms, SoundCpuKeepsTimeFromPowerOnBeforeThePortsAreTouched) {
  run_rom("apu_idle_start.sfc", 8);
  ASSERT_EQ(g_ram[0x42], 1) << "the boot ROM answered";
  EXPECT_NEAR((double)g_snes->apu->apuCycle, 8 * 17088.0, 12);
  rtl_machine_destroy();
}

// While the main CPU leaves the ports alone, the sound CPU waiting in the boot
// ROM is caught up in a few runs a frame (at the frame's end), not in a run
// after every few main-CPU instructions: each run reads the port the boot ROM
// polls one instruction at a time and then the loop's passes at once, so the
// reads noted count the runs.
static u64 s_spc_port_read_notes;
static void (*s_spc_port_read_next)(u32, u8);
static void (*s_spc_port_reads_next)(u32, u8, u64);
static void note_spc_port_read(u32 port, u8 value) {
  s_spc_port_read_notes++;
  if (s_spc_port_read_next) s_spc_port_read_next(port, value);
}
static void note_spc_port_reads(u32 port, u8 value, u64 count) {
  s_spc_port_read_notes++;
  if (s_spc_port_reads_next) s_spc_port_reads_next(port, value, count);
}

TEST(CpuBehaviourRoms, WaitingSoundCpuIsCaughtUpOnlyWhenLookedAt) {
  run_rom("apu_idle_start.sfc", 1);  // the boot ROM reaches its wait loop
  ASSERT_EQ(g_snes->apu->spc->pc & 0xFFC0, 0xFFC0) << "in the boot ROM";
  SnesCoreHooks& hooks = g_snes_core_hooks;
  s_spc_port_read_next = hooks.audio_trace_on_spc_port_read;
  s_spc_port_reads_next = hooks.audio_trace_on_spc_port_reads;
  hooks.audio_trace_on_spc_port_read = note_spc_port_read;
  hooks.audio_trace_on_spc_port_reads = note_spc_port_reads;
  s_spc_port_read_notes = 0;
  for (int i = 0; i < 2; i++) RtlRunFrame(0);  // the main CPU polls $4210, no port
  const u64 notes = s_spc_port_read_notes;
  hooks.audio_trace_on_spc_port_read = s_spc_port_read_next;
  hooks.audio_trace_on_spc_port_reads = s_spc_port_reads_next;
  EXPECT_GT(notes, 0u) << "the sound CPU ran";
  EXPECT_LE(notes, 2u * 6) << "runs of the sound CPU over two frames";
  EXPECT_NEAR((double)g_snes->apu->apuCycle, 3 * 17088.0, 12) << "and it kept its time";
  rtl_machine_destroy();
}

// The sound program counts the turns of a loop of 10 RAM cycles, one register
// read and two internal cycles (INCW dp: 6 RAM; MOV A,$FD: 2 RAM and the read;
// BEQ taken: 2 RAM and 2 internal) over one period of timer 0 (4,096 steps)
// for each TEST value: a RAM cycle moves the timers on 1, 2, 4 or 8 steps by
// TEST bits 4-5, a register or internal cycle by bits 6-7. The count is 4,096
// over the steps of a turn, give or take the phase of the first tick.
TEST(CpuBehaviourRoms, SoundTimersFollowTheTestRegistersWaitStates) {
  run_rom("spc_timer_speed.sfc", 30);
  ASSERT_EQ(g_ram[0x0120], 1) << "every count arrived";
  struct Case {
    u8 test;
    int ram_steps, other_steps;
  } cases[] = {{0x0A, 1, 1}, {0x1A, 2, 1}, {0x2A, 4, 1}, {0x3A, 8, 1},
               {0x4A, 1, 2}, {0x6A, 4, 2}, {0xCA, 1, 8}, {0xFA, 8, 8}};
  for (size_t k = 0; k < std::size(cases); k++) {
    const Case& c = cases[k];
    double turns = 4096.0 / (10 * c.ram_steps + 3 * c.other_steps);
    int count = g_ram[0x0100 + 2 * k] | g_ram[0x0101 + 2 * k] << 8;
    EXPECT_NEAR(count, turns, 1.5) << "TEST $" << std::hex << (int)c.test;
  }
  rtl_machine_destroy();
}

// Each access of a sound CPU instruction is made on its own cycle: after
// locking onto timer 2's 16-cycle ticks, a read instruction started 13 cycles
// after a tick's cycle sees that tick, and the next one too when its read
// falls on its cycle 4 or later.
TEST(CpuBehaviourRoms, SoundCpuReadsTimerCountersOnTheirOwnCycle) {
  run_rom("spc_access_cycles.sfc", 8);
  ASSERT_EQ(g_ram[0x0120], 1) << "every result arrived";
  const Expect expects[] = {
      {0x0100, 1, "MOV A,dp reads on cycle 2"},
      {0x0101, 1, "MOV A,!abs reads on cycle 3"},
      {0x0102, 1, "MOV A,dp+X reads on cycle 3"},
      {0x0103, 2, "MOV A,!abs+X reads on cycle 4"},
      {0x0104, 2, "MOV A,[dp+X] reads on cycle 5"},
      {0x0105, 2, "MOV A,[dp]+Y reads on cycle 5"},
      {0x0106, 2, "MOVW YA,dp reads its high byte on cycle 4"},
  };
  check("spc_access_cycles", expects, std::size(expects));
  rtl_machine_destroy();
}

// Stopping the timers through TEST steps a divider when its prescaler's wave
// is high (the second half of the period) and not when it is low: four stops
// in each half of timer 0's period, with target 1, count 0 and then 4.
TEST(CpuBehaviourRoms, StoppingSoundTimersStepsThemWhileTheirClockIsHigh) {
  run_rom("spc_timer_gate.sfc", 8);
  ASSERT_EQ(g_ram[0x0120], 1) << "both results arrived";
  const Expect expects[] = {
      {0x0100, 0, "four stops in the low half"},
      {0x0101, 4, "four stops in the high half"},
  };
  check("spc_timer_gate", expects, std::size(expects));
  rtl_machine_destroy();
}

// TEST bits 6-7 at 2 stop the sound CPU for good; bits 4-5 at 2 only slow
// it: of the three port writes around those settings the second is the last.
TEST(CpuBehaviourRoms, SoundCpuStopsForGoodAtOtherCycleWaitState2) {
  run_rom("spc_wait_freeze.sfc", 10);
  ASSERT_EQ(g_ram[0x0120], 1) << "the S-CPU read the port";
  EXPECT_EQ(g_ram[0x0100], 0x22) << "port 1 after TEST $2A, $0A, $8A";
  rtl_machine_destroy();
}

// An S-DSP register access is made on its own cycle of the instruction:
// locked onto the samples, which overwrite ENVX each time, a write of ENVX
// that lands just after a sample survives it even though the instruction
// started before, one that lands just before does not, and a read that lands
// just after a sample sees it.
TEST(CpuBehaviourRoms, SoundCpuReachesTheDspOnTheCycleOfTheAccess) {
  run_rom("dsp_access_cycles.sfc", 8);
  ASSERT_EQ(g_ram[0x0120], 1) << "every result arrived";
  const Expect expects[] = {
      {0x0100, 0x88, "ENVX written on the cycle after a sample keeps its value"},
      {0x0101, 0x00, "ENVX written on the cycle before a sample is overwritten"},
      {0x0102, 0x00, "ENVX read on the cycle after a sample shows the sample's value"},
  };
  check("dsp_access_cycles", expects, std::size(expects));
  rtl_machine_destroy();
}

// With EDL 0 every sample starts a pass over the one-frame echo buffer, and a
// pass takes its length from EDL at its first sample: after EDL goes to 1 the
// frame at ESA is written once more, then the buffer is walked on.
TEST(CpuBehaviourRoms, EchoPassLengthIsTakenAtThePassStart) {
  run_rom("dsp_echo_edl0.sfc", 8);
  ASSERT_EQ(g_ram[0x0120], 1) << "every result arrived";
  const Expect expects[] = {
      {0x0100, 0xFF, "ESA + 3 is not written a second time after EDL 1"},
      {0x0101, 0x00, "ESA + 4 is written by the next sample"},
      {0x0102, 0x00, "ESA + 8 is written by the one after"},
  };
  check("dsp_echo_edl0", expects, std::size(expects));
  rtl_machine_destroy();
}

// A key-on restarts the voice: silent at once and through the chip's key-on
// delay, then the sample from its first block under the new envelope, even at
// a pitch far too low to have reached the end of a block. The old sound never
// plays under the new envelope.
TEST(CpuBehaviourRoms, KeyOnSilencesTheVoiceThenStartsItsFirstBlock) {
  run_rom("dsp_key_on.sfc", 8);
  ASSERT_EQ(g_ram[0x0120], 1) << "every result arrived";
  const u8* outx = &g_ram[0x0100];
  std::string seen;
  for (int i = 0; i < 32; i++) seen += std::to_string(outx[i]) + " ";
  const u8 quiet = outx[0];
  ASSERT_GT(quiet, 0) << "the first note sounds before the key-on: " << seen;
  int i = 1;
  // The quiet level's OUTX moves by 1 with the interpolation's weights.
  while (i < 32 && outx[i] != 0) EXPECT_LE(outx[i++], quiet + 1) << "no louder sample before the key-on silences: " << seen;
  const int silentFrom = i;
  while (i < 32 && outx[i] == 0) i++;
  EXPECT_LE(silentFrom, 3) << "the key-on is taken within two samples: " << seen;
  EXPECT_EQ(i - silentFrom, 5) << "silent for the key-on delay: " << seen;
  ASSERT_LT(i + 2, 32) << seen;
  EXPECT_EQ(outx[i], 56) << "first sample at the attack's first step: " << seen;
  EXPECT_EQ(outx[i + 1], 111) << "then at its top: " << seen;
  rtl_machine_destroy();
}

// Envelopes step by one rate counter shared by the voices: two voices with
// the same GAIN rate, keyed on some samples apart, step on the same samples,
// so their levels stay a fixed number of steps apart at every read.
TEST(CpuBehaviourRoms, VoicesWithOneRateStepOnTheSameSamples) {
  run_rom("dsp_rate_counter.sfc", 8);
  ASSERT_EQ(g_ram[0x0120], 1) << "every result arrived";
  std::string seen;
  for (int i = 0; i < 32; i++) seen += std::to_string(g_ram[0x0100 + i]) + " ";
  EXPECT_GT(g_ram[0x0100], 0) << "voice 0, keyed on first, is ahead: " << seen;
  for (int i = 1; i < 32; i++) EXPECT_EQ(g_ram[0x0100 + i], g_ram[0x0100]) << "read " << i << ": " << seen;
  rtl_machine_destroy();
}

// The S-DSP polls KON two cycles before the end of every second sample. Of
// 16 key-on writes one cycle apart, from 8 cycles before a sample's end on,
// each is taken at the poll of that sample (voice 1's ENVX at the later read
// at its highest), at the poll one sample on (2 lower: the sample does not
// poll) or, written in the polling sample's last two cycles, at the poll two
// samples on (4 lower). Which samples poll is not fixed by the trial's sync.
TEST(CpuBehaviourRoms, KeyOnIsPolledTwoCyclesBeforeTheSampleEnds) {
  run_rom("dsp_key_poll.sfc", 30);
  ASSERT_EQ(g_ram[0x0120], 1) << "every result arrived";
  std::string seen;
  for (int i = 0; i < 32; i++) seen += std::to_string(g_ram[0x0100 + i]) + (i == 15 ? " | " : " ");
  int lateSeen = 0;
  for (int run = 0; run < 2; run++) {
    const u8* envx = &g_ram[0x0100 + 16 * run];
    const u8 top = *std::max_element(envx, envx + 16);
    ASSERT_GT(top, 4) << seen;
    for (int k = 0; k < 16; k++) {
      // Write k lands at the sample's end - 8 + k.
      ASSERT_TRUE(envx[k] == top || envx[k] == top - 2 || envx[k] == top - 4) << "write " << k << ": " << seen;
      if (envx[k] == top - 2) continue;  // the sample did not poll
      EXPECT_EQ(envx[k] == top, k < 7) << "run " << run << ", write " << k << ": " << seen;
      lateSeen += k == 7 || k == 8;
    }
  }
  EXPECT_GE(lateSeen, 1) << "a write in a polling sample's last two cycles was made: " << seen;
  rtl_machine_destroy();
}

// The envelope checks the level it works out every sample against its limits,
// fired or not: a GAIN decrease below 0 ends the attack, the decay stops one
// step above the sustain boundary, and the bent line bends a step early.
TEST(CpuBehaviourRoms, EnvelopeChecksTheLevelToComeEverySample) {
  run_rom("dsp_envelope_rules.sfc", 8);
  ASSERT_EQ(g_ram[0x0120], 1) << "every result arrived";
  const Expect expects[] = {
      {0x0100, 0x00, "the attack ended under the GAIN decrease: ADSR decays from 0"},
      {0x0101, 0x70, "the decay stopped at $707, the step to $6FF not taken"},
      {0x0102, 0x01, "the bent line stepped by 8 from $5E0"},
  };
  check("dsp_envelope_rules", expects, std::size(expects));
  rtl_machine_destroy();
}

// The decoder starts on a block halfway through the one before: a sample's
// ending block without a loop silences the voice then, unheard, and sets
// ENDX. The first block, entered at its fourth sample, sounds for five.
TEST(CpuBehaviourRoms, SampleEndingWithoutLoopIsSilencedWhenItsLastBlockIsReached) {
  run_rom("dsp_brr_end.sfc", 8);
  ASSERT_EQ(g_ram[0x0120], 1) << "every result arrived";
  std::string seen;
  int sounding = 0;
  for (int i = 0; i < 31; i++) {
    seen += std::to_string(g_ram[0x0100 + i]) + " ";
    sounding += g_ram[0x0100 + i] == 0x7F;
    EXPECT_TRUE(g_ram[0x0100 + i] == 0 || g_ram[0x0100 + i] == 0x7F) << seen;
  }
  EXPECT_EQ(sounding, 5) << "ENVX: " << seen;
  EXPECT_EQ(g_ram[0x011F], 0x01) << "ENDX";
  rtl_machine_destroy();
}

// A one-block loop goes on at its loop address after the block's end: the
// byte that follows the block ($00, $01 or $03 on voices 0-2) plays no part,
// so the three voices sound alike on every pass and each pass sets ENDX.
TEST(CpuBehaviourRoms, OneBlockLoopIgnoresTheByteAfterItsBlock) {
  run_rom("dsp_brr_loop_block.sfc", 8);
  ASSERT_EQ(g_ram[0x0120], 1) << "every result arrived";
  for (int r = 0; r < 4; r++) {
    const u8* record = &g_ram[0x0100 + 7 * r];
    EXPECT_NE(record[1], 0) << "pass " << r << ": voice 0 sounds";
    for (int v = 0; v < 3; v++) {
      EXPECT_EQ(record[2 * v], 0x7F) << "pass " << r << ": ENVX of voice " << v;
      EXPECT_EQ(record[2 * v + 1], record[1]) << "pass " << r << ": OUTX of voice " << v;
    }
    EXPECT_EQ(record[6], 0x07) << "pass " << r << ": ENDX";
  }
  rtl_machine_destroy();
}

// DMA and HDMA between work RAM and its own data port ($2180): work RAM on
// both buses moves nothing through the port and leaves its address alone
// (from the port to work RAM, work RAM takes what the data bus holds); ROM
// and cartridge RAM still reach the port.
TEST(CpuBehaviourRoms, WorkRamOnBothDmaBusesMovesNothingOtherSourcesReachThePort) {
  run_rom("dma_wram_port.sfc", 4);
  ASSERT_EQ(g_ram[0x4F], 1) << "the program did not finish";
  const Expect expects[] = {
      {0x30, 0x50, "$7E:4000 -> $2180 left WMADD at $5000"},
      {0x31, 0x50, "$7E:4000 -> $2180 wrote nothing at $5000"},
      {0x34, 0x57, "$7E:4000 -> $2180 wrote nothing at $5007"},
      {0x32, 0x08, "$7E:4000 -> $2180 ran its A address on"},
      {0x33, 0x00, "$7E:4000 -> $2180 ran its count down"},
      {0x35, 0x58, "$80:0400 -> $2180 left WMADD at $5008"},
      {0x36, 0x58, "$80:0400 -> $2180 wrote nothing at $5008"},
      {0x37, 0x50, "$2180 -> $7E:6000 left WMADD at $5000"},
      {0x38, 0x01, "$2180 -> $7E:6000 wrote the data bus's $01 at $6000"},
      {0x39, 0x01, "$2180 -> $7E:6000 wrote the data bus's $01 at $6007"},
      {0x3A, 0x08, "$2180 -> $7E:6000 ran its A address on"},
      {0x3B, 0x54, "$2180 -> $00:0400 left WMADD at $5004"},
      {0x3C, 0x01, "$2180 -> $00:0400 wrote the data bus's $01"},
      {0x3D, 0x74, "ROM -> $2180 moved WMADD on by 4"},
      {0x3E, 0x11, "ROM -> $2180 wrote its first byte"},
      {0x3F, 0x44, "ROM -> $2180 wrote its last byte"},
      {0x40, 0x11, "$2180 -> cartridge RAM wrote its first byte"},
      {0x41, 0x44, "$2180 -> cartridge RAM wrote its last byte"},
      {0x42, 0x74, "$2180 -> cartridge RAM moved WMADD on by 4"},
      {0x43, 0xD6, "HDMA with its table in ROM wrote the port"},
      {0x44, 0x79, "HDMA with its table in work RAM wrote nothing"},
      {0x45, 0x79, "HDMA with its table in work RAM left WMADD alone"},
      {0x46, 0x03, "HDMA with its table in work RAM read the table to its end"},
  };
  check("dma_wram_port", expects, std::size(expects));
  rtl_machine_destroy();
}
