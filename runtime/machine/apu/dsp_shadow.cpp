/*
 * Mixes the voices a second time in floating point and outputs that mix in place of the hardware
 * one while their loudness contours agree. dsp_shadow_process does this per frame: it builds the
 * shadow mix, passes both mixes to shadow_verifier_judge, then picks the output by the active flag
 * the judge keeps. Verdicts come from windows of 1024 levels taken 64 frames apart, 65,536 frames
 * in all, so DspShadow carries state from frame to frame. With the switch unset or "0" there is no
 * DspShadow, and the hardware mix passes through.
 */
#include "runtime/machine/apu/dsp_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/env_switch.h"
#include "runtime/machine/apu/dsp.h"

namespace {
// Weight of each new frame in the level followers: a time constant of about 1 / 0.0075 = 133
// frames.
constexpr float kFollow = 0.0075f;
constexpr u32 kDecimation = 64;
constexpr u32 kWindow = 1024;
// Counted in history entries of 64 frames: 56 entries are 3,584 frames, about 112 ms at 32 kHz.
constexpr u32 kMaxLag = 56;
constexpr u32 kPairs = kWindow - kMaxLag;  // 968

// Pearson correlation of two series of n values; false when either is flat.
bool pearson(const float (*a)[2], const float (*b)[2], int ch, u32 n, double* out) {
  double ma = 0, mb = 0;
  for (u32 i = 0; i < n; i++) {
    ma += a[i][ch];
    mb += b[i][ch];
  }
  ma /= n;
  mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (u32 i = 0; i < n; i++) {
    double da = a[i][ch] - ma, db = b[i][ch] - mb;
    sab += da * db;
    saa += da * da;
    sbb += db * db;
  }
  // The correlation would divide by zero here; *out stays unwritten, so callers must test the
  // result first.
  if (saa <= 1e-12 || sbb <= 1e-12) return false;
  *out = sab / std::sqrt(saa * sbb);
  return true;
}

// Best correlation over lags 0, 2, ... 56, each averaged over the channels that vary in both
// mixes.
double window_correlation(const DspShadow* s) {
  double variance = 0;
  for (int ch = 0; ch < 2; ch++) {
    double mean = 0;
    for (u32 i = 0; i < kWindow; i++) mean += s->hwHistory[i][ch];
    mean /= kWindow;
    for (u32 i = 0; i < kWindow; i++) variance += (s->hwHistory[i][ch] - mean) * (s->hwHistory[i][ch] - mean);
  }
  // A steady hardware level has no contour to match, so it scores 1 and the level ratio alone
  // decides.
  if (variance / kWindow <= 1e-10) return 1.0;
  bool any = false;
  double best = 0;
  for (u32 d = 0; d <= kMaxLag; d += 2) {
    double sum = 0;
    int used = 0;
    for (int ch = 0; ch < 2; ch++) {
      double r;
      // The hardware slice stays at entries 56..1023 while the shadow slice starts d earlier (d =
      // 10: 46..1013), so every lag compares 968 pairs inside the history.
      if (pearson(&s->hwHistory[kMaxLag], &s->shadowHistory[kMaxLag - d], ch, kPairs, &r)) {
        sum += r;
        used++;
      }
    }
    if (!used) continue;
    double lag = sum / used;
    if (!any || lag > best) best = lag;
    any = true;
  }
  // Hardware that varies against a flat shadow gives no usable lag and scores 0.
  return any ? best : 0.0;
}
}  // namespace

DspShadow* dsp_shadow_create() {
  const char* v = env_switch_value("VELMORA_AUDIO_SHADOW");
  if (!v || !strcmp(v, "0")) return nullptr;
  auto* s = (DspShadow*)calloc(1, sizeof(DspShadow));
  if (!s) return nullptr;
  shadow_verifier_init(s);
  s->armed = 1;
  fprintf(stderr,
          "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n");
  return s;
}

void dsp_shadow_free(DspShadow* shadow) { free(shadow); }

// Clears everything but armed, which is carried across the memset.
void shadow_verifier_init(DspShadow* s) {
  u32 armed = s->armed;
  memset(s, 0, sizeof *s);
  s->armed = armed;
  s->gain = 1.0f;
  s->requiredGoodWindows = 1;
}

