// The sanitizer run's leak check must survive the thread-local blocks of
// libraries loaded at run time (the GL driver and the LLVM it loads), which
// the allocator now and then places in the first chunk of a page.
// leak_check_tls_probe sets that case up in a program of its own and runs the
// check; it runs with the environment scripts/test.sh --sanitize sets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../child_limit.h"

namespace fs = std::filesystem;

namespace {

TEST(LeakCheck, SurvivesAThreadLocalBlockAtAPageStart) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs the AddressSanitizer build (scripts/test.sh --sanitize)";
#else
  // The probe's own options come last, so they win over the run's; the rest
  // of the run's options hold.
  const char *run_options = getenv("ASAN_OPTIONS");
  std::string asan_options = "ASAN_OPTIONS=" + std::string(run_options ? run_options : "") +
                             ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
  std::vector<std::string> env_s = {asan_options};
  for (char **e = environ; *e; e++)
    if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env_s.push_back(*e);
  std::vector<char *> envp;
  for (auto &e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = LEAK_CHECK_TLS_PROBE, module = LEAK_CHECK_TLS_MODULE;
  char *argv[] = {program.data(), module.data(), nullptr};

  const fs::path out = fs::temp_directory_path() / ("leak_check_tls_" + std::to_string(getpid()) + ".txt");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv, envp.data()), 0) << program;
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  test_child::WaitWithLimit(pid, &status);
  std::ifstream in(out);
  const std::string output(std::istreambuf_iterator<char>(in), {});
  fs::remove(out);

  ASSERT_NE(output.find("thread-local block at "), std::string::npos) << "the case was not set up:\n" << output;
  EXPECT_EQ(output.find("LeakSanitizer has encountered a fatal error"), std::string::npos) << output;
  EXPECT_NE(output.find("leak check done"), std::string::npos) << output;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << output;
#endif
}

}  // namespace
