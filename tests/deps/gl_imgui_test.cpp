// SDL3 must give an OpenGL 3.3 core context without a display, and Dear ImGui
// (SDL3 + OpenGL3 back ends, FreeType fonts) must draw into it. A missing GL
// driver is a failure: the launcher and the renderer depend on it.
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <vector>

#include "sdl_env.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

TEST(DepsGraphics, Gl33CoreContextAndImGuiFrame) {
  deps_useHeadlessDrivers();
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window *window = SDL_CreateWindow("deps", kWidth, kHeight, SDL_WINDOW_OPENGL);
  ASSERT_NE(window, nullptr) << "video driver " << SDL_GetCurrentVideoDriver() << ": " << SDL_GetError();
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  ASSERT_NE(gl, nullptr) << SDL_GetError();
  ASSERT_TRUE(SDL_GL_MakeCurrent(window, gl)) << SDL_GetError();
  deps_pinGlDriver();

  EXPECT_GE(epoxy_gl_version(), 33) << glGetString(GL_VERSION);
  GLint profile = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT) << "profile mask " << profile;

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  static_assert(sizeof(ImWchar) == 4, "imgui must be built with IMGUI_USE_WCHAR32");
  ASSERT_TRUE(ImGui_ImplSDL3_InitForOpenGL(window, gl));
  ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));

  std::vector<unsigned char> pixels(size_t(kWidth) * kHeight * 4);
  int lit = 0;
  // Two frames: the first one also creates the font texture.
  for (int frame = 0; frame < 2; frame++) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(200, 120));
    ImGui::Begin("Smoke");
    ImGui::TextUnformatted("Hello from Dear ImGui");
    ImGui::Button("Button");
    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glFinish();
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    SDL_GL_SwapWindow(window);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  for (size_t i = 0; i < pixels.size(); i += 4)
    if (pixels[i] | pixels[i + 1] | pixels[i + 2]) lit++;
  // The 200x120 window with its title bar, text and button covers most of
  // its area; a broken pipeline leaves the cleared black frame.
  EXPECT_GT(lit, 200 * 120 / 2) << "ImGui drew nothing visible";

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_DestroyContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
