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
  // The last byte each of the two PPU chips put on the bus: PPU1 answers
  // $2134-$213A and $213E, PPU2 $213B-$213D and $213F. Their write-only
  // registers and undriven bits read it back. Streamed with the latches.
  u8 ppu1_mdr;
  u8 ppu2_mdr;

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
  u16 output_line;   // the line ppu_runLine drew last (0 = none)
  u8 output_path;    // how it reached the target, see ppu_relightLine

  // ---- Line buffers (kPpuLineWidth entries, index = column + kPpuLineOrigin).
  u16 bg_line[2][kPpuLineWidth];  // main, sub
  u16 obj_line[kPpuLineWidth];
  // Columns [obj_line_empty_begin, obj_line_empty_end) of obj_line hold
  // kPpuPixelEmpty since its last fill: no sprite was drawn there since.
  i16 obj_line_empty_begin, obj_line_empty_end;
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
  u32* hires_pixels;  // 512-column rows for lines 1-224, null while unbound
  u32 hires_pitch;
  u8 hires_lines;     // lines of the frame so far drawn with 512 distinct columns
  // Interlace on a surface with 448 rows: the frame's field goes to every
  // other row (row 2 x (line - 1) + field); the other field's rows keep the
  // frame before's, or take this field's lines again when they hold none.
  u8 hires_tall;        // the bound surface has 448 rows
  u8 frame_woven;       // the frame drawn last (or now) went to 448 rows
  u8 woven_field;       // its field: 1 when even_frame is 0
  u8 woven_twin;        // its lines also fill the other field's rows
  u8 woven_fields;      // bit f: the surface's rows of field f hold a drawn field
  u32* woven_surface;   // ... of this surface and pitch
  u32 woven_pitch;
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

// The port and frame latches follow the "PPU0" block in the machine stream
// (from stream version 12): "PPU1", u32 size of what follows, then the bytes.
// The payload's last 16 bytes are zero: a 64-byte block leaves the blocks
// after it (work RAM among them) at the alignment they had before it, which
// the stream's large copies run fastest at.
enum {
  kPpuLatchStreamVersion = 12,  // the first machine stream version with the block
  kPpuLatchPayload = 56,
  kPpuLatchBlockSize = kPpuStateHeaderSize + kPpuLatchPayload,
};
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
// The machine's beam as the PPU reads it. The machine library fills these in
// (snes_bindPpuBeam); left empty the PPU stands alone: no machine PPU, so no
// beam-timed VRAM lock, raster record or H/V counter latch.
struct PpuBeamHooks {
  Ppu* (*machine_ppu)();               // the running machine's PPU, null when none
  bool (*position)(u16* h, u16* v);    // master clocks into the line and the line; false when no machine
  // During a general DMA, or while HDMA reads the B bus: master clocks from
  // the beam to the slot of the byte being moved (0 otherwise).
  u32 (*dma_byte_clocks)();
};
extern PpuBeamHooks g_ppu_beam_hooks;

// The master clock into the line at which the write in progress happens, the
// beam standing at `h`: a general DMA byte reaches the B bus as its 8-clock
// slot begins.
u32 ppu_writeClock(u16 h);

Ppu* ppu_init();  // zero-filled record, null when memory is short
void ppu_free(Ppu* ppu);
void ppu_reset(Ppu* ppu);  // keeps the host's target bindings, clears the rest
void ppu_saveload(Ppu* ppu, SaveLoadInfo* sli);
// The "PPU1" block: what the register ports keep between accesses (VRAM
// address and prefetch, OAM and CGRAM address and byte latches, the scroll
// and mode-7 write latches, the chips' bus bytes) and the frame latches (field
// parity, overscan and interlace, counter latches). A streamed value out of
// range refuses the state through `refuse` and is brought into range.
void ppu_saveload_latches(Ppu* ppu, SaveLoadInfo* sli, void (*refuse)(SaveLoadInfo*, const char* field));
void ppu_rb_residue_get(const Ppu* ppu, PpuRollbackResidue* out);
void ppu_rb_residue_set(Ppu* ppu, const PpuRollbackResidue* in);

