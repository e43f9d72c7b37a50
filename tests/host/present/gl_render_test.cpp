// The renderer back ends on a real window (SDL's offscreen driver with Mesa):
// frames reach the window, screenshots, shader presets and frame history.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/env_switch.h"
#include "host/loop/commands.h"
#include "host/config/config.h"
#include "host/input/keymap.h"
#include "host/loop/main_loop.h"
#include "host/present/present.h"
#include "host/present/opengl_renderer.h"
#include "host/present/renderer.h"
#include "host/present/sdl_renderer.h"
#include "tests/deps/sdl_env.h"
#include "tests/host/test_files.h"

namespace fs = std::filesystem;

namespace {
// The fixture's window has this size too, so one frame pixel lands on one screenshot pixel and
// colours can be compared exactly.
constexpr int kW = 256, kH = 224;

// The frame: a 4-colour quadrant pattern with a distinct centre block.
u32 pattern(int x, int y) {
  // The quadrants are yellow, cyan, red and blue, from top left to bottom right. No two match, so
  // a flipped or mirrored picture or swapped channels change a sampled colour. The 16 x 16 centre
  // block covers (128, 112), the point most tests read.
  if (x >= 120 && x < 136 && y >= 104 && y < 120) return 0x00336699;
  return (x < kW / 2 ? 0x00FF0000 : 0x000000FF) | (y < kH / 2 ? 0x0000FF00 : 0);
}

// Draws one whole frame through the back end's function table. BeginDraw lends a pixel buffer with
// its pitch in bytes, which is why the row offset is added before the cast to u32. A null buffer
// ends this helper only, not the calling test, and EndDraw is then not reached.
void draw_frame(const RendererFuncs& r, u32 (*fill)(int, int)) {
  u8* px = nullptr;
  int pitch = 0;
  r.BeginDraw(kW, kH, &px, &pitch);
  ASSERT_NE(px, nullptr);
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) reinterpret_cast<u32*>(px + (size_t)y * pitch)[x] = fill(x, y);
  r.EndDraw();
}

// A 32-bit BMP held as raw file bytes. The pixels start at 54, after a 14-byte file header and a
// 40-byte info header, and four-byte pixels need no row padding.
struct Bmp {
  int w = 0, h = 0;
  std::vector<u8> data;
  u32 at(int x, int y) const {  // y from the top
    // Rows are stored bottom up, so y = 0 of a 224-row picture is file row 223. Bytes come as
    // blue, green, red, and the fourth is ignored. There is no range check, so callers assert the
    // size first.
    size_t i = 54 + ((size_t)(h - 1 - y) * w + x) * 4;
    return (u32)data[i] | (u32)data[i + 1] << 8 | (u32)data[i + 2] << 16;
  }
};

Bmp read_bmp(const std::string& path) {
  Bmp b;
  std::string s = TempDir::ReadFile(path);
  b.data.assign(s.begin(), s.end());
  // A missing or cut-off file keeps w and h at 0, so the callers' size assertions stop the test
  // before at() indexes the data.
  if (b.data.size() < 54) return b;
  // Only the low 16 bits of each header field are read, enough for sizes up to 65535.
  b.w = (int)(b.data[18] | b.data[19] << 8);
  b.h = (int)(b.data[22] | b.data[23] << 8);
  return b;
}

// Gives each test its own hidden OpenGL window, renderer table and temporary working directory. A
// machine without video or a suitable context skips the test rather than failing it.
struct GlWindow : ::testing::Test {
  SDL_Window* window = nullptr;
  RendererFuncs r{};
  TempDir dir;
  std::unique_ptr<ScopedCwd> cwd;

  void SetUp() override {
    // The driver has to be chosen before SDL_Init reads it; one already set in the environment is
    // kept.
    if (!env_switch_set("SDL_VIDEO_DRIVER")) setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
    if (!SDL_Init(SDL_INIT_VIDEO)) GTEST_SKIP() << "no video: " << SDL_GetError();
    // Screenshots go to a relative screenshots/ folder, so the working directory moves into the
    // temporary one before anything is drawn.
    cwd = std::make_unique<ScopedCwd>(dir.path);
    ConfigReset();
    // The picture then fills the window with no bars, which keeps frame and window coordinates
    // equal.
    g_config.ignore_aspect_ratio = true;
    g_config.output_method = kOutputMethod_OpenGL;
    OpenGLRenderer_Create(&r);
    window = SDL_CreateWindow("gl", kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window || !r.Init(window)) GTEST_SKIP() << "no OpenGL 3.3 window: " << SDL_GetError();
    deps_pinGlDriver();
  }
  // Runs after a skipped SetUp as well, hence the checks for what was never created. The renderer
  // goes before the window its context belongs to, and the working directory is restored before
  // the TempDir member is destroyed.
  void TearDown() override {
    if (r.Destroy) r.Destroy();
    if (window) SDL_DestroyWindow(window);
    cwd.reset();
    ConfigReset();
    SDL_Quit();
  }
  // The request must come before the draw, because the file is written while that frame is shown.
  // The message on stdout confirms the save, and the relative path it names is then read back from
  // the current directory.
  Bmp screenshot(u32 (*fill)(int, int)) {
    OpenGLRenderer_RequestScreenshot();
    testing::internal::CaptureStdout();
    draw_frame(r, fill);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Screenshot saved: screenshots/screenshot_"), std::string::npos) << out;
    return read_bmp(OpenGLRenderer_LastScreenshot());
  }
  // shader_path is a bare pointer, so the text lives in a static string that outlasts the call.
  // The pointer is cleared first because assigning to the string may free the buffer it pointed
  // to. Reconfigure makes the renderer pick up the new setting.
  void use_shader(const std::string& path) {
    g_config.shader_path = nullptr;
    static std::string keep;
    keep = path;
    g_config.shader_path = keep.c_str();
    r.Reconfigure();
  }
};

