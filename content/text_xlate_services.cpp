/*
 * Points the runtime's VRAM-write hook at the translation layer's notice.
 */
#include "content/text_xlate_services.h"

#include "base/runtime_hooks.h"

void snes_text_xlate_install_hooks() { g_runtime_hooks.text_xlate_on_vram_write = snes_text_xlate_on_vram_write_c; }
