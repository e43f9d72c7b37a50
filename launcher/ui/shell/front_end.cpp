/*
 * Runs the launcher's window with Dear ImGui on SDL3 and OpenGL, from setting up the context to
 * reporting which action was chosen. Each frame takes events, rebuilds the fonts when needed,
 * polls the pads, draws, lets the mods be prepared and presents. The loop ends when m->action or
 * p->quit_requested is set, except that a mod commit job under way keeps it going until the job is
 * joined. The order is open, frames, close, result, and the result still joins the job and may
 * commit mods itself.
 */
#include "launcher/ui/shell/front_end.h"

#include <SDL3/SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/ini_text.h"
#include "base/env_switch.h"
#include "launcher/model/bindings/launcher_binds_psx.h"
#include "launcher/model/bindings/launcher_binds_snes.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/media/launcher_model_media.h"
#include "launcher/platform/emoji/emoji_render.h"
#include "launcher/platform/window/launcher_boot_timing.h"
#include "launcher/platform/window/launcher_debug.h"
#include "launcher/platform/window/launcher_input.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/platform/netplay/recomp_moderation.h"
#include "launcher/ui/shell/crt_background.h"
#include "launcher/ui/shell/emoji_sprites.h"
#include "launcher/ui/shell/file_browser.h"
#include "launcher/ui/shell/main_view.h"
#include "launcher/ui/netplay/netplay_pages.h"
#include "launcher/ui/shell/panel_drawing.h"

LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark;
LauncherTexture g_cart[5];
LauncherTexture g_tpak, g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;
// Refilled by the poll in each frame, except while a mod commit runs; the 8 here is the limit
// passed to that poll.
LauncherPadInfo g_pads[8];
int g_pad_count = 0;
int s_automap_i = -1;

