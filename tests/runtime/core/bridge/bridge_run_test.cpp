// Guest routines of bridge_routines.s run through the interpreter bridge.
#include <csetjmp>

#include "tests/runtime/core/bridge/bridge_fixture.h"

namespace {

std::vector<u64> g_starts;
void record_start(u32, u8, u8) { g_starts.push_back(g_cpu.master); }

// The newest resume-ring row.
InterpResumeRow last_resume_row() {
  InterpResumeRow row{};
  interp_bridge_resume_get(interp_bridge_resume_total() - 1, &row);
  return row;
}

// Rows written since `from`, oldest first.
std::vector<InterpResumeRow> resume_rows_since(u64 from) {
  std::vector<InterpResumeRow> rows;
  for (u64 n = from; n < interp_bridge_resume_total(); n++) {
    InterpResumeRow row{};
    if (interp_bridge_resume_get(n, &row)) rows.push_back(row);
  }
  return rows;
}

void push_return(u16 s_top, u16 return_pc) {
  // RTS pulls the low byte from S+1 and adds one to the word.
  g_ram[s_top + 1] = (u8)(return_pc - 1);
  g_ram[s_top + 2] = (u8)((return_pc - 1) >> 8);
}

}  // namespace

// Master clocks of each instruction of `timing` (LDA long from ROM, LDA $4218,
// NOP, RTS), by program bank, FastROM, accumulator width and clock scale.
TEST_F(BridgeTest, InstructionCostsAreBusSpeedsPlusInternalCycles) {
  struct Case {
    u8 bank, memsel, m;
    u32 q8;
    u64 expect[4];
  } cases[] = {
      {0x00, 0, 1, 256, {40, 30, 14, 42}},   // slow ROM: 8 per access, $42xx 6, 6 per internal cycle
      {0x80, 1, 1, 256, {32, 24, 12, 40}},   // FastROM fetches at 6; $00:8000 data and the stack stay at 8
      {0x00, 0, 0, 256, {48, 36, 14, 42}},   // 16-bit A: one more ROM byte; $4218 read as one word, two accesses
      {0x00, 0, 1, 128, {20, 15, 7, 21}},    // half-speed clock scale
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bank=" << int(c.bank) << " memsel=" << int(c.memsel) << " m=" << int(c.m)
                                    << " q8=" << c.q8);
    g_memsel = c.memsel;
    g_snes_cpu_clock_q8 = c.q8;
    g_cpu.m = c.m;
    g_cpu.S = 0x1FF0;
    push_return(0x1FF0, 0x9000);
    snes_refresh_state_set(0, g_cpu.master);  // no refresh line inside this short run
    g_starts.clear();
    g_interp_bridge_pc_hook = record_start;
    u64 cycles0 = g_cpu.cycles;
    int result = interp_bridge_run(&g_cpu, (u32)c.bank << 16 | addr(kRtTiming));
    g_interp_bridge_pc_hook = nullptr;
    EXPECT_EQ(result, kInterpRunExited);
    ASSERT_EQ(g_starts.size(), 4u);
    g_starts.push_back(g_cpu.master);
    for (int i = 0; i < 4; i++) EXPECT_EQ(g_starts[i + 1] - g_starts[i], c.expect[i]) << "instruction " << i;
    EXPECT_EQ(g_cpu.cycles - cycles0, c.m ? 17u : 19u);
    EXPECT_EQ(g_cpu.bus_master, g_cpu.master);
  }
  g_memsel = 0;
  g_snes_cpu_clock_q8 = 256;
}