// ---- Register access (ppu_regs.cpp). reg is the B-bus offset: $2100 + reg.
void ppu_write(Ppu* ppu, u8 reg, u8 value);
// A read of $2100 + reg as the bus sees it. Write-only registers of PPU1 and
// the undriven bits of the read-back registers come from the chips' latches;
// an address no PPU chip answers ($2137 among them) reads `open_bus`, the
// last byte on the reader's data bus.
u8 ppu_read(Ppu* ppu, u8 reg, u8 open_bus);
u16 ppu_getVramRemap(u16 address, u8 mode);
typedef void (*PpuVramWriteLogHook)(u16 vram_byte_address, u8 value);
void ppu_set_vram_write_log_hook(PpuVramWriteLogHook hook);
void ppu_checkOverscan(Ppu* ppu);
void ppu_handleVblank(Ppu* ppu);

// ---- Raster record and replay (ppu_raster.cpp).
void ppu_rasterBegin(Ppu* ppu);
void ppu_rasterFieldBoundary();
void ppu_rasterRecord(u16 address, u16 line, u8 value);
// Memory kinds of ppu_rasterRecordMemory (high OAM values are bytes).
enum : u8 { kPpuRasterVram = 0, kPpuRasterCgram = 1, kPpuRasterOam = 2, kPpuRasterHighOam = 3 };
// A data-port write changed a memory word while the beam is on a drawn line.
void ppu_rasterRecordMemory(u8 kind, u16 index, u16 before, u16 after);
// Drops the recorded memory changes (the memories were replaced by a state load).
void ppu_rasterForgetMemory();
void ppu_rasterRenderBegin(Ppu* ppu);
void ppu_rasterApplyLine(Ppu* ppu, int line);
bool ppu_rasterTakeHdmaen(u8* out);
// Ends the replay: the registers, their write latches, the OAM port and the
// memories are again as the CPU left them before the replay began.
void ppu_rasterRenderEnd(Ppu* ppu);
void ppu_rasterReset();
// The field being recorded, as the machine stream carries it (from version
// 12, at the end of the machine stream): "PPUR", u32 size of what follows, u8 armed,
// the field's register block and scroll and mode-7 write latches as it
// began, u8 an event has a dot, u32 events dropped, u32 event count, then 7
// bytes per event (u16 line key, u16 address, u8 value, u16 dot). Its memory
// changes are not carried: a load replaces the memories. A load restores the
// recorder as a field still open, with no field completed before it.
void ppu_rasterSaveload(SaveLoadInfo* sli, void (*refuse)(SaveLoadInfo*, const char* field));
// What a load of the recorder's field cannot give back: which field records,
// the completed field the renderer replays, the replay's place and both
// fields' memory changes. A load writes only the recording field, so a load
// that is undone (the running game's stream loaded again) and then given
// this back leaves the recorder, and the picture redrawn, as they were.
struct PpuRasterKept {
  bool armed, have_completed, rendering, hdmaen_pending;
  u8 hdmaen;
  u8 port[4];
  u8 live_regs[kPpuRegisterBlockSize];  // the CPU's registers while a replay is open
  u8 live_latches[3];
  u32 cur;
  i32 render;  // field index, -1 none
  i32 next, mem_next;
  i32 mem_count[2];
  bool mem_off[2];
};
void ppu_rasterKeep(PpuRasterKept* out);
void ppu_rasterPutBack(const PpuRasterKept* kept);
// After a state of `version` loaded: a stream without the recorder's field
// leaves a recorder that belongs to another run, which starts again.
void ppu_rasterStateLoaded(u32 version);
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
// Around the frame driver's drawing of one frame (lines 0-224 in order): the
// lines drawn between the two calls find the memories changed only by the
// PPU's own write paths, which lets the renderer trust what its caches hold
// (ppu_draw_watch.h). Nothing else may write CGRAM, OAM or VRAM in between.
void ppu_drawWatchBegin(const Ppu* ppu);
void ppu_drawWatchEnd(const Ppu* ppu);

