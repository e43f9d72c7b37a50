// The launcher's mods provider, driven only through its table as the launcher
// does: a session over the fixture catalog recorded as a transcript, and the
// temporary selection a host takes and gives back.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "mods/launcher_mod_provider.h"
#include "mods/mod_runtime.h"
#include "mods/mod_set.h"
#include "mods_test_util.h"
#include "runtime/core/bridge/tier2.h"

using namespace Velmora;
using mods_test::feature;
using mods_test::read_text;
using mods_test::ScratchDir;
using mods_test::write_text;
namespace fs = std::filesystem;

namespace {

// The tests need plugin ids to be registered, not plugins that do anything, so one empty function
// serves for every id.
void plugin_entry() {}

// Starts the runtime on a private copy of the fixture catalog, because the tests remove and
// install packages on disk. The constructor can only use EXPECT checks (gtest's ASSERT returns
// from the function, which a constructor does not allow), so each test asserts that p is not null
// before it goes on.
struct ProviderFixture {
  ScratchDir dir{"provider"};
  // Must stay below dir: members are initialised in the order they are declared, and this path is
  // built from dir.
  fs::path mods = dir.path / "mods";
  const RecompLauncherCModProvider* p = nullptr;
  ProviderFixture() {
    fs::copy(mods_test::fixture("trees/modset"), mods, fs::copy_options::recursive);
    snes_mod_register_activation_plugin("modset.rules", plugin_entry);
    snes_mod_register_activation_plugin("modset.extra", plugin_entry);
    snes_mod_register_activation_plugin("modset.rival", plugin_entry);
    snes_mod_register_presentation_plugin("modset.hud", plugin_entry);
    // Capture settings belong to the process and may be left over from another test, so they are
    // put back to -1 before start-up.
    tier2_capture_configure(0, -1, -1);
    EXPECT_EQ(snes_mod_runtime_initialize_c(mods.c_str(), mods_test::kFixtureGameId, mods_test::kFixtureRomSha256), 1)
        << snes_mod_runtime_last_error_c();
    p = snes_mod_runtime_launcher_provider_c();
    EXPECT_NE(p, nullptr);
  }
};

// Records every call made through the table with what came back.
struct Transcript {
  // Borrowed, not owned. With p and out as the only data, in this order, the struct can be filled
  // as {p, ""}.
  const RecompLauncherCModProvider* p;
  std::string out;

  void line(const std::string& text) { out += text + "\n"; }
  // The provider call is made as the argument for result, so it has finished before the body asks
  // for the error text. The text recorded is therefore the one that call left behind.
  void edit(const std::string& call, int result) {
    line(call + " -> " + std::to_string(result) + " error=\"" + p->error(p->user_data) + "\"");
  }

  void packages() {
    int n = p->package_count(p->user_data);
    line("package_count -> " + std::to_string(n));
    for (int i = 0; i < n; i++) {
      RecompLauncherCModPackage r;
      p->package_get(p->user_data, i, &r);
      line("  package " + std::string(r.id) + " " + r.version + " \"" + r.name + "\" by \"" + r.author + "\" status=\"" +
           r.status + "\" enabled=" + std::to_string(r.enabled) + " options=" + std::to_string(r.option_count) +
           " removable=" + std::to_string(r.removable) + " attention=" + std::to_string(r.needs_attention));
    }
  }

  // A star marks the selected version and "(kept)" one that cannot be removed; a version 1.1.0
  // that is both reads "1.1.0*(kept)".
  void versions(const char* id) {
    int n = p->version_count(p->user_data, id);
    std::string text = "versions " + std::string(id) + " ->";
    for (int i = 0; i < n; i++) {
      RecompLauncherCModVersion v;
      p->version_get(p->user_data, id, i, &v);
      text += " " + std::string(v.version) + (v.selected ? "*" : "") + (v.removable ? "" : "(kept)");
    }
    line(text);
  }

  // Shows the switch of one feature only, to record what an edit did to a feature other than the
  // one it named. A feature that is not listed adds no line.
  void switches(const char* pkg, const char* feat) {
    for (int i = 0, n = p->feature_count(p->user_data); i < n; i++) {
      RecompLauncherCModFeature f;
      p->feature_get(p->user_data, i, &f);
      if (std::strcmp(f.package_id, pkg) == 0 && std::strcmp(f.feature_id, feat) == 0)
        line("  " + std::string(pkg) + "/" + feat + " enabled=" + std::to_string(f.enabled));
    }
  }

