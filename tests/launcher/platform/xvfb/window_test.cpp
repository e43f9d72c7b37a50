// The launcher window on an X server (Xvfb, Mesa's software GL, no window
// manager, so sizes are checked and positions are not): creation and placed
// sizes, the forced UI scale, the hidden test window, the title as UTF-8,
// SDL's lifetime, textures with a colour key, and the plain frame loop's
// screenshot through the launcher's real entry.
#include <SDL3/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/deps/sdl_env.h"
#include "launcher/platform/window/launcher_boot_timing.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/window/launcher_front_end.h"
#include "launcher/platform/window/launcher_platform.h"
#include "launcher/platform/window/launcher_theme.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "tests/host/test_files.h"

namespace {

// The plain loop, with the GL driver pinned first (for leak checks).
int pinned_plain_loop(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* t) {
  deps_pinGlDriver();
  return launcher_plain_frame_loop(p, m, t);
}

// Sets (or with null clears) an environment variable for the life of the record.
struct ScopedEnv {
  std::string name;
  ScopedEnv(const char* n, const char* value) : name(n) {
    if (value)
      setenv(n, value, 1);
    else
      unsetenv(n);
  }
  ~ScopedEnv() { unsetenv(name.c_str()); }
};

struct Window {
  LauncherPlatform p{};
  bool open;
  Window(int w, int h) {
    ::testing::internal::CaptureStderr();
    open = launcher_platform_open(&p, "Launcher test", w, h);
    opened_log = ::testing::internal::GetCapturedStderr();
    if (open) deps_pinGlDriver();
  }
  ~Window() { launcher_platform_close(&p); }
  void Size(int* w, int* h) const { SDL_GetWindowSize(p.window, w, h); }
  std::string opened_log;
};

}  // namespace

TEST(LauncherWindowX11, OpensWithAGl33CoreContext) {
  Window win(1100, 880);
  ASSERT_TRUE(win.open) << win.opened_log;
  EXPECT_EQ(win.opened_log.rfind("[launcher] SDL runtime 3.", 0), 0u) << win.opened_log;
  EXPECT_NE(win.p.gl_context, nullptr);
  EXPECT_GE(epoxy_gl_version(), 33);
  GLint profile = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
  EXPECT_TRUE(SDL_GetWindowFlags(win.p.window) & SDL_WINDOW_RESIZABLE);
  // The 1920 x 1080 screen holds 1100 x 880: the window has the logical size.
  int w, h;
  win.Size(&w, &h);
  EXPECT_EQ(w, 1100);
  EXPECT_EQ(h, 880);
  EXPECT_EQ(win.p.logical_width, 1100);
  EXPECT_EQ(win.p.logical_height, 880);
  EXPECT_EQ(win.p.pixel_width, 1100);
  EXPECT_EQ(win.p.pixel_height, 880);
  EXPECT_EQ(win.p.ui_scale, 1.f);
  EXPECT_EQ(win.p.coord_scale, 1.f);
  EXPECT_FALSE(win.p.quit_requested);
  launcher_platform_close(&win.p);
  EXPECT_EQ(win.p.window, nullptr);
  EXPECT_EQ(win.p.gl_context, nullptr);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);  // SDL shut down with the window
}

// The window is created at the size that fits the usable area; placing it
// then asks for the logical size cut to the area less its margin (the X
// server applies that asynchronously, seen after a sync).
TEST(LauncherWindowX11, SizesForTheUsableArea) {
  struct Case {
    const char* bounds;
    int created_w, created_h;
    int placed_w, placed_h;
  } cases[] = {
      {"1280x720", 820, 656, 1100, 688},
      {"800x600", 670, 536, 768, 568},
      {"4000x3000", 1100, 880, 1100, 880},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bounds);
    ScopedEnv bounds("LNG_FORCE_USABLE_BOUNDS", c.bounds);
    Window win(1100, 880);
    ASSERT_TRUE(win.open) << win.opened_log;
    int w, h;
    win.Size(&w, &h);
    EXPECT_EQ(w, c.created_w);
    EXPECT_EQ(h, c.created_h);
    SDL_SyncWindow(win.p.window);
    launcher_platform_refresh_metrics(&win.p);
    EXPECT_EQ(win.p.logical_width, c.placed_w);
    EXPECT_EQ(win.p.logical_height, c.placed_h);
  }
}

