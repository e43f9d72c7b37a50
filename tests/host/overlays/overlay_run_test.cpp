// The interpreted host driven end to end under SDL's dummy drivers: the
// automation script waits for the marker ROM's WRAM byte and ends the run
// with its exit status; the self-test pad opens and closes the save-state
// browser and the rewind filmstrip, and the first menu frame is dumped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/host_test_util.h"
#include "tests/child_limit.h"

namespace {

struct HostRun {
  int status;
  std::string output;
};

// Runs a copy of the interpreted host in `dir` (it keeps its files beside
// itself) with the arguments and extra environment, and `input` as its
// standard input when given.
HostRun RunHost(const host_test::TempDir& dir, std::vector<std::string> args, std::vector<std::string> env = {},
                int input = -1) {
  const std::string log = dir / "run.log";
  const std::string exe = dir / "brazenwing-interp";
  std::filesystem::copy_file(BRAZENWING_INTERP_BIN, exe, std::filesystem::copy_options::skip_existing);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    if (input >= 0) dup2(input, 0);
    if (chdir(dir.path().c_str()) != 0) _exit(120);
    setenv("SDL_VIDEO_DRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    for (const char* name : {"VELMORA_RUN_FRAMES", "VELMORA_CRASH_TEST", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    for (const std::string& kv : env) putenv(strdup(kv.c_str()));
    std::vector<char*> argv = {strdup(exe.c_str()), strdup("--no-launcher")};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(121);
  }
  int status = 0;
  test_child::WaitWithLimit(pid, &status);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), host_test::ReadFile(log)};
}

const std::string kMarkerRom = std::string(VELMORA_TEST_ROM_DIR) + "/script_marker.sfc";

}  // namespace

TEST(OverlayRun, ScriptUntilThenQuitEndsTheRunWithItsStatus) {
  struct Case {
    const char* script;
    int status;
    const char* line;
    const char* reason;
  } cases[] = {
      {"until 100 == 42 600\nquit\n", 0, "until 00100 ok after ", "exit: script quit after "},
      {"until 100 == 43 30\nquit\n", 3, "until 00100 timed out after 30 frames\n", "exit: script until timed out after 30 frames"},
  };
  for (const Case& c : cases) {
    host_test::TempDir dir;
    host_test::WriteFile(dir / "run.script", c.script);
    HostRun r = RunHost(dir, {"--script", "run.script", kMarkerRom});
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find("script: loaded 2 entries from '" + (dir / "run.script") + "'\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
  }
}

// A script that cannot be read (missing, or a folder, which opens for anyone)
// is a refused command line: status 2, and no file is written, neither a
// config.ini nor the run report.
TEST(OverlayRun, UnreadableScriptIsACommandLineError) {
  struct Case {
    const char* name;
    bool folder;
    const char* reason;
  } cases[] = {{"missing.script", false, "No such file or directory"}, {"folder.script", true, "Is a directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_test::TempDir dir;
    if (c.folder) std::filesystem::create_directories(dir / c.name);
    HostRun r = RunHost(dir, {"--script", c.name, kMarkerRom}, {"VELMORA_RUN_FRAMES=5"});
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("script: cannot open '" + (dir / c.name) + "': " + c.reason + "\n"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("entering main loop"), std::string::npos) << r.output;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = {"brazenwing-interp", "run.log"};
    if (c.folder) expected.insert(expected.begin() + 1, c.name);
    EXPECT_EQ(left, expected);
  }
}

// A script given as a pipe, as a shell's "--script <(...)" or a
// "--script /dev/stdin" fed by one gives it, is read once, whole, and runs
// as a file's would.
TEST(OverlayRun, AScriptFromAPipeRuns) {
  const std::string script = "until 100 == 42 600\nquit\n";
  for (bool as_stdin : {false, true}) {
    SCOPED_TRACE(as_stdin ? "/dev/stdin" : "<(...)");
    host_test::TempDir dir;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], script.data(), script.size()), (ssize_t)script.size());
    close(fds[1]);  // the whole script is in the pipe, and its writer is gone
    const std::string path = as_stdin ? "/dev/stdin" : "/dev/fd/" + std::to_string(fds[0]);
    HostRun r = RunHost(dir, {"--script", path, kMarkerRom}, {}, as_stdin ? fds[0] : -1);
    close(fds[0]);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("script: loaded 2 entries from '" + path + "'\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("exit: script quit after "), std::string::npos) << r.output;
  }
}

