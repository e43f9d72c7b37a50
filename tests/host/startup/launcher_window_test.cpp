#include <SDL3/SDL_keycode.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/window/launcher_front_end.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "tests/deps/sdl_env.h"
#include "tests/host/test_files.h"

namespace {

// Sets an environment variable for the life of the record.
struct ScopedEnv {
  const char* name;
  ScopedEnv(const char* n, const char* value) : name(n) { setenv(n, value, 1); }
  ~ScopedEnv() { unsetenv(name); }
};

}  // namespace

// The host's real launcher entry. A video driver without GL gives no window:
// the run answers "no window" and leaves the ROM buffer as the host gave it.
TEST(LauncherWindow, WithoutGlAnswersNoWindow) {
  ScopedEnv driver("SDL_VIDEO_DRIVER", "dummy");
  char rom[64] = "kept";
  EXPECT_EQ(recomp_launcher_run_window("Brazenwing \xE2\x80\x94 Launcher", nullptr, nullptr, ".", "/r/a.sfc", rom,
                                       sizeof rom),
            kLauncherNoWindow);
  EXPECT_STREQ(rom, "kept");
  char exe[16];
  EXPECT_EQ(recomp_launcher_relaunch_exe(exe, sizeof exe), 0);
}

// With a window (SDL's offscreen driver), a script that quits ends the run
// with "quit".
TEST(LauncherWindow, ScriptedQuitEndsTheRun) {
  ScopedEnv driver("SDL_VIDEO_DRIVER", "offscreen");
  ScopedEnv script("LNG_SCRIPT", "quit");
  TempDir dir;
  ScopedCwd cwd(dir.path);  // the bindings' files of a game without a description go here
  launcher_set_front_end([](LauncherPlatform* p, LauncherModel* m, const LauncherTheme* t) {
    deps_pinGlDriver();  // Mesa's lifetime allocations stay reachable for leak checks
    return launcher_plain_frame_loop(p, m, t);
  });
  char rom[64] = "kept";
  EXPECT_EQ(recomp_launcher_run_window("Launcher", nullptr, nullptr, ".", "/r/a.sfc", rom, sizeof rom), kLauncherQuit);
  launcher_set_front_end(nullptr);
  EXPECT_STREQ(rom, "kept");
}

// A change the settings file cannot take (here a config.ini made read-only by
// its mode) is said while the launcher still stands, and the file is kept; one
// that is saved but another file overrides is said as such.
TEST(LauncherWindow, ASettingNotSavedIsSaidOnClosing) {
  ScopedEnv driver("SDL_VIDEO_DRIVER", "offscreen");
  TempDir dir;
  ScopedCwd cwd(dir.path);
  const std::string config = dir.Write("config.ini", "[Sound]\nVolume = 100\n");
  chmod(config.c_str(), 0444);
  RecompLauncherCGameDesc desc{};
  desc.system_label = "SUPER NINTENDO";
  desc.config_path = config.c_str();
  static RecompLauncherCSettings settings;
  settings = RecompLauncherCSettings{};
  settings.volume = 100;
  launcher_set_front_end([](LauncherPlatform*, LauncherModel* m, const LauncherTheme*) {
    deps_pinGlDriver();
    m->settings.volume = 40;  // the player turns the sound down and closes
    return (int)kLauncherActionQuit;
  });
  char rom[64] = "";
  ::testing::internal::CaptureStderr();
  const uint32_t result = recomp_launcher_run_window("Launcher", &settings, &desc, ".", nullptr, rom, sizeof rom);
  const std::string said = ::testing::internal::GetCapturedStderr();
  launcher_set_front_end(nullptr);
  EXPECT_EQ(result, kLauncherQuit);
  EXPECT_NE(said.find("[launcher] Settings not saved: " + config + ": the file is read-only"), std::string::npos)
      << said;
  EXPECT_EQ(TempDir::ReadFile(config), "[Sound]\nVolume = 100\n");
  EXPECT_EQ(settings.volume, 40) << "the game still plays with the setting chosen";

  // A change config.local.ini overrides is saved, and said to be overridden.
  chmod(config.c_str(), 0644);
  dir.Write("config.local.ini", "[Sound]\nVolume = 100\n");
  settings = RecompLauncherCSettings{};
  settings.volume = 100;
  launcher_set_front_end([](LauncherPlatform*, LauncherModel* m, const LauncherTheme*) {
    deps_pinGlDriver();
    m->settings.volume = 40;
    return (int)kLauncherActionQuit;
  });
  ::testing::internal::CaptureStderr();
  recomp_launcher_run_window("Launcher", &settings, &desc, ".", nullptr, rom, sizeof rom);
  const std::string overridden = ::testing::internal::GetCapturedStderr();
  launcher_set_front_end(nullptr);
  EXPECT_NE(overridden.find("[launcher] Settings saved, but overridden at the next start: Volume is set in "
                            "config.local.ini, which overrides " + config + "\n"),
            std::string::npos)
      << overridden;
  EXPECT_EQ(overridden.find("not saved"), std::string::npos) << overridden;
  EXPECT_EQ(TempDir::ReadFile(config), "[Sound]\nVolume = 40\n");
}