  // Lists the features in the provider's own order, so the golden text fixes that order too, and
  // puts each feature's options, resources and diagnostics beneath it.
  void features() {
    int n = p->feature_count(p->user_data);
    line("feature_count -> " + std::to_string(n));
    for (int i = 0; i < n; i++) {
      RecompLauncherCModFeature f;
      p->feature_get(p->user_data, i, &f);
      line("  feature " + std::string(f.package_id) + "/" + f.feature_id + " " + f.version + " \"" + f.name +
           "\" group=\"" + f.group + "\" status=\"" + f.status + "\" enabled=" + std::to_string(f.enabled) +
           " options=" + std::to_string(f.option_count) + " attention=" + std::to_string(f.needs_attention) +
           " concealed=" + std::to_string(f.concealed));
      details(f.package_id, f.feature_id);
    }
  }

  void details(const char* pkg, const char* feat) {
    RecompLauncherCModOption o;
    // Options are walked without asking for a count: the getter returns 0 for the first index past
    // the end, and that ends the loop. The choices below work the same way, while resources and
    // diagnostics are counted first.
    for (int i = 0; p->feature_option_get(p->user_data, pkg, feat, i, &o); i++) {
      std::string text = "    option " + std::string(o.id) + " \"" + o.label + "\" type=" + std::to_string(o.type) +
                         " value=" + o.value + " default=" + o.default_value + " range=" + std::to_string(o.min) + ".." +
                         std::to_string(o.max) + "/" + std::to_string(o.step) + " choices:";
      RecompLauncherCModChoice c;
      for (int k = 0; p->feature_choice_get(p->user_data, pkg, feat, o.id, k, &c); k++)
        text += " " + std::string(c.value) + "=\"" + c.label + "\"";
      line(text);
    }
    int resources = p->feature_resource_count(p->user_data, pkg, feat);
    for (int i = 0; i < resources; i++) {
      RecompLauncherCModResource r;
      p->feature_resource_get(p->user_data, pkg, feat, i, &r);
      line("    resource " + std::string(r.id) + " \"" + r.label + "\" format=" + r.format + " path=\"" + r.path +
           "\" status=\"" + r.status + "\" valid=" + std::to_string(r.valid) + " required=" +
           std::to_string(r.required) + " patterns=\"" + r.file_patterns + "\" (" + r.file_description + ")");
    }
    int diagnostics = p->diagnostic_count(p->user_data, pkg, feat);
    for (int i = 0; i < diagnostics; i++) {
      RecompLauncherCModDiagnostic d;
      p->diagnostic_get(p->user_data, pkg, feat, i, &d);
      // An empty other_package_id means that no second feature is involved; otherwise the line
      // ends with the package and feature it names.
      line("    diagnostic severity=" + std::to_string(d.severity) + " " + d.subject + ": " + d.message +
           (d.other_package_id[0] ? " (also " + std::string(d.other_package_id) + "/" + d.other_feature_id + ")" : ""));
    }
  }
};

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would be found at every position and
// the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

TEST(LauncherProvider, NothingBeforeStartUp) {
  // Refused on purpose: this takes the runtime back to not started, whatever an earlier test in
  // the same process did.
  snes_mod_runtime_initialize_c(nullptr, nullptr, nullptr);
  EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);
  // The C++ form answers the table at any time; it is the one the C form hands out.
  const RecompLauncherCModProvider* table = Velmora::mod_runtime_launcher_provider();
  ASSERT_NE(table, nullptr);
  EXPECT_NE(table->package_count, nullptr);
  EXPECT_EQ(snes_mod_runtime_begin_temporary_c(), 0);
  // An end without a begin has to be harmless, even with no runtime started.
  snes_mod_runtime_end_temporary_c();
  EXPECT_FALSE(state().temporary);
}