// The browser self-test saves and loads through the menu; a later run loads
// that state at its frame.
TEST(OverlayRun, BrowserSelftestSavesAndLoadsThroughTheMenu) {
  host_test::TempDir dir;
  HostRun save = RunHost(dir, {kMarkerRom},
                         {"VELMORA_OVERLAY_SELFTEST=5", "VELMORA_OVERLAY_SELFTEST_SAVELOAD=1", "VELMORA_RUN_FRAMES=20"});
  EXPECT_EQ(save.status, 0) << save.output;
  const char* lines[] = {"[overlay_selftest] opening save-state browser at frame 5\n",
                         "[overlay_selftest] pad X (save)...\n", "[overlay_selftest] pad A (load)...\n",
                         "[overlay_selftest] after load, menu is ", "[overlay_selftest] pumped 30 present passes, closed: ok\n"};
  size_t at = 0;
  for (const char* line : lines) {
    size_t found = save.output.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << save.output;
    if (found != std::string::npos) at = found;
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "saves/script_marker/save0.sav"));
  EXPECT_EQ(save.output.find("[overlay_selftest] opening", at), std::string::npos) << "runs once";

  HostRun load = RunHost(dir, {kMarkerRom}, {"VELMORA_OVERLAY_SELFTEST_LOADAT=3", "VELMORA_RUN_FRAMES=10"});
  EXPECT_EQ(load.status, 0) << load.output;
  EXPECT_NE(load.output.find("[overlay_selftest] loading the state saved earlier, at frame 3\n"
                             "[overlay_selftest] load issued\n"),
            std::string::npos)
      << load.output;
}

TEST(OverlayRun, SelftestPadOpensAndClosesBothOverlaysAndTheMenuIsDumped) {
  host_test::TempDir dir;
  HostRun r = RunHost(dir, {kMarkerRom},
                      {"VELMORA_OVERLAY_SELFTEST_PAD=5", "VELMORA_OVERLAY_DUMP=menu.ppm", "VELMORA_RUN_FRAMES=130"});
  EXPECT_EQ(r.status, 0) << r.output;
  // The pad is attached before the start-up scan, which assigns it.
  for (const char* line : {"[overlay_selftest_pad] virtual gamepad attached\n",
                           "[Gamepad] SDL reports 1 joystick(s).",
                           "Found controller 'velmora self-test pad' assigning to player 1\n",
                           "[overlay_selftest_pad] frame 5: holding Select+R on the pad\n",
                           "save-state browser OPEN - guest frozen until it closes",
                           "rewind filmstrip OPEN - guest frozen until it closes",
                           "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  // Written once, by the first menu frame: 2 x 256 by 2 x 224 pixels.
  const std::string wrote = "[overlay_dump] wrote menu.ppm (512x448, save-state browser)\n";
  size_t at = r.output.find(wrote);
  ASSERT_NE(at, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(wrote, at + 1), std::string::npos);
  const std::string ppm = host_test::ReadFile(dir / "menu.ppm");
  const std::string header = "P6\n512 448\n255\n";
  ASSERT_EQ(ppm.size(), header.size() + 512 * 448 * 3);
  EXPECT_EQ(ppm.substr(0, header.size()), header);
  // The header bar's colour at the top left, opaque over the frozen frame.
  EXPECT_EQ(ppm.substr(header.size(), 3), "\x17\x1B\x25");
}
