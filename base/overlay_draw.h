// Software drawing on 32-bit ARGB images for the in-game overlays, such as the
// rewind filmstrip. Pixels are rows of `width` u32 values; every primitive
// clips to the image and writes the colour as is (no blending).
#pragma once
#include "base/types.h"

// Fills the w x h rectangle whose top left corner is (x, y).
void snes_ovl_fill_rect(u32* pixels, int width, int height, int x, int y, int w, int h, u32 colour);

// Draws the text in the 8x8 overlay font with its first cell's top left corner
// at (x, y); each font pixel becomes a scale x scale block and each character
// advances 8 x scale pixels. Characters outside printable ASCII draw a filled
// box. A scale below 1 draws nothing.
void snes_ovl_draw_text(u32* pixels, int width, int height, int x, int y, const char* text, u32 colour,
                        int scale);

// Draws a round controller-button badge 19 pixels across, its bounding square's
// top left corner at (x, y), with the letter cut out of it in dark ink.
void snes_ovl_draw_button(u32* pixels, int width, int height, int x, int y, char letter, u32 colour);

constexpr int kOvlButtonSize = 19;
