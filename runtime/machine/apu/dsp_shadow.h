// The S-DSP shadow mixer: when VELMORA_AUDIO_SHADOW arms it, the eight voices
// are re-mixed every frame in floating point with a cubic interpolation and
// without the 16-bit clamping between voices. A verifier compares the loudness
// contour of this mix with the hardware mix; the shadow replaces the hardware
// main mix only while the two agree, and the unit reverts to the exact
// hardware mix (and says so) when they diverge.
#pragma once
#include "base/types.h"

struct Dsp;

struct DspShadow {
  float hwLevel[2];
  float shadowLevel[2];
  float hwHistory[1024][2];
  float shadowHistory[1024][2];
  u32 historyCount;
  u32 decimation;
  u32 strikes;
  float gain;
  bool calibrated;
  float calibrationRatios[3];
  u32 calibrationCount;
  bool active;
  u32 requiredGoodWindows;
  u32 goodStreak;
  u64 divergences;
  char pendingMessage[160];
  float lastCorrelation;
  float lastLevelRatio;
  bool lowCorrelation;
  u32 armed;
};

DspShadow* dsp_shadow_create();
void dsp_shadow_free(DspShadow* shadow);
void shadow_verifier_init(DspShadow* shadow);
void dsp_shadow_process(DspShadow* shadow, Dsp* dsp, int hwLeft, int hwRight, int* outLeft, int* outRight);
// One frame of verification, all values in full-scale units: 0 no verdict,
// 1 a healthy window, 2 an unhealthy one.
int shadow_verifier_judge(DspShadow* shadow, float hwLeft, float hwRight, float shadowLeft, float shadowRight);
void dsp_shadow_verify_brr();
void dsp_shadow_verify_echo();
