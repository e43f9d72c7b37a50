// The window part of a launcher run: open the window, let the settings file
// override the host's settings, build the model and load its bindings, run
// the front end, keep the window size, close the window and write the
// changed settings keys.
#include <SDL3/SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/launcher_ini.h"
#include "launcher/platform/window/launcher_boot_timing.h"
#include "launcher/platform/window/launcher_debug.h"
#include "launcher/platform/window/launcher_front_end.h"
#include "launcher/platform/window/launcher_input.h"
#include "launcher/platform/window/launcher_platform.h"
#include "launcher/platform/window/launcher_session.h"
#include "launcher/platform/files/launcher_settings_file.h"
#include "launcher/platform/window/launcher_theme.h"

namespace {

LauncherFrontEndFn s_front_end = launcher_plain_frame_loop;

// A box over the launcher window; none where no one can see or close it
// (SDL's offscreen and dummy drivers), the terminal line all the same.
void launcher_settings_tell(SDL_Window* window, const char* title, const char* text) {
  fprintf(stderr, "[launcher] %s\n", text);
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, window);
}

// What the player must know of the save when the launcher closes: that it
// failed, or that it was written but another file overrides a change.
void launcher_settings_tell_saved(bool saved, SDL_Window* window) {
  char text[1400];
  std::string unsaved = saved ? "" : launcher_settings_save_problem();
  // The bindings are written as they are made; a change the file refused
  // (read-only, say) is told here with the settings, once.
  for (const std::string& bindings : launcher_ini_write_problems())
    if (unsaved.find(bindings) == std::string::npos) unsaved += (unsaved.empty() ? "" : "; ") + bindings;
  if (!unsaved.empty()) {
    snprintf(text, sizeof text, "Settings not saved: %s", unsaved.c_str());
    launcher_settings_tell(window, "Settings not saved", text);
  }
  if (saved && launcher_settings_save_note()[0]) {
    snprintf(text, sizeof text, "Settings saved, but overridden at the next start: %s",
             launcher_settings_save_note());
    launcher_settings_tell(window, "Settings overridden", text);
  }
}

}  // namespace

void launcher_set_front_end(LauncherFrontEndFn run) { s_front_end = run ? run : launcher_plain_frame_loop; }

int launcher_plain_frame_loop(LauncherPlatform* p, LauncherModel* model, const LauncherTheme* theme) {
  launcher_debug_init();
  while (model->action == kLauncherActionNone && !p->quit_requested) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 16)) {
      do {
        if (e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) p->quit_requested = true;
      } while (SDL_PollEvent(&e));
    }
    launcher_platform_refresh_metrics(p);
    glViewport(0, 0, p->pixel_width, p->pixel_height);
    glClearColor(theme->bg.r, theme->bg.g, theme->bg.b, theme->bg.a);
    glClear(GL_COLOR_BUFFER_BIT);
    launcher_debug_step(p, model);
    launcher_platform_present(p);
  }
  if (model->action == kLauncherActionNone) model->action = kLauncherActionQuit;
  return model->action;
}

int launcher_window_session(LauncherSession* s) {
  LauncherPlatform platform{};
  if (!launcher_platform_open(&platform, s->title, s->width, s->height)) return -1;
  const RecompLauncherCGameDesc* desc = s->desc;
  launcher_platform_set_icon(&platform, desc ? desc->icon_path : nullptr);
  // Inside a running game the game's own settings stand; the file is not read.
  if (!(desc && desc->in_game)) launcher_settings_load(s->settings, desc);
  std::unique_ptr<RecompLauncherCSettings> loaded(
      s->settings ? new RecompLauncherCSettings(*s->settings) : new RecompLauncherCSettings{});
  LauncherModel* model = s->model;
  launcher_model_init(model, s->settings, desc, s->rom);
  model->settings_supported = launcher_settings_supported(desc);
  launcher_ini_forget_write_problem();
  launcher_binds_load(model, desc ? desc->config_path : nullptr, desc ? desc->keybinds_path : nullptr);
  // What this run changes is measured against the settings it started with.
  std::unique_ptr<RecompLauncherCSettings> baseline(new RecompLauncherCSettings(model->settings));
  launcher_boot_timing_mark("lum:model+binds_ready");

  const LauncherTheme theme = launcher_theme_for_desc(desc);
  const int action = s_front_end(&platform, model, &theme);
  // No pad may stay open past the window: SDL may shut down with it.
  launcher_input_shutdown();

  if (s->size_file) launcher_window_size_save(s->size_file, platform.logical_width, platform.logical_height);
  // Saved while the window is still open, so the player learns of a change
  // that will not be there next time before the launcher goes.
  launcher_settings_tell_saved(launcher_settings_save(&model->settings, baseline.get(), desc), platform.window);
  if (s->settings) launcher_settings_keep_untouched(&model->settings, baseline.get(), loaded.get(), desc);
  launcher_platform_close(&platform);
  launcher_boot_timing_mark("lum:platform_closed");
  return action;
}
