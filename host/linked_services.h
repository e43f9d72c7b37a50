// Services of neighbouring libraries that are not in every build of the
// host. They are declared weak: a build without them links, and the host
// skips the call when the address is null.
#pragma once
#include <SDL3/SDL_keycode.h>

extern "C++" {
// Prints the emulated CPU's registers to stderr (used by the crash handler).
__attribute__((weak)) void dump_cpu_state();
// The host command bound to a key with its modifiers, or 0.
__attribute__((weak)) int FindCmdForSdlKey(SDL_Keycode key, SDL_Keymod modifiers);
}
