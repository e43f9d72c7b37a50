// Services of neighbouring libraries that are not in every build of the
// host. They are declared weak: a build without them links, and the host
// skips the call when the address is null.
#pragma once
#include <SDL3/SDL_keycode.h>

extern "C++" {
__attribute__((weak)) int snes_mod_runtime_initialize_c(const char* mods_dir, const char* game_id,
                                                         const char* rom_sha256);
__attribute__((weak)) int snes_mod_runtime_commit_c(const char* rom_path);
__attribute__((weak)) void snes_mod_runtime_activate_plugins_c();
__attribute__((weak)) const char* snes_mod_runtime_last_error_c();
// The host command bound to a key with its modifiers, or 0.
__attribute__((weak)) int FindCmdForSdlKey(SDL_Keycode key, SDL_Keymod modifiers);
}
