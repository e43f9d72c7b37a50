// The host's sound output: an SDL audio stream whose callback pulls one
// emulated frame of sound at a time from the runtime (RtlRenderAudio), plays
// silence until the S-DSP ring has primed, scales by the mixer volume, and
// the pause, timeline reset and volume controls around it.
#pragma once
#include "base/types.h"
#include "runtime/core/audio/audio_out.h"

struct SDL_AudioStream;

extern SDL_AudioStream* g_audio_stream;
// Output frames of one emulated frame of sound: (rate * 534 + 16020) / 32040.
extern int g_frames_per_block;
// 1 when the stream is stereo; the channel count is twice this value.
extern u8 g_audio_channels;
extern i16* g_audiobuffer;
extern u8 g_audio_primed;

// The ring level above which playback starts (just below the output stage's
// target, so that its first render is already sound), and the level at or
// below which priming starts over after a render.
enum : u32 { kAudioPrimeFrames = kAudioTargetBacklogFrames - 1, kAudioDryFrames = 3 };

int AudioFramesPerBlock(int rate);
// Mixer volume 0..128 for a Volume setting 0..100.
int AudioMixerVolume(int volume);

// Lists the devices, opens the default playback device as 16-bit stereo at
// `freq`, tells the runtime the rate and allocates the block. False (with the
// breadcrumb and message printed) when no device opened.
bool AudioStreamOpen(int freq, int samples);
// Pauses and destroys the stream and frees the block.
void AudioStreamClose();
// The run goes on without sound when no device opened: the reason goes to
// the log and the report, and a caption at the bottom of the picture tells
// the player.
constexpr const char* kAudioSilentToast = "No sound device found";
constexpr int kAudioSilentToastMs = 6000;
void AudioGoSilent(const char* reason);

// SDL's stream callback.
void AudioStreamCallback(void* userdata, SDL_AudioStream* stream, int additional_amount, int total_amount);
// The callback's work without the stream: fills `n` bytes from the block,
// refilling it under the audio lock, scaled by the mixer volume.
void AudioProduce(u8* out, int n);

void ResetAudioTimeline();
void SetAudioPaused(bool paused);
void HandleVolumeAdjustment(int direction);
double MonotonicSeconds();

// Where the callback takes its sound; tests install their own.
struct AudioSource {
  u32 (*ring_level)();  // stereo frames waiting in the S-DSP ring
  void (*render)(i16* out, int frames, int channels);
  void (*underflow)(u32 level, u32 frames);
};
// Null puts back the runtime's ring and renderer.
void audio_stream_set_source(const AudioSource* source);
// Sets up the block without a device (tests).
void audio_stream_prepare_block(int rate);
void audio_stream_free_block();
