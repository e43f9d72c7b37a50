// Process-wide handles of the one emulated machine. They are plain data owned
// here so every runtime library can reach them without linking upward.
#pragma once
#include "base/types.h"

struct Snes;
struct Ppu;
struct Dma;

extern Snes* g_snes;
extern Ppu* g_ppu;
extern Dma* g_dma;

// The 128 KB work RAM itself.
extern u8 g_ram[0x20000];

// Battery RAM of the cartridge (null / 0 when there is none).
extern u8* g_sram;
extern int g_sram_size;

// The ROM image, fallback of ROM pointer lookups.
extern u8* g_rom;
extern u32 g_rom_size;

// Frames run since reset, counted by the frame entry.
extern u32 snes_frame_counter;
