// The wiring: where the project root is found, what the description gets in
// rebuild and manual mode, the build folder from the environment, and the
// hand-off to an already rebuilt executable in a forked child.
#include <cstring>
#include <fcntl.h>

#include "codegen_fixture.h"

using namespace codegen_test;

namespace {

// The tests feed the host through the executable path, the working folder and environment
// variables, then call apply and read the outcome from the description and from globals such as
// g_project_root. These inputs belong to the whole process, so a setting made early in a test
// still holds for its later steps until it is replaced. Cases in which a hand-off may end the
// process run in a forked child.
class CodegenHostTest : public CodegenTest {
 protected:
  // Applies the configuration of an executable called "brazenwing" with the
  // hand-off switched off, and returns the root that was found.
  std::string root_found() {
    // A hand-off that succeeds ends the calling process, which here would be the test program
    // itself.
    set_env("VELMORA_NO_HANDOFF", "1");
    RecompLauncherCGameDesc desc{};
    static CodegenHostConfig config;
    config = config_for("brazenwing");
    velmora_codegen_host_apply(&desc, &config);
    // Setup must be enabled exactly when a root was found, so this also covers the calls that
    // expect an empty root.
    EXPECT_EQ(desc.setup_enabled, g_project_root[0] ? 1 : 0);
    return g_project_root;
  }