TEST_F(BridgeTest, PlainRunCopiesAndReturnsBalanced) {
  push_return(0x1FF0, 0x9000);
  u64 master0 = g_cpu.master;
  u32 return_pc = 0;
  int result =
      interp_bridge_run_ex2(&g_cpu, addr(kRtCopyLoop), g_cpu.S, nullptr, &return_pc, 0, 0, 0, 0, nullptr, 0, 0);
  EXPECT_EQ(result, kInterpRunExited);
  for (int i = 0; i < 8; i++) EXPECT_EQ(g_ram[0x200 + i], i + 1);
  EXPECT_EQ(g_cpu.X, 8);
  EXPECT_EQ(g_cpu.A & 0xFF, 8);
  EXPECT_EQ(g_cpu.x, 0);
  EXPECT_EQ(g_cpu.m, 1);
  EXPECT_EQ(g_cpu.P & 0x30, 0x20);
  EXPECT_EQ(g_cpu.S, 0x1FF2);
  EXPECT_EQ(return_pc, 0x009000u);
  // SEP 22 + REP 22 + LDX 24, seven taken passes of 136 and a last of 130, RTS 42,
  // and the 40 clocks of DRAM refresh at dot 134.5 of the line the run starts on.
  EXPECT_EQ(g_cpu.master - master0, 1192u + 40);
  EXPECT_EQ(interp_bridge_depth(), 0);
  EXPECT_EQ(g_recomp_stack_top, 0);
}

TEST_F(BridgeTest, LongCallBouncesIntoCompiledRoutineAndSkipsInlineBytes) {
  push_return(0x1FF0, 0x9000);
  u64 bounces = g_interp_bridge_bounces;
  EXPECT_EQ(interp_bridge_run(&g_cpu, addr(kRtCallBounce)), kInterpRunExited);
  EXPECT_EQ(g_fake_log.bounced_calls, 1);
  EXPECT_EQ(g_fake_log.bounced_hrv, 3);
  EXPECT_EQ(g_fake_log.bounced_s, 0x1FF0 - 3);
  EXPECT_EQ(g_ram[0x301], 0x77);
  EXPECT_EQ(g_ram[0x300], 0x5A);  // the code after the two inline bytes ran
  EXPECT_EQ(g_interp_bridge_bounces, bounces + 1);
  EXPECT_EQ(g_interp_apu_driving, 0);

  InterpEdgeRow edge{};
  bool found = false;
  for (u64 n = interp_bridge_edge_total(); n-- > 0 && !found;) {
    ASSERT_TRUE(interp_bridge_edge_get(n, &edge));
    found = edge.kind == kEdgeAotCall && edge.to == addr(kRtBounced);
  }
  EXPECT_TRUE(found);
}

TEST_F(BridgeTest, WaiContinuesPlainRunAndStopsQuiescentRun) {
  push_return(0x1FF0, 0x9000);
  EXPECT_EQ(interp_bridge_run(&g_cpu, addr(kRtWaiThenMark)), kInterpRunExited);
  EXPECT_EQ(g_ram[0x310], 1);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 0u);

  g_ram[0x310] = 0;
  g_cpu.S = 0x1FF0;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, addr(kRtWaiThenMark)), kInterpRunExited);
  EXPECT_EQ(g_ram[0x310], 0);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1u);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 0u);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), addr(kRtAfterWai));
  EXPECT_EQ(last_resume_row().site, kResumeWai);
  EXPECT_EQ(interp_bridge_sched_depth(), 0);
}

TEST_F(BridgeTest, QuiescentRunEndsOnIdleLoop) {
  u64 steps0 = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, addr(kRtIdlePoll)), kInterpRunExited);
  EXPECT_EQ(interp_bridge_lle_took_quiescent(), 1);
  EXPECT_EQ(interp_bridge_lle_took_quiescent(), 0);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), addr(kRtIdlePoll));
  EXPECT_EQ(last_resume_row().site, kResumeQuiescent);
  u64 steps = g_interp_bridge_steps - steps0;
  // Slots are searched in table order: the loop's LDA state keeps matching
  // slot 2 (step 2, count 0) until step 64 stores it in slot 0 with a count of
  // 1; step 66 finds that slot first and stops before its instruction.
  EXPECT_EQ(steps, 66u);
}

