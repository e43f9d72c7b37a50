// A machine running tests/roms/bridge_routines.s, with a program module whose
// "recompiled" routines are written by hand for the guest routines the tests
// bounce into.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/program_tables.h"
#include "base/runtime_globals.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/bridge/call_stack.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/bridge/dispatch.h"
#include "runtime/core/cpu/interp816.h"
#include "runtime/core/bridge/interp_bridge.h"
#include "runtime/core/cpu/reg_routing.h"
#include "runtime/core/bridge/tier2.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"

// Order of the address table at $00:8000 of bridge_routines.s.
enum BridgeRoutine {
  kRtReset,
  kRtTiming,
  kRtCopyLoop,
  kRtCallBounce,
  kRtBounced,
  kRtWaiThenMark,
  kRtAfterWai,
  kRtIdlePoll,
  kRtUnwindCall,
  kRtUnwinder,
  kRtAfterUnwind,
  kRtRunawayCall,
  kRtRunaway,
  kRtIrqHandler,
  kRtPollLoop,
  kRtPadWait,
  kRtHookSite,
  kRtHookRedirect,
  kRtSpin,
  kRtCopySrc,
  kRtNestedCall,
  kRtNestedHelper,
  kRtVblankWaits,
  kRtBusyPoll,
  kRtBusyPollIrq,
  kRtCountThenIdle,
  kRtSeiThenSpin,
  kRtCliThenSpin,
};

inline std::vector<u8> bridge_read_rom(const char* name) {
  const char* dir = getenv("VELMORA_TEST_ROM_DIR");
  std::string path = std::string(dir && *dir ? dir : VELMORA_TEST_ROM_DIR) + "/" + name;
  std::vector<u8> data;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return data;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  data.resize(size > 0 ? (size_t)size : 0);
  if (size > 0 && fread(data.data(), 1, data.size(), f) != data.size()) data.clear();
  fclose(f);
  return data;
}

// Hand-written compiled bodies and what they saw.
struct FakeRoutineLog {
  int bounced_calls = 0;
  u8 bounced_hrv = 0;
  u16 bounced_s = 0;
  u32 nested_status = 0;
  u64 watchdog_calls = 0;
};
inline FakeRoutineLog g_fake_log;
inline u32 g_fake_after_unwind = 0;
inline u32 g_fake_poll_loop = 0;

inline u32 fake_bounced(CpuState* cpu) {
  g_fake_log.bounced_calls++;
  g_fake_log.bounced_hrv = cpu->host_return_valid;
  g_fake_log.bounced_s = cpu->S;
  g_ram[0x0301] = 0x77;
  cpu->S += 3;  // RTL
  return 0;
}

inline u32 fake_unwinder(CpuState* cpu) { return interp_bridge_lle_yield_unwind(cpu, g_fake_after_unwind); }

inline u32 fake_runaway(CpuState*) {
  for (;;) {
    g_fake_log.watchdog_calls++;
    WatchdogCheck();
  }
}

inline u32 fake_nested_helper(CpuState* cpu) {
  g_fake_log.nested_status = interp_tier_run_call(cpu, g_fake_poll_loop, 0);
  return g_fake_log.nested_status;
}

struct BridgeTest : ::testing::Test {
  Snes* snes = nullptr;
  std::vector<u8> rom;

  static SnesProgramModule* module() {
    static SnesProgramModule m;
    return &m;
  }
  static std::vector<DispatchEntry>& rows() {
    static std::vector<DispatchEntry> r;
    return r;
  }

  u32 addr(BridgeRoutine r) const { return (u32)rom[2 * r] | (u32)rom[2 * r + 1] << 8; }

  void SetUp() override {
    rom = bridge_read_rom("bridge_routines.sfc");
    if (rom.empty()) GTEST_SKIP() << "bridge_routines.sfc not built (test ROM folder missing)";
    memset(g_ram, 0, sizeof(g_ram));
    std::string error;
    ASSERT_TRUE(rtl_machine_create(rom.data(), rom.size(), &error)) << error;
    snes = g_snes;
    snes_reset(snes, true);
    g_memsel = 0;
    g_snes_cpu_clock_q8 = 256;

    g_cpu.e = 0;  // native mode, 8-bit A and X, IRQs masked
    g_cpu.S = 0x1FF0;
    g_cpu.master = snes->masterClock;
    snes_refresh_state_set(0, 0);
    snes_frame_counter = 0;
    WatchdogFrameStart();
    interp_bridge_set_master_deadline(0);
    interp_bridge_lle_took_wai();
    interp_bridge_lle_took_quiescent();
    interp_bridge_set_scheduler_aot_policy(-1);
    interp_bridge_set_lle_bounce_exclusions(nullptr, 0);
    g_fake_log = FakeRoutineLog{};
    g_fake_after_unwind = addr(kRtAfterUnwind);
    g_fake_poll_loop = addr(kRtPollLoop);

    if (rows().empty()) {
      auto row = [](u32 pc, RecompFunc fn, u8 inline_bytes) {
        return DispatchEntry{pc, {fn, fn, fn, fn}, inline_bytes};
      };
      rows() = {row(addr(kRtBounced), fake_bounced, 2), row(addr(kRtUnwinder), fake_unwinder, 0),
                row(addr(kRtRunaway), fake_runaway, 0), row(addr(kRtNestedHelper), fake_nested_helper, 0)};
      std::sort(rows().begin(), rows().end(),
                [](const DispatchEntry& a, const DispatchEntry& b) { return a.pc24 < b.pc24; });
      SnesProgramModule* m = module();
      m->id = "bridge-test-program";
      m->dispatch = rows().data();
      m->dispatch_count = (u32)rows().size();
      m->guards = nullptr;
      m->guard_count = 0;
      snes_program_module_register(m);
    }
    snes_program_module_select(module());
  }

  void TearDown() override {
    snes_program_module_select(nullptr);
    rtl_machine_destroy();
  }
};
