// PPU record lifecycle, its "PPU0" state block and the rollback residue.
#include "runtime/ppu/ppu.h"

#include <cstdlib>
#include <cstring>

// Creates, frees, resets and streams one Ppu record. The record is a single calloc block that the
// caller releases through ppu_free, and it starts zeroed except for the sprite history gate and a
// history line of -1. State travels by three routes: ppu_saveload moves the registers and
// memories, ppu_saveload_latches moves the port and frame latches, and the residue pair copies the
// sprite port and margin history to and from a plain struct. Both stream functions use the same
// code for saving and loading, so block sizes and byte offsets must agree in both directions.
Ppu* ppu_init() {
  Ppu* ppu = (Ppu*)calloc(1, sizeof(Ppu));
  if (!ppu) return nullptr;
  ppu->oam_hist_gate = 1;
  ppu->oam_hist_line = -1;
  return ppu;
}

// Releases the record alone; the pixel surfaces it points to belong to the host. A null record is
// fine, as free ignores it.
void ppu_free(Ppu* ppu) {
  free(ppu);
}

void ppu_reset(Ppu* ppu) {
  // The host's render target and surfaces outlive a console reset; every
  // emulated register, memory and widescreen setting does not.
  u32 pitch = ppu->pitch;
  u32* pixels = ppu->pixels;
  u32 render_flags = ppu->render_flags;
  PpuMode7HdSurface mode7hd = ppu->mode7hd;
  u32* hires_pixels = ppu->hires_pixels;
  u32 hires_pitch = ppu->hires_pitch;
  u8 hires_tall = ppu->hires_tall;
  u32 overlay_pitch[5];
  u32* overlay_pixels[5];
  memcpy(overlay_pitch, ppu->overlay_pitch, sizeof(overlay_pitch));
  memcpy(overlay_pixels, ppu->overlay_pixels, sizeof(overlay_pixels));

  // This also wipes the line enhancer hook, the extra object list and the change counters, so a
  // host that uses the first two must set them again after a reset.
  memset((void*)ppu, 0, sizeof(Ppu));

  ppu->pitch = pitch;
  ppu->pixels = pixels;
  ppu->render_flags = render_flags;
  ppu->mode7hd = mode7hd;
  ppu->hires_pixels = hires_pixels;
  ppu->hires_pitch = hires_pitch;
  ppu->hires_tall = hires_tall;
  memcpy(ppu->overlay_pitch, overlay_pitch, sizeof(overlay_pitch));
  memcpy(ppu->overlay_pixels, overlay_pixels, sizeof(overlay_pixels));
  // Zero would not do here: the latch loader accepts only 1, 32 or 128 and would refuse a state
  // saved with 0.
  ppu->vram_increment = 1;
  ppu->oam_hist_gate = 1;
  ppu->oam_hist_line = -1;
}

// A loaded block may hold values that register writes can never produce; the
// renderers index tables with some of them, so bring those back into range.
static void ppu_mask_loaded_registers(Ppu* ppu) {
  for (int i = 0; i < 4; i++) {
    ppu->hscroll[i] &= 0x3ff;
    ppu->vscroll[i] &= 0x3ff;
  }
  // Entries 4-7 are the 13-bit centre and offset values: a loaded 0x2005 becomes 0x0005. Entries
  // 0-3 use all 16 bits and stay as loaded.
  for (int i = 4; i < 8; i++) ppu->m7matrix[i] &= 0x1fff;
  ppu->fixed_color &= 0x7fff;
}