TEST_F(BridgeTest, QuiescentRunStopsOnPendingIrqOnlyAfterFirstInstruction) {
  snes->irqFlag = 1;
  g_cpu.i = 0;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, addr(kRtIdlePoll)), kInterpRunExited);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), addr(kRtIdlePoll) + 4);  // after the 4-byte LDA
  EXPECT_EQ(last_resume_row().site, kResumeIrqPending);
}

TEST_F(BridgeTest, QuiescentRunStopsAtMasterDeadline) {
  u64 deadline = g_cpu.master + 30;
  interp_bridge_set_master_deadline(deadline);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, addr(kRtSpin)), kInterpRunExited);
  interp_bridge_set_master_deadline(0);
  EXPECT_GE(g_cpu.master, deadline);
  EXPECT_LT(g_cpu.master, deadline + 22);  // stopped by the first instruction past it (a BRA costs 22)
  EXPECT_EQ(last_resume_row().site, kResumeDeadline);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), addr(kRtSpin));
}

// Within a run the machine may trail the CPU clock, but the instruction that
// carries the clock past an IRQ point still raises the line at once; the run
// ends after the first instruction whose last cycle began with the line up.
TEST_F(BridgeTest, QuiescentRunMeetsAnIrqPointAtTheInstructionThatPassesIt) {
  struct Case {
    u8 h_irq, v_irq;
    u16 lines_ahead, h_timer;
  } cases[] = {
      {0, 1, 3, 0},    // V-IRQ three lines ahead
      {1, 0, 0, 200},  // H-IRQ on every line
      {1, 1, 2, 50},   // H and V
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "h=" << int(c.h_irq) << " v=" << int(c.v_irq));
    snes->irqFlag = 0;
    snes->hIrqEnabled = c.h_irq;
    snes->vIrqEnabled = c.v_irq;
    snes->hTimer = c.h_timer;
    snes->vTimer = (u16)((snes->vPos + c.lines_ahead) % 262);
    g_cpu.i = 0;
    u64 point = 0;
    ASSERT_TRUE(snes_next_irq_master(snes, snes->masterClock, &point));
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, addr(kRtPollLoop)), kInterpRunExited);  // polls low WRAM: never idle
    EXPECT_EQ(last_resume_row().site, kResumeIrqPending);
    EXPECT_EQ(snes->irqFlag, 1);
    EXPECT_EQ(snes->irqRaisedAt, point + 1);  // the beam stopped just past the point
    InterruptSample look = interp_bridge_interrupt_sample();
    EXPECT_GE(look.clock, point + 1) << "the last instruction looked with the line up";
    EXPECT_LE(g_cpu.master - look.clock, 8u) << "in its last cycle";
    EXPECT_EQ(look.irq_masked, 0);
    // At most two instructions past the point (the one in whose last cycle
    // it came, a 32-clock LDA, and a 22-clock branch) and a refresh.
    EXPECT_LE(g_cpu.master, point + 32 + 22 + 40);
  }
  snes->hIrqEnabled = snes->vIrqEnabled = 0;
  snes->irqFlag = 0;
  // A run without events leaves the machine at the CPU clock.
  g_cpu.S = 0x1FF0;
  push_return(0x1FF0, 0x9000);
  EXPECT_EQ(interp_bridge_run(&g_cpu, addr(kRtCopyLoop)), kInterpRunExited);
  EXPECT_EQ(snes->masterClock, g_cpu.master);
}

