// Calls from the runtime up into the mods runtime and the content services.
// Those libraries sit above the runtime, so they register here at start-up;
// an empty slot gives the behaviour of a process with no plug-in registered.
#pragma once
#include "base/types.h"

struct RuntimeHooks {
  // Every frame callback of the active mod plugins.
  void (*mod_frame_tick)();
  // Non-zero swallows a CPU write to $2140-$217F.
  int (*mod_filter_apu_write)(u16 address, u8 value);
  // Battery-RAM size a plug-in asked for (power of two 1 KB..128 KB), 0 if none.
  int (*mod_synthetic_sram_size)();
  // A VRAM word was written through the data ports.
  void (*text_xlate_on_vram_write)(u32 word_index);
};

extern RuntimeHooks g_runtime_hooks;

void snes_mod_runtime_frame_tick_hook();
int snes_mod_runtime_filter_apu_write_hook(u16 address, u8 value);
int snes_mod_runtime_synthetic_sram_size_hook();
void snes_text_xlate_on_vram_write_hook(u32 word_index);
