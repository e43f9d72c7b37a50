// The recompiled-code call protocol: shadow stack, tail calls, return skips,
// abandoned dispatch sites and the DRAM-refresh charge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/bridge/call_stack.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/bridge/refresh_charge.h"
#include "runtime/machine/snes.h"

namespace {

struct CallStackTest : ::testing::Test {
  void SetUp() override {
    cpu_state_init(&g_cpu, g_ram);
    WatchdogFrameStart();  // empties the stack, tail-call context and interrupt depth
  }
  void TearDown() override { WatchdogFrameStart(); }

  // Pushes a level entered with stack pointer s and return-frame size hrv.
  void push(const char* name, u16 s, u8 hrv, bool tail = false) {
    g_cpu.S = s;
    g_cpu.host_return_valid = hrv;
    RecompStackPush(name);
    g_cpu_entry_tailcall[g_recomp_stack_top - 1] = tail ? 1 : 0;
  }
};

const char* const kNames[65] = {
    "r00", "r01", "r02", "r03", "r04", "r05", "r06", "r07", "r08", "r09", "r10", "r11", "r12",
    "r13", "r14", "r15", "r16", "r17", "r18", "r19", "r20", "r21", "r22", "r23", "r24", "r25",
    "r26", "r27", "r28", "r29", "r30", "r31", "r32", "r33", "r34", "r35", "r36", "r37", "r38",
    "r39", "r40", "r41", "r42", "r43", "r44", "r45", "r46", "r47", "r48", "r49", "r50", "r51",
    "r52", "r53", "r54", "r55", "r56", "r57", "r58", "r59", "r60", "r61", "r62", "r63", "r64"};

}  // namespace

TEST_F(CallStackTest, DepthIsCappedAt64AndPopsNameTheNewInnermost) {
  for (int i = 0; i < 65; i++) RecompStackPush(kNames[i]);
  EXPECT_EQ(g_recomp_stack_top, 64);
  EXPECT_STREQ(g_last_recomp_func, "r64");
  RecompStackPop();
  EXPECT_EQ(g_recomp_stack_top, 63);
  EXPECT_STREQ(g_last_recomp_func, "r62");
  while (g_recomp_stack_top > 0) RecompStackPopYield();
  EXPECT_STREQ(g_last_recomp_func, "(none)");
  RecompStackPop();  // harmless when empty
  EXPECT_EQ(g_recomp_stack_top, 0);
}

TEST_F(CallStackTest, PushRecordsEntryFrame) {
  struct Case {
    u8 hrv;
    u8 stored;
  } cases[] = {{2, 2}, {3, 3}, {1, 0}, {0, 0}, {7, 0}};
  for (const Case& c : cases) {
    push("f", 0x1F00, c.hrv);
    EXPECT_EQ(g_cpu_entry_return_frame[g_recomp_stack_top - 1], c.stored);
    EXPECT_EQ(g_cpu_entry_s[g_recomp_stack_top - 1], 0x1F00);
    EXPECT_EQ(g_cpu_entry_s_valid[g_recomp_stack_top - 1], 1);
  }
  RecompStackPushInterpreter("interp");
  EXPECT_EQ(g_cpu_entry_s_valid[g_recomp_stack_top - 1], 0);
}

TEST_F(CallStackTest, AncestorSkipCountsLevelsNotEnteredByTailCall) {
  struct Case {
    u16 s[3];
    bool tail2;
    u16 ret_s;
    int skip;
  } cases[] = {
      {{0x1FF0, 0x1FE0, 0x1FD0}, true, 0x1FE0, 1},   // the immediate caller
      {{0x1FF0, 0x1FE0, 0x1FD0}, false, 0x1FE0, 1},
      {{0x1FF0, 0x1FE0, 0x1FD0}, false, 0x1FF0, 2},  // one level further up
      {{0x1FF0, 0x1FE0, 0x1FD0}, true, 0x1FF0, 1},   // level 2 shares its caller's return
      {{0x1FF0, 0x1FE0, 0x1FD0}, false, 0x1FD0, -1}, // the innermost level itself never matches
      {{0x1FF0, 0x1FE0, 0x1FD0}, false, 0x1234, -1},
  };
  for (const Case& c : cases) {
    WatchdogFrameStart();
    for (int l = 0; l < 3; l++) push(kNames[l], c.s[l], 2, l == 2 && c.tail2);
    EXPECT_EQ(cpu_resolve_ancestor_skip(c.ret_s), c.skip) << std::hex << c.ret_s;
  }
  // Four levels: a tail-called level between the match and the innermost is not counted.
  WatchdogFrameStart();
  push("a", 0x1FF0, 2);
  push("b", 0x1FE0, 2);
  push("c", 0x1FD0, 2, true);
  push("d", 0x1FC0, 2);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1FF0), 2);
  g_cpu_entry_tailcall[2] = 0;
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1FF0), 3);
  g_cpu_entry_s_valid[0] = 0;  // an invalid entry S never matches
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1FF0), -1);

  WatchdogFrameStart();
  push("only", 0x1FF0, 2);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1FF0), -1);  // fewer than two levels
}