TEST(LauncherProvider, TableConstants) {
  ProviderFixture fx;
  const RecompLauncherCModProvider* p = fx.p;
  ASSERT_NE(p, nullptr);
  // Since user_data is null, the other tests may pass nullptr as the first argument of every table
  // call.
  EXPECT_EQ(p->user_data, nullptr);
  EXPECT_STREQ(p->package_extension, ".velpak");
  EXPECT_STREQ(p->package_filter_label, "Velmora mod package (.velpak)");
  // Entries this provider does not offer are null, here and for prepare and state_token below, so
  // a caller has to look before it calls them.
  EXPECT_EQ(p->clear_for_match, nullptr);
  ASSERT_NE(p->load_error_count, nullptr);
  ASSERT_NE(p->load_error_get, nullptr);
  EXPECT_EQ(p->load_error_count(nullptr), 0) << "every fixture package loads";
  EXPECT_EQ(p->prepare, nullptr);
  EXPECT_EQ(p->state_token, nullptr);
  EXPECT_EQ(p->hide_concealed, 0);
  EXPECT_EQ(p->supports_prepare, 0);
  // alpha.sim does have options, but they are reached through its features; the package-level
  // getters answer 0 and need no output struct for that.
  EXPECT_EQ(p->option_get(nullptr, "alpha.sim", 0, nullptr), 0);
  EXPECT_EQ(p->choice_get(nullptr, "alpha.sim", "speed", 0, nullptr), 0);
}

