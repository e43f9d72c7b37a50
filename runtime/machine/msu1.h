// MSU-1 data and audio-track interface at $2000-$2007. Not built yet: the
// chip is always disabled, so the register routing never sends it accesses,
// reads give 0 and mixing adds nothing.
#pragma once
#include "base/types.h"

typedef bool (*Msu1TrackResolver)(void* context, const char* base_path, u32 track, char* out_path, size_t out_size);

int msu1_init();
void msu1_set_rom_path(const char* path);
bool msu1_enabled();
u8 msu1_read(u16 address);
void msu1_write(u16 address, u8 value);
void msu1_set_track_resolver(Msu1TrackResolver resolver, void* context);
void msu1_mix(i16* frames, int count);
