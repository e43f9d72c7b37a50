// Headless set-up shared by the dependency tests.
#pragma once
#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstring>

// SDL's offscreen video driver (EGL, no X server) and the dummy audio driver.
// SDL_VIDEO_DRIVER / SDL_AUDIO_DRIVER in the environment take precedence.
inline void deps_useHeadlessDrivers() {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
}

// Mesa's DRI driver and the GL/EGL/GBM libraries around it keep a few
// allocations in their globals for the life of the process and are unloaded
// by eglTerminate (SDL_Quit). Once unloaded,
// LeakSanitizer reports those blocks as leaks from an unknown module that no
// suppression can name. Marking them RTLD_NODELETE keeps them mapped, so
// the blocks stay reachable. Call after a GL context exists.
inline void deps_pinGlDriver() {
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *) {
        const char *name = info->dlpi_name;
        if (name && (std::strstr(name, "/dri/") || std::strstr(name, "libgallium") || std::strstr(name, "libEGL") ||
                     std::strstr(name, "libgbm") || std::strstr(name, "libGL"))) {
          if (void *h = dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(h);
        }
        return 0;
      },
      nullptr);
}
