// Custom music files, which players download and share: the input is written
// as a file of the target's format (MUSIC_EXTENSION) and decoded as the music
// mod decodes it. An accepted track holds what playback relies on; a refused
// one leaves the track record cleared.
#include <cstring>

#include "fuzz_util.h"
#include "game/music_decode.h"

// Debian's libvorbisfile (1.3.7) loses a few bytes of its own on some damaged
// streams that it refuses, whatever its caller does afterwards; the decoder's
// own leaks are still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const std::string path = (fuzz::scratch() / ("track." MUSIC_EXTENSION)).string();
  fuzz::write_file(path, data, size);
  MusicTrack t;
  memset(&t, 0xA5, sizeof t);
  if (!DecodeFile(path.c_str(), &t)) {
    FUZZ_CHECK(t.samples == nullptr && t.frames == 0 && t.channels == 0 && t.rate == 0 && t.loop_start == 0);
    return 0;
  }
  FUZZ_CHECK(t.samples != nullptr && t.frames >= 1);
  FUZZ_CHECK(t.channels == 1 || t.channels == 2);
  FUZZ_CHECK(t.rate >= 8000 && t.rate <= 192000);
  FUZZ_CHECK(t.loop_start < t.frames);
  FUZZ_CHECK((u64)t.frames * t.channels * sizeof(i16) <= kMusicMaxTrackBytes);
  FUZZ_CHECK(t.position == 0 && t.fade_length == 0 && !t.ended && t.name[0] == 0 && t.path[0] == 0);
  // Every sample is read, as playback will (ASan sees a buffer too short).
  static volatile i64 s_sum;
  i64 sum = 0;
  for (size_t i = 0; i < (size_t)t.frames * t.channels; i++) sum += t.samples[i];
  s_sum = sum;
  free(t.samples);
  return 0;
}