TEST(LauncherWindowX11, ForcedScale) {
  Window win(800, 600);
  ASSERT_TRUE(win.open);
  struct Case {
    const char* value;
    float scale;
    int logical_w, logical_h;
  } cases[] = {
      {"1", 1.f, 800, 600},   {"0.5", 1.f, 800, 600}, {"4.5", 1.f, 800, 600}, {"2x", 1.f, 800, 600},
      {"", 1.f, 800, 600},    {"4", 4.f, 200, 150},   {"1.25", 1.25f, 640, 480}, {"3", 3.f, 266, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ScopedEnv scale("LNG_FORCE_SCALE", c.value);
    launcher_platform_refresh_metrics(&win.p);
    EXPECT_EQ(win.p.ui_scale, c.scale);
    EXPECT_EQ(win.p.logical_width, c.logical_w);
    EXPECT_EQ(win.p.logical_height, c.logical_h);
    EXPECT_EQ(win.p.pixel_width, 800);  // the window is in pixels: only the logical size shrinks
    EXPECT_FLOAT_EQ(win.p.coord_scale, 800.f / (float)c.logical_w);
  }
}

// Opened at a forced scale the window is made the scaled size, so the
// logical size is the one asked for.
TEST(LauncherWindowX11, OpensAtTheForcedScale) {
  ScopedEnv scale("LNG_FORCE_SCALE", "1.25");
  ScopedEnv bounds("LNG_FORCE_USABLE_BOUNDS", "4000x3000");
  Window win(800, 600);
  ASSERT_TRUE(win.open);
  SDL_SyncWindow(win.p.window);
  launcher_platform_refresh_metrics(&win.p);
  EXPECT_EQ(win.p.pixel_width, 1000);
  EXPECT_EQ(win.p.pixel_height, 750);
  EXPECT_EQ(win.p.logical_width, 800);
  EXPECT_EQ(win.p.logical_height, 600);
  EXPECT_FLOAT_EQ(win.p.coord_scale, 1.25f);
}

TEST(LauncherWindowX11, HiddenOnlyForScriptedTests) {
  {
    ScopedEnv hidden("LNG_TEST_HIDDEN", "");
    Window win(400, 300);
    ASSERT_TRUE(win.open);
    EXPECT_FALSE(SDL_GetWindowFlags(win.p.window) & SDL_WINDOW_HIDDEN);
  }
  ScopedEnv hidden("LNG_TEST_HIDDEN", "");
  ScopedEnv script("LNG_SCRIPT", "");
  Window win(400, 300);
  ASSERT_TRUE(win.open);
  EXPECT_TRUE(SDL_GetWindowFlags(win.p.window) & SDL_WINDOW_HIDDEN);
}

// A window manager shows the UTF-8 name of a window (_NET_WM_NAME) and falls
// back to the Latin-1 one (WM_NAME): the launcher's title, with its dash, is
// given as UTF-8 in both, and the program's character type is left as it was.
TEST(LauncherWindowX11, TitleReachesTheWindowSystemAsUtf8) {
  if (system("command -v xprop >/dev/null 2>&1") != 0) GTEST_SKIP() << "xprop (x11-utils) is not installed";
  const std::string before = setlocale(LC_CTYPE, nullptr);
  LauncherPlatform p{};
  ::testing::internal::CaptureStderr();
  const bool open = launcher_platform_open(&p, "Brazenwing \u2014 Launcher", 400, 300);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(open) << log;
  EXPECT_EQ(setlocale(LC_CTYPE, nullptr), before);
  const long long id = SDL_GetNumberProperty(SDL_GetWindowProperties(p.window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
  ASSERT_NE(id, 0);
  SDL_SyncWindow(p.window);
  const std::string command = "timeout 20 xprop -id " + std::to_string(id) + " _NET_WM_NAME WM_NAME 2>&1";
  std::string props;
  if (FILE* f = popen(command.c_str(), "r")) {
    char chunk[256];
    while (fgets(chunk, sizeof chunk, f)) props += chunk;
    pclose(f);
  }
  launcher_platform_close(&p);
  EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \"Brazenwing \u2014 Launcher\""), std::string::npos) << props;
  EXPECT_EQ(props.find("\\302"), std::string::npos) << "no name holds the UTF-8 bytes read as Latin-1: " << props;
}

TEST(LauncherWindowX11, SdlKeptForTheInGameLauncher) {
  recomp_launcher_set_preserve_sdl(1);
  {
    Window win(400, 300);
    ASSERT_TRUE(win.open);
  }
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  recomp_launcher_set_preserve_sdl(0);
  SDL_Quit();
}

// A picture whose first pixel is the key colour: with tolerance 0 only that
// exact colour goes transparent, with 24 also colours within 24 per channel.
TEST(LauncherWindowX11, ColourKeyedTextures) {
  Window win(320, 240);
  ASSERT_TRUE(win.open);
  TempDir dir;
  const unsigned char pixels[] = {
      100, 150, 200, 255,  // the key
      100, 150, 200, 255,  // the same colour
      124, 126, 224, 255,  // 24 off in every channel
      125, 150, 200, 255,  // 25 off in red
      100, 150, 200, 128,  // the key colour, half transparent
      0,   0,   0,   255,  // far off
  };
  const std::string path = dir.Path("keyed.png");
  ASSERT_TRUE(stbi_write_png(path.c_str(), 3, 2, 4, pixels, 12));
  struct Case {
    const char* name;
    int tolerance;  // -100: no key
    std::vector<int> alpha;
  } cases[] = {
      {"no key", -100, {255, 255, 255, 255, 128, 255}},
      {"tolerance 0", 0, {0, 0, 255, 255, 0, 255}},
      {"negative counts as 0", -5, {0, 0, 255, 255, 0, 255}},
      {"tolerance 24", 24, {0, 0, 0, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherTexture t = c.tolerance == -100 ? launcher_texture_load(path.c_str())
                                            : launcher_texture_load_colorkey(path.c_str(), c.tolerance);
    ASSERT_NE(t.id, 0u);
    EXPECT_EQ(t.width, 3);
    EXPECT_EQ(t.height, 2);
    std::vector<unsigned char> back(3 * 2 * 4);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    GLint filter = 0, wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(filter, GL_LINEAR);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    for (int i = 0; i < 6; i++) {
      EXPECT_EQ(back[(size_t)i * 4 + 3], c.alpha[(size_t)i]) << "pixel " << i;
      EXPECT_EQ(back[(size_t)i * 4], pixels[i * 4]) << "colours stay";
    }
    launcher_texture_free(&t);
    EXPECT_EQ(t.id, 0u);
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(LauncherWindowX11, MissingPictureGivesNoTexture) {
  Window win(320, 240);
  ASSERT_TRUE(win.open);
  LauncherTexture t = launcher_texture_load("/nonexistent/boxart.png");
  EXPECT_EQ(t.id, 0u);
  EXPECT_EQ(t.width, 0);
  EXPECT_EQ(launcher_texture_load_colorkey("", 24).id, 0u);
  launcher_texture_free(&t);
  launcher_texture_free(nullptr);
  EXPECT_EQ(t.id, 0u);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  launcher_platform_set_icon(&win.p, "/nonexistent/icon.png");  // nothing to set, nothing breaks
}

// Through the launcher's real entry, without a front end installed: the plain
// loop clears the window in the theme's background, plays the script
// (here a resize and a screenshot) and quits; the size file keeps the new size.
TEST(LauncherWindowX11, PlainLoopScreenshot) {
  TempDir dir;
  ScopedCwd cwd(dir.path);  // keybinds.ini is kept in the working directory
  const std::string shot = dir.Path("plain.png");
  const std::string config = dir.Path("config.ini");
  ScopedEnv script("LNG_SCRIPT", ("size:640x480;wait:1;shot:" + shot + ";quit").c_str());
  RecompLauncherCGameDesc desc{};
  desc.system_label = "SUPER NINTENDO";
  desc.theme_id = "n64";
  desc.config_path = config.c_str();
  launcher_set_front_end(pinned_plain_loop);
  ::testing::internal::CaptureStderr();
  RecompLauncherRunResult r = recomp_launcher_run_window("Plain", nullptr, &desc, ".", nullptr, nullptr, 0);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, kLauncherQuit);
  EXPECT_NE(log.find("[dbg] script: 4 commands\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[dbg] shot -> " + shot + " (640x480)\n"), std::string::npos) << log;
  int w = 0, h = 0, n = 0;
  unsigned char* png = stbi_load(shot.c_str(), &w, &h, &n, 0);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(n, 3);
  const LauncherTheme theme = launcher_theme_n64();
  const unsigned char want[3] = {(unsigned char)(theme.bg.r * 255 + 0.5f), (unsigned char)(theme.bg.g * 255 + 0.5f),
                                 (unsigned char)(theme.bg.b * 255 + 0.5f)};
  for (int i : {0, w * h / 2, w * h - 1})
    for (int ch = 0; ch < 3; ch++) EXPECT_NEAR(png[i * 3 + ch], want[ch], 1) << "pixel " << i;
  stbi_image_free(png);
  EXPECT_EQ(dir.Read("launcher-window.ini"),
            "# Launcher dimensions in logical UI units.\nlogical_width=640\nlogical_height=480\n");
  EXPECT_FALSE(std::filesystem::exists(config));  // nothing changed: no settings written

  // The next run opens at the remembered size.
  ScopedEnv again("LNG_SCRIPT", ("shot:" + shot + ";quit").c_str());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(recomp_launcher_run_window("Plain", nullptr, &desc, ".", nullptr, nullptr, 0), kLauncherQuit);
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[dbg] shot -> " + shot + " (640x480)\n"), std::string::npos) << log;
  launcher_set_front_end(nullptr);
}

// The launcher opened from inside the game keeps the settings the game hands
// it: config.ini is not read (nor, with nothing changed, written); a launcher
// before the game reads it.
int s_volume_seen = -1;
int record_volume(LauncherPlatform*, LauncherModel* m, const LauncherTheme*) {
  s_volume_seen = m->settings.volume;
  return kLauncherActionQuit;
}

TEST(LauncherWindowX11, TheInGameLauncherDoesNotReadConfigIni) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  const std::string config = dir.Path("config.ini");
  const std::string text = "[Sound]\nVolume = 10\n";
  dir.Write("config.ini", text);
  launcher_set_front_end(record_volume);
  for (int in_game : {1, 0}) {
    SCOPED_TRACE(in_game);
    RecompLauncherCGameDesc desc{};
    desc.system_label = "SUPER NINTENDO";
    desc.config_path = config.c_str();
    desc.in_game = in_game;
    RecompLauncherCSettings settings{};
    settings.volume = 80;
    s_volume_seen = -1;
    ::testing::internal::CaptureStderr();
    recomp_launcher_run_window("In game", &settings, &desc, ".", nullptr, nullptr, 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(s_volume_seen, in_game ? 80 : 10);
    EXPECT_EQ(dir.Read("config.ini"), text);
  }
  launcher_set_front_end(nullptr);
}

// The stages of a run in order, with timing on (decided once per process:
// the run happens in a child of its own).
TEST(LauncherWindowX11, BootTimingMarks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  auto run = [&] {
    if (chdir(dir.path.c_str()) != 0) exit(2);  // the bindings' files of a game without a description go here
    setenv("LNG_BOOT_TIMING", "1", 1);
    setenv("LNG_SCRIPT", "quit", 1);
    launcher_set_front_end(pinned_plain_loop);
    recomp_launcher_run_window("Timed", nullptr, nullptr, ".", nullptr, nullptr, 0);
    exit(0);
  };
  const char* mark = "\\[boot-timing\\] \\+ *[0-9.]+ ms  total *[0-9.]+ ms  ";
  std::string pattern;
  for (const char* label : {"lum:run_window:enter", "lum:platform_open:begin", "lum:platform_open:window\\+gl_ready",
                            "lum:model\\+binds_ready", "lum:platform_closed"})
    pattern += std::string(mark) + label + "\n(.|\n)*";
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), pattern);
}
