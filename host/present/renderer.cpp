/*
 * Builds one fixed list of selectable renderers and translates between its indexes and the video
 * settings. Every function that reads the list enumerates it first, so callers need no set-up
 * call, and index 0 is always Auto. RendererChoice turns the configuration into an index, and
 * RendererApply writes an index back to the configuration. The rest derives the swap interval and
 * the rectangle a frame fills in the output, from settings, frame steps and the game's hooks.
 */
#include "host/present/renderer.h"

#include <SDL3/SDL.h>
#include <cstdio>
#include <cstring>

#include "game/desktop_game_host.h"
#include "host/config/config.h"
#include "host/startup/desktop_host.h"
#include "host/reports/host_report.h"

RendererFuncs g_renderer_funcs;
int g_frame_column_step = 1;
int g_frame_row_step = 1;

namespace {
RendererEntry s_entries[kRendererListMax];
const char* s_labels[kRendererListMax];
int s_count;
bool s_enumerated;

// Entries past kRendererListMax are dropped silently, and longer names are cut to fit. The label
// table points into s_entries, whose static storage keeps those pointers valid for the whole run.
void add_entry(const char* id, const char* label) {
  if (s_count >= kRendererListMax) return;
  snprintf(s_entries[s_count].id, kRendererNameMax, "%s", id);
  snprintf(s_entries[s_count].label, kRendererNameMax, "%s", label);
  s_labels[s_count] = s_entries[s_count].label;
  s_count++;
}

// A driver without a friendly label is shown under SDL's own name.
const char* label_of(const char* sdl_name) {
  static const struct {
    const char* name;
    const char* label;
  } kLabels[] = {{"direct3d", "Direct3D 9"}, {"direct3d11", "Direct3D 11"}, {"direct3d12", "Direct3D 12"},
                 {"vulkan", "Vulkan"},       {"metal", "Metal"},             {"gpu", "SDL3_GPU"},
                 {"software", "Software"}};
  for (const auto& l : kLabels)
    if (!strcmp(l.name, sdl_name)) return l.label;
  return sdl_name;
}

// A game that reports its own presentation rate, or a disabled frame delay, forces the interval to
// 0 whatever the vsync setting says. Otherwise setting 1 gives 1, setting 2 gives -1 (adaptive),
// and anything else gives 0.
int swap_interval() {
  const DesktopGameHost* game = g_game;
  if ((game && game->presentation_hz && game->presentation_hz(0.0) > 0) || g_config.disable_frame_delay) return 0;
  return g_config.vsync == 1 ? 1 : g_config.vsync == 2 ? -1 : 0;
}
}  // namespace

void RendererEnumerate() {
  if (s_enumerated) return;
  s_enumerated = true;
  add_entry("auto", "Auto");
  add_entry("opengl", "OpenGL");
  for (int i = 0, n = SDL_GetNumRenderDrivers(); i < n; i++) {
    const char* name = SDL_GetRenderDriver(i);
    // SDL's own OpenGL driver would repeat the id "opengl" added above, which stands for the
    // separate back end; the ES variants are left out too.
    if (!name || !*name || !strcmp(name, "opengl") || !strcmp(name, "opengles2") || !strcmp(name, "opengles"))
      continue;
    add_entry(name, label_of(name));
  }
}

int RendererCount() {
  RendererEnumerate();
  return s_count;
}

const RendererEntry* RendererAt(int index) {
  RendererEnumerate();
  return index >= 0 && index < s_count ? &s_entries[index] : nullptr;
}

const char* const* RendererLabels() {
  RendererEnumerate();
  return s_labels;
}

