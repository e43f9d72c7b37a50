/*
 * Checks how the execution mode is picked from two environment variables and a build default, what
 * each mode permits, and how optimizations and fallbacks are counted and logged. The choice is
 * made once and then held in process-wide state, so the tests that touch it put a ModeEnv first to
 * start clean. Much of the evidence is text on stderr, which is captured around the calls and
 * searched.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/core/frame/execution_mode.h"

namespace {
// Clears on entry and on exit, so neither variables inherited from the shell nor a mode settled by
// one case reach the next.
struct ModeEnv {
  ModeEnv() { clear(); }
  ~ModeEnv() { clear(); }
  static void clear() {
    unsetenv("VELMORA_EXECUTION_MODE");
    unsetenv("VELMORA_FORCE_FLOOR");
    execution_mode_reset_for_test();
  }
};
}  // namespace

TEST(ExecutionMode, EnvironmentChoosesTheModeOnce) {
  // A floor value of "1" or "yes" overrides the mode, while "0" leaves "force" in effect. An
  // unknown mode such as "offf" falls back to the build default, 4, with a warning; an empty one
  // does so silently.
  struct Case {
    const char* mode;
    const char* floor;
    int build_default;
    int want;
    const char* source;
    bool ignored_line;
  } cases[] = {
      {nullptr, nullptr, 2, 2, "build default", false},
      {"HLE", nullptr, 0, 1, "VELMORA_EXECUTION_MODE", false},
      {"Verify", nullptr, 0, 3, "VELMORA_EXECUTION_MODE", false},
      {"lle", nullptr, 4, 0, "VELMORA_EXECUTION_MODE", false},
      {"offf", nullptr, 4, 4, "build default", true},
      {"", nullptr, 3, 3, "build default", false},
      {"force", "0", 0, 2, "VELMORA_EXECUTION_MODE", false},
      {"force", "1", 0, 0, "VELMORA_FORCE_FLOOR", false},
      {nullptr, "yes", 1, 0, "VELMORA_FORCE_FLOOR", false},
  };
  for (const Case& c : cases) {
    ModeEnv env;
    if (c.mode) setenv("VELMORA_EXECUTION_MODE", c.mode, 1);
    if (c.floor) setenv("VELMORA_FORCE_FLOOR", c.floor, 1);
    // Null is shown as "-", since a std::string must not be built from a null pointer.
    SCOPED_TRACE(std::string(c.mode ? c.mode : "-") + " / " + (c.floor ? c.floor : "-"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(velmora_execution_mode(c.build_default), c.want);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(execution_mode_source(), c.source);
    EXPECT_EQ(err.find("ignoring VELMORA_EXECUTION_MODE='offf' (expected off|on|force|verify|auto)") !=
                  std::string::npos,
              c.ignored_line);
    std::string policy = std::string("[execution_mode] policy=") + velmora_execution_mode_name(c.want);
    EXPECT_NE(err.find(policy), std::string::npos) << err;
    // In the first row this passes 3 after 2 was settled, and the answer must stay 2.
    EXPECT_EQ(velmora_execution_mode((c.build_default + 1) % 5), c.want);  // later arguments are ignored
  }
}

TEST(ExecutionMode, QueriesFollowTheModeTable) {
  // Mode 7 is out of range: it is named "off", yet its flags match those of "on".
  struct Row {
    int mode;
    const char* name;
    bool optimized, floor, failure;
  } rows[] = {{0, "off", false, true, false},  {1, "on", true, false, false},    {2, "force", true, false, true},
              {3, "verify", true, true, false}, {4, "auto", true, false, false}, {7, "off", true, false, false}};
  for (const Row& r : rows) {
    EXPECT_STREQ(velmora_execution_mode_name(r.mode), r.name);
    EXPECT_EQ(velmora_execution_optimized_allowed(r.mode), r.optimized) << r.mode;
    EXPECT_EQ(velmora_execution_publishes_floor(r.mode), r.floor) << r.mode;
    EXPECT_EQ(velmora_execution_fallback_is_failure(r.mode), r.failure) << r.mode;
  }
}

TEST(ExecutionMode, RegistryKeepsThirtyTwoNamesAndCountsAll) {
  ModeEnv env;
  static std::string names[33];
  ::testing::internal::CaptureStderr();
  // Null and empty names are not counted, so the total below stays 33.
  velmora_execution_register_optimization(nullptr);
  velmora_execution_register_optimization("");
  for (int i = 0; i < 33; i++) {
    names[i] = "opt" + std::to_string(i);
    velmora_execution_register_optimization(names[i].c_str());
  }
  velmora_execution_mode(1);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(velmora_execution_optimization_count(), 33u);
  EXPECT_NE(err.find("registered optimization: opt32\n"), std::string::npos);
  EXPECT_NE(err.find("registered=33"), std::string::npos);
  EXPECT_NE(err.find("optimization[31]=opt31\n"), std::string::npos);
  // Indexes start at 0, so the 33rd name is counted but not listed.
  EXPECT_EQ(err.find("optimization[32]"), std::string::npos);
}

TEST(ExecutionMode, FallbacksPrintTheFirstEightThenEvery256th) {
  ModeEnv env;
  ::testing::internal::CaptureStderr();
  // The first call passes null, which is logged as "(unnamed)".
  for (int i = 0; i < 512; i++) velmora_execution_note_fallback(i == 0 ? nullptr : "site");
  std::string err = ::testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t p = err.find("FALLBACK"); p != std::string::npos; p = err.find("FALLBACK", p + 1)) lines++;
  EXPECT_EQ(lines, 10u);  // 1-8, 256 and 512
  EXPECT_NE(err.find("FALLBACK to floor: (unnamed) (total 1)"), std::string::npos);
  EXPECT_NE(err.find("(total 256)"), std::string::npos);
  EXPECT_EQ(err.find("(total 9)"), std::string::npos);
  EXPECT_EQ(velmora_execution_fallback_count(), 512u);
}