namespace {

// What free_pictures walks at closing; a picture loaded but not listed here would keep its
// texture.
LauncherTexture* const kPictures[] = {&g_boxart,   &g_pad,      &g_pad_analog,  &g_pad_digital, &g_brand,
                                      &g_wordmark, &g_cart[0],  &g_cart[1],     &g_cart[2],     &g_cart[3],
                                      &g_cart[4],  &g_tpak,     &g_verdict_ok,  &g_verdict_warn, &g_verdict_bad,
                                      &g_verdict_none, &g_memcard};

std::string img(const char* name) { return asset((std::string("assets/img/") + name).c_str()); }

LauncherTexture load(const std::string& path) { return launcher_texture_load(path.c_str()); }

// A pad picture without an alpha channel is colour-keyed on its first pixel.
LauncherTexture load_pad_picture(const std::string& path) {
  // The TGA header is 18 bytes and byte 16 holds the bits per pixel; 32 means an alpha channel is
  // there. A missing or shorter file takes the colour key route too.
  unsigned char header[18];
  FILE* f = OpenRegularFile(path.c_str(), "rb", nullptr, 0);
  const bool whole = f && fread(header, 1, sizeof header, f) == sizeof header;
  if (f) fclose(f);
  if (whole && header[16] == 32) return load(path);
  return launcher_texture_load_colorkey(path.c_str(), 24);
}

void load_pictures(const LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  const LauncherSystemProfile* profile = m->profile;
  g_boxart = load(d.boxart_path && d.boxart_path[0] ? asset(d.boxart_path) : img("boxart.tga"));
  g_pad = load_pad_picture(img(profile && profile->pad_image ? profile->pad_image : "pad.tga"));
  if (profile && profile->pad_image_analog) g_pad_analog = load(img(profile->pad_image_analog));
  if (profile && profile->pad_image_digital) g_pad_digital = load(img(profile->pad_image_digital));
  // A null brand_image means the default mark, an empty one means no brand picture at all.
  const char* brand = profile && profile->brand_image ? profile->brand_image : "brand_mark.tga";
  if (brand[0]) g_brand = load(img(brand));
  if (profile && profile->wordmark_image && profile->wordmark_image[0]) g_wordmark = load(img(profile->wordmark_image));
  if (launcher_model_pak_ports(m) > 0) {
    static const char* const kCarts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                          "cart_green.tga"};
    for (int i = 0; i < 5; i++) g_cart[i] = load(img(kCarts[i]));
    g_tpak = load(img("tpak_empty.tga"));
  }
  g_verdict_ok = load(img("verdict_ok.tga"));
  g_verdict_warn = load(img("verdict_warn.tga"));
  g_verdict_bad = load(img("verdict_bad.tga"));
  g_verdict_none = load(img("verdict_none.tga"));
  g_memcard = load(img("memcard.tga"));
  if (!recomp_emoji_flags_load(img("flags.png").c_str()))
    fprintf(stderr, "[lum] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

void free_pictures() {
  for (LauncherTexture* t : kPictures) launcher_texture_free(t);
}

bool forward_to_imgui(const SDL_Event* e) { return ImGui_ImplSDL3_ProcessEvent(e); }

// Where the window is in pixels and the UI in logical units, ImGui works in
// the logical size with the scale as the framebuffer scale.
void logical_size_correction(const LauncherPlatform* p) {
  if (!p->window || p->coord_scale == 1.f || p->logical_width <= 0 || p->logical_height <= 0) return;
  ImGuiIO& io = ImGui::GetIO();
  // A zero display size makes ImGui draw nothing while the window is minimised.
  if (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) {
    io.DisplaySize = ImVec2(0, 0);
    return;
  }
  // A logical size of 1280 x 720 with a scale of 1.5 gives ImGui's renderer a framebuffer of 1920
  // x 1080.
  io.DisplaySize = ImVec2((float)p->logical_width, (float)p->logical_height);
  io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
  const char* driver = SDL_GetCurrentVideoDriver();
  // On these drivers, matched by prefix, ImGui's SDL backend can itself report the global mouse
  // position in window coordinates, so the position is sent once more in logical units while the
  // window has the focus.
  static const char* const kGlobalMouse[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};
  bool global = false;
  for (const char* prefix : kGlobalMouse) global |= driver && strncmp(driver, prefix, strlen(prefix)) == 0;
  if (!global || SDL_GetKeyboardFocus() != p->window) return;
  float mx = 0, my = 0;
  int wx = 0, wy = 0;
  SDL_GetGlobalMouseState(&mx, &my);
  SDL_GetWindowPosition(p->window, &wx, &wy);
  io.AddMousePosEvent((mx - (float)wx) / p->coord_scale, (my - (float)wy) / p->coord_scale);
}

void draw_commit_screen(const LauncherFrontEnd* fe) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  draw_crt_background(vp->Pos, vp->Size);
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(420.f, 0.f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui_vec4(g_th.bg));
  ImGui::Begin("Preparing game##launch_commit", nullptr,
               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextUnformatted(launcher_i18n_text("Preparing your game..."));
  ImGui::ProgressBar(-1.f * (float)ImGui::GetTime(), ImVec2(-1.f, 12.f), "");
  ImGui::TextWrapped("%s", launcher_i18n_text(fe->prep.close_when_done
                                                  ? "Closing when preparation finishes."
                                                  : "Checking and preparing your selected content. Please wait."));
  ImGui::End();
  ImGui::PopStyleColor();
}

}  // namespace

const char* launcher_backend_name() { return "Dear ImGui"; }

// Turns a relative name into a path beside the program: "assets\img\a.tga" under "/opt/app" gives
// "/opt/app/assets/img/a.tga". Absolute paths, those with a drive letter included, are returned
// with only their slashes changed, and an empty name gives the base folder itself.
std::string asset(const char* relative) {
  std::string rel = relative ? relative : "";
  for (char& c : rel)
    if (c == '\\') c = '/';
  const bool absolute = !rel.empty() && (rel[0] == '/' || (rel.size() >= 3 && isalpha((unsigned char)rel[0]) &&
                                                            rel[1] == ':' && (rel[2] == '/' || rel[2] == '\\')));
  if (absolute) return rel;
  const char* base_path = SDL_GetBasePath();
  std::string base = base_path ? base_path : "";
  for (char& c : base)
    if (c == '\\') c = '/';
  if (!rel.empty() && !base.empty() && base.back() != '/') base += '/';
  return base + rel;
}

#ifndef VELMORA_SYSTEM_FONTS
#define VELMORA_SYSTEM_FONTS ""
#endif

namespace {

const char kSystemFonts[] = VELMORA_SYSTEM_FONTS;

bool font_readable(const std::string& path) {
  FILE* f = OpenRegularFile(path.c_str(), "rb", nullptr, 0);
  if (!f) return false;
  fclose(f);
  return true;
}

// The font's file beside the program, else where its package installs it
// (kSystemFonts: "name=path" entries separated by '|', from the build).
std::string font_file(std::string folder, const char* name) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string beside = folder + "assets/fonts/" + name;
  if (font_readable(beside)) return beside;
  // The "=" belongs to the key, so a name that merely begins another entry's name cannot match it.
  const std::string key = std::string(name) + "=";
  for (const char* entry = kSystemFonts; *entry;) {
    const char* end = strchr(entry, '|');
    const std::string item(entry, end ? (size_t)(end - entry) : strlen(entry));
    // A matching entry that cannot be read is passed over and the search goes on. When none is
    // readable the path beside the program is returned all the same, so the caller has a path to
    // report or try.
    if (item.compare(0, key.size(), key) == 0 && font_readable(item.substr(key.size()))) return item.substr(key.size());
    if (!end) break;
    entry = end + 1;
  }
  return beside;
}

}  // namespace

