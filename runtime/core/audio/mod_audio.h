// Mod audio: short 16-bit PCM clips played on up to eight voices (one-shot or
// looped, with gain and pitch) and one pulled stream, mixed over the emulated
// audio at the device rate. Every entry point takes the audio lock: the mixer
// runs on the audio thread inside the output renderer.
#pragma once
#include <cstddef>

#include "base/types.h"

enum : u32 {
  kModAudioClips = 64,
  kModAudioVoices = 8,
  kModAudioClipBudget = 16777216,  // bytes of all clip copies together
  kModAudioClipMaxSamples = 8388608,
  kModAudioStreamFrames = 4096,
};

// Returns the new clip id 1-64, or 0 when refused.
u32 snes_mod_audio_register_pcm_s16(const i16* samples, u32 frames, u32 rate, u32 channels);
void snes_mod_audio_unregister(u32 clip);
bool snes_mod_audio_play(u32 clip, int gain);
u32 snes_mod_audio_play_voice(u32 clip, int gain);
u32 snes_mod_audio_play_loop(u32 clip, int gain, u32 loop_start, u32 loop_end);
bool snes_mod_audio_set_voice_gain(u32 handle, int gain);
bool snes_mod_audio_set_voice_pitch(u32 handle, int pitch);
void snes_mod_audio_stop_voice(u32 handle);
bool snes_mod_audio_voice_active(u32 handle);
// Stops every voice and the stream (machine resets and snapshot loads).
void snes_mod_audio_stop_all();
u32 snes_mod_audio_reset_generation();

// Pull function of the stream: fills up to `frames` frames, returns how many.
typedef int (*ModAudioPull)(void* ctx, i16* destination, size_t frames);
bool snes_mod_audio_stream_start(ModAudioPull pull, void* ctx, u32 rate, u32 channels, int gain);
void snes_mod_audio_stream_stop();
u32 snes_mod_audio_stream_set_gain(int gain);
u32 snes_mod_audio_stream_active();
u32 snes_mod_audio_stream_ended();

void snes_mod_audio_mix(i16* frames, int count, u32 output_rate, u32 channels);
