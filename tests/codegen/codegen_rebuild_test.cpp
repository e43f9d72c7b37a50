// The deferred rebuild with real processes: a forked child writes the script
// and relaunches; the script waits for the child to be gone, configures (only
// without a CMake cache), builds and starts the rebuilt executable, every
// value reaching the programs byte for byte. Then the relaunch without a
// script, its failures, the terminal choice and the rebuild job's refusals.
#include <cstring>
#include <fcntl.h>

#include <pty.h>

#include "codegen_fixture.h"
#include "tests/child_limit.h"

using namespace codegen_test;

namespace {

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The arguments of each start of a recorder, in order.
std::vector<std::vector<std::string>> starts(const fs::path& record) {
  std::vector<std::vector<std::string>> out(1);
  std::istringstream in(read_file(record));
  std::string line;
  while (std::getline(in, line)) {
    if (line == "--end--")
      out.emplace_back();
    else if (line.rfind("arg=", 0) == 0)
      out.back().push_back(line.substr(4));
  }
  out.pop_back();
  return out;
}

const char* const kRelaunchPath = "/no/such/program";
char s_relaunch[1024];
int relaunch_source(char* buffer, size_t size) {
  if (!s_relaunch[0]) return 0;
  snprintf(buffer, size, "%s", s_relaunch);
  return 1;
}

class RebuildTest : public CodegenTest {
 protected:
  void SetUp() override {
    CodegenTest::SetUp();
    s_relaunch[0] = 0;
    codegen_set_relaunch_source(relaunch_source);
    set_env("VELMORA_NO_HANDOFF", "1");
    exe_at(tmp / "setup/brazenwing");
  }

  // A project whose root is named `name`, found through the environment.
  void project(const std::string& name) {
    root = tmp / name;
    make_project(root);
    set_env("VELMORA_PROJECT_ROOT", root.string());
  }

  void apply() {
    RecompLauncherCGameDesc desc{};
    static CodegenHostConfig config;
    config = config_for("brazenwing");
    velmora_codegen_host_apply(&desc, &config);
    ASSERT_TRUE(g_ready);
  }

  // Runs the rebuild script in a terminal (a pseudo-terminal) for a game
  // process that has already ended, `build_only` as after a launcher closed
  // during setup. Returns what the window shows until `until` appears (or
  // 30 s pass); the terminal stays open in *master, the script runs as *pid.
  std::string script_in_terminal(bool build_only, const std::string& until, int* master, pid_t* pid) {
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    platform_wait(gone);
    const std::string script = (tmp / "script.sh").string();
    write_file(script, rebuild_script_text(gone));
    *pid = forkpty(master, nullptr, nullptr, nullptr);
    if (*pid < 0) return "";
    if (*pid == 0) {
      if (build_only)
        execl("/bin/bash", "bash", script.c_str(), std::to_string(gone).c_str(), "--build-only", (char*)nullptr);
      else
        execl("/bin/bash", "bash", script.c_str(), (char*)nullptr);
      _exit(121);
    }
    std::string shown;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (shown.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
      char chunk[512];
      ssize_t got = read(*master, chunk, sizeof chunk);
      if (got <= 0) break;
      shown.append(chunk, (size_t)got);
    }
    return shown;
  }

  // A cmake that records its arguments, writes a cache when configuring and
  // says what it builds.
  void fake_cmake() {
    fs::path cmake = tmp / "tools/cmake";
    std::string s = "#!/bin/sh\n{ for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; printf -- '--end--\\n'; } >> '" +
                    (tmp / "cmake-record").string() + "'\n";
    s += "if [ \"$1\" = -S ]; then mkdir -p \"$4\" && : > \"$4/CMakeCache.txt\" && echo configured; fi\n";
    s += "if [ \"$1\" = --build ]; then echo \"building $2\"; fi\n";
    write_file(cmake, s, 0755);
    set_env("CMAKE", cmake.string());
  }

