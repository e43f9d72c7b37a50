// Present time per frame of each renderer back end in a real X window (run it
// under Xvfb: xvfb-run -s "-screen 0 1280x1024x24" build/bench/bench_present_x11_bench),
// through the host's whole presentation path (frame target, composition,
// on-screen display, upload and present) at window scale 3, next to the cost
// of one emulated frame of the same ROM. With vsync off the figure is the
// work of presenting; with it on, what a present costs the main loop.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <string>

#include "base/runtime_globals.h"
#include "host/config/config.h"
#include "host/startup/desktop_host.h"
#include "host/loop/main_loop.h"
#include "host/present/opengl_renderer.h"
#include "host/present/present.h"
#include "host/present/renderer.h"
#include "host/present/sdl_renderer.h"
#include "runtime/core/frame/frame.h"
#include "tools/headless/headless_game.h"

namespace {

const char kRom[] = VELMORA_TEST_ROM_DIR "/bench_busy.sfc";
constexpr int kScale = 3;

bool boot(benchmark::State& state) {
  std::string error;
  if (!headless_boot_file(kRom, &error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  for (int i = 0; i < 30; i++) RtlRunFrame(0);
  return true;
}

void present_in_x_window(benchmark::State& state, bool opengl) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("needs an X display: run under Xvfb");
    return;
  }
  setenv("SDL_VIDEO_DRIVER", "x11", 1);
  // Video stays up between the runs: the X connection is made once.
  static bool s_video = SDL_Init(SDL_INIT_VIDEO);
  if (!s_video) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  if (!boot(state)) return;
  ConfigReset();
  const bool vsync = state.range(0) != 0;
  g_config.vsync = vsync ? 1 : 0;  // the host's default is on
  g_config.output_method = opengl ? 2 : 0;
  if (opengl) {
    velmora_opengl_set_vsync(VSyncInterval());
    OpenGLRenderer_Create(&g_renderer_funcs);
  } else {
    g_renderer_funcs = kSdlRendererFuncs;
  }
  g_window = SDL_CreateWindow("present bench", kScale * 320, kScale * 240, opengl ? SDL_WINDOW_OPENGL : 0);
  if (!g_window || !g_renderer_funcs.Init(g_window)) {
    state.SkipWithError("no renderer on the X window");
    if (g_window) SDL_DestroyWindow(g_window);
    g_window = nullptr;
    return;
  }
  CaptureSimulationFrame(1);  // the ROM's picture in the frame target
  for (auto _ : state) {
    SDL_PumpEvents();
    g_present_frame++;
    DrawPpuFrameWithPerf();
  }
  state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  g_renderer_funcs.Destroy();
  SDL_DestroyWindow(g_window);
  g_window = nullptr;
}

void BM_PresentX11Sdl(benchmark::State& state) { present_in_x_window(state, false); }
void BM_PresentX11OpenGL(benchmark::State& state) { present_in_x_window(state, true); }

// One emulated frame of the same ROM, drawn, for scale.
void BM_EmulatedFrame(benchmark::State& state) {
  if (!boot(state)) return;
  static u32 pixels[256 * 224];
  for (auto _ : state) {
    RtlRunFrame(0);
    headless_draw_frame(pixels);
  }
}

}  // namespace

// Argument: vsync off (0) or on (1, the default setting).
BENCHMARK(BM_PresentX11Sdl)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PresentX11OpenGL)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EmulatedFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