void ppu_saveload(Ppu* ppu, SaveLoadInfo* sli) {
  // The header is transferred but not checked: the machine's loader has
  // already recognised the block by peeking its tag.
  u8 header[kPpuStateHeaderSize] = {'P', 'P', 'U', '0'};
  // 66664 - 8 = 66656 bytes follow the header: 64 of registers and 66592 of memories.
  u32 rest = kPpuStateBlockSize - kPpuStateHeaderSize;
  memcpy(header + 4, &rest, 4);
  saveload_bytes(sli, header, sizeof(header));

  u8 regs_before[kPpuRegisterBlockSize];
  memcpy(regs_before, (const void*)ppu, sizeof(regs_before));
  saveload_bytes(sli, ppu, kPpuRegisterBlockSize);
  // Only loading streams can peek; a changed block is a load in any case.
  bool loading = sli->peek != nullptr || memcmp(regs_before, (const void*)ppu, sizeof(regs_before)) != 0;

  // Copies let a load tell observers whether the memories really changed.
  static u16 vram_before[kPpuVramWords];
  static u16 oam_before[256];
  static u8 high_oam_before[32];
  // The copies are static, which keeps 64 KB of VRAM off the stack, but calls must not overlap or
  // they would mix their snapshots.
  memcpy(vram_before, ppu->vram, sizeof(vram_before));
  memcpy(oam_before, ppu->oam, sizeof(oam_before));
  memcpy(high_oam_before, ppu->high_oam, sizeof(high_oam_before));

  // Runs on past cgram through oam, high_oam and vram, so it relies on the four arrays staying
  // adjacent and in this order.
  saveload_bytes(sli, ppu->cgram, kPpuStateMemorySize);

  // Saving, or loading identical contents, leaves the counters alone. CGRAM has no counter.
  if (memcmp(vram_before, ppu->vram, sizeof(vram_before)) != 0) ppu->vram_change_count++;
  if (memcmp(oam_before, ppu->oam, sizeof(oam_before)) != 0 ||
      memcmp(high_oam_before, ppu->high_oam, sizeof(high_oam_before)) != 0)
    ppu->oam_change_count++;

  if (loading) {
    ppu_mask_loaded_registers(ppu);
    // Changes recorded against the old memories must not be replayed over the loaded ones.
    ppu_rasterForgetMemory();
  }
}

// Stores the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
static void put16(u8* p, u16 v) {
  p[0] = (u8)v;
  p[1] = (u8)(v >> 8);
}
static u16 get16(const u8* p) { return (u16)(p[0] | p[1] << 8); }
static void put32(u8* p, u32 v) {
  put16(p, (u16)v);
  put16(p + 2, (u16)(v >> 16));
}
// The high half is widened to u32 before the shift; as a promoted int, 0x8000 << 16 would
// overflow.
static u32 get32(const u8* p) { return (u32)get16(p) | (u32)get16(p + 2) << 16; }

// The block is always built from the live record, then passed to the stream: a save writes it out,
// a load overwrites it, and a non-null peek tells the two apart.
void ppu_saveload_latches(Ppu* ppu, SaveLoadInfo* sli, void (*refuse)(SaveLoadInfo*, const char* field)) {
  u8 b[kPpuLatchBlockSize] = {'P', 'P', 'U', '1'};
  put32(b + 4, kPpuLatchPayload);
  u8* p = b + kPpuStateHeaderSize;
  // These offsets must match the reads further down. Bytes 40-55 of the payload are never set and
  // stay zero from the initialiser.
  put16(p + 0, ppu->vram_pointer);
  p[2] = ppu->vram_increment_on_high;
  p[3] = ppu->vram_remap_mode;
  p[4] = ppu->vram_increment;
  p[5] = ppu->cgram_pointer;
  put16(p + 6, ppu->vram_read_buffer);
  p[8] = ppu->cgram_second_write;
  p[9] = ppu->cgram_buffer;
  p[10] = ppu->oam_adr;
  p[11] = ppu->oam_in_high;
  p[12] = ppu->oam_second_write;
  p[13] = ppu->oam_buffer;
  p[14] = ppu->time_over;
  p[15] = ppu->range_over;
  p[16] = ppu->scroll_prev;
  p[17] = ppu->scroll_prev2;
  p[18] = ppu->mosaic_start;
  p[19] = ppu->m7_prev;
  p[20] = ppu->ppu1_mdr;
  p[21] = ppu->ppu2_mdr;
  p[22] = ppu->even_frame;
  p[23] = ppu->frame_overscan;
  p[24] = ppu->frame_interlace;
  p[25] = ppu->h_count_second;
  p[26] = ppu->v_count_second;
  p[27] = ppu->counters_latched;
  put16(p + 28, ppu->h_count);
  put16(p + 30, ppu->v_count);
  put32(p + 32, (u32)ppu->m7_start_x);
  put32(p + 36, (u32)ppu->m7_start_y);
  saveload_bytes(sli, b, sizeof(b));
  if (!sli->peek) return;  // saving
  // A wrong tag or size returns before any latch is changed, though the stream has already been
  // asked for the whole block.
  if (memcmp(b, "PPU1", 4) != 0 || get32(b + 4) != kPpuLatchPayload) {
    if (refuse) refuse(sli, "PPU1 header");
    return;
  }
  ppu->vram_pointer = get16(p + 0);
  // Flags are reduced to 0 or 1, so a streamed 7 loads as 1 without a call to refuse.
  ppu->vram_increment_on_high = p[2] ? 1 : 0;
  ppu->vram_remap_mode = p[3] & 3;
  // VMAIN gives 1, 32 or 128 words.
  ppu->vram_increment = p[4] == 1 || p[4] == 32 || p[4] == 128 ? p[4] : 1;
  // A streamed 64 has already been replaced by 1, so the mismatch reports it; loading then carries
  // on with the remaining fields.
  if (ppu->vram_increment != p[4] && refuse) refuse(sli, "vram_increment");
  ppu->cgram_pointer = p[5];
  ppu->vram_read_buffer = get16(p + 6);
  ppu->cgram_second_write = p[8] ? 1 : 0;
  ppu->cgram_buffer = p[9];
  ppu->oam_adr = p[10];
  ppu->oam_in_high = p[11] ? 1 : 0;
  ppu->oam_second_write = p[12] ? 1 : 0;
  ppu->oam_buffer = p[13];
  ppu->time_over = p[14] ? 1 : 0;
  ppu->range_over = p[15] ? 1 : 0;
  ppu->scroll_prev = p[16];
  ppu->scroll_prev2 = p[17];
  ppu->mosaic_start = p[18] ? 1 : 0;
  ppu->m7_prev = p[19];
  ppu->ppu1_mdr = p[20];
  ppu->ppu2_mdr = p[21];
  ppu->even_frame = p[22] ? 1 : 0;
  ppu->frame_overscan = p[23] ? 1 : 0;
  ppu->frame_interlace = p[24] ? 1 : 0;
  ppu->h_count_second = p[25] ? 1 : 0;
  ppu->v_count_second = p[26] ? 1 : 0;
  ppu->counters_latched = p[27] ? 1 : 0;
  // Both counters are held to 9 bits, 0 to 511.
  ppu->h_count = get16(p + 28) & 0x1ff;
  ppu->v_count = get16(p + 30) & 0x1ff;
  // The round trip through u32 keeps the sign: -1 is stored as 0xffffffff and comes back as -1.
  ppu->m7_start_x = (i32)get32(p + 32);
  ppu->m7_start_y = (i32)get32(p + 36);
}

