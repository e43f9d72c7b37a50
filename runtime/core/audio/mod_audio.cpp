/*
 * Mixes extra sound on top of finished output: registered PCM clips played by a fixed set of
 * voices, plus one stream pulled from a callback. Clips are copied in and named by a 1-based id;
 * starting one claims a voice and returns a handle that goes dead when the voice ends or is
 * replaced. snes_mod_audio_mix then adds voices and stream to the caller's buffer frame by frame,
 * resampling by linear interpolation. Functions that change this state hold the audio lock, so a
 * clip cannot be freed while it is being mixed.
 */
#include "runtime/core/audio/mod_audio.h"

#include <cstdlib>
#include <cstring>

#include "base/audio_lock.h"

namespace {
struct Clip {
  i16* samples;  // interleaved when stereo
  u32 frames;
  u32 rate;
  u32 channels;
};

struct Voice {
  u32 clip;  // 0 = free
  // The upper half is the frame index, the lower half the fraction between it and the next frame.
  u64 position;  // 32.32 clip frames
  // In percent, 0 to 200; 100 leaves the level as it is.
  i32 gain;
  // In 1/1024 of normal speed; callers can set 256 to 4096, a quarter to four times.
  i32 pitch;
  u32 loop;
  u32 loop_start;
  u32 loop_end;
  // Differs for each start, so a handle to an earlier sound in the same slot is recognized as
  // stale.
  u32 generation;
};

struct Stream {
  ModAudioPull pull;
  void* ctx;
  u32 rate;
  u32 channels;
  i32 gain;
  u32 active;
  u32 ended;
  // The source delivered less than asked and is not called again; what is buffered still plays.
  u32 exhausted;
  u32 buffered;
  u32 read_index;
  u32 read_fraction;
  i16 buffer[kModAudioStreamFrames * 2];
};

Clip s_clips[kModAudioClips];
u64 s_clip_bytes;
Voice s_voices[kModAudioVoices];
u32 s_voice_generation;
u32 s_replace_cursor;
u32 s_reset_generation;
Stream s_stream;

struct Lock {
  Lock() { RtlApuLock(); }
  ~Lock() { RtlApuUnlock(); }
};

i32 clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : v; }
bool rate_ok(u32 rate) { return rate >= 8000 && rate <= 192000; }

// Slot of a live handle, or -1.
int live_slot(u32 handle) {
  // The low 4 bits hold the slot plus 1, which limits the voices to 15 and keeps a valid handle
  // from being 0.
  u32 slot = handle & 15;
  if (slot < 1 || slot > kModAudioVoices) return -1;
  const Voice& v = s_voices[slot - 1];
  if (!v.clip || (v.generation & 0x7FFFFFF) != handle >> 4) return -1;
  return (int)slot - 1;
}

u32 start_voice(u32 clip, int gain, bool loop, u32 loop_start, u32 loop_end) {
  if (clip < 1 || clip > kModAudioClips || !s_clips[clip - 1].samples) return 0;
  const Clip& c = s_clips[clip - 1];
  u32 start = 0, end = 0;
  if (loop) {
    // An end of 0 or past the clip means the clip's end, and a start at or after the end means
    // frame 0. Playback begins at frame 0 either way, so the part before the loop start is heard
    // once.
    end = loop_end && loop_end < c.frames ? loop_end : c.frames;
    start = loop_start >= end ? 0 : loop_start;
    if (end - start < 2) return 0;
  }
  int slot = -1;
  for (u32 i = 0; i < kModAudioVoices && slot < 0; i++)
    if (!s_voices[i].clip) slot = (int)i;
  if (slot < 0) {
    // With no free slot, the first non-looping voice from the cursor on is replaced. Only when all
    // voices loop does the one at the cursor go. The cursor then moves past the slot, so
    // replacements take turns.
    for (u32 k = 0; k < kModAudioVoices && slot < 0; k++) {
      u32 i = (s_replace_cursor + k) % kModAudioVoices;
      if (!s_voices[i].loop) slot = (int)i;
    }
    if (slot < 0) slot = (int)s_replace_cursor;
    s_replace_cursor = (u32)(slot + 1) % kModAudioVoices;
  }
  Voice& v = s_voices[slot];
  v = Voice{clip, 0, clamp(gain, 0, 200), 1024, loop ? 1u : 0u, start, end, ++s_voice_generation};
  // Generation 5 in slot index 2 gives 0x53. The mask keeps 27 bits of the generation, the same 27
  // that live_slot compares, and leaves the top bit clear.
  return (((v.generation << 4) & 0x7FFFFFFF) | (u32)(slot + 1));
}

void clear_stream() { memset(&s_stream, 0, sizeof s_stream); }

