// The game panel, the built-in file browser and every page of the first-run
// setup wizard in a real window, driven by the launcher's script and
// screenshotted for a person to look at (the pictures stay in the folder):
//
// 1. A game's dashboard with its ROM, region and save row: game_panel.png.
//    With no dialog program on PATH the panel offers the built-in browser;
//    its modal: file_browser.png.
// 2. A setup build whose toolchain is missing: the toolchain page
//    (wizard_toolchain.png), the zip choice once automatic download is off
//    (wizard_toolchain_zip.png), the install job's progress modal
//    (wizard_progress_toolchain.png), the media page (wizard_media.png), the
//    built-in browser inside the wizard (wizard_browser.png), the media page
//    with the ROM typed into it (wizard_media_rom.png), and the generate
//    job's progress (wizard_progress_generate.png); generate, the chained
//    rebuild and the relaunch then end the run with the relaunch result.
//
// The fake jobs hold until the script has taken the screenshot of their
// progress, so every picture shows what it names.
//
// Usage: setup_wizard_host <folder>   (on an X display, e.g. Xvfb)
#include <stb_image.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "launcher/platform/window/launcher_front_end.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "launcher/ui/shell/front_end.h"
#include "platform/process.h"
#include "tests/deps/sdl_env.h"
#include "tests/launcher/host_run.h"
#include "tests/launcher/ui/setup/setup_desc.h"

