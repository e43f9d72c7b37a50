// Per-frame PPU/DMA diagnostics collector. This build keeps no records.
#pragma once
#include "base/types.h"

void ppudma_frame_snapshot(u32 frame);
void ppudma_record_dma(int channel, u8 fromB, u8 a_bank, u16 a_adr, u8 b_adr, u16 size);
// An interrupt handler is about to run (nmi_in_service: the machine's flag).
void ppudma_note_interrupt(u8 nmi_in_service);
