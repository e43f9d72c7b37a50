// The game's frame driver against a fake interpreter that records its calls,
// on a machine built from a test ROM.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "game/game_frame.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/snes.h"
#include "tests/host/host_test_util.h"

namespace {

struct BridgeCall {
  u32 pc;
  u64 cpu_master;
  u64 deadline;
};

// What the fake interpreter does on each run; it sees the deadline set.
struct FakeBridge {
  std::vector<BridgeCall> calls;
  u64 deadline = 0;
  u32 resume_pc = 0;
  bool took_wai = false;
  std::function<void(CpuState*)> run;
};
FakeBridge* s_fake;

int fake_run(CpuState* cpu, u32 pc) {
  s_fake->calls.push_back({pc, cpu->master, s_fake->deadline});
  if (s_fake->run) s_fake->run(cpu);
  return 1;
}
void fake_set_deadline(u64 master) {
  if (master) s_fake->deadline = master;
}
u32 fake_resume_pc() { return s_fake->resume_pc; }
u32 fake_took_wai() {
  bool w = s_fake->took_wai;
  s_fake->took_wai = false;
  return w;
}
const GameFrameBridge kFake = {fake_run, fake_set_deadline, fake_resume_pc, fake_took_wai};

u16 vector_word(u16 address) { return (u16)(snes_read(g_snes, address) | snes_read(g_snes, address + 1) << 8); }

class GameFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream f(std::string(VELMORA_TEST_ROM_DIR) + "/smoke.sfc", std::ios::binary);
    std::vector<u8> rom((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string error;
    ASSERT_TRUE(rtl_machine_create(rom.data(), rom.size(), &error)) << error;
    std::filesystem::current_path(dir_.path());  // brazenwing.ini lands here
    s_fake = &fake_;
    game_frame_set_bridge(&kFake);
    GameSessionReset();
    g_cpu.S = 0x1FF0;
    g_cpu.e = 0;
    g_cpu.i = 1;
  }
  void TearDown() override {
    game_frame_set_bridge(nullptr);
    game_frame_forget_options();
    rtl_machine_destroy();
  }
  // Every run reaches the deadline.
  void RunToDeadline() {
    fake_.run = [this](CpuState* cpu) { cpu->master = fake_.deadline; };
  }

  host_test::CwdGuard cwd_;
  host_test::TempDir dir_;
  FakeBridge fake_;
};

TEST_F(GameFrame, FirstFrameBootsAtTheResetVectorThenNmiEntersThroughFfea) {
  RunToDeadline();
  g_snes->nmiEnabled = 1;
  u64 start = g_snes->masterClock;
  u64 until = snes_master_clocks_until_line(g_snes, 225);
  u64 end = GameRunOneFrame();
  ASSERT_EQ(fake_.calls.size(), 1u);
  EXPECT_EQ(fake_.calls[0].pc, vector_word(0xFFFC));
  EXPECT_EQ(g_cpu.S, 0x1FF0);  // nothing pushed
  EXPECT_EQ(GameFrameDeadline(), start + (until ? until : (u64)kGameFrameClocks));
  EXPECT_EQ(end, GameFrameDeadline());
  EXPECT_EQ(g_snes->masterClock, GameFrameDeadline());
  EXPECT_TRUE(std::filesystem::exists("brazenwing.ini"));

  // The next frame interrupts the guest where it stopped.
  fake_.calls.clear();
  game_frame_set_resume(0x018123, 0, 0);
  GameRunOneFrame();
  ASSERT_EQ(fake_.calls.size(), 1u);
  EXPECT_EQ(fake_.calls[0].pc, vector_word(0xFFEA));
  EXPECT_EQ(g_cpu.S, 0x1FF0 - 4);
  EXPECT_EQ(g_ram[0x1FF0], 0x01);
  EXPECT_EQ(g_ram[0x1FEF], 0x81);
  EXPECT_EQ(g_ram[0x1FEE], 0x23);
  EXPECT_EQ(g_cpu.i, 1);
}

TEST_F(GameFrame, WaiWithoutIrqIdlesLineByLineToTheDeadline) {
  fake_.run = [this](CpuState* cpu) {
    cpu->master += 100;
    fake_.took_wai = true;
  };
  GameRunOneFrame();
  EXPECT_EQ(fake_.calls.size(), 1u);  // the guest never ran again
  EXPECT_EQ(g_cpu.master, GameFrameDeadline());
  EXPECT_EQ(g_snes->masterClock, GameFrameDeadline());
  EXPECT_EQ(game_frame_wai_halted(), 1);
}

TEST_F(GameFrame, IrqWithIClearPushesTheReturnFrameAndJumpsThroughFfee) {
  struct Case {
    u8 emulation;
    u16 stack_after;
  } cases[] = {{0, 0x1FF0 - 4}, {1, 0x01F0 - 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.emulation);
    fake_.calls.clear();
    g_cpu.e = c.emulation;
    g_cpu.S = c.emulation ? 0x01F0 : 0x1FF0;
    g_cpu.i = 0;
    g_cpu.d = 1;
    g_snes->nmiEnabled = 0;
    game_frame_set_resume(0x028456, 1, 0);  // waiting in WAI
    g_snes->irqFlag = 1;
    // The handler acknowledges the IRQ and the rest of the frame runs.
    fake_.run = [this](CpuState* cpu) {
      g_snes->irqFlag = 0;
      cpu->master = fake_.deadline;
    };
    GameRunOneFrame();
    ASSERT_EQ(fake_.calls.size(), 1u);
    EXPECT_EQ(fake_.calls[0].pc, vector_word(0xFFEE));
    EXPECT_EQ(g_cpu.S, c.stack_after);
    EXPECT_EQ(g_cpu.i, 1);
    EXPECT_EQ(g_cpu.d, 0);
    EXPECT_EQ(game_frame_wai_halted(), 0);
    u16 top = c.emulation ? 0x01F0 : 0x1FF0;
    // Pushed in order: bank (native only), PC high, PC low, then P with D set and I clear.
    int at = top;
    if (!c.emulation) {
      EXPECT_EQ(g_ram[at--], 0x02);
    }
    EXPECT_EQ(g_ram[at--], 0x84);
    EXPECT_EQ(g_ram[at--], 0x56);
    EXPECT_EQ(g_ram[at] & 0x0C, 0x08);
  }
}

TEST_F(GameFrame, SliceCapEndsTheFrameAtTheDeadline) {
  // A guest that keeps asking to resume at once without using any time.
  fake_.run = [](CpuState*) { GameRequestImmediateResume(); };
  game_frame_set_resume(0x008000, 0, 0);
  u64 end = GameRunOneFrame();
  EXPECT_EQ(fake_.calls.size(), 1024u);
  EXPECT_EQ(g_cpu.master, GameFrameDeadline());
  EXPECT_EQ(end, GameFrameDeadline());
}

TEST_F(GameFrame, SessionAndHardwareResetsRebootFromTheResetVector) {
  RunToDeadline();
  for (void (*reset)() : {GameSessionReset, VeskHardwareReset}) {
    game_frame_set_resume(0x008000, 1, 0);
    reset();
    EXPECT_EQ(game_frame_resume_pc(), 0u);
    EXPECT_EQ(game_frame_wai_halted(), 0);
    fake_.calls.clear();
    GameRunOneFrame();
    ASSERT_EQ(fake_.calls.size(), 1u);
    EXPECT_EQ(fake_.calls[0].pc, vector_word(0xFFFC));
  }
}

}  // namespace
