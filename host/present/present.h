// Frame presentation: sizes the PPU's frame target for the window and the
// game's geometry, turns each rendered frame into the picture on screen
// through the active renderer back end (presenter, frame blend, frame dumps,
// diagnostic screenshots and the presentation log), window scaling, the
// window's hit test, screenshots and save-state thumbnails.
#pragma once
#include <SDL3/SDL.h>
#include <cstddef>

#include "base/types.h"

enum : u32 {
  kFrameTargetBytes = 800 * 240 * 4,
  kFrameStageBytes = 983040,
};

extern u32 g_my_pixels[800 * 240];
// Host buffer the frame is composed in before it is copied to the surface.
extern u32 g_frame_stage[kFrameStageBytes / 4];
extern int g_snes_width, g_snes_height;
// The last composed frame, drawn behind the frozen-game overlays.
extern u32 g_frozen_frame[kFrameStageBytes / 4];
extern int g_frozen_w, g_frozen_h;
// Interpolation factor 0..1 of the presented frame.
extern double g_present_alpha;
// Emulated frame being presented (set by the main loop).
extern u32 g_present_frame;

void PreparePpuFrame();
void DrawPpuFrameWithPerf();
void RtlDrawPpuFrame(u8* pixels, size_t pitch);
// 1 when the game's presenter drew the frame into `dst` (capacity in pixels).
int ComposeStateThumbnail(u32* dst, size_t capacity, int* width, int* height);
int velmora_desktop_frame_width();
int velmora_desktop_frame_height();
void velmora_desktop_set_widescreen(bool on);
void ChangeWindowScale(int delta);
SDL_HitTestResult HitTestCallback(SDL_Window* window, const SDL_Point* point, void* data);
double DisplayRefresh();
double ProcessCpuSeconds();
void WritePpm(const char* path, const u32* pixels, size_t pitch, int width, int height, u32 frame, bool log);
void RequestScreenshot();
// PauseDimmed's still frame: the last composed frame under a black layer of
// alpha 159, shown once through the active back end (SDL or OpenGL).
void PresentDimmedStill();
u32 DimPixel(u32 xrgb);

// Frame blending at presentation (FrameBlend setting): creates, resets or
// drops the blender as the setting says.
void FrameBlendConfigure();
void FrameBlendShutdown();
// Forgets the last blended frame (after a state jump).
void FrameBlendAfterJump();

// The frame size the target takes for an output of out_w x out_h (descriptor
// geometry, its frame_size hook and the bounds), and the widescreen margin.
void PresentFrameGeometry(int out_w, int out_h, int* width, int* height, int* margin);
// Largest window scale (1-10) at which the window with its borders fits a
// usable area (borders that cannot be queried count as top 31, the others 1);
// 10 without an area.
int WindowScaleLimit(int unscaled_w, int unscaled_h, const SDL_Rect* usable, int top, int left, int bottom, int right);
// Where a window of w x h goes to keep its centre (cx, cy) while staying,
// borders included, inside the usable area; one larger than the area keeps
// its title bar and left edge on the screen.
void WindowPlaceInside(int cx, int cy, int w, int h, const SDL_Rect& usable, int top, int left, int bottom, int right,
                       int* x, int* y);
// After the window opened: shrinks it to the largest scale its display can
// show and moves it inside that display's usable area.
void FitWindowToItsDisplay();
// Hit test of a point in a window of w x h (fullscreen, Ctrl held).
SDL_HitTestResult HitTestAt(int x, int y, int w, int h, bool fullscreen, bool ctrl_held);

// Stage timings of the presentation (surface-acquire, compose, upload-present).
double ProfileStart();
void ProfileEnd(int stage, double start);
