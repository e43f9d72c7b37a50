// The runtime menu drawn by ImGui's OpenGL back end into a real window, over
// a stand-in game picture, in both layouts. The pixels read back must show
// the dimmed game around the themed window. With VELMORA_RUNTIME_UI_SHOTS
// set to a folder, each layout is also written there as a PNG.
#include <SDL3/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/deps/sdl_env.h"
#include "launcher/platform/window/launcher_theme.h"
#include "launcher/platform/runtime_ui/runtime_ui_imgui.h"
#include "launcher/platform/runtime_ui/runtime_ui_internal.h"
#include "runtime_ui_host.h"

namespace {

using MenuPtr = std::unique_ptr<RecompRuntimeUi, decltype(&recomp_runtime_ui_destroy)>;

struct Rgb {
  int r, g, b;
};

// The stand-in game: vertical bands of strong colours.
constexpr ImU32 kBands[] = {IM_COL32(200, 60, 40, 255), IM_COL32(40, 160, 70, 255), IM_COL32(50, 90, 210, 255),
                            IM_COL32(220, 200, 50, 255)};

void draw_game(ImVec2 size) {
  ImDrawList* bg = ImGui::GetBackgroundDrawList();
  const float band = size.x / 4.f;
  for (int i = 0; i < 4; i++) bg->AddRectFilled(ImVec2(band * i, 0.f), ImVec2(band * (i + 1), size.y), kBands[i]);
}

Rgb expected_over(Rgb under, const LauncherColor& c, float alpha) {
  auto mix = [&](int u, float v) { return int(std::lround(u * (1.f - alpha) + v * 255.f * alpha)); };
  return {mix(under.r, c.r), mix(under.g, c.g), mix(under.b, c.b)};
}

class GlWindow {
 public:
  bool open(int w, int h) {
    deps_useHeadlessDrivers();  // SDL_VIDEO_DRIVER overrides, e.g. x11 under Xvfb
    if (!SDL_Init(SDL_INIT_VIDEO)) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window_ = SDL_CreateWindow("Runtime menu", w, h, SDL_WINDOW_OPENGL);
    if (!window_) return false;
    gl_ = SDL_GL_CreateContext(window_);
    if (!gl_ || !SDL_GL_MakeCurrent(window_, gl_)) return false;
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    deps_pinGlDriver();
    return ImGui_ImplSDL3_InitForOpenGL(window_, gl_) && ImGui_ImplOpenGL3_Init("#version 330 core");
  }
  ~GlWindow() {
    if (ImGui::GetCurrentContext()) {
      if (ImGui::GetIO().BackendRendererUserData) ImGui_ImplOpenGL3_Shutdown();
      if (ImGui::GetIO().BackendPlatformUserData) ImGui_ImplSDL3_Shutdown();
      ImGui::DestroyContext();
    }
    if (gl_) SDL_GL_DestroyContext(gl_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  // Draws frames of the game and the menu on a display of w x h in the
  // window's bottom left corner; returns the last one, top row first.
  std::vector<uint8_t> draw(RecompRuntimeUi* ui, int w, int h, int frames) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int i = 0; i < frames; i++) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) ImGui_ImplSDL3_ProcessEvent(&e);
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplSDL3_NewFrame();
      ImGui::GetIO().DisplaySize = ImVec2(float(w), float(h));
      ImGui::NewFrame();
      draw_game(ImGui::GetIO().DisplaySize);
      recomp_runtime_ui_render_imgui(ui);
      ImGui::Render();
      glViewport(0, 0, w, h);
      glClearColor(0.f, 0.f, 0.f, 1.f);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      glFinish();
      if (i == frames - 1) glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      SDL_GL_SwapWindow(window_);
    }
    std::vector<uint8_t> flipped(rgba.size());
    const size_t row = size_t(w) * 4;
    for (int y = 0; y < h; y++) memcpy(&flipped[y * row], &rgba[(h - 1 - y) * row], row);
    return flipped;
  }

 private:
  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
};