LauncherFontPaths launcher_font_paths_in(const std::string& folder) {
  return {font_file(folder, "LatoLatin-Regular.ttf"), font_file(folder, "NotoSansJP-Subset.ttf"),
          font_file(folder, "NotoSansSymbols2-Regular.ttf"), font_file(folder, "OpenMoji-black-glyf.ttf")};
}

LauncherFontPaths launcher_font_paths() { return launcher_font_paths_in(asset("")); }

// A running commit outranks a chosen action or a quit, because the job must be joined first;
// launcher_front_end_begin_frame does that and then ends the loop.
bool launcher_front_end_running(const LauncherFrontEnd* fe, const LauncherModel* m, const LauncherPlatform* p) {
  if (fe->prep.job.running) return true;
  return m->action == kLauncherActionNone && !p->quit_requested;
}

bool launcher_front_end_begin_frame(LauncherFrontEnd* fe, LauncherModel* m, LauncherPlatform* p) {
  LauncherModPreparation& prep = fe->prep;
  LauncherModCommitJob& job = prep.job;
  // The acquire load makes what the job wrote before setting done visible here, and the join comes
  // before its success and error text are read.
  if (job.running && job.done.load(std::memory_order_acquire)) {
    job.join();
    job.running = false;
    if (prep.close_when_done || p->quit_requested) {
      p->quit_requested = true;
    } else if (job.success) {
      m->error[0] = 0;
      if (prep.launch_after_commit) m->action = kLauncherActionPlay;
    } else {
      mod_preparation_show_failure(m, job.error_text);
    }
    if (p->quit_requested || m->action != kLauncherActionNone) return false;
  }
  // A close that was put off for the model's own job takes effect once that job has ended, unless
  // an action was chosen.
  if (m->job.close_when_done && !m->job.running && m->action == kLauncherActionNone) {
    p->quit_requested = true;
    return false;
  }
  // With a limit of 3 the count reaches 3 after three frames and the fourth call asks to quit. A
  // running job turns that into close_when_done, and frames go on until it has finished.
  if (fe->smoke_limit > 0) {
    if (fe->smoke_count >= fe->smoke_limit) {
      if (m->job.running) {
        m->job.close_when_done = true;
      } else {
        p->quit_requested = true;
        if (!job.running) return false;
        prep.close_when_done = true;
      }
    }
    fe->smoke_count++;
  }
  return true;
}

void launcher_front_end_draw(LauncherFrontEnd* fe, LauncherModel* m, const LauncherTheme* theme,
                             const LauncherPlatform* p) {
  // While the job runs the pages are not drawn at all, so nothing on them can change the model or
  // the mods under it.
  if (fe->prep.job.running)
    draw_commit_screen(fe);
  else
    draw_ui(m, theme, p->logical_width, 0);
}

void launcher_front_end_end_frame(LauncherFrontEnd* fe, LauncherModel* m, LauncherPlatform* p) {
  LauncherModPreparation& prep = fe->prep;
  const int view = m->view;
  const bool netplay_view = view == kLauncherViewNetplay || view == kLauncherViewLobby ||
                            view == kLauncherViewNetplayMode || view == kLauncherViewSignIn;
  // Preparation ahead of PLAY happens only while the launcher is idle with a ROM set: no job, no
  // popup, no item in use and no netplay page.
  if (!prep.job.running && m->action == kLauncherActionNone && !p->quit_requested && m->rom.set && !m->job.running &&
      !netplay_view && !ImGui::IsAnyItemActive() &&
      !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
    const int r = prep.prepare_if_changed(m->info.desc.mod_provider, m->info.desc.in_game != 0,
                                          launcher_model_effective_rom_path(m));
    if (r == kModPrepReady) m->error[0] = 0;
    if (r == kModPrepFailed) mod_preparation_show_failure(m, prep.failure_text());
  }
  // Started after the pages are drawn, so they have finished with this frame's state; a quit from
  // the same frame is passed on as close_when_done.
  if (prep.job.start_pending) {
    if (p->quit_requested) prep.close_when_done = true;
    prep.job.start();
  }
}

