/*
 * Takes the PPU's picture to the window and manages that window's size and place. PreparePpuFrame
 * settles the frame size and margin and hands the PPU its buffers; DrawPpuFrameWithPerf then
 * composes the frame, blends it, keeps a frozen copy, adds the OSD, feeds dumps and diagnostics,
 * and passes the result to the renderer between BeginDraw and EndDraw. PresentDimmedStill shows
 * the frozen copy again later. The remaining code scales and places the window, answers hit tests,
 * writes pictures and keeps the blend history valid.
 */
#include "host/present/present.h"

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/hash.h"
#include "base/runtime_globals.h"
#include "game/desktop_game_host.h"
#include "host/config/config.h"
#include "host/startup/desktop_host.h"
#include "host/present/frame_blend.h"
#include "host/reports/host_report.h"
#include "host/loop/main_loop.h"
#include "host/present/opengl_renderer.h"
#include "host/overlays/osd.h"
#include "host/present/renderer.h"
#include "runtime/core/frame/frame_drivers.h"
#include "runtime/core/frame/frame_dump.h"
#include "runtime/ppu/ppu.h"

// Holds the largest wide frame PresentFrameGeometry accepts, 800 x 240. Frames that are not wide
// use rows of 1024 bytes, 256 pixels.
u32 g_my_pixels[800 * 240];
u32 g_frame_stage[kFrameStageBytes / 4];
int g_snes_width = 256, g_snes_height = 224;
// The last composed frame without the OSD, rows packed at g_frozen_w pixels.
u32 g_frozen_frame[kFrameStageBytes / 4];
int g_frozen_w, g_frozen_h;
double g_present_alpha = 1.0;
u32 g_present_frame;

