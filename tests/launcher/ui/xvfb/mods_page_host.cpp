// The Mods page in a real window over the real mods runtime: a game host
// puts two packages into a fresh mods folder (one of them with a feature that
// is on by default and lacks its required file, so it needs attention),
// opens the launcher with the runtime's provider, and an LNG_SCRIPT opens the
// Mods page, screenshots the Features view, switches to the Installed
// packages view and screenshots it, then searches the features and
// screenshots the result. The packages view and the narrowed list must each
// differ from the Features view. The screenshots stay in the folder for a
// person to look at.
//
// Usage: launcher_mods_page_host <folder>   (on an X display, e.g. Xvfb)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/platform/window/launcher_front_end.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "mods/launcher_mod_provider.h"
#include "mods/mod_runtime_services.h"
#include "tests/launcher/host_run.h"
#include "tests/launcher/ui/xvfb/scripted_host.h"

namespace {

HostRun run;

constexpr char kGameId[] = "brazenwing.us";
constexpr char kRomSha256[] = "3dadfccb8d297f5301391a1928adf9020572014b69f78b2f031f34da450b6ff2";

void write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

std::string target() {
  return std::string("[[target]]\ngame_id = \"") + kGameId + "\"\nrom_sha256 = \"" + kRomSha256 + "\"\n";
}

void write_packages(const std::string& mods) {
  write(mods + "/packages/aurora.skies/1.2.0/manifest.toml",
        "format_version = 1\nid = \"aurora.skies\"\nversion = \"1.2.0\"\nname = \"Aurora Skies\"\n"
        "author = \"Ines Ortega\"\ndescription = \"Brighter skies over every stage, with a gentle fade at dawn.\"\n"
        "license = \"CC-BY-4.0\"\n" + target() +
        "[[feature]]\nid = \"palette\"\nname = \"Sky palette\"\ngroup = \"Look\"\ndefault_enabled = true\n"
        "description = \"Tints the sky of every stage. Needs a donor picture to take its colours from.\"\n"
        "[[feature]]\nid = \"clouds\"\nname = \"Cloud layer\"\ngroup = \"Look\"\n"
        "description = \"Adds a slow cloud layer behind the stages.\"\n"
        "[[option]]\nfeature = \"palette\"\nid = \"strength\"\nlabel = \"Strength\"\ntype = \"integer\"\n"
        "default = 6\nmin = 0\nmax = 12\nstep = 3\ndescription = \"How strong the tint is.\"\n"
        "[[option]]\nfeature = \"palette\"\nid = \"mode\"\nlabel = \"Time of day\"\ntype = \"choice\"\n"
        "default = \"dawn\"\n[[option.choice]]\nvalue = \"dawn\"\nlabel = \"Dawn\"\n"
        "[[option.choice]]\nvalue = \"dusk\"\nlabel = \"Dusk\"\n"
        "[[option]]\nfeature = \"palette\"\nid = \"fade\"\nlabel = \"Fade in\"\ndefault = true\n"
        "[[resource]]\nfeature = \"palette\"\nid = \"donor\"\nlabel = \"Donor picture\"\n"
        "description = \"A PNG whose colours the sky takes.\"\nfile_patterns = \"*.png\"\n"
        "file_description = \"Picture\"\n"
        "[[resource]]\nfeature = \"palette\"\nid = \"extra\"\nlabel = \"Extra folder\"\nformat = \"folder\"\n"
        "required = false\n");
  write(mods + "/packages/wren.tweaks/2.0.1/manifest.toml",
        "format_version = 1\nid = \"wren.tweaks\"\nversion = \"2.0.1\"\nname = \"Gameplay Tweaks\"\n"
        "author = \"Wren\"\ndescription = \"Small changes to how a run plays.\"\n" + target() +
        "[[feature]]\nid = \"lives\"\nname = \"Extra lives\"\ngroup = \"Gameplay\"\n"
        "description = \"Start every run with five lives.\"\n"
        "[[feature]]\nid = \"timer\"\nname = \"Relaxed timer\"\ngroup = \"Gameplay\"\n"
        "[[feature]]\nid = \"hud\"\nname = \"Compact HUD\"\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = host_run_folder(argc, argv);
  if (dir.empty()) return 2;
  std::ofstream(dir + "/launcher-window.ini") << "logical_width=1100\nlogical_height=880\n";
  const std::string mods = dir + "/mods";
  write_packages(mods);
  if (!snes_mod_runtime_initialize_c(mods.c_str(), kGameId, kRomSha256)) {
    fprintf(stderr, "mods runtime: %s\n", snes_mod_runtime_last_error_c());
    return 1;
  }
  const RecompLauncherCModProvider* provider = snes_mod_runtime_launcher_provider_c();

  const std::string features = dir + "/mods_features.png", packages = dir + "/mods_packages.png",
                    search = dir + "/mods_search.png";
  // The Mods button of the header; "Installed packages" is the second radio
  // button under the navigation; the search field follows "Disable all".
  const std::string script = "wait:3;click:1020,47;wait:4;shot:" + features + ";click:220,149;wait:4;shot:" + packages +
                             ";click:80,149;wait:3;click:450,199;wait:2;text:tweak;wait:4;shot:" + search + ";quit";
  setenv("LNG_SCRIPT", script.c_str(), 1);
  launcher_set_front_end(scripted_front_end);

  RecompLauncherCSettings settings{};
  RecompLauncherCGameDesc desc{};
  desc.title = "Brazenwing";
  desc.system_label = "SUPER NINTENDO";
  desc.mod_provider = provider;
  char rom[256] = "";
  const RecompLauncherRunResult result =
      recomp_launcher_run_window("Launcher mods page host", &settings, &desc, ".", nullptr, rom, sizeof rom);
  run.check(result == kLauncherQuit, "the script's quit ends the launcher");
  check_launcher_screenshot(run, features, "features view", 1100, 880);
  check_launcher_screenshot(run, packages, "installed packages view", 1100, 880);
  check_launcher_screenshot(run, search, "feature search", 1100, 880);
  const LauncherShot a = load_launcher_shot(features), b = load_launcher_shot(packages), c = load_launcher_shot(search);
  run.check(launcher_shots_differ(a, b, 24, 230, 1076, 760) > 0.1, "Installed packages is another view than Features");
  run.check(launcher_shots_differ(a, c, 24, 230, 354, 760) > 0.05, "the search leaves the Look group out of the list");
  RecompLauncherCModFeature f{};
  bool palette_on = false;
  for (int i = 0; i < provider->feature_count(nullptr); i++)
    if (provider->feature_get(nullptr, i, &f) && std::string(f.feature_id) == "palette") palette_on = f.enabled;
  run.check(palette_on, "looking around changed no switch");
  snes_mod_runtime_initialize_c(nullptr, nullptr, nullptr);
  printf("screenshots: %s %s %s\n", features.c_str(), packages.c_str(), search.c_str());
  return run.finish();
}
