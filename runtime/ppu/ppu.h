// The picture processing unit: one record holding the PPU's register file, the
// port latches behind it, its memories, the renderers' line buffers, the host's
// render target and the widescreen extensions. One instance per machine; the
// machine record and g_ppu point to it.
#pragma once
#include <cstddef>

#include "base/saveload.h"
#include "base/types.h"

struct Ppu;

// One piece of a widescreen elastic band: source columns [src_x0, src_x1) are
// stretched onto screen columns [dst_x0, dst_x1).
struct PpuElasticSegment {
  i16 src_x0, src_x1;
  i16 dst_x0, dst_x1;
};

// Rectangle of picture diverted to an overlay surface (0-3 BG layers, 4 sprites).
struct PpuOverlayCapture {
  i16 x0, x1, y0, y1;
  u8 enable;     // bit 0: remove the captured pixels from the picture
  u8 oam_first;  // sprites only: OAM index range whose pixels are captured
  u8 oam_count;
};

// Host-bound surface that receives mode 7 at a multiple of the native resolution.
struct PpuMode7HdSurface {
  u32* pixels;
  u64 pitch;  // bytes per row
  u32 width;
  u32 rows;
  u32 scale;
};

// A host-drawn object that joins the sprites (supplied as an array by the host).
struct PpuExtraObject {
  i32 x, y;  // screen column and target row (0 = line 1) of the top-left pixel
  u16 width, height, stride;
  u8 priority;    // 0-3 like a sprite's priority
  u8 color_math;  // non-zero: acts like sprite palettes 4-7
  i8 depth;       // 0..127, rank among the OAM sprites
  u32 order_key;  // 0 skips the object
  const u16* pixels;  // BGR555, bit 15 = opaque
};

// Host hook that may rewrite a line's margin pixels after its backgrounds are drawn.
typedef void (*PpuLineEnhancer)(Ppu* ppu, u32 line, bool sub, void* ctx);

enum {
  kPpuLineWidth = 800,    // entries of every line buffer; entry i is column i - 272
  kPpuLineOrigin = 272,   // buffer index of screen column 0
  kPpuMaxExtra = 272,     // widest margin per side
  kPpuVramWords = 32768,
};

struct Ppu {
  // ---- Register block: 64 bytes whose layout is part of the "PPU0" state block.
  u8 inidisp;   // bit 7 forced blank, bits 0-3 brightness
  u8 obsel;
  u8 oamaddl;
  u8 oamaddh;   // bit 0 high table, bit 7 priority rotation
  u8 bgmode;    // bits 0-2 mode, bit 3 BG3 priority, bits 4-7 16x16 tiles per BG
  u8 mosaic;    // bits 0-3 enable per BG, bits 4-7 size - 1
  u8 bgsc[4];
  u16 bg_tile_adr;  // BG n character base in bits 4n..4n+3
  u8 m7sel;
  u8 setini;
  u16 hscroll[4];   // 10-bit
  u16 vscroll[4];   // 10-bit
  u16 m7matrix[8];  // A, B, C, D, centre X, centre Y, H offset, V offset (13-bit for 4-7)
  u16 fixed_color;  // BGR555
  u32 windowsel;    // byte 0 W12SEL, byte 1 W34SEL, byte 2 WOBJSEL, byte 3 zero
  u8 window[4];     // WH0-WH3
  u16 wbgobjlog;    // low WBGLOG, high WOBJLOG
  u8 tm, ts, tmw, tsw;
  u8 cgadsub;
  u8 cgwsel;

  // ---- Port and status latches.
  u16 vram_pointer;
  u8 vram_increment_on_high;
  u8 vram_remap_mode;
  u8 vram_increment;
  u16 vram_read_buffer;
  u8 cgram_pointer;
  u8 cgram_second_write;
  u8 cgram_buffer;
  u8 oam_adr;
  u8 oam_in_high;
  u8 oam_second_write;
  u8 oam_buffer;
  u8 time_over;
  u8 range_over;
  u8 scroll_prev;
  u8 scroll_prev2;
  u8 mosaic_start;
  u8 m7_prev;

