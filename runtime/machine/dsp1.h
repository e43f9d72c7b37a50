// DSP-1 board. The firmware interpreter and the firmware-free command
// emulation are not built yet: the record keeps only its save-state block and
// the chip's ports read 0 and ignore writes.
#pragma once
#include "base/types.h"
#include "base/saveload.h"

constexpr u32 kDsp1StateBlockSize = 716;

struct Dsp1 {
  u8 state[kDsp1StateBlockSize];
};

Dsp1* dsp1_create();
void dsp1_reset(Dsp1* dsp1);
void dsp1_destroy(Dsp1* dsp1);
int dsp1_load_firmware(Dsp1* dsp1, const char* rom_path);
void dsp1_sync(Dsp1* dsp1, u64 masterClock);
u8 dsp1_read(Dsp1* dsp1, int port);
void dsp1_write(Dsp1* dsp1, int port, u8 value);
void dsp1_saveload(Dsp1* dsp1, SaveLoadInfo* stream);
int dsp1_firmware_loaded(Dsp1* dsp1);
int dsp1_hle_active(Dsp1* dsp1);