// With either pointer null nothing is copied and out keeps its old contents.
void ppu_rb_residue_get(const Ppu* ppu, PpuRollbackResidue* out) {
  if (!ppu || !out) return;
  out->oam_adr = ppu->oam_adr;
  out->oam_in_high = ppu->oam_in_high;
  out->oam_second_write = ppu->oam_second_write;
  out->oam_buffer = ppu->oam_buffer;
  out->oam_hist_line = ppu->oam_hist_line;
  memcpy(out->oam_hist_x, ppu->oam_hist_x, sizeof(out->oam_hist_x));
  memcpy(out->oam_hist_key, ppu->oam_hist_key, sizeof(out->oam_hist_key));
  memcpy(out->oam_hist_seen, ppu->oam_hist_seen, sizeof(out->oam_hist_seen));
  memcpy(out->oam_edge_count, ppu->oam_edge_count, sizeof(out->oam_edge_count));
}

// Flags are brought to 0 or 1 as in the latch loader; the history is copied unchecked. The history
// gate and the margin hints are not part of the residue and keep their current values.
void ppu_rb_residue_set(Ppu* ppu, const PpuRollbackResidue* in) {
  if (!ppu || !in) return;
  ppu->oam_adr = in->oam_adr;
  ppu->oam_in_high = in->oam_in_high ? 1 : 0;
  ppu->oam_second_write = in->oam_second_write ? 1 : 0;
  ppu->oam_buffer = in->oam_buffer;
  ppu->oam_hist_line = in->oam_hist_line;
  memcpy(ppu->oam_hist_x, in->oam_hist_x, sizeof(ppu->oam_hist_x));
  memcpy(ppu->oam_hist_key, in->oam_hist_key, sizeof(ppu->oam_hist_key));
  memcpy(ppu->oam_hist_seen, in->oam_hist_seen, sizeof(ppu->oam_hist_seen));
  memcpy(ppu->oam_edge_count, in->oam_edge_count, sizeof(ppu->oam_edge_count));
}

// Static storage makes every hook null until it is filled in, so callers must test a pointer
// before using it.
PpuBeamHooks g_ppu_beam_hooks;