int RendererChoice() {
  RendererEnumerate();
  // OutputMethod names the back end; Renderer picks among SDL's render
  // drivers only while OutputMethod is SDL. The file is written with both,
  // so an edited OutputMethod must not lose to the Renderer line left from
  // an earlier run ("auto", or "opengl" after an OpenGL run).
  const char* chosen = g_config.renderer;
  // These two ids name whole back ends, so under SDL output they count as leftovers: "opengl"
  // there resolves to Auto, while "vulkan" is looked up as it stands.
  bool back_end_id = !strcmp(chosen, "opengl") || !strcmp(chosen, "software");
  const char* name = g_config.output_method == kOutputMethod_OpenGL        ? "opengl"
                     : g_config.output_method == kOutputMethod_SDLSoftware ? "software"
                     : chosen[0] && !back_end_id                           ? chosen
                                                                           : "auto";
  for (int i = 0; i < s_count; i++)
    if (!strcmp(s_entries[i].id, name)) return i;
  if (strcmp(name, "auto") != 0)
    fprintf(stderr, "[video] Renderer '%s' is not available in this build; using Auto\n", name);
  return 0;
}

void RendererApply(int index) {
  RendererEnumerate();
  if (index < 0 || index >= s_count) index = 0;
  const char* id = s_entries[index].id;
  static_assert(sizeof g_config.renderer >= kRendererNameMax, "renderer id fits the setting");
  // Copies the whole fixed-size id array, terminator included; the assertion above guarantees that
  // the setting has room.
  memcpy(g_config.renderer, id, kRendererNameMax);
  if (!strcmp(id, "opengl")) {
    g_config.output_method = kOutputMethod_OpenGL;
  } else if (!strcmp(id, "software")) {
    g_config.output_method = kOutputMethod_SDLSoftware;
  } else {
    g_config.output_method = kOutputMethod_SDL;
    if (strcmp(id, "auto") != 0) {
      // SDL reads this hint when a renderer is created without a driver name, so it has to be set
      // before that creation.
      SDL_SetHint(SDL_HINT_RENDER_DRIVER, id);
      host_report_breadcrumb("renderer request: %s ([Graphics] Renderer)", id);
    }
  }
}

int VSyncInterval() { return swap_interval(); }

// Takes the smaller of the two scales so the whole picture fits, then centres it. For 256x224 in
// 1920x1080 at aspect 7:6, the corrected width is 298.67 and the scales are 6.43 and 4.82; the
// result is 1440x1080 at x 240. An aspect index outside 0 to 2 uses 7:6.
RendererRect RendererDestRectFor(int w, int h, int W, int H, bool ignore_aspect, int display_aspect) {
  // This is the result when the aspect is ignored or a size is not positive; it is at least 1x1.
  RendererRect r{0, 0, W < 2 ? 1 : W, H < 2 ? 1 : H};
  if (W > 0 && H > 0 && w > 0 && h > 0 && !ignore_aspect) {
    static const int kAspect[3][2] = {{7, 6}, {1, 1}, {7, 8}};
    const int* a = kAspect[display_aspect >= 0 && display_aspect <= 2 ? display_aspect : 0];
    double pw = (double)w * a[0] / a[1];
    double s = (double)W / pw < (double)H / h ? (double)W / pw : (double)H / h;
    int rw = (int)(s * pw + 0.5), rh = (int)(s * h + 0.5);
    // The limit is the output size divided by the frame size, rounded up: 1920 over 256 gives 8,
    // so a total gap of 8 pixels or less is closed by stretching.
    if (W - rw > 0 && W - rw <= (w + W - 1) / w) rw = W;
    if (H - rh > 0 && H - rh <= (h + H - 1) / h) rh = H;
    r = {(W - rw) / 2, (H - rh) / 2, rw, rh};
  }
  return r;
}

// The steps shrink the frame only for the shape calculation, so 512 columns with step 2 are placed
// like 256. The hook still receives the full frame size and may overwrite the rectangle.
RendererRect RendererPlaceFrame(int w, int h, int W, int H, RendererViewportHook hook) {
  int step = g_frame_column_step > 1 ? g_frame_column_step : 1;
  int row_step = g_frame_row_step > 1 ? g_frame_row_step : 1;
  RendererRect r =
      RendererDestRectFor(w / step, h / row_step, W, H, g_config.ignore_aspect_ratio, g_config.display_aspect);
  if (hook) hook(w, h, W, H, &r.x, &r.y, &r.width, &r.height);
  return r;
}

RendererRect RendererDestRect(int w, int h, int W, int H) {
  return RendererPlaceFrame(w, h, W, H, g_game ? g_game->viewport : nullptr);
}
