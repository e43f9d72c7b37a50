// DSP-1 with firmware: image loading and search, the uPD77C25 interpreter,
// clocking from the master clock, the host port and the state block.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/machine/dsp1/dsp1.h"
#include "tests/runtime/machine/dsp1/dsp1_firmware_image.h"

namespace {

using namespace dsp1img;

// Keeps VELMORA_DSP1_ROM as the test found it.
struct EnvGuard {
  // Has meaning only while had is true, so a variable set to an empty string is told apart from
  // one that was not set.
  std::string saved;
  bool had;
  // Copies the text into saved, because the pointer from getenv may go stale once the test calls
  // setenv or unsetenv.
  EnvGuard() {
    const char* v = getenv("VELMORA_DSP1_ROM");
    had = v != nullptr;
    if (had) saved = v;
  }
  // Runs on an early return from the test too, so a failed ASSERT cannot leak a changed variable
  // into later tests.
  ~EnvGuard() {
    if (had) setenv("VELMORA_DSP1_ROM", saved.c_str(), 1);
    else unsetenv("VELMORA_DSP1_ROM");
  }
};

// Gives each test a newly created chip. Tests either let the helpers move time through clock or
// pass their own times to dsp1_sync. Mixing the two can hand the chip an earlier time, which moves
// its clock back and runs nothing.
struct Dsp1Firmware : ::testing::Test {
  Dsp1* d = nullptr;
  // Absolute master clock last handed to the chip by run_instructions or wait_rqm. Direct calls to
  // dsp1_sync do not update it.
  u64 clock = 0;
  void SetUp() override { d = dsp1_create(); }
  void TearDown() override { dsp1_destroy(d); }

  // Puts firmware straight into the chip without a file. Registers, PC and ROM words beyond the
  // given ones keep their contents, so a test that needs a clean start clears them itself.
  void load(const Firmware& fw) {
    for (size_t i = 0; i < fw.program.size(); i++) d->programRom[i] = fw.program[i];
    for (size_t i = 0; i < fw.data.size(); i++) d->dataRom[i] = fw.data[i];
    d->firmwareLoaded = 1;
  }
  // Advances the master clock one clock at a time until n more instructions ran.
  void run_instructions(u64 n) {
    // The target is relative to the count so far. Single-clock steps let the loop stop exactly on
    // it, which the PC checks after one instruction depend on. Firmware must be loaded first:
    // without it the count stands still and the loop does not end.
    u64 target = dsp1_instructions_executed(d) + n;
    while (dsp1_instructions_executed(d) < target) dsp1_sync(d, ++clock);
  }
  // Runs until the status register shows RQM, within a bound.
  bool wait_rqm() {
    // Polls before advancing, so no time passes if RQM (bit 7 of the host status byte) is already
    // up. The bound is 1,000 polls 8 clocks apart, 8,000 master clocks, so a stuck program fails
    // the test instead of hanging it.
    for (int i = 0; i < 1000; i++) {
      if (dsp1_read(d, 1) & 0x80) return true;
      clock += 8;
      dsp1_sync(d, clock);
    }
    return false;
  }
  // Sends one 16-bit word, low byte first, and reads the answer the same way. The second wait
  // cannot mistake the old request for the result, because RQM falls with the high byte. With the
  // adder holding 0x1234, 0x2211 goes out as 0x11, 0x22 and 0x3445 comes back as 0x45, 0x34.
  u16 exchange(u16 in) {
    EXPECT_TRUE(wait_rqm());
    dsp1_write(d, 0, (u8)in);
    dsp1_write(d, 0, (u8)(in >> 8));
    EXPECT_TRUE(wait_rqm());
    // Read in a statement of its own: both reads have side effects, and C++ does not fix the order
    // of the operands of |.
    u16 lo = dsp1_read(d, 0);
    return (u16)(lo | dsp1_read(d, 0) << 8);
  }
};

TEST_F(Dsp1Firmware, SyntheticImageAnswersTheHostInBothByteOrders) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "ares");
    std::string path = write_file(reversed ? "dsp1_adder_be.rom" : "dsp1_adder_le.rom", image(adder(0x1234), reversed));
    // A new chip for each byte order, so ROM contents and host counts from the first pass cannot
    // satisfy the checks of the second.
    Dsp1* fresh = dsp1_create();
    dsp1_destroy(d);
    d = fresh;
    clock = 0;
    testing::internal::CaptureStderr();
    ASSERT_EQ(dsp1_load_firmware_file(d, path.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[dsp1] loaded " + path + (reversed ? " (reversed firmware byte order)\n" : " (ares firmware byte order)\n"));
    EXPECT_EQ(dsp1_firmware_loaded(d), 1);
    EXPECT_EQ(dsp1_hle_active(d), 0);
    // The first word is jp(kJpWhileRqm, 0): 2 << 22 is 0x800000 and 0x0BE << 13 is 0x17C000,
    // together 0x97C000. Both byte orders must decode to it.
    EXPECT_EQ(d->programRom[0], 0x97C000u);
    EXPECT_EQ(d->dataRom[0], 0x1234);
    EXPECT_EQ(exchange(0x2211), 0x3445);
    // 0xFFFF + 0x1234 is 0x11233, of which 16 bits remain.
    EXPECT_EQ(exchange(0xFFFF), 0x1233) << "16-bit wrap";
    EXPECT_EQ(exchange(0x0000), 0x1234);
    // Three exchanges of two bytes each.
    EXPECT_EQ(dsp1_host_writes(d), 6u);
    // A lower bound, because status polls count as host reads too and their number depends on how
    // long the waits take.
    EXPECT_GE(dsp1_host_reads(d), 6u);
  }
}