namespace {

HostRun run;
std::string dir;
std::string generated_rom;
int rebuilds;

void check(bool ok, const std::string& what) { run.check(ok, what); }

int front_end(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
  deps_pinGlDriver();
  return launcher_backend_run(p, m, theme);
}

// Waits (up to 30 s) until the script has taken that screenshot.
void hold_until_shot(const char* name) {
  const std::string path = dir + "/" + name;
  for (int i = 0; i < 3000 && !std::filesystem::exists(path); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

int toolchain_ready_flag;
int fake_ready() { return toolchain_ready_flag; }
int fake_ensure(int, const char*, char*, int, RecompLauncherProgressFn progress, void* ctx) {
  progress(ctx, 0.35f, "Unpacking toolchain\u2026");
  hold_until_shot("wizard_progress_toolchain.png");
  toolchain_ready_flag = 1;
  return 1;
}
int fake_generate(const char* rom, char* out, int out_size, char*, int, RecompLauncherProgressFn progress, void* ctx) {
  generated_rom = rom;
  progress(ctx, 0.5f, "Translating bank 00\u2026");
  hold_until_shot("wizard_progress_generate.png");
  snprintf(out, (size_t)out_size, "%s", rom);
  return 1;
}
int fake_rebuild(const char*, char* out, int out_size, char*, int, RecompLauncherProgressFn, void*) {
  rebuilds++;
  snprintf(out, (size_t)out_size, "%s/build/brazenwing", dir.c_str());
  return 1;
}

// A screenshot of the window's size with the launcher drawn over its background.
void check_shot(const std::string& name, const char* what) {
  int w = 0, h = 0, channels = 0;
  unsigned char* png = stbi_load((dir + "/" + name).c_str(), &w, &h, &channels, 3);
  check(png != nullptr, std::string(what) + ": " + name + " was taken");
  if (!png) return;
  std::set<int> colours;
  for (int i = 0; i < w * h; i++) colours.insert(png[i * 3] << 16 | png[i * 3 + 1] << 8 | png[i * 3 + 2]);
  check(w == 1100 && h == 880 && colours.size() > 50, std::string(what) + ": " + name + " shows the launcher");
  stbi_image_free(png);
}

RecompLauncherRunResult run_launcher(RecompLauncherCGameDesc* desc, const char* rom, const std::string& script) {
  setenv("LNG_SCRIPT", script.c_str(), 1);
  RecompLauncherCSettings settings{};
  char out[512] = "";
  return recomp_launcher_run_window("Setup wizard host", &settings, desc, ".", rom, out, sizeof out);
}

}  // namespace

int main(int argc, char** argv) {
  dir = host_run_folder(argc, argv);
  if (dir.empty()) return 2;
  std::ofstream(dir + "/launcher-window.ini") << "logical_width=1100\nlogical_height=880\n";
  launcher_set_front_end(front_end);
  // Sidecars "beside the executable" go to the run's folder too.
  platform_exe_path_override((dir + "/bin/setup_wizard_host").c_str());
  // No dialog program: the built-in browser serves every pick.
  std::filesystem::create_directories(dir + "/empty-path");
  setenv("PATH", (dir + "/empty-path").c_str(), 1);
  setenv("HOME", dir.c_str(), 1);
  const std::string rom = dir + "/Brazenwing (USA).sfc";
  std::ofstream(rom, std::ios::binary) << std::string(0x100000, '\x5a');

  // 1. The game panel, and the built-in browser it opens.
  RecompLauncherCGameDesc game{};
  game.title = "Brazenwing";
  game.subtitle = "(USA)";
  game.system_label = "SUPER NINTENDO";
  game.config_path = "config.ini";
  const std::string sram = dir + "/Brazenwing (USA).srm";
  std::ofstream(sram) << std::string(0x2000, '\0');
  game.sram_path = sram.c_str();
  game.password_text_path = "password.txt";
  game.password_aux_a = "Password";
  std::ofstream(dir + "/password.txt") << "HAWK-7731\n";
  RecompLauncherRunResult r = run_launcher(
      &game, rom.c_str(),
      "wait:4;shot:" + dir + "/game_panel.png;click:200,482;wait:4;shot:" + dir + "/file_browser.png;quit");
  check(r == kLauncherQuit, "the dashboard run ends with the quit result");
  check_shot("game_panel.png", "the game panel");
  check_shot("file_browser.png", "the built-in browser");

  // 2. The setup wizard from a missing toolchain to the relaunch.
  RecompLauncherCGameDesc setup{};
  setup.title = "Brazenwing";
  setup.system_label = "SUPER NINTENDO";
  setup.config_path = "config.ini";
  describe_setup_build(&setup, {fake_ready, fake_ensure, fake_generate, fake_rebuild});
  std::filesystem::remove(dir + "/rom.cfg");  // the first run remembered its ROM
  auto shot = [](const char* name) { return "shot:" + dir + "/" + name + ";"; };
  const std::string script = "wait:4;" + shot("wizard_toolchain.png") +  //
                             "click:270,540;wait:4;" + shot("wizard_toolchain_zip.png") +
                             "click:270,458;wait:4;click:323,609;wait:4;" + shot("wizard_progress_toolchain.png") +
                             "wait:10;" + shot("wizard_media.png") +  //
                             "click:323,415;wait:4;" + shot("wizard_browser.png") +  //
                             "text:" + rom + ";wait:2;click:303,737;wait:4;" + shot("wizard_media_rom.png") +
                             "click:373,563;wait:4;" + shot("wizard_progress_generate.png") +
                             // The relaunch ends the run; the quit only ends a run gone astray.
                             "wait:600;quit";
  r = run_launcher(&setup, nullptr, script);
  check(r == kLauncherRelaunch, "the wizard's generate and rebuild end the run with the relaunch result (3)");
  check(generated_rom == rom, "the generator was given the typed ROM");
  check(rebuilds == 1, "the rebuild followed the generator");
  char relaunch[512] = "";
  check(recomp_launcher_relaunch_exe(relaunch, sizeof relaunch) == 1 && dir + "/build/brazenwing" == relaunch,
        "the launcher names the rebuilt executable to start");
  for (const char* name : {"wizard_toolchain.png", "wizard_toolchain_zip.png", "wizard_progress_toolchain.png",
                           "wizard_media.png", "wizard_browser.png", "wizard_media_rom.png",
                           "wizard_progress_generate.png"})
    check_shot(name, "the setup wizard");
  return run.finish();
}