namespace {
int s_last_out_w, s_last_out_h;
RecompFrameBlend* s_blend;
// The g_present_frame value last blended as new; all ones stands for none.
u32 s_blended_frame = 0xFFFFFFFFu;
double s_last_screenshot_request = -1;
// The frame at 512 columns, bound while the picture has no margin and the
// game draws no picture of its own; a frame with hires lines is shown from
// it, an interlaced one at its 448 rows (both fields).
u32 s_hires_frame[512 * 448];
bool s_hires_bound;

double seconds_now() { return (double)SDL_GetPerformanceCounter() / (double)SDL_GetPerformanceFrequency(); }

// Settings taken from the environment once, plus the running state of the log and picture series.
// The range from..to includes both ends.
struct Diagnostics {
  bool read = false;
  const char* screenshot = nullptr;
  u32 screenshot_frame = 1;
  bool screenshot_done = false;
  const char* dir = nullptr;
  const char* log_path = nullptr;
  u64 from = 0, to = ULLONG_MAX;
  u64 every = 1;
  FILE* log = nullptr;
  u32 index = 0;
};
Diagnostics s_diag;

// Base 0 lets strtoull accept hex and octal: "0x10" is 16 and "010" is 8. Text after the digits is
// ignored; without any digits the fallback is used.
u64 env_number(HostSwitchName name, u64 fallback) {
  const char* v = HostGetenv(name);
  if (!v) return fallback;
  char* end;
  unsigned long long n = strtoull(v, &end, 0);
  return end != v ? n : fallback;
}

void read_diagnostics() {
  if (s_diag.read) return;
  s_diag.read = true;
  s_diag.screenshot = HostGetenv("SCREENSHOT");
  s_diag.screenshot_frame = (u32)env_number("SCREENSHOT_FRAME", 1);
  s_diag.dir = HostGetenv("SCREENSHOT_DIR");
  s_diag.log_path = HostGetenv("PRESENT_LOG");
  s_diag.from = env_number("SCREENSHOT_FROM", 0);
  s_diag.to = env_number("SCREENSHOT_TO", ULLONG_MAX);
  // At least 1, because the value is a divisor in diagnostics.
  s_diag.every = std::max<u64>(env_number("SCREENSHOT_EVERY", 1), 1);
}

void diagnostics(const u32* pixels, size_t pitch, int w, int h) {
  read_diagnostics();
  // At or after the wanted frame, not exactly on it, so a frame number that is passed over still
  // yields the picture. The flag is set before writing, so a failed write is not retried.
  if (s_diag.screenshot && !s_diag.screenshot_done && g_present_frame >= s_diag.screenshot_frame) {
    s_diag.screenshot_done = true;
    WritePpm(s_diag.screenshot, pixels, pitch, w, h, g_present_frame, true);
  }
  if (!s_diag.dir && !s_diag.log_path) return;
  if (g_present_frame < s_diag.from || g_present_frame > s_diag.to) return;
  // Opened at the first present inside the range. If that fails, log stays null and the next
  // present tries again.
  if (!s_diag.log) {
    char path[1100];
    if (s_diag.log_path) snprintf(path, sizeof path, "%s", s_diag.log_path);
    else snprintf(path, sizeof path, "%s/presents.csv", s_diag.dir);
    s_diag.log = fopen(path, "w");
    if (s_diag.log) fputs("present,frame,alpha,crc32,luma\n", s_diag.log);
  }
  if (s_diag.log) {
    u32 crc = 0;
    u64 luma = 0;
    for (int y = 0; y < h; y++) {
      const u32* row = (const u32*)((const u8*)pixels + (size_t)y * pitch);
      // Covers the visible pixels of each row but not the padding up to the pitch.
      crc = crc32_update(crc, row, (size_t)w * 4);
      // The channels are summed unweighted; dividing by 3 * w * h gives a mean from 0 to 255. A
      // single pixel 0x102030 gives (16 + 32 + 48) / 3 = 32.
      for (int x = 0; x < w; x++) luma += (row[x] & 0xFF) + ((row[x] >> 8) & 0xFF) + ((row[x] >> 16) & 0xFF);
    }
    fprintf(s_diag.log, "%u,%u,%.4f,%08x,%.3f\n", s_diag.index, g_present_frame, g_present_alpha, crc,
            (double)luma / (3.0 * w * h));
    // Flushed per line, so the log is complete up to the last present if the process dies.
    fflush(s_diag.log);
  }
  if (s_diag.dir && s_diag.index % s_diag.every == 0) {
    char path[1100];
    snprintf(path, sizeof path, "%s/present_%06u.ppm", s_diag.dir, s_diag.index);
    WritePpm(path, pixels, pitch, w, h, g_present_frame, false);
  }
  // Counts presents inside the range, not game frames: a frame shown twice gets two lines. With
  // every = 3, pictures are written for 0, 3, 6 and so on.
  s_diag.index++;
}

// Window size at scale 1. Unless the game supplies its own, the width is 5/4 of the frame's,
// rounded: 256 becomes 1282 / 4 = 320, which with 240 rows makes 4:3.
void unscaled_size(int* w, int* h) {
  *w = g_game && g_game->unscaled_window_width ? g_game->unscaled_window_width(g_snes_width)
                                               : (5 * g_snes_width + 2) / 4;
  *h = g_game && g_game->unscaled_window_height ? g_game->unscaled_window_height() : 240;
}
}  // namespace

// Starts from the game's fixed size, lets its frame_size hook change it, then replaces a width or
// height out of range by 256 or 224, each on its own. The margin is the extra width per side of a
// wide frame: 352 columns give 48.
void PresentFrameGeometry(int out_w, int out_h, int* width, int* height, int* margin) {
  const DesktopGameHost* game = g_game;
  int w = game && game->frame_width > 0 ? game->frame_width : 256;
  int h = game && game->frame_height > 0 ? game->frame_height : 224;
  if (game && game->frame_size) game->frame_size(&w, &h, &out_w, &out_h);
  bool wide = game && game->wide_frame;
  // 800 is the row length g_my_pixels has room for when rows are as wide as the frame.
  if (w < 1 || w > (wide ? 800 : 1024)) w = 256;
  if (h < 1 || h > 240) h = 224;
  *width = w;
  *height = h;
  *margin = wide ? (w - 256) / 2 : 0;
}