// Beam dots of a drawn line: pixel x leaves the PPU at dot x + kPpuFirstPixelDot.
enum { kPpuFirstPixelDot = 22, kPpuDotsPerLine = 340 };
// An INIDISP write made while `line` was drawn, the beam at `column`: the
// line's pixels from that column on take its brightness (black when it forces
// blank). Only the line ppu_runLine drew last can change; a line drawn in
// forced blank stays black.
void ppu_relightLine(Ppu* ppu, u32 line, int column, u8 inidisp);
// The CGRAM entry the PPU reads for the main-screen pixel at column x of
// `line`, from the registers and memories as they are now. Side-effect free
// apart from the line work buffers.
u8 ppu_cgramIndexAt(Ppu* ppu, int line, int x);
// The OAM word the PPU reads at `dot` of beam line `line` while the picture is
// drawn: the sprite check for the next line, then its sliver fetch in H-blank.
u8 ppu_oamWordAt(const Ppu* ppu, int line, int dot);

// ---- Widescreen background tile shadow (told of every VRAM data-port write).
void WsShadowOnVramWrite(u32 vram_word_address, u16 value);

// Set by the machine while its beam follows the CPU clock: the beam line is
// then the CPU's, and VRAM writes on drawn lines outside forced blank are dropped.
extern u8 g_ppu_beam_follows_clock;

// Debug switch of which layers may draw at all (bits 0-3 BG1-BG4, bit 4 sprites); 0xFF at start.
extern u8 g_snes_ppu_dbg_layer_mask;

// ---- Host binding of the render target and the widescreen margin.
// Stores the XRGB8888 target (rows for lines 1-224) and the render flags.
void PpuBeginDrawing(Ppu* ppu, u32* pixels, u32 pitch, u32 render_flags);
// Margin per side (at most 272) on both sides; clears the per-layer policies.
void PpuSetExtraSpace(Ppu* ppu, u32 margin);
// A wide target whose ordinary picture is the 256 centre columns.
void PpuSetExtraSpaceCentered(Ppu* ppu, u32 margin);
// Left and right margins within extra_max (clamped), and the side limit (0..16, stored only).
void PpuSetExtraSideSpace(Ppu* ppu, i32 left, i32 right, i32 limit);
// Margin asked for by VELMORA_WS_EXTRA (read once): at most 272; -1 when unset,
// empty, not a number or negative.
i32 PpuWsExtraOverride();
// The parsing rule of PpuWsExtraOverride for one text (null gives -1).
i32 PpuParseExtraOverride(const char* text);
// Hook called after a line's layers are drawn while a margin is open; null removes it.
void PpuSetWidescreenLineEnhancer(Ppu* ppu, PpuLineEnhancer fn, void* ctx);
// HUD lines from the top and the HUD's centre columns [x0, x1); an invalid
// column pair (x0 = 0 or x0 >= x1) gives 0 lines. Returns the new hud_split.
u8 PpuSetWidescreenHudSplit(Ppu* ppu, u32 lines, u32 x0, u32 x1);
void PpuSetWidescreenHudAlwaysVisible(Ppu* ppu, u32 on);
void PpuSetWsHudOamBand(Ppu* ppu, u32 line, u32 x0, u32 x1);
// HUD sprite OAM ranges [first, first + count); returns the stored count.
void PpuSetWsHudOamShift(Ppu* ppu, u32 n);
u8 PpuSetWsHudOamShiftRange(Ppu* ppu, u32 first, u32 count);
u8 PpuSetWsHudOamShiftRange2(Ppu* ppu, u32 first, u32 count);
// 16-byte bitmaps by OAM index (bit i of byte i / 8); null switches the hints off.
void PpuWsSetOamLeftHints(Ppu* ppu, const u8* bitmap);
void PpuWsSetOamRightHints(Ppu* ppu, const u8* bitmap);