int launcher_front_end_result(LauncherFrontEnd* fe, LauncherModel* m, LauncherPlatform* p) {
  // Joined before anything else, so the commit further down never overlaps the job.
  fe->prep.job.join();
  // Closing the window during a game means resume, so its mods are committed here; outside a game
  // it means quit. An action already chosen is kept.
  if (p->quit_requested && m->action == kLauncherActionNone) {
    if (m->info.desc.in_game) {
      const RecompLauncherCModProvider* mods = m->info.desc.mod_provider;
      if (mods && mods->commit && !mods->commit(mods->user_data, launcher_model_effective_rom_path(m))) {
        const char* why = mods->error ? mods->error(mods->user_data) : nullptr;
        snprintf(m->error, sizeof m->error, "%s", why && why[0] ? why : kModOperationFailed);
        // The game resumes all the same; the player should still learn why
        // the selection did not take.
        fprintf(stderr, "[launcher] mods not committed on closing the in-game launcher: %s\n", m->error);
      }
      m->action = kLauncherActionPlay;
    } else {
      m->action = kLauncherActionQuit;
    }
  }
  // The game finds every gamepad player's pad in the pad file.
  if (m->action == kLauncherActionPlay || m->action == kLauncherActionRelaunch)
    launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
  return m->action;
}

void launcher_front_end_open(LauncherFrontEnd* fe, LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
  // Makes footer_play use this preparation instead of committing directly; it points into fe and
  // must be cleared before fe goes away.
  s_launch_commit = &fe->prep;
  launcher_boot_timing_mark("lum:backend_run:begin");

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // Keeps ImGui from reading or writing its imgui.ini.
  io.IniFilename = nullptr;
  launcher_set_pad_nav_armed(false);
  if (env_switch_first("LNG_NAV_ALWAYS") == '1') io.ConfigNavCursorVisibleAlways = true;

  g_th = *theme;
  ImGui_ImplSDL3_InitForOpenGL(p->window, p->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  fe->forward_event = forward_to_imgui;
  launcher_boot_timing_mark("lum:imgui_gl_ready");

  load_pictures(m);
  launcher_boot_timing_mark("lum:textures_loaded");
  // Only the paths are settled here; the first frame builds the fonts, once it has the window's
  // scale.
  fe->fonts = launcher_font_paths();
  launcher_debug_init();
  recomp_moderation_load(asset("").c_str());
  netplay_pages_reset();
  // Text that is not a number gives 0 from atoi, and launcher_front_end_begin_frame treats 0 as no
  // limit.
  if (const char* frames = env_switch_text("LNG_SMOKE_FRAMES")) fe->smoke_limit = atoi(frames);
}

void launcher_pacer_presented(LauncherFramePacer* pacer, double now) { pacer->waiting_since = now; }

int launcher_pacer_wait_ms(const LauncherFramePacer* pacer, double now) {
  // With waiting_since 10.000, a period of 0.0167 and now 10.010, 6.7 ms are left and 7 is
  // returned. Rounding up keeps a rest under 1 ms from becoming 0, which would end the wait early.
  const double left = pacer->waiting_since + pacer->period - now;
  return left > 0 ? (int)std::ceil(left * 1000.0) : 0;
}

double launcher_pacer_period(float refresh_hz) {
  return refresh_hz >= 1.f && refresh_hz <= 1000.f ? 1.0 / refresh_hz : 1.0 / 60;
}

static double seconds_now() { return (double)SDL_GetPerformanceCounter() / (double)SDL_GetPerformanceFrequency(); }

static float display_refresh_hz(const LauncherPlatform* p) {
  if (!p->window) return 0.f;
  const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(p->window));
  return mode ? mode->refresh_rate : 0.f;
}

