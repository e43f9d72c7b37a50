// Draws the runtime menu and its toast straight into the game's finished
// 32-bit frame (0xAARRGGBB words, rows `pitch` bytes apart), for hosts without
// a GUI library. Everything scales by whole pixels with the frame height
// (224 lines is scale 1) and text uses a built-in 5x7 font; colours come from
// the launcher theme of the menu's theme id. Allocates nothing.
#pragma once
#include <cstdint>

#include "launcher/platform/runtime_ui/runtime_ui.h"

// Nothing unless width and height are positive, both pointers are given and
// the pitch holds at least `width` pixels. Closed: the toast alone (when there
// is one); open: the menu, then the toast. Each call that shows the status
// line counts it down by one frame.
void recomp_runtime_ui_render_argb8888(RecompRuntimeUi* ui, uint32_t* pixels, int width, int height, int pitch);

// The 5x7 glyph drawn for a character: seven rows of five bits, row 0 (top)
// in bits 0-4, and in each row the bit of value 16 is the leftmost column.
// Lower case draws as upper case; other codes outside 32-95 draw a question
// mark.
uint64_t runtime_ui_glyph(int ch);
