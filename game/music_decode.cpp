// Whole-file decoding of music tracks.
#include "game/music_decode.h"
#include "base/ini_text.h"

#include <FLAC/stream_decoder.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns one music file into a malloc'd block of interleaved 16-bit samples in one or two channels.
// DecodeFile chooses by extension: mp3, ogg and flac stream through a library into a SampleSink
// that grows as blocks arrive, while other files are read whole and parsed as MSU-1 or RIFF bytes.
// Both ways fill the same MusicTrack fields, and on success the sample block belongs to the
// caller. On failure the partial buffer is freed and the track is zeroed.
constexpr u32 kMinRate = 8000;
constexpr u32 kMaxRate = 192000;

// A decoder that learned no format reports rate 0, which fails here too.
bool rate_ok(u64 rate) { return rate >= kMinRate && rate <= kMaxRate; }

// Assembling byte by byte needs no alignment and ignores host byte order: 0x34 0x12 gives 0x1234.
u16 le16(const u8* p) { return (u16)(p[0] | p[1] << 8); }
u32 le32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Music packs come from anywhere: a track is refused, with a line saying why,
// before it can take more memory than this.
void say_too_large(const char* path) {
  // The path is null when the bytes came through MusicDecodeMsu1 or MusicDecodeWave, which have no
  // file name.
  fprintf(stderr, "[music] not playing %s: a track may take at most %u MiB\n", path ? path : "a track",
          (unsigned)(kMusicMaxTrackBytes >> 20));
}

// Reads the whole file into a malloc'd buffer.
u8* read_whole(const char* path, size_t* size) {
  FILE* f = OpenRegularFile(path, "rb", nullptr, 0);
  if (!f) return nullptr;
  u8* data = nullptr;
  // A failed seek and an empty file both skip the read below and return null. The length is
  // checked before malloc, so an oversized file costs no memory.
  long end = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
  if (end > 0 && (u64)end > kMusicMaxTrackBytes) {
    say_too_large(path);
    end = -1;
  }
  if (end > 0 && fseek(f, 0, SEEK_SET) == 0) {
    data = (u8*)malloc((size_t)end);
    // A short read, as from a file that shrank after it was measured, fails the whole read instead
    // of leaving an uninitialized tail.
    if (data && fread(data, 1, (size_t)end, f) != (size_t)end) {
      free(data);
      data = nullptr;
    }
  }
  fclose(f);
  if (data) *size = (size_t)end;
  return data;
}

// A growing sample buffer on the system heap, never past a track's bound.
struct SampleSink {
  // 512 MiB at two bytes each is 268,435,456 samples, counted over all channels together.
  static constexpr size_t kMaxSamples = kMusicMaxTrackBytes / sizeof(i16);
  i16* samples = nullptr;
  size_t count = 0;
  size_t capacity = 0;
  // Once set, this makes reserve refuse every later request until the sink is discarded. too_large
  // separates the size bound from a failed allocation, so that the right message can be printed.
  bool failed = false;
  bool too_large = false;

  // Makes room for `more` samples but leaves count alone: the caller writes at samples + count,
  // then advances count. The block may move, so take the write pointer after this call.
  bool reserve(size_t more) {
    if (failed) return false;
    if (count + more <= capacity) return true;
    // count stays within kMaxSamples, so the subtraction cannot wrap.
    if (more > kMaxSamples - count) {
      failed = too_large = true;
      return false;
    }
    // Doubling keeps reallocations few: with 65,536 samples of room and 70,000 needed, capacity
    // becomes 131,072.
    size_t want = capacity ? capacity : 65536;
    while (want < count + more) want *= 2;
    if (want > kMaxSamples) want = kMaxSamples;
    i16* grown = (i16*)realloc(samples, want * sizeof(i16));
    // A failed realloc leaves the old block valid; samples still points to it so that release can
    // free it.
    if (!grown) {
      failed = true;
      return false;
    }
    samples = grown;
    capacity = want;
    return true;
  }
  void release() {
    free(samples);
    samples = nullptr;
    count = capacity = 0;
  }
};

