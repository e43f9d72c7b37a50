// The settings and controller panels in a real window, driven by the
// launcher's script: a game host with the video options of this game opens
// the launcher; the script opens the settings screen, picks the shipped
// shader preset from the "Shader" list by clicking it, and takes screenshots
// of the video panel, the dashboard's controller panel and the controller
// configuration view. The host then checks that the choice reached the
// settings block and config.ini, and that each screenshot shows the launcher.
// The screenshots stay in the folder for a person to look at.
//
// Usage: launcher_panels_host <folder>   (on an X display, e.g. Xvfb)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/platform/window/launcher_front_end.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "tests/launcher/host_run.h"
#include "tests/launcher/ui/xvfb/scripted_host.h"

namespace {

HostRun run;

void check(bool ok, const std::string& what) { run.check(ok, what); }

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = host_run_folder(argc, argv);
  if (dir.empty()) return 2;
  const std::string config = dir + "/config.ini";
  FILE* f = fopen(config.c_str(), "w");
  if (f) {
    fputs("; the game's settings\n[Graphics]\nOutputMethod = SDL\n", f);
    fclose(f);
  }
  f = fopen((dir + "/launcher-window.ini").c_str(), "w");
  if (f) {
    fputs("logical_width=1100\nlogical_height=880\n", f);
    fclose(f);
  }

  const std::string list = dir + "/shader_list.png", video = dir + "/video_panel.png",
                    controller = dir + "/controller_panel.png", view = dir + "/controller_config.png";
  // The shader list opens under its combo (the video card's sixth row); the
  // shipped preset is its second entry, after "None".
  const std::string script = "wait:3;view:settings;wait:3;click:196,417;wait:3;shot:" + list +
                             ";click:196,493;wait:3;shot:" + video + ";view:dashboard;wait:3;shot:" + controller +
                             ";view:controller;wait:3;shot:" + view + ";quit";
  setenv("LNG_SCRIPT", script.c_str(), 1);
  launcher_set_front_end(scripted_front_end);

  static const char* const kRenderers[] = {"Auto", "OpenGL", "Software"};
  RecompLauncherCSettings settings{};
  settings.window_scale = 3;
  settings.audio_freq = 32000;
  settings.volume = 80;
  settings.rewind_enabled = 1;
  settings.rewind_depth = 100;
  settings.rewind_interval = 15;
  settings.vsync = 1;
  settings.source[0] = 1;
  RecompLauncherCGameDesc desc{};
  desc.title = "Brazenwing";
  desc.subtitle = "(USA)";
  desc.system_label = "SUPER NINTENDO";
  desc.config_path = config.c_str();
  desc.player_count = 2;
  desc.renderer_offered = 1;
  desc.renderer_labels = kRenderers;
  desc.renderer_count = 3;
  desc.frame_blend_offered = desc.run_ahead_offered = desc.vsync_offered = 1;
  desc.rewind_offered = desc.shader_offered = 1;
  char rom[256] = "";
  const RecompLauncherRunResult result =
      recomp_launcher_run_window("Launcher panels host", &settings, &desc, ".", nullptr, rom, sizeof rom);

  check(result == kLauncherQuit, "the script's quit ends the launcher");
  check(std::string(settings.shader_path) == "assets/shaders/soft-scanlines.glslp",
        "the shipped preset chosen in the list is handed back (" + std::string(settings.shader_path) + ")");
  check(settings.output_method == 2 && settings.renderer_index == 1, "a shader switches the output to OpenGL");
  const std::string file = HostRun::read_file(config);
  check(file.find("Shader = assets/shaders/soft-scanlines.glslp\n") != std::string::npos,
        "config.ini names the preset");
  check(file.find("OutputMethod = OpenGL\n") != std::string::npos, "config.ini names the OpenGL output");
  check_launcher_screenshot(run, list, "open shader list", 1100, 880);
  check_launcher_screenshot(run, video, "video panel", 1100, 880);
  check_launcher_screenshot(run, controller, "controller panel", 1100, 880);
  check_launcher_screenshot(run, view, "controller configuration", 1100, 880);
  printf("screenshots: %s %s %s %s\n", list.c_str(), video.c_str(), controller.c_str(), view.c_str());
  return run.finish();
}
