// MSU-1: a large read-only data file and streamed 44.1 kHz audio tracks behind
// eight registers at $2000-$2007. Enabled per game registration by
// VELMORA_MSU1 ("1"/"on"/"auto"/"true": files beside the ROM; anything else: a
// pack base path or a folder to search for "<prefix>-<n>.pcm"). The playing
// track is mixed into the host's output on the audio thread.
#pragma once
#include <cstddef>
#include <cstdio>

#include "base/saveload.h"
#include "base/types.h"

typedef bool (*Msu1TrackResolver)(void* context, const char* base_path, u32 track, char* out_path, size_t out_size);

struct Msu1State {
  bool enabled;
  bool awaitingRomPath;
  bool baseKnown;
  char basePath[1024];
  FILE* trackFile;
  u32 loopSample;
  u32 headerSize;
  bool playing;
  bool repeat;
  bool trackMissing;
  u8 volume;
  u16 track;
  FILE* dataFile;
  bool dataOpenTried;
  u8 seek[4];
};

extern Msu1State g_msu1;

int msu1_init();
void msu1_set_rom_path(const char* path);
bool msu1_enabled();
u8 msu1_read(u16 address);
void msu1_write(u16 address, u8 value);
void msu1_set_track_resolver(Msu1TrackResolver resolver, void* context);
// Adds the playing track to `count` interleaved stereo frames (audio lock held).
void msu1_mix(i16* frames, int count);
// The register state, the track and data file positions and the mixer's
// position, for the machine state stream: a tagged block written only while
// the MSU-1 is active; a machine without it skips a loaded block. The
// run-ahead's return to the frame just run leaves the playing track's
// position (file and mixer) where the audio thread has brought it; what the
// speculative frames loaded or started was never heard and is dropped.
constexpr u32 kMsu1StateBlockSize = 76;
void msu1_saveload(SaveLoadInfo* stream);