bool launcher_front_end_frame(LauncherFrontEnd* fe, LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme,
                              int wait_ms) {
  if (!launcher_front_end_begin_frame(fe, m, p)) return false;

  SDL_Event e;
  if (wait_ms > 0) {
    // Asked each frame, so moving the window to another display changes the pace. Without a known
    // rate wait_ms is the period: 16 gives 0.016 seconds.
    const float hz = display_refresh_hz(p);
    fe->pacer.period = hz > 0.f ? launcher_pacer_period(hz) : wait_ms / 1000.0;
    // Events are taken as they come until the period is over.
    for (int left = launcher_pacer_wait_ms(&fe->pacer, seconds_now()); left > 0;
         left = launcher_pacer_wait_ms(&fe->pacer, seconds_now())) {
      if (!SDL_WaitEventTimeout(&e, left)) break;
      do launcher_front_end_event(fe, m, p, &e);
      while (SDL_PollEvent(&e));
    }
  }
  while (SDL_PollEvent(&e)) launcher_front_end_event(fe, m, p, &e);

  launcher_platform_refresh_metrics(p);
  // The font atlas must not change between NewFrame and Render, so a new scale or the emoji
  // sprites added while drawing the last frame are taken up here.
  if (p->ui_scale != fe->applied_scale || g_emoji_atlas_dirty) {
    const bool first = fe->applied_scale == 0.f;
    apply_scale(theme, p->ui_scale, fe->fonts);
    fe->applied_scale = p->ui_scale;
    if (first) launcher_boot_timing_mark("lum:fonts_built");
  }

  if (!fe->prep.job.running) {
    g_pad_count = launcher_input_poll(g_pads, 8, m->info.desc.gyro_offered != 0);
    launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
    launcher_binds_hydrate_snes_pad_names(m, g_pads, g_pad_count);
    launcher_front_end_pads(m);
  }

  ImGuiIO& io = ImGui::GetIO();
  ImGui_ImplOpenGL3_NewFrame();
  // Settled before ImGui::NewFrame, which reads the flag to decide whether the pad moves the focus
  // in this frame.
  if (launcher_front_end_pad_nav(fe, m))
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  else
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
  ImGui_ImplSDL3_NewFrame();
  // Has to sit between the two NewFrame calls: the backend writes the display size and
  // ImGui::NewFrame reads it.
  logical_size_correction(p);
  ImGui::NewFrame();
  launcher_front_end_draw(fe, m, theme, p);
  ImGui::Render();

  launcher_front_end_end_frame(fe, m, p);

  glViewport(0, 0, p->pixel_width, p->pixel_height);
  glClearColor(theme->bg.r, theme->bg.g, theme->bg.b, theme->bg.a);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

  // During a job a pending debug step is not carried out; it only asks to close when the job is
  // done.
  if (fe->prep.job.running) {
    if (launcher_debug_step_pending(p)) fe->prep.close_when_done = true;
  } else if (m->job.running) {
    if (launcher_debug_step_pending(p)) m->job.close_when_done = true;
  } else {
    launcher_debug_step(p, m);
  }
  launcher_platform_present(p);
  // The period is counted from after the present, so time the swap spends blocking does not
  // shorten the next wait.
  launcher_pacer_presented(&fe->pacer, seconds_now());
  if (!fe->first_frame_done) {
    fe->first_frame_done = true;
    launcher_boot_timing_mark("lum:first_swap");
  }
  return true;
}

void launcher_front_end_close(LauncherFrontEnd*) {
  launcher_boot_timing_mark("lum:action_requested");
  // A pick left open answers nobody: its requester (and the model) ends with this run.
  builtin_picker_discard();
  launcher_input_shutdown();
  launcher_boot_timing_mark("lum:input_closed");
  // The textures are freed while the GL backend is still up; then the renderer, the platform
  // backend and the context go in the reverse order of their creation.
  free_pictures();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  launcher_boot_timing_mark("lum:backend_closed");
}

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
  LauncherFrontEnd fe;
  launcher_front_end_open(&fe, p, m, theme);
  while (launcher_front_end_running(&fe, m, p) && launcher_front_end_frame(&fe, p, m, theme, 16)) {
  }
  // The close leaves fe itself usable: the result still joins its job, and only then is the global
  // pointer to fe.prep cleared.
  launcher_front_end_close(&fe);
  const int action = launcher_front_end_result(&fe, m, p);
  s_launch_commit = nullptr;
  return action;
}
