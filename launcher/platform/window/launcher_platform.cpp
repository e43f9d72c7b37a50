#include "launcher/platform/window/launcher_platform.h"

#include <SDL3/SDL.h>
#define SDL_MAIN_HANDLED  // SDL_SetMainReady only; main stays the host's
#include <SDL3/SDL_main.h>

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/env_switch.h"
#include "launcher/platform/window/launcher_boot_timing.h"

namespace {

bool s_quit_sdl = true;

struct Bounds {
  int x, y, w, h;
};

// LNG_FORCE_USABLE_BOUNDS ("<w>x<h>", both positive) stands in for the
// display's usable area, placed at 0,0.
bool forced_bounds(Bounds* out) {
  const char* text = env_switch_text("LNG_FORCE_USABLE_BOUNDS");
  int w = 0, h = 0;
  if (!text || sscanf(text, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
  *out = {0, 0, w, h};
  return true;
}

bool display_bounds(SDL_DisplayID display, Bounds* out) {
  SDL_Rect r;
  if (!display || !SDL_GetDisplayUsableBounds(display, &r)) return false;
  *out = {r.x, r.y, r.w, r.h};
  return true;
}

// Puts a window of the given size in the middle of the usable area, below
// and right of its borders.
void place(SDL_Window* window, const Bounds& b, int width, int height, int top, int left, int bottom, int right) {
  int x = b.x + left + std::max(0, (b.w - left - width - right) / 2);
  int y = std::max(b.y + top, b.y + top + (b.h - top - height - bottom) / 2);
  SDL_SetWindowPosition(window, x, y);
}

// Brings the window to the logical size at the UI scale and into the usable
// area of its display; too large a window is cut to the area and maximised.
void fit_to_display(LauncherPlatform* p, int width, int height) {
  float s = p->ui_scale > 0 ? p->ui_scale : 1.f;
  int target_w = (int)(width * s), target_h = (int)(height * s);
  Bounds b;
  if (!forced_bounds(&b) && !display_bounds(SDL_GetDisplayForWindow(p->window), &b)) {
    if (s != 1.f) {
      SDL_SetWindowSize(p->window, target_w, target_h);
      SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      launcher_platform_refresh_metrics(p);
    }
    return;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  if (!SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right)) top = left = bottom = right = 0;
  int margin = 2 * (int)(16 * s);
  int avail_w = b.w - margin - left - right;
  int avail_h = b.h - margin - top - bottom;
  if (avail_w > 0 && avail_h > 0 && (target_w > avail_w || target_h > avail_h)) {
    int w = std::min(target_w, avail_w), h = std::min(target_h, avail_h);
    SDL_SetWindowSize(p->window, w, h);
    place(p->window, b, w, h, top, left, bottom, right);
    SDL_MaximizeWindow(p->window);
    launcher_platform_refresh_metrics(p);
    return;
  }
  SDL_SetWindowSize(p->window, target_w, target_h);
  place(p->window, b, target_w, target_h, top, left, bottom, right);
  launcher_platform_refresh_metrics(p);
}

// The window system takes a title in the process's character type: under the
// "C" type a program starts with, a UTF-8 title reaches an X server as Latin-1
// and without its UTF-8 name (_NET_WM_NAME), so a window manager shows "—" as
// "â". The window is created under a UTF-8 character type; the process's own
// comes back afterwards.
class Utf8CharacterType {
 public:
  Utf8CharacterType() {
    if (utf8()) return;
    const char* now = setlocale(LC_CTYPE, nullptr);
    saved_ = now ? now : "C";
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", ""}) {
      if (setlocale(LC_CTYPE, name) && utf8()) {
        changed_ = true;
        return;
      }
    }
    setlocale(LC_CTYPE, saved_.c_str());
  }
  ~Utf8CharacterType() {
    if (changed_) setlocale(LC_CTYPE, saved_.c_str());
  }
  Utf8CharacterType(const Utf8CharacterType&) = delete;
  Utf8CharacterType& operator=(const Utf8CharacterType&) = delete;

 private:
  static bool utf8() {
    const char* set = nl_langinfo(CODESET);
    return set && (strcmp(set, "UTF-8") == 0 || strcmp(set, "utf8") == 0);
  }
  std::string saved_;
  bool changed_ = false;
};

void fail(const char* what) { fprintf(stderr, "[launcher] %s failed: %s\n", what, SDL_GetError()); }

}  // namespace

void launcher_window_creation_size(int width, int height, int bounds_w, int bounds_h, int* out_w, int* out_h) {
  *out_w = width;
  *out_h = height;
  if (width <= 0 || height <= 0 || bounds_w < 65 || bounds_h < 65) return;
  const int avail_w = bounds_w - 64, avail_h = bounds_h - 64;
  if (width <= avail_w && height <= avail_h) return;
  double s = std::min((double)avail_w / width, (double)avail_h / height);
  if (!(s > 0 && s < 1)) return;
  int w = (int)(width * s), h = (int)(height * s);
  if (bounds_w >= 884) w = std::max(w, 820);
  if (bounds_h >= 664) h = std::max(h, 600);
  w = std::min(w, avail_w);
  h = std::min(h, avail_h);
  *out_w = w > 0 ? w : width;
  *out_h = h > 0 ? h : height;
}

bool launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height) {
  if (!p) return false;
  memset(p, 0, sizeof *p);
  launcher_boot_timing_mark("lum:platform_open:begin");
  SDL_SetMainReady();
  SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) {
    fail("SDL_Init");
    return false;
  }
  const int version = SDL_GetVersion();
  fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", SDL_VERSIONNUM_MAJOR(version),
          SDL_VERSIONNUM_MINOR(version), SDL_VERSIONNUM_MICRO(version), SDL_GetRevision());

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_WindowFlags flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
  // Scripted test runs may keep the window off screen.
  if (env_switch_set("LNG_SCRIPT") && env_switch_set("LNG_TEST_HIDDEN")) flags |= SDL_WINDOW_HIDDEN;

  int create_w = width, create_h = height;
  if (width > 0 && height > 0) {
    Bounds b{};
    if (forced_bounds(&b) || display_bounds(SDL_GetPrimaryDisplay(), &b))
      launcher_window_creation_size(width, height, b.w, b.h, &create_w, &create_h);
  }
  {
    Utf8CharacterType utf8;
    p->window = SDL_CreateWindow(title ? title : "Launcher", create_w, create_h, flags);
  }
  if (!p->window) {
    fail("SDL_CreateWindow");
    if (s_quit_sdl) SDL_Quit();
    return false;
  }
  p->gl_context = SDL_GL_CreateContext(p->window);
  if (!p->gl_context) {
    fail("SDL_GL_CreateContext");
    SDL_DestroyWindow(p->window);
    p->window = nullptr;
    if (s_quit_sdl) SDL_Quit();
    return false;
  }
  SDL_GL_MakeCurrent(p->window, p->gl_context);
  SDL_GL_SetSwapInterval(1);
  launcher_platform_refresh_metrics(p);
  if (width > 0 && height > 0) fit_to_display(p, width, height);
  launcher_boot_timing_mark("lum:platform_open:window+gl_ready");
  return true;
}

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
  if (!p || !p->window) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(p->window, &w, &h);
  SDL_GetWindowSizeInPixels(p->window, &p->pixel_width, &p->pixel_height);
  float scale = SDL_GetWindowDisplayScale(p->window);
  if (!(scale > 0)) scale = 1.f;
  double forced = 0;
  if (const char* text = env_switch_text("LNG_FORCE_SCALE");
      text && parse_switch_real(text, -1e9, 1e9, &forced) && forced > 1 && forced <= 4)
    scale = (float)forced;
  p->ui_scale = scale;
  p->logical_width = w;
  p->logical_height = h;
  p->coord_scale = 1.f;
  // Where the system does not scale the window for the display itself, the
  // window is in pixels and the logical size is smaller by the scale.
  if (scale > 1 && w > 0 && p->pixel_width == w) {
    p->logical_width = (int)(w / scale);
    p->logical_height = (int)(p->pixel_height / scale);
    if (p->logical_width > 0) p->coord_scale = (float)w / (float)p->logical_width;
  }
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* image_path) {
  if (!p || !p->window || !image_path || !image_path[0]) return;
  int w = 0, h = 0;
  uint8_t* pixels = launcher_image_load_rgba(image_path, &w, &h);
  if (!pixels) return;
  if (SDL_Surface* icon = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, pixels, w * 4)) {
    SDL_SetWindowIcon(p->window, icon);
    SDL_DestroySurface(icon);
  }
  launcher_image_free(pixels);
}

void launcher_platform_present(LauncherPlatform* p) {
  if (p && p->window) SDL_GL_SwapWindow(p->window);
}

void launcher_platform_close(LauncherPlatform* p) {
  if (!p) return;
  if (p->gl_context) SDL_GL_DestroyContext(p->gl_context);
  if (p->window) SDL_DestroyWindow(p->window);
  p->gl_context = nullptr;
  p->window = nullptr;
  if (s_quit_sdl) SDL_Quit();
}

void launcher_platform_set_quit_sdl(bool quit) { s_quit_sdl = quit; }