  // ---- Legacy mode-7 line state (8.8 fixed point source position of x = 0).
  i32 m7_start_x;
  i32 m7_start_y;

  // ---- Frame latches.
  u8 even_frame;
  u8 frame_overscan;
  u8 frame_interlace;
  u16 h_count;
  u16 v_count;
  u8 h_count_second;
  u8 v_count_second;
  u8 counters_latched;

  // ---- Widescreen margins and HUD.
  u16 extra_left;
  u16 extra_right;
  u16 extra_max;
  u8 extra_side_limit;
  u8 hud_split;  // bit 7 HUD always visible, bits 0-6 HUD lines from the top
  u8 hud_band_x0;
  u8 hud_band_x1;
  u8 hud_oam_shift1_first;
  u8 hud_oam_shift1_count;
  u8 hud_oam_band_line;
  u8 hud_oam_shift2_first;
  u8 hud_oam_shift2_count;
  u8 bg3_widen_line;
  u8 ws_layer_mask;

  // ---- Mode-2 capture.
  u8 mode2_capture_layer;  // 0 off, 1 BG1, 2 BG2
  u8 mode2_capture_pixels[224][256];
  u8 mode2_capture_palettes[224][256];

  // ---- Widescreen layer policies (index n = BG n+1).
  u8 layer_clamp_mask;
  u8 layer_mirror_mask;
  u8 layer_repeat_mask;
  u8 clamp_band_y0[4], clamp_band_y1[4];
  u8 repeat_band_y0[4], repeat_band_y1[4];
  u8 stretch_band_y0[4], stretch_band_y1[4];
  u8 anchor_band_y0[2][4], anchor_band_y1[2][4];
  u8 anchor_band_x0[2][4], anchor_band_x1[2][4];
  u8 margin_gap_a[4], margin_gap_b[4];
  u8 world_mirror_y0[2][4], world_mirror_y1[2][4];
  u16 world_mirror_x0[2][4], world_mirror_x1[2][4];
  u8 elastic_y0[6][4], elastic_y1[6][4];
  u8 elastic_count[6][4];
  PpuElasticSegment elastic_segments[6][4][8];
  u8 viewport_inset_left[4], viewport_inset_right[4];
  u8 window_expansion_mask;
  u8 window_expansion_sides;

  // ---- Sprite margin history.
  u8 oam_hist_gate;
  u8 oam_left_hints_on;
  u8 oam_left_hints[16];
  u8 oam_right_hints_on;
  u8 oam_right_hints[16];
  i16 oam_hist_line;  // -1 = none
  i16 oam_hist_x[128];
  u32 oam_hist_key[128];
  u8 oam_hist_seen[16];
  u8 oam_edge_count[128];

  // ---- Renderer caches.
  u8 mosaic_size_cache;
  u8 brightness_cache;
  u8 line_has_objects;
  u32 render_flags;  // bit 0 optimized renderer, bit 3 no sprite limits

  // ---- Line buffers (kPpuLineWidth entries, index = column + kPpuLineOrigin).
  u16 bg_line[2][kPpuLineWidth];  // main, sub
  u16 obj_line[kPpuLineWidth];
  const PpuExtraObject* extra_objects;
  u64 extra_object_count;
  u16 extra_obj_color[kPpuLineWidth];
  u64 obj_depth[kPpuLineWidth];
  u16 overlay_layer_line[4][kPpuLineWidth];
  u16 overlay_obj_line[kPpuLineWidth];

  // ---- Overlays and render target.
  PpuOverlayCapture overlay_captures[5];
  u32 pitch;     // bytes per row of the render target
  u32* pixels;   // XRGB8888, rows 0-223 for lines 1-224
  PpuMode7HdSurface mode7hd;
  u32 overlay_pitch[5];
  u32* overlay_pixels[5];

