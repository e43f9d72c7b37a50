// The whole road with real processes and the system's tools, in a copy of
// this tree: the setup build's wiring, the launcher model's generate job with
// the project's generator on a test ROM, the chained rebuild job's script and
// the relaunch action, the relaunch from a forked child, and the script
// configuring, building and starting the rebuilt executable, which plays the
// ROM for a few frames and exits 0. A second round finds the CMake cache and
// skips the configure step.
#include <csignal>
#include <sys/prctl.h>

#include "codegen_fixture.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/jobs/launcher_model_job.h"

using namespace codegen_test;

namespace {

// The source tree without build folders, version control or generated code.
void copy_tree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("build", 0) == 0 || name == ".git" || name == "out" || name == "src") continue;
    fs::copy(entry.path(), to / name, fs::copy_options::recursive | fs::copy_options::skip_symlinks);
  }
}

// Waits for any child (orphans included, this process being their reaper)
// other than the ones already reaped; its exit status, or -1 on timeout.
int wait_orphan(double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return -1;
}

class RoadTest : public CodegenTest {
 protected:
  void SetUp() override {
    CodegenTest::SetUp();
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  void TearDown() override {
    // A round that timed out leaves its script or game behind: they are ours.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::istringstream children(read_file(task.path() / "children"));
      for (pid_t pid; children >> pid;) {
        kill(pid, SIGTERM);
        platform_wait(pid);
      }
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    CodegenTest::TearDown();
  }
};

TEST_F(RoadTest, SetupBuildToPlayableExecutable) {
  const char* rom_dir = getenv("VELMORA_TEST_ROM_DIR");
  fs::path rom = fs::path(rom_dir ? rom_dir : VELMORA_TEST_ROM_DIR) / "frame_nmi.sfc";
  if (!fs::exists(rom)) GTEST_SKIP() << "test ROM not built: " << rom;
  fs::path root = tmp / "game tree", build = root / "build";
  copy_tree(VELMORA_SOURCE_DIR, root);
  ASSERT_TRUE(fs::exists(root / "velmora/velmora_cli.py"));

  // The setup build as it runs: in the build folder, working there.
  fs::create_directories(build);
  exe_at(build / "brazenwing");
  ASSERT_EQ(chdir(build.c_str()), 0);
  for (auto [name, value] : {std::pair{"VELMORA_REBUILD_TERMINAL", "none"},
                             {"CMAKE_BUILD_PARALLEL_LEVEL", "4"},
                             {"VELMORA_NO_LAUNCHER", "1"},
                             {"VELMORA_RUN_FRAMES", "30"},
                             {"SDL_VIDEO_DRIVER", "offscreen"},
                             {"SDL_AUDIO_DRIVER", "dummy"}})
    set_env(name, value);

  RecompLauncherCGameDesc desc{};
  CodegenHostConfig config = config_for("brazenwing");
  velmora_codegen_host_apply(&desc, &config);
  ASSERT_TRUE(g_ready);
  ASSERT_STREQ(g_project_root, root.c_str());
  ASSERT_EQ(desc.rebuild_game, &host_rebuild_game);


  const fs::path log = build / "velmora_rebuild.log";
  for (int round = 1; round <= 2; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The launcher's model runs the generate job, chains the rebuild job and
    // asks for the relaunch, as the setup wizard's button does.
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), nullptr, &desc, nullptr);
    EXPECT_TRUE(model->setup.wizard_open);
    EXPECT_TRUE(model->setup.toolchain_ready);
    launcher_model_start_prepare_disc(model.get(), rom.c_str());
    ASSERT_TRUE(model->job.running) << model->error;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (model->job.running && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
      launcher_model_poll_prepare_disc(model.get());
    }
    ASSERT_FALSE(model->job.running);
    ASSERT_EQ(model->action, kLauncherActionRelaunch) << model->error;
    EXPECT_STREQ(model->status, "Build complete — restarting…");
    ASSERT_TRUE(fs::exists(root / "src/gen/dispatch_v2.c"));
    static std::string script;
    script = model->info.rebuilt_exe;
    ASSERT_EQ(fs::path(script), build / "recomp_deferred_rebuild.sh");
    codegen_set_relaunch_source([](char* buffer, size_t size) {
      snprintf(buffer, size, "%s", script.c_str());
      return 1;
    });
    fs::remove(build / "rom.cfg");
    EXPECT_EQ(run_in_child([&] { velmora_codegen_host_relaunch_or_exit(rom.c_str()); }), 0);
    EXPECT_EQ(read_file(build / "rom.cfg"), rom.string() + "\n");
    // The script ends as the rebuilt game: its status is the game's.
    ASSERT_EQ(wait_orphan(600), 0) << read_file(log);
  }
  std::string text = read_file(log);
  size_t configures = 0;
  for (size_t at = text.find("Configuring..."); at != std::string::npos; at = text.find("Configuring...", at + 1))
    configures++;
  EXPECT_EQ(configures, 1u) << "the second round has a CMake cache";
  EXPECT_NE(text.find("exit: RUN_FRAMES reached after 30 frames"), std::string::npos);
  EXPECT_EQ(text.find("is not the one program"), std::string::npos) << "the generated program runs the ROM";
  EXPECT_TRUE(fs::exists(build / "brazenwing"));
}

}  // namespace