void PreparePpuFrame() {
  int W = 0, H = 0;
  if (g_renderer_funcs.GetOutputSize) g_renderer_funcs.GetOutputSize(&W, &H);
  if ((W <= 0 || H <= 0) && g_window) SDL_GetWindowSizeInPixels(g_window, &W, &H);
  if (W <= 0 || H <= 0) {
    // With no size to be had, the last known one is used, so the frame geometry does not jump.
    W = s_last_out_w;
    H = s_last_out_h;
  } else {
    s_last_out_w = W;
    s_last_out_h = H;
  }
  int w, h, margin;
  PresentFrameGeometry(W, H, &w, &h, &margin);
  g_snes_width = w;
  g_snes_height = h;
  g_ws_extra = margin;
  g_ws_active = margin != 0;
  // Bit 0 is carried over; the sprite limit bit is rebuilt from the configuration for each frame,
  // so a changed setting takes effect at once.
  g_ppu_render_flags = (g_ppu_render_flags & 1) | (g_config.no_sprite_limits ? 8u : 0u);
  if (!g_ppu) return;
  // DrawPpuFrameWithPerf and RtlDrawPpuFrame work out the same pitch when they read the buffer;
  // the three must stay in step.
  u32 pitch = g_game && g_game->wide_frame ? 4u * (u32)w : 1024u;
  // Bit 0 asks the PPU for its line renderer; a margin needs it.
  u32 flags = g_ppu_render_flags | (g_ws_active ? 1u : 0u);
  PpuBeginDrawing(g_ppu, g_my_pixels, pitch, flags);
  PpuSetExtraSpace(g_ppu, (u32)margin);
  bool hires = !(g_game && (g_game->wide_frame || g_game->present)) && margin == 0 && w == 256 && h <= 224;
  // The final test keeps a call that passed null from counting as bound.
  s_hires_bound = PpuBindHiresSurface(g_ppu, hires ? s_hires_frame : nullptr, 512 * 4, sizeof s_hires_frame) && hires;
}

