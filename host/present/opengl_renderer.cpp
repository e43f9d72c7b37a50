/*
 * Uploads a frame drawn in main memory into a GL texture and shows it as a quad or through a
 * shader chain. Init makes the context and GL objects; after that BeginDraw lends a pixel buffer,
 * the caller fills it, and EndDraw uploads, draws, takes a requested screenshot, adds the flash
 * and swaps. The shader path and swap interval take effect in Init and Reconfigure, not per frame.
 * All state sits in file-level statics, so there is one window and one context at a time, until
 * Destroy releases them.
 */
#include "host/present/opengl_renderer.h"

#include <SDL3/SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include "base/fatal.h"
#include "host/config/config.h"
#include "host/present/glsl_shader.h"
#include "platform/fs.h"

const RendererFuncs kOpenGLRendererFuncs = {
    .Init = OpenGLRenderer_Init,
    .Destroy = OpenGLRenderer_Destroy,
    .GetOutputSize = OpenGLRenderer_GetOutputSize,
    .BeginDraw = OpenGLRenderer_BeginDraw,
    .EndDraw = OpenGLRenderer_EndDraw,
    .Reconfigure = OpenGLRenderer_Reconfigure,
};

namespace {
const char* kVertexSource =
    "#version 330 core\nlayout(location = 0) in vec3 aPos; layout(location = 1) in vec2 aTexCoord; out vec2 TexCoord; "
    "void main(void) { gl_Position = vec4(aPos, 1.0); TexCoord = vec2(aTexCoord.x, aTexCoord.y); }";
const char* kPictureSource =
    "#version 330 core\nout vec4 FragColor; in vec2 TexCoord; uniform sampler2D texture1; void main(void) { FragColor "
    "= texture(texture1, TexCoord); }";
const char* kFlashSource =
    "#version 330 core\nout vec4 FragColor; uniform vec4 color; void main(void) { FragColor = color; }";
// Four corners as x, y, z, u, v in triangle strip order. The top corners (y = 1) have v = 0,
// because the first row uploaded is the top row of the picture and lands at v = 0.
const float kQuad[20] = {-1, 1, 0, 0, 0, -1, -1, 0, 0, 1, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};

SDL_Window* s_window;
SDL_GLContext s_context;
GLuint s_texture, s_vbo, s_vao, s_picture_program, s_flash_program;
// Size of the storage behind s_texture. Zero after Destroy, so the first frame of a new context
// allocates instead of updating.
u16 s_tex_w, s_tex_h;
u32* s_frame;
// Counted in pixels, not bytes.
size_t s_frame_capacity;
int s_frame_w, s_frame_h;
OpenGLViewportHook s_viewport_hook;
int s_vsync_override;
bool s_vsync_overridden;
bool s_screenshot_requested;
GlslShader* s_shader;
char s_shader_path[1024];
// False forces the next shader_check to load, which tells "not tried yet" apart from an empty
// path.
bool s_shader_resolved;
// Start of the flash in seconds; negative while none is running.
double s_flash_start = -1;
char s_last_screenshot[64];

void set_swap_interval() {
  int interval = s_vsync_overridden ? s_vsync_override : g_config.disable_frame_delay ? 0 : 1;
  // A negative interval asks for adaptive sync, which a driver may refuse; plain vsync is the
  // fallback.
  if (!SDL_GL_SetSwapInterval(interval) && interval < 0) SDL_GL_SetSwapInterval(1);
}

GLuint compile(GLenum stage, const char* source) {
  GLuint s = glCreateShader(stage);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // One byte more than GL is told about, and zeroed, so the text is terminated even if the
    // driver writes nothing.
    char log[513] = {0};
    glGetShaderInfoLog(s, 512, nullptr, log);
    printf("%s\n", log);
  }
  return s;
}

