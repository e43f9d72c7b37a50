// Third-party self-checking CPU and sound-CPU test programs run through the
// headless runner: each writes its verdict ("Success" or "Failed") and the
// number of the last test it ran into the BG1 tilemap, one character code per
// VRAM word.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "tests/child_limit.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

// Runs the program for the frames and returns its VRAM ("" when the run failed).
std::string run_and_read_vram(const std::string& rom, int frames, const fs::path& dir) {
  std::string stem = (dir / "end").string();
  std::vector<std::string> args = {SNES_HEADLESS_BIN, rom, "--frames", std::to_string(frames), "--dump-state", stem};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int status = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) test_child::WaitWithLimit(pid, &status);
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  std::ifstream f(stem + ".vram.bin", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// Characters of the tilemap words from `word` on.
std::string tilemap_text(const std::string& vram, int word, int count) {
  std::string s;
  for (int i = 0; i < count && (size_t)(word + i) * 2 < vram.size(); i++) s += vram[(word + i) * 2];
  return s;
}

}  // namespace

TEST(CpuTestPrograms, ReportSuccessAtTheirLastTest) {
  const std::string root = std::string(VELMORA_SHARED_DIR) + "/testdata/gilyon-snes-tests";
  if (!fs::exists(root)) GTEST_SKIP() << "test programs not found: " << root;
  struct Case {
    const char* rom;
    int frames;
    const char* last_test;
  } cases[] = {
      {"cputest/cputest-basic.sfc", 150, "0452"},
      {"cputest/cputest-full.sfc", 220, "0649"},  // with the emulation-mode wraps
      {"spctest/spctest.sfc", 150, "0557"},       // with DIV quotients above 511
  };
  fs::path dir = fs::temp_directory_path() / ("cpu_programs_" + std::to_string(getpid()));
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string vram = run_and_read_vram(root + "/" + c.rom, c.frames, dir);
    ASSERT_EQ(vram.size(), 65536u) << c.rom << ": the runner failed";
    EXPECT_EQ(tilemap_text(vram, 0x32, 7), "Success") << c.rom;
    EXPECT_EQ(tilemap_text(vram, 0x6E, 4), c.last_test) << c.rom;
  }
  fs::remove_all(dir);
}
