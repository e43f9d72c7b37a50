/*
 * Checks the plugin registry and the hooks through which the game reaches registered callbacks.
 * The callbacks here log numbers, so a test sees both which of them ran and in what order.
 * Registrations and the hook table outlive a single test, so a test that installs hooks puts back
 * a default table at its end. Where activation is tested, the runtime is first started on an empty
 * scratch folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/runtime_hooks.h"
#include "mods/mod_runtime.h"
#include "mods_test_util.h"

using namespace Velmora;

namespace {

// Cleared right before a call under check, so the comparison sees that call's entries alone.
std::vector<int> s_calls;
void reset_a() { s_calls.push_back(100); }
void tick_a() { s_calls.push_back(1); }
void tick_b() { s_calls.push_back(2); }
int filter_none(u16, u8) { s_calls.push_back(10); return 0; }
// A nonzero result claims the write and ends the chain, so filter_after is not reached for 0x2140.
int filter_port0(u16 address, u8) { s_calls.push_back(11); return address == 0x2140; }
int filter_after(u16, u8) { s_calls.push_back(12); return 0; }
// Only the addresses matter: the registry test needs two different functions to offer for one id.
void activate_one() {}
void activate_two() {}

void start_empty(const mods_test::ScratchDir& dir) {
  std::string error;
  ASSERT_TRUE(mod_runtime_initialize(dir.path, mods_test::kFixtureGameId, mods_test::kFixtureRomSha256, &error))
      << error;
}

}  // namespace

TEST(ModPlugins, HooksDefaultToNoPluginBehaviour) {
  // Drops hooks an earlier test may have left installed.
  g_runtime_hooks = RuntimeHooks{};
  snes_mod_runtime_frame_tick_hook();
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_hook(0x2140, 1), 0);
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_hook(), 0);
}

TEST(ModPlugins, PluginIdRuleAndOneFunctionPerId) {
  // The length limit is 96: an id of 96 characters is accepted, one of 97 refused.
  struct Case {
    std::string id;
    int result;
  } cases[] = {{"brazenwingvesk.infinite_lives", 1}, {"", 0}, {".lead", 0}, {"trail.", 0},
               {"Upper", 0}, {"with space", 0}, {std::string(97, 'p'), 0}, {std::string(96, 'p'), 1}};
  for (const Case& c : cases) EXPECT_EQ(snes_mod_register_activation_plugin(c.id.c_str(), activate_one), c.result) << c.id;
  EXPECT_EQ(snes_mod_register_activation_plugin(nullptr, activate_one), 0);
  EXPECT_EQ(snes_mod_register_activation_plugin("plugins.test.null", nullptr), 0);

  // The first function keeps the id. Offering it again succeeds without change, while another
  // function is refused.
  EXPECT_EQ(snes_mod_register_activation_plugin("plugins.test.once", activate_one), 1);
  EXPECT_EQ(snes_mod_register_activation_plugin("plugins.test.once", activate_two), 0);
  EXPECT_EQ(snes_mod_register_activation_plugin("plugins.test.once", activate_one), 1);
  EXPECT_EQ(registered_plugins().at("plugins.test.once").activate, activate_one);
  EXPECT_FALSE(registered_plugins().at("plugins.test.once").presentation);
  // The same function may be registered as a presentation plugin too; that raises the flag, and a
  // later activation registration does not lower it.
  EXPECT_EQ(snes_mod_register_presentation_plugin("plugins.test.once", activate_one), 1);
  EXPECT_EQ(snes_mod_register_activation_plugin("plugins.test.once", activate_one), 1);
  EXPECT_TRUE(registered_plugins().at("plugins.test.once").presentation);
}

TEST(ModPlugins, CallbacksRunInOrderOnceAndActivationStartsThemAfresh) {
  mods_test::ScratchDir dir("plugins");
  start_empty(dir);
  snes_mod_runtime_install_hooks();
  EXPECT_EQ(snes_mod_register_reset_callback(nullptr), 0);
  EXPECT_EQ(snes_mod_register_reset_callback(reset_a), 1);
  // A repeat reports success but adds no second entry: the activation further down logs a single
  // 100.
  EXPECT_EQ(snes_mod_register_reset_callback(reset_a), 1);
  mod_runtime_activate_plugins();  // empties the frame and APU-write lists
  EXPECT_EQ(snes_mod_register_frame_callback(tick_a), 1);
  EXPECT_EQ(snes_mod_register_frame_callback(tick_b), 1);
  // tick_a keeps its first place, so one tick logs 1, 2 and not 1, 2, 1.
  EXPECT_EQ(snes_mod_register_frame_callback(tick_a), 1);
  EXPECT_EQ(snes_mod_register_apu_write_callback(filter_none), 1);
  EXPECT_EQ(snes_mod_register_apu_write_callback(filter_port0), 1);
  EXPECT_EQ(snes_mod_register_apu_write_callback(filter_after), 1);
  s_calls.clear();
  snes_mod_runtime_frame_tick_hook();
  EXPECT_EQ(s_calls, (std::vector<int>{1, 2}));
  s_calls.clear();
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_hook(0x2140, 7), 1);
  EXPECT_EQ(s_calls, (std::vector<int>{10, 11}));
  s_calls.clear();
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_hook(0x2141, 7), 0);
  EXPECT_EQ(s_calls, (std::vector<int>{10, 11, 12}));

  // Before any commit the plan is empty: only the reset callbacks run, once each.
  s_calls.clear();
  mod_runtime_activate_plugins();
  EXPECT_EQ(s_calls, (std::vector<int>{100}));
  s_calls.clear();
  snes_mod_runtime_frame_tick_hook();
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_hook(0x2140, 7), 0);
  EXPECT_TRUE(s_calls.empty());
  g_runtime_hooks = RuntimeHooks{};
}

TEST(ModPlugins, SyntheticSramIsSetOnceAndClearedByActivation) {
  mods_test::ScratchDir dir("sram");
  start_empty(dir);
  mod_runtime_activate_plugins();
  // The rows share one activation: the first 8192 fixes the size, the repeat agrees with it, and
  // the later rows leave it standing.
  struct Case {
    unsigned bytes;
    int accepted;
  } cases[] = {{8192, 1}, {8192, 1}, {16384, 0}, {1000, 0}, {3072, 0}, {262144, 0}, {512, 0}};
  for (const Case& c : cases) EXPECT_EQ(snes_mod_request_synthetic_sram_c(c.bytes), c.accepted) << c.bytes;
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 8192u);
  snes_mod_runtime_install_hooks();
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_hook(), 8192);
  mod_runtime_activate_plugins();
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0u);
  // Activation cleared the size, so a different one is accepted now; 1024 then comes too late.
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(131072), 1);
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(1024), 0);
  g_runtime_hooks = RuntimeHooks{};
}