// The shaders stay attached, so the glDeleteShader calls in Init only mark them; GL frees them
// along with the programs.
GLuint link(GLuint vs, GLuint fs) {
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[513] = {0};
    glGetProgramInfoLog(p, 512, nullptr, log);
    printf("%s\n", log);
  }
  return p;
}

// Rebuilds the chain only when the configured path differs from the last one. The path counts as
// resolved whatever the load gives, so a failed preset is not retried until the path changes.
// Needs the context current.
void shader_check() {
  const char* wanted = g_config.shader_path ? g_config.shader_path : "";
  if (s_shader_resolved && !strcmp(wanted, s_shader_path)) return;
  GlslShader_Destroy(s_shader);
  s_shader = nullptr;
  snprintf(s_shader_path, sizeof s_shader_path, "%s", wanted);
  s_shader_resolved = true;
  if (*wanted) s_shader = GlslShader_CreateFromFile(wanted);
}

double now_seconds() { return (double)SDL_GetPerformanceCounter() / (double)SDL_GetPerformanceFrequency(); }

// Least significant byte first, as BMP requires, whatever the host's byte order: 0x1234 becomes 34
// 12.
void put16(u8* p, u16 v) {
  p[0] = (u8)v;
  p[1] = (u8)(v >> 8);
}
void put32(u8* p, u32 v) {
  for (int i = 0; i < 4; i++) p[i] = (u8)(v >> (8 * i));
}

// Reads the back buffer, so it has to run before the swap; EndDraw also calls it before drawing
// the flash, which therefore stays out of the picture.
void write_screenshot(int W, int H) {
  size_t bytes = (size_t)W * (size_t)H * 4;
  u8* pixels = W > 0 && H > 0 ? (u8*)malloc(bytes) : nullptr;
  if (!pixels) return;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // GL returns rows bottom to top in BGRA order. A BMP with positive height stores them the same
  // way, so the pixels go to the file without flipping or swapping.
  glReadPixels(0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  mkdir("screenshots", 0777);
  time_t t = time(nullptr);
  struct tm tm_local;
  struct tm* lt = localtime_r(&t, &tm_local);
  int year = lt ? lt->tm_year + 1900 : 1900, mon = lt ? lt->tm_mon + 1 : 1, day = lt ? lt->tm_mday : 0;
  int hour = lt ? lt->tm_hour : 0, min = lt ? lt->tm_min : 0, sec = lt ? lt->tm_sec : 0;
  char name[64];
  snprintf(name, sizeof name, "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d.bmp", year, mon, day, hour, min, sec);
  // Two screenshots within one second would share the name: the later one
  // gets a suffix instead of replacing the earlier.
  char path[64];
  snprintf(path, sizeof path, "%s", name);
  for (int k = 2; k < 1000; k++) {
    // lstat does not follow links, so even a dangling link counts as a taken name. The 4 dropped
    // below is the length of ".bmp": a second picture in the same second ends in "_2.bmp".
    struct stat st;
    if (lstat(path, &st) != 0) break;
    snprintf(path, sizeof path, "%.*s_%d.bmp", (int)(strlen(name) - 4), name, k);
  }
  // Made whole under a temporary name: a full disk leaves no cut picture.
  PlatformAtomicFile shot;
  if (!platform_atomic_open(&shot, path)) {
    fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", path);
    free(pixels);
    return;
  }
  FILE* f = shot.file;
  // A 14-byte file header and a 40-byte info header, 54 in all. Fields left at zero include the
  // compression, meaning plain pixels. A 2 x 2 picture has 16 pixel bytes and a file size of 70.
  u8 h[54] = {0};
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, (u32)bytes + 54);
  put32(h + 10, 54);
  put32(h + 14, 40);
  put32(h + 18, (u32)W);
  put32(h + 22, (u32)H);
  put16(h + 26, 1);
  put16(h + 28, 32);
  put32(h + 34, (u32)bytes);
  bool ok = fwrite(h, 1, sizeof h, f) == sizeof h && fwrite(pixels, 1, bytes, f) == bytes;
  if (ok) ok = platform_atomic_commit(&shot);
  else platform_atomic_abort(&shot);
  free(pixels);
  if (!ok) {
    fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", path);
    return;
  }
  snprintf(s_last_screenshot, sizeof s_last_screenshot, "%s", path);
  printf("Screenshot saved: %s\n", path);
  // Set only after a successful commit, so the flash tells the user that the file exists.
  s_flash_start = now_seconds();
}
}  // namespace

