#include "runtime/machine/snes_core_hooks.h"

// Empty until the runtime core installs its calls.
SnesCoreHooks g_snes_core_hooks;
