/*
 * Keeps the recorder's interface callable while storing nothing, so queries return null or zero
 * and the JSON dump writes fixed sections.
 */
#include "runtime/core/frame/ppudma_diag.h"

void ppudma_frame_snapshot(u32) {}
void ppudma_record_dma(int, u8, u8, u16, u8, u16) {}
void ppudma_set_frame_phase(int) {}
const void* ppudma_frame_at(u32) { return nullptr; }
u32 ppudma_frame_count() { return 0; }
const void* ppudma_dma_at(u32) { return nullptr; }
u32 ppudma_dma_count() { return 0; }

int ppudma_dma_collect(u32, void*, int, int* count) {
  if (count) *count = 0;
  return 0;
}

// Each line ends in a comma, so the caller must write another member after these.
void ppudma_dump_json(FILE* out) {
  fputs("  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n", out);
  fputs("  \"wram_probes\": {\"disabled\":true},\n", out);
  fputs("  \"dma_events\": {\"disabled\":true,\"events\":[]},\n", out);
}
