// Pieces of the picture taken out or put in by code outside the PPU: overlay
// surfaces that receive a layer's or the sprites' pixels inside a capture
// rectangle, the high-resolution mode-7 surface binding, the mode-1/2 colour
// index capture switch, and host-drawn extra objects merged into the sprites.
#include <cstdint>
#include <cstring>

#include "runtime/ppu/ppu_render.h"

// Manages surfaces and objects that the host adds to the picture. Binding functions check size,
// pitch and alignment and keep the caller's pointers, so the buffers must stay alive while bound;
// capture setters clip rectangles to columns -272 to 527 and rows 0 to 239.
// PpuWriteOverlayRenderLine then turns one captured line of colour indices into pixels, and
// PpuComposeExtraObjects merges host objects into a sprite line by depth.
enum { kOverlaySurfaces = 5, kOverlayRows = 224 };

int PpuBindOverlaySurface(Ppu* ppu, u32 index, u32* pixels, u32 pitch, size_t buffer_bytes) {
  if (index >= kOverlaySurfaces) return 0;
  if (!pixels) {
    ppu->overlay_pixels[index] = nullptr;
    ppu->overlay_pitch[index] = 0;
    // Unbinding drops the capture as well, so no rectangle is left pointing at a missing surface.
    memset(&ppu->overlay_captures[index], 0, sizeof ppu->overlay_captures[index]);
    return 1;
  }
  // The limits are 256 and 800 pixels of 4 bytes, 800 being the full span from column -272 to 527.
  if (pitch % 4 != 0 || pitch < 1024 || pitch > 3200) return 0;
  // Every bound surface has rows 0-223 written each frame.
  if (buffer_bytes < (size_t)kOverlayRows * pitch) return 0;
  ppu->overlay_pixels[index] = pixels;
  ppu->overlay_pitch[index] = pitch;
  return 1;
}

int PpuSetOverlayCapture(Ppu* ppu, u32 index, i32 x, i32 y, i32 w, i32 h, u32 enable) {
  if (index >= kOverlaySurfaces || w <= 0 || h <= 0) return 0;
  // The sums are made in 64 bits so that x + w cannot overflow. For example, x = -300 with w = 100
  // is cut to -272 up to -200.
  i64 x0 = x > -272 ? x : -272, x1 = (i64)x + w < 528 ? (i64)x + w : 528;
  i64 y0 = y > 0 ? y : 0, y1 = (i64)y + h < 240 ? (i64)y + h : 240;
  if (x0 >= x1 || y0 >= y1) return 0;
  PpuOverlayCapture& c = ppu->overlay_captures[index];
  c.x0 = (i16)x0;
  c.x1 = (i16)x1;
  c.y0 = (i16)y0;
  c.y1 = (i16)y1;
  c.enable = (u8)(enable & 1);
  c.oam_first = 0;
  // Setting a capture resets the sprite range to all 128, so PpuSetOverlayOamRange has to come
  // after it; it also refuses while the rectangle is empty.
  c.oam_count = index == 4 ? 128 : 0;
  return 1;
}

int PpuSetOverlayOamRange(Ppu* ppu, u32 first, u32 count) {
  PpuOverlayCapture& c = ppu->overlay_captures[4];
  if (first >= 128 || count == 0 || count > 128 - first) return 0;
  if (!(c.x0 < c.x1 && c.y0 < c.y1)) return 0;
  c.oam_first = (u8)first;
  c.oam_count = (u8)count;
  return 1;
}

void PpuClearOverlayCaptures(Ppu* ppu) { memset(ppu->overlay_captures, 0, sizeof ppu->overlay_captures); }

void PpuClearOverlayBindings(Ppu* ppu) {
  memset(ppu->overlay_pixels, 0, sizeof ppu->overlay_pixels);
  memset(ppu->overlay_pitch, 0, sizeof ppu->overlay_pitch);
  PpuClearOverlayCaptures(ppu);
}

void PpuWriteOverlayRenderLine(Ppu* ppu, int n, u32 line) {
  if (n < 0 || n > 4 || !ppu_overlayCoversLine(ppu, n, (int)line)) return;
  const PpuOverlayCapture& c = ppu->overlay_captures[n];
  if (line < 1 || line > kOverlayRows) return;  // the surface has rows for lines 1-224 only
  int w = (int)(ppu->overlay_pitch[n] / 4);
  // Column 0 sits h pixels into the row: a surface 320 wide has h = 32, so column -32 lands on its
  // first pixel.
  int h = (w - 256) / 2;
  if (h < 0) h = 0;
  int x0 = c.x0 > -h ? c.x0 : -h;
  int x1 = c.x1 < w - h ? c.x1 : w - h;
  if (x1 > 528 || x0 < -272 || x0 >= x1) return;
  const u16* src = n == 4 ? ppu->overlay_obj_line : ppu->overlay_layer_line[n];
  u32* row = (u32*)((u8*)ppu->overlay_pixels[n] + (size_t)(line - 1) * ppu->overlay_pitch[n]);
  for (int x = x0; x < x1; x++) {
    int ci = src[x + kPpuLineOrigin] & 0xFF;
    u32 out = 0;
    // Colour index 0 is written as a fully transparent pixel, which also erases what the row held
    // from an earlier frame; other indices become opaque.
    if (ci != 0) {
      u16 col = ppu->cgram[ci];
      out = 0xFF000000u | (u32)ppu->bright_full[col & 31] << 16 | (u32)ppu->bright_full[(col >> 5) & 31] << 8 |
            ppu->bright_full[(col >> 10) & 31];
    }
    row[x + h] = out;
  }
}