// Both stages share one source and are told apart by the VERTEX and FRAGMENT defines. This one
// replaces each colour channel c with 1 - c.
const char* kInvert =
    "#if defined(VERTEX)\nin vec4 VertexCoord; in vec4 TexCoord; out vec2 uv; uniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n"
    "#elif defined(FRAGMENT)\nin vec2 uv; out vec4 FragColor; uniform sampler2D Texture;\n"
    "void main() { vec4 c = texture(Texture, uv); FragColor = vec4(1.0 - c.rgb, 1.0); }\n#endif\n";
// Passes its input through unchanged, so as a second pass it shows exactly what the first pass
// produced.
const char* kCopy =
    "#if defined(VERTEX)\nin vec4 VertexCoord; in vec4 TexCoord; out vec2 uv; uniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n"
    "#elif defined(FRAGMENT)\nin vec2 uv; out vec4 FragColor; uniform sampler2D Texture;\n"
    "void main() { FragColor = texture(Texture, uv); }\n#endif\n";
// Samples only PrevTexture, never the current frame by name, so whatever appears on screen tells
// which texture was bound.
const char* kPrevious =
    "#if defined(VERTEX)\nin vec4 VertexCoord; in vec4 TexCoord; out vec2 uv; uniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n"
    "#elif defined(FRAGMENT)\nin vec2 uv; out vec4 FragColor; uniform sampler2D PrevTexture;\n"
    "void main() { FragColor = texture(PrevTexture, uv); }\n#endif\n";

// The pattern as the last composed frame, the one PauseDimmed shows.
void freeze_pattern() {
  // The frozen frame is packed at kW pixels a row, with no separate pitch. Its width and height
  // are globals that outlive the test, so tests that call this set them back to 0.
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) g_frozen_frame[(size_t)y * kW + x] = pattern(x, y);
  g_frozen_w = kW;
  g_frozen_h = kH;
}

u32 solid_blue(int, int) { return 0x000000FF; }
u32 solid_red(int, int) { return 0x00FF0000; }
}  // namespace

TEST_F(GlWindow, FrameAndScreenshotShowThePicture) {
  Bmp b = screenshot(pattern);
  ASSERT_EQ(b.w, kW);
  ASSERT_EQ(b.h, kH);
  EXPECT_EQ(b.data[0], 'B');
  EXPECT_EQ(b.data[1], 'M');
  EXPECT_EQ(b.data.size(), 54u + kW * kH * 4);
  // The three points lie in the centre block, the top left quadrant (red plus green) and the
  // bottom right quadrant (blue).
  EXPECT_EQ(b.at(128, 112), 0x336699u);
  EXPECT_EQ(b.at(10, 10), 0xFFFF00u);
  EXPECT_EQ(b.at(250, 220), 0x0000FFu);
  // A second screenshot within the same second gets its own name.
  std::string first = OpenGLRenderer_LastScreenshot();
  screenshot(pattern);
  EXPECT_NE(std::string(OpenGLRenderer_LastScreenshot()), first);
  EXPECT_TRUE(std::filesystem::exists(first));
}

TEST_F(GlWindow, TwoPassPresetInvertsThePicture) {
  dir.Write("invert.glsl", kInvert);
  dir.Write("copy.glsl", kCopy);
  dir.Write("two.glslp", "shaders = 2\nshader0 = invert.glsl\nscale_type0 = source\nshader1 = copy.glsl\n");
  use_shader(dir.Path("two.glslp"));
  Bmp b = screenshot(pattern);
  // Inverting 0x336699 gives 0xFF - 0x33 = 0xCC, then 0x99 and 0x66; yellow turns into blue in the
  // same way.
  EXPECT_EQ(b.at(128, 112), 0xCC9966u);
  EXPECT_EQ(b.at(10, 10), 0x0000FFu);
  // Emptying the setting unloads the preset.
  use_shader("");
  b = screenshot(pattern);
  EXPECT_EQ(b.at(128, 112), 0x336699u);
}