  fs::path root;
};

TEST_F(RebuildTest, ScriptWaitsBuildsAndStartsTheGameWithEveryValueIntact) {
  project("we ird 'q' \"d\" $HOME `echo x` %PATH% ;semi");
  fake_cmake();
  write_file(root / "build/brazenwing", recorder_script(tmp / "game-record", {"GAME_VAR"}), 0755);
  set_env("GAME_VAR", "from the launcher's environment");
  apply();
  const fs::path build = root / "build";
  const std::string rom = "/roms/my 'rom'.sfc";

  for (int run = 1; run <= 2; run++) {
    SCOPED_TRACE("run " + std::to_string(run));
    fflush(nullptr);
    const fs::path said = tmp / "relaunch.err";
    pid_t child = fork();
    if (child == 0) {
      if (!freopen(said.c_str(), "w", stderr)) _exit(97);
      char out[512], message[256] = "";
      if (!host_rebuild_game("", out, sizeof out, message, sizeof message, nullptr, nullptr)) {
        fprintf(stderr, "rebuild job failed: %s\n", message);
        _exit(98);
      }
      snprintf(s_relaunch, sizeof s_relaunch, "%s", out);
      velmora_codegen_host_relaunch_or_exit(rom.c_str());
    }
    // The child has ended but is not reaped: the script must still wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(starts(tmp / "cmake-record").size(), run == 1 ? 0u : 2u) << "the script did not wait";
    int child_status = -1;
    test_child::WaitWithLimit(child, &child_status);
    EXPECT_TRUE(WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0) << child_status;
    // Without a terminal the rebuild is out of sight: the setup build says
    // where it went before it ends.
    EXPECT_NE(read_file(said).find("velmora-codegen: no terminal to show the rebuild in: it runs in the background, "
                                   "writing to " +
                                   (build / "velmora_rebuild.log").string() + "; the game starts when it is built\n"),
              std::string::npos)
        << read_file(said);
    ASSERT_TRUE(wait_for_text(tmp / "game-record", "--end--\n", 60)) << read_file(build / "velmora_rebuild.log");

    auto cmake_runs = starts(tmp / "cmake-record");
    ASSERT_EQ(cmake_runs.size(), run == 1 ? 2u : 3u) << "configured only without a cache";
    if (run == 1) {
      std::vector<std::string> configure(cmake_runs[0].begin(), cmake_runs[0].begin() + 7);
      EXPECT_EQ(configure, (std::vector<std::string>{"-S", root.string(), "-B", build.string(), "-G", "Ninja",
                                                     "-DCMAKE_BUILD_TYPE=Release"}));
      for (size_t i = 7; i < cmake_runs[0].size(); i++)
        EXPECT_EQ(cmake_runs[0][i].rfind("-DCMAKE_PREFIX_PATH=", 0), 0u);
    }
    EXPECT_EQ(cmake_runs.back(),
              (std::vector<std::string>{"--build", build.string(), "--parallel", "--target", "brazenwing"}));
    EXPECT_EQ(recorded(tmp / "game-record", "arg"),
              (std::vector<std::string>{(build / "brazenwing").string(), "--launcher"}));
    EXPECT_EQ(recorded(tmp / "game-record", "cwd"), std::vector<std::string>{root.string()});
    EXPECT_EQ(recorded(tmp / "game-record", "GAME_VAR"), std::vector<std::string>{"from the launcher's environment"});
    EXPECT_EQ(read_file(tmp / "work/rom.cfg"), rom + "\n");
    fs::remove(tmp / "game-record");
  }
  std::string log = read_file(build / "velmora_rebuild.log");
  EXPECT_EQ(count_of(log, "Waiting for Brazenwing to exit..."), 2u);
  EXPECT_EQ(count_of(log, "Configuring..."), 1u);
  EXPECT_EQ(count_of(log, "building " + build.string()), 2u) << "build output is logged once";
  EXPECT_EQ(count_of(log, "Starting Brazenwing..."), 2u);
}

// The player closed the launcher while Generate & rebuild ran: the script
// still builds (the build folder then holds the game for the new sources),
// but neither the rebuilt game nor a plain relaunch is started.
TEST_F(RebuildTest, AfterALauncherClosedDuringTheStepTheBuildRunsAndNothingStarts) {
  project("root");
  fake_cmake();
  write_file(root / "build/brazenwing", recorder_script(tmp / "game-record"), 0755);
  apply();
  codegen_set_relaunch_closes_source([] { return 1; });
  const fs::path build = root / "build", said = tmp / "relaunch.err";
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (!freopen(said.c_str(), "w", stderr)) _exit(97);
    char out[512], message[256] = "";
    if (!host_rebuild_game("", out, sizeof out, message, sizeof message, nullptr, nullptr)) _exit(98);
    snprintf(s_relaunch, sizeof s_relaunch, "%s", out);
    velmora_codegen_host_relaunch_or_exit("/roms/game.sfc");
  }
  int status = -1;
  test_child::WaitWithLimit(child, &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(read_file(said).find("velmora-codegen: no terminal to show the rebuild in: it runs in the background, "
                                 "writing to " +
                                 (build / "velmora_rebuild.log").string() + "; run " + (build / "brazenwing").string() +
                                 " to play once it is built\n"),
            std::string::npos)
      << read_file(said);
  const fs::path log = build / "velmora_rebuild.log";
  ASSERT_TRUE(wait_for_text(log, " to play.\n", 60)) << read_file(log);
  auto cmake_runs = starts(tmp / "cmake-record");
  ASSERT_FALSE(cmake_runs.empty());
  EXPECT_EQ(cmake_runs.back(),
            (std::vector<std::string>{"--build", build.string(), "--parallel", "--target", "brazenwing"}));
  EXPECT_NE(read_file(log).find("Brazenwing is built. The launcher was closed during setup, so it is not started: "
                                "run " + (build / "brazenwing").string() + " to play.\n"),
            std::string::npos)
      << read_file(log);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(fs::exists(tmp / "game-record")) << "the rebuilt game was started";
  EXPECT_EQ(read_file(tmp / "work/rom.cfg"), "/roms/game.sfc\n") << "the ROM of the new sources is remembered";

  // In a terminal the window says so too, and closes itself.
  int master = -1;
  pid_t pid = -1;
  const std::string shown = script_in_terminal(true, "closes itself", &master, &pid);
  ASSERT_GE(pid, 0);
  EXPECT_NE(shown.find("so it is not started: run " + (build / "brazenwing").string() + " to play."), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("This window closes itself in 10 s."), std::string::npos) << shown;
  close(master);
  test_child::WaitWithLimit(pid, &status, 30);
  EXPECT_FALSE(fs::exists(tmp / "game-record")) << "the rebuilt game was started";

  // Without a script, the path asked for is not started either.
  fs::path game = tmp / "other game/brazenwing";
  write_file(game, recorder_script(tmp / "other-record"), 0755);
  snprintf(s_relaunch, sizeof s_relaunch, "%s", game.c_str());
  g_relaunch_is_helper = false;
  EXPECT_EQ(run_in_child([] { velmora_codegen_host_relaunch_or_exit(""); }), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(tmp / "other-record"));
}

TEST_F(RebuildTest, AFailedBuildStartsNothing) {
  project("root");
  fs::path cmake = tmp / "tools/cmake";
  write_file(cmake, "#!/bin/sh\necho 'error: it broke'\nexit 2\n", 0755);
  set_env("CMAKE", cmake.string());
  write_file(root / "build/CMakeCache.txt", "");
  write_file(root / "build/brazenwing", recorder_script(tmp / "game-record"), 0755);
  apply();
  char out[512], message[256];
  ASSERT_EQ(host_rebuild_game("", out, sizeof out, message, sizeof message, nullptr, nullptr), 1);
  // Run by hand for a process that is already gone (1 is init; use a reaped child).
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  platform_wait(gone);
  std::string text = rebuild_script_text(gone);
  const std::string script = (tmp / "script.sh").string();
  write_file(script, text);
  const char* argv[] = {"/bin/bash", script.c_str(), nullptr};
  int status = -1;
  ASSERT_TRUE(run_cmdline_wait(argv, &status));
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(fs::exists(tmp / "game-record"));
  std::string log = read_file(root / "build/velmora_rebuild.log");
  EXPECT_NE(log.find("error: it broke"), std::string::npos);
}

// In a terminal window the rebuilt game starts on its own: the window says
// so and may be closed at once (the hang-up reaches only the script), the
// game's own messages and CMake's re-check notes stay out of the window and
// go to the log.
TEST_F(RebuildTest, InATerminalTheGameRunsOnItsOwnAndTheWindowMayClose) {
  project("root");
  fs::path cmake = tmp / "tools/cmake";
  write_file(cmake, "#!/bin/sh\necho '-- GLOB mismatch!'\necho \"building $2\"\n", 0755);
  set_env("CMAKE", cmake.string());
  write_file(root / "build/CMakeCache.txt", "");
  const fs::path done = tmp / "game-done";
  write_file(root / "build/brazenwing",
             "#!/bin/sh\necho 'ALSA lib pcm.c: sound driver noise'\nsleep 1\necho ran > '" + done.string() + "'\n",
             0755);
  apply();
  int master = -1;
  pid_t pid = -1;
  const std::string shown = script_in_terminal(false, "the game keeps running", &master, &pid);
  ASSERT_GE(pid, 0);
  EXPECT_NE(shown.find("This window can be closed"), std::string::npos) << shown;
  close(master);  // the window is closed
  int status = 0;
  test_child::WaitWithLimit(pid, &status, 30);
  EXPECT_TRUE(wait_for_text(done, "ran\n", 20)) << "the game ended with the window";
  EXPECT_EQ(shown.find("ALSA lib"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("GLOB mismatch"), std::string::npos) << shown;
  const std::string log = read_file(root / "build/velmora_rebuild.log");
  EXPECT_NE(log.find("ALSA lib pcm.c: sound driver noise"), std::string::npos) << log;
  EXPECT_NE(log.find("building "), std::string::npos) << log;
}

TEST_F(RebuildTest, RelaunchWithoutAScriptStartsThePathInTheSameConsole) {
  project("root");
  apply();
  fs::path game = tmp / "other game/brazenwing";
  write_file(game, recorder_script(tmp / "game-record"), 0755);
  snprintf(s_relaunch, sizeof s_relaunch, "%s", game.c_str());
  write_file(tmp / "work/rom.cfg", "/kept.sfc\n");
  EXPECT_EQ(run_in_child([] { velmora_codegen_host_relaunch_or_exit(""); }), 0);
  ASSERT_TRUE(wait_for_text(tmp / "game-record", "--end--\n", 10));
  EXPECT_EQ(recorded(tmp / "game-record", "arg"), (std::vector<std::string>{game.string(), "--launcher"}));
  EXPECT_EQ(recorded(tmp / "game-record", "cwd"), std::vector<std::string>{root.string()});
  EXPECT_EQ(read_file(tmp / "work/rom.cfg"), "/kept.sfc\n") << "an empty ROM path leaves rom.cfg alone";

  // Nothing to start, or a path that cannot start: status 1.
  s_relaunch[0] = 0;
  EXPECT_EQ(run_in_child([] { velmora_codegen_host_relaunch_or_exit("/x.sfc"); }), 1);
  snprintf(s_relaunch, sizeof s_relaunch, "%s", kRelaunchPath);
  EXPECT_EQ(run_in_child([] { velmora_codegen_host_relaunch_or_exit("/x.sfc"); }), 1);
  EXPECT_EQ(read_file(tmp / "work/rom.cfg"), "/x.sfc\n");
}

TEST_F(RebuildTest, TheScriptRunsInATerminalWhenThereIsADisplay) {
  fs::path terminal = tmp / "tools/my-terminal";
  write_file(terminal, recorder_script(tmp / "terminal-record"), 0755);
  struct Case {
    const char* display;
    const char* wayland;
    const char* choice;
    const char* expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, ""},
      {":1", nullptr, "none", ""},
      {":1", nullptr, terminal.c_str(), terminal.c_str()},
      {nullptr, "wayland-0", terminal.c_str(), terminal.c_str()},
      {":1", nullptr, "/no/such/terminal", ""},
  };
  for (const Case& c : cases) {
    c.display ? set_env("DISPLAY", c.display) : unset_env("DISPLAY");
    c.wayland ? set_env("WAYLAND_DISPLAY", c.wayland) : unset_env("WAYLAND_DISPLAY");
    c.choice ? set_env("VELMORA_REBUILD_TERMINAL", c.choice) : unset_env("VELMORA_REBUILD_TERMINAL");
    char out[512] = "";
    EXPECT_EQ(rebuild_terminal(out, sizeof out), c.expected[0] != 0);
    EXPECT_STREQ(out, c.expected);
  }

  project("root");
  fake_cmake();
  apply();
  char script[512], message[256];
  ASSERT_EQ(host_rebuild_game("", script, sizeof script, message, sizeof message, nullptr, nullptr), 1) << message;
  snprintf(s_relaunch, sizeof s_relaunch, "%s", script);
  set_env("DISPLAY", ":1");
  set_env("VELMORA_REBUILD_TERMINAL", terminal.string());
  EXPECT_EQ(run_in_child([] { velmora_codegen_host_relaunch_or_exit(""); }), 0);
  ASSERT_TRUE(wait_for_text(tmp / "terminal-record", "--end--\n", 10));
  auto args = recorded(tmp / "terminal-record", "arg");
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], terminal.string());
  EXPECT_EQ(args[1], "-e");
  EXPECT_EQ(fs::path(args[2]).filename(), "bash");
  EXPECT_EQ(args[3], script);
  EXPECT_GT(std::stol(args[4]), 0) << "the relaunching process names itself";
}

