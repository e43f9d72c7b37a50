// Picture placement, renderer choice, frame geometry, hit test, window scale
// and the GLSL preset reader: the pure parts of presentation.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "game/desktop_game_host.h"
#include "host/config/config.h"
#include "host/startup/desktop_host.h"
#include "host/present/glsl_shader.h"
#include "host/present/present.h"
#include "host/present/renderer.h"
#include "tests/host/test_files.h"

TEST(RendererRect, AspectChoicesAndFilledMargins) {
  // The frame size comes first, then the output size. In the first case 720 rows at 4:3 make 960
  // columns, centred at (1280 - 960) / 2 = 160. With aspect 1, 1024 columns need 1024 * 224 / 256
  // = 896 rows, so only 2 of the 898 are spare and the picture is stretched over them. The
  // 800-column frame needs 538 rows and leaves 542 spare, so it keeps its shape at y = 271. An
  // empty output still gives a 1 x 1 rectangle.
  struct Case {
    int w, h, W, H;
    bool ignore;
    int aspect;
    RendererRect want;
  } cases[] = {
      {256, 224, 1280, 720, false, 0, {160, 0, 960, 720}},
      {256, 224, 1024, 898, false, 1, {0, 0, 1024, 898}},  // 2 spare lines fill
      {256, 224, 1280, 720, true, 0, {0, 0, 1280, 720}},
      {256, 224, 1280, 720, false, 2, {280, 0, 720, 720}},
      {256, 224, 1280, 720, false, 9, {160, 0, 960, 720}},  // unknown aspect: 4:3
      {256, 224, 0, 0, false, 0, {0, 0, 1, 1}},
      {800, 224, 1920, 1080, false, 1, {0, 271, 1920, 538}},  // 542 spare lines: too many to fill
  };
  for (const Case& c : cases) {
    RendererRect r = RendererDestRectFor(c.w, c.h, c.W, c.H, c.ignore, c.aspect);
    EXPECT_EQ(r.x, c.want.x) << c.W << "x" << c.H << " aspect " << c.aspect;
    EXPECT_EQ(r.y, c.want.y) << c.W << "x" << c.H;
    EXPECT_EQ(r.width, c.want.width) << c.W << "x" << c.H;
    EXPECT_EQ(r.height, c.want.height) << c.W << "x" << c.H;
  }
}

// A hires frame drawn at 512 columns keeps the shape of the 256-column picture.
TEST(RendererRect, HiresFrameKeepsThePictureShape) {
  ConfigReset();
  RendererRect narrow = RendererDestRect(256, 224, 1280, 720);
  // A column step of 2 says that two frame columns make up one picture column, so 512 columns
  // count as 256.
  g_frame_column_step = 2;
  RendererRect hires = RendererDestRect(512, 224, 1280, 720);
  // With a step of 1 the same 512 columns are a picture twice as wide, which shows that the step,
  // not the frame width, decides.
  g_frame_column_step = 1;
  RendererRect wide = RendererDestRect(512, 224, 1280, 720);
  EXPECT_EQ(hires.x, narrow.x);
  EXPECT_EQ(hires.width, narrow.width);
  EXPECT_EQ(hires.height, narrow.height);
  EXPECT_GT(wide.width, narrow.width) << "a plain 512-column frame is wider";
  g_frame_column_step = 2;
  // The row step does the same for height: 448 rows count as 224.
  g_frame_row_step = 2;
  RendererRect interlaced = RendererDestRect(512, 448, 1280, 720);
  // The steps are globals that later tests read, so both go back to 1.
  g_frame_column_step = 1;
  g_frame_row_step = 1;
  EXPECT_EQ(interlaced.x, narrow.x) << "an interlaced frame at 448 rows keeps the shape too";
  EXPECT_EQ(interlaced.width, narrow.width);
  EXPECT_EQ(interlaced.height, narrow.height);
}

