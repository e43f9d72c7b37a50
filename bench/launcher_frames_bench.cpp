// Launcher frames per second on the dashboard: the ImGui front end's whole
// frame (event pump, pad poll, draw_ui, GL render and swap) in a real window,
// with vsync off so that the figure is the work of a frame. Run it under Xvfb
// with Mesa's software GL:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env LIBGL_ALWAYS_SOFTWARE=1 build/bench/bench_launcher_frames_bench
// The launcher itself waits up to 16 ms for events between frames, so an idle
// launcher draws about 60 frames a second whatever this figure is.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/window/launcher_platform.h"
#include "launcher/platform/window/launcher_theme.h"
#include "launcher/ui/shell/front_end.h"

namespace {

void BM_LauncherDashboardFrame(benchmark::State& state) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  unsetenv("LNG_SCRIPT");
  LauncherPlatform platform{};
  if (!launcher_platform_open(&platform, "launcher bench", 1100, 880)) {
    state.SkipWithError("the launcher window did not open");
    return;
  }
  SDL_GL_SetSwapInterval(0);
  RecompLauncherCGameDesc desc{};
  desc.title = "Brazenwing";
  desc.system_label = "SUPER NINTENDO";
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, &desc, nullptr);
  const LauncherTheme theme = launcher_theme_for_desc(&desc);
  {
    LauncherFrontEnd fe;
    launcher_front_end_open(&fe, &platform, model.get(), &theme);
    launcher_front_end_frame(&fe, &platform, model.get(), &theme, 0);  // builds the fonts
    for (auto _ : state) {
      launcher_front_end_frame(&fe, &platform, model.get(), &theme, 0);
      glFinish();
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    launcher_front_end_close(&fe);
    s_launch_commit = nullptr;
  }
  launcher_platform_close(&platform);
}
BENCHMARK(BM_LauncherDashboardFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