TEST_F(RebuildTest, RebuildJobRefusals) {
  char out[512], message[256];
  std::vector<std::string> progress;
  auto record = [](void* context, float, const char* text) {
    static_cast<std::vector<std::string>*>(context)->push_back(text ? text : "");
  };
  EXPECT_EQ(host_rebuild_game("", out, sizeof out, message, sizeof message, record, &progress), 0);
  EXPECT_STREQ(message, "Project tree is not available.");

  // No tools and no download to fetch them: the fetch's own failure.
  project("root");
  apply();
  set_env("PATH", (tmp / "empty").string());
  set_env("TARSEL_TOOLCHAIN_CACHE", (tmp / "cache").string());
  CodegenToolchainSource pinned = codegen_toolchain_source();
  codegen_toolchain_source().sha256 = "";
  EXPECT_EQ(host_rebuild_game("", out, sizeof out, message, sizeof message, record, &progress), 0);
  codegen_toolchain_source() = pinned;
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), "Toolchain missing — fetching…");
  EXPECT_STREQ(message,
               "This build pins no digest for the toolchain pack, so it downloads none. Pick a cmake-clang-v1 zip you "
               "downloaded.");
  EXPECT_FALSE(g_relaunch_is_helper);

  // A build folder that cannot hold the script.
  set_env("PATH", saved["PATH"].value_or(""));
  write_file(tmp / "a file", "");
  set_env("VELMORA_BUILD_DIR", (tmp / "a file").string());
  apply();
  EXPECT_EQ(host_rebuild_game("", out, sizeof out, message, sizeof message, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(message),
            "Failed to write rebuild helper: " + (tmp / "a file/recomp_deferred_rebuild.sh").string());
  EXPECT_FALSE(g_relaunch_is_helper);
}

}  // namespace
