// The launcher's real front end in a real window, driven by its script:
// a game host opens the launcher through its entry with the ImGui front end
// installed, and an LNG_SCRIPT takes a screenshot of the dashboard, ticks
// "Skip launcher on boot" and confirms the dialog from the keyboard, opens the
// settings page and screenshots it, resizes the window and quits. The host
// then checks what a person would find afterwards: the run ended with "quit",
// config.ini holds the changed setting, launcher-window.ini the new size,
// and both screenshots show the launcher drawn over its background. The
// screenshots stay in the folder for a person to look at.
//
// Usage: launcher_front_end_host <folder>   (on an X display, e.g. Xvfb)
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "launcher/platform/launcher_front_end.h"
#include "launcher/platform/launcher_theme.h"
#include "launcher/platform/recomp_launcher.h"
#include "launcher/ui/front_end.h"

namespace {

int failures;

void check(bool ok, const std::string& what) {
  printf("%s: %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) failures++;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A screenshot at the window's size that is mostly the theme's background
// with the launcher drawn over it, and the PLAY button at the bottom right.
void check_screenshot(const std::string& path, const char* what) {
  int w = 0, h = 0, channels = 0;
  unsigned char* png = stbi_load(path.c_str(), &w, &h, &channels, 3);
  check(png != nullptr, std::string("the ") + what + " screenshot exists");
  if (!png) return;
  check(w == 1100 && h == 880, std::string("the ") + what + " screenshot is 1100 x 880");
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = std::filesystem::absolute(argv[1]).string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  const std::string config = dir + "/config.ini";
  std::ofstream(config) << "; the game's settings\n[General]\nSkipLauncher = 0\n";
  std::ofstream(dir + "/launcher-window.ini") << "logical_width=1100\nlogical_height=880\n";

  const std::string dashboard = dir + "/dashboard.png", settings_shot = dir + "/settings.png";
  // The skip switch sits at the footer's left; its dialog opens with nothing
  // focused: Tab goes to "Cancel", Tab again to "Skip on Boot", Space presses.
  const std::string script = "wait:3;shot:" + dashboard +
                             ";click:40,817;wait:3;key:tab;wait:2;key:tab;wait:2;key:space;wait:3;"
                             "view:settings;wait:3;shot:" + settings_shot + ";size:1000x800;wait:2;quit";
  setenv("LNG_SCRIPT", script.c_str(), 1);
  launcher_set_front_end(launcher_backend_run);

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
  check_screenshot(dashboard, "dashboard");
  check_screenshot(settings_shot, "settings page");
  printf("screenshots: %s %s\n", dashboard.c_str(), settings_shot.c_str());
  printf("%s\n", failures ? "FAILED" : "PASSED");
  return failures ? 1 : 0;
}