// Like the other two decoders, returns true only when the stream was read to its end. A failed
// decode may leave samples in the sink, which MusicDecodeCompressed releases.
bool decode_mp3(const char* path, SampleSink* sink, u32* channels, u32* rate) {
  int err = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  if (!h) return false;
  mpg123_param(h, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
  // Every rate the library knows, at its native channel count, as 16-bit.
  mpg123_format_none(h);
  const long* rates = nullptr;
  size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (size_t i = 0; i < rate_count; i++) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  bool ok = false;
  FILE* f = OpenRegularFile(path, "rb", nullptr, 0);
  // mpg123 reads through the descriptor but does not take it over, so f is closed separately,
  // after the handle has let go of it.
  if (f && mpg123_open_fd(h, fileno(f)) == MPG123_OK) {
    long r = 0;
    int ch = 0, enc = 0;
    if (mpg123_getformat(h, &r, &ch, &enc) == MPG123_OK && (ch == 1 || ch == 2) && enc == MPG123_ENC_SIGNED_16) {
      // The format is fixed from here on; a change mid-stream ends the read.
      mpg123_format_none(h);
      mpg123_format(h, r, ch, enc);
      unsigned char buffer[16384];
      int rc;
      do {
        size_t done = 0;
        rc = mpg123_read(h, buffer, sizeof buffer, &done);
        size_t n = done / sizeof(i16);
        // The final read can deliver samples together with MPG123_DONE, so the data is stored
        // before rc is examined.
        if (n && sink->reserve(n)) {
          memcpy(sink->samples + sink->count, buffer, n * sizeof(i16));
          sink->count += n;
        }
      } while (rc == MPG123_OK && !sink->failed);
      ok = rc == MPG123_DONE && !sink->failed;
      *channels = (u32)ch;
      *rate = r > 0 ? (u32)r : 0;
    }
    mpg123_close(h);
  }
  if (f) fclose(f);
  mpg123_delete(h);
  return ok;
}

// State shared by the two callbacks during one decode. Zero channels or rate means that no frame
// has arrived yet.
struct FlacRead {
  SampleSink* sink;
  u32 channels = 0;
  u32 rate = 0;
  u32 bits = 0;
  bool error = false;
};

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* user) {
  FlacRead& r = *static_cast<FlacRead*>(user);
  u32 channels = frame->header.channels;
  u32 bits = frame->header.bits_per_sample;
  // The first frame fixes channel count and rate. A later frame that differs would not fit the
  // samples already stored, so it aborts the decode.
  if (channels == 0 || bits < 4 || bits > 32 || (r.channels && r.channels != channels) ||
      (r.rate && r.rate != frame->header.sample_rate)) {
    r.error = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  r.channels = channels;
  r.rate = frame->header.sample_rate;
  // Only the first two channels are kept.
  u32 kept = channels > 2 ? 2 : channels;
  u32 blocksize = frame->header.blocksize;
  if (!r.sink->reserve((size_t)blocksize * kept)) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  i16* out = r.sink->samples + r.sink->count;
  for (u32 i = 0; i < blocksize; i++)
    for (u32 ch = 0; ch < kept; ch++) {
      // Scales to 16 bits: a 24-bit 0x123456 shifts down to 0x1234, and an 8-bit -128 becomes
      // -32768. Multiplication is used upward because the value may be negative.
      i32 v = buffer[ch][i];
      *out++ = (i16)(bits >= 16 ? v >> (bits - 16) : v * (1 << (16 - bits)));
    }
  r.sink->count += (size_t)blocksize * kept;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// A single stream error fails the track, even if the decoder could resynchronize and carry on.
void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user) {
  static_cast<FlacRead*>(user)->error = true;
}

bool decode_flac(const char* path, SampleSink* sink, u32* channels, u32* rate) {
  // A file past the bound is refused before decoding, as one read whole is:
  // a stream that does not say how long it is would be read to its end first.
  struct stat st;
  if (stat(path, &st) == 0 && (u64)st.st_size > kMusicMaxTrackBytes) {
    sink->failed = sink->too_large = true;
    return false;
  }
  FILE* f = OpenRegularFile(path, "rb", nullptr, 0);
  if (!f) return false;
  FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
  if (!d) {
    fclose(f);
    return false;
  }
  FlacRead read;
  read.sink = sink;
  bool ok = false;
  // The decoder owns the stream from here and closes it when it finishes.
  if (FLAC__stream_decoder_init_FILE(d, f, flac_write, nullptr, flac_error, &read) ==
      FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    // A stream that says how long it is is refused before decoding when that is too long.
    ok = FLAC__stream_decoder_process_until_end_of_metadata(d);
    // The total counts samples per channel and is 0 when the stream does not state it. Such a
    // stream passes this test and is bounded by reserve while decoding. For stereo the limit is
    // 134,217,728.
    u64 declared = FLAC__stream_decoder_get_total_samples(d);
    u32 kept = FLAC__stream_decoder_get_channels(d) > 2 ? 2 : FLAC__stream_decoder_get_channels(d);
    if (ok && declared > SampleSink::kMaxSamples / (kept ? kept : 1)) sink->failed = sink->too_large = true;
    // failed is tested on both sides of the decode: before it for the declared length, after it
    // for a reserve that was refused in flac_write.
    ok = ok && !sink->failed && FLAC__stream_decoder_process_until_end_of_stream(d) && !read.error && !sink->failed;
    FLAC__stream_decoder_finish(d);
  }
  FLAC__stream_decoder_delete(d);
  *channels = read.channels > 2 ? 2 : read.channels;
  *rate = read.rate;
  return ok;
}

bool decode_ogg(const char* path, SampleSink* sink, u32* channels, u32* rate) {
  OggVorbis_File vf;
  FILE* f = OpenRegularFile(path, "rb", nullptr, 0);
  if (!f) return false;
  // Once opened, the stream is the decoder's to close; before, it is ours.
  if (ov_open(f, &vf, nullptr, 0) != 0) {
    fclose(f);
    return false;
  }
  const vorbis_info* info = ov_info(&vf, -1);
  bool ok = info && info->channels >= 1 && info->rate > 0;
  // The form of the first link is copied out, since later links are compared with it and it is
  // still needed after ov_clear.
  u32 ch = ok ? (u32)info->channels : 0;
  long r = ok ? info->rate : 0;
  u32 kept = ch > 2 ? 2 : ch;
  i16 buffer[8192];
  int first_link = -1;
  while (ok) {
    int link = 0;
    // Asks for little-endian, two-byte, signed samples. The return value is a byte count, 0 at the
    // end and negative for an error.
    long got = ov_read(&vf, (char*)buffer, sizeof buffer, 0, 2, 1, &link);
    if (got == 0) break;
    if (got == OV_HOLE) continue;  // a gap in the data; decoding goes on after it
    if (got < 0) {
      ok = false;
      break;
    }
    if (first_link < 0) first_link = link;
    if (link != first_link) {
      // Only a chained stream of the same form is one track.
      const vorbis_info* now = ov_info(&vf, link);
      if (!now || (u32)now->channels != ch || now->rate != r) {
        ok = false;
        break;
      }
    }
    // With six channels, 12,288 bytes are 1,024 frames, of which 2,048 samples are kept.
    size_t frames = (size_t)got / (ch * sizeof(i16));
    if (!sink->reserve(frames * kept)) {
      ok = false;
      break;
    }
    // Only the first two channels are kept.
    const i16* in = buffer;
    i16* out = sink->samples + sink->count;
    if (kept == ch) {
      memcpy(out, in, frames * ch * sizeof(i16));
    } else {
      for (size_t i = 0; i < frames; i++)
        for (u32 c = 0; c < kept; c++) out[i * kept + c] = in[i * ch + c];
    }
    sink->count += frames * kept;
  }
  ov_clear(&vf);
  *channels = kept;
  *rate = r > 0 && r <= 0xFFFFFFFFl ? (u32)r : 0;
  return ok;
}

}  // namespace

