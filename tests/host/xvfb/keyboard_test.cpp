// The keyboard in a new user's first game, on a real X server: a fresh folder
// whose settings the launcher wrote (player 1 on the gamepad source), no pad,
// and a key held through the X test extension moves work RAM as the pad
// button does. Runs under tests/launcher/platform/xvfb/with_xvfb.sh, on
// brazenwing-interp or on the program VELMORA_TEST_GAME names (the road test
// runs it on a rebuilt game).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_limit.h"
#include "tests/host/host_test_util.h"
// Xlib's macros (None, Bool, Status) come last, after every C++ header.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

// A window may go (another program's, or the game's when a short script ends
// it) between the listing of the windows and the calls on one of them: that
// answer (BadWindow, or BadMatch for the focus of a window no longer shown)
// means "not it".
int IgnoreGoneWindows(Display*, XErrorEvent* e) {
  if (e->error_code != BadWindow && e->error_code != BadMatch)
    ADD_FAILURE() << "X error " << (int)e->error_code << " (request " << (int)e->request_code << ")";
  return 0;
}

// The game window: a viewable top-level window whose name starts "Brazenwing".
Window FindGameWindow(Display* x) {
  Window root = DefaultRootWindow(x), parent = 0, *children = nullptr, found = 0;
  unsigned count = 0;
  if (!XQueryTree(x, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; i++) {
    XWindowAttributes a;
    char* name = nullptr;
    if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable && XFetchName(x, children[i], &name) &&
        name && strncmp(name, "Brazenwing", 10) == 0)
      found = children[i];
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

class FirstGame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under with_xvfb.sh)";
    x_ = XOpenDisplay(nullptr);
    if (!x_) GTEST_SKIP() << "cannot open the X display";
    XSetErrorHandler(IgnoreGoneWindows);
    int event, error, major, minor;
    if (!XTestQueryExtension(x_, &event, &error, &major, &minor)) GTEST_SKIP() << "no X test extension";
    const char* game = getenv("VELMORA_TEST_GAME");
    const fs::path program = game && game[0] ? game : BRAZENWING_INTERP_BIN;
    exe_ = dir_ / program.filename();
    fs::copy_file(program, exe_);
    rom_ = dir_ / "game.sfc";
    fs::copy_file(std::string(VELMORA_TEST_ROM_DIR) + "/frame_nmi.sfc", rom_);
  }
  void TearDown() override {
    if (x_) XCloseDisplay(x_);
  }

  pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env) {
    std::string log = dir_ / "run.log";
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      if (chdir(dir_.path().c_str()) != 0) _exit(120);
      setenv("SDL_AUDIO_DRIVER", "dummy", 1);
      // In a sanitizer build Mesa's lifetime allocations read as leaks once
      // SDL unloads it, which a program cannot prevent as the test hosts do;
      // the launcher's own tests keep the leak check.
      const char* asan = getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
      for (const char* name : {"VELMORA_RUN_FRAMES", "VELMORA_NO_LAUNCHER", "LNG_SCRIPT"}) unsetenv(name);
      for (const std::string& kv : env) putenv(strdup(kv.c_str()));
      std::vector<char*> argv = {strdup(exe_.c_str())};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe_.c_str(), argv.data());
      _exit(121);
    }
    return pid;
  }
  int Wait(pid_t pid) {
    int status = 0;
    test_child::WaitWithLimit(pid, &status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Holds `keysym` in the game window from the moment it shows until the
  // game ends; the game's exit status.
  int PlayHolding(KeySym keysym, const std::string& script) {
    host_test::WriteFile(dir_ / "play.txt", script);
    pid_t pid = Spawn({"--script", dir_ / "play.txt", rom_}, {});
    Window game = 0;
    for (int i = 0; i < 600 && !game; i++) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid)
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      game = FindGameWindow(x_);
      if (!game) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    KeyCode code = keysym ? XKeysymToKeycode(x_, keysym) : 0;
    if (game) {
      XWindowAttributes a{};
      XGetWindowAttributes(x_, game, &a);
      XWarpPointer(x_, None, game, 0, 0, 0, 0, a.width / 2, a.height / 2);
      XSetInputFocus(x_, game, RevertToParent, CurrentTime);
      if (code) XTestFakeKeyEvent(x_, code, True, CurrentTime);
      XFlush(x_);
    }
    int status = Wait(pid);
    if (code) XTestFakeKeyEvent(x_, code, False, CurrentTime);
    XFlush(x_);
    EXPECT_NE(game, 0u) << "the game window never showed";
    return status;
  }
  std::string Log() const { return host_test::ReadFile(dir_ / "run.log"); }

  host_test::TempDir dir_;
  Display* x_ = nullptr;
  std::string exe_, rom_;
};

}  // namespace

TEST_F(FirstGame, TheKeyboardMovesThePlayerWithoutAPad) {
  // The first start: the launcher opens on the new folder and is closed; it
  // leaves player 1 on the gamepad source, as the first-start settings give.
  ASSERT_EQ(Wait(Spawn({"--launcher", rom_}, {"LNG_SCRIPT=wait:3;quit"})), 0) << Log();
  std::string config = host_test::ReadFile(dir_ / "config.ini");
  ASSERT_NE(config.find("\nSourceP1 = 2\n"), std::string::npos) << config;

  // The game counts the frames with B held at $30 of work RAM: the script
  // ends with status 0 once it counts, 3 when nothing did within 600 frames.
  struct Case {
    const char* what;
    KeySym key;  // held on the keyboard (keybinds.ini: B is Z)
    const char* script;
  } cases[] = {
      {"the pad button", 0, "press b 30\nuntil 30 != 0 600\nquit\n"},
      {"the key", XK_z, "until 30 != 0 600\nquit\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PlayHolding(c.key, c.script), 0) << Log();
  }
  // Without the key nothing moves it.
  EXPECT_EQ(PlayHolding(0, "until 30 != 0 60\nquit\n"), 3) << Log();
}