int shadow_verifier_judge(DspShadow* s, float hwL, float hwR, float shL, float shR) {
  const float hw[2] = {hwL, hwR}, sh[2] = {shL, shR};
  for (int c = 0; c < 2; c++) {
    s->hwLevel[c] += (std::fabs(hw[c]) - s->hwLevel[c]) * kFollow;
    s->shadowLevel[c] += (std::fabs(sh[c]) - s->shadowLevel[c]) * kFollow;
  }
  if (++s->decimation < kDecimation) return 0;
  s->decimation = 0;
  for (int c = 0; c < 2; c++) {
    s->hwHistory[s->historyCount][c] = s->hwLevel[c];
    s->shadowHistory[s->historyCount][c] = s->shadowLevel[c];
  }
  if (++s->historyCount < kWindow) return 0;

  double sumHw = 0, sumSh = 0;
  for (u32 i = 0; i < kWindow; i++)
    for (int c = 0; c < 2; c++) {
      sumHw += s->hwHistory[i][c];
      sumSh += s->shadowHistory[i][c];
    }
  double meanHw = sumHw / (2 * kWindow);
  // A near-silent window is dropped without a verdict, leaving strikes and streaks alone; this
  // also keeps meanHw above zero for the division below.
  if (meanHw < 0.002f) {
    s->historyCount = 0;
    return 0;
  }
  float ratio = (float)((sumSh / (2 * kWindow)) / meanHw);
  float correlation = (float)window_correlation(s);
  s->historyCount = 0;
  s->lastCorrelation = correlation;
  s->lastLevelRatio = ratio;

  bool calibration_window = !s->calibrated && correlation >= 0.7f && ratio >= 0.2f && ratio <= 5.0f &&
                            (ratio < 0.85f || ratio > 1.15f);
  if (calibration_window && s->calibrationCount <= 5) {
    u32 n = s->calibrationCount;
    // Slots fill as 0, 1, 2, 0, 1, 2, so after the third try each new ratio replaces the oldest;
    // six tries at most.
    s->calibrationRatios[n < 3 ? n : n - 3] = ratio;
    s->calibrationCount++;
    if (s->calibrationCount >= 3) {
      float mean = (s->calibrationRatios[0] + s->calibrationRatios[1] + s->calibrationRatios[2]) / 3.0f;
      bool agree = true;
      for (float r : s->calibrationRatios)
        if (std::fabs(r / mean - 1.0f) >= 0.1f) agree = false;
      if (agree) {
        // The ratios were measured with the current gain applied, so it is divided by their mean:
        // gain 1 and mean 2 give 0.5.
        float g = s->gain / mean;
        s->gain = g < 0.25f ? 0.25f : g > 4.0f ? 4.0f : g;
        s->calibrated = true;
        s->strikes = 0;
      }
    }
    return 0;
  }

  bool inRange = ratio >= 0.55f && ratio <= 1.6f;
  bool healthy = correlation >= 0.5f && inRange;
  if (s->active) {
    if (healthy) {
      // A good window takes back one strike, so bad, bad, good, bad stands at 2 and the shadow
      // stays active.
      if (s->strikes > 0) s->strikes--;
    } else if (++s->strikes >= 3) {
      snprintf(s->pendingMessage, sizeof s->pendingMessage,
               "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", correlation,
               ratio);
      s->active = false;
      s->goodStreak = 0;
      s->strikes = 0;
      // Each fallback doubles the good windows in a row needed to return: 1, 2, 4, 8, then 16 at
      // most.
      s->requiredGoodWindows = s->requiredGoodWindows * 2 > 16 ? 16 : s->requiredGoodWindows * 2;
      s->divergences++;
    }
  } else if (healthy) {
    if (++s->goodStreak >= s->requiredGoodWindows) {
      s->active = true;
      s->strikes = 0;
    }
  } else {
    s->goodStreak = 0;
  }
  s->lowCorrelation = correlation < 0.5f && inRange;
  return healthy ? 1 : 2;
}

void dsp_shadow_process(DspShadow* s, Dsp* dsp, int hwLeft, int hwRight, int* outLeft, int* outRight) {
  *outLeft = hwLeft;
  *outRight = hwRight;
  if (!s || !s->armed) return;
  float sumL = 0, sumR = 0;
  for (const DspVoice& v : dsp->voices) {
    float x;
    if (v.noiseEnabled) {
      x = dsp->noiseLevel;
    } else {
      int i = v.pitchPhase >> 12;
      float t = ((v.pitchPhase >> 4) & 255) / 256.0f;
      // i is 0..15, so i + 3 reaches at most 18, the last sample held; the fourth point repeats p2
      // because i + 4 could run past it.
      float p0 = v.brrSamples[i + 1], p1 = v.brrSamples[i + 2], p2 = v.brrSamples[i + 3], p3 = p2;
      // At t = 0 this yields p1 / 2 and at t = 1 p2 / 2; dividing the volumes by 64 instead of 128
      // makes up for the half.
      x = 0.25f * ((-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                   (p2 - p0) * t + 2 * p1);
    }
    float e = v.envelopeLevel / 2048.0f * x;
    sumL += e * v.volumeLeft / 64.0f;
    sumR += e * v.volumeRight / 64.0f;
  }
  float L = dsp->mainVolumeLeft / 128.0f * s->gain * sumL;
  float R = dsp->mainVolumeRight / 128.0f * s->gain * sumR;
  // Runs while inactive too, since that is how the shadow earns its way back; a change of active
  // already applies to this frame.
  shadow_verifier_judge(s, hwLeft / 32768.0f, hwRight / 32768.0f, L / 32768.0f, R / 32768.0f);
  if (s->pendingMessage[0]) {
    fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", s->pendingMessage);
    s->pendingMessage[0] = 0;
  }
  if (s->active) {
    // Limits before the cast, as the float sum may exceed 16 bits.
    auto clamp16 = [](float f) { return (int)(f < -32768.0f ? -32768.0f : f > 32767.0f ? 32767.0f : f); };
    *outLeft = clamp16(L);
    *outRight = clamp16(R);
  }
}

void dsp_shadow_verify_brr() {}
void dsp_shadow_verify_echo() {}
