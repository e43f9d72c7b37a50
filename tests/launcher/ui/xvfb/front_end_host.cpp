// The launcher's real front end in a real window, driven by its script:
// a game host opens the launcher through its entry with the ImGui front end
// installed, and an LNG_SCRIPT takes a screenshot of the dashboard, ticks
// "Skip launcher on boot" and confirms the dialog from the keyboard, opens the
// settings page and screenshots it, resizes the window and quits. The host
// then checks what a person would find afterwards: the run ended with "quit",
// config.ini holds the changed setting, launcher-window.ini the new size,
// and both screenshots show the launcher drawn over its background. A second
// run opens the in-game launcher (over a running game, SDL kept alive) and
// closes it after a few frames: closing commits the mods and resumes the game.
// A third run shows the netplay mode page of a game with a netplay provider, whose
// signed-in player name holds colour emoji, and screenshots it: the name in
// the header shows the emoji in colour over the backdrop (when the colour
// emoji font is installed). The screenshots stay in the folder for a person
// to look at.
//
// Usage: launcher_front_end_host <folder>   (on an X display, e.g. Xvfb)
#include <stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "launcher/platform/emoji/emoji_render.h"
#include "launcher/platform/window/launcher_front_end.h"
#include "launcher/platform/window/launcher_theme.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "launcher/ui/shell/front_end.h"
#include "tests/deps/sdl_env.h"
#include "tests/launcher/fake_netplay.h"
#include "tests/launcher/host_run.h"
#include "tests/launcher/ui/xvfb/scripted_host.h"