// The descriptor's placement hook sees the frame and output sizes and the
// computed rectangle, and its change is what the renderer uses.
TEST(RendererRect, ViewportHookGetsFrameAndOutputSizes) {
  ConfigReset();
  static DesktopGameHost game;
  // Static because the hook is a plain function pointer, and a lambda with captures could not be
  // converted to one.
  static int seen[8];
  game = DesktopGameHost{};
  game.viewport = [](i32 w, i32 h, i32 W, i32 H, i32* x, i32* y, i32* rw, i32* rh) {
    // The rectangle is copied before the hook changes it, so seen records the computed x of 160
    // rather than the 0 the hook writes.
    int got[8] = {w, h, W, H, *x, *y, *rw, *rh};
    memcpy(seen, got, sizeof got);
    *x = 0;
  };
  const DesktopGameHost* saved = g_game;
  g_game = &game;
  RendererRect r = RendererDestRect(256, 224, 1280, 720);
  // Put back straight after the call, before any check, so that no other test runs with this
  // descriptor.
  g_game = saved;
  const int want[8] = {256, 224, 1280, 720, 160, 0, 960, 720};
  for (int i = 0; i < 8; i++) EXPECT_EQ(seen[i], want[i]) << i;
  // Only x was changed by the hook; the width keeps its computed value.
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.width, 960);
}

TEST(RendererChoice, NamesMapToTheListAndUnknownFallsBackToAuto) {
  ConfigReset();
  EXPECT_STREQ(RendererAt(0)->id, "auto");
  EXPECT_STREQ(RendererAt(1)->label, "OpenGL");
  EXPECT_EQ(RendererChoice(), 0);
  g_config.output_method = kOutputMethod_OpenGL;
  EXPECT_EQ(RendererChoice(), 1);
  g_config.output_method = kOutputMethod_SDL;
  // An id that is not in the list counts only while OutputMethod is SDL. The choice then falls
  // back to index 0, with a message that names the id.
  strcpy(g_config.renderer, "direct3d12");
  testing::internal::CaptureStderr();
  EXPECT_EQ(RendererChoice(), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[video] Renderer 'direct3d12' is not available in this build; using Auto"),
            std::string::npos);
  // Applying a choice writes both settings, so output_method and renderer agree afterwards.
  RendererApply(1);
  EXPECT_EQ(g_config.output_method, 2);
  EXPECT_STREQ(g_config.renderer, "opengl");
  RendererApply(99);  // outside the list: Auto
  EXPECT_EQ(g_config.output_method, 0);
  EXPECT_STREQ(g_config.renderer, "auto");
  g_config.vsync = 2;
  // An interval of -1 is adaptive vsync in SDL's terms.
  EXPECT_EQ(VSyncInterval(), -1);
  // Turning the frame delay off outranks the vsync setting and gives an interval of 0.
  g_config.disable_frame_delay = true;
  EXPECT_EQ(VSyncInterval(), 0);
  ConfigReset();
}

// The file holds both OutputMethod and Renderer after every run; whichever
// the player edits, the back end in force is the one OutputMethod names.
TEST(RendererChoice, OutputMethodInTheFileDecidesTheBackEnd) {
  // OutputMethod wins each conflict. With OpenGL even an unlisted Renderer such as vulkan ends as
  // opengl, while SDL turns opengl and software into auto, since those two ids belong to other
  // output methods.
  struct Case {
    const char* graphics;
    const char* id;
    int output_method;
  } cases[] = {
      {"OutputMethod = OpenGL\nRenderer = auto\n", "opengl", 2},
      {"OutputMethod = SDL-Software\nRenderer = auto\n", "software", 1},
      {"OutputMethod = SDL\nRenderer = opengl\n", "auto", 0},
      {"OutputMethod = SDL\nRenderer = software\n", "auto", 0},
      {"OutputMethod = OpenGL\nRenderer = vulkan\n", "opengl", 2},
      {"OutputMethod = SDL\nRenderer = auto\n", "auto", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.graphics);
    ConfigReset();
    TempDir dir;
    ParseConfigFile(dir.Write("config.ini", std::string("[Graphics]\n") + c.graphics).c_str());
    // Choosing and applying in one go brings the two settings into agreement, which is what the
    // checks below read.
    RendererApply(RendererChoice());
    EXPECT_STREQ(g_config.renderer, c.id);
    EXPECT_EQ(g_config.output_method, c.output_method);
  }
  // An SDL render driver is taken from Renderer while OutputMethod is SDL.
  int sdl_driver = 2;
  while (sdl_driver < RendererCount() && !strcmp(RendererAt(sdl_driver)->id, "software")) sdl_driver++;
  ASSERT_LT(sdl_driver, RendererCount());
  ConfigReset();
  g_config.output_method = kOutputMethod_SDL;
  strcpy(g_config.renderer, RendererAt(sdl_driver)->id);
  EXPECT_EQ(RendererChoice(), sdl_driver);
  ConfigReset();
}