// ---- Widescreen layer policies (layer 0-3 = BG1-BG4; bad layers or slots do nothing).
void PpuSetWidescreenLayerMask(Ppu* ppu, u8 mask);
void PpuSetWidescreenBg3Widen(Ppu* ppu, u8 line);
void PpuSetWidescreenWindowExpansion(Ppu* ppu, u8 layers, u8 sides);
void PpuSetWidescreenLayerClamp(Ppu* ppu, u8 mask);
void PpuSetWidescreenLayerMirror(Ppu* ppu, u8 mask);
void PpuSetWidescreenLayerRepeat(Ppu* ppu, u8 mask);
void PpuSetWidescreenLayerClampBand(Ppu* ppu, u8 layer, u8 y0, u8 y1);
void PpuSetWidescreenLayerRepeatBand(Ppu* ppu, u8 layer, u8 y0, u8 y1);
void PpuSetWidescreenLayerStretchBand(Ppu* ppu, u8 layer, u8 y0, u8 y1);
void PpuSetWidescreenLayerAnchorBand(Ppu* ppu, u8 layer, u8 y0, u8 y1, u8 x0, u8 x1);
void PpuSetWidescreenLayerAnchorBandSlot(Ppu* ppu, u8 slot, u8 layer, u8 y0, u8 y1, u8 x0, u8 x1);
void PpuSetWidescreenLayerMarginGap(Ppu* ppu, u8 layer, u8 left_gap, u8 right_gap);
void PpuSetWidescreenLayerViewportInset(Ppu* ppu, u8 layer, u8 left, u8 right);
void PpuSetWidescreenLayerWorldMirrorBand(Ppu* ppu, u8 layer, u8 y0, u8 y1, u16 x0, u16 x1);
void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu* ppu, u8 slot, u8 layer, u8 y0, u8 y1, u16 x0, u16 x1);
void PpuSetWidescreenLayerElasticBand(Ppu* ppu, u8 layer, u8 y0, u8 y1, const PpuElasticSegment* segments,
                                      u32 count);
void PpuSetWidescreenLayerElasticBandSlot(Ppu* ppu, u8 slot, u8 layer, u8 y0, u8 y1,
                                          const PpuElasticSegment* segments, u32 count);
// Builds a band that pins [0, la) and [rb, 256) to the edges and stretches
// [la, lb) and [ra, rb) over the side margins; 1 when stored, 0 when refused.
int PpuSetWidescreenLayerElasticSplitBandSlot(Ppu* ppu, u8 slot, u8 layer, u8 y0, u8 y1, u16 la, u16 lb, u16 ra,
                                              u16 rb);