  // A folder `depth` levels below `root`.
  static fs::path below(const fs::path& root, int depth) {
    fs::path p = root;
    // Depth 3 gives root/d1/d2/d3, so a greater depth extends the folders made for a smaller one.
    for (int i = 1; i <= depth; i++) p /= "d" + std::to_string(i);
    fs::create_directories(p);
    return p;
  }
};

TEST_F(CodegenHostTest, RootSearchOrder) {
  fs::path a = tmp / "tree a", b = tmp / "tree b", c = tmp / "tree c";
  make_project(a);
  make_project(b);
  make_project(c);
  fs::create_directories(tmp / "elsewhere");
  fs::create_directories(a / "build");
  fs::create_directories(b / "src/deep");

  // The executable below its own tree's build folder, the working folder outside.
  exe_at(a / "build/brazenwing");
  // The working folder has to lie outside the trees, or the second search could find a root and
  // hide a failure of the first.
  ASSERT_EQ(chdir((tmp / "elsewhere").c_str()), 0);
  EXPECT_EQ(root_found(), a.string());

  // The executable outside any tree: the working folder's tree.
  exe_at(tmp / "elsewhere/brazenwing");
  ASSERT_EQ(chdir((b / "src/deep").c_str()), 0);
  EXPECT_EQ(root_found(), b.string());

  // Both in a tree: the executable's own tree comes first.
  exe_at(a / "build/brazenwing");
  // The working folder is still b/src/deep from the step before, so both searches could succeed
  // and only their order decides.
  EXPECT_EQ(root_found(), a.string());

  // The environment's root wins when it qualifies, and is passed over when not.
  set_env("VELMORA_PROJECT_ROOT", c.string());
  EXPECT_EQ(root_found(), c.string());
  // This folder exists but holds no project. The search must go on to the executable, which still
  // lies in tree a.
  set_env("VELMORA_PROJECT_ROOT", (tmp / "elsewhere").string());
  EXPECT_EQ(root_found(), a.string());

  // Nothing anywhere.
  unset_env("VELMORA_PROJECT_ROOT");
  exe_at(tmp / "elsewhere/brazenwing");
  // Leaving tree b matters here, since the working folder would otherwise still supply a root.
  ASSERT_EQ(chdir((tmp / "elsewhere").c_str()), 0);
  EXPECT_EQ(root_found(), "");
}

TEST_F(CodegenHostTest, RootSearchReachesSixFoldersAboveTheExecutableAndSevenAboveTheWorkingFolder) {
  fs::path root = tmp / "root";
  make_project(root);
  fs::create_directories(tmp / "elsewhere");
  // Each start point gets a pair around its limit: the last depth that finds the root and the
  // first that does not. For the executable that is 6 and 7, counted from the folder holding it,
  // for the working folder 7 and 8.
  struct Case {
    bool from_exe;
    int depth;
    bool found;
  } cases[] = {{true, 6, true}, {true, 7, false}, {false, 7, true}, {false, 8, false}};
  for (const Case& c : cases) {
    fs::path folder = below(root, c.depth);
    if (c.from_exe) {
      exe_at(folder / "brazenwing");
      // The start point not being measured is parked in a folder without a project above it, so a
      // root can come only from the other one.
      ASSERT_EQ(chdir((tmp / "elsewhere").c_str()), 0);
    } else {
      exe_at(tmp / "elsewhere/brazenwing");
      ASSERT_EQ(chdir(folder.c_str()), 0);
    }
    EXPECT_EQ(root_found(), c.found ? root.string() : "")
        << (c.from_exe ? "executable " : "working folder ") << c.depth;
  }
}

TEST_F(CodegenHostTest, OnlyTheScriptAndTheMarkerTogetherMakeARoot) {
  fs::path script_only = tmp / "script", marker_only = tmp / "marker";
  write_file(script_only / "velmora/velmora_cli.py", "");
  write_file(marker_only / "recomp/bank00.cfg", "");
  // A folder named like the marker is no marker.
  fs::create_directories(script_only / "recomp/bank00.cfg");
  exe_at(tmp / "elsewhere/brazenwing");
  for (const fs::path& p : {script_only, marker_only}) {
    ASSERT_EQ(chdir(p.c_str()), 0);
    EXPECT_EQ(root_found(), "") << p;
  }
}

TEST_F(CodegenHostTest, WithoutARootTheDescriptionIsUntouched) {
  exe_at(tmp / "elsewhere/brazenwing");
  RecompLauncherCGameDesc desc, zero;
  // memcmp also compares padding bytes, so both structures are cleared with memset to make those
  // bytes equal too.
  memset(&desc, 0, sizeof desc);
  memset(&zero, 0, sizeof zero);
  CodegenHostConfig config = config_for("brazenwing");
  velmora_codegen_host_apply(&desc, &config);
  EXPECT_EQ(memcmp(&desc, &zero, sizeof desc), 0);
  EXPECT_FALSE(g_ready);
  // A config without target or executable name is refused outright.
  make_project(tmp / "work");
  // A project exists by now, so the refusal rests on the null target and not on a missing root.
  config.cmake_target = nullptr;
  velmora_codegen_host_apply(&desc, &config);
  EXPECT_EQ(memcmp(&desc, &zero, sizeof desc), 0);
}

TEST_F(CodegenHostTest, RebuildModeWiresEveryCallbackAndRequiresSetup) {
  fs::path root = tmp / "work";
  make_project(root);
  exe_at(tmp / "elsewhere/brazenwing");
  set_env("VELMORA_NO_HANDOFF", "1");
  RecompLauncherCGameDesc desc{};
  CodegenHostConfig config = config_for("brazenwing");
  velmora_codegen_host_apply(&desc, &config);
  EXPECT_EQ(desc.setup_enabled, 1);
  EXPECT_EQ(desc.toolchain_step, 1);
  EXPECT_EQ(desc.toolchain_is_ready, &host_toolchain_is_ready);
  EXPECT_EQ(desc.ensure_toolchain, &host_ensure_toolchain_with_progress);
  EXPECT_EQ(desc.toolchain_update_available, &host_toolchain_update_available);
  EXPECT_EQ(desc.prepare_generate, &host_prepare_generate);
  EXPECT_EQ(desc.rebuild_game, &host_rebuild_game);
  EXPECT_EQ(desc.prepare_uses_rom, 1);
  EXPECT_EQ(desc.rebuild_after_prepare, 1);
  EXPECT_EQ(desc.relaunch_after_rebuild, 1);
  EXPECT_EQ(desc.setup_required, 1);
  EXPECT_EQ(desc.setup_requires_prepare, 1);
  EXPECT_STREQ(desc.prepare_label, "Generate & rebuild…");
  EXPECT_STREQ(desc.prepare_step_title, "Generate C sources & rebuild");
  EXPECT_STREQ(desc.prepare_done_text, "Sources ready — building…");
  EXPECT_STREQ(desc.rebuild_progress_text, "Scheduling rebuild…");
  // This test names no build folder, so the path is made from the root, "build" and the
  // executable's name.
  EXPECT_STREQ(g_exe_path, (root / "build/brazenwing").c_str());
  EXPECT_STREQ(g_cli_path, (root / "velmora/velmora_cli.py").c_str());
  // The configuration's own help line replaces the built-in one.
  config.rebuild_help = "Custom help.";
  // The description is reused without clearing, so apply has to overwrite the help line it set the
  // first time.
  velmora_codegen_host_apply(&desc, &config);
  EXPECT_STREQ(desc.prepare_help, "Custom help.");
}

TEST_F(CodegenHostTest, BuildFolderFromTheEnvironmentIsTakenUnchanged) {
  make_project(tmp / "work");
  exe_at(tmp / "elsewhere/brazenwing");
  set_env("VELMORA_NO_HANDOFF", "1");
  CodegenHostConfig config = config_for("brazenwing");
  // The values are a relative path, an absolute one with a trailing slash, and one with a space
  // and quotes. None may be resolved against the root, trimmed or escaped.
  for (std::string dir : {"out/rel", "/nowhere/abs/", "odd 'dir'"}) {
    set_env("VELMORA_BUILD_DIR", dir);
    // A fresh description for each value keeps a callback from the previous pass from satisfying
    // the check below.
    RecompLauncherCGameDesc desc{};
    velmora_codegen_host_apply(&desc, &config);
    EXPECT_STREQ(g_build_dir, dir.c_str());
    // A slash is added only where the folder lacks one: "out/rel" gives "out/rel/brazenwing" and
    // "/nowhere/abs/" gives "/nowhere/abs/brazenwing".
    EXPECT_EQ(std::string(g_exe_path), dir + (dir.back() == '/' ? "" : "/") + "brazenwing");
    EXPECT_EQ(desc.rebuild_game, &host_rebuild_game);
    EXPECT_FALSE(fs::exists(dir)) << "no folder is made for it";
  }
  // An executable path that does not fit sends the host to manual mode.
  set_env("VELMORA_BUILD_DIR", "/" + std::string(1094, 'b'));
  // The folder has 1095 characters. A slash and the ten of "brazenwing" bring the path to 1106, or
  // 1107 with the terminating null.
  RecompLauncherCGameDesc desc{};
  velmora_codegen_host_apply(&desc, &config);
  EXPECT_EQ(desc.rebuild_game, nullptr);
  EXPECT_EQ(desc.relaunch_after_rebuild, 0);
  EXPECT_STREQ(desc.prepare_label, "Generate sources…");
  EXPECT_STREQ(desc.prepare_done_text, "Sources generated. Rebuild manually, then relaunch.");
  // Manual mode drops only the rebuild and the relaunch; the player must still go through setup to
  // generate the sources.
  EXPECT_EQ(desc.setup_required, 1);
}

TEST_F(CodegenHostTest, SourcesMissingUntilTheDispatchSourceExists) {
  CodegenHostConfig config = config_for("brazenwing");
  exe_at(tmp / "elsewhere/brazenwing");
  // Apply is never called in this test, so the function has to find the project by itself. Without
  // one it reports nothing missing.
  EXPECT_EQ(velmora_codegen_host_sources_missing(&config), 0) << "no project";
  make_project(tmp / "work");
  EXPECT_EQ(velmora_codegen_host_sources_missing(&config), 1);
  // An empty file is enough, because existence counts and not content.
  write_file(tmp / "work/src/gen/dispatch_v2.c", "");
  EXPECT_EQ(velmora_codegen_host_sources_missing(&config), 0);
  EXPECT_EQ(velmora_codegen_host_sources_missing(nullptr), 0);
}

TEST_F(CodegenHostTest, AutowireUsesTheExecutablesBaseName) {
  make_project(tmp / "work");
  set_env("VELMORA_NO_HANDOFF", "1");
  exe_at(tmp / "elsewhere/Game.EXE");
  RecompLauncherCGameDesc desc{};
  velmora_codegen_host_autowire(&desc, "Brazenwing");
  // The extension is dropped although it is in capitals, while the case of the name itself is
  // kept.
  EXPECT_STREQ(g_cmake_target, "Game");
  EXPECT_STREQ(g_display_name, "Brazenwing");
  EXPECT_TRUE(g_cfg_roots);
  EXPECT_TRUE(g_pass_funcs_h);
  EXPECT_STREQ(g_funcs_h, "recomp/funcs.h");
  EXPECT_STREQ(g_exe_path, (tmp / "work/build/Game").c_str());
  // Without a readable executable path nothing is wired.
  platform_exe_path_override("");
  // The globals still hold the wiring of the first call, so only a new description can show that
  // this call did nothing.
  RecompLauncherCGameDesc untouched{};
  velmora_codegen_host_autowire(&untouched, "Brazenwing");
  EXPECT_EQ(untouched.setup_enabled, 0);
}

// Sets access and modification time to a whole second, so that two files given the same value
// compare as exactly equal. Call it after writing the file, since a write moves the time again.
void set_mtime(const fs::path& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(CodegenHostTest, HandOffStartsTheRebuiltExecutableUnlessItIsThisOneOrOlder) {
  fs::path root = tmp / "work", record = tmp / "record";
  make_project(root);
  fs::path rebuilt = root / "build/brazenwing";
  write_file(rebuilt, recorder_script(record, {"VELMORA_SETUP_HANDOFF"}), 0755);
  write_file(tmp / "setup/brazenwing", "setup build");
  fs::create_directories(tmp / "other");
  // A hard link is the same file under a different path, so comparing path names would not reveal
  // that the game is already running.
  fs::create_hard_link(rebuilt, tmp / "other/brazenwing-link");

  struct Case {
    const char* name;
    fs::path running;
    // The rebuilt file is always set to 2000. A running file at 1000 or 2000 hands off, and only a
    // newer one, such as 3000, stays.
    time_t running_time;
    // For both variables nullptr means unset, and the last row shows that "0" blocks the hand-off
    // no more than that does.
    const char* no_handoff;
    const char* setup_handoff;
    bool hands_off;
  } cases[] = {
      {"older setup build", tmp / "setup/brazenwing", 1000, nullptr, nullptr, true},
      {"equal times", tmp / "setup/brazenwing", 2000, nullptr, nullptr, true},
      {"newer setup build", tmp / "setup/brazenwing", 3000, nullptr, nullptr, false},
      {"the rebuilt file under another name", tmp / "other/brazenwing-link", 2000, nullptr, nullptr, false},
      {"started by a hand-off", tmp / "setup/brazenwing", 1000, nullptr, "1", false},
      {"hand-off switched off", tmp / "setup/brazenwing", 1000, "yes", nullptr, false},
      {"switch set to 0", tmp / "setup/brazenwing", 1000, "0", "0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A record left by an earlier case would pass for a start in this one.
    fs::remove(record);
    set_mtime(rebuilt, 2000);
    // The link shares its times with the rebuilt file, which has just been set to 2000.
    if (c.running != tmp / "other/brazenwing-link") set_mtime(c.running, c.running_time);
    exe_at(c.running);
    if (c.no_handoff)
      set_env("VELMORA_NO_HANDOFF", c.no_handoff);
    else
      unset_env("VELMORA_NO_HANDOFF");
    if (c.setup_handoff)
      set_env("VELMORA_SETUP_HANDOFF", c.setup_handoff);
    else
      unset_env("VELMORA_SETUP_HANDOFF");
    // Exit status 0 means that the hand-off ended the child inside apply. 42 means that apply
    // returned with setup required, 43 that it returned without it.
    int status = run_in_child([] {
      RecompLauncherCGameDesc desc{};
      CodegenHostConfig config = config_for("brazenwing");
      velmora_codegen_host_apply(&desc, &config);
      // Back here: the hand-off was skipped and the wizard is required.
      _exit(desc.setup_required && desc.setup_requires_prepare ? 42 : 43);
    });
    if (c.hands_off) {
      EXPECT_EQ(status, 0);
      // The started program may still be writing after the child has ended, so the record is read
      // only once its end mark is there.
      ASSERT_TRUE(wait_for_text(record, "--end--\n", 10));
      EXPECT_EQ(recorded(record, "arg"), (std::vector<std::string>{rebuilt.string(), "--launcher"}));
      EXPECT_EQ(recorded(record, "cwd"), std::vector<std::string>{root.string()});
      // The started game inherits this mark, which stops it from handing off again, as in the
      // "started by a hand-off" case.
      EXPECT_EQ(recorded(record, "VELMORA_SETUP_HANDOFF"), std::vector<std::string>{"1"});
    } else {
      EXPECT_EQ(status, 42);
      // A game started by mistake would need a moment to write its record, so checking at once
      // could miss it.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_FALSE(fs::exists(record));
    }
  }
}

TEST_F(CodegenHostTest, AHandOffThatCannotStartStaysInTheSetupBuild) {
  fs::path root = tmp / "work";
  make_project(root);
  // Not executable: the start fails.
  write_file(root / "build/brazenwing", "not a program", 0644);
  write_file(tmp / "setup/brazenwing", "");
  // The running file is made older than the one just written to the build folder, so the time
  // check allows the hand-off and the start itself is what fails.
  set_mtime(tmp / "setup/brazenwing", 1000);
  exe_at(tmp / "setup/brazenwing");
  int status = run_in_child([] {
    RecompLauncherCGameDesc desc{};
    CodegenHostConfig config = config_for("brazenwing");
    velmora_codegen_host_apply(&desc, &config);
    _exit(desc.setup_required ? 42 : 43);
  });
  // Status 42 shows that apply came back after the failed start and went on to wire the
  // description.
  EXPECT_EQ(status, 42);
}

}  // namespace