// The CPU looks at the IRQ line as an instruction's last cycle begins: a
// line that comes up later, within that cycle, is taken only after the next
// instruction. The spin is one BRA (22 clocks, its last cycle internal, 6).
TEST_F(BridgeTest, IrqUpInTheLastCycleWaitsForTheNextInstruction) {
  struct Case {
    u32 lead;     // clocks from the run's start to the H-IRQ flag's rise
    u64 stop_at;  // clocks from the start at which the run ends
  } cases[] = {
      {15, 22},  // before the first BRA's last cycle
      {16, 22},  // as it begins
      {17, 44},  // within it: one BRA more
      {22, 44},  // as the first BRA ends
      {38, 44},  // as the second one's last cycle begins
      {39, 66},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lead);
    snes->irqFlag = 0;
    snes->hIrqEnabled = 1;
    snes->vIrqEnabled = 0;
    snes->hTimer = 100;
    snes->vPos = 10;
    snes->hPos = (u16)(100 * 4 + kSnesHIrqDelay - c.lead);
    g_cpu.master = snes->masterClock;
    g_cpu.i = 0;
    u64 start = g_cpu.master;
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, addr(kRtSpin)), kInterpRunExited);
    EXPECT_EQ(last_resume_row().site, kResumeIrqPending);
    EXPECT_EQ(g_cpu.master - start, c.stop_at);
  }
  snes->hIrqEnabled = 0;
  snes->irqFlag = 0;
}

// SEI keeps an IRQ it saw coming: the line up as its last cycle began, with
// I still clear, the IRQ is taken after it; CLI lets one in only after the
// instruction that follows it.
TEST_F(BridgeTest, TheIFlagCountsAsItStoodWhenTheLinesWereSeen) {
  snes->irqFlag = 1;  // up long before
  g_cpu.i = 0;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, addr(kRtSeiThenSpin)), kInterpRunExited);
  EXPECT_EQ(last_resume_row().site, kResumeIrqPending);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), addr(kRtSeiThenSpin) + 1) << "after the SEI";
  EXPECT_EQ(interp_bridge_interrupt_sample().irq_masked, 0);
  g_cpu.i = 1;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, addr(kRtCliThenSpin)), kInterpRunExited);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), addr(kRtCliThenSpin) + 2) << "after the NOP that follows CLI";
  snes->irqFlag = 0;
}

TEST_F(BridgeTest, YieldUnwindIsConsumedByTheRunThatOwnsTheBounce) {
  u64 rows0 = interp_bridge_resume_total();
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, addr(kRtUnwindCall)), kInterpRunExited);
  EXPECT_EQ(g_ram[0x320], 0x42);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1u);
  EXPECT_FALSE(interp_bridge_unwind_active());
  std::vector<InterpResumeRow> rows = resume_rows_since(rows0);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].site, kResumeYieldPrimitive);
  EXPECT_EQ(rows[0].kind, kResumeKindUnwindArm);
  EXPECT_EQ(rows[0].to, addr(kRtAfterUnwind));
  EXPECT_EQ(rows[1].site, kResumeYieldUnwind);
  EXPECT_EQ(rows[1].kind, kResumeKindUnwindConsume);
  EXPECT_EQ(rows[1].to, addr(kRtAfterUnwind));
  EXPECT_EQ(rows[2].site, kResumeWai);
}

TEST_F(BridgeTest, InterruptRunEndsAtRti) {
  // Native interrupt frame: PB, PC high, PC low, P.
  g_cpu.S = 0x1FEC;
  g_ram[0x1FED] = 0x30;
  g_ram[0x1FEE] = 0x34;
  g_ram[0x1FEF] = 0x12;
  g_ram[0x1FF0] = 0x00;
  EXPECT_EQ(interp_bridge_run_interrupt(&g_cpu, addr(kRtIrqHandler)), kInterpRunExited);
  EXPECT_EQ(g_ram[0x330], 0x99);
  EXPECT_EQ(g_cpu.S, 0x1FF0);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x001234u) << "the CPU goes on where the RTI went";
  EXPECT_EQ(last_resume_row().site, kResumeInterruptReturn);
}

namespace {
u32 g_redirect_to;
void redirect_hook(CpuState*, u32) { interp_bridge_pre_opcode_redirect(g_redirect_to); }
}  // namespace

