// Shared ground of the code-generation host's tests: a temporary folder that
// the process works in, an executable path pointed into it, an environment
// cleared of every variable the host reads (and put back afterwards),
// project trees, programs that record how they were started, and forked
// children for the calls that end the process.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "codegen/codegen_internal.h"
#include "platform/process.h"
#include "tests/child_limit.h"

namespace codegen_test {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, const std::string& text, mode_t mode = 0644) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  chmod(path.c_str(), mode);
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits until `path` holds text ending in `tail` (a writer done with it).
inline bool wait_for_text(const fs::path& path, const std::string& tail, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    std::string text = read_file(path);
    if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Runs `fn` in a forked child and returns how the child ended: its exit
// status, 128 + signal after a signal, or 99 when `fn` returned.
inline int run_in_child(const std::function<void()>& fn) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    fn();
    fflush(nullptr);
    _exit(99);
  }
  int status = 0;
  test_child::WaitWithLimit(pid, &status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A program that writes its arguments, its working folder and the variables
// named in `variables` to `record` (one "key=value" a line, "--end--" last),
// then exits with `status`.
inline std::string recorder_script(const fs::path& record, const std::vector<std::string>& variables = {},
                                   int status = 0) {
  std::string s = "#!/bin/sh\n{\n";
  s += "  for a in \"$0\" \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n";
  s += "  printf 'cwd=%s\\n' \"$(pwd)\"\n";
  for (const std::string& v : variables) s += "  printf '" + v + "=%s\\n' \"${" + v + "-unset}\"\n";
  s += "  printf -- '--end--\\n'\n} >> '" + record.string() + "'\n";
  s += "exit " + std::to_string(status) + "\n";
  return s;
}

// The lines of a recorder's record that begin with `key=`, without the key.
inline std::vector<std::string> recorded(const fs::path& record, const std::string& key) {
  std::vector<std::string> out;
  std::istringstream in(read_file(record));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + "=", 0) == 0) out.push_back(line.substr(key.size() + 1));
  return out;
}

// The two files that make a folder a project root.
inline void make_project(const fs::path& root, const std::string& cli_text = "print('generator')\n") {
  write_file(root / "velmora/velmora_cli.py", cli_text, 0755);
  write_file(root / "recomp/bank00.cfg", "module = main\n");
}

// The environment variables the host reads, cleared for a test.
inline const std::vector<std::string>& host_variables() {
  static const std::vector<std::string> names = {"VELMORA_PROJECT_ROOT",
                                                 "VELMORA_BUILD_DIR",
                                                 "VELMORA_FORCE_SETUP",
                                                 "VELMORA_NO_HANDOFF",
                                                 "VELMORA_SETUP_HANDOFF",
                                                 "CMAKE",
                                                 "PYTHON",
                                                 "TARSEL_TOOLCHAIN_DIR",
                                                 "TARSEL_TOOLCHAIN_CACHE",
                                                 "TARSEL_DATA_HOME",
                                                 "LOCALAPPDATA",
                                                 "XDG_DATA_HOME",
                                                 "DISPLAY",
                                                 "WAYLAND_DISPLAY",
                                                 "VELMORA_REBUILD_TERMINAL",
                                                 "CC",
                                                 "CXX",
                                                 "SDL3_DIR",
                                                 "ZLIB_ROOT"};
  return names;
}

class CodegenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmora-codegen-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    tmp = fs::path(pattern);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd = cwd;
    for (const std::string& name : host_variables()) unset_env(name);
    for (const char* name : {"HOME", "PATH"}) save(name);
    setenv("HOME", (tmp / "home").c_str(), 1);
    fs::create_directories(tmp / "work");
    ASSERT_EQ(chdir((tmp / "work").c_str()), 0);
    reset_host_state();
  }

  void TearDown() override {
    reset_host_state();
    platform_exe_path_override(nullptr);
    codegen_set_relaunch_source(nullptr);
    codegen_set_relaunch_closes_source(nullptr);
    EXPECT_EQ(chdir(old_cwd.c_str()), 0);
    for (auto& [name, value] : saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    std::error_code ec;
    fs::remove_all(tmp, ec);
  }

  void save(const std::string& name) {
    if (saved.count(name)) return;
    const char* v = getenv(name.c_str());
    saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  void set_env(const std::string& name, const std::string& value) {
    save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void unset_env(const std::string& name) {
    save(name);
    unsetenv(name.c_str());
  }

  // The host state of an earlier test (the generator's log above all) is
  // gone, so every test starts as a fresh process would.
  static void reset_host_state() {
    if (g_step_log) fclose(g_step_log);
    g_step_log = nullptr;
    g_step_log_path[0] = 0;
    g_step_err_n = 0;
    g_step_hint[0] = 0;
    g_ready = false;
    g_cfg = nullptr;
    g_relaunch_is_helper = false;
    g_project_root[0] = g_build_dir[0] = g_exe_path[0] = g_helper_path[0] = g_exe_dir[0] = 0;
    codegen_env_clear();
  }

  // The running executable as the host sees it.
  void exe_at(const fs::path& path) { platform_exe_path_override(path.c_str()); }

  // A configuration as the start-up wiring makes it for an executable called `name`.
  static CodegenHostConfig config_for(const char* name) {
    CodegenHostConfig c{};
    c.display_name = "Brazenwing";
    c.cmake_target = name;
    c.exe_name = name;
    c.cfg_roots = 1;
    return c;
  }

  fs::path tmp;
  std::string old_cwd;
  std::map<std::string, std::optional<std::string>> saved;
};

}  // namespace codegen_test
