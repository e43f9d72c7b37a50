// The setup wizard of the setup build over the real code-generation host and
// the project's own generator: a file that is no ROM is taken to Generate &
// rebuild, the generator refuses it, and the wizard shows the generator's
// reason under its buttons. The wizard's toolchain links name the repository
// the host downloads from.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "codegen/codegen_internal.h"
#include "launcher/model/jobs/launcher_model_job.h"
#include "tests/launcher/ui/front_end_fixture.h"

namespace {

namespace fs = std::filesystem;

class SetupGenerateFlow : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    root = fs::path(dir.path) / "project";
    fs::create_directories(root / "velmora");
    fs::copy_file(fs::path(VELMORA_SOURCE_DIR) / "velmora/velmora_cli.py", root / "velmora/velmora_cli.py");
    fs::copy(fs::path(VELMORA_SOURCE_DIR) / "recomp", root / "recomp", fs::copy_options::recursive);
    setenv("VELMORA_PROJECT_ROOT", root.c_str(), 1);
    setenv("VELMORA_NO_HANDOFF", "1", 1);
    platform_exe_path_override((root / "build/brazenwing").c_str());
    config.display_name = "Brazenwing";
    config.cmake_target = "brazenwing";
    config.exe_name = "brazenwing";
    config.cfg_roots = 1;
    velmora_codegen_host_apply(&desc, &config);
  }
  void TearDown() override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (lm_prep_worker_busy() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (g_step_log) fclose(g_step_log);
    g_step_log = nullptr;
    g_step_log_path[0] = 0;
    g_ready = false;
    g_cfg = nullptr;
    unsetenv("VELMORA_PROJECT_ROOT");
    unsetenv("VELMORA_NO_HANDOFF");
    FrontEndTest::TearDown();
  }
  // Frames until the job has ended (at most a minute).
  void Settle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((m()->job.running || lm_prep_worker_busy()) && std::chrono::steady_clock::now() < end) {
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Step();
  }

  fs::path root;
  CodegenHostConfig config{};
};

TEST_F(SetupGenerateFlow, TheGeneratorsReasonForRefusingAFileIsShownUnderTheButtons) {
  ASSERT_TRUE(desc.setup_enabled) << "the project tree was not found";
  if (!host_toolchain_is_ready()) GTEST_SKIP() << "no build tools (cmake, ninja, python3, compilers) here";
  const std::string rom = dir.Write("shopping.sfc", "eggs, milk, bread, two lemons and a bag of flour\n..\n");
  ASSERT_EQ(fs::file_size(rom), 52u);
  Start(rom.c_str());
  Step();
  Step();
  ASSERT_NE(ui.FindKind("First-run setup", "popup"), nullptr);
  // The wizard keeps its button grey for a file this small; the generator's
  // own refusal is what this shows, so the job is started as the button would.
  ASSERT_FALSE(Click("Generate & rebuild\u2026") && m()->job.running);
  launcher_model_start_prepare_disc(m(), m()->rom.path);
  ASSERT_TRUE(m()->job.running) << m()->error;
  Settle();
  ASSERT_FALSE(m()->job.running);
  Step();

  const char* reason = "'shopping.sfc' is not a SNES ROM image (52 bytes)";
  ASSERT_NE(ui.FindKind("First-run setup", "popup"), nullptr) << "the wizard is back after the failed job";
  EXPECT_TRUE(ui.HasText(reason)) << m()->error;
  const std::string error = m()->error;
  EXPECT_EQ(error.rfind("velmora generate failed (exit 1).\n", 0), 0u) << error;
  EXPECT_NE(error.find(reason), std::string::npos) << error;
  EXPECT_NE(std::string(m()->status).find(reason), std::string::npos) << m()->status;
  EXPECT_NE(TempDir::ReadFile((root / "build/velmora_rebuild.log").string()).find(reason), std::string::npos);
}

