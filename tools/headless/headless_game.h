// The empty-generation form of a rebuilt program: a game entry that builds the
// machine from a ROM image and runs every routine in the interpreter through
// the beam frame driver. Used by tests and the snes-headless tool.
#pragma once
#include <cstddef>
#include <string>

#include "base/types.h"

struct RtlGameInfo;

// The game-info record whose frame slots are the beam frame driver's.
const RtlGameInfo* headless_game_info();

// Reads a ROM file, registers the game, builds the machine and powers it on.
bool headless_boot_file(const char* path, std::string* error);
bool headless_boot_image(const u8* rom, size_t size, std::string* error);

// Renders the finished frame into a 256 x 224 XRGB buffer through the beam
// driver and the present step.
void headless_draw_frame(u32* pixels);

// Renders the finished frame like headless_draw_frame and also at 512 columns
// into `wide` (512 x 224 XRGB). True when a line of the frame showed 512
// distinct columns (BG modes 5 and 6, pseudo-hires).
bool headless_draw_frame_wide(u32* pixels, u32* wide);

// As headless_draw_frame_wide into a 512 x 448 `wide`: an interlaced frame
// fills the rows of its field (two frames drawn in a row give both);
// `interlaced` tells whether it did, else the first 224 rows hold the frame.
bool headless_draw_frame_tall(u32* pixels, u32* wide, bool* interlaced);
