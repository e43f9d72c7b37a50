// What the runtime asks of the mods runtime: the per-frame tick, the APU-port
// write filter and the battery-RAM size a plug-in requested. Plug-ins register
// their callbacks here; snes_mod_runtime_install_hooks() connects the runtime.
#pragma once
#include "base/types.h"

typedef void (*SnesModFrameCallback)();
typedef int (*SnesModApuWriteCallback)(u16 address, u8 value);

void snes_mod_runtime_frame_tick_c();
int snes_mod_runtime_filter_apu_write_c(u16 address, u8 value);
int snes_mod_runtime_synthetic_sram_size_c();

// Returns 1 when accepted: a power of two 1024..131072, and no different size asked before.
int snes_mod_request_synthetic_sram_c(int bytes);

void snes_mod_runtime_add_frame_callback(SnesModFrameCallback fn);
void snes_mod_runtime_add_apu_write_callback(SnesModApuWriteCallback fn);
void snes_mod_runtime_clear_callbacks();

void snes_mod_runtime_install_hooks();
