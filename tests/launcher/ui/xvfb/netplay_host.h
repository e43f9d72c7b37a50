// What the scripted netplay hosts share: the launcher run in a real window
// for a game that offers netplay through the fake provider, with the player
// named "Ash".
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/platform/window/launcher_front_end.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "tests/launcher/fake_netplay.h"
#include "tests/launcher/ui/xvfb/scripted_host.h"

// Runs the LNG_SCRIPT `script` in a window named `title`, starting with the
// game's file `rom` (nullptr: none) and the launcher files of `config`.
inline RecompLauncherRunResult run_netplay_host(const char* title, FakeNetplay& fake, const std::string& config,
                                                const char* rom, const std::string& script) {
  setenv("LNG_SCRIPT", script.c_str(), 1);
  launcher_set_front_end(scripted_front_end);
  RecompLauncherCNetplayCallbacks table = fake.Table();
  RecompLauncherCSettings settings{};
  snprintf(settings.netplay_name, sizeof settings.netplay_name, "Ash");
  RecompLauncherCGameDesc desc{};
  desc.title = "Brazenwing";
  desc.system_label = "SUPER NINTENDO";
  desc.config_path = config.c_str();
  desc.netplay_enabled = 1;
  desc.netplay = &table;
  char out_rom[512] = "";
  return recomp_launcher_run_window(title, &settings, &desc, ".", rom, out_rom, sizeof out_rom);
}