// One long session in which each step starts from the state the steps before it left, so moving or
// dropping a call changes the lines after it. A change to the fixture catalog or to the Transcript
// format needs a new golden file as well.
TEST(LauncherProvider, SessionTranscriptIsGolden) {
  ProviderFixture fx;
  const RecompLauncherCModProvider* p = fx.p;
  ASSERT_NE(p, nullptr);
  Transcript t{p, ""};
  void* u = p->user_data;

  t.packages();
  t.versions("alpha.sim");
  t.features();

  t.line("-- a rival claims the plugin of look.fake/fx");
  // Two features claim one plugin. After each edit of one of them the switch of the other is
  // recorded, including after look.fake/fx is turned off, when the golden text tells whether
  // zeta.off/later comes back by itself.
  t.edit("feature_enable zeta.off/later 1", p->feature_enable(u, "zeta.off", "later", 1));
  t.switches("look.fake", "fx");
  t.edit("feature_enable look.fake/fx 1", p->feature_enable(u, "look.fake", "fx", 1));
  t.switches("zeta.off", "later");
  t.edit("feature_enable look.fake/fx 0", p->feature_enable(u, "look.fake", "fx", 0));
  t.switches("zeta.off", "later");
  t.edit("feature_enable zeta.off/later 1", p->feature_enable(u, "zeta.off", "later", 1));
  t.switches("look.fake", "fx");
  t.edit("feature_enable zeta.off/nothing 1", p->feature_enable(u, "zeta.off", "nothing", 1));

  t.line("-- options");
  // Values travel as text whatever the option's type. Each result is recorded with its error, so
  // the golden text says which values and option names are taken.
  t.edit("feature_set_option rules hard True", p->feature_set_option(u, "alpha.sim", "rules", "hard", "True"));
  t.edit("feature_set_option rules speed 7", p->feature_set_option(u, "alpha.sim", "rules", "speed", "7"));
  t.edit("feature_set_option rules mode calm", p->feature_set_option(u, "alpha.sim", "rules", "mode", "calm"));
  t.edit("feature_set_option rules speed 10", p->feature_set_option(u, "alpha.sim", "rules", "speed", "10"));
  t.edit("feature_set_option rules mode wild", p->feature_set_option(u, "alpha.sim", "rules", "mode", "wild"));
  t.edit("feature_set_option rules turbo 1", p->feature_set_option(u, "alpha.sim", "rules", "turbo", "1"));
  t.edit("set_option alpha.sim speed 5", p->set_option(u, "alpha.sim", "speed", "5"));

  t.line("-- resources");
  // This path names a folder and the next one a file that does not exist; the listings that follow
  // record the status and the valid flag each resource gets.
  t.edit("feature_resource_set_path alpha.sim/rules notes", p->feature_resource_set_path(u, "alpha.sim", "rules", "notes", fx.mods.c_str()));
  t.edit("feature_resource_set_path zeta.off/later tune",
         p->feature_resource_set_path(u, "zeta.off", "later", "tune", "/no/such/tune.spc"));
  t.edit("feature_resource_set_path zeta.off/later absent",
         p->feature_resource_set_path(u, "zeta.off", "later", "absent", "x"));

  // The full listing is repeated here because an edit can change more than the field it names,
  // such as a status or a diagnostic.
  t.packages();
  t.features();

  t.line("-- versions");
  t.edit("select alpha.sim 9.9.9", p->select(u, "alpha.sim", "9.9.9"));
  // Makes 1.0.0 the selected version, so that the two removals below ask first for the selected
  // version and then for one that is not. The version list after them shows what is left.
  t.edit("select alpha.sim 1.0.0", p->select(u, "alpha.sim", "1.0.0"));
  t.versions("alpha.sim");
  t.edit("remove alpha.sim 1.0.0", p->remove(u, "alpha.sim", "1.0.0"));
  t.edit("remove alpha.sim 1.1.0", p->remove(u, "alpha.sim", "1.1.0"));
  t.versions("alpha.sim");
  // As a folder name ".." would mean the parent folder, so the answer to it is recorded like that
  // to the unknown version 4.0.0.
  t.edit("remove alpha.sim ..", p->remove(u, "alpha.sim", ".."));
  t.edit("remove alpha.sim 4.0.0", p->remove(u, "alpha.sim", "4.0.0"));
  t.edit("enable alpha.sim 0", p->enable(u, "alpha.sim", 0));
  t.edit("remove velmora.diagnostics.coverage 1.0.0", p->remove(u, kCoveragePackageId, "1.0.0"));
  t.edit("enable nothing.here 1", p->enable(u, "nothing.here", 1));
  t.edit("enable look.fake 1", p->enable(u, "look.fake", 1));

  t.line("-- install");
  // The package is built in a folder of its own and the archive is put beside the mods folder, not
  // in it, so it reaches the catalog only through install.
  ScratchDir src("provider-src");
  write_text(src.path / "manifest.toml", mods_test::manifest("new.pack", "0.1.0", feature("fresh", true)));
  std::vector<u8> bytes;
  ASSERT_TRUE(zip_store_tree(src.path, bytes));
  fs::path archive = fx.dir.path / "new.velpak";
  // Built from the iterator pair, the string has the archive's full length; from a plain character
  // pointer it would end at the first zero byte.
  write_text(archive, std::string(bytes.begin(), bytes.end()));
  t.edit("install new.velpak", p->install(u, archive.c_str()));
  // The same archive a second time records how a version that was already offered is answered. The
  // new.zip after it is never written.
  t.edit("install new.velpak", p->install(u, archive.c_str()));
  t.edit("install new.zip", p->install(u, (fx.dir.path / "new.zip").c_str()));

  t.line("-- after the edits");
  t.packages();
  t.features();
  t.edit("commit", p->commit(u, nullptr));

  // The scratch folder's path is replaced by a fixed word before the comparison, as the golden
  // text cannot hold a path that belongs to one run.
  std::string actual = replace_all(t.out, fx.dir.path.string(), "@SCRATCH@");
  std::string golden = read_text(mods_test::fixture("trees/modset.provider.golden.txt"));
  // On a mismatch the new text goes to the working folder and the golden file stays as it is, so
  // the two can be compared and the change accepted by hand.
  if (actual != golden) write_text(fs::current_path() / "modset.provider.golden.txt.actual", actual);
  EXPECT_EQ(actual, golden);
}

