// Renderer back ends: the table every back end fills (SDL's 2D renderer,
// sdl_renderer.h, or OpenGL 3.3, opengl_renderer.h), the choice of back end
// and SDL render driver from the configuration, the list the launcher offers,
// the vsync interval and where the picture goes inside the window.
#pragma once
#include "base/types.h"

struct SDL_Window;

struct RendererFuncs {
  bool (*Init)(SDL_Window* window);
  void (*Destroy)();
  void (*GetOutputSize)(int* width, int* height);
  // Hands out a buffer for one frame of 32-bit XRGB pixels (null: skip the frame).
  void (*BeginDraw)(int width, int height, u8** pixels, int* pitch);
  void (*EndDraw)();
  // Re-applies settings changed at run time (vsync, filtering, shader).
  void (*Reconfigure)();
};

extern RendererFuncs g_renderer_funcs;

enum { kRendererListMax = 12, kRendererNameMax = 32 };

struct RendererEntry {
  char id[kRendererNameMax];
  char label[kRendererNameMax];
};

// Builds the list once: "auto", "opengl", then SDL's render drivers.
void RendererEnumerate();
int RendererCount();
const RendererEntry* RendererAt(int index);
// Array of the labels, RendererCount() long, for the launcher.
const char* const* RendererLabels();
// Index of the configured renderer (0, Auto, when it is not offered).
int RendererChoice();
// Makes entry `index` the configured renderer (output method and SDL hint).
void RendererApply(int index);
// Swap interval: 0 off, 1 on, -1 adaptive.
int VSyncInterval();

struct RendererRect {
  int x, y, width, height;
};
// Where a w x h frame goes in a W x H output, keeping the configured pixel
// aspect unless aspect is ignored; margins narrower than one scale step are
// filled. The game descriptor's viewport hook may change the result.
RendererRect RendererDestRect(int frame_w, int frame_h, int out_w, int out_h);
// A placement hook: frame size, output size, and the rectangle to change.
typedef void (*RendererViewportHook)(i32 frame_w, i32 frame_h, i32 out_w, i32 out_h, i32* x, i32* y, i32* width,
                                     i32* height);
// RendererDestRect with the settings in force and the hook given (none: null).
RendererRect RendererPlaceFrame(int frame_w, int frame_h, int out_w, int out_h, RendererViewportHook hook);
// The same computation with the settings given (no hook): for tests and callers.
RendererRect RendererDestRectFor(int frame_w, int frame_h, int out_w, int out_h, bool ignore_aspect, int display_aspect);
// Frame columns per picture column of the frame being drawn: 2 while a hires
// frame is presented at 512 columns, so it keeps the 256-column shape.
extern int g_frame_column_step;
// Frame rows per picture row: 2 while an interlaced frame is presented at 448.
extern int g_frame_row_step;
