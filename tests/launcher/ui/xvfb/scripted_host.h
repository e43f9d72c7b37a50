// What the scripted launcher hosts share: the real front end run with Mesa
// kept loaded for the leak checker, and the checks made of a screenshot (it
// exists, has the window's size and shows text and panels rather than a
// blank window).
#pragma once
#include <stb_image.h>

#include <set>
#include <string>

#include "launcher/ui/front_end.h"
#include "tests/deps/sdl_env.h"
#include "tests/launcher/host_run.h"

inline int scripted_front_end(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
  deps_pinGlDriver();
  return launcher_backend_run(p, m, theme);
}

inline void check_launcher_screenshot(HostRun& run, const std::string& path, const std::string& what, int width,
                                      int height) {
  int w = 0, h = 0, channels = 0;
  unsigned char* png = stbi_load(path.c_str(), &w, &h, &channels, 3);
  run.check(png != nullptr, "the " + what + " screenshot exists");
  if (!png) return;
  run.check(w == width && h == height,
            "the " + what + " screenshot is " + std::to_string(width) + " x " + std::to_string(height));
  std::set<int> colours;
  for (int i = 0; i < w * h; i++) colours.insert(png[i * 3] << 16 | png[i * 3 + 1] << 8 | png[i * 3 + 2]);
  run.check(colours.size() > 50, "the " + what + " shows text and panels");
  stbi_image_free(png);
}