TEST_F(CallStackTest, PostReturnSkipMatchesTheStackAReturnLeaves) {
  push("a", 0x1FF0, 3);
  push("b", 0x1FE0, 2);
  push("c", 0x1FD0, 2);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1FE2), 1);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1FF3), 2);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1FF0), -1);
  // The sum wraps at 16 bits.
  WatchdogFrameStart();
  push("w", 0xFFFF, 3);
  push("x", 0x1000, 2);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x0002), 1);
}

TEST_F(CallStackTest, TailCallContextIsTakenOnce) {
  push("caller", 0x1FF0, 2);
  u16 s = 0;
  u8 frame = 0;
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, &frame), 0);

  cpu_tailcall_inherit_return_context(0x1F80, 3);
  CpuTailcallContext saved{};
  cpu_tailcall_context_save(&saved);
  EXPECT_EQ(saved.valid, 1);
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, &frame), 1);
  EXPECT_EQ(s, 0x1F80);
  EXPECT_EQ(frame, 3);
  EXPECT_EQ(g_cpu_entry_tailcall[0], 1);
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, &frame), 0);

  // Without an entry S output the level loses its own entry S.
  cpu_tailcall_context_restore(&saved);
  frame = 0;
  EXPECT_EQ(cpu_take_tailcall_return_context(nullptr, &frame), 1);
  EXPECT_EQ(frame, 3);
  EXPECT_EQ(g_cpu_entry_s_valid[0], 0);
  EXPECT_EQ(cpu_take_tailcall_return_context(nullptr, nullptr), 0);
  cpu_tailcall_context_save(nullptr);
  cpu_tailcall_context_restore(nullptr);
}

TEST_F(CallStackTest, InterruptDepthNeverGoesNegative) {
  EXPECT_EQ(cpu_interrupt_context_active(), 0);
  cpu_interrupt_context_enter();
  cpu_interrupt_context_enter();
  cpu_interrupt_context_leave();
  EXPECT_EQ(cpu_interrupt_context_active(), 1);
  cpu_interrupt_context_leave();
  cpu_interrupt_context_leave();
  EXPECT_EQ(g_interrupt_context_depth, 0u);
}

TEST_F(CallStackTest, AbandonRestoresCallersStackAndRecordsSite) {
  u64 total = g_unresolved_abandon_total;
  u32 sites = g_unresolved_abandon_count;
  snes_frame_counter = 7;
  testing::internal::CaptureStderr();
  g_cpu.S = 0x1F00;
  EXPECT_EQ(cpu_unresolved_abandon_balanced(&g_cpu, 0xC12345, 0x1FE0, 3), 0u);
  EXPECT_EQ(g_cpu.S, 0x1FE3);
  EXPECT_EQ(cpu_unresolved_abandon_balanced(&g_cpu, 0xC12345, 0x1FE0, 1), 0u);  // old boolean marker
  EXPECT_EQ(g_cpu.S, 0x1FE0);
  cpu_unresolved_abandon_balanced(&g_cpu, 0xC12345, 0x1FE0, 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_unresolved_abandon_total, total + 3);
  EXPECT_EQ(g_unresolved_abandon_count, sites + 1);
  const UnresolvedAbandon& e = g_unresolved_abandons[sites];
  EXPECT_EQ(e.site, 0xC12345u);
  EXPECT_EQ(e.hits, 3u);
  EXPECT_EQ(e.first_frame, 7);
  EXPECT_EQ(e.last_hrv, 0);
  EXPECT_NE(err.find("[unresolved-abandon] first hit site=$C12345 frame=7 entry_s=$1FE0 hrv=3"), std::string::npos);
  size_t legacy = err.find("[abandon_balanced] LEGACY hrv==1 seen at $C12345");
  EXPECT_NE(legacy, std::string::npos);
  EXPECT_EQ(err.find("[abandon_balanced]", legacy + 1), std::string::npos);  // once per process

  // Fill the table; further new sites only count as overflow.
  testing::internal::CaptureStderr();
  for (u32 i = 0; g_unresolved_abandon_count < kUnresolvedAbandonMax; i++)
    cpu_unresolved_abandon_balanced(&g_cpu, 0x200000 + i, 0x1FE0, 2);
  u64 overflow = g_unresolved_abandon_overflow;
  cpu_unresolved_abandon_balanced(&g_cpu, 0x3FFFFF, 0x1FE0, 2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_unresolved_abandon_overflow, overflow + 1);
  EXPECT_EQ(g_unresolved_abandon_count, (u32)kUnresolvedAbandonMax);
  EXPECT_EQ(g_cpu.S, 0x1FE2);

  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  CpuUnresolvedAbandonDumpJson(f);
  fclose(f);
  std::string json(buf, len);
  free(buf);
  EXPECT_EQ(json.rfind("  \"unresolved_abandons\": {\n    \"total_hits\": ", 0), 0u);
  EXPECT_NE(json.find("\"distinct_sites\": 256,"), std::string::npos);
  EXPECT_NE(json.find("\n      {\"site\": \"0xC12345\", \"hits\": 3, \"first_frame\": 7, \"last_frame\": 7, \"last_hrv\": 0},"),
            std::string::npos);
  const std::string tail = "\n    ]\n  },\n";
  ASSERT_GE(json.size(), tail.size());
  EXPECT_EQ(json.substr(json.size() - tail.size()), tail);
  snes_frame_counter = 0;
}