// ---- Overlay surfaces, mode-7 surface, colour index capture and extra objects.
// Surface index 0-3 = BG1-BG4, 4 = sprites; pitch 1024..3200 bytes, a multiple
// of 4, and buffer_bytes at least 224 rows of it. Null pixels unbind. 1 on success.
int PpuBindOverlaySurface(Ppu* ppu, u32 index, u32* pixels, u32 pitch, size_t buffer_bytes);
int PpuSetOverlayCapture(Ppu* ppu, u32 index, i32 x, i32 y, i32 w, i32 h, u32 enable);
int PpuSetOverlayOamRange(Ppu* ppu, u32 first, u32 count);
void PpuClearOverlayCaptures(Ppu* ppu);
void PpuClearOverlayBindings(Ppu* ppu);
// A 512 x 224 XRGB8888 surface that receives every drawn line at 512
// columns: lines in BG modes 5 and 6 or pseudo-hires show the sub screen in
// the even columns and the main screen in the odd ones, other lines are
// doubled. Pitch at least 2048 bytes and a multiple of 4, buffer_bytes at
// least 224 rows of it; null pixels unbind. 1 on success. With room for 448
// rows, an interlaced frame (SETINI bit 0 at its start) fills the rows of
// its field, every other row, so that two frames in a row make the whole
// 448-line picture (where the other field's rows hold no field drawn into
// this surface by the frame before, the frame's lines fill them too).
int PpuBindHiresSurface(Ppu* ppu, u32* pixels, u32 pitch, size_t buffer_bytes);
// True when a line of the frame drawn last showed 512 distinct columns.
bool PpuFrameWasHires(const Ppu* ppu);
// True when the frame drawn last went to the 448 rows of the bound surface.
bool PpuFrameWasInterlaced(const Ppu* ppu);
int PpuBindMode7HdSurface(Ppu* ppu, u32* pixels, u64 buffer_bytes, u64 pitch, u32 width, u32 rows, u32 scale);
// 0 records BG1's colour indexes, 1 BG2's, anything else stops; returns the stored switch.
u8 PpuSetMode2LayerCapture(Ppu* ppu, u32 layer);
const u8* PpuGetMode2LayerCapture(const Ppu* ppu);  // 224 x 256 bytes, null while off
const u8* PpuGetMode2Bg1Palette(const Ppu* ppu);    // 224 x 256 bytes
void PpuSetExtraObjects(Ppu* ppu, const PpuExtraObject* objects, u64 count);
// Merges the objects into one line whose entry 0 shows screen column
// first_column; returns 1 when a pixel was placed.
int PpuComposeExtraObjects(const PpuExtraObject* objects, u64 count, i32 row, i32 first_column, i32 columns,
                           u32 rotation_base, u16* obj_line, u16* color_line, u64* depth_line);

// ---- Widescreen background tile shadow (layer 0 = BG1, 1 = BG2; process-wide).
void WsShadowSetWorld(int layer, i32 world_x, i32 world_y);
void WsShadowSetScroll(int layer, i32 x, i32 y);
void WsShadowSetPeriodicFold(int layer);
void WsShadowSetRetainHistory(int layer, u32 flag);
void WsShadowSetCaptureCols(int layer, i32 n);
void WsShadowSetWestKeep(int layer, i32 n);
void WsShadowSetEastKeep(int layer, i32 n);
void WsShadowSetRejectEastEcho(int layer, u32 flag);
void WsShadowSetRespectGameWrites(int layer, i32 frames);
void WsShadowSetBlankTile(int layer, u32 entry);
void WsShadowReset();
void WsShadowFrame(Ppu* ppu);
bool WsShadowLayerActive(int layer);
u16 WsShadowTile(int layer, int x, int y, int hscroll, u32 address, u16 entry);
i32 WsShadowWorldX(int layer);
i32 WsShadowWorldY(int layer);
i32 WsShadowScrollX(int layer);
i32 WsShadowScrollY(int layer);
i32 WsShadowPresentWorldY(int layer);
int WsShadowLookupWorldTile(int layer, u32 column, u32 row, u16* out);
int WsShadowDebugCell(int layer, u32 column, u32 row, u16* out);
// Counters: world hits/misses left, hits/misses right, prefills, prefills over
// a guess, folds left/right, blanks left/right, fallbacks left/right.
void WsShadowGetMarginStats(int layer, u64* out12);
void WsShadowPrefillTile(int layer, u32 column, u32 row, u16 entry);
void WsShadowForceTile(int layer, u32 column, u32 row, u16 entry);
void WsShadowPrefillWestViewportTile(int layer, u32 column, u32 row, u16 entry);
void WsShadowForceWestViewportTile(int layer, u32 column, u32 row, u16 entry);
void WsShadowInvalidateTile(int layer, u32 column, u32 row);
void WsShadowExtendEdges();
void WsShadowExtendSolidEdges();
void WsShadowContinueSeam();
