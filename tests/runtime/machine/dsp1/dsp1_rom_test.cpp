// An assembled DSP-1 LoROM program multiplies through the chip's ports, with
// the firmware-free emulation and with a synthetic firmware image.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "runtime/core/cpu/interp816.h"
#include "runtime/machine/dsp1/dsp1.h"
#include "tests/runtime/machine/dsp1/dsp1_firmware_image.h"
#include "tests/runtime/machine/machine_fixture.h"

namespace {

// The interpreter hands back the user pointer it was given at init, here the Snes, so both
// functions only cast it and pass the access on.
u8 bus_read(void* user, u32 adr) { return snes_read(static_cast<Snes*>(user), adr); }
void bus_write(void* user, u32 adr, u8 value) { snes_write(static_cast<Snes*>(user), adr, value); }

std::vector<u8> read_rom(const char* name) {
  const char* env = getenv("VELMORA_TEST_ROM_DIR");
  // An empty variable counts as unset and falls back to the folder built into the test. A missing
  // file yields an empty vector, which the size check in run_program reports.
  std::string dir = env && *env ? env : VELMORA_TEST_ROM_DIR;
  std::ifstream f(dir + "/" + name, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}

// The tests change an environment variable that belongs to the whole process, so the fixture
// restores its earlier value or its absence afterwards.
struct Dsp1RomTest : MachineTest {
  std::string savedEnv;
  bool hadEnv = false;
  void SetUp() override {
    MachineTest::SetUp();
    const char* v = getenv("VELMORA_DSP1_ROM");
    hadEnv = v != nullptr;
    // Copied into a string because the pointer from getenv may not survive a later setenv.
    if (hadEnv) savedEnv = v;
  }
  void TearDown() override {
    if (hadEnv) setenv("VELMORA_DSP1_ROM", savedEnv.c_str(), 1);
    else unsetenv("VELMORA_DSP1_ROM");
    MachineTest::TearDown();
  }

  // Loads the ROM and runs it to its WAI, the master clock advancing with
  // every instruction so that the chip catches up at each cartridge access.
  void run_program() {
    std::vector<u8> rom = read_rom("dsp1_multiply.sfc");
    ASSERT_EQ(rom.size(), 0x20000u) << "assembled test ROM missing";
    testing::internal::CaptureStderr();
    ASSERT_TRUE(snes_loadRom(snes, rom.data(), (int)rom.size()));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(snes->cart->kind, kCartDsp1LoRom);
    snes_reset(snes, true);
    Interp816* cpu = interp816_init(snes, bus_read, bus_write);
    ASSERT_NE(cpu, nullptr);
    interp816_reset(cpu);
    int steps = 0;
    // The step limit ends a program that never reaches its WAI, for example one that polls a chip
    // that is never ready.
    while (!cpu->waiting && steps < 20000) {
      u8 cycles = interp816_runOpcode(cpu);
      snes_advance_master_cycles(snes, 6u * cycles);
      steps++;
    }
    // Saved first so that the interpreter can be freed before the assertion, which leaves the
    // function when it fails.
    bool waiting = cpu->waiting;
    interp816_free(cpu);
    ASSERT_TRUE(waiting) << "program did not reach its WAI";
  }
  // Shared by both tests, so the two ways of running the chip must give the same products and
  // counts. Two multiplies of one command and four parameter bytes make 10 writes.
  void expect_results() {
    EXPECT_EQ(g_ram[0x0000] | g_ram[0x0001] << 8, 0xF000) << "-0.5 x 0.25";
    EXPECT_EQ(g_ram[0x0002] | g_ram[0x0003] << 8, 0x3000) << "0.5 x 0.75";
    EXPECT_EQ(g_ram[0x0004], 0xA5);
    EXPECT_EQ(dsp1_command_count(snes->cart->dsp1, 0x00), 2u);
    EXPECT_EQ(dsp1_host_writes(snes->cart->dsp1), 10u);
  }
};

TEST_F(Dsp1RomTest, MultiplyWithoutFirmware) {
  unsetenv("VELMORA_DSP1_ROM");
  run_program();
  Dsp1* dsp = snes->cart->dsp1;
  ASSERT_TRUE(dsp1_hle_active(dsp)) << "a dsp1 image in the working folder hides this case";
  expect_results();
  EXPECT_FALSE(dsp1_hle_failed(dsp));
  EXPECT_EQ(dsp1_instructions_executed(dsp), 0u);
}

TEST_F(Dsp1RomTest, MultiplyWithSyntheticFirmware) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "ares");
    std::string path = dsp1img::write_file("dsp1_multiplier.rom", dsp1img::image(dsp1img::multiplier(), reversed));
    setenv("VELMORA_DSP1_ROM", path.c_str(), 1);
    // Clears the products of the first pass, which would otherwise satisfy the checks of the
    // second even if its program stored nothing.
    memset(g_ram, 0, sizeof(g_ram));
    run_program();
    Dsp1* dsp = snes->cart->dsp1;
    ASSERT_TRUE(dsp1_firmware_loaded(dsp));
    EXPECT_FALSE(dsp1_hle_active(dsp));
    expect_results();
    EXPECT_GT(dsp1_instructions_executed(dsp), 100u);
  }
}

}  // namespace