TEST_F(CallStackTest, RefreshChargesFortyClocksPerLine) {
  Snes* machine = g_snes;
  g_snes = nullptr;  // without a machine the phase counts from the last mark
  struct Case {
    u64 advance;
    u64 charged;
  } cases[] = {
      {2728, 80},      // two lines
      {1363, 0},       // not yet a line
      {6000000, 0},    // a clock jump this long is forgiven
      {1364 + 100, 40},
      {12 * 1364 + 1264, 520},  // a long DMA: its twelve refreshes carry it past a thirteenth point
  };
  for (const Case& c : cases) {
    g_cpu.master = 1000;
    snes_refresh_state_set(0, 1000);
    g_cpu.master += c.advance;
    snes_refresh_charge();
    EXPECT_EQ(g_cpu.master, 1000 + c.advance + c.charged) << c.advance;
    u64 phase = 0, upto = 0;
    snes_refresh_state_get(&phase, &upto);
    EXPECT_EQ(phase, c.advance >= 5588308 ? 0 : (c.advance + c.charged) % 1364);  // refresh time passes too
    EXPECT_EQ(upto, g_cpu.master);
  }
  // Nothing charged yet, or a clock moved back: only the mark moves.
  g_cpu.master = 5000;
  snes_refresh_state_set(0, 0);
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master, 5000u);
  snes_refresh_state_set(0, 9000);
  snes_refresh_charge();
  u64 upto = 0;
  snes_refresh_state_get(nullptr, &upto);
  EXPECT_EQ(upto, 5000u);
  g_cpu.master = 7000;
  snes_refresh_exempt();
  snes_refresh_state_get(nullptr, &upto);
  EXPECT_EQ(upto, 7000u);
  g_snes = machine;
}

// With a machine the refresh falls where it does on every line, at master
// clock 538 (dot 134.5): time that reaches that point pays its 40 clocks.
TEST_F(CallStackTest, RefreshFallsAtItsPointOfTheLine) {
  Snes* machine = g_snes;
  Snes beam = {};
  beam.masterClock = 100000;
  g_snes = &beam;
  struct Case {
    u16 h;
    u64 advance;
    u64 charged;
  } cases[] = {
      {0, 537, 0},    {0, 538, 40},     {600, 1301, 0},  // the next line's point is 1302 away
      {600, 1302, 40}, {500, 2800, 120},  // points 38, 1402 and 2766 clocks on
      {540, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << " + " << c.advance);
    beam.hPos = c.h;
    g_cpu.master = beam.masterClock;
    snes_refresh_state_set(0, g_cpu.master);
    g_cpu.master += c.advance;
    snes_refresh_charge();
    EXPECT_EQ(g_cpu.master, beam.masterClock + c.advance + c.charged);
  }
  g_snes = machine;
}