int PpuBindMode7HdSurface(Ppu* ppu, u32* pixels, u64 buffer_bytes, u64 pitch, u32 width, u32 rows, u32 scale) {
  if (!ppu) return 0;
  if (!pixels) {
    memset(&ppu->mode7hd, 0, sizeof ppu->mode7hd);
    return 1;
  }
  if (width % 2 != 0 || width < 256 || width > 800) return 0;
  if ((uintptr_t)pixels % 4 != 0 || pitch % 4 != 0) return 0;
  if (rows < 1 || rows > 240 || scale < 1 || scale > 4) return 0;
  if (pitch < 4ull * width * scale) return 0;
  u64 lines = (u64)rows * scale;
  // Dividing first shows whether lines * pitch would overflow 64 bits, which would make the size
  // test below meaningless.
  if (pitch > UINT64_MAX / lines) return 0;
  if (buffer_bytes < lines * pitch) return 0;
  ppu->mode7hd.pixels = pixels;
  ppu->mode7hd.pitch = pitch;
  ppu->mode7hd.width = width;
  ppu->mode7hd.rows = rows;
  ppu->mode7hd.scale = scale;
  return 1;
}

u8 PpuSetMode2LayerCapture(Ppu* ppu, u32 layer) {
  // Stored as layer + 1 so that 0 can mean off; a layer above 1 switches the capture off.
  ppu->mode2_capture_layer = layer <= 1 ? (u8)(layer + 1) : 0;
  return ppu->mode2_capture_layer;
}

const u8* PpuGetMode2LayerCapture(const Ppu* ppu) {
  return ppu->mode2_capture_layer ? &ppu->mode2_capture_pixels[0][0] : nullptr;
}

const u8* PpuGetMode2Bg1Palette(const Ppu* ppu) { return &ppu->mode2_capture_palettes[0][0]; }

void PpuSetExtraObjects(Ppu* ppu, const PpuExtraObject* objects, u64 count) {
  ppu->extra_objects = objects;
  ppu->extra_object_count = objects ? count : 0;
}

int PpuComposeExtraObjects(const PpuExtraObject* objects, u64 count, i32 row, i32 first_column, i32 columns,
                           u32 rotation_base, u16* obj_line, u16* color_line, u64* depth_line) {
  if (!objects || columns <= 0) return 0;
  int placed = 0;
  i64 lo = first_column > -272 ? first_column : -272;
  i64 hi = (i64)first_column + columns < 528 ? (i64)first_column + columns : 528;
  for (u64 i = 0; i < count; i++) {
    const PpuExtraObject& o = objects[i];
    if (!o.pixels || o.order_key == 0 || o.priority > 3 || o.depth < 0 || o.stride < o.width) continue;
    if (row < o.y || (i64)row >= (i64)o.y + o.height) continue;
    // The smaller key wins. Its upper half is the distance from the rotation base modulo 128, so
    // depth 2 with base 126 gives 4; order_key settles equal distances.
    u64 key = ((u64)((o.depth - (int)rotation_base) & 0x7F) << 32) | o.order_key;
    // Priority is in the top two bits and the layer in bits 8-11. Priority 2 gives 0xA4C0, layer
    // 4, with colour math and 0xA680, layer 6, without; composeHd does no math for layers above 5.
    u16 word = (u16)((o.priority << 14) | 0x2480 | (o.color_math ? 0x40 : 0x200));
    i64 x0 = o.x > lo ? o.x : lo;
    i64 x1 = (i64)o.x + o.width < hi ? (i64)o.x + o.width : hi;
    const u16* src = o.pixels + (size_t)o.stride * (size_t)(row - o.y);
    for (i64 x = x0; x < x1; x++) {
      u16 p = src[x - o.x];
      size_t c = (size_t)(x - first_column);
      // Bit 15 marks an opaque pixel. The caller fills depth_line beforehand, and on equal keys
      // the pixel already there stays.
      if ((p & 0x8000) && key < depth_line[c]) {
        depth_line[c] = key;
        color_line[c] = p;
        obj_line[c] = word;
        placed = 1;
      }
    }
  }
  return placed;
}
