// Artwork of the launcher: image files decoded by stb_image into RGBA and
// uploaded as GL textures.
#include <epoxy/gl.h>
#include <stb_image.h>

#include <cstdlib>

#include "launcher/platform/window/launcher_platform.h"
#include "base/ini_text.h"

namespace {

// Alpha 0 for every pixel whose red, green and blue each lie within
// `tolerance` of the first pixel's.
void colour_key(uint8_t* rgba, int width, int height, int tolerance) {
  // With a first pixel of 255,0,255 and a tolerance of 8, the pixel 250,5,248 becomes transparent
  // and 240,0,255 does not. The colour values themselves are kept.
  const int kr = rgba[0], kg = rgba[1], kb = rgba[2];
  const size_t count = (size_t)width * (size_t)height;
  for (size_t i = 0; i < count; i++) {
    uint8_t* px = rgba + i * 4;
    if (abs(px[0] - kr) <= tolerance && abs(px[1] - kg) <= tolerance && abs(px[2] - kb) <= tolerance) px[3] = 0;
  }
}

// A negative tolerance means no colour key. On failure the result is all zero, and id 0 is what
// launcher_texture_free() takes as no texture. Needs a current GL context.
LauncherTexture load(const char* path, int tolerance) {
  LauncherTexture t{};
  int w = 0, h = 0;
  uint8_t* rgba = launcher_image_load_rgba(path, &w, &h);
  if (!rgba) return t;
  if (tolerance >= 0) colour_key(rgba, w, h, tolerance);
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Clamping keeps linear filtering from blending in the opposite edge at the border.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glBindTexture(GL_TEXTURE_2D, 0);
  launcher_image_free(rgba);
  t.id = id;
  t.width = w;
  t.height = h;
  return t;
}

}  // namespace

// Asks stb_image for four channels whatever the file holds. Width and height are written only on
// success, and the caller releases the pixels with launcher_image_free().
uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height) {
  if (!path || !path[0]) return nullptr;
  int w = 0, h = 0, channels = 0;
  FILE* f = OpenRegularFile(path, "rb");
  uint8_t* rgba = f ? stbi_load_from_file(f, &w, &h, &channels, 4) : nullptr;
  if (f) fclose(f);
  if (!rgba) return nullptr;
  if (w <= 0 || h <= 0) {
    stbi_image_free(rgba);
    return nullptr;
  }
  if (width) *width = w;
  if (height) *height = h;
  return rgba;
}

void launcher_image_free(uint8_t* pixels) {
  if (pixels) stbi_image_free(pixels);
}

LauncherTexture launcher_texture_load(const char* path) { return load(path, -1); }

LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) {
  // A negative tolerance is raised to 0, an exact match, because load() would take it as no colour
  // key.
  return load(path, tolerance < 0 ? 0 : tolerance);
}

void launcher_texture_free(LauncherTexture* texture) {
  if (!texture || texture->id == 0) return;
  GLuint id = texture->id;
  glDeleteTextures(1, &id);
  // Clearing the id makes a second call on the same texture do nothing.
  texture->id = 0;
}
