// Black-box runs of a copy of the interpreter build in a temporary folder
// around the files the player's settings live in: config.ini's migrations
// from one start to the next, and the launcher's keyboard bindings file.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/host/startup/program_run.h"

namespace {

// The messages of the last run's breadcrumbs that contain `text`.
std::vector<std::string> Breadcrumbs(const ProgramDir& p, const std::string& text) {
  std::vector<std::string> out;
  const json report = p.Report();
  for (const json& e : report["breadcrumbs"]["events"]) {
    const std::string msg = e["msg"].get<std::string>();
    if (msg.find(text) != std::string::npos) out.push_back(msg);
  }
  return out;
}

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
    ProgramDir p(BRAZENWING_INTERP_BIN);
    host_test::WriteFile(p.dir() / "config.ini", std::string("[General]\nDisableFrameDelay = 1\n") + c.config);
    if (c.other) host_test::WriteFile(p.dir() / c.other_name, c.other);
    for (int start = 0; start < 2; start++) {
      SCOPED_TRACE(start ? "second start" : "first start");
      const FileMark before = Mark(p.dir() / "config.ini");
      const ProgramResult r = p.Start({"--no-launcher", TestRom("smoke.sfc")}, {"VELMORA_RUN_FRAMES=1"}, 60);
      ASSERT_EQ(r.status, 0) << r.output;
      const bool moved = !Breadcrumbs(p, c.migration).empty();
      EXPECT_EQ(moved, start == 0 && c.first_start_moves) << host_test::ReadFile(p.dir() / "config.ini");
      if (!moved) ExpectSameFile(before, Mark(p.dir() / "config.ini"));
    }
  }
}

// A keybinds.ini the player made read-only (by its mode: root could write it)
// is kept through a key captured on the Controller page: the same file with
// the same bytes, and the player is told as the launcher closes.
TEST(ProgramRunConfig, AReadOnlyKeybindsFileIsKeptAndTheRefusalSaid) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  host_test::WriteFile(p.dir() / "config.ini", "[General]\nDisableFrameDelay = 1\n");
  const std::string keybinds = p.dir() / "keybinds.ini";
  host_test::WriteFile(keybinds, "[player1]\na = X\n");
  chmod(keybinds.c_str(), 0444);
  const FileMark before = Mark(keybinds);
  // The Controller page, a capture for A, the key Q, close.
  const char* script = "LNG_SCRIPT=wait:3;view:controller;wait:3;capbtn:4;wait:2;key:q;wait:3;quit";
  const ProgramResult r =
      p.Start({"--launcher", TestRom("smoke.sfc")}, {"SDL_VIDEO_DRIVER=offscreen", script, NoLeakCheck()}, 60);
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_NE(r.output.find("launcher: action="), std::string::npos) << r.output;
  ExpectSameFile(before, Mark(keybinds));
  EXPECT_NE(r.output.find("[launcher] Settings not saved: " + keybinds + ": the file is read-only"), std::string::npos)
      << r.output;
}

// Started with --config from another folder, the launcher's Controller page
// changes the keybinds.ini beside the program, the file the game then reads:
// the key captured for player 1's A is in it, the next start loads it, and the
// working folder gets no keybinds.ini of its own.
TEST(ProgramRunConfig, WithConfigFromAnotherFolderTheLaunchersKeysAreTheGames) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  host_test::TempDir elsewhere;
  const std::string config = elsewhere / "config.ini";
  host_test::WriteFile(config, "[General]\nDisableFrameDelay = 1\n");
  p.StartIn(elsewhere.path(), elsewhere / "run.log");
  const char* script = "LNG_SCRIPT=wait:3;view:controller;wait:3;capbtn:4;wait:2;key:q;wait:3;quit";
  ProgramResult r = p.Start({"--launcher", "--config", config, TestRom("smoke.sfc")},
                            {"SDL_VIDEO_DRIVER=offscreen", script, NoLeakCheck()}, 60);
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_NE(r.output.find("launcher: action="), std::string::npos) << r.output;
  const std::string keybinds = p.dir() / "keybinds.ini";
  const std::string text = host_test::ReadFile(keybinds);
  const size_t player1 = text.find("[player1]\n"), player2 = text.find("[player2]\n");
  ASSERT_NE(player1, std::string::npos) << text;
  const size_t a = text.find("\na       = Q\n", player1);
  EXPECT_LT(a, player2) << text;
  EXPECT_FALSE(fs::exists(elsewhere / "keybinds.ini"));

  r = p.Start({"--no-launcher", "--config", config, TestRom("smoke.sfc")}, {"VELMORA_RUN_FRAMES=1"}, 60);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r, "[Keybinds] Loaded " + keybinds + "\n")) << r.output;
  EXPECT_EQ(host_test::ReadFile(keybinds), text) << "the game plays with the file as the launcher left it";
  EXPECT_FALSE(fs::exists(elsewhere / "keybinds.ini"));
}