void DrawPpuFrameWithPerf() {
  double t = ProfileStart();
  PreparePpuFrame();
  // A frame with lines of 512 distinct columns is shown at 512, an
  // interlaced one at 512 x 448.
  const bool interlaced = s_hires_bound && PpuFrameWasInterlaced(g_ppu);
  const bool hires = interlaced || (s_hires_bound && PpuFrameWasHires(g_ppu));
  const int w = hires ? 512 : g_snes_width, h = interlaced ? 448 : g_snes_height;
  // Two columns of a 512-wide frame stand for one of the usual 256, and two rows of an interlaced
  // one for one of the usual 224.
  g_frame_column_step = hires ? 2 : 1;
  g_frame_row_step = interlaced ? 2 : 1;
  u8* surface = nullptr;
  int surface_pitch = 0;
  if (g_renderer_funcs.BeginDraw) g_renderer_funcs.BeginDraw(w, h, &surface, &surface_pitch);
  ProfileEnd(2, t);
  if (!surface) {
    // EndDraw is still called, so each BeginDraw keeps its partner.
    if (g_renderer_funcs.EndDraw) g_renderer_funcs.EndDraw();
    return;
  }
  t = ProfileStart();
  size_t bytes = (size_t)w * (size_t)h * 4;
  // Later steps read the pixels back as well as write them, so a frame that fits is composed in
  // the stage with packed rows and copied out at the end. A larger one is composed straight in the
  // surface, at the surface's pitch.
  bool staged = bytes <= kFrameStageBytes;
  u32* dst = staged ? g_frame_stage : (u32*)surface;
  size_t pitch = staged ? (size_t)w * 4 : (size_t)surface_pitch;
  u32 frame_pitch = g_game && g_game->wide_frame ? 4u * (u32)w : 1024u;
  // The game's own present goes first; if it returns zero, the plain copy below takes over, from
  // the hires surface when that holds the frame.
  bool drawn = g_game && g_game->present &&
               g_game->present(dst, pitch, g_my_pixels, w, h, g_present_alpha) != 0;
  if (!drawn && hires) RtlWidescreenPresent((u8*)dst, pitch, s_hires_frame, 512, h);
  else if (!drawn) RtlWidescreenPresent((u8*)dst, pitch, g_my_pixels, frame_pitch / 4, h);
  // The limit admits up to 800 x 240 x 4 = 768000 bytes. A 512 x 224 frame (458752) is blended, an
  // interlaced 512 x 448 one (917504) is not.
  if (s_blend && g_config.frame_blend && bytes < 768001) {
    // The same game frame can be presented more than once. Only a new frame number takes the
    // normal call and is recorded; a repeat takes the holding one.
    if (g_present_frame == s_blended_frame) {
      recomp_frame_blend_apply_holding(s_blend, dst, w, h, (int)pitch);
    } else {
      recomp_frame_blend_apply(s_blend, dst, w, h, (int)pitch);
      s_blended_frame = g_present_frame;
    }
  }
  // Copied after blending but before the OSD, so the still shown later carries no overlay.
  if (bytes <= kFrameStageBytes) {
    for (int y = 0; y < h; y++) memcpy(g_frozen_frame + (size_t)y * w, (const u8*)dst + (size_t)y * pitch, (size_t)w * 4);
    g_frozen_w = w;
    g_frozen_h = h;
  }
  // After the blend, so overlays do not enter its history, and before the dumps and diagnostics,
  // which therefore show them.
  ComposeOsd(dst, (int)pitch, w, h, 2);
  // The counter is lowered by one only when above zero, so it cannot wrap around.
  u32 dump_index = snes_frame_counter > 0 ? snes_frame_counter - 1 : 0;
  FrameDump_Present(dump_index, dst, pitch, w, h);
  FrameDump_Ppu(dump_index, g_ppu);
  diagnostics(dst, pitch, w, h);
  ProfileEnd(3, t);
  t = ProfileStart();
  // Row by row, since the surface's pitch may exceed w * 4.
  if (staged)
    for (int y = 0; y < h; y++)
      memcpy(surface + (size_t)y * (size_t)surface_pitch, g_frame_stage + (size_t)y * w, (size_t)w * 4);
  if (g_renderer_funcs.EndDraw) g_renderer_funcs.EndDraw();
  ProfileEnd(4, t);
}

u32 DimPixel(u32 xrgb) {
  // A black layer of alpha 159 over the pixel leaves 96/255 of each colour.
  u32 out = 0;
  // Adding 127 rounds to nearest: 255 becomes 24607 / 255 = 96 and 128 becomes 48. The top byte of
  // the result is zero.
  for (int shift = 0; shift <= 16; shift += 8) out |= (((xrgb >> shift & 0xFF) * 96 + 127) / 255) << shift;
  return out;
}

// Dims while copying and leaves the frozen frame as it was, so repeated calls do not darken it
// further. Does nothing until a frame has been frozen.
void PresentDimmedStill() {
  if (g_frozen_w < 1 || g_frozen_h < 1 || !g_renderer_funcs.BeginDraw) return;
  u8* surface = nullptr;
  int pitch = 0;
  g_renderer_funcs.BeginDraw(g_frozen_w, g_frozen_h, &surface, &pitch);
  if (surface) {
    for (int y = 0; y < g_frozen_h; y++) {
      u32* row = reinterpret_cast<u32*>(surface + (size_t)y * (size_t)pitch);
      const u32* src = g_frozen_frame + (size_t)y * g_frozen_w;
      for (int x = 0; x < g_frozen_w; x++) row[x] = DimPixel(src[x]);
    }
  }
  if (g_renderer_funcs.EndDraw) g_renderer_funcs.EndDraw();
}