// The step charge and the charge itself take short cuts between refresh
// points; every clock, phase and mark they leave must be the full charge's
// (the charge with its window forgotten each time), also across beam moves
// with the clock and without it, marks set from outside and a machine that
// goes away.
TEST_F(CallStackTest, StepChargeMatchesTheFullCharge) {
  Snes* machine = g_snes;
  struct Trace {
    u64 master, phase, upto;
    bool operator==(const Trace&) const = default;
  };
  enum Way { kFull, kCharge, kStep };
  auto run = [](Way way) {
    Snes beam = {};
    beam.masterClock = 50000;
    beam.hPos = 900;
    g_snes = &beam;
    g_cpu.master = beam.masterClock;
    snes_refresh_state_set(0, g_cpu.master);
    std::vector<Trace> trace;
    u32 seed = 12345;
    for (int i = 0; i < 4000; i++) {
      seed = seed * 1103515245u + 12345u;
      g_cpu.master += 6 + (seed >> 16) % 40;
      if (i % 97 == 0) {  // the machine catches up with the CPU
        u64 moved = g_cpu.master - beam.masterClock;
        beam.hPos = (u16)((beam.hPos + moved) % 1364);
        beam.masterClock = g_cpu.master;
      }
      if (i % 389 == 0) beam.hPos = (u16)((beam.hPos + 517) % 1364);  // the beam moves without the clock
      if (i % 751 == 0) beam.masterClock -= 2000;                      // the clock goes back without the beam
      if (i == 1500) snes_refresh_exempt();
      if (i == 2500) snes_refresh_state_set(77, g_cpu.master - 30);
      g_snes = (i >= 3000 && i < 3200) ? nullptr : &beam;
      if (way == kFull) {
        u64 phase = 0, upto = 0;
        snes_refresh_state_get(&phase, &upto);
        snes_refresh_state_set(phase, upto);
      }
      if (way == kStep) snes_refresh_charge_step();
      else snes_refresh_charge();
      Trace t = {g_cpu.master, 0, 0};
      snes_refresh_state_get(&t.phase, &t.upto);
      trace.push_back(t);
    }
    return trace;
  };
  std::vector<Trace> full = run(kFull), charge = run(kCharge), step = run(kStep);
  ASSERT_EQ(full.size(), step.size());
  ASSERT_EQ(full.size(), charge.size());
  u64 charged = 0;
  for (size_t i = 0; i < full.size(); i++) {
    ASSERT_EQ(step[i], full[i]) << "step " << i;
    ASSERT_EQ(charge[i], full[i]) << "charge " << i;
    if (i > 0) charged += full[i].master - full[i - 1].master > 45 ? 1 : 0;
  }
  EXPECT_GT(charged, 50u);  // refresh points were crossed along the way
  g_snes = machine;
}

TEST_F(CallStackTest, FrameStartEmptiesTheProtocolState) {
  push("a", 0x1FF0, 2);
  cpu_tailcall_inherit_return_context(0x1F00, 2);
  cpu_interrupt_context_enter();
  WatchdogFrameStart();
  EXPECT_EQ(g_recomp_stack_top, 0);
  EXPECT_EQ(g_tailcall_context_valid, 0);
  EXPECT_EQ(g_interrupt_context_depth, 0u);
  EXPECT_EQ(g_watchdog_enabled, 1);
  EXPECT_EQ(g_watchdog_tripped, 0u);
  // The watchdog stays quiet on frame 0 and before its sampling point.
  snes_frame_counter = 0;
  g_frame_start_clock -= 60000;
  for (int i = 0; i < 20000; i++) WatchdogCheck();
  EXPECT_EQ(g_watchdog_tripped, 0u);
}

TEST(CallStackDumps, FixedReportMembers) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  RecompStackBalDumpJson(f);
  fclose(f);
  EXPECT_EQ(std::string(buf, len), "  \"stack_balance\": [],\n  \"stack_balance_disabled\": true,\n");
  free(buf);
  EXPECT_EQ(recomp_snap_lookup(), 0);
}

// The frame array: innermost level first, null names as "?", tail-called
// levels and the level whose entry S matches marked.
TEST_F(CallStackTest, FrameArrayListsLevelsInnermostFirst) {
  push("outer", 0x1FF0, 3);
  push(nullptr, 0x1FE0, 2, true);
  push("inner", 0x1FD0, 2);
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  recomp_dump_frame_array(f, 0x1FE0);
  fclose(f);
  EXPECT_EQ(std::string(buf, len),
            "    [ 2] entry_s=$1FD0 hrv=2 inner   <- innermost\n"
            "    [ 1] entry_s=$1FE0 hrv=2 ? (tail)   <== MATCH\n"
            "    [ 0] entry_s=$1FF0 hrv=3 outer\n");
  free(buf);
}

// The ancestor trap takes every fragment of its list, however long the list.
// The list is read once per process, so the case runs in a fresh one.
TEST(CallStackTrap, AncestorTrapMatchesAnyFragmentOfALongList) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string list;
        for (int i = 0; i < 20; i++) list += "unrelated" + std::to_string(i) + ",";
        list += "watched";
        setenv("VELMORA_TRAP_ANCESTOR", list.c_str(), 1);
        unsetenv("VELMORA_TRAP_ANCESTOR_FRAMES");
        cpu_state_init(&g_cpu, g_ram);
        WatchdogFrameStart();
        snes_frame_counter = 3;
        g_cpu.host_return_valid = 2;
        g_cpu.S = 0x1FF0;
        RecompStackPush("caller");
        g_cpu.S = 0x1FE0;
        RecompStackPush("the_watched_routine");
        int skip = cpu_resolve_ancestor_skip(0x1FF0);
        fflush(stderr);
        exit(skip == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "\\[trap-anc\\] f3 ret_s=\\$1FF0 top=2 -> skip=1");
}
