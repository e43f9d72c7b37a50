/*
 * Implements the MSU-1 interface as no-ops: paths and resolvers are dropped, buffers stay
 * untouched.
 */
#include "runtime/machine/msu1.h"

int msu1_init() { return 0; }
void msu1_set_rom_path(const char*) {}
bool msu1_enabled() { return false; }
u8 msu1_read(u16) { return 0; }
void msu1_write(u16, u8) {}
void msu1_set_track_resolver(Msu1TrackResolver, void*) {}
void msu1_mix(i16*, int) {}