// Composes the current picture into the caller's buffer without blending, OSD or diagnostics. The
// buffer must hold g_snes_height rows of `pitch` bytes.
void RtlDrawPpuFrame(u8* pixels, size_t pitch) {
  if (!pixels) return;
  int w = g_snes_width, h = g_snes_height;
  if (g_game && g_game->present && g_game->present((u32*)pixels, pitch, g_my_pixels, w, h, g_present_alpha)) return;
  u32 frame_pitch = g_game && g_game->wide_frame ? 4u * (u32)w : 1024u;
  RtlWidescreenPresent(pixels, pitch, g_my_pixels, frame_pitch / 4, h);
}

// Works only for a game with its own present; otherwise returns 0. The capacity is in pixels, and
// width and height are written only on success.
int ComposeStateThumbnail(u32* dst, size_t capacity, int* width, int* height) {
  int w = g_snes_width, h = g_snes_height;
  if (!g_game || !g_game->present || !dst || capacity < (size_t)w * (size_t)h) return 0;
  if (!g_game->present(dst, (size_t)w * 4, g_my_pixels, w, h, 1.0)) return 0;
  *width = w;
  *height = h;
  return 1;
}

int velmora_desktop_frame_width() { return g_snes_width > 0 ? g_snes_width : 256; }
int velmora_desktop_frame_height() { return g_snes_height > 0 ? g_snes_height : 224; }

void velmora_desktop_set_widescreen(bool on) {
  g_config.widescreen = on;
  WriteConfigFile(g_active_config_file);
}

// Largest whole scale that fits, from 1 to 10. For 320 x 240 in a usable area of 1920 x 1040 with
// borders of 31 and 1: 1918 / 320 = 5 and 1008 / 240 = 4, so 4. Without a known area the answer is
// 10.
int WindowScaleLimit(int w, int h, const SDL_Rect* usable, int top, int left, int bottom, int right) {
  if (!usable || w <= 0 || h <= 0) return 10;
  // The whole window, borders included, stays inside the usable area.
  int sx = (usable->w - left - right) / w;
  int sy = (usable->h - top - bottom) / h;
  int s = sx < sy ? sx : sy;
  return s < 1 ? 1 : s > 10 ? 10 : s;
}

// Centres the window on (cx, cy), then pushes it inside the area. Positions are those of the
// content, so the borders are added on each side. With an area 1920 wide from 0, a border of 1 and
// w = 1280, a centre at 1700 gives 1060, cut back to 639.
void WindowPlaceInside(int cx, int cy, int w, int h, const SDL_Rect& usable, int top, int left, int bottom, int right,
                       int* x, int* y) {
  int px = cx - w / 2, py = cy - h / 2;
  const int max_x = usable.x + usable.w - right - w, max_y = usable.y + usable.h - bottom - h;
  if (px > max_x) px = max_x;
  if (py > max_y) py = max_y;
  // Last, so that a window larger than the area keeps its title bar and its
  // left edge on the screen.
  if (px < usable.x + left) px = usable.x + left;
  if (py < usable.y + top) py = usable.y + top;
  *x = px;
  *y = py;
}

