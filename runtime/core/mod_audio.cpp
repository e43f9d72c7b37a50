// No mod audio mixer in this build; the frames pass through unchanged.
#include "runtime/core/mod_audio.h"

void snes_mod_audio_mix(i16*, int, int, int) {}
void snes_mod_audio_stop_all() {}