TEST(LauncherProvider, GettersRefuseBadArguments) {
  ProviderFixture fx;
  const RecompLauncherCModProvider* p = fx.p;
  ASSERT_NE(p, nullptr);
  p->select(nullptr, "alpha.sim", "9.9.9");  // leaves an error text behind
  RecompLauncherCModPackage pkg;
  // The filler is not zero, so a getter that cleared the struct before refusing would be noticed
  // as well.
  std::memset(&pkg, 0x5A, sizeof(pkg));
  RecompLauncherCModFeature feat;
  RecompLauncherCModOption opt;
  RecompLauncherCModChoice choice;
  RecompLauncherCModVersion ver;
  RecompLauncherCModResource res;
  RecompLauncherCModDiagnostic diag;
  // Used as indexes below, the counts are the first values past the end. In the same way alpha.sim
  // has the versions 1.0.0 and 1.1.0, so version index 2 is one too many.
  int packages = p->package_count(nullptr), features = p->feature_count(nullptr);
  // The calls run in the order written, as a braced list is evaluated from left to right, and a
  // failure names its position in the list, counted from 0.
  const int results[] = {
      p->package_get(nullptr, -1, &pkg),
      p->package_get(nullptr, packages, &pkg),
      p->package_get(nullptr, 0, nullptr),
      p->feature_get(nullptr, features, &feat),
      p->feature_get(nullptr, -1, &feat),
      p->version_get(nullptr, "alpha.sim", 2, &ver),
      p->version_get(nullptr, nullptr, 0, &ver),
      p->version_get(nullptr, "nothing.here", 0, &ver),
      p->feature_option_get(nullptr, "alpha.sim", "rules", 3, &opt),
      p->feature_option_get(nullptr, "alpha.sim", "nothing", 0, &opt),
      p->feature_option_get(nullptr, nullptr, "rules", 0, &opt),
      p->feature_choice_get(nullptr, "alpha.sim", "rules", "mode", 2, &choice),
      p->feature_choice_get(nullptr, "alpha.sim", "rules", "speed", 0, &choice),
      p->feature_choice_get(nullptr, "alpha.sim", "rules", nullptr, 0, &choice),
      p->feature_resource_get(nullptr, "alpha.sim", "rules", 1, &res),
      p->feature_resource_get(nullptr, "alpha.sim", "extra", 0, &res),
      p->diagnostic_get(nullptr, "alpha.sim", "rules", 0, &diag),
      p->load_error_get(nullptr, 0, &diag),
      p->load_error_get(nullptr, -1, &diag),
      p->feature_enable(nullptr, nullptr, "rules", 1),
      p->feature_set_option(nullptr, "alpha.sim", "rules", "speed", nullptr),
      p->feature_resource_set_path(nullptr, "alpha.sim", "rules", nullptr, "x"),
      p->install(nullptr, nullptr),
      p->remove(nullptr, "alpha.sim", nullptr),
      p->select(nullptr, nullptr, "1.0.0"),
      p->version_count(nullptr, nullptr),
      p->diagnostic_count(nullptr, nullptr, "rules"),
      p->feature_resource_count(nullptr, "alpha.sim", "nothing"),
  };
  for (size_t i = 0; i < std::size(results); i++) EXPECT_EQ(results[i], 0) << "call " << i;
  EXPECT_EQ(pkg.id[0], 0x5A);  // untouched
  // Still the text of the failed select above: none of the refused calls, edits with null
  // arguments included, replaced it.
  EXPECT_STREQ(p->error(nullptr), "Unknown package version.");
}

