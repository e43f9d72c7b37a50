// Mod audio (clips, voices and the pulled stream) mixed over the emulated
// audio. This build has no mod audio mixer: nothing is ever playing.
#pragma once
#include "base/types.h"

void snes_mod_audio_mix(i16* out, int frames, int output_rate, int channels);
// Stops every clip, voice and stream (reset).
void snes_mod_audio_stop_all();
