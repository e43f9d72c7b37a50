#include "launcher/platform/launcher_window.h"

static int s_preserve_sdl;

// This build has no launcher window: the host resolves the ROM itself.
int recomp_launcher_run_window(const char*, RecompLauncherCSettings*, RecompLauncherCGameDesc*, const char*,
                               const char*, char* rom_out, size_t rom_out_size) {
  if (rom_out && rom_out_size) rom_out[0] = 0;
  return kLauncherNoWindow;
}

void recomp_launcher_set_preserve_sdl(int preserve) { s_preserve_sdl = preserve; }