// Covers a text longer than its field, then the engine's own package, whose place in the lists
// depends on whether it is exposed.
TEST(LauncherProvider, LongTextsAreCutAndEngineFeatureIsConcealed) {
  ScratchDir dir("provider-cut");
  std::string long_text(700, 'd');
  // The description is appended after the feature's table, so in TOML it belongs to that feature
  // and not to the package.
  mods_test::write_text(dir.path / "packages/long.pack/1.0.0/manifest.toml",
                        mods_test::manifest("long.pack", "1.0.0", feature("f", false)) + "description = \"" + long_text +
                            "\"\n");
  tier2_capture_configure(0, -1, -1);
  ASSERT_EQ(snes_mod_runtime_initialize_c(dir.path.c_str(), mods_test::kFixtureGameId, mods_test::kFixtureRomSha256), 1)
      << snes_mod_runtime_last_error_c();
  const RecompLauncherCModProvider* p = snes_mod_runtime_launcher_provider_c();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->package_count(nullptr), 1);
  // One package but two features: the engine's package is left out of the package list while its
  // feature is still counted and marked concealed.
  ASSERT_EQ(p->feature_count(nullptr), 2);
  RecompLauncherCModFeature f;
  ASSERT_EQ(p->feature_get(nullptr, 0, &f), 1);
  // Of the 700 characters the first 511 come back.
  EXPECT_EQ(std::string(f.description), long_text.substr(0, 511));
  ASSERT_EQ(p->feature_get(nullptr, 1, &f), 1);
  EXPECT_STREQ(f.package_id, kCoveragePackageId);
  EXPECT_EQ(f.concealed, 1);
  // Searching backwards from position 0 can only match at the very start, so this asks whether the
  // status begins with that text.
  EXPECT_EQ(std::string(f.status).rfind("Disabled (", 0), 0u);

  // Only the engine's package installed: no package listed, its feature still is.
  fs::remove_all(dir.path / "packages/long.pack");
  // A second start reads the folder again after the deletion. The table pointer from the first
  // start stays in use, as the table answers from the current state.
  ASSERT_EQ(snes_mod_runtime_initialize_c(dir.path.c_str(), mods_test::kFixtureGameId, mods_test::kFixtureRomSha256), 1);
  EXPECT_EQ(p->package_count(nullptr), 0);
  EXPECT_EQ(p->feature_count(nullptr), 1);

  // Exposed, the package is listed and its feature is no longer concealed.
  tier2_capture_configure(1, -1, -1);
  EXPECT_EQ(p->package_count(nullptr), 1);
  ASSERT_EQ(p->feature_get(nullptr, 0, &f), 1);
  EXPECT_EQ(f.concealed, 0);
  EXPECT_EQ(p->feature_enable(nullptr, kCoveragePackageId, "capture", 1), 1);
  ASSERT_EQ(p->feature_get(nullptr, 0, &f), 1);
  EXPECT_EQ(f.enabled, 1);
  EXPECT_STREQ(f.status, "Capturing (mod)");
  // The switch and the settings are both put back, because capture belongs to the process and
  // would otherwise carry over into later tests.
  EXPECT_EQ(p->feature_enable(nullptr, kCoveragePackageId, "capture", 0), 1);
  tier2_capture_configure(0, -1, -1);
}

// Each package version the scan skipped is a load error: the reason as its
// message, the manifest (with the line at fault) as its subject.
TEST(LauncherProvider, SkippedPackagesAreLoadErrors) {
  ScratchDir dir("provider-load-errors");
  mods_test::install(dir.path, "good.pack", "1.0.0", feature("f", false));
  const fs::path bad_line = dir.path / "packages/bad.line/1.0.0/manifest.toml";
  write_text(bad_line, mods_test::manifest("bad.line", "1.0.0", "not a line\n"));
  // This manifest can be read, but it says 1.0.0 while its folder says 2.0.0. No single line is at
  // fault, so the subject expected below has no line number.
  const fs::path moved = dir.path / "packages/moved.pack/2.0.0/manifest.toml";
  write_text(moved, mods_test::manifest("moved.pack", "1.0.0", feature("f", false)));
  // Keeps what start-up prints about the skipped packages out of the test's output; the captured
  // text is dropped.
  testing::internal::CaptureStderr();
  // Skipped packages do not make start-up fail: it still returns 1 and the good package stays
  // usable.
  ASSERT_EQ(snes_mod_runtime_initialize_c(dir.path.c_str(), mods_test::kFixtureGameId, mods_test::kFixtureRomSha256), 1)
      << snes_mod_runtime_last_error_c();
  testing::internal::GetCapturedStderr();
  const RecompLauncherCModProvider* p = snes_mod_runtime_launcher_provider_c();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->package_count(nullptr), 1) << "the readable package stays";

  // A set, so the test does not depend on the order in which the scan meets the two folders.
  std::set<std::string> errors;
  ASSERT_EQ(p->load_error_count(nullptr), 2);
  for (int i = 0; i < 2; i++) {
    RecompLauncherCModDiagnostic d;
    // With the filler in place, the empty other ids checked below must have been written by the
    // getter.
    std::memset(&d, 0x5A, sizeof d);
    ASSERT_EQ(p->load_error_get(nullptr, i, &d), 1);
    EXPECT_EQ(d.severity, 2);
    EXPECT_STREQ(d.other_package_id, "");
    EXPECT_STREQ(d.other_feature_id, "");
    errors.insert(std::string(d.subject) + " | " + d.message);
  }
  EXPECT_EQ(errors, (std::set<std::string>{bad_line.string() + ":8 | invalid manifest line 8",
                                           moved.string() + " | package directory does not match manifest"}));

  // A rescan without them has none.
  fs::remove_all(dir.path / "packages/bad.line");
  fs::remove_all(dir.path / "packages/moved.pack");
  ASSERT_TRUE(scan(state()));
  EXPECT_EQ(p->load_error_count(nullptr), 0);
}