TEST(PresentGeometry, DescriptorSizesAreBounded) {
  static DesktopGameHost game;
  const DesktopGameHost* saved = g_game;
  g_game = &game;
  int w, h, margin;
  game = DesktopGameHost{};
  // A hook's sizes are not taken on trust: 1100 columns are too many and 0 rows too few, so both
  // fall back to the default 256 x 224.
  game.frame_size = [](i32* w, i32* h, i32*, i32*) { *w = 1100, *h = 0; };
  PresentFrameGeometry(1280, 720, &w, &h, &margin);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 224);
  game = DesktopGameHost{};
  game.frame_width = 800;
  // For a wide frame the columns beyond the standard 256 are split between the two sides: (800 -
  // 256) / 2 = 272.
  game.wide_frame = 1;
  PresentFrameGeometry(1280, 720, &w, &h, &margin);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(margin, 272);
  // Without the wide flag the width stays, but no part of it counts as margin.
  game.wide_frame = 0;
  PresentFrameGeometry(1280, 720, &w, &h, &margin);
  EXPECT_EQ(w, 800);  // narrow frames may reach 1024
  EXPECT_EQ(margin, 0);
  g_game = saved;
}

TEST(PresentWindow, HitTestBandsAndScaleLimit) {
  // Points 5 pixels from an edge of a 640 x 480 window fall in its resize band, and near two edges
  // the corner wins. Inside the bands ctrl makes the window draggable. In fullscreen a corner
  // point gives the normal result, even with ctrl held.
  struct Case {
    int x, y;
    bool fullscreen, ctrl;
    SDL_HitTestResult want;
  } cases[] = {{5, 5, false, false, SDL_HITTEST_RESIZE_TOPLEFT},   {300, 5, false, false, SDL_HITTEST_RESIZE_TOP},
               {635, 5, false, false, SDL_HITTEST_RESIZE_TOPRIGHT}, {635, 200, false, false, SDL_HITTEST_RESIZE_RIGHT},
               {635, 475, false, false, SDL_HITTEST_RESIZE_BOTTOMRIGHT},
               {300, 475, false, false, SDL_HITTEST_RESIZE_BOTTOM}, {5, 475, false, false, SDL_HITTEST_RESIZE_BOTTOMLEFT},
               {5, 200, false, false, SDL_HITTEST_RESIZE_LEFT},      {300, 200, false, false, SDL_HITTEST_NORMAL},
               {300, 200, false, true, SDL_HITTEST_DRAGGABLE},       {5, 5, true, true, SDL_HITTEST_NORMAL}};
  for (const Case& c : cases) EXPECT_EQ(HitTestAt(c.x, c.y, 640, 480, c.fullscreen, c.ctrl), c.want) << c.x << "," << c.y;
  // Without a known usable area the limit is 10.
  EXPECT_EQ(WindowScaleLimit(320, 240, nullptr, 31, 1, 1, 1), 10);
  SDL_Rect usable{0, 0, 1920, 1040};
  // The width would allow (1920 - 2) / 320 = 5, so the height decides.
  EXPECT_EQ(WindowScaleLimit(320, 240, &usable, 31, 1, 1, 1), 4);  // (1040 - 32) / 240
}