TEST_F(BridgeTest, PreOpcodeHookRedirectsAndNullHookEmptiesTable) {
  g_redirect_to = addr(kRtHookRedirect);
  EXPECT_EQ(interp_bridge_add_pre_opcode_hook(addr(kRtHookSite), nullptr), 0);
  EXPECT_EQ(interp_bridge_add_pre_opcode_hook(0x808000 | addr(kRtHookSite), redirect_hook), 1);  // key ignores bit 23
  EXPECT_EQ(interp_bridge_add_pre_opcode_hook(addr(kRtHookSite), redirect_hook), 1);              // already present
  push_return(0x1FF0, 0x9000);
  EXPECT_EQ(interp_bridge_run(&g_cpu, addr(kRtHookSite)), kInterpRunExited);
  EXPECT_EQ(g_ram[0x340], 2);

  interp_bridge_set_pre_opcode_hook(0x123456, nullptr);  // empties the whole table
  g_cpu.S = 0x1FF0;
  EXPECT_EQ(interp_bridge_run(&g_cpu, addr(kRtHookSite)), kInterpRunExited);
  EXPECT_EQ(g_ram[0x340], 1);
}

TEST_F(BridgeTest, SchedulerRunYieldsOnStablePollAndJoypadWait) {
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, addr(kRtPollLoop), 0x00FFF0, 0x0000, 0xFF), kInterpRunExited);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), addr(kRtPollLoop));
  EXPECT_EQ(last_resume_row().site, kResumeStablePoll);

  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, addr(kRtPadWait), 0x00FFF0, 0x0000, 0xFF), kInterpRunExited);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), addr(kRtPadWait));
  EXPECT_EQ(last_resume_row().site, kResumeJoypadWait);
}

TEST_F(BridgeTest, SchedulerRunStopsWhenYieldFlagHasWantedValue) {
  g_ram[0x0360] = 0x05;
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, addr(kRtIdlePoll), addr(kRtIdlePoll), 0x0360, 0x05), kInterpRunExited);
  EXPECT_EQ(last_resume_row().site, kResumeYieldFlag);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), addr(kRtIdlePoll));
}

TEST_F(BridgeTest, StablePollInNestedPlainRunUnwindsToTheScheduler) {
  u64 rows0 = interp_bridge_resume_total();
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, addr(kRtNestedCall), 0x00FFF0, 0x0000, 0xFF), kInterpRunExited);
  EXPECT_EQ(g_fake_log.nested_status, kRecompStatusYieldUnwind);
  std::vector<InterpResumeRow> rows = resume_rows_since(rows0);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].site, kResumeStablePoll);
  EXPECT_EQ(rows[0].kind, kResumeKindUnwindArm);
  EXPECT_EQ(rows[0].depth, 2);
  EXPECT_EQ(rows[1].site, kResumeYieldUnwind);
  EXPECT_EQ(rows[1].depth, 1);
  EXPECT_EQ(rows[2].site, kResumeStablePoll);
  EXPECT_EQ(rows[2].kind, kResumeKindSet);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), addr(kRtPollLoop));
  EXPECT_FALSE(interp_bridge_unwind_active());
}

TEST_F(BridgeTest, StepCapEndsRunAndRecordsResumePoint) {
  u64 steps0 = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run(&g_cpu, addr(kRtSpin)), kInterpRunAbandoned);
  EXPECT_EQ(g_interp_bridge_steps - steps0, 2000000u);
  EXPECT_EQ(last_resume_row().site, kResumeStepCap);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), addr(kRtSpin));
}