  // ---- Output tables.
  u8 bright_full[63];
  u8 bright_half[64];
  u8 mosaic_table[256];

  // ---- Host hook.
  PpuLineEnhancer line_enhancer;
  void* line_enhancer_ctx;

  // ---- Change counters (observers compare them to detect memory changes).
  u32 vram_change_count;
  u32 oam_change_count;

  // ---- Memories. Saved as one contiguous run, so keep them together and in this order.
  u16 cgram[256];
  u16 oam[256];  // 128 sprites x 2 words: X | Y << 8, then tile | attributes << 8
  u8 high_oam[32];
  u16 vram[kPpuVramWords];
};

// Byte layout of the "PPU0" state block.
enum {
  kPpuStateHeaderSize = 8,
  kPpuRegisterBlockSize = 64,
  kPpuStateMemorySize = 512 + 512 + 32 + 65536,  // CGRAM, OAM, high OAM, VRAM
  kPpuStateBlockSize = kPpuStateHeaderSize + kPpuRegisterBlockSize + kPpuStateMemorySize,
};
static_assert(kPpuStateBlockSize == 66664, "PPU0 block size");
static_assert(kPpuStateMemorySize == 66592, "PPU0 memory run size");

// Golden offsets of the register block (they are the state block offsets - 8).
static_assert(offsetof(Ppu, inidisp) == 0 && offsetof(Ppu, obsel) == 1 && offsetof(Ppu, oamaddl) == 2 &&
              offsetof(Ppu, oamaddh) == 3 && offsetof(Ppu, bgmode) == 4 && offsetof(Ppu, mosaic) == 5);
static_assert(offsetof(Ppu, bgsc) == 6 && offsetof(Ppu, bg_tile_adr) == 10 && offsetof(Ppu, m7sel) == 12 &&
              offsetof(Ppu, setini) == 13);
static_assert(offsetof(Ppu, hscroll) == 14 && offsetof(Ppu, vscroll) == 22 && offsetof(Ppu, m7matrix) == 30 &&
              offsetof(Ppu, fixed_color) == 46);
static_assert(offsetof(Ppu, windowsel) == 48 && offsetof(Ppu, window) == 52 && offsetof(Ppu, wbgobjlog) == 56);
static_assert(offsetof(Ppu, tm) == 58 && offsetof(Ppu, ts) == 59 && offsetof(Ppu, tmw) == 60 &&
              offsetof(Ppu, tsw) == 61 && offsetof(Ppu, cgadsub) == 62 && offsetof(Ppu, cgwsel) == 63);
static_assert(offsetof(Ppu, vram_pointer) == kPpuRegisterBlockSize, "register block is exactly 64 bytes");
static_assert(offsetof(Ppu, oam) == offsetof(Ppu, cgram) + 512 && offsetof(Ppu, high_oam) == offsetof(Ppu, oam) + 512 &&
              offsetof(Ppu, vram) == offsetof(Ppu, high_oam) + 32,
              "memories must be one contiguous run");

// Sprite port and margin-history state that a rollback carries for the PPU
// (920 bytes, little-endian; embedded in the execution-state record).
struct PpuRollbackResidue {
  u8 oam_adr;
  u8 oam_in_high;
  u8 oam_second_write;
  u8 oam_buffer;
  i16 oam_hist_line;
  i16 oam_hist_x[128];
  u8 reserved[2];  // not written
  u32 oam_hist_key[128];
  u8 oam_hist_seen[16];
  u8 oam_edge_count[128];
};
static_assert(sizeof(PpuRollbackResidue) == 920);
static_assert(offsetof(PpuRollbackResidue, oam_hist_line) == 4 && offsetof(PpuRollbackResidue, oam_hist_x) == 6 &&
              offsetof(PpuRollbackResidue, oam_hist_key) == 264 &&
              offsetof(PpuRollbackResidue, oam_hist_seen) == 776 &&
              offsetof(PpuRollbackResidue, oam_edge_count) == 792);

