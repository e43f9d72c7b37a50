// What the scripted launcher hosts share: the real front end run with Mesa
// kept loaded for the leak checker, and the checks made of a screenshot (it
// exists, has the window's size and shows text and panels rather than a
// blank window).
#pragma once
#include <stb_image.h>

#include <set>
#include <string>

#include "launcher/ui/shell/front_end.h"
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

// A screenshot's pixels, to compare two screenshots.
struct LauncherShot {
  int w = 0, h = 0;
  std::string rgb;
};

inline LauncherShot load_launcher_shot(const std::string& path) {
  LauncherShot s;
  int channels = 0;
  unsigned char* png = stbi_load(path.c_str(), &s.w, &s.h, &channels, 3);
  if (png) s.rgb.assign((const char*)png, (size_t)s.w * s.h * 3);
  stbi_image_free(png);
  return s;
}

// The share of pixels that differ between two screenshots inside a box.
inline double launcher_shots_differ(const LauncherShot& a, const LauncherShot& b, int x0, int y0, int x1, int y1) {
  if (a.w != b.w || a.h != b.h || a.rgb.empty()) return 0;
  int differ = 0, all = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++, all++) {
      const size_t i = ((size_t)y * a.w + x) * 3;
      differ += a.rgb.compare(i, 3, b.rgb, i, 3) != 0;
    }
  return all ? (double)differ / all : 0;
}
