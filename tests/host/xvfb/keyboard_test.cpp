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
  int Wait(pid_t pid, int seconds = test_child::kDefaultLimitSeconds) {
    int status = 0;
    test_child::WaitWithLimit(pid, &status, seconds);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The game's window once it shows, focused with the pointer over it; 0
  // when the game ended first or never showed one.
  Window ShowGame(pid_t pid) {
    for (int i = 0; i < 600; i++) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ADD_FAILURE() << "the game ended before its window showed";
        return 0;
      }
      if (Window game = FindGameWindow(x_)) {
        XWindowAttributes a{};
        XGetWindowAttributes(x_, game, &a);
        XWarpPointer(x_, None, game, 0, 0, 0, 0, a.width / 2, a.height / 2);
        XSetInputFocus(x_, game, RevertToParent, CurrentTime);
        XFlush(x_);
        return game;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the game window never showed";
    return 0;
  }
  // One key tapped (with `modifier` held, when not 0), then `after_ms` of
  // the game running on.
  struct Tap {
    KeySym key;
    KeySym modifier;
    int after_ms;
    // When set, the key is tapped again each second (for at most 8 s) until
    // the log shows this text: a loaded machine may drop the first tap.
    const char* until = nullptr;
  };
  // Starts the game with `script`, waits once its window shows until the
  // game has run its first frame (a loaded machine may take seconds to get
  // there) and a second more (the rewind ring fills meanwhile), taps the keys
  // in turn and returns the exit status; a game that never ends is killed
  // after 60 s.
  int PlayTapping(const std::string& script, const std::vector<Tap>& taps, std::vector<std::string> env = {}) {
    host_test::WriteFile(dir_ / "play.txt", script);
    pid_t pid = Spawn({"--script", dir_ / "play.txt", rom_}, env);
    if (ShowGame(pid)) {
      bool ready = false;
      for (int i = 0; i < 600 && !ready; i++) {
        ready = Log().find("] first frame simulated\n") != std::string::npos;
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      EXPECT_TRUE(ready) << "the game never ran a frame";
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      for (const Tap& t : taps) {
        KeyCode mod = t.modifier ? XKeysymToKeycode(x_, t.modifier) : 0, key = XKeysymToKeycode(x_, t.key);
        for (int attempt = 0; attempt < 8; attempt++) {
          if (mod) XTestFakeKeyEvent(x_, mod, True, CurrentTime);
          XTestFakeKeyEvent(x_, key, True, CurrentTime);
          XFlush(x_);
          std::this_thread::sleep_for(std::chrono::milliseconds(120));
          XTestFakeKeyEvent(x_, key, False, CurrentTime);
          if (mod) XTestFakeKeyEvent(x_, mod, False, CurrentTime);
          XFlush(x_);
          if (!t.until) break;
          bool seen = false;
          for (int i = 0; i < 20 && !seen; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            seen = Log().find(t.until) != std::string::npos;
          }
          if (seen) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(t.after_ms));
      }
    }
    return Wait(pid, 60);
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
  // The first start: the launcher opens on the new folder and is closed
  // untouched; it adds no line (no player source it only showed), so the
  // game plays player 1 by the first-start settings.
  ASSERT_EQ(Wait(Spawn({"--launcher", rom_}, {"LNG_SCRIPT=wait:3;quit"})), 0) << Log();
  std::string config = host_test::ReadFile(dir_ / "config.ini");
  ASSERT_NE(config.find("[GamepadMap]"), std::string::npos) << config;
  EXPECT_EQ(config.find("[Controller]"), std::string::npos) << config;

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

// The slot keys on a real keyboard: each says on screen (and in the log) what
// it did, numbered from 1 as the keys are; a save keeps its thumbnail for the
// F11 menu; a save that the system refuses says so with the reason and leaves
// the slot's old file alone.
TEST_F(FirstGame, SlotKeysSayWhatTheyDid) {
  const fs::path saves = dir_ / "saves/game";
  fs::create_directories(saves);
  host_test::WriteFile(saves / "save1.sav", "an older state of slot 2");
  // A folder stands in the place of slot 2's temporary file.
  fs::create_directories(saves / "save1.sav.tmp");
  const int status = PlayTapping("wait 480\nquit\n",
                                 {{XK_F1, XK_Shift_L, 100, "] toast: Slot 1 saved\n"},
                                  {XK_F1, 0, 100, "] toast: Slot 1 loaded\n"},
                                  {XK_F5, 0, 100, "] toast: Slot 5 empty\n"},
                                  {XK_F2, XK_Shift_L, 100, "] toast: SAVE FAILED: SLOT 2: Is a directory\n"}});
  const std::string log = Log();
  EXPECT_EQ(status, 0) << log;
  size_t at = 0;
  for (const char* line : {"] toast: Slot 1 saved\n", "] toast: Slot 1 loaded\n", "] toast: Slot 5 empty\n",
                           "Is a directory", "[saves] SAVE FAILED: slot 2 was not written",
                           "] toast: SAVE FAILED: SLOT 2: Is a directory\n"}) {
    size_t found = log.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << log;
    if (found != std::string::npos) at = found;
  }
  const std::string thumb = host_test::ReadFile(saves / "save0.sav.thumb");
  EXPECT_EQ(thumb.size(), 12u + 4u * 128u * 112u);
  EXPECT_EQ(thumb.substr(0, 4), "STHB");
  EXPECT_EQ(host_test::ReadFile(saves / "save1.sav"), "an older state of slot 2");
  EXPECT_FALSE(fs::exists(saves / "save1.sav.thumb"));
}

// A volume change on the keyboard is kept in config.ini at exit; when that
// write fails (a folder stands in the place of its temporary file, as a
// full disk would refuse it), the failure is written down and the next start
// says it, as for the saves at exit. Before, it was lost without a word.
TEST_F(FirstGame, ASettingsWriteThatFailsAtExitIsShownAtTheNextStart) {
  host_test::WriteFile(dir_ / "config.ini", "[Sound]\nVolume = 50\n");
  fs::create_directories(dir_ / "config.ini.tmp");
  const int status =
      PlayTapping("wait 480\nquit\n", {{XK_KP_Add, 0, 300}, {XK_KP_Add, 0, 300}, {XK_KP_Add, 0, 300}});
  EXPECT_EQ(status, 0) << Log();
  EXPECT_NE(Log().find("Warning: unable to write config file"), std::string::npos) << Log();
  EXPECT_EQ(host_test::ReadFile(dir_ / "not_saved_at_exit.txt"), "config.ini: Is a directory\n");
  EXPECT_NE(host_test::ReadFile(dir_ / "config.ini").find("Volume = 50\n"), std::string::npos);

  fs::remove(dir_ / "config.ini.tmp");
  fs::remove(dir_ / "run.log");
  EXPECT_EQ(Wait(Spawn({"--no-launcher", rom_}, {"VELMORA_RUN_FRAMES=4"})), 0) << Log();
  EXPECT_NE(Log().find("] caption: Not saved at the last exit: config.ini: Is a directory\n"), std::string::npos)
      << Log();
  EXPECT_FALSE(fs::exists(dir_ / "not_saved_at_exit.txt"));
}

// The rewind strip on a real keyboard, with the keys its footer names: the
// player's B key (Z) leaves it as it was, Left then the player's A key (X)
// goes back. Before, neither key did anything and the game stayed frozen.
TEST_F(FirstGame, TheRewindStripTakesThePlayersKeys) {
  static const char kOpen[] = "rewind filmstrip OPEN";
  static const char kClosed[] = "] rewind: closed, nothing changed\n";
  static const char kBack[] = "] rewind: went back to the chosen moment\n";
  struct Case {
    const char* what;
    std::vector<Tap> taps;
    const char* result;
  } cases[] = {
      {"Z leaves", {{XK_F12, 0, 400, kOpen}, {XK_z, 0, 100, kClosed}}, kClosed},
      {"X goes back", {{XK_F12, 0, 400, kOpen}, {XK_Left, 0, 200}, {XK_Left, 0, 200}, {XK_x, 0, 100, kBack}},
       kBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "run.log");
    const std::string strip = dir_ / "strip.ppm";
    EXPECT_EQ(PlayTapping("wait 420\nquit\n", c.taps, {"VELMORA_REWIND_DUMP=" + strip}), 0) << Log();
    const std::string log = Log();
    size_t open = log.find("rewind filmstrip OPEN");
    ASSERT_NE(open, std::string::npos) << log;
    EXPECT_NE(log.find(c.result, open), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(strip)) << "the strip was dumped";
  }
}

// The reset key after a few seconds of play, then the slot keys and the
// rewind strip, as a player meets them: the state saved soon after the reset
// loads, the strip goes back to a moment after it, and the state saved at the
// exit loads at the next start (Autosave). The ROM leaves the sound CPU
// alone, so no port write of its own ties the sound CPU's time to the
// reset's; the save comes well before the frames since the reset outnumber
// those before it.
TEST_F(FirstGame, StatesSavedAfterTheResetKeyLoad) {
  fs::copy_file(std::string(VELMORA_TEST_ROM_DIR) + "/smoke.sfc", rom_, fs::copy_options::overwrite_existing);
  host_test::WriteFile(dir_ / "config.ini", "[General]\nAutosave = 1\n");
  const int status = PlayTapping("wait 720\nquit\n",
                                 {{XK_Right, 0, 2500},  // play
                                  {XK_r, XK_Control_L, 300, "] console reset\n"},
                                  {XK_F5, XK_Shift_L, 100, "] toast: Slot 5 saved\n"},
                                  {XK_F5, 0, 1200, "] savestate load: "},
                                  {XK_F12, 0, 400, "rewind filmstrip OPEN"},
                                  {XK_Left, 0, 200},
                                  {XK_Left, 0, 200},
                                  {XK_x, 0, 100, "] rewind: "}});
  std::string log = Log();
  EXPECT_EQ(status, 0) << log;
  size_t at = 0;
  for (const char* line : {"] console reset\n", "] toast: Slot 5 saved\n", "] toast: Slot 5 loaded\n",
                           "] rewind: went back to the chosen moment\n", "] toast: Slot 1 saved\n"}) {
    const size_t found = log.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << log;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(log.find("refused"), std::string::npos) << log;

  fs::remove(dir_ / "run.log");
  EXPECT_EQ(Wait(Spawn({rom_}, {"VELMORA_RUN_FRAMES=3"})), 0) << Log();
  log = Log();
  EXPECT_NE(log.find("] toast: Slot 1 loaded\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("refused"), std::string::npos) << log;
}

// With rewind switched off the rewind key opens nothing, and says so on
// screen rather than doing nothing at all.
TEST_F(FirstGame, TheRewindKeySaysRewindIsOffWhenItIs) {
  host_test::WriteFile(dir_ / "config.ini", "[Rewind]\nEnabled = 0\n");
  static const char kSaid[] = "] toast: Rewind is off\n";
  EXPECT_EQ(PlayTapping("wait 240\nquit\n", {{XK_F12, 0, 200, kSaid}}), 0) << Log();
  const std::string log = Log();
  EXPECT_NE(log.find(kSaid), std::string::npos) << log;
  EXPECT_NE(log.find("[rewind] rewind is off, so there is nothing to go back to"), std::string::npos) << log;
  EXPECT_EQ(log.find("rewind filmstrip OPEN"), std::string::npos) << log;
}