// The window closed while "Generate & rebuild" runs: the launcher stays until
// the step has finished, says so, and then ends as the step ends (with the
// relaunch into the rebuild, marked as closed, so that the rebuild starts no
// game), the ROM remembered for the sources generated from it. A stand-in
// generator holds the job until the test lets it go.
TEST_F(SetupGenerateFlow, ClosingTheWindowDuringGenerateAndRebuildFinishesTheStep) {
  ASSERT_TRUE(desc.setup_enabled) << "the project tree was not found";
  if (!host_toolchain_is_ready()) GTEST_SKIP() << "no build tools (cmake, ninja, python3, compilers) here";
  const fs::path started = root / "generator started", go = root / "generator go";
  std::ofstream(root / "velmora/velmora_cli.py") << R"(import os, sys, time
args = sys.argv[1:]
root = args[args.index("--project-root") + 1]
out = os.path.join(root, args[args.index("--out-dir") + 1])
print('{"event":"phase","phase":"decode","message":"Reading the ROM","pct":0.3}', flush=True)
open(os.path.join(root, "generator started"), "w").close()
end = time.time() + 60
while not os.path.exists(os.path.join(root, "generator go")) and time.time() < end:
    time.sleep(0.01)
os.makedirs(out, exist_ok=True)
with open(os.path.join(out, "dispatch_v2.c"), "w") as f:
    f.write("/* generated */\n")
)";
  const std::string rom = WriteImage("game.sfc", 0x8000);
  const RecompLauncherRunResult result = RunWindow(rom.c_str(), [&](SetupGenerateFlow* t) {
    t->Step();
    t->Step();
    ASSERT_TRUE(t->Click("Generate & rebuild\u2026"));
    ASSERT_TRUE(t->m()->job.running) << t->m()->error;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(started) && std::chrono::steady_clock::now() < end) {
      ASSERT_TRUE(t->Step());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fs::exists(started)) << "the generator did not start";
    SDL_Event close{};
    close.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
    t->Event(close);
    for (int i = 0; i < 5; i++) ASSERT_TRUE(t->Step()) << "the launcher closed while the generator ran";
    EXPECT_TRUE(t->ui.HasText("Closing when this step finishes."));
    EXPECT_FALSE(t->ui.HasText("Please wait \u2014 Brazenwing is working. Do not close this window."));
    std::ofstream(go) << "";
  });
  std::ofstream(go) << "";  // also when the run ended early: the generator ends
  EXPECT_EQ(result, (RecompLauncherRunResult)kLauncherRelaunch);
  EXPECT_EQ(recomp_launcher_relaunch_closes(), 1) << "the player asked to close";
  EXPECT_TRUE(fs::exists(root / "src/gen/dispatch_v2.c"));
  EXPECT_TRUE(fs::exists(root / "build/recomp_deferred_rebuild.sh"));
  EXPECT_EQ(TempDir::ReadFile(dir.Path("rom.cfg")), rom + "\n") << "the ROM of the generated sources is remembered";
}

// The links of the toolchain page, the pack's download and the release query
// all name the build's one repository.
TEST_F(SetupGenerateFlow, TheToolchainLinksAndTheDownloadNameOneRepository) {
  ASSERT_TRUE(desc.setup_enabled) << "the project tree was not found";
  Start();
  m()->setup.toolchain_step_done = false;  // the toolchain page, whatever tools are here
  m()->setup.auto_download = false;        // with the zip's releases link
  Step();
  Step();
  ASSERT_TRUE(ui.HasText("1. Portable toolchain"));
  std::vector<std::string> labels, addresses;
  for (const UiItem& item : ui.Items())
    if (item.kind == "link") labels.push_back(item.label);
  for (const std::string& text : ui.Texts())
    if (text.rfind("https://", 0) == 0) addresses.push_back(text);
  ASSERT_EQ(labels.size(), 2u);
  ASSERT_EQ(addresses.size(), 2u);
  const std::string repository = labels[0];
  const std::string page = "https://github.com/" + repository;
  EXPECT_NE(repository.find('/'), std::string::npos) << "owner/name: " << repository;
  EXPECT_EQ(addresses[0], page);
  EXPECT_EQ(addresses[1], page + "/releases");
  EXPECT_TRUE(ui.HasText("Select a cmake-clang-v1-*.zip from " + repository + " releases."));
  const CodegenToolchainSource& source = codegen_toolchain_source();
  EXPECT_EQ(source.asset_url.rfind(page + "/releases/download/" + source.version + "/", 0), 0u) << source.asset_url;
  EXPECT_EQ(source.release_query, "https://api.github.com/repos/" + repository + "/releases/latest");
}

}  // namespace
