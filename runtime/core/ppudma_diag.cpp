/*
 * Gives the frame and DMA hooks empty bodies, so calls to them link and have no effect.
 */
#include "runtime/core/ppudma_diag.h"

void ppudma_frame_snapshot(u32) {}
void ppudma_record_dma(int, u8, u8, u16, u8, u16) {}
