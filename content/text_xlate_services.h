// What the PPU asks of the text translation layer: notice of VRAM writes.
#pragma once
#include "base/types.h"

// Marks the VRAM translation patches for re-application at the next frame
// when a table is loaded; otherwise does nothing. The argument is not used.
void snes_text_xlate_on_vram_write_c(u32 word_index);

// Registers the VRAM-write notice in the runtime's hooks record.
void snes_text_xlate_install_hooks();