TEST(LauncherProvider, TemporarySelectionIsGivenBack) {
  ProviderFixture fx;
  const RecompLauncherCModProvider* p = fx.p;
  ASSERT_NE(p, nullptr);
  Runtime& rt = state();
  // A known value from before the temporary selection. It is set to "10" during it and has to be
  // "0" again at the end.
  ASSERT_EQ(p->feature_set_option(nullptr, "alpha.sim", "rules", "speed", "0"), 1);
  // A full copy by value, since rt.selections itself is changed by the edits that follow.
  std::map<std::string, PackageSelection> before = rt.selections;
  snes_mod_runtime_set_cosmetic_allow_c("look.hud@1.0.0");

  ASSERT_EQ(snes_mod_runtime_begin_temporary_c(), 1);
  ASSERT_EQ(p->select(nullptr, "alpha.sim", "1.0.0"), 1);
  ASSERT_EQ(p->feature_enable(nullptr, "alpha.sim", "extra", 1), 1);
  ASSERT_EQ(p->feature_set_option(nullptr, "alpha.sim", "rules", "speed", "10"), 1);
  ASSERT_EQ(p->feature_resource_set_path(nullptr, "zeta.off", "later", "tune", "/tunes/a.spc"), 1);
  // Were the selections saved again here, the edited ones would replace the originals, and the end
  // would give back 1.0.0 and "10".
  EXPECT_EQ(snes_mod_runtime_begin_temporary_c(), 1);  // already active: nothing is copied again
  // Spoiled by hand so that the check for true below proves that the end renews the plan.
  rt.plan.ok = false;
  snes_mod_runtime_end_temporary_c();

  EXPECT_FALSE(rt.temporary);
  EXPECT_TRUE(rt.saved_selections.empty());
  EXPECT_TRUE(rt.plan.ok);
  EXPECT_TRUE(rt.cosmetic_allowlist.empty());
  EXPECT_EQ(rt.selections.at("alpha.sim").version, before.at("alpha.sim").version);
  EXPECT_EQ(rt.selections.at("alpha.sim").features.at("extra").enabled, false);
  EXPECT_EQ(rt.selections.at("alpha.sim").features.at("rules").values.at("speed"), "0");
  // The exception to giving back: a file path chosen during the temporary selection is kept, while
  // version, switch and option value return to what they were.
  EXPECT_EQ(rt.selections.at("zeta.off").features.at("later").resources.at("tune"), "/tunes/a.spc");
  // No edit here is followed by a commit, and neither begin nor end may write the selection to
  // disk.
  EXPECT_FALSE(fs::exists(fx.mods / "state.toml"));

  // Without a begin, end changes nothing.
  ASSERT_EQ(p->feature_enable(nullptr, "alpha.sim", "extra", 1), 1);
  snes_mod_runtime_end_temporary_c();
  EXPECT_TRUE(rt.selections.at("alpha.sim").features.at("extra").enabled);
}

TEST(LauncherProvider, OptionValuesThatCouldNotTravelInASetAreRefused) {
  ScratchDir dir("provider-values");
  mods_test::install(dir.path, "p", "1.0.0",
                     feature("f", true) +
                         "[[option]]\nfeature = \"f\"\nid = \"word\"\nlabel = \"Word\"\ntype = \"choice\"\n"
                         "default = \"plain\"\n[[option.choice]]\nvalue = \"plain\"\nlabel = \"Plain\"\n"
                         "[[option.choice]]\nvalue = \"two words\"\nlabel = \"Two\"\n"
                         "[[option]]\nfeature = \"f\"\nid = \"count\"\nlabel = \"Count\"\ntype = \"integer\"\n"
                         "default = 1\nmin = 0\nmax = 9\n");
  ASSERT_EQ(snes_mod_runtime_initialize_c(dir.path.c_str(), mods_test::kFixtureGameId, mods_test::kFixtureRomSha256), 1)
      << snes_mod_runtime_last_error_c();
  const RecompLauncherCModProvider* p = snes_mod_runtime_launcher_provider_c();
  ASSERT_NE(p, nullptr);
  struct Case {
    const char* option;
    const char* value;
    const char* error;  // null: accepted
  };
  // "two words" is refused although the manifest declares it as a choice. The numbers with a space
  // or a line break would be 5 to a lenient parser, and so within 0 to 9, yet they are refused
  // with the range message.
  const Case cases[] = {
      {"word", "two words", "Word has an unknown choice"},
      {"word", "plain", nullptr},
      {"count", " 5", "Count is outside its allowed range"},
      {"count", "5\n", "Count is outside its allowed range"},
      {"count", "5", nullptr},
  };
  for (const Case& c : cases) {
    // Read before the edit, because a refused value must leave the stored one as it was.
    std::string before = state().selections["p"].features["f"].values[c.option];
    EXPECT_EQ(p->feature_set_option(nullptr, "p", "f", c.option, c.value), c.error ? 0 : 1) << c.value;
    // An accepted edit also clears the error: "plain" follows a refused value and has to leave an
    // empty text.
    EXPECT_STREQ(p->error(nullptr), c.error ? c.error : "") << c.value;
    EXPECT_EQ(state().selections["p"].features["f"].values[c.option], c.error ? before : c.value);
  }
}

