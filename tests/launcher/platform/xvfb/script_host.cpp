// A small launcher host for the scripted end-to-end run: it installs a tiny
// Dear ImGui front end (a "Louder" button that sets the volume to 55 and a
// name field), opens the launcher through its real entry and plays an
// LNG_SCRIPT that clicks the button, types into the field, erases a letter,
// takes a screenshot and quits. It then checks what a person would see: the
// result is "quit", the changed volume is in config.ini, the field holds the
// typed text, and the screenshot exists at the window's logical size and
// shows the drawn widgets over the theme's background.
//
// Usage: launcher_script_host <folder>   (run on an X display, e.g. Xvfb)
#include <SDL3/SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/deps/sdl_env.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/window/launcher_debug.h"
#include "launcher/platform/window/launcher_front_end.h"
#include "launcher/platform/window/launcher_platform.h"
#include "launcher/platform/window/launcher_theme.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "tests/launcher/host_run.h"

namespace {

char g_name[64];
int g_frames;

int tiny_front_end(LauncherPlatform* p, LauncherModel* model, const LauncherTheme* theme) {
  deps_pinGlDriver();  // Mesa's lifetime allocations stay reachable for leak checks
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplSDL3_InitForOpenGL(p->window, p->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  launcher_debug_init();
  while (model->action == kLauncherActionNone && !p->quit_requested) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 16)) {
      do {
        if (e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) p->quit_requested = true;
        ImGui_ImplSDL3_ProcessEvent(&e);
      } while (SDL_PollEvent(&e));
    }
    launcher_platform_refresh_metrics(p);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2((float)p->logical_width, (float)p->logical_height));
    ImGui::Begin("tiny", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoBackground);
    if (ImGui::Button("Louder", ImVec2(200, 60))) model->settings.volume = 55;
    ImGui::SetNextItemWidth(200);
    ImGui::InputText("Name", g_name, sizeof g_name);
    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, p->pixel_width, p->pixel_height);
    glClearColor(theme->bg.r, theme->bg.g, theme->bg.b, theme->bg.a);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    launcher_debug_step(p, model);
    launcher_platform_present(p);
    g_frames++;
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  if (model->action == kLauncherActionNone) model->action = kLauncherActionQuit;
  return model->action;
}

HostRun run;

void check(bool ok, const char* what) { run.check(ok, what); }

}  // namespace

int main(int argc, char** argv) {
  // The folder is where the game's files (keybinds.ini) are kept.
  const std::string dir = host_run_folder(argc, argv);
  if (dir.empty()) return 2;
  const std::string config = dir + "/config.ini";
  const std::string shot = dir + "/launcher.png";
  std::ofstream(config) << "; the game's settings\n[Sound]\nVolume = 40\n";
  std::ofstream(dir + "/launcher-window.ini") << "logical_width=800\nlogical_height=600\n";

  const std::string script = "wait:2;click:100,38;wait:3;click:100,82;wait:3;text:hello;wait:2;key:backspace;wait:3;"
                             "shot:" + shot + ";quit";
  setenv("LNG_SCRIPT", script.c_str(), 1);
  launcher_set_front_end(tiny_front_end);

  RecompLauncherCSettings settings{};
  settings.volume = 70;  // the host's value; config.ini says 40
  RecompLauncherCGameDesc desc{};
  desc.title = "Script host";
  desc.system_label = "SUPER NINTENDO";
  desc.config_path = config.c_str();
  char rom[256] = "";
  RecompLauncherRunResult result =
      recomp_launcher_run_window("Launcher script host", &settings, &desc, ".", nullptr, rom, sizeof rom);

  check(result == kLauncherQuit, "the script's quit ends the launcher with result 1");
  check(g_frames > 10, "frames were drawn");
  check(settings.volume == 55, "the click on Louder reached the button (volume 55 handed back)");
  check(HostRun::read_file(config).find("Volume = 55\n") != std::string::npos, "config.ini holds the changed volume");
  check(std::string(g_name) == "hell", "typed text, less one backspace, is in the name field");

  int w = 0, h = 0, channels = 0;
  unsigned char* png = stbi_load(shot.c_str(), &w, &h, &channels, 3);
  check(png != nullptr, "the screenshot exists");
  check(w == 800 && h == 600, "the screenshot has the logical size 800 x 600");
  if (png) {
    const LauncherTheme theme = launcher_theme_snes();
    const int bg[3] = {(int)(theme.bg.r * 255 + 0.5f), (int)(theme.bg.g * 255 + 0.5f), (int)(theme.bg.b * 255 + 0.5f)};
    std::set<int> colours;
    long background = 0;
    for (int i = 0; i < w * h; i++) {
      const unsigned char* px = png + i * 3;
      colours.insert(px[0] << 16 | px[1] << 8 | px[2]);
      if (abs(px[0] - bg[0]) <= 1 && abs(px[1] - bg[1]) <= 1 && abs(px[2] - bg[2]) <= 1) background++;
    }
    const long drawn = (long)w * h - background;
    check(colours.size() >= 3 && drawn >= (long)w * h / 100, "the screenshot is not blank (the widgets show)");
    check(background > (long)w * h / 2, "most of it is the theme's background");
    const unsigned char* corner = png + (size_t)(h - 1) * w * 3 + (size_t)(w - 1) * 3;
    check(abs(corner[0] - bg[0]) <= 1 && abs(corner[2] - bg[2]) <= 1, "rows are top to bottom (widgets at the top)");
    const unsigned char* button = png + (size_t)38 * w * 3 + (size_t)100 * 3;
    check(abs(button[2] - bg[2]) > 8, "the button is drawn where it was clicked");
    stbi_image_free(png);
  }
  return run.finish();
}