TEST_F(BridgeTest, WatchdogTripLandsCleanAndNextRunIsNormal) {
  snes_frame_counter = 1;
  WatchdogFrameStart();
  g_frame_start_clock -= 6000;  // the frame has "run" for six seconds
  volatile bool landed = false;
  if (setjmp(g_watchdog_jmp) == 0) {
    interp_bridge_run_until_quiescent(&g_cpu, addr(kRtRunawayCall));
    ADD_FAILURE() << "the runaway routine returned";
  } else {
    landed = true;
  }
  ASSERT_TRUE(landed);
  EXPECT_EQ(g_watchdog_tripped, 1u);
  EXPECT_EQ(g_watchdog_enabled, 0);
  EXPECT_EQ(g_fake_log.watchdog_calls, 10000u);
  // The jump skipped every epilogue; the bridge must not think a run is active.
  EXPECT_EQ(interp_bridge_depth(), 0);
  EXPECT_EQ(interp_bridge_sched_depth(), 0);
  EXPECT_EQ(interp_bridge_bounce_owner_depth(), 0);
  EXPECT_EQ(interp_bridge_in_lle_scheduler(), 0);
  EXPECT_FALSE(interp_bridge_unwind_active());
  EXPECT_EQ(g_interp_apu_driving, 0);

  WatchdogFrameStart();
  EXPECT_EQ(g_recomp_stack_top, 0);
  g_cpu.S = 0x1FF0;
  push_return(0x1FF0, 0x9000);
  EXPECT_EQ(interp_bridge_run(&g_cpu, addr(kRtCopyLoop)), kInterpRunExited);
  EXPECT_EQ(g_ram[0x207], 8);
  EXPECT_EQ(g_cpu.S, 0x1FF2);
  EXPECT_EQ(interp_bridge_depth(), 0);
  EXPECT_EQ(g_recomp_stack_top, 0);
  snes_frame_counter = 0;
}

namespace {
std::string g_seen_name;
void record_scope_name(u32, u8, u8) {
  g_seen_name = g_recomp_stack_top > 0 && g_recomp_stack[g_recomp_stack_top - 1] ? g_recomp_stack[g_recomp_stack_top - 1] : "";
}
}  // namespace

TEST_F(BridgeTest, ScopeNamesShareOneNameWhenTableIsFull) {
  // RTS at every byte of $7F:0000-$7F:17FF; every run has its own entry PC.
  memset(&g_ram[0x10000], 0x60, 0x1800);
  g_interp_bridge_pc_hook = record_scope_name;
  g_cpu.S = 0x1FF0;
  interp_bridge_run(&g_cpu, 0x7F0000);
  EXPECT_EQ(g_seen_name, "interp@$7F0000");
  std::string last;
  for (u32 pc = 0x7F0001; pc < 0x7F1800; pc++) {
    g_cpu.S = 0x1FF0;
    interp_bridge_run(&g_cpu, pc);
    last = g_seen_name;
  }
  EXPECT_EQ(last, "interp@(table full)");
  g_cpu.S = 0x1FF0;
  interp_bridge_run(&g_cpu, 0x7F0000);
  EXPECT_EQ(g_seen_name, "interp@$7F0000");
  g_interp_bridge_pc_hook = nullptr;
}

TEST_F(BridgeTest, CodeInTheRegisterWindowIsFetchedOnce) {
  // $2180 reads WRAM through the WRAM port and advances it: executing an RTS
  // from there must advance the port by exactly the one opcode fetch.
  g_ram[0x0400] = 0x60;  // RTS
  snes->wramPort = 0x0400;
  push_return(0x1FF0, 0x9000);
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x002180), kInterpRunExited);
  EXPECT_EQ(snes->wramPort, 0x0401u);
  EXPECT_EQ(g_cpu.S, 0x1FF2);
}

