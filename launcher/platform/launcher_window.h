// The launcher window's entry points as the desktop host calls them.
#pragma once
#include <cstddef>

struct RecompLauncherCSettings;
struct RecompLauncherCGameDesc;

enum {
  kLauncherLaunch = 0,    // rom_out holds the ROM to run
  kLauncherQuit = 1,      // the player quit or closed the window
  kLauncherNoWindow = 2,  // no launcher window could be shown
  kLauncherRelaunch = 3,  // relaunch after a rebuild
};

int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings, RecompLauncherCGameDesc* desc,
                               const char* directory, const char* initial_rom, char* rom_out, size_t rom_out_size);
// Set around the in-game launcher: closing the window then keeps SDL running.
void recomp_launcher_set_preserve_sdl(int preserve);