void expect_near(Rgb got, Rgb want, int tolerance, const char* what) {
  EXPECT_NEAR(got.r, want.r, tolerance) << what;
  EXPECT_NEAR(got.g, want.g, tolerance) << what;
  EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

struct Layout {
  const char* name;
  int width, height;
  const char* pane;  // the child window this layout must show
};
void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

// One window for both layouts, each drawn on a display of its own size:
// the ImGui OpenGL back end keeps its GL entry points for the process, so
// SDL and GL stay up for the whole suite.
class RuntimeUiGl : public ::testing::TestWithParam<Layout> {
 public:
  static void SetUpTestSuite() {
    gl_ = new GlWindow;
    if (!gl_->open(1100, 700)) {
      delete gl_;
      gl_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete gl_;
    gl_ = nullptr;
  }

 protected:
  static GlWindow* gl_;
};
GlWindow* RuntimeUiGl::gl_ = nullptr;

TEST_P(RuntimeUiGl, MenuOverTheDimmedGame) {
  const Layout& layout = GetParam();
  FakeMenuHost host;
  const char* const fullscreen[] = {"Windowed", "Borderless", "Exclusive"};
  std::vector<RecompRuntimeUiItem> items = {
      menu_item("display.fullscreen", "Display", kRuntimeUiChoice, 0, 2),
      menu_item("display.window_scale", "Display", kRuntimeUiRange, 1, 8),
      menu_item("display.widescreen_hud", "Display", kRuntimeUiToggle),
      menu_item("display.profile", "Display", kRuntimeUiText),
      menu_item("display.crt", "Display/Advanced", kRuntimeUiToggle),
      menu_item("audio.volume", "Audio", kRuntimeUiRange, 0, 100, 5),
      menu_item("system.quit", "System", kRuntimeUiAction),
  };
  items[0].label = "Fullscreen";
  items[0].choice_labels = fullscreen;
  items[0].choice_count = 3;
  items[1].label = "Window scale";
  items[1].help = "Resize the window in native-size steps.";
  items[2].label = "Edge HUD";
  items[3].label = "Profile name";
  items[5].label = "Volume";
  items[6].label = "Quit game";
  host.values = {{"display.fullscreen", 1}, {"display.window_scale", 3}, {"display.widescreen_hud", 1},
                 {"audio.volume", 80}};
  host.texts = {{"display.profile", "Kestrel"}};
  RecompRuntimeUiDesc d = host.desc(items.data(), items.size());
  d.subtitle = "Brazenwing";
  d.accept_label = "A";
  d.back_label = "B";
  MenuPtr ui(recomp_runtime_ui_create(&d), recomp_runtime_ui_destroy);
  recomp_runtime_ui_open(ui.get());
  recomp_runtime_ui_enter_section(ui.get(), 0);
  ui->entry = 1;
  recomp_runtime_ui_set_status(ui.get(), "Saved");
  recomp_runtime_ui_set_toast(ui.get(), "Quick save", "Slot 2 written");

  ASSERT_TRUE(gl_) << SDL_GetError();
  const std::vector<uint8_t> shot = gl_->draw(ui.get(), layout.width, layout.height, 3);
  if (const char* dir = getenv("VELMORA_RUNTIME_UI_SHOTS"); dir && dir[0]) {
    const std::string path = std::string(dir) + "/" + layout.name;
    EXPECT_TRUE(stbi_write_png(path.c_str(), layout.width, layout.height, 4, shot.data(), layout.width * 4)) << path;
  }
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &shot[(size_t(y) * layout.width + x) * 4];
    return Rgb{p[0], p[1], p[2]};
  };

  ASSERT_NE(ImGui::FindWindowByName("##recomp-runtime-ui"), nullptr);
  bool pane_shown = false;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    pane_shown |= w->Active && strstr(w->Name, layout.pane) != nullptr;
  EXPECT_TRUE(pane_shown) << layout.pane;

  // Outside the window: the first band of the game under black at 150/255.
  const float dim = 150.f / 255.f;
  const Rgb band0{200, 60, 40};
  const Rgb dimmed{int(std::lround(band0.r * (1 - dim))), int(std::lround(band0.g * (1 - dim))),
                   int(std::lround(band0.b * (1 - dim)))};
  expect_near(pixel(4, layout.height / 2), dimmed, 2, "dimmed game");
  // Inside the window's padding: the theme background over the dimmed game.
  const ImGuiWindow* menu = ImGui::FindWindowByName("##recomp-runtime-ui");
  const LauncherTheme theme = launcher_theme_snes();
  const int px = int(menu->Pos.x) + 8, py = int(menu->Pos.y + menu->Size.y * 0.5f);
  const Rgb under = px < layout.width / 4 ? dimmed : pixel(px, 2);
  expect_near(pixel(px, py), expected_over(under, theme.bg, 0.98f), 3, "window background");
}

INSTANTIATE_TEST_SUITE_P(Layouts, RuntimeUiGl,
                         ::testing::Values(Layout{"runtime_ui_narrow.png", 600, 450, "##content"},
                                           Layout{"runtime_ui_wide.png", 1100, 700, "##items"}),
                         [](const auto& info) { return std::string(info.param.width < 640 ? "Narrow" : "Wide"); });

}  // namespace
