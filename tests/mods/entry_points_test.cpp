/*
 * Calls the mod runtime's C entry points directly, first without a started runtime and then over
 * one small package written to a scratch folder. The second test also works on state(), the object
 * the entry points answer from: it takes selections away, plants a resource path and reads back
 * what a query left there. Queries return 1 or 0 and put their text in the caller's buffer, whose
 * size the checks push to its limits.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/env_switch.h"
#include "mods/mod_runtime.h"
#include "mods_test_util.h"
#include "runtime/core/bridge/tier2.h"

using namespace Velmora;
using mods_test::feature;
using mods_test::install;
using mods_test::ScratchDir;

namespace {
void activate_entry() {}
}  // namespace

TEST(ModEntryPoints, QueriesAnswerNothingUntilStartUpWhileRegistrationWorks) {
  ASSERT_NE(snes_mod_runtime_last_error_c(), nullptr);
  // The null identity is refused, which leaves the runtime not started for the queries that
  // follow.
  EXPECT_EQ(snes_mod_runtime_initialize_c(nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "invalid SNES mod target identity");

  // The filled buffer shows which refusals write to it: the option query leaves the text alone,
  // the resource query empties it.
  char buf[16] = "untouched";
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c(kCoveragePackageId, "capture"), 0);
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("p", "f", "o", buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(snes_mod_runtime_resource_path_c("p", "f", "r", buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(snes_mod_runtime_package_root_c(kCoveragePackageId, nullptr, buf, sizeof(buf)), 0);
  EXPECT_EQ(snes_mod_register_activation_plugin("entry.early", activate_entry), 1);

  // A marker value: the commit without a started runtime reports success and must leave this
  // variable as it was set.
  setenv("VELMORA_MSU1", "kept", 1);
  EXPECT_EQ(snes_mod_runtime_commit_c("/no/such/rom.sfc"), 1);
  EXPECT_STREQ(env_switch_value("VELMORA_MSU1"), "kept");
  unsetenv("VELMORA_MSU1");
}

TEST(ModEntryPoints, OptionAndResourceQueries) {
  ScratchDir dir("entry");
  // Only f owns the option and the resource, so the same option asked of g is refused below.
  install(dir.path, "p", "1.0.0",
          feature("f", true) + feature("g", false) +
              "[[option]]\nfeature = \"f\"\nid = \"word\"\nlabel = \"Word\"\ntype = \"choice\"\ndefault = \"hello\"\n"
              "[[option.choice]]\nvalue = \"hello\"\nlabel = \"Hello\"\n"
              "[[resource]]\nfeature = \"f\"\nid = \"file\"\nlabel = \"File\"\nrequired = false\n");
  ASSERT_EQ(snes_mod_runtime_initialize_c(dir.path.c_str(), mods_test::kFixtureGameId, mods_test::kFixtureRomSha256), 1)
      << snes_mod_runtime_last_error_c();
  Runtime& rt = state();

  // A package without a selection entry yet answers from its defaults and gains the entry.
  rt.selections.erase("p");
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("p", "f"), 1);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("p", "g"), 0);
  EXPECT_EQ(rt.selections.at("p").version, "1.0.0");
  // Defaults filled in by a query are not marked explicit, which keeps them apart from a choice
  // the player made.
  EXPECT_FALSE(rt.selections.at("p").features.at("f").is_explicit);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("p", "nope"), 0);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("nope", "f"), 0);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c(nullptr, "f"), 0);

  // Erased again so that the option query, too, has to recreate the entry.
  rt.selections.erase("p");
  char buf[64];
  // Four bytes hold three characters and the terminator, so "hello" is cut to "hel" and the call
  // still succeeds.
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("p", "f", "word", buf, 4), 1);
  EXPECT_STREQ(buf, "hel");
  EXPECT_EQ(rt.selections.at("p").version, "1.0.0");
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("p", "g", "word", buf, sizeof(buf)), 0);
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("p", "f", "word", buf, 0), 0);

  EXPECT_EQ(snes_mod_runtime_resource_path_c("p", "f", "file", buf, sizeof(buf)), 0);  // nothing chosen
  rt.selections["p"].features["f"].resources["file"] = "/roms/a.sfc";
  EXPECT_EQ(snes_mod_runtime_resource_path_c("p", "f", "file", buf, sizeof(buf)), 1);
  EXPECT_STREQ(buf, "/roms/a.sfc");
  // The path has 11 characters and needs 12 bytes with its terminator. Unlike an option's text it
  // is refused rather than cut, since a shortened path would name another file.
  EXPECT_EQ(snes_mod_runtime_resource_path_c("p", "f", "file", buf, 11), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(snes_mod_runtime_resource_path_c("p", "f", "file", buf, 12), 1);

  // The coverage feature counts as enabled exactly when coverage capture is on;
  // a launch setting outranks the player's choice.
  rt.selections[kCoveragePackageId].features["capture"] = FeatureSelection{true, true, {}, {}};
  // The last argument decides here: 0 turns capture off over the enabled selection, -1 leaves it
  // to the selection.
  tier2_capture_configure(0, -1, 0);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c(kCoveragePackageId, "capture"), 0);
  tier2_capture_configure(0, -1, -1);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c(kCoveragePackageId, "capture"), 1);
  EXPECT_STREQ(tier2_capture_setting_source(), "mod");
  rt.selections[kCoveragePackageId].features["capture"].enabled = false;
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c(kCoveragePackageId, "capture"), 0);
  EXPECT_STREQ(tier2_capture_setting_source(), "default");
}
