/*
 * Streams each frame through one SDL texture: BeginDraw locks it and hands out its pixels, and
 * EndDraw unlocks it, draws it scaled and presents it. The two calls form a pair sharing the
 * texture and the source and destination rectangles, and EndDraw belongs only after a BeginDraw
 * that returned pixels. Init must come first; without a renderer, the drawing and reconfiguring
 * calls do nothing.
 */
#include "host/present/sdl_renderer.h"

#include <SDL3/SDL.h>
#include <cstdio>

#include "base/fatal.h"
#include "host/config/config.h"
#include "host/startup/desktop_host.h"
#include "host/present/present.h"

namespace {
// SDL back end state.
SDL_Renderer* s_renderer;
SDL_Texture* s_texture;
// Size of the current texture, compared with each new frame to decide whether it must be
// recreated.
int s_tex_w, s_tex_h;
SDL_FRect s_src, s_dst;
bool s_software;

// Not every driver accepts adaptive sync (-1), so a refusal falls back to plain vsync. A refused 0
// or 1 leaves the driver's setting alone.
void set_renderer_vsync(int interval) {
  if (!SDL_SetRenderVSync(s_renderer, interval) && interval < 0) SDL_SetRenderVSync(s_renderer, 1);
}

SDL_ScaleMode scale_mode() { return g_config.linear_filtering ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST; }

// The size is recorded only on success; after a failure s_texture is null, which makes the next
// BeginDraw try again.
bool create_texture(int w, int h) {
  s_texture = SDL_CreateTexture(s_renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!s_texture) return false;
  s_tex_w = w;
  s_tex_h = h;
  SDL_SetTextureBlendMode(s_texture, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(s_texture, scale_mode());
  return true;
}
}  // namespace

const RendererFuncs kSdlRendererFuncs = {
    .Init = SdlRenderer_Init,
    .Destroy = SdlRenderer_Destroy,
    .GetOutputSize = SdlRenderer_GetOutputSize,
    .BeginDraw = SdlRenderer_BeginDraw,
    .EndDraw = SdlRenderer_EndDraw,
    .Reconfigure = SdlRenderer_Reconfigure,
};

bool SdlRenderer_Init(SDL_Window* window) {
  if (g_config.shader_path && *g_config.shader_path)
    fprintf(stderr, "Warning: Shaders are supported only with the OpenGL backend\n");
  int interval = VSyncInterval();
  s_software = g_config.output_method == kOutputMethod_SDLSoftware;
  // A null name lets SDL choose the driver, honouring the render driver hint if RendererApply has
  // set one.
  s_renderer = SDL_CreateRenderer(window, s_software ? "software" : nullptr);
  if (!s_renderer) {
    printf("Failed to create renderer: %s\n", SDL_GetError());
    return false;
  }
  if (!s_software) set_renderer_vsync(interval);
  if (HostGetenv("HOST_PROFILE") || HostGetenv("FRAME_TIMING")) {
    const char* name = SDL_GetRendererName(s_renderer);
    // -2 marks a failed query in the log, since -1, 0 and 1 are real intervals.
    int vsync = -2;
    if (!SDL_GetRenderVSync(s_renderer, &vsync)) vsync = -2;
    printf("Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n", name ? name : "(unknown)", vsync,
           DisplayRefresh(), g_simulation_hz);
  }
  if (!create_texture(velmora_desktop_frame_width(), velmora_desktop_frame_height())) {
    printf("Failed to create texture: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

void SdlRenderer_Destroy() {
  // The texture goes first because destroying an SDL renderer also frees its textures, which would
  // leave this pointer dangling. Clearing both pointers afterwards makes a second call harmless.
  if (s_texture) SDL_DestroyTexture(s_texture);
  if (s_renderer) SDL_DestroyRenderer(s_renderer);
  s_texture = nullptr;
  s_renderer = nullptr;
}

void SdlRenderer_GetOutputSize(int* width, int* height) {
  // A failed query reports 0x0, for which the aspect calculation falls back to a 1x1 rectangle.
  if (!s_renderer || !SDL_GetCurrentRenderOutputSize(s_renderer, width, height)) *width = *height = 0;
}

void SdlRenderer_BeginDraw(int w, int h, u8** pixels, int* pitch) {
  *pixels = nullptr;
  *pitch = 0;
  if (!s_renderer) return;
  // A change of frame size, such as a switch from 256 to 512 columns, replaces the texture; an
  // unchanged size reuses it.
  if (!s_texture || s_tex_w != w || s_tex_h != h) {
    if (s_texture) SDL_DestroyTexture(s_texture);
    s_texture = nullptr;
    if (!create_texture(w, h)) Die("SDL texture allocation failed");
  }
  SDL_SetTextureBlendMode(s_texture, SDL_BLENDMODE_NONE);
  int W = 0, H = 0;
  SdlRenderer_GetOutputSize(&W, &H);
  // Computed anew for each frame, so a resized window or changed aspect setting takes effect
  // without recreating the texture.
  RendererRect r = RendererDestRect(w, h, W, H);
  s_dst = {(float)r.x, (float)r.y, (float)r.width, (float)r.height};
  s_src = {0, 0, (float)w, (float)h};
  SDL_Rect lock{0, 0, w, h};
  void* p = nullptr;
  if (!SDL_LockTexture(s_texture, &lock, &p, pitch)) {
    printf("Failed to lock texture: %s\n", SDL_GetError());
    *pitch = 0;
    return;
  }
  *pixels = (u8*)p;
}

void SdlRenderer_EndDraw() {
  if (!s_renderer || !s_texture) return;
  // The unlock hands the written pixels to SDL and must precede drawing from the texture. The
  // clear then covers the margins outside the destination, as the back buffer's contents are not
  // kept after a present.
  SDL_UnlockTexture(s_texture);
  SDL_RenderClear(s_renderer);
  SDL_RenderTexture(s_renderer, s_texture, &s_src, &s_dst);
  SDL_RenderPresent(s_renderer);
}

void SdlRenderer_Reconfigure() {
  if (!s_renderer) return;
  // The software renderer is left without a vsync request here, just as in Init.
  if (!s_software) set_renderer_vsync(VSyncInterval());
  if (s_texture) SDL_SetTextureScaleMode(s_texture, scale_mode());
}
