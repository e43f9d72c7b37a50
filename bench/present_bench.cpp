// Presented frames per second of each renderer back end on SDL's offscreen
// driver: one 256x224 frame written and shown per iteration, in a window at
// 1x and at 4x.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdlib>

#include "host/config/config.h"
#include "host/present/opengl_renderer.h"
#include "host/present/renderer.h"
#include "host/present/sdl_renderer.h"

namespace {
void present_frames(benchmark::State& state, bool opengl) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    state.SkipWithError("no video");
    return;
  }
  const int scale = (int)state.range(0);
  ConfigReset();
  g_config.disable_frame_delay = true;  // no vsync wait
  g_config.output_method = opengl ? 2 : 0;
  RendererFuncs r = kSdlRendererFuncs;
  if (opengl) OpenGLRenderer_Create(&r);
  SDL_Window* window = SDL_CreateWindow("bench", 256 * scale, 224 * scale, opengl ? SDL_WINDOW_OPENGL : 0);
  if (!window || !r.Init(window)) {
    state.SkipWithError("no renderer");
    SDL_Quit();
    return;
  }
  u32 tick = 0;
  for (auto _ : state) {
    u8* px = nullptr;
    int pitch = 0;
    r.BeginDraw(256, 224, &px, &pitch);
    if (px)
      for (int y = 0; y < 224; y++)
        for (int x = 0; x < 256; x++) reinterpret_cast<u32*>(px + (size_t)y * pitch)[x] = (u32)(x + y + tick);
    r.EndDraw();
    tick++;
  }
  state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  r.Destroy();
  SDL_DestroyWindow(window);
  SDL_Quit();
}

void BM_PresentSdl(benchmark::State& state) { present_frames(state, false); }
void BM_PresentOpenGL(benchmark::State& state) { present_frames(state, true); }
}  // namespace

BENCHMARK(BM_PresentSdl)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentOpenGL)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