// The bindings are written as they are made (a hotkey and a pad button here)
// and keep the settings' rules: a CR LF config.ini stays CR LF, and one made
// read-only by its mode (as root too) is kept, the same file with the same
// bytes, the refusal said once as the launcher closes.
TEST(LauncherWindow, BindingsKeepTheFilesLineEndsAndAReadOnlyFile) {
  ScopedEnv driver("SDL_VIDEO_DRIVER", "offscreen");
  const struct {
    const char* what;
    mode_t mode;
    const char* after;  // null: kept as it was
    const char* label;  // the hotkey's label after the change
  } cases[] = {
      {"CR LF", 0644,
       "[Sound]\r\nVolume = 100\r\n\r\n[KeyMap]\r\nPause = F5\r\n\r\n[GamepadMap]\r\n"
       "Controls = A, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\r\n",
       "F5"},
      {"read-only", 0444, nullptr, "Shift+P"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ScopedCwd cwd(dir.path);
    const std::string before = "[Sound]\r\nVolume = 100\r\n";
    const std::string config = dir.Write("config.ini", before);
    chmod(config.c_str(), c.mode);
    struct stat old_file {};
    ASSERT_EQ(stat(config.c_str(), &old_file), 0);
    RecompLauncherCGameDesc desc{};
    desc.system_label = "SUPER NINTENDO";
    desc.config_path = config.c_str();
    static RecompLauncherCSettings settings;
    settings = RecompLauncherCSettings{};
    settings.volume = 100;
    static std::string label;
    launcher_set_front_end([](LauncherPlatform*, LauncherModel* m, const LauncherTheme*) {
      deps_pinGlDriver();
      launcher_binds_set_hotkey(m, 2, SDLK_F5, 0);       // Pause
      launcher_binds_set_pad_button(m, 1, 0, 1, 0, 0);  // Up on the south button
      label = m->labels.hotkey[2];
      return (int)kLauncherActionQuit;
    });
    char rom[64] = "";
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    recomp_launcher_run_window("Launcher", &settings, &desc, ".", nullptr, rom, sizeof rom);
    ::testing::internal::GetCapturedStdout();
    const std::string said = ::testing::internal::GetCapturedStderr();
    launcher_set_front_end(nullptr);
    EXPECT_EQ(label, c.label) << "the label shows what the file holds";
    const std::string told = "[launcher] Settings not saved: " + config + ": the file is read-only";
    if (c.after) {
      EXPECT_EQ(TempDir::ReadFile(config), c.after);
      EXPECT_EQ(said.find(told), std::string::npos) << said;
      continue;
    }
    EXPECT_EQ(TempDir::ReadFile(config), before);
    struct stat now {};
    ASSERT_EQ(stat(config.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, old_file.st_ino);
    EXPECT_EQ(now.st_mode & 07777, 0444u);
    const size_t at = said.find(told);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(told, at + 1), std::string::npos) << "said once: " << said;
  }
}