// Sample of channel ch at frame i with a 32-bit fraction; the last frame holds.
int interpolate(const i16* data, u32 channels, u32 frames, u32 i, u32 frac, u32 ch) {
  i64 a = data[(size_t)i * channels + ch];
  // 64-bit math, since a difference of up to 65,535 times a 32-bit fraction overflows 32 bits.
  // Halfway between 100 and 200 gives 150.
  i64 b = i + 1 < frames ? data[(size_t)(i + 1) * channels + ch] : a;
  return (int)(a + ((b - a) * (i64)frac) / (i64)4294967296LL);
}

// Refills the stream buffer so that read_index + 1 < buffered; false when it ended.
bool refill_stream() {
  Stream& s = s_stream;
  while (s.read_index + 1 >= s.buffered) {
    if (s.exhausted) {
      s.active = 0;
      s.ended = 1;
      s.pull = nullptr;
      s.ctx = nullptr;
      s.buffered = s.read_index = s.read_fraction = 0;
      return false;
    }
    u32 kept = 0;
    // The last unplayed frame moves to the front, so interpolation runs on across the refill
    // without a click. read_fraction is left as it is for the same reason.
    if (s.read_index < s.buffered) {
      memmove(s.buffer, s.buffer + (size_t)s.read_index * s.channels, s.channels * sizeof(i16));
      kept = 1;
    }
    s.read_index = 0;
    u32 want = kModAudioStreamFrames - kept;
    // Called from the mixer with the audio lock held, so a slow source delays the audio thread.
    // Counts are in frames, not samples.
    int got = s.pull(s.ctx, s.buffer + (size_t)kept * s.channels, want);
    u32 arrived = got > 0 ? ((u32)got > want ? want : (u32)got) : 0;
    // A short delivery means the end of the stream. A source that is merely late must fill up with
    // silence to stay alive.
    if (arrived < want) s.exhausted = 1;
    s.buffered = kept + arrived;
    if (kept == 0 && arrived == 0) {
      s.active = 0;
      s.ended = 1;
      s.pull = nullptr;
      s.ctx = nullptr;
      s.buffered = s.read_index = s.read_fraction = 0;
      return false;
    }
  }
  return true;
}
}  // namespace

u32 snes_mod_audio_register_pcm_s16(const i16* samples, u32 frames, u32 rate, u32 channels) {
  if ((channels != 1 && channels != 2) || !rate_ok(rate) || frames == 0 || !samples) return 0;
  u64 count = (u64)frames * channels;
  if (count > kModAudioClipMaxSamples) return 0;
  u64 bytes = count * sizeof(i16);
  Lock lock;
  // The budget covers all clips together; unregistering gives the bytes back.
  if (s_clip_bytes + bytes > kModAudioClipBudget) return 0;
  for (u32 i = 0; i < kModAudioClips; i++) {
    if (s_clips[i].samples) continue;
    auto* copy = (i16*)malloc((size_t)bytes);
    if (!copy) return 0;
    memcpy(copy, samples, (size_t)bytes);
    s_clips[i] = Clip{copy, frames, rate, channels};
    s_clip_bytes += bytes;
    return i + 1;
  }
  return 0;
}

void snes_mod_audio_unregister(u32 clip) {
  if (clip < 1 || clip > kModAudioClips) return;
  Lock lock;
  Clip& c = s_clips[clip - 1];
  if (!c.samples) return;
  // Voices on this clip are stopped before the samples are freed, so none is left pointing at them
  // or at a later clip that reuses the id.
  for (Voice& v : s_voices)
    if (v.clip == clip) v = Voice{};
  s_clip_bytes -= (u64)c.frames * c.channels * sizeof(i16);
  free(c.samples);
  c = Clip{};
}

bool snes_mod_audio_play(u32 clip, int gain) { return snes_mod_audio_play_voice(clip, gain) != 0; }

u32 snes_mod_audio_play_voice(u32 clip, int gain) {
  Lock lock;
  return start_voice(clip, gain, false, 0, 0);
}

u32 snes_mod_audio_play_loop(u32 clip, int gain, u32 loop_start, u32 loop_end) {
  Lock lock;
  return start_voice(clip, gain, true, loop_start, loop_end);
}

bool snes_mod_audio_set_voice_gain(u32 handle, int gain) {
  Lock lock;
  int slot = live_slot(handle);
  if (slot < 0) return false;
  s_voices[slot].gain = clamp(gain, 0, 200);
  return true;
}

bool snes_mod_audio_set_voice_pitch(u32 handle, int pitch) {
  Lock lock;
  int slot = live_slot(handle);
  if (slot < 0) return false;
  s_voices[slot].pitch = clamp(pitch, 256, 4096);
  return true;
}

void snes_mod_audio_stop_voice(u32 handle) {
  Lock lock;
  int slot = live_slot(handle);
  if (slot >= 0) s_voices[slot] = Voice{};
}

bool snes_mod_audio_voice_active(u32 handle) {
  Lock lock;
  return live_slot(handle) >= 0;
}

void snes_mod_audio_stop_all() {
  Lock lock;
  for (Voice& v : s_voices) v = Voice{};
  s_replace_cursor = 0;
  clear_stream();
  // Lets a poller notice that its voices and stream were cleared. Clips stay registered, and
  // s_voice_generation keeps counting so that old handles stay dead.
  s_reset_generation++;
}

