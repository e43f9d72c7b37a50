#include "codegen/codegen_host.h"

#include <cstdio>
#include <cstdlib>

// No generator is built into this program: there is nothing to wire.
void velmora_codegen_host_autowire(RecompLauncherCGameDesc*, const char*) {}

// Without a generator no rebuild can have happened, so there is never a
// rebuilt executable to start.
void velmora_codegen_host_relaunch_or_exit(const char* rom_path) {
  fprintf(stderr, "codegen: no rebuilt executable to start for '%s'; start the game again.\n",
          rom_path && rom_path[0] ? rom_path : "(no ROM)");
  fflush(stderr);
  exit(1);
}