bool MusicHasExtension(const char* name, const char* ext) {
  size_t n = strlen(name), e = strlen(ext);
  // The length test keeps the index in range and leaves room for the dot. For "a.mp3" the dot is
  // looked for at index 1.
  if (n < e + 1 || name[n - e - 1] != '.') return false;
  for (size_t i = 0; i < e; i++)
    if (lower(name[n - e + i]) != lower(ext[i])) return false;
  return true;
}

bool MusicDecoderMp3Available() { return true; }
bool MusicDecoderOggAvailable() { return true; }
bool MusicDecoderFlacAvailable() { return true; }

bool MusicDecodeCompressed(const char* path, i16** samples, u32* frames, u32* channels, u32* rate) {
  *samples = nullptr;
  *frames = *channels = *rate = 0;
  SampleSink sink;
  u32 ch = 0, r = 0;
  bool ok = false;
  if (MusicHasExtension(path, "mp3"))
    ok = decode_mp3(path, &sink, &ch, &r);
  else if (MusicHasExtension(path, "flac"))
    ok = decode_flac(path, &sink, &ch, &r);
  else if (MusicHasExtension(path, "ogg"))
    ok = decode_ogg(path, &sink, &ch, &r);
  if (sink.too_large) say_too_large(path);
  // The sink counts samples over all channels, so 88,200 stereo samples are 44,100 frames.
  u64 count = ch ? sink.count / ch : 0;
  // The one gate for all three formats. Past it, the sink's buffer passes to the caller; the sink
  // has no destructor, so nothing frees it here.
  if (!ok || !sink.samples || count < 1 || count > 0xFFFFFFFFull || ch < 1 || ch > 2 || !rate_ok(r)) {
    sink.release();
    return false;
  }
  *samples = sink.samples;
  *frames = (u32)count;
  *channels = ch;
  *rate = r;
  return true;
}

