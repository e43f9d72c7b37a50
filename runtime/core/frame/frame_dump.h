// Diagnostic dumps of the machine state: per-frame dumps over a frame range
// (picture, WRAM with its CRC-32, optionally VRAM, CGRAM and PPU registers)
// and the one-shot state dump of a named set of files.
#pragma once
#include <cstddef>

#include "base/types.h"

struct Ppu;

extern u8 g_framedump_pixels;
extern u32 g_framedump_start;
extern u32 g_framedump_end;
extern char g_framedump_dir[512];

void FrameDump_Init(const char* dir);
void framedump_callback(u32 frame, const u8* wram);
void FrameDump_Present(u32 frame, const u32* pixels, size_t pitch, int width, int height);
void FrameDump_Ppu(u32 frame, const Ppu* ppu);

// Returns 0, or -1 when the framebuffer or a memory file could not be written,
// or when the framebuffer rows (`pitchBytes` apart, read from column `xOffset`)
// do not hold the picture (then no picture is written).
int snes_state_dump(const char* dir, const char* stem, const u32* fb, size_t pitchBytes, int xOffset, int fbHeight,
                    u32 frame);
// The same with a framebuffer `fbWidth` columns wide (256 or 512, hires frames).
int snes_state_dump_sized(const char* dir, const char* stem, const u32* fb, size_t pitchBytes, int xOffset,
                          int fbWidth, int fbHeight, u32 frame);
// The 54-byte BMP header; a negative height stores the rows top-down.
void bmp_header(u8 out[54], int width, int height, int bits, u32 image_bytes);
// Writes a 32-bit top-down BMP of width x height pixels (rows `pitch` bytes apart).
bool write_bmp32(const char* path, const u32* pixels, size_t pitch_bytes, int width, int height);
int write_blob(const char* dir, const char* stem, const char* suffix, const void* data, size_t length);
