// Interrupt notes of the PPU/DMA diagnostics collector; this build keeps none.
#include "runtime/core/frame/ppudma_diag.h"

void ppudma_note_interrupt(u8) {}
