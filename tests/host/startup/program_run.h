// Runs of copies of the programs in a temporary folder, with SDL's dummy
// video and audio drivers, for the black-box program tests.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/child_limit.h"
#include "tests/host/host_test_util.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char kSetupBuildText[] =
    "Error: This is a setup build with no recompiled game code.\nStart it with --launcher and use \"Generate & "
    "rebuild\" with your own ROM; the rebuilt executable in build/ is the playable one.\n";

struct ProgramResult {
  int status;
  std::string output;  // stdout and stderr together
};

// A folder holding a copy of one program, and a folder of fake helper programs
// put first in PATH (a zenity that reports a cancelled dialog).
class ProgramDir {
 public:
  explicit ProgramDir(const char* binary) {
    exe_ = dir_ / fs::path(binary).filename().string();
    fs::copy_file(binary, exe_);
    fs::create_directories(dir_ / "fakebin");
    host_test::WriteFile(dir_ / "fakebin/zenity", "#!/bin/sh\nexit 1\n");
    fs::permissions(dir_ / "fakebin/zenity", fs::perms::owner_all);
  }
  const host_test::TempDir& dir() const { return dir_; }

  // The next runs start in `folder` (empty: the program's own folder) and
  // write their output to `log` (empty: run.log in the program's folder).
  void StartIn(std::string folder, std::string log) {
    start_folder_ = std::move(folder);
    log_ = std::move(log);
  }
  // The next runs write no file past `bytes` (ulimit -f), with the signal
  // such a write raises left as a shell leaves it.
  void LimitFileSize(rlim_t bytes) { file_limit_ = bytes; }
  // The next runs cannot write the program's folder, for any user, root
  // included: its write probe is a link into a folder that does not exist,
  // and a folder stands in the place of the mod choices' temporary file.
  void MakeUnwritable() {
    fs::create_symlink(dir_ / "no-such-folder/probe", dir_ / ".velmora_write_probe");
    fs::create_directories(dir_ / "mods/preloaded/state.toml.tmp");
  }
  // Runs the copy and waits for it, at most `limit_seconds`.
  ProgramResult Start(std::vector<std::string> args, std::vector<std::string> env = {},
                      int limit_seconds = test_child::kDefaultLimitSeconds) const {
    pid_t pid = Spawn(std::move(args), std::move(env));
    int status = 0;
    test_child::WaitWithLimit(pid, &status, limit_seconds);
    ProgramResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.output = host_test::ReadFile(log_.empty() ? dir_ / "run.log" : log_);
    return r;
  }

  // Starts the copy without waiting for it.
  pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env = {}) const {
    std::string log = log_.empty() ? dir_ / "run.log" : log_;
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      if (chdir((start_folder_.empty() ? dir_.path() : start_folder_).c_str()) != 0) _exit(120);
      signal(SIGXFSZ, SIG_DFL);
      if (file_limit_) {
        struct rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = file_limit_;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(122);
      }
      setenv("SDL_VIDEO_DRIVER", "dummy", 1);
      setenv("SDL_AUDIO_DRIVER", "dummy", 1);
      setenv("PATH", ((dir_ / "fakebin") + ":/usr/bin:/bin").c_str(), 1);
      for (const char* name : {"VELMORA_RUN_FRAMES", "VELMORA_CRASH_TEST", "VELMORA_NO_LAUNCHER", "LNG_SCRIPT",
                               "DISPLAY", "WAYLAND_DISPLAY"}) {
        unsetenv(name);
      }
      for (const std::string& kv : env) putenv(strdup(kv.c_str()));
      std::vector<char*> argv = {strdup(exe_.c_str())};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe_.c_str(), argv.data());
      _exit(121);
    }
    return pid;
  }

  json Report() const { return json::parse(host_test::ReadFile(dir_ / "last_run_report.json")); }

  std::vector<std::string> FilesStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) == 0) out.push_back(e.path().string());
    }
    return out;
  }

  // Runs frames without waiting for the frame clock, so the runs stay short.
  void WriteFastConfig() const { host_test::WriteFile(dir_ / "config.ini", "[General]\nDisableFrameDelay = 1\n"); }

 private:
  host_test::TempDir dir_;
  std::string exe_;
  std::string start_folder_, log_;
  rlim_t file_limit_ = 0;
};

inline bool Has(const ProgramResult& r, const std::string& text) { return r.output.find(text) != std::string::npos; }

// Names in `folder` (nothing when it holds nothing).
inline std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string TestRom(const char* name) { return std::string(VELMORA_TEST_ROM_DIR) + "/" + name; }

// A program that opens a real (offscreen) window loads Mesa, whose
// process-lifetime blocks the leak checker reports from an unknown module
// once the driver is unloaded at exit: leak checking is off for such runs.
inline std::string NoLeakCheck() {
  const char* asan = getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0";
}

}  // namespace
