// Black-box runs of a copy of the interpreter build in a temporary folder
// around the files the player's settings live in: config.ini's migrations
// from one start to the next, and the launcher's keyboard bindings file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/child_limit.h"
#include "tests/host/host_test_util.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string TestRom(const char* name) { return std::string(VELMORA_TEST_ROM_DIR) + "/" + name; }

// A program that opens a real (offscreen) window loads Mesa, whose
// process-lifetime blocks the leak checker would report: leak checking is off
// for such runs.
std::string NoLeakCheck() {
  const char* asan = getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0";
}

// A copy of the program in a folder of its own, started there on SDL's dummy
// drivers, with its output in run.log.
class ProgramCopy {
 public:
  ProgramCopy() {
    exe_ = dir_ / "brazenwing-interp";
    fs::copy_file(BRAZENWING_INTERP_BIN, exe_);
  }
  const host_test::TempDir& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ / name; }

  // Runs the copy with `args` and `env` and waits for it, at most `limit_seconds`.
  // Returns its exit status; `output` takes what it wrote.
  int Start(std::vector<std::string> args, std::vector<std::string> env, std::string* output,
            int limit_seconds = 60) const {
    const std::string log = dir_ / "run.log";
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      if (chdir(dir_.path().c_str()) != 0) _exit(120);
      setenv("SDL_VIDEO_DRIVER", "dummy", 1);
      setenv("SDL_AUDIO_DRIVER", "dummy", 1);
      for (const char* name : {"VELMORA_RUN_FRAMES", "VELMORA_NO_LAUNCHER", "LNG_SCRIPT", "DISPLAY",
                               "WAYLAND_DISPLAY"})
        unsetenv(name);
      for (const std::string& kv : env) putenv(strdup(kv.c_str()));
      std::vector<char*> argv = {strdup(exe_.c_str())};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe_.c_str(), argv.data());
      _exit(121);
    }
    int status = 0;
    test_child::WaitWithLimit(pid, &status, limit_seconds);
    *output = host_test::ReadFile(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The messages of the last run's breadcrumbs that contain `text`.
  std::vector<std::string> Breadcrumbs(const std::string& text) const {
    std::vector<std::string> out;
    const json report = json::parse(host_test::ReadFile(dir_ / "last_run_report.json"));
    for (const json& e : report["breadcrumbs"]["events"]) {
      const std::string msg = e["msg"].get<std::string>();
      if (msg.find(text) != std::string::npos) out.push_back(msg);
    }
    return out;
  }

 private:
  host_test::TempDir dir_;
  std::string exe_;
};

// The file's bytes, inode and modification time, to tell a file left alone.
struct FileMark {
  std::string bytes;
  ino_t inode = 0;
  struct timespec mtime {};
  mode_t mode = 0;
};

FileMark Mark(const std::string& path) {
  FileMark m;
  m.bytes = host_test::ReadFile(path);
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    m.inode = st.st_ino;
    m.mtime = st.st_mtim;
    m.mode = st.st_mode & 07777;
  }
  return m;
}

void ExpectSameFile(const FileMark& before, const FileMark& now) {
  EXPECT_EQ(now.bytes, before.bytes);
  EXPECT_EQ(now.inode, before.inode);
  EXPECT_EQ(now.mtime.tv_sec, before.mtime.tv_sec);
  EXPECT_EQ(now.mtime.tv_nsec, before.mtime.tv_nsec);
  EXPECT_EQ(now.mode, before.mode);
}

}  // namespace

// An old value is moved once: where the value that wins is already the one
// wanted (another file gives it, or a later line of the key) the migration
// is done, so the next start says nothing of it and leaves config.ini alone.
TEST(ProgramRunConfig, AMigrationWithNothingToChangeIsDone) {
  const char* const kDeadzone = "GamepadDeadzone moved";
  const char* const kVolume = "VolumeUp/VolumeDown moved";
  const struct Case {
    const char* what;
    const char* config;  // after a [General] DisableFrameDelay line
    const char* other;   // the file named `other_name`, or null
    const char* other_name;
    const char* migration;   // the breadcrumb's text
    bool first_start_moves;  // the first start has a line to change
  } cases[] = {
      {"the old dead zone in an include a later line overrides",
       "[GamepadMap]\n!include shared.ini\nGamepadDeadzone = 3277\n", "[GamepadMap]\nGamepadDeadzone = 10000\n",
       "shared.ini", kDeadzone, false},
      {"the old dead zone given by an include alone", "[GamepadMap]\n!include shared.ini\n",
       "[GamepadMap]\nGamepadDeadzone = 10000\n", "shared.ini", kDeadzone, false},
      {"the old dead zone that config.local.ini overrides", "[GamepadMap]\nGamepadDeadzone = 10000\n",
       "[GamepadMap]\nGamepadDeadzone = 3277\n", "config.local.ini", kDeadzone, false},
      {"the old dead zone given twice", "[GamepadMap]\nGamepadDeadzone = 10000\nGamepadDeadzone = 10000\n", nullptr,
       nullptr, kDeadzone, true},
      {"the old volume key in an include", "[KeyMap]\n!include keys.ini\n", "[KeyMap]\nVolumeUp = Shift+=\n",
       "keys.ini", kVolume, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramCopy p;
    host_test::WriteFile(p.Path("config.ini"), std::string("[General]\nDisableFrameDelay = 1\n") + c.config);
    if (c.other) host_test::WriteFile(p.Path(c.other_name), c.other);
    for (int start = 0; start < 2; start++) {
      SCOPED_TRACE(start ? "second start" : "first start");
      const FileMark before = Mark(p.Path("config.ini"));
      std::string output;
      ASSERT_EQ(p.Start({"--no-launcher", TestRom("smoke.sfc")}, {"VELMORA_RUN_FRAMES=1"}, &output), 0) << output;
      const bool moved = !p.Breadcrumbs(c.migration).empty();
      EXPECT_EQ(moved, start == 0 && c.first_start_moves) << host_test::ReadFile(p.Path("config.ini"));
      if (!moved) ExpectSameFile(before, Mark(p.Path("config.ini")));
    }
  }
}

// A keybinds.ini the player made read-only (by its mode: root could write it)
// is kept through a key captured on the Controller page: the same file with
// the same bytes, and the player is told as the launcher closes.
TEST(ProgramRunConfig, AReadOnlyKeybindsFileIsKeptAndTheRefusalSaid) {
  ProgramCopy p;
  host_test::WriteFile(p.Path("config.ini"), "[General]\nDisableFrameDelay = 1\n");
  const std::string keybinds = p.Path("keybinds.ini");
  host_test::WriteFile(keybinds, "[player1]\na = X\n");
  chmod(keybinds.c_str(), 0444);
  const FileMark before = Mark(keybinds);
  // The Controller page, a capture for A, the key Q, close.
  const char* script = "LNG_SCRIPT=wait:3;view:controller;wait:3;capbtn:4;wait:2;key:q;wait:3;quit";
  std::string output;
  ASSERT_EQ(p.Start({"--launcher", TestRom("smoke.sfc")}, {"SDL_VIDEO_DRIVER=offscreen", script, NoLeakCheck()},
                    &output),
            0)
      << output;
  ASSERT_NE(output.find("launcher: action="), std::string::npos) << output;
  ExpectSameFile(before, Mark(keybinds));
  EXPECT_NE(output.find("[launcher] Settings not saved: keybinds.ini: the file is read-only"), std::string::npos)
      << output;
}
