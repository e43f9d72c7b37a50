/*
 * Keeps the save stream's layout without running a chip: the block starts zeroed, a reset leaves
 * it alone, and dsp1_saveload is the one function here that passes it on.
 */
#include "runtime/machine/dsp1.h"

#include <cstdlib>

Dsp1* dsp1_create() { return static_cast<Dsp1*>(calloc(1, sizeof(Dsp1))); }
void dsp1_reset(Dsp1*) {}
void dsp1_destroy(Dsp1* dsp1) { free(dsp1); }
int dsp1_load_firmware(Dsp1*, const char*) { return 0; }
void dsp1_sync(Dsp1*, u64) {}
u8 dsp1_read(Dsp1*, int) { return 0; }
void dsp1_write(Dsp1*, int, u8) {}
void dsp1_saveload(Dsp1* dsp1, SaveLoadInfo* stream) {
  if (dsp1 && stream) saveload_bytes(stream, dsp1->state, sizeof(dsp1->state));
}
int dsp1_firmware_loaded(Dsp1*) { return 0; }
int dsp1_hle_active(Dsp1*) { return 0; }