// ---- Lifecycle and state (ppu.cpp).
Ppu* ppu_init();  // zero-filled record, null when memory is short
void ppu_free(Ppu* ppu);
void ppu_reset(Ppu* ppu);  // keeps the host's target bindings, clears the rest
void ppu_saveload(Ppu* ppu, SaveLoadInfo* sli);
void ppu_rb_residue_get(const Ppu* ppu, PpuRollbackResidue* out);
void ppu_rb_residue_set(Ppu* ppu, const PpuRollbackResidue* in);

// ---- Register access (ppu_regs.cpp). reg is the B-bus offset: $2100 + reg.
void ppu_write(Ppu* ppu, u8 reg, u8 value);
u8 ppu_read(Ppu* ppu, u8 reg);
u16 ppu_getVramRemap(u16 address, u8 mode);
typedef void (*PpuVramWriteLogHook)(u16 vram_byte_address, u8 value);
void ppu_set_vram_write_log_hook(PpuVramWriteLogHook hook);
void ppu_checkOverscan(Ppu* ppu);
void ppu_handleVblank(Ppu* ppu);

// ---- Raster record and replay (ppu_raster.cpp).
void ppu_rasterBegin(Ppu* ppu);
void ppu_rasterFieldBoundary();
void ppu_rasterRecord(u16 address, u16 line, u8 value);
void ppu_rasterRenderBegin(Ppu* ppu);
void ppu_rasterApplyLine(Ppu* ppu, int line);
bool ppu_rasterTakeHdmaen(u8* out);
void ppu_rasterRenderEnd(Ppu* ppu);
void ppu_rasterReset();
// JSON diagnostic, always a closed object (the fields are left out when they do
// not fit); -1 and an empty string when not even the flags fit.
int ppu_rasterDebugDump(char* buffer, int size);

// ---- Register write log (ppu_wlog.cpp).
// Who is writing a PPU register: 0 CPU, 1 DMA, 2 HDMA, 3 raster replay.
enum { kPpuWlogCpu = 0, kPpuWlogDma = 1, kPpuWlogHdma = 2, kPpuWlogReplay = 3 };
extern u8 g_ppu_wlog_src;

struct PpuWriteLogEntry {
  u32 frame;
  i16 line;
  u16 address;
  u8 value;
  u8 source;
};
static_assert(sizeof(PpuWriteLogEntry) == 12);

void ppu_wlog_note_reg(u16 address, u8 value);
void ppu_wlog_position(u32* frame, u16* line);
int ppu_wlog_collect(u32 frame, PpuWriteLogEntry* items, int capacity, i32* evicted);
// The scanline renderer starts line n: later writes affect line n + 1 of this frame.
void ppu_wlog_begin_line(u32 line);

// ---- Scanline renderer (ppu_render*.cpp).
void ppu_runLine(Ppu* ppu, u32 line);

// ---- Widescreen background tile shadow (told of every VRAM data-port write).
void WsShadowOnVramWrite(u32 vram_word_address, u16 value);

// Debug switch of which layers may draw at all (bits 0-3 BG1-BG4, bit 4 sprites); 0xFF at start.
extern u8 g_snes_ppu_dbg_layer_mask;

// ---- Host binding of the render target and the widescreen margin.
// Stores the XRGB8888 target (rows for lines 1-224) and the render flags.
void PpuBeginDrawing(Ppu* ppu, u32* pixels, u32 pitch, u32 render_flags);
// Margin per side (at most 272) on both sides; clears the per-layer policies.
void PpuSetExtraSpace(Ppu* ppu, u32 margin);
// A wide target whose ordinary picture is the 256 centre columns.
void PpuSetExtraSpaceCentered(Ppu* ppu, u32 margin);