TEST_F(BridgeTest, ExcludedTargetsAreInterpretedAndOnlySixteenAreKept) {
  u32 list[20];
  for (u32 i = 0; i < 20; i++) list[i] = 0x7F0000 + i;
  list[16] = 0x800000 | addr(kRtBounced);  // the 17th entry is dropped
  interp_bridge_set_lle_bounce_exclusions(list, 20);
  push_return(0x1FF0, 0x9000);
  EXPECT_EQ(interp_bridge_run(&g_cpu, addr(kRtCallBounce)), kInterpRunExited);
  EXPECT_EQ(g_fake_log.bounced_calls, 1);
  EXPECT_EQ(g_ram[0x302], 0);

  list[3] = 0x800000 | addr(kRtBounced);  // compared without bit 23
  interp_bridge_set_lle_bounce_exclusions(list, 20);
  g_cpu.S = 0x1FF0;
  EXPECT_EQ(interp_bridge_run(&g_cpu, addr(kRtCallBounce)), kInterpRunExited);
  EXPECT_EQ(g_fake_log.bounced_calls, 1);  // not bounced again
  EXPECT_EQ(g_ram[0x302], 0x33);           // the guest body ran instead
  EXPECT_EQ(g_ram[0x300], 0x5A);
  EXPECT_EQ(g_cpu.S, 0x1FF2);
  interp_bridge_set_lle_bounce_exclusions(nullptr, 0);
}

// The frame driver's run passes over the rules that cannot fire while the
// machine stays behind the CPU clock; a pre-opcode hook at a PC never reached
// keeps every step on the general rules. A main loop that stirs work RAM and
// now and then reads the H/V status must end the same way under both: at the
// frame's deadline, or at a line's IRQ.
namespace {
void never_reached_hook(CpuState*, u32) { ADD_FAILURE() << "hook at an unreached PC called"; }
}  // namespace

TEST_F(BridgeTest, QuiescentRunEndsAsUnderTheGeneralRules) {
  struct Outcome {
    int result = 0;
    u32 resume = 0;
    u8 site = 0;
    u64 master = 0, cycles = 0, steps = 0, beam = 0, phase = 0, upto = 0, deadline_gap = 0;
    u16 a = 0, x = 0, y = 0, s = 0, vpos = 0, hpos = 0;
    std::vector<u8> ram;
    bool operator==(const Outcome&) const = default;
  };
  auto run = [&](BridgeRoutine entry, u64 frames, bool general) {
    TearDown();
    SetUp();
    Outcome o;
    u64 steps0 = g_interp_bridge_steps;
    u64 deadline = g_cpu.master + frames * 357368;
    interp_bridge_set_master_deadline(deadline);
    if (general) interp_bridge_add_pre_opcode_hook(0x00FFF0, never_reached_hook);
    o.result = interp_bridge_run_until_quiescent(&g_cpu, addr(entry));
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    interp_bridge_set_master_deadline(0);
    o.resume = interp_bridge_lle_resume_pc();
    o.site = last_resume_row().site;
    o.master = g_cpu.master;
    o.deadline_gap = deadline - g_cpu.master;
    o.cycles = g_cpu.cycles;
    o.steps = g_interp_bridge_steps - steps0;
    o.beam = snes->masterClock;
    o.vpos = snes->vPos;
    o.hpos = snes->hPos;
    snes_refresh_state_get(&o.phase, &o.upto);
    o.a = g_cpu.A;
    o.x = g_cpu.X;
    o.y = g_cpu.Y;
    o.s = g_cpu.S;
    o.ram.assign(g_ram, g_ram + 0x20000);
    return o;
  };
  struct Case {
    BridgeRoutine entry;
    u64 frames;
    u8 site;
  } cases[] = {{kRtBusyPoll, 2, kResumeDeadline},
               {kRtBusyPollIrq, 2, kResumeIrqPending},
               {kRtCountThenIdle, 2, kResumeQuiescent}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Outcome skipping = run(c.entry, c.frames, false);
    Outcome general = run(c.entry, c.frames, true);
    EXPECT_EQ(skipping.site, c.site);
    EXPECT_GT(skipping.steps, 1000u);
    EXPECT_GT(skipping.ram[0x0410] | skipping.ram[0x0400], 0);
    EXPECT_EQ(skipping.steps, general.steps);
    EXPECT_EQ(skipping.master, general.master);
    EXPECT_EQ(skipping.resume, general.resume);
    EXPECT_TRUE(skipping == general);
  }
}
