// The bridge's bus hooks: which word accesses they take, how reads are
// classified for the idle-loop detectors, the APU flush at the ports, and the
// interpreter target file.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "runtime/core/bridge/interp_bridge_internal.h"
#include "tests/runtime/core/bridge/bridge_fixture.h"

namespace {

// The target file is read once per process, so name it before any test runs.
// The file goes away with the process, after every test has run.
struct TargetFileSetup {
  std::filesystem::path path;
  TargetFileSetup() {
    path = std::filesystem::temp_directory_path() / ("bridge_targets_" + std::to_string(getpid()) + ".txt");
    std::ofstream(path) << "C08000\nzz\n7E1234\n";
    setenv("VELMORA_LLE_INTERP_TARGET_FILE", path.c_str(), 1);
  }
  ~TargetFileSetup() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
} s_target_file_setup;

}  // namespace

TEST_F(BridgeTest, WordHooksTakeOnlyRegisterWindowPairs) {
  struct Case {
    u32 lo, hi;
    bool handled;
  } reads[] = {
      {0x004218, 0x004219, true},   // auto-read pad word: one 16-bit access
      {0x804218, 0x804219, true},   // system bank mirror
      {0x7E0000, 0x7E0001, false},  // WRAM: two byte reads
      {0x001FFF, 0x002000, false},  // below the window
      {0x005FFF, 0x006000, false},  // last byte of the window
      {0x404218, 0x404219, false},  // not a system bank
      {0x004218, 0x00421A, false},  // not adjacent
  };
  for (const Case& c : reads) {
    u16 out = 0xBEEF;
    EXPECT_EQ(bridge_bus_read_word(&g_cpu, c.lo, c.hi, &out), c.handled) << std::hex << c.lo;
    if (c.handled) {
      EXPECT_EQ(out, 0);  // no buttons
    }
  }
  EXPECT_FALSE(bridge_bus_write_word(&g_cpu, 0x002116, 0x002117, 0x1234, true));  // read-modify-write: never
  EXPECT_TRUE(bridge_bus_write_word(&g_cpu, 0x002116, 0x002117, 0x1234, false));
  EXPECT_FALSE(bridge_bus_write_word(&g_cpu, 0x7E0010, 0x7E0011, 0x1234, false));
}

TEST_F(BridgeTest, ReadsAreClassifiedForProgressDetection) {
  interp_bridge_reset_dynamic_cache();
  g_ram[0x0100] = 0x5A;
  bridge_bus_read(&g_cpu, 0x000100);  // low WRAM changes under DMA and interrupts: continuous
  bridge_bus_read(&g_cpu, 0x000100);
  EXPECT_EQ(interp_bridge_continuous_read_epoch(), 2u);
  EXPECT_EQ(interp_bridge_dynamic_progress_epoch(), 1u);  // the value changed only once
  g_ram[0x0100] = 0x5B;
  bridge_bus_read(&g_cpu, 0x000100);
  EXPECT_EQ(interp_bridge_dynamic_progress_epoch(), 2u);
  EXPECT_EQ(interp_bridge_volatile_read_epoch(), 0u);  // work RAM is never volatile

  bridge_bus_read(&g_cpu, 0x7E0100);  // bank $7E: neither
  bridge_bus_read(&g_cpu, 0x008000);  // mapped ROM: neither
  EXPECT_EQ(interp_bridge_continuous_read_epoch(), 3u);
  EXPECT_EQ(interp_bridge_volatile_read_epoch(), 0u);
  bridge_bus_read(&g_cpu, 0x00213F);  // a PPU read port: both
  EXPECT_EQ(interp_bridge_volatile_read_epoch(), 1u);
  EXPECT_EQ(interp_bridge_continuous_read_epoch(), 4u);

  u64 writes = g_interp_bridge_write_epoch;
  bridge_bus_write(&g_cpu, 0x7E0200, 1);
  EXPECT_EQ(g_interp_bridge_write_epoch, writes + 1);
  EXPECT_EQ(g_ram[0x0200], 1);
  interp_bridge_reset_dynamic_cache();
}

