/*
 * Forwards runtime calls through one table of function pointers, testing each slot first. Static
 * storage starts zeroed, so until a slot is filled its wrapper does nothing or returns 0.
 */
#include "base/runtime_hooks.h"

RuntimeHooks g_runtime_hooks;

void snes_mod_runtime_frame_tick_hook() {
  if (g_runtime_hooks.mod_frame_tick) g_runtime_hooks.mod_frame_tick();
}

int snes_mod_runtime_filter_apu_write_hook(u16 address, u8 value) {
  return g_runtime_hooks.mod_filter_apu_write ? g_runtime_hooks.mod_filter_apu_write(address, value) : 0;
}

int snes_mod_runtime_synthetic_sram_size_hook() {
  return g_runtime_hooks.mod_synthetic_sram_size ? g_runtime_hooks.mod_synthetic_sram_size() : 0;
}

void snes_text_xlate_on_vram_write_hook(u32 word_index) {
  if (g_runtime_hooks.text_xlate_on_vram_write) g_runtime_hooks.text_xlate_on_vram_write(word_index);
}