namespace {

// The window's borders (31 and 1 where they cannot be queried) and the usable
// area of the display it is on; false without a known area.
bool window_frame(int* top, int* left, int* bottom, int* right, SDL_Rect* usable) {
  if (!SDL_GetWindowBordersSize(g_window, top, left, bottom, right)) {
    *top = 31;
    *left = *bottom = *right = 1;
  }
  SDL_DisplayID display = SDL_GetDisplayForWindow(g_window);
  return display && SDL_GetDisplayUsableBounds(display, usable);
}

// Resizes the window to w x h about its present centre, kept on its display.
void resize_in_place(int w, int h) {
  int top, left, bottom, right;
  SDL_Rect usable;
  const bool have_usable = window_frame(&top, &left, &bottom, &right, &usable);
  int x = 0, y = 0, ow = 0, oh = 0;
  // Position and size must be read before the resize, since they give the centre to keep.
  SDL_GetWindowPosition(g_window, &x, &y);
  SDL_GetWindowSize(g_window, &ow, &oh);
  SDL_SetWindowSize(g_window, w, h);
  if (have_usable) {
    int nx, ny;
    WindowPlaceInside(x + ow / 2, y + oh / 2, w, h, usable, top, left, bottom, right, &nx, &ny);
    SDL_SetWindowPosition(g_window, nx, ny);
  } else {
    SDL_DisplayID display = SDL_GetDisplayForWindow(g_window);
    SDL_SetWindowPosition(g_window, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  }
}

}  // namespace

void ChangeWindowScale(int delta) {
  if (!g_window) return;
  SDL_WindowFlags flags = SDL_GetWindowFlags(g_window);
  // In these states the size is not the window's own to choose, so the scale is left alone too.
  if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) return;
  int w, h;
  unscaled_size(&w, &h);
  int top, left, bottom, right;
  SDL_Rect usable;
  const bool have_usable = window_frame(&top, &left, &bottom, &right, &usable);
  int limit = WindowScaleLimit(w, h, have_usable ? &usable : nullptr, top, left, bottom, right);
  // Computed as int, so a negative delta cannot wrap the stored u8. The limit is itself between 1
  // and 10, so the clamped result fits back.
  int scale = g_current_window_scale + delta;
  if (scale > limit) scale = limit;
  if (scale < 1) scale = 1;
  g_current_window_scale = (u8)scale;
  resize_in_place(scale * w, scale * h);
}