// Work RAM and ROM are read through host pointers: the byte, the open-bus
// value and the bus time must be those of the general bus, whatever the map.
TEST_F(BridgeTest, DirectReadsMatchTheGeneralBus) {
  for (u32 i = 0; i < 0x20000; i++) g_ram[i] = (u8)(i * 7 + (i >> 9));
  const u32 addrs[] = {
      0x000000, 0x001FFF, 0x3F1234, 0x801FFF,  // low work RAM and its mirrors
      0x7E0000, 0x7E2000, 0x7EFFFF, 0x7F0000, 0x7FFFFF,
      0x008000, 0x00FFFF, 0x018123, 0x808000, 0x83FFFF, 0xBFC000,  // ROM, slow and fast halves
      0x408000, 0x7D8000, 0xC00000, 0xC0FFFF, 0xFFFFFF,  // ROM mirrors in the upper banks
  };
  for (u8 memsel : {0, 1}) {
    g_memsel = memsel;
    for (u32 a : addrs) {
      SCOPED_TRACE(testing::Message() << std::hex << "addr=" << a << " memsel=" << int(memsel));
      g_cpu.open_bus = 0xEE;
      u8 expect = cpu_read8(&g_cpu, (u8)(a >> 16), (u16)a);
      g_cpu.open_bus = 0xEE;
      s_interp_bus_timing_active = 1;
      s_interp_bus_master = 0;
      s_interp_bus_cycles = 0;
      EXPECT_EQ(bridge_bus_read(&g_cpu, a), expect);
      s_interp_bus_timing_active = 0;
      EXPECT_EQ(g_cpu.open_bus, expect);
      EXPECT_EQ(s_interp_bus_master, cpu_region_speed(a));
      EXPECT_EQ(s_interp_bus_cycles, 1u);
    }
  }
  g_ram[0x10005] = 0x42;  // a store is seen at once
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0x7F0005), 0x42);
  g_memsel = 0;
}

// Inside a run, reads on the page of the instruction being stepped come from
// the run's record of that page: the byte, bus time, open-bus value and bus
// address of any direct read. Reads elsewhere take their own page.
TEST_F(BridgeTest, CodePageReadsMatchTheGeneralBus) {
  for (u32 i = 0; i < 0x20000; i++) g_ram[i] = (u8)(i * 5 + 3);
  bridge_pages_refresh(&g_cpu);
  for (u8 memsel : {0, 1}) {
    g_memsel = memsel;
    for (u32 pc : {0x008000u, 0x80FFFEu, 0xC09234u}) {
      const BridgePage& page = s_bridge_pages.page[pc >> kBridgePageShift];
      ASSERT_NE(page.ptr, nullptr);
      bridge_code_page_set(pc >> kBridgePageShift, page, page.speed[memsel]);
      for (u32 a : {pc, pc + 1, pc | 0x1FFF, pc & ~0x1FFFu, 0x7E0010u, 0x018000u}) {
        SCOPED_TRACE(testing::Message() << std::hex << "pc=" << pc << " addr=" << a << " memsel=" << int(memsel));
        u8 expect = cpu_read8(&g_cpu, (u8)(a >> 16), (u16)a);
        g_cpu.open_bus = 0xEE;
        *s_bridge_pages.bus_address = 0;
        s_interp_bus_master = 0;
        s_interp_bus_cycles = 0;
        EXPECT_EQ(bridge_read(&g_cpu, a, true), expect);
        EXPECT_EQ(g_cpu.open_bus, expect);
        EXPECT_EQ(*s_bridge_pages.bus_address, a);
        EXPECT_EQ(s_interp_bus_master, cpu_region_speed(a));
        EXPECT_EQ(s_interp_bus_cycles, 1u);
      }
      u16 expect_word = (u16)(cpu_read8(&g_cpu, (u8)(pc >> 16), (u16)pc) |
                              cpu_read8(&g_cpu, (u8)(pc >> 16), (u16)(pc + 1)) << 8);
      s_interp_bus_master = 0;
      s_interp_bus_cycles = 0;
      EXPECT_EQ(bridge_read_word_in_run(&g_cpu, pc, pc + 1), expect_word);
      EXPECT_EQ(g_cpu.open_bus, expect_word >> 8);
      EXPECT_EQ(*s_bridge_pages.bus_address, pc + 1);
      EXPECT_EQ(s_interp_bus_master, 2 * cpu_region_speed(pc));
      EXPECT_EQ(s_interp_bus_cycles, 2u);
    }
  }
  s_bridge_code_page.index = ~0u;
  g_memsel = 0;
}

