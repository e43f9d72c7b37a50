/*
 * Defines the machine's shared handles, null or zero until assigned.
 */
#include "base/runtime_globals.h"

Snes* g_snes;
Ppu* g_ppu;
Dma* g_dma;
u8 g_ram[0x20000];
u8* g_sram;
int g_sram_size;
u8* g_rom;
u32 g_rom_size;
u32 snes_frame_counter;
