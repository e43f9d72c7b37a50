// The in-game variant selector: while the active variant's WRAM test holds,
// the player moves between the variants of its selector group with Left and
// Right, picks a save profile with Up and Down and confirms with A or Start.
// It sits in the input path, hides the buttons it consumes from the game and
// hands a confirmed switch to the caller; it never switches by itself.
// Main thread only.
#pragma once
#include "base/types.h"

struct SnesVariant;

enum : u32 {
  kPadB = 0x001,
  kPadY = 0x002,
  kPadSelect = 0x004,
  kPadStart = 0x008,
  kPadUp = 0x010,
  kPadDown = 0x020,
  kPadLeft = 0x040,
  kPadRight = 0x080,
  kPadA = 0x100,
  kPadX = 0x200,
  kPadL = 0x400,
  kPadR = 0x800,
};

// Rebuilds the group, puts the highlight on the active variant with its
// profile and drops any pending switch and consumed buttons.
void snes_variant_selector_sync();
// One call per frame with the player's pad bits and the 128 KiB WRAM; returns
// the pad word the game should see.
u32 snes_variant_selector_filter_input(u32 pad, const u8* wram);
// 1 once per confirmed switch, with the variant and profile (NULL outs skipped).
int snes_variant_selector_take_switch(SnesVariant** out_variant, int* out_profile);
int snes_variant_selector_visible();
int snes_variant_selector_highlight_index();
int snes_variant_selector_highlight_profile();
// Draws the selector into 32-bit pixels whose rows are `pitch` bytes apart.
void snes_variant_selector_draw(u32* pixels, int pitch, int width, int height);
