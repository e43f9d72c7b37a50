/*
 * Covers the decisions the desktop host makes around start and restart: refusing an incomplete
 * descriptor, building titles, reading environment variables, opening the launcher or not,
 * correcting settings and composing the arguments of a restart. Most tests are tables of inputs
 * with expected results. The functions read globals such as g_game, g_config and g_relaunch as
 * well as the environment, so a test sets what it needs before the call and restores or clears
 * shared pointers afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/startup/desktop_host.h"
#include "host/startup/host_args.h"
#include "tests/host/host_test_util.h"
#include "runtime/core/frame/rtl_game.h"

TEST(DesktopMain, DescriptorWithoutNameOrGameInfoIsRefused) {
  static const RtlGameInfo info = {};
  DesktopGameHost no_name;
  no_name.game_info = &info;
  DesktopGameHost no_info;
  no_info.display_name = "Game";
  char arg0[] = "bw";
  char* argv[] = {arg0, nullptr};
  // A null descriptor, one without a name and one without game info must all end in status 2 with
  // the same message, before anything else is printed.
  const DesktopGameHost* descriptors[] = {nullptr, &no_name, &no_info};
  for (const DesktopGameHost* d : descriptors) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(velmora_desktop_main(d, 1, argv), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmora_desktop_main: descriptor needs display_name and game_info\n");
  }
}

TEST(DesktopMain, TitlesFromTheDescriptor) {
  // Null and empty titles mean the same: both give the text built from display_name, while a title
  // that is set is used as it stands.
  struct Case {
    const char* window;
    const char* launcher;
    const char* want_window;
    const char* want_launcher;
  } cases[] = {
      {nullptr, nullptr, "Game (Recompiled)", "Game \xE2\x80\x94 Launcher"},
      {"", "", "Game (Recompiled)", "Game \xE2\x80\x94 Launcher"},
      {"Game", "Pick", "Game", "Pick"},
  };
  for (const Case& c : cases) {
    DesktopGameHost d;
    d.display_name = "Game";
    d.window_title = c.window;
    d.launcher_title = c.launcher;
    char w[128], l[160];
    HostFormatTitles(&d, w, sizeof w, l, sizeof l);
    EXPECT_STREQ(w, c.want_window);
    EXPECT_STREQ(l, c.want_launcher);
  }
}

// The length argument counts digits, so 8 digits fill the 4 bytes of out. One digit fewer or more,
// a letter past f, a space, an empty string and null are all refused.
TEST(DesktopMain, HexDigestsParseOnlyWhenWhole) {
  u8 out[4];
  EXPECT_TRUE(HostParseHex("DEADbeef", 8, out));
  EXPECT_EQ(out[0], 0xDE);
  EXPECT_EQ(out[3], 0xEF);
  for (const char* bad : {"DEADbee", "DEADbeef0", "DEADbeeg", "DEAD bee", ""}) {
    EXPECT_FALSE(HostParseHex(bad, 8, out)) << bad;
  }
  EXPECT_FALSE(HostParseHex(nullptr, 8, out));
}

TEST(DesktopMain, EnvironmentLookupWithTheDescriptorPrefix) {
  DesktopGameHost d;
  d.display_name = "Game";
  d.env_prefix = "BW";
  // The descriptor is a local object, so the global must stop pointing at it before the test
  // returns.
  const DesktopGameHost* saved = g_game;
  g_game = &d;
  setenv("VELMORA_SCREENSHOT_DIR", "velmora", 1);
  setenv("BW_SCREENSHOT_DIR", "prefixed", 1);
  // An empty value counts as not set: SCREENSHOT_DIR comes from the VELMORA_ name, but PRESENT_LOG
  // falls through to the BW_ one.
  setenv("VELMORA_PRESENT_LOG", "", 1);
  setenv("BW_PRESENT_LOG", "prefixed", 1);
  unsetenv("VELMORA_STATE_TRACE");
  unsetenv("BW_STATE_TRACE");
  EXPECT_STREQ(HostGetenv("SCREENSHOT_DIR"), "velmora");
  EXPECT_STREQ(HostGetenv("PRESENT_LOG"), "prefixed");
  EXPECT_EQ(HostGetenv("STATE_TRACE"), nullptr);
  // With no prefix there is no second name to try, and the empty VELMORA_PRESENT_LOG gives null.
  d.env_prefix = "";
  EXPECT_EQ(HostGetenv("PRESENT_LOG"), nullptr);
  g_game = saved;
}

TEST(DesktopMain, LauncherDecision) {
  host_test::TempDir dir;
  std::string cached = dir / "cached.sfc";
  host_test::WriteFile(cached, "rom");
  unsetenv("VELMORA_NO_LAUNCHER");
  const char* saved_driver = getenv("SDL_VIDEO_DRIVER");
  // The value is copied because the pointer from getenv may no longer be valid once setenv changes
  // the variable.
  std::string saved = saved_driver ? saved_driver : "";
  // The table needs a driver that lets the launcher open; the last check shows that the dummy
  // driver keeps it closed.
  setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
  // The flags are what the command line gave, skip is the SkipLauncher setting and cache the
  // remembered ROM. A remembered ROM is used just when skip is set, the file can be read and
  // --launcher is absent.
  struct Case {
    const char* name;
    bool rom, launcher, no_launcher, script, paused, skip;
    const char* cache;
    int open, use_cached;
  } cases[] = {
      {"nothing given", false, false, false, false, false, false, nullptr, 1, 0},
      {"rom given", true, false, false, false, false, false, nullptr, 0, 0},
      {"rom with --launcher", true, true, false, false, false, false, nullptr, 1, 0},
      {"script wins over --launcher", false, true, false, true, false, false, nullptr, 0, 0},
      {"paused wins over --launcher", false, true, false, false, true, false, nullptr, 0, 0},
      {"--no-launcher", false, false, true, false, false, false, nullptr, 0, 0},
      {"SkipLauncher with a readable cache", false, false, false, false, false, true, "ok", 0, 1},
      {"SkipLauncher with an unreadable cache", false, false, false, false, false, true, "/nonexistent.sfc", 1, 0},
      {"SkipLauncher but --launcher", false, true, false, false, false, true, "ok", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostArgs a = {};
    a.rom = c.rom ? "/r.sfc" : nullptr;
    a.launcher = c.launcher;
    a.no_launcher = c.no_launcher;
    a.script = c.script ? "/s.txt" : nullptr;
    a.paused = c.paused;
    // The word ok stands for the temporary file, whose path is not known when the table is
    // written; other values are passed on unchanged.
    const char* cache = c.cache && std::string(c.cache) == "ok" ? cached.c_str() : c.cache;
    LauncherChoice got = HostDecideLauncher(&a, c.skip, cache);
    EXPECT_EQ(got.open, c.open);
    EXPECT_EQ(got.use_cached_rom, c.use_cached);
  }
  HostArgs plain = {};
  setenv("VELMORA_NO_LAUNCHER", "1", 1);
  EXPECT_EQ(HostDecideLauncher(&plain, false, nullptr).open, 0);
  unsetenv("VELMORA_NO_LAUNCHER");
  setenv("SDL_VIDEO_DRIVER", "dummy", 1);
  EXPECT_EQ(HostDecideLauncher(&plain, false, nullptr).open, 0);
  if (saved_driver) {
    setenv("SDL_VIDEO_DRIVER", saved.c_str(), 1);
  } else {
    unsetenv("SDL_VIDEO_DRIVER");
  }
}

TEST(DesktopMain, DebugPortRule) {
  // Hexadecimal and a leading zero are accepted, but the whole string must be a number from 1 to
  // 65535, so 80ab and a bare 0x fail.
  for (const char* ok : {"1", "65535", "0x10", "010", "8080"}) EXPECT_TRUE(HostDebugPortValid(ok)) << ok;
  for (const char* bad : {"0", "70000", "80ab", "-5", "", "0x"}) EXPECT_FALSE(HostDebugPortValid(bad)) << bad;
}

TEST(DesktopMain, SettingsBroughtIntoRange) {
  DesktopGameHost d;
  d.display_name = "Game";
  const DesktopGameHost* saved = g_game;
  g_game = &d;
  // Rates of 8000 and 49000 become 44100 while the limits 11025 and 48000 stay. Sample counts of 0
  // and 1000 become 2048, a channel count of 0 or 3 becomes 2, and scale 0 turns into 2 and 12
  // into 10.
  struct Case {
    int freq, channels, samples, scale;
    int want_freq, want_channels, want_samples, want_scale;
  } cases[] = {
      {8000, 2, 1000, 0, 44100, 2, 2048, 2},
      {48000, 1, 1024, 12, 48000, 1, 1024, 10},
      {11025, 3, 0, 3, 11025, 2, 2048, 3},
      {49000, 0, 512, 10, 44100, 2, 512, 10},
  };
  for (const Case& c : cases) {
    g_config.audio_freq = (u16)c.freq;
    g_config.audio_channels = (u8)c.channels;
    g_config.audio_samples = (u16)c.samples;
    g_config.window_scale = (u8)c.scale;
    HostApplySettings();
    EXPECT_EQ(g_config.audio_freq, c.want_freq);
    EXPECT_EQ(g_config.audio_channels, c.want_channels);
    EXPECT_EQ(g_config.audio_samples, c.want_samples);
    EXPECT_EQ(g_current_window_scale, c.want_scale);
  }
  g_config.new_renderer = true;
  g_config.no_sprite_limits = true;
  d.wide_frame = 1;
  g_frame_width = 400;
  HostApplySettings();
  EXPECT_EQ(g_ppu_render_flags, 9u);
  // The extra width is split between two sides: (400 - 256) / 2 = 72.
  EXPECT_EQ(g_ws_extra, 72);
  // The frame width is a global that ConfigReset is not relied on to restore, so it is set back by
  // hand.
  g_frame_width = 256;
  g_game = saved;
  ConfigReset();
}

TEST(DesktopMain, RestartArguments) {
  // The array must also hold the null after the last argument, which is read below as argv[n].
  const char* argv[kHostRelaunchArgsMax];
  snprintf(g_relaunch.rom_path, sizeof g_relaunch.rom_path, "/roms/a b.sfc");
  snprintf(g_relaunch.resume_state_path, sizeof g_relaunch.resume_state_path, "/saves/resume.sav");
  struct Case {
    const char* config;
    int saved;
    std::vector<std::string> want;
  } cases[] = {
      {nullptr, 0, {"/bin/bw", "--no-launcher", "--rom", "/roms/a b.sfc"}},
      {"/c.ini", 1,
       {"/bin/bw", "--no-launcher", "--config", "/c.ini", "--resume-state", "/saves/resume.sav", "--rom",
        "/roms/a b.sfc"}},
  };
  for (const Case& c : cases) {
    g_active_config_file = c.config;
    // The resume path is filled in for both rows, yet --resume-state appears just when this flag
    // says that a state was saved.
    g_relaunch.resume_state_saved = (u8)c.saved;
    int n = HostRelaunchArgs("/bin/bw", argv);
    // The words are copied into strings to be compared by text; the ROM path with a space must
    // stay one argument.
    std::vector<std::string> got(argv, argv + n);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(argv[n], nullptr);
  }
  g_active_config_file = nullptr;
  g_relaunch = {};
}
