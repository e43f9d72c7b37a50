// Decoding of custom music files into whole in-memory tracks of interleaved
// signed 16-bit samples: MSU-1 ".pcm" tracks and RIFF/WAVE files are parsed
// here, MP3, Ogg Vorbis and FLAC go through libmpg123, libvorbisfile and
// libFLAC. Decoding touches no shared state, so it runs on the decoding worker.
#pragma once
#include <cstddef>

#include "base/types.h"

// The most one track may take: the bytes of a file read whole, and the bytes
// of its decoded samples (at 44,100 Hz stereo, some 50 minutes). A larger one
// is refused with a line on stderr.
constexpr size_t kMusicMaxTrackBytes = (size_t)512 << 20;

// One decoded track and its playback state. Decoding fills the first five
// fields; playback uses the rest.
struct MusicTrack {
  i16* samples;  // malloc'd, frames * channels, channels interleaved
  u32 frames;
  u32 channels;  // 1 or 2
  u32 rate;  // 8000..192000
  u32 loop_start;  // frame a loop restarts at
  u32 position;  // next frame to play
  bool loop;
  u32 fade_length;  // frames; 0 = no fade
  u32 fade_remaining;
  bool ended;  // the end was reached without looping
  bool fade_done;  // a fade-out completed
  char name[160];  // display name
  char path[1024];  // decoded file (the loop file of an intro pair)
};

// Clears `out` and decodes the file; false leaves it cleared.
bool DecodeFile(const char* path, MusicTrack* out);
// The compressed formats, by extension (mp3, ogg, flac; any case).
bool MusicDecodeCompressed(const char* path, i16** samples, u32* frames, u32* channels, u32* rate);
// Parsers of the two uncompressed forms over the file's bytes.
bool MusicDecodeMsu1(const u8* data, size_t size, MusicTrack* out);
bool MusicDecodeWave(const u8* data, size_t size, MusicTrack* out);

bool MusicDecoderMp3Available();
bool MusicDecoderOggAvailable();
bool MusicDecoderFlacAvailable();

// True when `name` ends in "." + `ext` (ASCII letters compared without case).
bool MusicHasExtension(const char* name, const char* ext);