void OpenGLRenderer_Create(RendererFuncs* table) {
  // These are requests for a context still to be created, so this must run before the window and
  // Init.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  *table = kOpenGLRendererFuncs;
}

void velmora_opengl_set_viewport(OpenGLViewportHook hook) { s_viewport_hook = hook; }

// Only stores the value; the next Init or Reconfigure applies it. From then on it outranks the
// configuration.
void velmora_opengl_set_vsync(int interval) {
  s_vsync_override = interval;
  s_vsync_overridden = true;
}

// Served by the next EndDraw; several requests before it give one picture.
void OpenGLRenderer_RequestScreenshot() { s_screenshot_requested = true; }
const char* OpenGLRenderer_LastScreenshot() { return s_last_screenshot; }

bool OpenGLRenderer_Init(SDL_Window* window) {
  s_window = window;
  s_context = SDL_GL_CreateContext(window);
  if (!s_context) {
    printf("Failed to create OpenGL context: %s\n", SDL_GetError());
    return false;
  }
  SDL_GL_MakeCurrent(window, s_context);
  set_swap_interval();
  // epoxy reports 10 * major + minor, so 3.3 is 33. The query needs a current context.
  if (epoxy_gl_version() < 33) Die("You need OpenGL 3.3");
  glGenTextures(1, &s_texture);
  glGenBuffers(1, &s_vbo);
  glGenVertexArrays(1, &s_vao);
  glBindVertexArray(s_vao);
  glBindBuffer(GL_ARRAY_BUFFER, s_vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
  // A vertex is 5 floats, 20 bytes, and its texture coordinates start after 3 floats, at byte 12.
  // The vertex array remembers this layout and the buffer, so drawing only needs to bind s_vao.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, (const void*)12);
  glEnableVertexAttribArray(1);
  GLuint vs = compile(GL_VERTEX_SHADER, kVertexSource);
  GLuint picture = compile(GL_FRAGMENT_SHADER, kPictureSource);
  GLuint flash = compile(GL_FRAGMENT_SHADER, kFlashSource);
  s_picture_program = link(vs, picture);
  s_flash_program = link(vs, flash);
  glDeleteShader(vs);
  glDeleteShader(picture);
  glDeleteShader(flash);
  s_shader_resolved = false;
  shader_check();
  return true;
}

// Releases the chain, the GL objects and the context, so that a later Init
// starts from nothing.
void OpenGLRenderer_Destroy() {
  // Makes a second call do nothing. The vsync override, viewport hook and last screenshot path
  // outlive the context.
  if (!s_context) return;
  SDL_GL_MakeCurrent(s_window, s_context);
  GlslShader_Destroy(s_shader);
  s_shader = nullptr;
  s_shader_resolved = false;
  s_shader_path[0] = 0;
  glDeleteTextures(1, &s_texture);
  glDeleteBuffers(1, &s_vbo);
  glDeleteVertexArrays(1, &s_vao);
  glDeleteProgram(s_picture_program);
  glDeleteProgram(s_flash_program);
  s_texture = s_vbo = s_vao = s_picture_program = s_flash_program = 0;
  s_tex_w = s_tex_h = 0;
  free(s_frame);
  s_frame = nullptr;
  s_frame_capacity = 0;
  s_flash_start = -1;
  SDL_GL_DestroyContext(s_context);
  s_context = nullptr;
  s_window = nullptr;
}

void OpenGLRenderer_GetOutputSize(int* width, int* height) {
  if (!s_window || !SDL_GetWindowSizeInPixels(s_window, width, height)) *width = *height = 0;
}

// The buffer grows but never shrinks, and old contents are not cleared. If growing fails, the
// caller gets null and the previous buffer and size stay, so a following EndDraw shows the old
// frame again.
void OpenGLRenderer_BeginDraw(int width, int height, u8** pixels, int* pitch) {
  size_t need = (size_t)(width > 0 ? width : 0) * (size_t)(height > 0 ? height : 0);
  if (need > s_frame_capacity) {
    auto* grown = (u32*)realloc(s_frame, need * 4);
    if (!grown) {
      *pixels = nullptr;
      *pitch = 0;
      return;
    }
    s_frame = grown;
    s_frame_capacity = need;
  }
  s_frame_w = width;
  s_frame_h = height;
  *pixels = (u8*)s_frame;
  *pitch = 4 * width;
}

void OpenGLRenderer_EndDraw() {
  int W = 0, H = 0;
  OpenGLRenderer_GetOutputSize(&W, &H);
  RendererRect r = RendererPlaceFrame(s_frame_w, s_frame_h, W, H, s_viewport_hook);

  glBindTexture(GL_TEXTURE_2D, s_texture);
  // Storage of the right size is updated in place; a changed frame size needs a new allocation.
  if (s_frame_w == s_tex_w && s_frame_h == s_tex_h) {
    // Each pixel is read as a whole 32-bit value 0xAARRGGBB, independent of byte order.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, s_frame_w, s_frame_h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, s_frame);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, s_frame_w, s_frame_h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, s_frame);
    s_tex_w = (u16)s_frame_w;
    s_tex_h = (u16)s_frame_h;
  }
  glClearColor(0, 0, 0, 1);
  // Clearing ignores the viewport, so the bars around the picture become black as well.
  glClear(GL_COLOR_BUFFER_BIT);
  if (s_shader) {
    GlTextureRecord input{s_texture, s_tex_w, s_tex_h};
    GlslShader_Render(s_shader, &input, r.x, r.y, r.width, r.height);
    // The chain may hand back a history texture as the next input: adopt it
    // (its size makes the next frame reallocate it).
    s_texture = input.id;
    s_tex_w = input.width;
    s_tex_h = input.height;
    glBindVertexArray(s_vao);
  } else {
    glViewport(r.x, r.y, r.width, r.height);
    glUseProgram(s_picture_program);
    GLint filter = g_config.linear_filtering ? GL_LINEAR : GL_NEAREST;
    // Set for every frame so that a changed setting shows at once. The texture has no mipmaps, and
    // GL's default minifying filter would treat it as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glBindVertexArray(s_vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }
  if (s_screenshot_requested) {
    // Cleared before the attempt, so a failed screenshot is not repeated on every frame.
    s_screenshot_requested = false;
    write_screenshot(W, H);
  }
  if (s_flash_start >= 0) {
    // The flash covers the whole window, bars included.
    glViewport(0, 0, W, H);
    double elapsed = now_seconds() - s_flash_start;
    if (elapsed >= 0.15) {
      s_flash_start = -1;
    } else {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glUseProgram(s_flash_program);
      // Opacity falls evenly from 0.5 to 0 over 0.15 seconds; after 0.075 seconds it is 0.25.
      glUniform4f(glGetUniformLocation(s_flash_program, "color"), 1, 1, 1, (float)((1.0 - elapsed / 0.15) * 0.5));
      glBindVertexArray(s_vao);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      glDisable(GL_BLEND);
    }
  }
  SDL_GL_SwapWindow(s_window);
}

void OpenGLRenderer_Reconfigure() {
  if (s_context) SDL_GL_MakeCurrent(s_window, s_context);
  set_swap_interval();
  shader_check();
}
