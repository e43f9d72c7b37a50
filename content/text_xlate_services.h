// What the PPU asks of the text translation layer: notice of VRAM writes.
#pragma once
#include "base/types.h"

// Marks the translation patches for re-application at the next frame when the
// layer is active; otherwise does nothing. The argument is not used.
void snes_text_xlate_on_vram_write_c(u32 word_index);

// Whether the layer is active, and whether a VRAM write asked for re-application.
void snes_text_xlate_set_active_c(bool active);
bool snes_text_xlate_take_reapply_c();

void snes_text_xlate_install_hooks();
