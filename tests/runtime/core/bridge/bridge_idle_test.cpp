// Idle-loop skips of quiescent runs: the vertical-blank fast-forward and the
// $D9 interrupt wait, at the game's addresses in bank $C0 (the test image
// mirrors bank $00 there).
#include "tests/runtime/core/bridge/bridge_fixture.h"

namespace {

struct Start {
  u32 pc;
  u64 master;
};
std::vector<Start> g_starts;
void record_start(u32 pc, u8, u8) { g_starts.push_back({pc, g_cpu.master}); }

InterpResumeRow last_resume_row() {
  InterpResumeRow row{};
  interp_bridge_resume_get(interp_bridge_resume_total() - 1, &row);
  return row;
}

constexpr u64 kFrame = 357368;

struct IdleTest : BridgeTest {
  void SetUp() override {
    BridgeTest::SetUp();
    if (IsSkipped()) return;
    g_cpu.i = 0;
    g_cpu.D = 0;
    g_starts.clear();
  }
  void TearDown() override {
    g_interp_bridge_pc_hook = nullptr;
    interp_bridge_set_master_deadline(0);
    snes_frame_counter = 0;
    BridgeTest::TearDown();
  }
  // Moves the guest clock and the beam to a line of the current frame.
  void beam_to_line(u32 line, u32 dot) {
    g_cpu.master = (snes->masterClock / kFrame) * kFrame + line * 1364 + dot;
    snes_sync_master_clock(snes, g_cpu.master);
    snes_refresh_state_set(0, g_cpu.master);
  }
};

}  // namespace

TEST_F(IdleTest, VblankWaitJumpsToTheFirstLoopStartInTheBlank) {
  snes_frame_counter = 20;
  beam_to_line(100, 10);
  ASSERT_EQ(snes->vPos, 100);
  u64 m0 = g_cpu.master;
  u64 d = 306900 - m0 % kFrame;
  u64 expected = m0 + (d + 41) - (d + 41) % 42;
  g_interp_bridge_pc_hook = record_start;
  u64 steps0 = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC0849E), kInterpRunExited);
  ASSERT_FALSE(g_starts.empty());
  EXPECT_EQ(g_starts[0].pc, 0xC0849Eu);
  EXPECT_EQ(g_starts[0].master, expected);  // the LDA $4212 runs at the fast-forwarded clock
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1u);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC084A9u);
  EXPECT_LT(g_interp_bridge_steps - steps0, 40u);
}

TEST_F(IdleTest, VblankWaitIsNotSkippedUnderADeadline) {
  snes_frame_counter = 20;
  beam_to_line(100, 10);
  interp_bridge_set_master_deadline(g_cpu.master + 2 * kFrame);
  u64 steps0 = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC0849E), kInterpRunExited);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1u);
  EXPECT_GT(g_interp_bridge_steps - steps0, 3000u);  // every poll of $4212 interpreted
}

TEST_F(IdleTest, VblankWaitIsNotSkippedInTheFirstFrames) {
  snes_frame_counter = 10;
  beam_to_line(100, 10);
  u64 steps0 = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC0849E), kInterpRunExited);
  EXPECT_GT(g_interp_bridge_steps - steps0, 3000u);
}

TEST_F(IdleTest, D9WaitCostsThirtySixClocksPerPassUntilTheDeadline) {
  struct Case {
    u64 deadline_after;
    u64 master_after;
    u64 cycles;
    u32 resume;
  } cases[] = {
      {360, 360, 60, 0xC084B2},  // ten whole passes: stopped at the loop head
      {342, 342, 57, 0xC084B4},  // stopped after the tenth LDA
      {350, 360, 60, 0xC084B2},
  };
  snes->vIrqEnabled = 1;
  snes->vTimer = 216;
  g_ram[0xD9] = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deadline_after);
    beam_to_line(10, 0);
    u64 m0 = g_cpu.master, c0 = g_cpu.cycles, steps0 = g_interp_bridge_steps;
    interp_bridge_set_master_deadline(m0 + c.deadline_after);
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2), kInterpRunExited);
    EXPECT_EQ(g_cpu.master - m0, c.master_after);
    EXPECT_EQ(g_cpu.cycles - c0, c.cycles);
    EXPECT_EQ(g_interp_bridge_steps, steps0);  // no instruction was interpreted
    EXPECT_EQ(last_resume_row().site, kResumeD9Deadline);
    EXPECT_EQ(interp_bridge_lle_resume_pc(), c.resume);
    EXPECT_EQ(snes->masterClock, g_cpu.master);
  }
}

TEST_F(IdleTest, D9WaitEndsOnTheVerticalIrq) {
  snes->vIrqEnabled = 1;
  snes->vTimer = 216;
  g_ram[0xD9] = 0;
  beam_to_line(10, 0);
  u64 steps0 = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2), kInterpRunExited);
  EXPECT_EQ(last_resume_row().site, kResumeD9Irq);
  EXPECT_EQ(snes->irqFlag, 1);
  EXPECT_EQ(snes->vPos, 216);
  EXPECT_EQ(g_interp_bridge_steps, steps0);
}

TEST_F(IdleTest, D9WaitFallsThroughWhenTheFlagIsSet) {
  snes->vIrqEnabled = 1;
  snes->vTimer = 216;
  g_ram[0xD9] = 1;
  beam_to_line(10, 0);
  u64 m0 = g_cpu.master;
  g_interp_bridge_pc_hook = record_start;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2), kInterpRunExited);
  ASSERT_EQ(g_starts.size(), 1u);  // only the WAI after the loop was interpreted
  EXPECT_EQ(g_starts[0].pc, 0xC084B6u);
  EXPECT_EQ(g_starts[0].master, m0 + 18 + 12);  // LDA, then the untaken BEQ
  EXPECT_EQ(g_cpu.A & 0xFF, 1);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1u);
}