// The loader first looks for the word 0x97C000 in either order. Failing that, it looks for the two
// top bits of a program word, both set in an LD. The image counts as reversed only if the first
// byte has them and the third does not; a tie either way means not reversed.
TEST_F(Dsp1Firmware, ByteOrderFallsBackToTheFormatBits) {
  struct Case {
    u8 b0, b1, b2;
    bool reversed;
    u32 word0;
  } cases[] = {
      {0x00, 0xC0, 0x97, false, 0x97C000},  // marker
      {0x97, 0xC0, 0x00, true, 0x97C000},   // marker
      {0xC1, 0x22, 0x33, true, 0xC12233},   // b0 holds the LD format bits, b2 does not
      {0x33, 0x22, 0xC1, false, 0xC12233},  // b2 holds them
      {0xC1, 0x22, 0xC3, false, 0xC322C1},  // both do
      {0x00, 0x00, 0x00, false, 0x000000},
  };
  for (const Case& c : cases) {
    std::vector<u8> img(8192, 0);
    img[0] = c.b0, img[1] = c.b1, img[2] = c.b2;
    // The first data word follows 2,048 program words of three bytes, at 6144. Bytes 12 34 read as
    // 0x1234 when reversed and 0x3412 otherwise, so this shows that the data ROM follows the order
    // chosen from the program ROM.
    img[6144] = 0x12, img[6145] = 0x34;
    std::string path = write_file("dsp1_order.rom", img);
    testing::internal::CaptureStderr();
    ASSERT_EQ(dsp1_load_firmware_file(d, path.c_str()), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(d->programRom[0], c.word0) << std::hex << (int)c.b0;
    EXPECT_EQ(d->dataRom[0], c.reversed ? 0x1234 : 0x3412);
  }
}

// The reported count stops at 8193: one byte past the right size is enough to tell that a file is
// too long, so 10,000 bytes are reported as 8193.
TEST_F(Dsp1Firmware, WrongSizesAreRefusedWithTheCountRead) {
  struct Case {
    size_t size;
    unsigned reported;
  } cases[] = {{0, 0}, {6144, 6144}, {8191, 8191}, {8193, 8193}, {10000, 8193}};
  for (const Case& c : cases) {
    std::string path = write_file("dsp1_size.rom", std::vector<u8>(c.size, 0x11));
    testing::internal::CaptureStderr();
    EXPECT_EQ(dsp1_load_firmware_file(d, path.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[dsp1] " + path + " is " + std::to_string(c.reported) + " bytes, expected 8192 - ignoring\n");
    EXPECT_EQ(dsp1_firmware_loaded(d), 0);
  }
  testing::internal::CaptureStderr();
  // The return value is the same as for a wrong size; only the missing message tells the two
  // apart.
  EXPECT_EQ(dsp1_load_firmware_file(d, (temp_folder() + "/no_such_dsp1.rom").c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a missing candidate is silent";
}

TEST_F(Dsp1Firmware, SearchTakesTheEnvironmentThenTheRomFolder) {
  EnvGuard guard;
  std::string dir = temp_folder() + "/dsp1_search";
  // Has to come before write_file, which creates just the per-process folder and returns the path
  // even if the file could not be opened.
  std::filesystem::create_directories(dir);
  write_file("dsp1_search/dsp1.bin", image(adder(0x0001), false));
  // The two images differ in their constant, 0x0001 in the folder and 0x0002 here, so dataRom[0]
  // shows which one was loaded.
  std::string env_image = write_file("dsp1_env.rom", image(adder(0x0002), true));

  // The environment comes first.
  setenv("VELMORA_DSP1_ROM", env_image.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(dsp1_load_firmware(d, (dir + "/game.sfc").c_str()), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(d->dataRom[0], 0x0002);

  // Without it, the folder of the ROM; a path of 1,004 characters or more
  // skips that step and the chip falls back to the firmware-free mode.
  unsetenv("VELMORA_DSP1_ROM");
  std::string padded = dir + "/";
  // Pads to 1004 - 8 = 996 characters, so that adding "game.sfc" gives exactly 1,004; dropping one
  // slash gives 1,003. This needs a temp folder path shorter than that.
  padded.resize(1004 - strlen("game.sfc"), '/');  // repeated slashes name the same folder
  struct Case {
    std::string romPath;
    int loaded;
  } cases[] = {
      {dir + "/game.sfc", 1},
      {dir + "\\game.sfc", 0},  // the backslash ends the folder: ".../dsp1_search\" is no folder here
      {padded.substr(0, padded.size() - 1) + "game.sfc", 1},  // 1,003 characters
      {padded + "game.sfc", 0},                               // 1,004 characters
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.romPath.size());
    // Clears the word left by the previous load, so a match below proves that this call loaded the
    // image.
    memset(d->dataRom, 0, sizeof(d->dataRom));
    testing::internal::CaptureStderr();
    EXPECT_EQ(dsp1_load_firmware(d, c.romPath.c_str()), c.loaded);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dsp1_firmware_loaded(d), c.loaded);
    // After a search exactly one of the two modes is on. A chip that was never searched for has
    // neither.
    EXPECT_EQ(dsp1_hle_active(d), 1 - c.loaded);
    if (c.loaded) {
      EXPECT_EQ(d->dataRom[0], 0x0001);
    } else {
      EXPECT_NE(err.find("[dsp1] no firmware found; using firmware-free HLE. Unverified commands stop execution and "
                         "request firmware.\n"),
                std::string::npos);
      // RQM together with DRC means that the first byte the host writes is a complete transfer,
      // and so a command.
      EXPECT_EQ(d->rqm, 1) << "firmware-free reset waits for a command";
      EXPECT_EQ(d->drc, 1);
    }
  }
}

// The expected count is the floor of the total elapsed time, not a sum of floors per call. A chip
// that dropped the fraction at the end of a call would fall behind on the short steps.
TEST_F(Dsp1Firmware, NoCycleIsLostOverAnySplit) {
  load(adder(1));  // spins in its wait loop
  std::mt19937 rng(7);
  for (int round = 0; round < 2; round++) {
    // The second round counts from clock 0 again, so the reset has to take the chip's last master
    // clock back as well. The instruction count may run on, hence before.
    dsp1_reset(d);
    u64 before = dsp1_instructions_executed(d);
    u64 t = 0;
    while (t < kDsp1MasterHz) {
      // Round 0 takes the whole second in one call, round 1 in random steps of 1 to 40,000 clocks.
      // The fixed seed makes a failure repeatable.
      u64 step = round == 0 ? kDsp1MasterHz : 1 + rng() % 40000;
      // Clamped so that the last step lands on exactly one second, where the division leaves no
      // remainder.
      t = std::min<u64>(t + step, kDsp1MasterHz);
      dsp1_sync(d, t);
      ASSERT_EQ(dsp1_instructions_executed(d) - before, t * kDsp1ChipHz / kDsp1MasterHz) << t;
    }
    EXPECT_EQ(dsp1_instructions_executed(d) - before, 7600000u);
    EXPECT_EQ(d->clockRemainder, 0u);
  }
}

TEST_F(Dsp1Firmware, AnEarlierTargetMovesTheClockBack) {
  load(adder(1));
  dsp1_sync(d, 3000);
  u64 ran = dsp1_instructions_executed(d);
  EXPECT_EQ(ran, 3000ull * kDsp1ChipHz / kDsp1MasterHz);
  dsp1_sync(d, 1000);
  EXPECT_EQ(d->lastMasterClock, 1000u);
  EXPECT_EQ(dsp1_instructions_executed(d), ran) << "nothing runs going back";
  // The fraction left over from the first run survives the move back and counts towards the next
  // one, so the expected number has to include it.
  u32 rem = d->clockRemainder;
  dsp1_sync(d, 2000);
  EXPECT_EQ(dsp1_instructions_executed(d) - ran, (1000ull * kDsp1ChipHz + rem) / kDsp1MasterHz)
      << "counted from the earlier target";
}

TEST_F(Dsp1Firmware, AResetLateInTheSessionDoesNotReplayIt) {
  load(adder(1));
  // 600 seconds in a single call, far beyond the one second of instructions that a call may run.
  const u64 tenMinutes = 600ull * kDsp1MasterHz;
  dsp1_sync(d, tenMinutes);
  EXPECT_EQ(dsp1_instructions_executed(d), 7600000u) << "one second of the chip at most";
  dsp1_reset(d);  // the machine clock runs on
  // Since a reset puts the last clock back to 0, the next call sees 601 seconds gone by. The cap
  // keeps that to one second of instructions.
  u64 before = dsp1_instructions_executed(d);
  dsp1_sync(d, tenMinutes + kDsp1MasterHz);
  EXPECT_EQ(dsp1_instructions_executed(d) - before, 7600000u);
  // The capped call must still have taken its target as the last clock; otherwise these 3,000
  // clocks would bring another large backlog.
  dsp1_sync(d, tenMinutes + kDsp1MasterHz + 3000);
  EXPECT_EQ(dsp1_instructions_executed(d) - before, 7600000u + 3000ull * kDsp1ChipHz / kDsp1MasterHz)
      << "and counts normally from there";
}

TEST_F(Dsp1Firmware, NeitherModeDiscardsCyclesAndSaysSoOnce) {
  testing::internal::CaptureStderr();
  dsp1_sync(d, 100000);
  dsp1_sync(d, 200000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[dsp1] firmware missing; DSP-1 will not execute. Set VELMORA_DSP1_ROM or place dsp1b.rom/dsp1.rom "
            "nearby.\n");
  EXPECT_EQ(dsp1_instructions_executed(d), 0u);
  // Cycles that pass without firmware are dropped, so none are waiting to run if firmware is
  // loaded afterwards.
  EXPECT_EQ(d->owedCycles, 0);
  // The counter goes up on both calls although the message is printed once.
  EXPECT_EQ(d->missingFirmwareReports, 2u);
}

// ALU results and flags of accumulator A (or B) for one OP with P = TR.
TEST_F(Dsp1Firmware, AluResultsAndFlags) {
  struct Case {
    const char* name;
    u32 alu, asl;
    // q is the accumulator before the operation and p the other operand, taken from TR.
    u16 q, p;
    // carryIn goes into the flags of the other accumulator, where ADC, SBB and SHL1 take their
    // carry from: ADC gives 5 + 2 + 1 = 8 and SBB 5 - 2 - 1 = 2. The old OV1 and S1 belong to the
    // accumulator under test.
    u8 carryIn, ov1Old, s1Old;
    u16 r;
    // OV1 and S1 span several operations. While OV1 is up, S1 keeps the sign of the first
    // overflow, and an overflow the opposite way takes OV1 down. So 0x8000 - 1 = 0x7FFF leaves OV1
    // = 1, S1 = 0, and adding 1 again gives 0x8000 with OV0 = 1 but OV1 = 0.
    u8 z, c, ov0, ov1, s0, s1;
  } cases[] = {
      {"OR", 1, 0, 0x00F0, 0x0F00, 0, 1, 1, 0x0FF0, 0, 0, 0, 0, 0, 1},
      {"AND to zero", 2, 0, 0x00F0, 0x0F00, 0, 0, 0, 0x0000, 1, 0, 0, 0, 0, 0},
      {"XOR", 3, 0, 0xFFFF, 0x0F0F, 1, 0, 0, 0xF0F0, 0, 0, 0, 0, 1, 1},
      {"SUB borrow", 4, 0, 0x0000, 0x0001, 0, 0, 0, 0xFFFF, 0, 1, 0, 0, 1, 1},
      {"SUB overflow", 4, 0, 0x8000, 0x0001, 0, 0, 0, 0x7FFF, 0, 0, 1, 1, 0, 0},
      {"ADD overflow", 5, 0, 0x7FFF, 0x0001, 0, 0, 0, 0x8000, 0, 0, 1, 1, 1, 1},
      {"ADD carry", 5, 0, 0xFFFF, 0x0001, 0, 0, 0, 0x0000, 1, 1, 0, 0, 0, 0},
      {"ADD second overflow", 5, 0, 0x7FFF, 0x0001, 0, 1, 0, 0x8000, 0, 0, 1, 0, 1, 0},
      {"ADD overflow kept", 5, 0, 0x0001, 0x0001, 0, 1, 1, 0x0002, 0, 0, 0, 1, 0, 1},
      {"SBB", 6, 0, 0x0005, 0x0002, 1, 0, 0, 0x0002, 0, 0, 0, 0, 0, 0},
      {"ADC", 7, 0, 0x0005, 0x0002, 1, 0, 0, 0x0008, 0, 0, 0, 0, 0, 0},
      {"DEC overflow", 8, 0, 0x8000, 0x5555, 0, 0, 0, 0x7FFF, 0, 0, 1, 1, 0, 0},
      {"INC carry", 9, 0, 0xFFFF, 0x5555, 0, 0, 0, 0x0000, 1, 1, 0, 0, 0, 0},
      {"CMP", 10, 0, 0x00FF, 0, 0, 0, 0, 0xFF00, 0, 0, 0, 0, 1, 1},
      {"SHR1 keeps sign", 11, 0, 0x8001, 0, 0, 0, 0, 0xC000, 0, 1, 0, 0, 1, 1},
      {"SHL1 with carry in", 12, 0, 0x8000, 0, 1, 0, 0, 0x0001, 0, 1, 0, 0, 0, 0},
      {"SHL2", 13, 0, 0x0001, 0, 0, 0, 0, 0x0007, 0, 0, 0, 0, 0, 0},
      {"SHL4", 14, 0, 0x0001, 0, 0, 0, 0, 0x001F, 0, 0, 0, 0, 0, 0},
      {"XCHG", 15, 0, 0x1234, 0, 0, 0, 0, 0x3412, 0, 0, 0, 0, 0, 0},
      {"ADD on B", 5, 1, 0x7FFF, 0x0001, 0, 0, 0, 0x8000, 0, 0, 1, 1, 1, 1},
      {"ADC on B takes A's carry", 7, 1, 0x0005, 0x0002, 1, 0, 0, 0x0008, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroes the fields from stack up to, but not including, firmwareLoaded, so it relies on their
    // order in Dsp1. A register moved out of that span would carry values from case to case.
    memset(&d->stack, 0, offsetof(Dsp1, firmwareLoaded) - offsetof(Dsp1, stack));
    u16& q = c.asl ? d->b : d->a;
    Dsp1Flags& f = c.asl ? d->flagsB : d->flagsA;
    Dsp1Flags& other = c.asl ? d->flagsA : d->flagsB;
    q = c.q;
    d->tr = c.p;
    other.c = c.carryIn;
    f.ov1 = c.ov1Old;
    f.s1 = c.s1Old;
    // P-select 1 takes the operand from the source field, and source 3 is TR.
    dsp1_op(d, op({.psel = 1, .alu = c.alu, .asl = c.asl, .src = 3}));
    EXPECT_EQ(q, c.r);
    EXPECT_EQ(f.z, c.z);
    EXPECT_EQ(f.c, c.c);
    EXPECT_EQ(f.ov0, c.ov0);
    EXPECT_EQ(f.ov1, c.ov1);
    EXPECT_EQ(f.s0, c.s0);
    EXPECT_EQ(f.s1, c.s1);
  }
}

// DPL is the low nibble of DP and wraps without a carry into the high one, which DPHM changes by
// XOR: 0x37 with DPL cleared is 0x30, and ^ 0x50 gives 0x60. An OP that writes DP or RP leaves out
// the update of that pointer.
TEST_F(Dsp1Firmware, PointerUpdatesSourcesAndDestinations) {
  struct Case {
    const char* name;
    u32 word;
    u16 dp, rp;
    u16 wantDp, wantRp;
  } cases[] = {
      {"DPL +1 wraps in the nibble", op({.dpl = 1}), 0x3F, 5, 0x30, 5},
      {"DPL -1 wraps in the nibble", op({.dpl = 2}), 0x30, 5, 0x3F, 5},
      {"DPL cleared, DPH flipped", op({.dpl = 3, .dphm = 5}), 0x37, 5, 0x60, 5},
      {"RP decrements", op({.rpdcr = 1}), 0, 0, 0, 0x3FF},
      {"DP written: no DP update", op({.dpl = 1, .dphm = 1, .src = 3, .dst = 4}), 0x00, 5, 0xAB, 5},
      {"RP written: no decrement", op({.rpdcr = 1, .src = 3, .dst = 5}), 0x00, 5, 0x00, 0x3AB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d->dp = c.dp;
    d->rp = c.rp;
    // Wider than both pointers: DP keeps the low 8 bits, 0xAB, and RP the low 10, 0x3AB. Had the
    // DP update also run, DP would be 0xBC.
    d->tr = 0x7BAB;
    dsp1_op(d, c.word);
    EXPECT_EQ(d->dp, c.wantDp);
    EXPECT_EQ(d->rp, c.wantRp);
  }

  // Paired loads and the sign source.
  d->dp = 0x05;
  d->rp = 0x010;
  d->dataRom[0x010] = 0x2222;
  d->dataRam[0x45] = 0x3333;
  // Destination 11 loads K and, in the same instruction, L from data ROM[RP].
  dsp1_ld(d, 0x1111, 11);
  EXPECT_EQ(d->k, 0x1111);
  EXPECT_EQ(d->l, 0x2222);
  dsp1_ld(d, 0x4444, 12);
  EXPECT_EQ(d->l, 0x4444);
  EXPECT_EQ(d->k, 0x3333) << "K from data RAM[DP | 0x40]";
  // Source 7 yields 0x8000 - S1 of A, the limit to saturate to. An upward overflow such as 0x7FFF
  // + 1 sets S1 and so gets 0x7FFF; a downward one gets 0x8000.
  d->flagsA.s1 = 1;
  dsp1_op(d, op({.src = 7, .dst = 1}));
  EXPECT_EQ(d->a, 0x7FFF);
  d->flagsA.s1 = 0;
  dsp1_op(d, op({.src = 7, .dst = 1}));
  EXPECT_EQ(d->a, 0x8000);
  // Destination 15 is data RAM[DP]. DP is still 0x05, because the instructions since then did not
  // move it.
  dsp1_ld(d, 0x5A5A, 15);
  EXPECT_EQ(d->dataRam[0x05], 0x5A5A);
  dsp1_ld(d, 0xFFFF, 4);
  EXPECT_EQ(d->dp, 0xFF);
}

// Whether DRS survives a write to SR depends on DRC before the write, not on the new value.
// Reading hides DRS while DRC is set but does not clear it.
TEST_F(Dsp1Firmware, StatusRegisterAsTheChipSeesIt) {
  d->drs = 1;
  d->rqm = 1;
  dsp1_ld(d, 0xFFFF, 7);  // every writable bit
  EXPECT_EQ(d->rqm, 1) << "RQM is not writable";
  EXPECT_EQ(d->drs, 1) << "DRS kept: DRC was 0 before the write";
  dsp1_op(d, op({.src = 10, .dst = 1}));
  EXPECT_EQ(d->a, 0xEF83) << "DRS hidden while DRC is set";
  dsp1_ld(d, 0x0000, 7);
  EXPECT_EQ(d->drs, 0) << "DRS cleared: DRC was 1 before the write";
  d->drs = 1;
  dsp1_op(d, op({.src = 10, .dst = 1}));
  // RQM is 0x8000 and DRS 0x1000. The host reads the high byte of this register, hence 0x90 below.
  EXPECT_EQ(d->a, 0x9000);
  EXPECT_EQ(dsp1_read(d, 1), 0x90);
  d->drc = 1;
  EXPECT_EQ(dsp1_read(d, 1), 0x84) << "host view hides DRS under DRC too";
}

TEST_F(Dsp1Firmware, JumpsCallsAndReturns) {
  struct Case {
    u32 cond;
    const char* flag;
    // Not used by the dpl0 and dplF rows, which set DP instead.
    u8 value;
    // The last two rows use condition codes that name no jump; execution goes on with the next
    // word.
    bool taken;
  } cases[] = {
      {0x080, "A.c", 0, true},    {0x080, "A.c", 1, false},   {0x082, "A.c", 1, true},
      {0x086, "B.c", 1, true},    {0x088, "A.z", 0, true},    {0x08E, "B.z", 1, true},
      {0x092, "A.ov0", 0, false}, {0x094, "B.ov0", 0, true},  {0x09A, "A.ov1", 1, true},
      {0x09C, "B.ov1", 1, false}, {0x0A2, "A.s0", 1, true},   {0x0A4, "B.s0", 0, true},
      {0x0AA, "A.s1", 1, true},   {0x0AE, "B.s1", 0, false},  {0x0B4, "siack", 0, true},
      {0x0BA, "soack", 1, true},  {0x0BC, "rqm", 1, false},   {0x0BE, "rqm", 1, true},
      {0x0B0, "dpl0", 0, true},   {0x0B1, "dpl0", 0, false},  {0x0B2, "dplF", 1, true},
      {0x0B3, "dplF", 1, false},  {0x081, "A.c", 0, false},   {0x0C0, "A.c", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cond) + " " + c.flag);
    memset(&d->stack, 0, offsetof(Dsp1, firmwareLoaded) - offsetof(Dsp1, stack));
    std::string f = c.flag;
    if (f == "A.c") d->flagsA.c = c.value;
    if (f == "B.c") d->flagsB.c = c.value;
    if (f == "A.z") d->flagsA.z = c.value;
    if (f == "B.z") d->flagsB.z = c.value;
    if (f == "A.ov0") d->flagsA.ov0 = c.value;
    if (f == "B.ov0") d->flagsB.ov0 = c.value;
    if (f == "A.ov1") d->flagsA.ov1 = c.value;
    if (f == "B.ov1") d->flagsB.ov1 = c.value;
    if (f == "A.s0") d->flagsA.s0 = c.value;
    if (f == "B.s0") d->flagsB.s0 = c.value;
    if (f == "A.s1") d->flagsA.s1 = c.value;
    if (f == "B.s1") d->flagsB.s1 = c.value;
    if (f == "siack") d->siack = c.value;
    if (f == "soack") d->soack = c.value;
    if (f == "rqm") d->rqm = c.value;
    // The high nibble is not zero, which shows that these conditions test DPL alone.
    if (f == "dpl0") d->dp = 0x30;
    if (f == "dplF") d->dp = 0x3F;
    load({{jp(c.cond, 0x155)}, {}});
    run_instructions(1);
    EXPECT_EQ(d->pc, c.taken ? 0x155 : 1);
  }

  // CALL pushes the next address, RT runs its OP then returns; JP 0x000
  // jumps to SO; LD loads; a word above 24 bits does nothing.
  memset(&d->stack, 0, offsetof(Dsp1, firmwareLoaded) - offsetof(Dsp1, stack));
  memset(d->programRom, 0, sizeof(d->programRom));
  // The call at 0 pushes 1 and goes to 0x10, where A is loaded. The RT at 0x11 copies A to B and
  // returns to 1. There SO becomes 0x0123, and the jump at 2 goes to that address.
  load({{jp(0x140, 0x10), ld(0x0123, 8), jp(0x000, 0), 0x1FFFFFF}, {}});
  d->programRom[0x10] = ld(0x7777, 1);
  d->programRom[0x11] = rt({.src = 1, .dst = 2});
  d->programRom[0x123] = ld(0x0042, 3);
  run_instructions(2);
  EXPECT_EQ(d->sp, 1);
  EXPECT_EQ(d->stack[0], 1);
  EXPECT_EQ(d->a, 0x7777);
  run_instructions(1);
  EXPECT_EQ(d->b, 0x7777);
  EXPECT_EQ(d->sp, 0);
  EXPECT_EQ(d->pc, 1);
  run_instructions(2);
  EXPECT_EQ(d->so, 0x0123);
  EXPECT_EQ(d->pc, 0x123);
  run_instructions(1);
  EXPECT_EQ(d->tr, 0x0042);
  // The program has jumped past word 3, so PC is set by hand to reach it.
  d->pc = 3;
  u16 a = d->a;
  run_instructions(1);
  EXPECT_EQ(d->pc, 4);
  EXPECT_EQ(d->a, a);

  // The multiplier follows K and L after every instruction.
  d->k = -16385;
  // -16385 x 8193 = -134242305. M is the product >> 15, rounded down to -4097, and N the low 16
  // bits of the product << 1, 0x3FFE. The instruction run is an all-zero word, an OP that leaves K
  // and L alone.
  d->l = 0x2001;  // product 0xF7FF9FFF
  run_instructions(1);
  EXPECT_EQ(d->m, -4097);
  EXPECT_EQ((u16)d->n, 0x3FFE);
}

TEST_F(Dsp1Firmware, HostPortTransfers) {
  // 16-bit: two accesses per word, RQM falls only after the high byte.
  d->rqm = 1;
  dsp1_write(d, 0, 0x34);
  // After the low byte DRS is up to mark a half-done transfer, and RQM stays up so that the host
  // may go on.
  EXPECT_EQ(d->rqm, 1);
  EXPECT_EQ(d->drs, 1);
  EXPECT_EQ(dsp1_read(d, 1), 0x90);
  dsp1_write(d, 0, 0x12);
  EXPECT_EQ(d->dr, 0x1234);
  EXPECT_EQ(d->rqm, 0);
  EXPECT_EQ(d->drs, 0);
  // Raised by hand here and below, in place of firmware that would ask for the next transfer.
  d->rqm = 1;
  EXPECT_EQ(dsp1_read(d, 0), 0x34);
  EXPECT_EQ(d->rqm, 1);
  EXPECT_EQ(dsp1_read(d, 0), 0x12);
  EXPECT_EQ(d->rqm, 0);
  // 8-bit: the byte written while RQM is up is a command; the high byte stays.
  d->drc = 1;
  d->rqm = 1;
  dsp1_write(d, 0, 0x0A);
  EXPECT_EQ(d->dr, 0x120A);
  EXPECT_EQ(d->rqm, 0);
  dsp1_write(d, 0, 0x0B);  // RQM clear: still moves the byte, but is no command
  EXPECT_EQ(d->dr, 0x120B);
  EXPECT_EQ(dsp1_command_count(d, 0x0A), 1u);
  EXPECT_EQ(dsp1_command_count(d, 0x0B), 0u);
  d->rqm = 1;
  EXPECT_EQ(dsp1_read(d, 0), 0x0B);
  EXPECT_EQ(d->rqm, 0);
  dsp1_write(d, 1, 0x55);  // the status port takes no writes
  EXPECT_EQ(d->dr, 0x120B);
  // Both 16-bit halves and both 8-bit writes count, the one with RQM clear included. The write to
  // the status port does not.
  EXPECT_EQ(dsp1_host_writes(d), 4u);
  // Three data reads and one status read.
  EXPECT_EQ(dsp1_host_reads(d), 4u);

  // Data RAM byte access, words little-endian.
  dsp1_write_data_ram(d, 0x1FF, 0xAB);
  dsp1_write_data_ram(d, 0x1FE, 0xCD);
  EXPECT_EQ(d->dataRam[0xFF], 0xABCD);
  // Byte addresses wrap at 512, so 0x3FF reads the byte at 0x1FF, the high half of word 0xFF.
  EXPECT_EQ(dsp1_read_data_ram(d, 0x3FF), 0xAB);
  EXPECT_EQ(dsp1_read_data_ram(d, 0x1FE), 0xCD);
}

// The calls without a result pass simply by returning; the others must answer 0 or false.
TEST_F(Dsp1Firmware, NullRecordIsHarmless) {
  dsp1_reset(nullptr);
  dsp1_sync(nullptr, 100);
  dsp1_write(nullptr, 0, 1);
  dsp1_write_data_ram(nullptr, 0, 1);
  dsp1_saveload(nullptr, nullptr);
  EXPECT_EQ(dsp1_read(nullptr, 1), 0);
  EXPECT_EQ(dsp1_read_data_ram(nullptr, 0), 0);
  EXPECT_EQ(dsp1_load_firmware(nullptr, "x"), 0);
  EXPECT_EQ(dsp1_firmware_loaded(nullptr) + dsp1_hle_active(nullptr), 0);
  EXPECT_EQ(dsp1_instructions_executed(nullptr) + dsp1_host_reads(nullptr) + dsp1_host_writes(nullptr) +
                dsp1_command_count(nullptr, 0),
            0u);
  EXPECT_FALSE(dsp1_hle_failed(nullptr));
  EXPECT_EQ(dsp1_hle_failed_command(nullptr), 0);
}

// A state stream held in memory: saving appends to bytes, loading copies out of it from pos. A
// load must not ask for more than was saved.
struct Buffer : SaveLoadInfo {
  std::vector<u8> bytes;
  size_t pos = 0;
  bool loading = false;
  Buffer() {
    // Finds its buffer through self, so this callback is valid only for a SaveLoadInfo that is
    // part of a Buffer.
    func = [](SaveLoadInfo* self, void* data, size_t n) {
      Buffer* b = static_cast<Buffer*>(self);
      if (b->loading) memcpy(data, &b->bytes[b->pos], n);
      else b->bytes.insert(b->bytes.end(), (u8*)data, (u8*)data + n);
      b->pos += n;
    };
    peek = nullptr;
  }
  // Keeps the bytes and turns the next dsp1_saveload into a load. Without it that call would
  // append a second block.
  void rewind_for_load() {
    pos = 0;
    loading = true;
  }
};

// Checks the block at fixed byte offsets, so a reordered or resized field shows up even if saving
// and loading still agree. Data RAM fills bytes 0 to 511, the stack 512 to 543, then come
// registers, flags, cycle counts and, from 612, the firmware-free state.
TEST_F(Dsp1Firmware, StateBlockLayoutRoundTripAndMasking) {
  load(adder(0x1234));
  // Leaves the clock and the instruction count above zero, so the checks at the end would notice a
  // load that cleared them.
  run_instructions(40);
  d->dataRam[0x12] = 0xBEEF;
  d->pc = 0x456;
  d->rp = 0x321;
  d->dp = 0x9A;
  d->sp = 7;
  d->stack[15] = 0x7AB;
  d->dr = 0x5566;
  d->soack = 1;
  d->flagsB.s1 = 1;
  d->owedCycles = -3;
  d->clockRemainder = 12345;
  d->hle.countdown = 0x01020304;
  Buffer s;
  dsp1_saveload(d, &s);
  ASSERT_EQ(s.bytes.size(), (size_t)kDsp1StateBlockSize);
  auto u16at = [&](size_t o) { return s.bytes[o] | s.bytes[o + 1] << 8; };
  EXPECT_EQ(u16at(0x12 * 2), 0xBEEF);
  EXPECT_EQ(u16at(512 + 30), 0x7AB);
  EXPECT_EQ(u16at(544), 0x456);
  EXPECT_EQ(u16at(546), 0x321);
  EXPECT_EQ(u16at(548), 0x9A);
  EXPECT_EQ(s.bytes[550], 7);
  EXPECT_EQ(s.bytes[551], 0);
  EXPECT_EQ(u16at(572), 0x5566);  // DR, the last register
  EXPECT_EQ(s.bytes[586], 1);     // SOACK
  EXPECT_EQ(s.bytes[587], 0);
  EXPECT_EQ(s.bytes[599], 1);     // S1 of B
  // Owed cycles take 8 bytes, low byte first, in two's complement: -3 is 0xFD followed by 0xFF up
  // to byte 607.
  EXPECT_EQ(s.bytes[600], 0xFD);  // owed cycles, -3
  EXPECT_EQ(s.bytes[607], 0xFF);
  EXPECT_EQ(u16at(608), 12345);
  EXPECT_EQ(s.bytes[612 + 68], 0x04);
  EXPECT_EQ(s.bytes[612 + 71], 0x01);

  Dsp1 before = *d;
  // A damaged file: pointers past their memories and flags that are not bits.
  s.bytes[544] = 0xFF, s.bytes[545] = 0xFF;
  s.bytes[546] = 0xFF, s.bytes[547] = 0xFF;
  s.bytes[548] = 0xFF, s.bytes[549] = 0xFF;
  s.bytes[550] = 0xFF;
  // A flag loads as 1 for a nonzero byte. 0x40 tells this from keeping bit 0, which would give 0.
  s.bytes[584] = 0x40;  // RQM
  // Clears what the load has to bring back, so the checks cannot pass on values that never left
  // the chip.
  memset(d->dataRam, 0, sizeof(d->dataRam));
  d->pc = 0;
  s.rewind_for_load();
  dsp1_saveload(d, &s);
  EXPECT_EQ(d->dataRam[0x12], 0xBEEF);
  // Each pointer is cut to the size of its memory: 0xFFFF becomes 0x7FF for 2,048 program words
  // and 0x3FF for 1,024 data words, and SP 0xFF becomes 15.
  EXPECT_EQ(d->pc, 0x7FF);
  EXPECT_EQ(d->rp, 0x3FF);
  EXPECT_EQ(d->dp, 0xFF);
  EXPECT_EQ(d->sp, 15);
  EXPECT_EQ(d->rqm, 1);
  EXPECT_EQ(d->owedCycles, -3);
  EXPECT_EQ(d->clockRemainder, 12345u);
  EXPECT_EQ(d->stack[15], 0x7AB);
  EXPECT_EQ(d->flagsB.s1, 1);
  EXPECT_EQ(memcmp(d->programRom, before.programRom, sizeof(d->programRom)), 0) << "ROMs are not in the block";
  EXPECT_EQ(d->firmwareLoaded, 1u);
  EXPECT_EQ(d->lastMasterClock, before.lastMasterClock);
  EXPECT_EQ(d->instructionsExecuted, before.instructionsExecuted);
  // The masked state still runs.
  u64 n = dsp1_instructions_executed(d);
  run_instructions(10);
  EXPECT_EQ(dsp1_instructions_executed(d), n + 10);
}

}  // namespace

namespace {

using Dsp1FirmwareDeathTest = Dsp1Firmware;

// The trace switch is read once per process, so the traced run gets a
// process of its own.
TEST_F(Dsp1FirmwareDeathTest, TimingTraceFollowsTheTransfers) {
  // The threadsafe style starts the test program again for the child. A plain fork would inherit a
  // trace switch that an earlier test had already caused to be read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs in the child, so the changed environment does not reach the other tests. The exit code
  // tells where it stopped: 2 no request for a command, 3 no request for a word or no result, 4 a
  // wrong result.
  auto traced = [this] {
    setenv("VELMORA_DSP1_TIMING_TRACE", "1", 1);
    load(multiplier());
    if (!wait_rqm()) exit(2);
    dsp1_write(d, 0, 0x00);
    // K = 0xC000 is -16384 and L = 0x2000 is 8192. Their product >> 15 is -4096, or 0xF000, read
    // below as 0x00 and then 0xF0.
    for (u16 word : {0xC000, 0x2000}) {
      if (!wait_rqm()) exit(3);
      dsp1_write(d, 0, (u8)word);
      dsp1_write(d, 0, (u8)(word >> 8));
    }
    if (!wait_rqm()) exit(3);
    exit(dsp1_read(d, 0) == 0x00 && dsp1_read(d, 0) == 0xF0 ? 0 : 4);
  };
  // The pattern is matched against the child's stderr. Cycle counts may be any number, and other
  // lines may stand between the command and the compute line.
  EXPECT_EXIT(traced(), ::testing::ExitedWithCode(0),
              "\\[dsp1-timing\\] command=00 stage=0 dsp_cycles=[0-9]+\n"
              "(.|\n)*\\[dsp1-compute\\] command=00 input=c000,2000 dsp_cycles=[0-9]+\n");
}

}  // namespace
