/*
 * Checks the hooks that let plugins act on frame ticks and APU writes, and the request for a
 * synthetic SRAM size. The callbacks below each push their own number into s_calls, so its content
 * shows which ran and in what order. The hook table and callback lists are shared by the whole
 * process, so the tests that use them reset them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/runtime_hooks.h"
#include "mods/mod_runtime_services.h"

static std::vector<int> s_calls;
static void tick_a() { s_calls.push_back(1); }
static void tick_b() { s_calls.push_back(2); }
static int filter_none(u16, u8) { s_calls.push_back(10); return 0; }
static int filter_port0(u16 address, u8) { s_calls.push_back(11); return address == 0x2140; }
static int filter_after(u16, u8) { s_calls.push_back(12); return 0; }

TEST(ModRuntimeServices, HooksDefaultToNoPluginBehaviour) {
  g_runtime_hooks = RuntimeHooks{};
  snes_mod_runtime_frame_tick_hook();
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_hook(0x2140, 1), 0);
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_hook(), 0);
}

TEST(ModRuntimeServices, CallbacksRunInRegistrationOrderAndFilterStopsAtFirstClaim) {
  snes_mod_runtime_clear_callbacks();
  snes_mod_runtime_install_hooks();
  snes_mod_runtime_add_frame_callback(tick_a);
  snes_mod_runtime_add_frame_callback(tick_b);
  snes_mod_runtime_add_apu_write_callback(filter_none);
  snes_mod_runtime_add_apu_write_callback(filter_port0);
  snes_mod_runtime_add_apu_write_callback(filter_after);
  s_calls.clear();
  snes_mod_runtime_frame_tick_hook();
  EXPECT_EQ(s_calls, (std::vector<int>{1, 2}));
  s_calls.clear();
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_hook(0x2140, 7), 1);
  EXPECT_EQ(s_calls, (std::vector<int>{10, 11}));
  s_calls.clear();
  // Port 0x2141 is claimed by none of the filters, so all three run and the result is 0.
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_hook(0x2141, 7), 0);
  EXPECT_EQ(s_calls, (std::vector<int>{10, 11, 12}));
  snes_mod_runtime_clear_callbacks();
  g_runtime_hooks = RuntimeHooks{};
}

TEST(ModRuntimeServices, SyntheticSramSizeIsSetOnce) {
  // Row order matters: the first three are refused and leave the size open, 8192 fixes it,
  // repeating 8192 is accepted, and 2048 is then refused.
  struct Case {
    int bytes;
    int accepted;
  } cases[] = {{512, 0}, {3000, 0}, {262144, 0}, {8192, 1}, {8192, 1}, {2048, 0}};
  for (const Case& c : cases) EXPECT_EQ(snes_mod_request_synthetic_sram_c(c.bytes), c.accepted) << c.bytes;
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 8192);
}