namespace {

HostRun run;
int commits;
std::string committed_rom;

void check(bool ok, const std::string& what) { run.check(ok, what); }

std::string read_file(const std::string& path) { return HostRun::read_file(path); }

// A screenshot at the window's size that is mostly the theme's background
// with the launcher drawn over it, and the PLAY button at the bottom right.
void check_screenshot(const std::string& path, const char* what, int width, int height) {
  int w = 0, h = 0, channels = 0;
  unsigned char* png = stbi_load(path.c_str(), &w, &h, &channels, 3);
  check(png != nullptr, std::string("the ") + what + " screenshot exists");
  if (!png) return;
  check(w == width && h == height,
        std::string("the ") + what + " screenshot is " + std::to_string(width) + " x " + std::to_string(height));
  const LauncherTheme theme = launcher_theme_snes();
  std::set<int> colours;
  for (int i = 0; i < w * h; i++) colours.insert(png[i * 3] << 16 | png[i * 3 + 1] << 8 | png[i * 3 + 2]);
  check(colours.size() > 50, std::string("the ") + what + " shows text and panels, not a blank window");
  // The middle of PLAY (210 x 46 at the bottom right) is accent, not background.
  const unsigned char* play = png + ((size_t)(h - 24 - 1 - 46 / 2 - 16) * w + (size_t)(w - 24 - 105)) * 3;
  const int bg_b = (int)(theme.bg.b * 255 + 0.5f);
  check(abs(play[2] - bg_b) > 40, std::string("the ") + what + " has the PLAY button at the bottom right");
  stbi_image_free(png);
}

// Pixels of the grinning face's yellow in the header, a colour the theme
// never uses.
int yellow_header_pixels(const std::string& path) {
  int w = 0, h = 0, channels = 0;
  unsigned char* png = stbi_load(path.c_str(), &w, &h, &channels, 3);
  if (!png) return -1;
  int count = 0;
  for (int i = 0; i < w * std::min(h, 120); i++) {
    const unsigned char* p = png + (size_t)i * 3;
    count += p[0] > 200 && p[1] > 150 && p[2] < 90;
  }
  stbi_image_free(png);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = host_run_folder(argc, argv);
  if (dir.empty()) return 2;
  const std::string config = host_run_launcher_files(dir);

  const std::string dashboard = dir + "/dashboard.png", settings_shot = dir + "/settings.png";
  // The skip switch sits at the footer's left; its dialog opens with nothing
  // focused: Tab goes to "Cancel", Tab again to "Skip on Boot", Space presses.
  const std::string script = "wait:3;shot:" + dashboard +
                             ";click:40,817;wait:3;key:tab;wait:2;key:tab;wait:2;key:space;wait:3;"
                             "view:settings;wait:3;shot:" + settings_shot + ";size:1000x800;wait:2;quit";
  setenv("LNG_SCRIPT", script.c_str(), 1);
  launcher_set_front_end(scripted_front_end);

  RecompLauncherCSettings settings{};
  RecompLauncherCGameDesc desc{};
  desc.title = "Brazenwing";
  desc.system_label = "SUPER NINTENDO";
  desc.config_path = config.c_str();
  desc.renderer_offered = 1;
  char rom[256] = "";
  const RecompLauncherRunResult result =
      recomp_launcher_run_window("Launcher front end host", &settings, &desc, ".", nullptr, rom, sizeof rom);

  check(result == kLauncherQuit, "the script's quit ends the launcher with the quit result (1)");
  check(settings.skip_launcher == 1, "the confirmed switch is handed back to the host");
  check(read_file(config).find("SkipLauncher = 1\n") != std::string::npos, "config.ini holds SkipLauncher = 1");
  const std::string window = read_file(dir + "/launcher-window.ini");
  check(window.find("logical_width=1000\n") != std::string::npos &&
            window.find("logical_height=800\n") != std::string::npos,
        "launcher-window.ini holds the resized window");
  check_screenshot(dashboard, "dashboard", 1100, 880);
  check_screenshot(settings_shot, "settings page", 1100, 880);

  // The in-game launcher: no quit button of the script, the window closes by
  // the smoke-frame limit as it would by its close button.
  const std::string in_game = dir + "/in_game.png";
  setenv("LNG_SCRIPT", ("wait:3;shot:" + in_game + ";wait:1000").c_str(), 1);
  setenv("LNG_SMOKE_FRAMES", "12", 1);
  RecompLauncherCModProvider mods{};
  mods.commit = [](void*, const char* rom_path) {
    commits++;
    committed_rom = rom_path ? rom_path : "";
    return 1;
  };
  desc.in_game = 1;
  desc.mod_provider = &mods;
  const std::string game = dir + "/game.sfc";
  std::ofstream(game) << std::string(0x8000, 'g');
  recomp_launcher_set_preserve_sdl(1);
  const RecompLauncherRunResult resumed =
      recomp_launcher_run_window("Launcher front end host", &settings, &desc, ".", game.c_str(), rom, sizeof rom);
  recomp_launcher_set_preserve_sdl(0);
  unsetenv("LNG_SMOKE_FRAMES");
  check(resumed == kLauncherLaunch, "closing the in-game launcher resumes the game (result 0)");
  check(commits == 1 && committed_rom == game, "closing it committed the mods for the running game's ROM");
  check_screenshot(in_game, "in-game launcher", 1000, 800);  // the size the first run kept

  // Colour emoji in a player name on the netplay mode page.
  const std::string emoji = dir + "/emoji.png";
  setenv("LNG_SCRIPT", ("view:netplay_mode;wait:6;shot:" + emoji + ";quit").c_str(), 1);
  FakeNetplay netplay;
  netplay.signin_display_name = "Wing \xF0\x9F\x98\x80\xF0\x9F\x90\x89\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
  RecompLauncherCNetplayCallbacks table = netplay.Table();
  desc.in_game = 0;
  desc.mod_provider = nullptr;
  desc.netplay_enabled = 1;
  desc.netplay = &table;
  const RecompLauncherRunResult shown =
      recomp_launcher_run_window("Launcher front end host", &settings, &desc, ".", nullptr, rom, sizeof rom);
  check(shown == kLauncherQuit, "the netplay mode page run ends with quit");
  const int yellow = yellow_header_pixels(emoji);
  check(yellow >= 0, "the netplay mode page screenshot exists");
  if (recomp_emoji_backend_available())
    check(yellow > 30, "the player name's emoji are drawn in colour in the header");
  else
    printf("no colour emoji font: the name's emoji stay text\n");
  printf("screenshots: %s %s %s %s\n", dashboard.c_str(), settings_shot.c_str(), in_game.c_str(), emoji.c_str());
  return run.finish();
}
