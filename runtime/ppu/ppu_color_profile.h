// Colour look-up profiles: re-map finished XRGB8888 frames so that the
// console's 15-bit colours look as a chosen kind of television showed them.
#pragma once
#include <cstddef>

#include "base/types.h"

enum SnesColorLutKind {
  kSnesColorLutRaw = 0,  // identity, no table
  kSnesColorLutCrt = 1,
  kSnesColorLutComposite = 2,
  kSnesColorLutTrinitron = 3,
};

// "raw", "crt", "composite", "trinitron" (exact) -> 1 and *out; else 0, out untouched.
int snes_color_lut_kind_from_name(const char* name, int* out);
// "Raw", "CRT", "Composite", "Trinitron"; "Raw" for unknown kinds.
const char* snes_color_lut_kind_name(int kind);
// Builds the table of a profile: 1 built, 0 raw (switched off), -1 unknown kind or no memory.
int snes_color_lut_setup_kind(int kind);
// Builds the profile named by VELMORA_SCREEN; 1 when one was built, else 0 (nothing changed).
int snes_color_lut_setup();
int snes_color_lut_active();
// dst[i] = src[i]'s top byte | profile colour of its 15-bit colour; a plain copy
// without an active table. src and dst may be the same buffer.
void snes_color_lut_map(const u32* src, u32* dst, size_t count);