// Brings a window that is too large or partly outside back into its display's usable area; does
// nothing when that area is unknown.
void FitWindowToItsDisplay() {
  if (!g_window) return;
  if (SDL_GetWindowFlags(g_window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) return;
  int top, left, bottom, right;
  SDL_Rect usable;
  if (!window_frame(&top, &left, &bottom, &right, &usable)) return;
  int w = 0, h = 0, x = 0, y = 0;
  SDL_GetWindowSize(g_window, &w, &h);
  SDL_GetWindowPosition(g_window, &x, &y);
  int uw, uh;
  unscaled_size(&uw, &uh);
  const int limit = WindowScaleLimit(uw, uh, &usable, top, left, bottom, right);
  // Only a window beyond the largest fitting scale is resized, down to that scale. One that fits
  // keeps its size, even between two scales, and is at most moved.
  if (uw > 0 && uh > 0 && (w > limit * uw || h > limit * uh)) {
    if (g_current_window_scale > limit) g_current_window_scale = (u8)limit;
    resize_in_place(limit * uw, limit * uh);
    return;
  }
  int nx, ny;
  WindowPlaceInside(x + w / 2, y + h / 2, w, h, usable, top, left, bottom, right, &nx, &ny);
  if (nx != x || ny != y) SDL_SetWindowPosition(g_window, nx, ny);
}

// Ctrl makes the whole window a drag handle; otherwise a 20-unit band along the edges resizes. In
// a window 800 wide, x from 0 to 19 is left and from 780 right. Corners are tested first, because
// a point there also lies on two edges.
SDL_HitTestResult HitTestAt(int x, int y, int w, int h, bool fullscreen, bool ctrl_held) {
  if (fullscreen) return SDL_HITTEST_NORMAL;
  if (ctrl_held) return SDL_HITTEST_DRAGGABLE;
  const int band = 20;
  bool left = x < band, right = x >= w - band, top = y < band, bottom = y >= h - band;
  if (top && left) return SDL_HITTEST_RESIZE_TOPLEFT;
  if (top && right) return SDL_HITTEST_RESIZE_TOPRIGHT;
  if (bottom && left) return SDL_HITTEST_RESIZE_BOTTOMLEFT;
  if (bottom && right) return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
  if (top) return SDL_HITTEST_RESIZE_TOP;
  if (bottom) return SDL_HITTEST_RESIZE_BOTTOM;
  if (left) return SDL_HITTEST_RESIZE_LEFT;
  if (right) return SDL_HITTEST_RESIZE_RIGHT;
  return SDL_HITTEST_NORMAL;
}

SDL_HitTestResult HitTestCallback(SDL_Window* window, const SDL_Point* point, void*) {
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  bool ctrl = (SDL_GetModState() & SDL_KMOD_CTRL) != 0;
  return HitTestAt(point->x, point->y, w, h, fullscreen, ctrl);
}

double DisplayRefresh() {
  SDL_DisplayID display = g_window ? SDL_GetDisplayForWindow(g_window) : SDL_GetPrimaryDisplay();
  const SDL_DisplayMode* mode = display ? SDL_GetCurrentDisplayMode(display) : nullptr;
  // 60 stands in when there is no display or its rate is unknown.
  return mode && mode->refresh_rate > 0 ? (double)mode->refresh_rate : 60.0;
}

// User plus system time of the whole process, all threads together; -1 on failure.
double ProcessCpuSeconds() {
  struct rusage u;
  if (getrusage(RUSAGE_SELF, &u) != 0) return -1.0;
  return (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

void WritePpm(const char* path, const u32* pixels, size_t pitch, int width, int height, u32 frame, bool log) {
  FILE* f = fopen(path, "wb");
  if (!f) {
    host_report_breadcrumb("screenshot: cannot open %s", path);
    return;
  }
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  u8* line = (u8*)malloc((size_t)width * 3);
  for (int y = 0; y < height && line; y++) {
    const u32* row = (const u32*)((const u8*)pixels + (size_t)y * pitch);
    for (int x = 0; x < width; x++) {
      // Pixels are 0xRRGGBB with an unused top byte, while PPM wants the bytes R, G, B: 0x102030
      // is written as 10 20 30.
      line[3 * x] = (u8)(row[x] >> 16);
      line[3 * x + 1] = (u8)(row[x] >> 8);
      line[3 * x + 2] = (u8)row[x];
    }
    fwrite(line, 3, (size_t)width, f);
  }
  free(line);
  fclose(f);
  if (log) host_report_breadcrumb("screenshot: wrote %s (%dx%d) at frame %u", path, width, height, frame);
}

void RequestScreenshot() {
  double now = seconds_now();
  // Requests within half a second of the last accepted one are dropped. A dropped request does not
  // restart the interval, so a held key still gets through now and then.
  if (s_last_screenshot_request >= 0 && now - s_last_screenshot_request < 0.5) return;
  s_last_screenshot_request = now;
  if (g_config.output_method == kOutputMethod_OpenGL) OpenGLRenderer_RequestScreenshot();
  else printf("Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
}

// Creates the blender the first time it is wanted and keeps it when blending is switched off. If
// creation fails, the setting itself is turned off.
void FrameBlendConfigure() {
  if (g_config.frame_blend && !s_blend) {
    s_blend = recomp_frame_blend_create();
    if (!s_blend) {
      printf("[video] frame blending unavailable (out of memory)\n");
      g_config.frame_blend = false;
    }
  }
  // Clears the history so that frames from before the change are not mixed into new ones.
  if (s_blend) recomp_frame_blend_reset(s_blend);
  s_blended_frame = 0xFFFFFFFFu;
  if (g_config.frame_blend) host_report_breadcrumb("frame blending on ([Graphics] FrameBlend)");
}

void FrameBlendShutdown() {
  recomp_frame_blend_destroy(s_blend);
  // Null makes drawing skip the blend and lets FrameBlendConfigure create a new one.
  s_blend = nullptr;
}

// Drops the history so that the next frame is not mixed with one from before the jump. Resetting
// the marker makes that frame count as new even if its number repeats.
void FrameBlendAfterJump() {
  if (s_blend) recomp_frame_blend_reset(s_blend);
  s_blended_frame = 0xFFFFFFFFu;
}

// Stages 2-4 of the main loop's profile.
double ProfileStart() { return HostProfiling() ? seconds_now() : 0; }

void ProfileEnd(int stage, double start) {
  if (HostProfiling()) HostProfileAdd(stage, seconds_now() - start);
}
