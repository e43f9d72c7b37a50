// Software drawing for the in-game overlays (menus, on-screen display, the
// rewind filmstrip) on 32-bit ARGB pixels: alpha in bits 24-31, then red,
// green and blue. A buffer named by (pixels, width, height) has a stride of
// `width` pixels; buffers that belong to a renderer or to the frozen frame
// take an explicit pitch in bytes. Every primitive clips pixel by pixel, so
// any coordinates, negative or far off, are safe.
//
// An overlay module hands its finished picture to a presenter through an
// image function with three out-parameters (pixels, width, height) that
// returns 1 while the picture is shown; the buffer is the module's own and
// stays valid until its next call.
#pragma once
#include "base/types.h"

// The fonts. Each glyph row is one byte, bit 0 the leftmost pixel, row 0 the
// top row.
// FONT8, the menu font: characters 32 ('space') to 90 ('Z'), 8x8.
extern const u8* const FONT8;  // 59 glyphs
// FONT8X8, the status font: characters 32 to 126, 8x8.
extern const u8* const FONT8X8;  // 95 glyphs
// CAP_FONT, the proportional caption font: characters 32 to 127, 7 rows each
// (the last is the descender row); CAP_FONT_W holds the advance widths of 32
// to 126 in font pixels.
extern const u8* const CAP_FONT;    // 96 glyphs of 7 rows
extern const u8* const CAP_FONT_W;  // 95 widths

// The FONT8 glyph drawn for `ch` (a-z as A-Z, anything else outside 32-90 as '?').
const u8* snes_ovl_font8_glyph(int ch);
// The FONT8X8 glyph drawn for `ch` (outside 32-126 as '?').
const u8* snes_ovl_font8x8_glyph(int ch);
// The caption glyph and its width for `ch` (outside 32-126 as '?').
const u8* snes_ovl_cap_glyph(int ch);
int snes_ovl_cap_width(int ch);

void snes_ovl_fill_rect(u32* pixels, int width, int height, int x, int y, int w, int h, u32 colour);
// A one-pixel outline of the rectangle.
void snes_ovl_stroke_rect(u32* pixels, int width, int height, int x, int y, int w, int h, u32 colour);
// Every pixel within distance r of (cx, cy) (dx*dx + dy*dy <= r*r); r = 0 is
// the centre pixel alone, r < 0 nothing.
void snes_ovl_fill_disc(u32* pixels, int width, int height, int cx, int cy, int r, u32 colour);
// One FONT8 glyph, top left corner at (x, y); each font pixel a scale x scale
// block, unset pixels untouched. Nothing for a scale below 1.
void snes_ovl_draw_char(u32* pixels, int width, int height, int x, int y, char ch, u32 colour, int scale);
// A line of FONT8 text advancing 8 x scale pixels per character.
void snes_ovl_draw_text(u32* pixels, int width, int height, int x, int y, const char* text, u32 colour,
                        int scale);
// A 19 x 19 round pad-button glyph, top left corner at (x, y): a coloured ring
// around a dark face with the letter in the colour.
void snes_ovl_draw_button(u32* pixels, int width, int height, int x, int y, char letter, u32 colour);

constexpr int kOvlButtonSize = 19;
constexpr u32 kOvlButtonFace = 0xFF171B25u;

// Scales a whole overlay picture to the largest size that keeps its aspect
// inside the target and centres it there, with alpha (see below).
void snes_ovl_blit_panel(u32* dst, int dst_pitch, int dst_w, int dst_h, const u32* src, int src_w, int src_h);
// Scales a whole overlay picture into the rectangle (x, y, w, h) of the
// target, nearest neighbour: source alpha 00 leaves the target, FF copies,
// anything else blends each colour channel and leaves an opaque pixel.
void snes_ovl_blit_panel_rect(u32* dst, int dst_pitch, int dst_w, int dst_h, const u32* src, int src_w, int src_h,
                              int x, int y, int w, int h);
// Copies a whole picture into a target of another size, nearest neighbour,
// alpha byte and all.
void snes_ovl_upscale_frame(u32* dst, int dst_pitch, int dst_w, int dst_h, const u32* src, int src_pitch, int src_w,
                            int src_h);
