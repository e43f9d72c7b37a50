// The launcher's own window: SDL started with video, gamepads and sensors, a
// resizable high-DPI window with an OpenGL 3.3 core context, the remembered
// logical size fitted into the display's usable area, the logical/pixel
// metrics and UI scale, presenting, the window icon and closing. Also the
// artwork loaders: image files into RGBA pixels and GL textures, optionally
// colour-keyed. Main thread only.
#pragma once
#include <SDL3/SDL_video.h>

#include <cstdint>

struct LauncherPlatform {
  SDL_Window* window;
  SDL_GLContext gl_context;
  int32_t logical_width;  // logical UI units
  int32_t logical_height;
  int32_t pixel_width;  // drawable pixels
  int32_t pixel_height;
  float ui_scale;        // the display's scale, or the forced one
  float coord_scale;     // window coordinates per logical unit, normally 1
  bool quit_requested;   // the user closed the window
};

// Opens the window at a logical size (title null: "Launcher"). False, with
// the reason on stderr, when SDL, the window or the GL context fails.
bool launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height);
// Re-reads the window and drawable sizes and the scale; nothing without a window.
void launcher_platform_refresh_metrics(LauncherPlatform* p);
void launcher_platform_set_icon(LauncherPlatform* p, const char* image_path);
void launcher_platform_present(LauncherPlatform* p);
// Destroys the context and the window; shuts SDL down unless told to keep it.
void launcher_platform_close(LauncherPlatform* p);
// Whether closing (or failing to open) the window also shuts SDL down; on at start.
void launcher_platform_set_quit_sdl(bool quit);

// The size the window is created at for a logical size W x H on a display
// whose usable area is bounds_w x bounds_h (0 x 0: unknown): W x H when it
// fits less 64 in each direction, else scaled down, with floors of 820 x 600
// on displays large enough for them.
void launcher_window_creation_size(int width, int height, int bounds_w, int bounds_h, int* out_w, int* out_h);

struct LauncherTexture {
  uint32_t id;  // GL texture name; 0: none
  int32_t width;
  int32_t height;
};

// Decodes an image file to tightly packed RGBA rows, top row first; null on
// failure. Width and height go through the pointers that are not null.
uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(uint8_t* pixels);
// A texture of the image; id 0 when it cannot be decoded.
LauncherTexture launcher_texture_load(const char* path);
// The same with the first pixel's colour made transparent wherever each of
// red, green and blue lies within `tolerance` of it (negative counts as 0).
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
void launcher_texture_free(LauncherTexture* texture);
