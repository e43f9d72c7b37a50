/*
 * Feeds the SDL output device from a ring of rendered sound, one fixed-size block at a time. SDL's
 * callback asks for some number of bytes; AudioProduce cuts them from the current block, renders
 * another whenever it is used up, and applies the volume. The block, its cursor, the primed flag
 * and the mixer volume are shared with other threads and guarded by the audio lock. Opening the
 * stream sizes the block from the stream's rate, and closing destroys the stream before the
 * buffers its callback uses.
 */
#include "host/audio/audio_stream.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/audio_lock.h"
#include "base/runtime_globals.h"
#include "host/config/config.h"
#include "host/startup/desktop_host.h"
#include "host/reports/host_report.h"
#include "host/loop/main_loop.h"
#include "host/overlays/osd.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/audio/audio_trace.h"

SDL_AudioStream* g_audio_stream;
int g_frames_per_block;
u8 g_audio_channels;
i16* g_audiobuffer;
u8 g_audio_primed;

// Byte cursor inside the block; equal positions mean the block is used up.
static size_t s_block_pos, s_block_end;
// Scratch buffer of the callback, kept between calls and grown on demand; it is freed only after
// the stream is destroyed.
static u8* s_staging;
static int s_staging_size;
static std::atomic<int> s_first_callback;

// What the ring holds for the device: the sound of frames being run ahead
// is not the player's to hear.
static const AudioSource kRuntimeSource = {RtlAudioQueuedFrames, RtlRenderAudio, audio_trace_on_output_underflow};
static AudioSource s_source = kRuntimeSource;

void audio_stream_set_source(const AudioSource* source) { s_source = source ? *source : kRuntimeSource; }

// One sixtieth of a second, rounded to nearest, since 32040 / 534 is 60: 48000 gives 800 frames,
// and 22050 gives 368 from 367.5.
int AudioFramesPerBlock(int rate) { return (rate * 534 + 16020) / 32040; }
// Maps 0..100 to 0..128, where 128 is full level: 50 gives 64, and 5 gives 688 / 100 = 6.
int AudioMixerVolume(int volume) { return (volume * 128 + 48) / 100; }

// `g_audio_channels` counts stereo pairs: its value of 1 means two interleaved samples per frame,
// matching the format requested when opening.
static int channel_count() { return 2 * g_audio_channels; }
static size_t block_bytes() { return (size_t)g_frames_per_block * channel_count() * sizeof(i16); }

// The caller holds the audio lock. Channels and frames must be set before the allocation, because
// block_bytes() is computed from them: 800 frames take 3200 bytes. The equal cursors make the next
// AudioProduce render first.
void audio_stream_prepare_block(int rate) {
  audio_stream_free_block();
  g_audio_channels = 1;
  g_frames_per_block = AudioFramesPerBlock(rate);
  g_audiobuffer = static_cast<i16*>(calloc(block_bytes(), 1));
  s_block_pos = s_block_end = 0;
  g_audio_primed = 0;
}

void audio_stream_free_block() {
  free(g_audiobuffer);
  g_audiobuffer = nullptr;
  s_block_pos = s_block_end = 0;
}

double MonotonicSeconds() { return (double)SDL_GetPerformanceCounter() / (double)SDL_GetPerformanceFrequency(); }

// Renders the next block, or silence while the ring has not primed.
static void refill_block() {
  u32 level = s_source.ring_level();
  int channels = channel_count();
  // Two thresholds keep playback from flickering on and off: sound starts once the ring holds more
  // than the prime level and continues until a render leaves it at or below the dry level. Until
  // it primes again, whole blocks are silent and reported as underflow.
  if (g_audio_primed || level > kAudioPrimeFrames) {
    g_audio_primed = 1;
    s_source.render(g_audiobuffer, g_frames_per_block, channels);
    if (s_source.ring_level() <= kAudioDryFrames) g_audio_primed = 0;
  } else {
    memset(g_audiobuffer, 0, block_bytes());
    s_source.underflow(level, (u32)g_frames_per_block);
  }
  s_block_pos = 0;
  s_block_end = block_bytes();
}

static bool grow_staging(int n) {
  if (n <= s_staging_size) return true;
  u8* grown = static_cast<u8*>(realloc(s_staging, (size_t)n));
  // On failure the old buffer and size stay valid, and the callback skips this request.
  if (!grown) return false;
  s_staging = grown;
  s_staging_size = n;
  return true;
}

// Requests need not match the block size. With 3200-byte blocks, a request for 4096 takes one
// whole block and 896 bytes of the next, leaving 2304 for the following call.
void AudioProduce(u8* out, int n) {
  if (n <= 0) return;
  RtlApuLock();
  rtl_audio_note_callback();
  int volume = g_mixer_volume;
  int done = 0;
  while (done < n && g_audiobuffer) {
    if (s_block_pos == s_block_end) refill_block();
    size_t take = std::min((size_t)(n - done), s_block_end - s_block_pos);
    const u8* src = reinterpret_cast<const u8*>(g_audiobuffer) + s_block_pos;
    if (volume >= 128) {
      memcpy(out + done, src, take);
    } else {
      // SDL_MixAudio adds to what the destination already holds, so it must start as silence.
      memset(out + done, 0, take);
      SDL_MixAudio(out + done, src, SDL_AUDIO_S16LE, (Uint32)take, (float)volume / 128.0f);
    }
    s_block_pos += take;
    done += (int)take;
  }
  // Reached with bytes left only when there is no block buffer; the device then gets silence
  // instead of stale staging data.
  if (done < n) memset(out + done, 0, (size_t)(n - done));
  RtlApuUnlock();
}