TEST(LauncherProvider, RemovingTheSelectedVersionFallsBackToTheGreatest) {
  ProviderFixture fx;
  const RecompLauncherCModProvider* p = fx.p;
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->select(nullptr, "alpha.sim", "1.0.0"), 1);
  // The package is switched off first, so the version removed is the selected one of a disabled
  // package.
  ASSERT_EQ(p->enable(nullptr, "alpha.sim", 0), 1);
  ASSERT_EQ(p->remove(nullptr, "alpha.sim", "1.0.0"), 1) << p->error(nullptr);
  EXPECT_FALSE(fs::exists(fx.mods / "packages/alpha.sim/1.0.0"));
  EXPECT_TRUE(fs::exists(fx.mods / "packages/alpha.sim/1.1.0/manifest.toml"));
  // The stored selection still names the removed version. The fallback is worked out when the
  // package is asked for, which is why package_get reports 1.1.0 below.
  EXPECT_EQ(state().selections.at("alpha.sim").version, "1.0.0");
  RecompLauncherCModPackage pkg;
  ASSERT_EQ(p->package_get(nullptr, 0, &pkg), 1);
  EXPECT_STREQ(pkg.id, "alpha.sim");
  EXPECT_STREQ(pkg.version, "1.1.0");
  EXPECT_EQ(p->version_count(nullptr, "alpha.sim"), 1);
}

// A package the program writes at every start is offered no Remove, and a
// remove through the table is refused (it would come back at the next start).
TEST(LauncherProvider, TheGamesOwnPackageIsNotRemovable) {
  ProviderFixture f;
  // Asks the table afresh on each call, so a change in registration shows at once. A package that
  // is not listed gives -1, which cannot be mistaken for the 0 of one that is not removable.
  auto removable = [&](const char* id) {
    for (int i = 0, n = f.p->package_count(f.p->user_data); i < n; i++) {
      RecompLauncherCModPackage r;
      f.p->package_get(f.p->user_data, i, &r);
      if (std::strcmp(r.id, id) == 0) return r.removable;
    }
    return -1;
  };
  EXPECT_EQ(removable("zeta.off"), 1);
  // Takes effect on the running provider, without a new start or scan.
  ASSERT_EQ(snes_mod_register_builtin_package("zeta.off"), 1);
  EXPECT_EQ(removable("zeta.off"), 0);
  EXPECT_EQ(removable("alpha.sim"), 1) << "only the package named";
  RecompLauncherCModVersion v{};
  ASSERT_TRUE(f.p->version_get(f.p->user_data, "zeta.off", 0, &v));
  EXPECT_EQ(f.p->remove(f.p->user_data, "zeta.off", v.version), 0);
  EXPECT_STREQ(f.p->error(f.p->user_data), "This package comes with the game; disable it instead.");
  // The refusal has to come before any file is touched, so the version's folder is still there.
  EXPECT_TRUE(fs::exists(f.mods / "packages/zeta.off" / v.version));
  // A null id clears the registration, which outlives the fixture and would make zeta.off
  // unremovable for later tests in the process.
  snes_mod_register_builtin_package(nullptr);
  EXPECT_EQ(removable("zeta.off"), 1);
}