// Work RAM stores skip the general bus: the byte, the open-bus value, the
// bus address the cartridge notes, the store observers and the bus time must
// be those of cpu_write8, outside a run and inside one.
TEST_F(BridgeTest, DirectWramStoresMatchTheGeneralBus) {
  static std::vector<std::pair<u32, u32>> hook_calls;
  cpu_set_stage_window_store_hook([](u32 off, u32 pc) { hook_calls.emplace_back(off, pc); });
  const int saved_diag = s_regwrite_diag;
  s_regwrite_diag = 0;
  bridge_pages_refresh(&g_cpu);
  g_interp816_cur_pc = 0x12ABCD;
  const u32 addrs[] = {
      0x000000, 0x001E71, 0x001E72, 0x3F1E79, 0x801E7A, 0x001FFF,  // low work RAM, stage-window edges
      0x7E0000, 0x7E1E75, 0x7EFFFF, 0x7F0000, 0x7F1E72, 0x7FFFFF,
  };
  int hooked = 0;
  for (bool in_run : {false, true}) {
    for (u32 a : addrs) {
      SCOPED_TRACE(testing::Message() << std::hex << "addr=" << a << " in_run=" << in_run);
      const u8 bank = (u8)(a >> 16), value = (u8)(a * 13 + 0x5B);
      const u32 off = (bank & 0xFE) == 0x7E ? a & 0x1FFFF : a & 0x1FFF;
      g_ram[off] = 0x11;
      snes->cart->cpuBusAddress = 0;
      g_cpu.open_bus = 0xEE;
      hook_calls.clear();
      cpu_write8(&g_cpu, bank, (u16)a, value);
      const u8 stored = g_ram[off], open_bus = g_cpu.open_bus;
      const u32 bus_address = snes->cart->cpuBusAddress;
      const auto calls = hook_calls;
      hooked += !calls.empty();

      g_ram[off] = 0x11;
      snes->cart->cpuBusAddress = 0;
      g_cpu.open_bus = 0xEE;
      hook_calls.clear();
      const u64 writes = g_interp_bridge_write_epoch;
      s_interp_bus_timing_active = 1;
      s_interp_bus_master = 0;
      s_interp_bus_cycles = 0;
      bridge_write(&g_cpu, a, value, in_run);
      s_interp_bus_timing_active = 0;
      EXPECT_EQ(g_ram[off], stored);
      EXPECT_EQ(g_cpu.open_bus, open_bus);
      EXPECT_EQ(snes->cart->cpuBusAddress, bus_address);
      EXPECT_EQ(hook_calls, calls);
      EXPECT_EQ(g_interp_bridge_write_epoch, writes + 1);
      EXPECT_EQ(s_interp_bus_master, cpu_region_speed(a));
      EXPECT_EQ(s_interp_bus_cycles, 1u);
    }
  }
  EXPECT_EQ(hooked, 6);  // $1E72, $1E79 and $7E:1E75 in each pass
  s_regwrite_diag = saved_diag;
  g_interp816_cur_pc = 0;
  cpu_set_stage_window_store_hook(nullptr);
}

TEST_F(BridgeTest, ApuPortReadFlushesPendingTimeFirst) {
  interp_bridge_set_apu_pending_master(5000);
  bridge_bus_read(&g_cpu, 0x402140);  // bank $40 is cartridge space, not the port
  EXPECT_EQ(interp_bridge_apu_pending_master(), 5000u);
  bridge_bus_read(&g_cpu, 0x002140);
  EXPECT_EQ(interp_bridge_apu_pending_master(), 0u);
}

