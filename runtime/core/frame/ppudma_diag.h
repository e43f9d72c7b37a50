// Per-frame PPU/DMA diagnostics recorder. This build keeps no records: the
// recording calls do nothing, the queries find nothing and the crash-report
// section says the recorder is disabled.
#pragma once
#include <cstdio>

#include "base/types.h"

void ppudma_frame_snapshot(u32 frame);
void ppudma_record_dma(int channel, u8 fromB, u8 a_bank, u16 a_adr, u8 b_adr, u16 size);
// An interrupt handler is about to run (nmi_in_service: the machine's flag).
void ppudma_note_interrupt(u8 nmi_in_service);
void ppudma_set_frame_phase(int phase);
const void* ppudma_frame_at(u32 index);
u32 ppudma_frame_count();
const void* ppudma_dma_at(u32 index);
u32 ppudma_dma_count();
int ppudma_dma_collect(u32 frame, void* buffer, int capacity, int* count);
void ppudma_dump_json(FILE* out);
