// The save, identity and Transfer Pak panels in a real window: a PlayStation
// game with a memory card in slot 1 (blocks 1, 2 and 15 in use), a Nintendo
// 64 game with a known cartridge in the first player's Transfer Pak and an
// empty pak in the second's, and a Nintendo DS game with an online name. Each run's script
// screenshots the dashboard and quits; the screenshots stay in the folder for
// a person to look at.
//
// Usage: launcher_save_panels_host <folder>   (on an X display, e.g. Xvfb)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "launcher/platform/window/launcher_front_end.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "tests/launcher/host_run.h"
#include "tests/launcher/ui/xvfb/scripted_host.h"

namespace {

HostRun run;

int inspect_card(const char*, LauncherMemcardInfo* out) {
  out->usable = 1;
  out->blocks[0] = out->blocks[1] = out->blocks[14] = 1;
  return 1;
}

int inspect_pak(const char* rom, const char*, LauncherTpakInfo* out) {
  if (!strstr(rom, "red.gb")) return 0;
  snprintf(out->title, sizeof out->title, "POCKET MONSTERS RED");
  snprintf(out->detail, sizeof out->detail, "Battery save");
  snprintf(out->id, sizeof out->id, "APAE");
  out->color = 1;
  return 1;
}

// One launcher run that screenshots its dashboard and quits.
void dashboard(const std::string& shot, RecompLauncherCGameDesc& desc, RecompLauncherCSettings& settings) {
  setenv("LNG_SCRIPT", ("wait:5;shot:" + shot + ";quit").c_str(), 1);
  char rom[256] = "";
  const RecompLauncherRunResult result =
      recomp_launcher_run_window("Launcher save panels host", &settings, &desc, ".", nullptr, rom, sizeof rom);
  run.check(result == kLauncherQuit, "the script's quit ends the launcher (" + shot + ")");
  check_launcher_screenshot(run, shot, "dashboard", 1100, 880);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = host_run_folder(argc, argv);
  if (dir.empty()) return 2;
  std::ofstream(dir + "/launcher-window.ini") << "logical_width=1100\nlogical_height=880\n";
  launcher_set_front_end(scripted_front_end);

  RecompLauncherCSettings psx{};
  RecompLauncherCGameDesc psx_desc{};
  psx_desc.title = "Brazenwing";
  psx_desc.system_label = "PLAYSTATION";
  psx_desc.memcard_inspect = inspect_card;
  const std::string card = dir + "/saves.mcd";
  std::ofstream(card) << "";
  snprintf(psx.memcard_path[0], sizeof psx.memcard_path[0], "%s", card.c_str());
  psx.memcard_enabled[0] = 1;
  psx.memcard_enabled[1] = 0;
  dashboard(dir + "/dashboard_psx.png", psx_desc, psx);

  RecompLauncherCSettings n64{};
  RecompLauncherCGameDesc n64_desc{};
  n64_desc.title = "Brazenwing";
  n64_desc.system_label = "NINTENDO 64";
  n64_desc.tpak_offered = 1;
  n64_desc.tpak_inspect = inspect_pak;
  snprintf(n64.tpak_rom[0], sizeof n64.tpak_rom[0], "%s/red.gb", dir.c_str());
  n64.tpak_override[1] = 1;
  dashboard(dir + "/dashboard_n64.png", n64_desc, n64);

  RecompLauncherCSettings nds{};
  RecompLauncherCGameDesc nds_desc{};
  nds_desc.title = "Brazenwing";
  nds_desc.system_label = "NINTENDO DS";
  nds_desc.identity_offered = 1;
  nds_desc.identity_note = "Other players see this name in lobbies and chat.";
  snprintf(nds.player_name, sizeof nds.player_name, "Wren");
  dashboard(dir + "/dashboard_nds.png", nds_desc, nds);
  printf("screenshots: %s/dashboard_psx.png %s/dashboard_n64.png %s/dashboard_nds.png\n", dir.c_str(), dir.c_str(),
         dir.c_str());
  return run.finish();
}