u32 snes_mod_audio_reset_generation() { return s_reset_generation; }

bool snes_mod_audio_stream_start(ModAudioPull pull, void* ctx, u32 rate, u32 channels, int gain) {
  if (!pull || (channels != 1 && channels != 2) || !rate_ok(rate)) return false;
  Lock lock;
  // Replaces a running stream at once, including what it had buffered.
  clear_stream();
  s_stream.pull = pull;
  s_stream.ctx = ctx;
  s_stream.rate = rate;
  s_stream.channels = channels;
  s_stream.gain = clamp(gain, 0, 200);
  s_stream.active = 1;
  return true;
}

void snes_mod_audio_stream_stop() {
  Lock lock;
  clear_stream();
}

u32 snes_mod_audio_stream_set_gain(int gain) {
  Lock lock;
  s_stream.gain = clamp(gain, 0, 200);
  return s_stream.active;
}

u32 snes_mod_audio_stream_active() { return s_stream.active; }
// Set only when the source ran out; an explicit stop clears it, so the two cases can be told
// apart.
u32 snes_mod_audio_stream_ended() { return s_stream.ended; }

void snes_mod_audio_mix(i16* frames, int count, u32 output_rate, u32 channels) {
  if (!frames || count <= 0 || !rate_ok(output_rate) || (channels != 1 && channels != 2)) return;
  Lock lock;
  for (int n = 0; n < count; n++) {
    i16* out = frames + (size_t)n * channels;
    // Sums start from the sound already in the buffer and stay 64-bit until the end, so clipping
    // happens once per frame.
    i64 left = out[0], right = channels == 2 ? out[1] : 0;
    for (Voice& v : s_voices) {
      if (!v.clip) continue;
      const Clip* c = v.clip <= kModAudioClips ? &s_clips[v.clip - 1] : nullptr;
      u32 i = (u32)(v.position >> 32);
      if (!c || !c->samples || (v.position >> 32) >= c->frames) {
        v = Voice{};
        continue;
      }
      u32 frac = (u32)v.position;
      int s0 = interpolate(c->samples, c->channels, c->frames, i, frac, 0);
      int s1 = c->channels == 2 ? interpolate(c->samples, c->channels, c->frames, i, frac, 1) : s0;
      if (channels == 1) {
        left += (i64)v.gain * (c->channels == 2 ? (s0 + s1) / 2 : s0) / 100;
      } else {
        left += (i64)v.gain * s0 / 100;
        right += (i64)v.gain * s1 / 100;
      }
      u64 step = ((u64)c->rate << 32) / output_rate;
      // A 22,050 Hz clip at 44,100 Hz output steps 0.5 frames; pitch 2048 makes that 1.0.
      step = step * (u64)(v.pitch > 0 ? v.pitch : 1024) / 1024;
      u64 next = v.position + step;
      if (next < v.position) {
        v = Voice{};
        continue;
      }
      v.position = next;
      u64 frame = v.position >> 32;
      if (v.loop) {
        if (frame >= v.loop_end) {
          // Going back by the loop length keeps the overshoot and the fraction: in a loop from 100
          // to 300, 301.25 becomes 101.25. If one step is longer than the loop, this can still
          // land outside, and the voice restarts at loop_start.
          v.position -= (u64)(v.loop_end - v.loop_start) << 32;
          frame = v.position >> 32;
          if (frame < v.loop_start || frame >= v.loop_end) v.position = (u64)v.loop_start << 32;
        }
      } else if (frame >= c->frames) {
        v = Voice{};
      }
    }
    if (s_stream.active && refill_stream()) {
      Stream& s = s_stream;
      int a = interpolate(s.buffer, s.channels, s.buffered, s.read_index, s.read_fraction, 0);
      int b = s.channels == 2 ? interpolate(s.buffer, s.channels, s.buffered, s.read_index, s.read_fraction, 1) : a;
      if (channels == 1) {
        // A mono stream has a equal to b, so the average changes nothing.
        left += (i64)s.gain * ((a + b) / 2) / 100;
      } else {
        left += (i64)s.gain * a / 100;
        right += (i64)s.gain * b / 100;
      }
      // Index and fraction are joined so that the carry passes over: 10.75 plus 0.5 gives index
      // 11, fraction 0.25.
      u64 pos = ((u64)s.read_index << 32 | s.read_fraction) + (((u64)s.rate << 32) / output_rate);
      s.read_index = (u32)(pos >> 32);
      s.read_fraction = (u32)pos;
    }
    // Saturates instead of wrapping: 30,000 plus 10,000 becomes 32,767.
    out[0] = (i16)clamp((i32)(left < -32768 ? -32768 : left > 32767 ? 32767 : left), -32768, 32767);
    if (channels == 2) out[1] = (i16)(right < -32768 ? -32768 : right > 32767 ? 32767 : right);
  }
}
