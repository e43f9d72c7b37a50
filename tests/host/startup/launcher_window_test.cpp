#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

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