// The run's own deferred catch-up takes the whole cycles and keeps the
// fraction exactly as the machine's take of the same owed time does, at the
// edges too: a debt, NaN, less than a cycle and beyond the cap.
TEST_F(BridgeTest, DeferredCatchUpTakesWhatTheMachineWould) {
  ASSERT_NE(g_snes, nullptr);
  const double owed_before[] = {0.0, 0.25, 0.9999999, -3.5, -0.0, std::nan(""), 17.75, 9999.9};
  const u64 pending[] = {1, 20, 1024, 250000};
  const bool saved_plain = g_apu_deferral_plain;
  const u8 saved_valid = g_apu_frame_time_valid;
  g_apu_frame_time_valid = 1;  // the frame timeline's catch-up: one take
  for (double before : owed_before) {
    for (u64 p : pending) {
      Snes expected_snes = *g_snes;
      expected_snes.apuCatchupCycles = before + (double)p * kApuCyclesPerMaster;
      u64 calls0 = g_snes_catchup_calls, total0 = g_snes_catchup_cycles_total;
      u64 expected_cycles = snes_takeApuCatchup(&expected_snes);
      u64 expected_calls = g_snes_catchup_calls - calls0, expected_total = g_snes_catchup_cycles_total - total0;

      g_snes->apuCatchupCycles = before;
      interp_bridge_set_apu_pending_master(p);
      g_apu_deferral_plain = true;
      u64 deferred0 = g_apu_deferred_cycles;
      calls0 = g_snes_catchup_calls;
      total0 = g_snes_catchup_cycles_total;
      bridge_apu_flush_deferred(&g_cpu);
      SCOPED_TRACE(testing::Message() << "owed " << before << " pending " << p);
      EXPECT_EQ(g_apu_deferred_cycles - deferred0, expected_cycles);
      EXPECT_EQ(std::memcmp(&g_snes->apuCatchupCycles, &expected_snes.apuCatchupCycles, sizeof(double)), 0)
          << g_snes->apuCatchupCycles << " vs " << expected_snes.apuCatchupCycles;
      EXPECT_EQ(g_snes_catchup_calls - calls0, expected_calls);
      EXPECT_EQ(g_snes_catchup_cycles_total - total0, expected_total);
      EXPECT_EQ(interp_bridge_apu_pending_master(), 0u);
      g_apu_deferred_cycles = deferred0;
    }
  }
  g_apu_deferral_plain = saved_plain;
  g_apu_frame_time_valid = saved_valid;
  g_snes->apuCatchupCycles = 0;
}

TEST_F(BridgeTest, RegisterCopiesNormaliseFlagsAndRebuildP) {
  Interp816 core{};
  g_cpu.A = 0x1234;
  g_cpu.X = 0x0056;
  g_cpu.PB = 0x80;
  g_cpu.c = 1;
  g_cpu.n = 1;
  g_cpu.m = 1;
  g_cpu.x = 0;
  g_cpu.i = 1;
  sync_cpu_to_interp(&g_cpu, &core);
  EXPECT_EQ(core.a, 0x1234);
  EXPECT_EQ(core.k, 0x80);
  core.z = 1;
  core.v = 1;
  sync_interp_to_cpu(&core, &g_cpu);
  EXPECT_EQ(g_cpu.P, 0x01 | 0x02 | 0x04 | 0x20 | 0x40 | 0x80);
}

TEST(BridgeBus, TargetFileListsSortedPcs) {
  EXPECT_EQ(rtl_aot_node_denied(0x7E1234), 1);
  EXPECT_EQ(rtl_aot_node_denied(0xC08000), 1);
  EXPECT_EQ(rtl_aot_node_denied(0xFF7E1234), 1);  // compared on 24 bits
  EXPECT_EQ(rtl_aot_node_denied(0x808000), 0);
  EXPECT_EQ(rtl_aot_node_denied(0x000000), 0);
  u32 a = 5, b = 0xFFFFFFFF;
  EXPECT_LT(interp_file_target_cmp(&a, &b), 0);
  EXPECT_GT(interp_file_target_cmp(&b, &a), 0);
  EXPECT_EQ(interp_file_target_cmp(&a, &a), 0);
}