// The window with its borders never exceeds the usable area: on a 1280 x 800
// screen whose panel leaves 740 rows, 3x (720 + 32 rows) ran past the bottom.
TEST(PresentWindow, ScaleLimitKeepsTheWholeWindowInside) {
  // The borders take 31 rows above and 1 below. With 740 rows, 708 / 240 gives 2; with 752, 720 /
  // 240 is exactly 3, and (1280 - 2) / 320 allows 3 as well. An area too small for even one step
  // still gives a limit of 1.
  struct Case {
    SDL_Rect usable;
    int limit;
  } cases[] = {{{0, 0, 1280, 740}, 2}, {{0, 0, 1280, 752}, 3}, {{0, 0, 1920, 1040}, 4}, {{0, 0, 300, 200}, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(WindowScaleLimit(320, 240, &c.usable, 31, 1, 1, 1), c.limit) << c.usable.w << "x" << c.usable.h;
}

// A resized window keeps its centre where it can, stays on its own display
// and never puts its title bar above the screen.
TEST(PresentWindow, PlacementKeepsTheCentreInsideTheUsableArea) {
  // The wanted corner is the centre minus half the size: 640 - 320 = 320 and 400 - 240 = 160. It
  // is then kept between the area's edges with room for the borders: at most 1280 - 640 - 1 = 639
  // and 770 - 480 - 1 = 289, at least 1 and 31. When a window is too large for both, the lower
  // bound wins, so the title bar stays reachable. Usable areas may start at a non-zero or negative
  // origin.
  struct Case {
    const char* what;
    SDL_Rect usable;
    int cx, cy, w, h;
    int x, y;
  } cases[] = {
      {"centre kept", {0, 0, 1280, 770}, 640, 400, 640, 480, 320, 160},
      {"pushed in from the bottom right", {0, 0, 1280, 770}, 1200, 700, 640, 480, 639, 289},
      {"title bar kept below the top", {0, 0, 1280, 770}, 100, 50, 640, 480, 1, 31},
      {"larger than the area: top left shown", {0, 0, 1280, 770}, 640, 385, 1400, 900, 1, 31},
      {"on the second display", {1920, 0, 1280, 770}, 2560, 400, 640, 480, 2240, 160},
      {"a display above the first", {0, -800, 1280, 770}, 640, -400, 640, 480, 320, -640},
  };
  for (const Case& c : cases) {
    int x = 0, y = 0;
    WindowPlaceInside(c.cx, c.cy, c.w, c.h, c.usable, 31, 1, 1, 1, &x, &y);
    EXPECT_EQ(x, c.x) << c.what;
    EXPECT_EQ(y, c.y) << c.what;
  }
}

TEST(PresentFiles, PpmHoldsTheFrameAsRgb) {
  TempDir dir;
  // With a pitch of 12 bytes each row has a third word that is padding. The 0xFF000000 there must
  // not reach the file.
  u32 pixels[6] = {0x00102030, 0x00405060, 0xFF000000, 0x00A0B0C0, 0x00D0E0F0, 0};
  WritePpm(dir.Path("x.ppm").c_str(), pixels, 12, 2, 2, 5, false);
  std::string data = dir.Read("x.ppm");
  std::string header = "P6\n2 2\n255\n";
  // The pixel part is 2 * 2 * 3 = 12 bytes, since the unused top byte of each pixel is dropped and
  // rows are not padded.
  ASSERT_EQ(data.size(), header.size() + 12);
  EXPECT_EQ(data.substr(0, header.size()), header);
  EXPECT_EQ(data.substr(header.size(), 6), std::string("\x10\x20\x30\x40\x50\x60"));
  EXPECT_EQ(data.substr(header.size() + 6, 6), std::string("\xA0\xB0\xC0\xD0\xE0\xF0"));
}

namespace {
// Runs the preset parser on a writable, zero-terminated copy of the text, since it takes a mutable
// buffer. Messages are captured on every call and handed over only if asked for. A refused preset
// comes back with no passes, which is how the tests recognise it.
GlslPresetDesc parse(const std::string& text, std::string* err = nullptr) {
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back(0);
  GlslPresetDesc d;
  testing::internal::CaptureStderr();
  bool ok = GlslParsePreset("p.glslp", buf.data(), &d);
  std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
  if (!ok) d.passes.clear();
  return d;
}
}  // namespace

TEST(GlslPreset, PassCountAndOrderRules) {
  // A count of 0 and a count of 21 both refuse the whole preset.
  EXPECT_TRUE(parse("shaders = 0\n").passes.empty());
  EXPECT_TRUE(parse("shaders = 21\n").passes.empty());
  std::string err;
  // The pass count has to come before any other key, because per-pass keys are checked against it.
  EXPECT_TRUE(parse("shader0 = a.glsl\nshaders = 1\n", &err).passes.empty());
  EXPECT_NE(err.find("p.glslp:1: Expecting 'shaders'"), std::string::npos) << err;
  GlslPresetDesc d = parse("# comment\nshaders = \"2\"\nbogus\nshader0 = a.glsl\nshader1 = \"b b.glsl\"\nshader2 = c.glsl\n"
                           "scale_type0 = Viewport\nscale_x0 = 0.5\nscale1 = 3\nwrap_mode0 = clamp\nwrap_mode1 = repeat\n"
                           "filter_linear1 = true\nfloat_framebuffer0 = yes\nsrgb_framebuffer1 = 1\nalias0 = x\n"
                           "frame_count_mod1 = 100\nmystery = 1\n",
                           &err);
  ASSERT_EQ(d.passes.size(), 2u);
  EXPECT_NE(err.find("p.glslp:3: Expecting key=value"), std::string::npos) << err;
  EXPECT_NE(err.find("p.glslp:17: Unknown key 'mystery'"), std::string::npos) << err;
  EXPECT_NE(err.find("Unknown key 'shader2'"), std::string::npos) << err;  // index past the count
  // The quotes are removed and the space inside them is kept.
  EXPECT_EQ(d.passes[1].shader, "b b.glsl");
  // A key without an axis sets both x and y, and the value's upper-case letter does not matter.
  // scale_x0 then touches x only, leaving y at its default of 1.
  EXPECT_EQ(d.passes[0].scale_type_x, kScaleViewport);
  EXPECT_EQ(d.passes[0].scale_type_y, kScaleViewport);
  EXPECT_FLOAT_EQ(d.passes[0].scale_x, 0.5f);
  EXPECT_FLOAT_EQ(d.passes[0].scale_y, 1.0f);
  EXPECT_FLOAT_EQ(d.passes[1].scale_x, 3.0f);
  EXPECT_EQ(d.passes[0].wrap, (u32)GL_CLAMP_TO_EDGE);  // "clamp" has no core-profile enum of its own
  EXPECT_EQ(d.passes[1].wrap, (u32)GL_REPEAT);
  EXPECT_EQ(d.passes[1].filter, (u32)GL_LINEAR);
  // Zero means the preset gave no filter for this pass, as distinct from asking for nearest.
  EXPECT_EQ(d.passes[0].filter, 0u);
  // The flags accept yes, 1 and true alike.
  EXPECT_TRUE(d.passes[0].float_framebuffer);
  EXPECT_TRUE(d.passes[1].srgb_framebuffer);
  EXPECT_EQ(d.passes[1].frame_count_mod, 100);
}

TEST(GlslPreset, TexturesAndParameters) {
  std::string list;
  // Builds T0;T1;...;T11, two names more than are kept.
  for (int i = 0; i < 12; i++) list += (i ? ";" : "") + std::string("T") + std::to_string(i);
  GlslPresetDesc d = parse("shaders = 1\nshader0 = a.glsl\ntextures = \"" + list + "\"\nT0 = lut.png\nT0_linear = true\n"
                           "T1_mipmap = true\nT1_wrap_mode = repeat\nparameters = \"gamma;glow\"\ngamma = 2.5\n");
  // Names past the tenth are dropped, and the preset stays usable.
  ASSERT_EQ(d.textures.size(), 10u);
  EXPECT_EQ(d.textures[0].path, "lut.png");
  EXPECT_EQ(d.textures[0].filter, (u32)GL_LINEAR);
  // T1 was given no linear key, so nearest is the default.
  EXPECT_EQ(d.textures[1].filter, (u32)GL_NEAREST);
  EXPECT_TRUE(d.textures[1].mipmap);
  EXPECT_EQ(d.textures[1].wrap, (u32)GL_REPEAT);
  ASSERT_EQ(d.parameters.size(), 2u);
  // A name listed under parameters becomes a key of its own. gamma gets a value and is marked as
  // set by the preset, while glow is only declared, which leaves a shader's own default free to
  // apply.
  EXPECT_FLOAT_EQ(d.parameters[0].value, 2.5f);
  EXPECT_TRUE(d.parameters[0].from_preset);
  EXPECT_FALSE(d.parameters[1].from_preset);
}

TEST(GlslPreset, PassOutputSizes) {
  GlslPassDesc p;
  int w, h;
  p.scale_type_x = kScaleViewport;
  p.scale_x = 0.5f;
  // Half of the 1280-column viewport is 640. An axis with no type and the default scale of 1 keeps
  // the size of the pass's input.
  GlslPassOutputSize(p, false, 256, 224, 1280, 720, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 224);  // y not given: the input's
  GlslPassDesc none;
  // With the flag set and no scale given, the pass fills the viewport.
  GlslPassOutputSize(none, true, 256, 224, 1280, 720, &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  none.scale_x = none.scale_y = 2;
  // A scale without a type multiplies the input: 256 * 2 = 512 and 224 * 2 = 448.
  GlslPassOutputSize(none, false, 256, 224, 1280, 720, &w, &h);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 448);
  // For the absolute type the scale is the size in pixels, and neither input nor viewport matters.
  GlslPassDesc abs;
  abs.scale_type_x = abs.scale_type_y = kScaleAbsolute;
  abs.scale_x = 320;
  abs.scale_y = 200;
  GlslPassOutputSize(abs, false, 256, 224, 1280, 720, &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
}

TEST(GlslSource, IncludesPragmasAndVersionLine) {
  TempDir dir;
  dir.Write("inc.h", "float helper;\n#include \"inc2.h\"\n");
  dir.Write("inc2.h", "float deeper;\n");
  // Includes itself under the same name; the inner include is dropped with a warning, and the rest
  // of the file is used once.
  dir.Write("loop.h", "#include \"loop.h\"\nfloat loop;\n");
  dir.Write("s.glsl",
            "#version 130\n#pragma parameter gamma \"Gamma\" 2.2 1.0 3.0 0.1\n#include \"inc.h\"\n#include \"loop.h\"\n"
            "void main() {}\n");
  GlslPresetDesc preset;
  GlslParameterDesc given{"gamma", 1.5f, 0, 0, true};
  preset.parameters.push_back(given);
  std::string src;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(GlslReadShaderSource(dir.Path("s.glsl").c_str(), &preset, &src));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(src, "#version 130\nfloat helper;\nfloat deeper;\nfloat loop;\nvoid main() {}\n");
  EXPECT_NE(err.find("#include cycle"), std::string::npos) << err;
  ASSERT_EQ(preset.parameters.size(), 1u);
  EXPECT_FLOAT_EQ(preset.parameters[0].value, 1.5f);  // the preset's value wins over the pragma's
  EXPECT_FLOAT_EQ(preset.parameters[0].maximum, 3.0f);

  std::string version, defines;
  size_t body;
  // GLSL requires #version to come first, so that line is split off to let the defines go between
  // it and the rest. body is the offset in src where the rest begins.
  GlslStagePrologue(src, false, &version, &defines, &body);
  EXPECT_EQ(version, "#version 130\n");
  EXPECT_EQ(defines, "#define FRAGMENT\n#define PARAMETER_UNIFORM\n");
  EXPECT_EQ(src.substr(body, 5), "float");
  // Source without a version line gets 330, and its body starts at the very beginning.
  GlslStagePrologue("void main(){}", true, &version, &defines, &body);
  EXPECT_EQ(version, "#version 330\n");
  EXPECT_EQ(body, 0u);

  // A chain of includes deeper than the limit stops with a message.
  for (int i = 0; i < 20; i++) dir.Write("d" + std::to_string(i) + ".h", "#include \"d" + std::to_string(i + 1) + ".h\"\n");
  // The chain does end, but only at its 21st file, so the depth limit stops it before this line is
  // reached and the source stays empty.
  dir.Write("d20.h", "float bottom;\n");
  src.clear();
  testing::internal::CaptureStderr();
  GlslReadShaderSource(dir.Path("d0.h").c_str(), nullptr, &src);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("nested more than 16 deep"), std::string::npos) << err;
  EXPECT_EQ(src, "");
}

// A shader that reaches itself through another spelling of its path is not
// followed into again, and includes that fan out or grow the source past its
// bound end the read with one message and no source.
TEST(GlslSource, SelfIncludesFanOutAndSizeAreBounded) {
  TempDir dir;
  // The directory must exist for the spelling sub/../self.glsl to resolve on disk.
  std::filesystem::create_directories(dir.Path("sub"));
  // A link gives the file a third name that no tidying of the path text would reveal; the file
  // itself has to be recognised.
  std::filesystem::create_symlink(dir.Path("self.glsl"), dir.Path("alias.glsl"));
  dir.Write("self.glsl", "#include \"./self.glsl\"\n#include \"sub/../self.glsl\"\n#include \"alias.glsl\"\n"
                         "#include \"./self.glsl\"\nvoid main() {}\n");
  std::string src;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(GlslReadShaderSource(dir.Path("self.glsl").c_str(), nullptr, &src));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(src, "void main() {}\n");
  size_t first = err.find("#include cycle");
  ASSERT_NE(first, std::string::npos) << err;
  // There are four include lines that lead back to the file, but one warning covers them all.
  EXPECT_EQ(err.find("#include cycle", first + 1), std::string::npos) << "warned once: " << err;

  // Three includes of the next level at each of 20 levels: millions of reads
  // unbounded.
  for (int i = 0; i < 20; i++) {
    std::string next = "#include \"f" + std::to_string(i + 1) + ".h\"\n";
    // Each level also adds a line of text, so some source has been collected by the time the limit
    // is hit, and it must be thrown away.
    dir.Write("f" + std::to_string(i) + ".h", "float f" + std::to_string(i) + ";\n" + next + next + next);
  }
  dir.Write("f20.h", "float bottom;\n");
  // Four includes of a file of 1.5 MiB.
  dir.Write("big.h", std::string(1536 * 1024 - 1, ' ') + "\n");
  // Two copies make 3 MiB and fit; the third brings the total to 4718592 bytes, past the 4194304
  // allowed.
  dir.Write("big.glsl", "#include \"big.h\"\n#include \"big.h\"\n#include \"big.h\"\n#include \"big.h\"\n");
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"f0.h", "more than 256 #include lines to follow"},
      {"big.glsl", "passes 4194304 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Starts non-empty to show that a failed read clears the caller's string.
    src = "left over";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(GlslReadShaderSource(dir.Path(c.file).c_str(), nullptr, &src));
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(src, "");
    size_t at = err.find(c.message);
    ASSERT_NE(at, std::string::npos) << err.substr(0, 2000);
    // The limit is hit deep inside nested includes, and the levels above must not report it again
    // on the way out.
    EXPECT_EQ(err.find(c.message, at + 1), std::string::npos) << "warned once";
    EXPECT_LT(err.size(), 1000u);
  }

  // Parameters past the bound are dropped with one message.
  std::string pragmas;
  // Declares p0 to p1028. The first 1024 are kept, so p1024 is the first one dropped and the one
  // the message names.
  for (int i = 0; i < kGlslMaxParameters + 5; i++)
    pragmas += "#pragma parameter p" + std::to_string(i) + " \"P\" 0.5 0.0 1.0 0.1\n";
  dir.Write("params.glsl", pragmas + "void main() {}\n");
  GlslPresetDesc preset;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(GlslReadShaderSource(dir.Path("params.glsl").c_str(), &preset, &src));
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(preset.parameters.size(), (size_t)kGlslMaxParameters);
  EXPECT_NE(err.find("more than 1024 parameters; 'p1024' and later ones not used"), std::string::npos) << err;
  // Looks for a second message after the first, since five parameters were dropped.
  EXPECT_EQ(err.find("more than", err.find("more than") + 1), std::string::npos) << err;
}

// Scales that are not finite numbers above 0 and within the largest pass size
// are refused where the preset is read, and no computed size leaves the range
// of a pass size.
TEST(GlslPreset, ScalesAreRangeChecked) {
  // A refused scale leaves the default of 1 on both axes, and the pass itself stays. 65535 is the
  // largest value accepted and 65536 the first one too large. Text that is no number is refused
  // like nan and inf.
  struct Case {
    const char* line;
    float want_x, want_y;
    bool refused;
  } cases[] = {
      {"scale0 = 1e30", 1, 1, true},          {"scale0 = nan", 1, 1, true},       {"scale0 = inf", 1, 1, true},
      {"scale_x0 = -2", 1, 1, true},          {"scale_y0 = 0", 1, 1, true},       {"scale0 = many", 1, 1, true},
      {"scale_x0 = 65536", 1, 1, true},       {"scale_x0 = 65535", 65535, 1, false},
      {"scale_y0 = 0.25", 1, 0.25f, false},   {"scale0 = 4", 4, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string err;
    // The line under test is the third, which is the line number the message must carry.
    GlslPresetDesc d = parse(std::string("shaders = 1\nshader0 = a.glsl\n") + c.line + "\n", &err);
    ASSERT_EQ(d.passes.size(), 1u);
    EXPECT_FLOAT_EQ(d.passes[0].scale_x, c.want_x);
    EXPECT_FLOAT_EQ(d.passes[0].scale_y, c.want_y);
    EXPECT_EQ(err.find("p.glslp:3: Scale '") != std::string::npos, c.refused) << err;
  }

  // Sizes are bounded even for scales the parser would have refused. Products too large for a
  // pass, such as 65535 * 65535, become kGlslMaxPassSize, while NaN and negative results become 0.
  // The last case is an ordinary one: 1280 * 0.5 = 640.
  struct SizeCase {
    u8 type;
    float scale;
    int prev, view;
    int want;
  } sizes[] = {
      {kScaleAbsolute, 1e30f, 256, 1280, kGlslMaxPassSize},
      {kScaleSource, 65535.0f, 65535, 1280, kGlslMaxPassSize},
      {kScaleViewport, 3e38f, 256, 2147483647, kGlslMaxPassSize},
      {kScaleAbsolute, std::numeric_limits<float>::quiet_NaN(), 256, 1280, 0},
      {kScaleSource, -3.0f, 256, 1280, 0},
      {kScaleViewport, 0.5f, 256, 1280, 640},
  };
  for (const SizeCase& c : sizes) {
    GlslPassDesc p;
    p.scale_type_x = p.scale_type_y = c.type;
    p.scale_x = p.scale_y = c.scale;
    // Starting at -1, which no case expects, shows up a call that leaves an output unwritten.
    int w = -1, h = -1;
    GlslPassOutputSize(p, false, c.prev, c.prev, c.view, c.view, &w, &h);
    EXPECT_EQ(w, c.want) << (int)c.type << " " << c.scale;
    EXPECT_EQ(h, c.want) << (int)c.type << " " << c.scale;
  }
}