void AudioStreamCallback(void*, SDL_AudioStream* stream, int additional_amount, int) {
  int n = additional_amount;
  if (n <= 0 || !grow_staging(n)) return;
  int expected = 0;
  // The exchange succeeds once per process, so reopening the device does not log this again.
  if (s_first_callback.compare_exchange_strong(expected, 1))
    host_report_breadcrumb("first audio callback (len=%d)", n);
  AudioProduce(s_staging, n);
  SDL_PutAudioStreamData(stream, s_staging, n);
}

bool AudioStreamOpen(int freq, int samples) {
  int count = 0;
  SDL_AudioDeviceID* devices = SDL_GetAudioPlaybackDevices(&count);
  host_report_breadcrumb("audio outputs: %d device(s)", count);
  for (int i = 0; devices && i < count && i < 8; i++) {
    const char* name = SDL_GetAudioDeviceName(devices[i]);
    host_report_breadcrumb("audio output[%d]: %s", i, name ? name : "(unnamed)");
  }
  SDL_free(devices);

  char frames[16];
  snprintf(frames, sizeof frames, "%d", samples);
  // SDL reads this hint while opening the device, so it has to be set beforehand.
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_SAMPLE_FRAMES, frames);
  SDL_AudioSpec want = {SDL_AUDIO_S16LE, 2, freq};
  // SDL hands the device stream back paused; no sound is requested until SetAudioPaused(false).
  g_audio_stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &want, AudioStreamCallback, nullptr);
  if (!g_audio_stream) {
    host_report_breadcrumb("audio device open FAILED: %s", SDL_GetError());
    printf("Failed to open audio device: %s\n", SDL_GetError());
    return false;
  }
  SDL_AudioSpec got = want;
  SDL_GetAudioStreamFormat(g_audio_stream, &got, nullptr);
  int device_frames = samples;
  SDL_AudioSpec device_format;
  SDL_GetAudioDeviceFormat(SDL_GetAudioStreamDevice(g_audio_stream), &device_format, &device_frames);
  RtlSetAudioOutputRate((u32)got.freq);
  // The block is touched by the callback only under the audio lock.
  RtlApuLock();
  audio_stream_prepare_block(got.freq);
  RtlApuUnlock();
  host_report_breadcrumb("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", got.freq, freq,
                         channel_count(), device_frames, g_frames_per_block);
  return true;
}

void AudioGoSilent(const char* reason) {
  const char* why = reason && reason[0] ? reason : "no device";
  host_report_breadcrumb("audio: no sound device (%s); playing without sound", why);
  fprintf(stderr, "[audio] No sound device could be opened (%s); the game plays without sound.\n", why);
  // A caption at the bottom, translucent and half the size of a toast, so
  // the game's top line (its score and lives) stays readable meanwhile; a
  // notice of the start, read whole, after the warnings about the game.
  snes_osd_caption_after(kAudioSilentToast, kAudioSilentToastMs, 0, 0, kOsdNoticeNote);
}

void AudioStreamClose() {
  if (g_audio_stream) {
    SDL_PauseAudioStreamDevice(g_audio_stream);
    // Destroying the stream also closes its device and ends the callbacks, which makes it possible
    // to free the staging buffer below without a lock.
    SDL_DestroyAudioStream(g_audio_stream);
    g_audio_stream = nullptr;
  }
  RtlApuLock();
  audio_stream_free_block();
  RtlApuUnlock();
  free(s_staging);
  s_staging = nullptr;
  s_staging_size = 0;
}

void ResetAudioTimeline() {
  RtlApuLock();
  // Drops the rest of the current block; clearing the primed flag then holds back sound until the
  // ring has filled again.
  s_block_pos = s_block_end;
  g_audio_primed = 0;
  RtlApuUnlock();
  // Done after releasing the audio lock: the callback runs with the stream locked and then takes
  // the audio lock, so clearing while holding it could deadlock.
  if (g_audio_stream) SDL_ClearAudioStream(g_audio_stream);
}

void SetAudioPaused(bool paused) {
  if (!g_audio_stream) return;
  if (paused)
    SDL_PauseAudioStreamDevice(g_audio_stream);
  else
    SDL_ResumeAudioStreamDevice(g_audio_stream);
}

void HandleVolumeAdjustment(int direction) {
  // Moves in steps of 5 and stops at the ends: 98 raised once becomes 100.
  g_config.volume = std::clamp(g_config.volume + 5 * direction, 0, 100);
  RtlApuLock();  // the callback reads the volume under the lock
  g_mixer_volume = AudioMixerVolume(g_config.volume);
  RtlApuUnlock();
  g_volume_changed = 1;
  HostOsdNoteVolume(g_config.volume);
}