TEST_F(GlWindow, PreviousFramePassSeesNothingOnTheFirstFrame) {
  dir.Write("prev.glsl", kPrevious);
  use_shader(dir.Path("prev.glsl"));
  // First frame: no history yet, so PrevTexture is not bound and the sampler
  // reads unit 0, the current frame.
  Bmp b = screenshot(solid_red);
  EXPECT_EQ(b.at(128, 112), 0xFF0000u);
  // Second frame: the previous (red) frame shows although blue was drawn.
  b = screenshot(solid_blue);
  EXPECT_EQ(b.at(128, 112), 0xFF0000u);
  // One frame late again: red is drawn, but the blue of the second frame shows. History must
  // therefore keep the drawn frames, not the shader's output, which was red both times before.
  b = screenshot(solid_red);
  EXPECT_EQ(b.at(128, 112), 0x0000FFu);
}

// A preset that cannot be loaded leaves the picture as it is: a missing pass,
// a shader that includes only itself under other spellings, includes that
// fan out without end.
TEST_F(GlWindow, BrokenPresetLeavesThePlainPath) {
  dir.Write("bad.glslp", "shaders = 1\nshader0 = missing.glsl\n");
  // With its self-includes dropped, nothing is left of this file, so it counts as unreadable.
  dir.Write("evil.glsl", "#include \"./evil.glsl\"\n#include \"./evil.glsl\"\n#include \"./evil.glsl\"\n");
  // Each level includes the next three times, which would grow to 3^20 reads. fan20.h is not
  // written; the message expected below is about the number of include lines, not about a file
  // that failed to open.
  for (int i = 0; i < 20; i++) {
    std::string next = "#include \"./fan" + std::to_string(i + 1) + ".h\"\n";
    dir.Write("fan" + std::to_string(i) + ".h", next + next + next);
  }
  // The includes are followed by a working shader, so only the include limit can make this file
  // fail.
  dir.Write("fan.glsl", std::string("#include \"fan0.h\"\n") + kCopy);
  struct Case {
    const char* preset;
    const char* message;
  } cases[] = {
      {"bad.glslp", "Couldn't read shader in file"},
      {"evil.glsl", "Couldn't read shader in file"},
      {"fan.glsl", "more than 256 #include lines to follow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    // Unloading first, outside the capture, leaves only this preset's messages in err and no
    // earlier preset in force.
    use_shader("");
    testing::internal::CaptureStderr();
    use_shader(dir.Path(c.preset));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err.substr(0, 2000);
    // Guards against one warning per include, which would flood the console.
    EXPECT_LT(err.size(), 2000u);
    Bmp b = screenshot(pattern);
    EXPECT_EQ(b.at(128, 112), 0x336699u);
  }
}

// The preset the project ships, as the launcher stores it: at three window
// rows a console line, the middle row keeps its colour and the outer two are
// shaded by the line depth (0.35 x 4 x (1/3)^2).
TEST_F(GlWindow, TheShippedScanlinePresetShadesTheEdgesOfEachLine) {
  // The fixture's window has one row per line, so it is replaced by one three times as tall. The
  // renderer is destroyed before its old window and set up again on the new one, which TearDown
  // then frees.
  r.Destroy();
  SDL_DestroyWindow(window);
  window = SDL_CreateWindow("gl", kW, 3 * kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(r.Init(window));
  // The preset path is relative, so the shipped shaders are copied below the temporary working
  // directory for it to resolve.
  fs::create_directories(dir.Path("assets"));
  fs::copy(std::string(VELMORA_SOURCE_DIR) + "/assets/shaders", dir.Path("assets/shaders"), fs::copy_options::recursive);
  testing::internal::CaptureStderr();
  use_shader("assets/shaders/soft-scanlines.glslp");
  const std::string err = testing::internal::GetCapturedStderr();
  // The shipped preset must load without a single warning, unknown keys included.
  EXPECT_EQ(err, "");
  Bmp b = screenshot([](int, int) -> u32 { return 0x00808080; });
  ASSERT_EQ(b.h, 3 * kH);
  // The first and last lines are included because an error in sampling at the picture's border
  // would show there.
  for (int line : {0, 57, 111, 223}) {
    EXPECT_EQ(b.at(128, 3 * line + 1), 0x808080u) << line;
    // Row 3 * line + 1 is the centre of a line, and these two lie a third of a line to either
    // side. The shading there is 0.35 x 4 / 9 = 0.156, leaving 0.844 of the colour.
    for (int edge : {3 * line, 3 * line + 2}) {
      const int grey = (int)(b.at(128, edge) & 0xFF);
      EXPECT_NEAR(grey, 108, 2) << line;  // 128 x 0.844
      EXPECT_EQ(b.at(128, edge), (u32)(grey * 0x010101)) << "shading keeps the colour";
    }
  }
}

// PauseDimmed shows the last frame dimmed through the OpenGL back end.
TEST_F(GlWindow, PauseDimmedShowsTheLastFrameDimmed) {
  freeze_pattern();
  // HandleCommand draws through this global table, so the fixture's renderer is put in for the
  // call and the old table restored before an assertion can leave the test.
  RendererFuncs saved = g_renderer_funcs;
  g_renderer_funcs = r;
  g_paused = 0;
  // Requested ahead of the command, so the dimmed frame the command draws is the one saved.
  OpenGLRenderer_RequestScreenshot();
  testing::internal::CaptureStdout();
  HandleCommand(kCmd_PauseDimmed, true);
  testing::internal::GetCapturedStdout();
  g_renderer_funcs = saved;
  EXPECT_EQ(g_paused, 1);
  Bmp b = read_bmp(OpenGLRenderer_LastScreenshot());
  ASSERT_EQ(b.w, kW);
  // Rounded to nearest for each channel: 51 * 96 / 255 = 19.2 gives 0x13, 38.4 gives 0x26, and
  // 57.6 gives 0x3A.
  EXPECT_EQ(b.at(128, 112), 0x13263Au);  // 0x336699 at 96/255
  EXPECT_EQ(b.at(10, 10), 0x606000u);
  // The same command a second time resumes.
  HandleCommand(kCmd_PauseDimmed, true);
  EXPECT_EQ(g_paused, 0);
  g_frozen_w = g_frozen_h = 0;
}

TEST(SdlRendererWindow, SoftwareRendererShowsTheSameFrame) {
  if (!env_switch_set("SDL_VIDEO_DRIVER")) setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
  if (!SDL_Init(SDL_INIT_VIDEO)) GTEST_SKIP() << SDL_GetError();
  ConfigReset();
  g_config.ignore_aspect_ratio = true;
  g_config.output_method = kOutputMethod_SDLSoftware;
  SDL_Window* window = SDL_CreateWindow("sdl", kW, kH, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr);
  deps_pinGlDriver();
  ASSERT_TRUE(SdlRenderer_Init(window));
  deps_pinGlDriver();
  u8* px = nullptr;
  int pitch = 0;
  SdlRenderer_BeginDraw(kW, kH, &px, &pitch);
  ASSERT_NE(px, nullptr);
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) reinterpret_cast<u32*>(px + (size_t)y * pitch)[x] = pattern(x, y);
  SdlRenderer_EndDraw();
  // SDL hands back a new surface in a format of its own choosing, so it is converted before pixels
  // are compared, and both surfaces have to be destroyed here.
  SDL_Surface* shot = SDL_RenderReadPixels(SDL_GetRenderer(window), nullptr);
  ASSERT_NE(shot, nullptr);
  SDL_Surface* rgb = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_XRGB8888);
  ASSERT_NE(rgb, nullptr);
  // Counted rather than checked one by one, since a broken picture would otherwise print up to
  // 57344 failures. The mask drops the unused top byte, which the conversion may fill.
  int mismatches = 0;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++)
      if ((reinterpret_cast<const u32*>((const u8*)rgb->pixels + (size_t)y * rgb->pitch)[x] & 0xFFFFFF) != pattern(x, y))
        mismatches++;
  EXPECT_EQ(mismatches, 0);
  SDL_DestroySurface(rgb);
  SDL_DestroySurface(shot);

  // PauseDimmed shows that frame dimmed through the SDL back end too.
  freeze_pattern();
  RendererFuncs saved = g_renderer_funcs;
  g_renderer_funcs = kSdlRendererFuncs;
  g_paused = 0;
  HandleCommand(kCmd_PauseDimmed, true);
  g_renderer_funcs = saved;
  // The command ran only once here, so the pause is lifted by hand.
  g_paused = 0;
  g_frozen_w = g_frozen_h = 0;
  shot = SDL_RenderReadPixels(SDL_GetRenderer(window), nullptr);
  ASSERT_NE(shot, nullptr);
  rgb = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_XRGB8888);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(reinterpret_cast<const u32*>((const u8*)rgb->pixels + (size_t)112 * rgb->pitch)[128] & 0xFFFFFF,
            DimPixel(pattern(128, 112)));
  EXPECT_EQ(DimPixel(pattern(128, 112)), 0x13263Au);
  SDL_DestroySurface(rgb);
  SDL_DestroySurface(shot);
  deps_pinGlDriver();  // the driver may load only when the frame is shown
  SdlRenderer_Destroy();
  SDL_DestroyWindow(window);
  ConfigReset();
  SDL_Quit();
}
