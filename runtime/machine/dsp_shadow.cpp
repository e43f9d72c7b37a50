// Audio shadow mixer seam. No shadow mixer is built into this runtime, so
// creation never arms one and the frame keeps the hardware mix.
#include "runtime/machine/dsp.h"

DspShadow* dsp_shadow_create() { return nullptr; }

void dsp_shadow_free(DspShadow*) {}

void dsp_shadow_process(DspShadow*, Dsp*, int hwLeft, int hwRight, int* outLeft, int* outRight) {
  *outLeft = hwLeft;
  *outRight = hwRight;
}

void dsp_shadow_verify_brr() {}
void dsp_shadow_verify_echo() {}
