/*
 * Takes the mod runtime through start-up, commit, plugin activation and restart on copies of
 * fixture trees, comparing the outcome with golden texts. start() loads a folder into the one
 * runtime that state() returns; tests then change its selections or packages in place and commit.
 * Plugin registrations last for the whole process, so tests that need the same plugin register the
 * same function again. Failing starts and commits are checked for their exact message and for what
 * they leave behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "base/env_switch.h"
#include "base/runtime_hooks.h"
#include "mods/mod_runtime.h"
#include "mods_test_util.h"

using namespace Velmora;
using mods_test::fixture;
using mods_test::read_text;
using mods_test::ScratchDir;
using mods_test::write_text;

namespace {

namespace fs = std::filesystem;

// Shared log of the reset, activation and frame callbacks, which shows their order across plugins.
std::vector<std::string> s_events;
// The write filter is registered during activation because activation empties that list first; a
// filter registered earlier would be lost.
void activate_alpha() {
  s_events.push_back("activate tree.alpha");
  snes_mod_register_apu_write_callback([](u16 address, u8 value) -> int {
    return address == 0x2140 && value == 0xAA;  // the one write this plugin takes over
  });
}
void activate_zeta() {
  s_events.push_back("activate tree.zeta");
  snes_mod_register_frame_callback([] { s_events.push_back("frame tree.zeta"); });
}
void reset_tree() { s_events.push_back("reset"); }
void activate_shared() {}

// The search goes on after the inserted text, so a replacement containing the searched text is not
// replaced again. An empty "from" would match forever and must not be passed.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Copies a fixture tree; @MODS@ in its state.toml becomes the copy's folder.
void copy_tree(const std::string& name, const fs::path& to) {
  // The scratch folder may already exist, so the copy merges into it instead of failing.
  fs::copy(fixture("trees/" + name), to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::path state = to / "state.toml";
  // Not all trees bring a state.toml; the conflicts tree has none.
  if (fs::exists(state)) write_text(state, replace_all(read_text(state), "@MODS@", to.string()));
}

// One line per diagnostic, fields parted by bars. Empty fields keep their bar, and lines keep the
// order of the list, so a change of order also breaks the golden comparison.
std::string diagnostics_text(const Validation& v) {
  std::string out;
  for (const Diagnostic& d : v.diagnostics)
    out += d.package_id + "|" + d.feature_id + "|" + d.other_package_id + "|" + d.other_feature_id + "|" + d.subject +
           "|" + d.message + "\n";
  return out;
}

// Leaves out is_explicit, because reading a saved file sets that flag and would make an otherwise
// equal selection differ after a restart.
std::string selections_text(const Runtime& rt) {
  std::ostringstream o;
  for (const auto& [id, sel] : rt.selections) {
    o << id << "@" << sel.version << "\n";
    for (const auto& [fid, f] : sel.features) {
      o << "  " << fid << " enabled=" << f.enabled << "\n";
      for (const auto& [k, v] : f.values) o << "    value " << k << "=" << v << "\n";
      for (const auto& [k, v] : f.resources) o << "    resource " << k << "=" << v << "\n";
    }
  }
  for (const auto& [k, v] : rt.shared_resources) o << "shared " << k << "=" << v << "\n";
  return o.str();
}

bool start(const fs::path& dir, std::string* error = nullptr, const char* sha = mods_test::kFixtureRomSha256) {
  return mod_runtime_initialize(dir, mods_test::kFixtureGameId, sha, error);
}

}  // namespace

TEST(ModRuntime, StartUpOnConflictingTreeGivesGoldenDiagnostics) {
  ASSERT_EQ(snes_mod_register_activation_plugin("tree.shared", activate_shared), 1);
  ScratchDir dir("conflicts");
  copy_tree("conflicts", dir.path);
  std::string error;
  ASSERT_TRUE(start(dir.path, &error)) << error;
  Runtime& rt = state();
  // Conflicts do not make the start fail: the runtime is usable and carries them in its validation
  // result.
  EXPECT_TRUE(rt.initialised);
  EXPECT_FALSE(rt.validation.ok);
  EXPECT_EQ(diagnostics_text(rt.validation), read_text(fixture("trees/conflicts.diagnostics.txt")));
  ASSERT_EQ(rt.validation.plugins.size(), 1u);
  EXPECT_EQ(rt.validation.plugins[0].package_id, "beta.mod");

  // Text order picks 1.9.0 over 1.10.0; an explicit choice wins while installed.
  EXPECT_EQ(selected_package(rt, "alpha.mod")->version, "1.9.0");
  rt.selections["alpha.mod"].version = "1.10.0";
  EXPECT_EQ(selected_package(rt, "alpha.mod")->version, "1.10.0");
  // This version is not installed, so the choice is passed over and text order decides again: at
  // the third character '9' sorts after '1'.
  rt.selections["alpha.mod"].version = "2.0.0";
  EXPECT_EQ(selected_package(rt, "alpha.mod")->version, "1.9.0");

  // Every catalog package has its selection, the engine's one included; the
  // folder without a manifest and the stray file are not packages.
  EXPECT_EQ(rt.packages.count("delta.mod"), 0u);
  for (const char* id : {"alpha.mod", "beta.mod", "gamma.mod", kCoveragePackageId})
    EXPECT_EQ(rt.selections.count(id), 1u) << id;
  EXPECT_EQ(rt.selections["beta.mod"].features.size(), 3u);
  // With no state.toml in this tree the switches take their defaults, and is_explicit stays false
  // because no saved choice set them.
  EXPECT_FALSE(rt.selections["beta.mod"].features["quiet"].enabled);
  EXPECT_FALSE(rt.selections["beta.mod"].features["quiet"].is_explicit);
  EXPECT_TRUE(rt.selections["beta.mod"].features["fast"].enabled);
  EXPECT_EQ(rt.selections[kCoveragePackageId].version, "1.0.0");

  // The refusal comes before the save, so no state file appears.
  EXPECT_FALSE(mod_runtime_commit("", &error));
  EXPECT_EQ(error, "Resolve the highlighted mod conflicts before Play.");
  EXPECT_FALSE(fs::exists(dir.path / "state.toml"));
}

TEST(ModRuntime, CommitActivatesPluginsAndSavesTheSelection) {
  ASSERT_EQ(snes_mod_register_activation_plugin("tree.alpha", activate_alpha), 1);
  ASSERT_EQ(snes_mod_register_activation_plugin("tree.zeta", activate_zeta), 1);
  ASSERT_EQ(snes_mod_register_reset_callback(reset_tree), 1);
  ScratchDir dir("commit");
  copy_tree("commit", dir.path);
  std::string error;
  ASSERT_TRUE(start(dir.path, &error)) << error;
  Runtime& rt = state();
  EXPECT_TRUE(rt.validation.ok) << diagnostics_text(rt.validation);

  std::vector<u8> rom(512, 0xEE);  // copier header
  std::vector<u8> image = mods_test::fixture_rom();
  rom.insert(rom.end(), image.begin(), image.end());
  fs::path rom_path = dir.path / "game.sfc";
  write_text(rom_path, std::string(rom.begin(), rom.end()));

  // An old value must not survive: the commit has to replace it with the path of the enabled pack.
  setenv("VELMORA_MSU1", "stale", 1);
  // The file is 512 bytes longer than the image, so this passes only if the header is left out of
  // the identity check.
  ASSERT_EQ(snes_mod_runtime_commit_c(rom_path.c_str()), 1) << snes_mod_runtime_last_error_c();
  ASSERT_NE(env_switch_value("VELMORA_MSU1"), nullptr);
  EXPECT_EQ(std::string(env_switch_value("VELMORA_MSU1")), (dir.path / "packs/sky.msu").string());
  // The scratch path differs between runs, so the golden text holds a placeholder that is filled
  // in before comparing.
  EXPECT_EQ(read_text(dir.path / "state.toml"),
            replace_all(read_text(fixture("trees/commit.state.golden.toml")), "@MODS@", dir.path.string()));
  EXPECT_FALSE(fs::exists(dir.path / "state.toml.tmp"));

  snes_mod_runtime_install_hooks();
  // Cleared after the commit, so the log holds just the activation and the one frame that follow.
  s_events.clear();
  snes_mod_runtime_activate_plugins_c();
  snes_mod_runtime_frame_tick_c();
  // Reset callbacks run before the plugins are activated. The frame entry proves that a callback
  // registered during activation is live by the next tick.
  EXPECT_EQ(s_events, (std::vector<std::string>{"reset", "activate tree.alpha", "activate tree.zeta", "frame tree.zeta"}));
  // The filter needs both address and value to match; the two calls after this one change one of
  // them each.
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_hook(0x2140, 0xAA), 1);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_hook(0x2140, 0xAB), 0);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_hook(0x2141, 0xAA), 0);
  g_runtime_hooks = RuntimeHooks{};

  char value[16];
  // Option values are handed out as text, even for a number.
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("play.mods", "first", "speed", value, sizeof(value)), 1);
  EXPECT_STREQ(value, "4");
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("play.mods", "switched-off"), 0);

  // A restart reads back the same selection (every saved switch now counts as the player's).
  std::string before = selections_text(rt);
  ASSERT_TRUE(start(dir.path, &error)) << error;
  EXPECT_EQ(selections_text(state()), before);

  // Without an enabled pack the commit takes the variable away.
  state().selections["music.pack"].features["msu"].enabled = false;
  // An empty ROM path is accepted, so a commit can be tested without a ROM file.
  ASSERT_TRUE(mod_runtime_commit("", &error)) << error;
  EXPECT_EQ(env_switch_value("VELMORA_MSU1"), nullptr);
}

TEST(ModRuntime, CommitRefusals) {
  // Succeeds whether or not an earlier test registered these ids, since the functions are the
  // same.
  ASSERT_EQ(snes_mod_register_activation_plugin("tree.alpha", activate_alpha), 1);
  ASSERT_EQ(snes_mod_register_activation_plugin("tree.zeta", activate_zeta), 1);
  ScratchDir dir("refusals");
  copy_tree("commit", dir.path);
  std::string error;
  ASSERT_TRUE(start(dir.path, &error)) << error;
  // The first path cannot be opened; the second opens but is not the expected ROM, so the two
  // refusals stay apart.
  struct Case {
    std::string rom;
    std::string error;
  } cases[] = {
      {(dir.path / "missing.sfc").string(), "cannot open " + (dir.path / "missing.sfc").string()},
      {(dir.path / "packs/sky.msu").string(), "The selected ROM does not match this mod catalog target."},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(mod_runtime_commit(c.rom, &error)) << c.rom;
    EXPECT_EQ(error, c.error);
    // The message goes to the caller and is also kept in the runtime, where the C interface can
    // fetch it.
    EXPECT_EQ(state().last_error, c.error);
  }
  // An optional pack is not checked by validation; a wrong file still fails the commit with the check's text.
  state().packages.at("music.pack").at("1.0.0").resources.at(0).required = false;
  write_text(dir.path / "packs/sky.msu", "too short");
  EXPECT_FALSE(mod_runtime_commit("", &error));
  EXPECT_EQ(error, "File size does not match");
  // A failed commit can therefore leave a new plan behind; callers must go by the result, not by
  // plan.ok.
  EXPECT_TRUE(state().plan.ok);  // the plan was adopted before the pack step
  EXPECT_EQ(state().plan.plugins.size(), 2u);
}

// One package folder that cannot be read is left out and named with its
// manifest and line; every other package, the user's choice of the one left
// out and the runtime itself stay.
TEST(ModRuntime, ABrokenPackageIsSkippedAndNamed) {
  const std::string manifest =
      "format_version = 1\nid = \"%ID%\"\nversion = \"1.1.0\"\nname = \"X\"\n[[target]]\ngame_id = \"g\"\n"
      "rom_sha256 = \"3dadfccb8d297f5301391a1928adf9020572014b69f78b2f031f34da450b6ff2\"\n"
      "[[feature]]\nid = \"f\"\nname = \"F\"\n";
  struct TreeCase {
    std::string folder;  // package/version
    std::string text;
    // 0 means the finding concerns the manifest as a whole, and its text then carries no line
    // number.
    int line;
    std::string message;
  } trees[] = {
      {"x.mod/1.0.0", replace_all(manifest, "%ID%", "x.mod"), 0, "package directory does not match manifest"},
      {"y.mod/1.1.0", replace_all(manifest, "%ID%", "x.mod"), 0, "package directory does not match manifest"},
      {std::string(kCoveragePackageId) + "/1.1.0", replace_all(manifest, "%ID%", kCoveragePackageId), 0,
       "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
      {"x.mod/1.1.0", replace_all(manifest, "%ID%", "X"), 0, "manifest is missing required package fields"},
      {"x.mod/1.1.0", replace_all(manifest, "%ID%", "x.mod") + "colour = \"red\"\n", 11,
       "invalid or unsupported manifest field 'colour' on line 11"},
      {"x.mod/1.1.0", replace_all(manifest, "%ID%", "x.mod") + "not a line\n", 11, "invalid manifest line 11"},
      {"x.mod/1.1.0", replace_all(manifest, "%ID%", "x.mod") + "[[gadget]]\n", 11,
       "unsupported manifest section [[gadget]]"},
  };
  for (const TreeCase& t : trees) {
    SCOPED_TRACE(t.folder + " " + t.message);
    ScratchDir tree("tree");
    mods_test::install(tree.path, "good.mod", "1.0.0", mods_test::feature("look", true));
    // The saved choice names x.mod 1.1.0, which loads in none of the cases, so the selection
    // refers to a package that is not there.
    write_text(tree.path / "state.toml",
               "format_version = 1\n\n[[package]]\nid = \"x.mod\"\nversion = \"1.1.0\"\n\n[[feature]]\n"
               "package_id = \"x.mod\"\nid = \"f\"\nenabled = true\n");
    fs::path path = tree.path / "packages" / t.folder / "manifest.toml";
    write_text(path, t.text);
    std::string error;
    // The skip is also reported on stderr. The capture is ended before the first ASSERT, which
    // could otherwise leave the test with it still active.
    testing::internal::CaptureStderr();
    bool started = start(tree.path, &error);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started) << error;
    EXPECT_TRUE(state().initialised);
    EXPECT_EQ(state().packages.count("good.mod"), 1u);
    EXPECT_EQ(state().packages.count(kCoveragePackageId), 1u);
    EXPECT_EQ(state().packages.count("x.mod"), 0u);
    // Exactly one finding: the good package and the engine's own add none.
    ASSERT_EQ(state().scan_findings.size(), 1u);
    const ScanFinding& f = state().scan_findings[0];
    EXPECT_EQ(f.path, path);
    EXPECT_EQ(f.line, t.line);
    EXPECT_EQ(f.message, t.message);
    std::string text = path.string() + (t.line ? ":" + std::to_string(t.line) : "") + ": " + t.message;
    EXPECT_EQ(scan_finding_text(f), text);
    // Looks for the text inside the output, since other messages may stand around it.
    EXPECT_NE(err.find("mods: package skipped: " + text), std::string::npos) << err;
    // The good package's feature is on, and a commit keeps the choice made for the one left out.
    EXPECT_TRUE(state().validation.ok);
    ASSERT_TRUE(mod_runtime_commit("", &error)) << error;
    EXPECT_NE(read_text(tree.path / "state.toml").find("id = \"x.mod\""), std::string::npos);
  }

}

TEST(ModRuntime, StartUpFailures) {
  ScratchDir dir("startup");
  std::string error;
  // An empty game id, a digest in capitals and a shortened digest are refused alike. The second
  // has the right digits, so the check wants lower case and does not convert.
  struct TargetCase {
    const char* game_id;
    std::string sha;
  } targets[] = {{"", mods_test::kFixtureRomSha256},
                 {mods_test::kFixtureGameId, "3DADFCCB8D297F5301391A1928ADF9020572014B69F78B2F031F34DA450B6FF2"},
                 {mods_test::kFixtureGameId, "3dadfccb"}};
  for (const TargetCase& t : targets) {
    EXPECT_FALSE(mod_runtime_initialize(dir.path, t.game_id, t.sha, &error)) << t.sha;
    EXPECT_EQ(error, "invalid SNES mod target identity");
    // The runtime is shared by the tests, so a refused start must also end what an earlier one
    // left running.
    EXPECT_FALSE(state().initialised);
  }

  // A state file that cannot be opened.
  fs::create_directories(dir.path / "state.toml");
  EXPECT_FALSE(start(dir.path, &error));
  EXPECT_EQ(error, "cannot read mod state");
  // Taken away again so that the last start finds no state file.
  fs::remove(dir.path / "state.toml");

  // A mods folder that is a file cannot hold packages.
  write_text(dir.path / "plain-file", "x");
  EXPECT_FALSE(start(dir.path / "plain-file", &error));
  // Checks the beginning only; what follows the colon is not fixed by the test.
  EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;

  // An empty folder gives the engine's package alone; the restart replaced everything.
  ASSERT_TRUE(start(dir.path, &error)) << error;
  ASSERT_EQ(state().packages.size(), 1u);
  const Package& coverage = state().packages.at(kCoveragePackageId).at("1.0.0");
  EXPECT_TRUE(coverage.engine_owned);
  EXPECT_EQ(coverage.features.at(0).name, "Coverage Capture");
  // The engine's package has no manifest on disk here; its target carries the game id given to
  // start().
  EXPECT_EQ(coverage.targets.at(0).game_id, mods_test::kFixtureGameId);
  EXPECT_TRUE(fs::is_directory(dir.path / "packages"));
  // A successful start also clears the message left by the failures above.
  EXPECT_TRUE(state().last_error.empty());
}