namespace {

bool decode_msu1(const u8* data, size_t size, MusicTrack* out, const char* path) {
  if (size < 12 || memcmp(data, "MSU1", 4) != 0) return false;
  // An 8-byte header, the tag and the loop frame, precedes 4-byte stereo frames: 1,008 bytes hold
  // 250 frames. Trailing bytes short of a frame are dropped.
  u64 frames = (size - 8) / 4;
  if (frames > 0xFFFFFFFFull || frames * 4 > kMusicMaxTrackBytes) {
    say_too_large(path);
    return false;
  }
  i16* samples = (i16*)malloc((size_t)frames * 4);
  if (!samples) return false;
  const u8* p = data + 8;
  for (size_t i = 0; i < (size_t)frames * 2; i++) samples[i] = (i16)le16(p + 2 * i);
  u32 loop = le32(data + 4);
  out->samples = samples;
  out->frames = (u32)frames;
  out->channels = 2;
  out->rate = 44100;
  // A loop point at or past the end would leave nothing to repeat, so the track restarts at frame
  // 0.
  out->loop_start = loop < frames ? loop : 0;
  return true;
}

bool decode_wave(const u8* data, size_t size, MusicTrack* out, const char* path) {
  if (size < 44 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WAVE", 4) != 0) return false;
  u32 format = 0, channels = 0, rate = 0, bits = 0;
  const u8* sample_data = nullptr;
  size_t data_length = 0;
  bool have_loop = false;
  u32 loop_first = 0, loop_last = 0;
  size_t pos = 12;
  // Walks the chunks in any order, and a repeated chunk overrides the earlier one. pos stays at or
  // below size, so the subtraction cannot wrap.
  while (size - pos >= 8) {
    const u8* id = data + pos;
    size_t declared = le32(id + 4);
    size_t remaining = size - pos - 8;
    // A chunk that claims more than the file holds is cut to what is there, so a truncated
    // recording still plays.
    size_t length = declared < remaining ? declared : remaining;
    const u8* payload = id + 8;
    if (memcmp(id, "fmt ", 4) == 0 && length >= 16) {
      format = le16(payload);
      channels = le16(payload + 2);
      rate = le32(payload + 4);
      bits = le16(payload + 14);
      // The extensible format keeps the real format code in the first two bytes of its subformat
      // field.
      if (format == 0xFFFE && length >= 26) format = le16(payload + 24);
    } else if (memcmp(id, "data", 4) == 0) {
      sample_data = payload;
      data_length = length;
    } else if (memcmp(id, "smpl", 4) == 0 && length >= 60 && le32(payload + 28) != 0) {
      have_loop = true;
      loop_first = le32(payload + 44);
      loop_last = le32(payload + 48);
    }
    // Chunks are padded to an even length: one of 5 bytes advances pos by 14.
    size_t next = pos + 8 + length + (length & 1);
    if (next > size) break;
    pos = next;
  }
  if (!sample_data || channels < 1 || !rate_ok(rate) || bits < 8 || bits > 32 || bits % 8 != 0) return false;
  bool is_float = format == 3;
  if (!(format == 1 || (is_float && bits == 32))) return false;
  u32 bytes = bits / 8;
  // An incomplete last frame is dropped by the division. channels and bytes were checked above, so
  // the divisor is not zero.
  u64 frames = data_length / ((u64)channels * bytes);
  // The loop end is inclusive; 64 bits keep an end of 0xFFFFFFFF from wrapping.
  if (have_loop && (u64)loop_last + 1 < frames) frames = (u64)loop_last + 1;
  if (frames == 0) return false;
  u32 out_channels = channels == 1 ? 1 : 2;
  if (frames > 0xFFFFFFFFull || frames * out_channels * sizeof(i16) > kMusicMaxTrackBytes) {
    say_too_large(path);
    return false;
  }
  i16* samples = (i16*)malloc((size_t)frames * out_channels * sizeof(i16));
  if (!samples) return false;
  size_t frame_bytes = (size_t)channels * bytes;
  for (size_t i = 0; i < (size_t)frames; i++) {
    const u8* frame = sample_data + i * frame_bytes;
    for (u32 ch = 0; ch < out_channels; ch++) {
      const u8* s = frame + (size_t)ch * bytes;
      i16 v;
      if (is_float) {
        float f;
        memcpy(&f, s, 4);
        // NaN would pass through the clamp unchanged, and converting it to an integer is
        // undefined.
        if (std::isnan(f)) f = 0.0f;
        f = f < -1.0f ? -1.0f : f > 1.0f ? 1.0f : f;
        v = (i16)(f * 32767.0f);
      } else if (bytes == 1) {
        // 8-bit WAVE samples are unsigned around 128: 0 becomes -32768 and 255 becomes 32512.
        v = (i16)((s[0] - 128) * 256);
      } else {
        // Keeps the two most significant bytes; for 24 bits these are bytes 1 and 2.
        v = (i16)le16(s + bytes - 2);
      }
      samples[i * out_channels + ch] = v;
    }
  }
  out->samples = samples;
  out->frames = (u32)frames;
  out->channels = out_channels;
  out->rate = rate;
  out->loop_start = have_loop && loop_first < frames ? loop_first : 0;
  return true;
}

}  // namespace

bool MusicDecodeMsu1(const u8* data, size_t size, MusicTrack* out) { return decode_msu1(data, size, out, nullptr); }
bool MusicDecodeWave(const u8* data, size_t size, MusicTrack* out) { return decode_wave(data, size, out, nullptr); }

bool DecodeFile(const char* path, MusicTrack* out) {
  memset(out, 0, sizeof *out);
  size_t length = strlen(path);
  // The lengths demand at least one character before the dot. A file named just ".mp3" goes to the
  // WAVE parser instead.
  if ((length >= 5 && (MusicHasExtension(path, "mp3") || MusicHasExtension(path, "ogg"))) ||
      (length >= 6 && MusicHasExtension(path, "flac"))) {
    if (MusicDecodeCompressed(path, &out->samples, &out->frames, &out->channels, &out->rate)) return true;
    memset(out, 0, sizeof *out);
    return false;
  }
  size_t size = 0;
  u8* data = read_whole(path, &size);
  if (!data) return false;
  // Everything that is not .pcm is tried as WAVE, where the RIFF header decides rather than the
  // name.
  bool ok = length >= 5 && MusicHasExtension(path, "pcm") ? decode_msu1(data, size, out, path)
                                                           : decode_wave(data, size, out, path);
  free(data);
  if (!ok) memset(out, 0, sizeof *out);
  return ok;
}
