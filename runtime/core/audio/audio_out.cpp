// APU frame timeline, pacing values and the audio output stage.
#include "runtime/core/audio/audio_out.h"

#include <cmath>

#include "base/audio_lock.h"
#include "base/runtime_globals.h"
#include "runtime/core/audio/audio_trace.h"
#include "runtime/core/audio/mod_audio.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/msu1/msu1.h"
#include "runtime/machine/snes.h"

enum : u32 { kApuCyclesPerFrame = 17088, kMasterClocksPerFrame = 357368 };
static const double kDspRate = 32040.0;
static const double kTargetBacklog = kAudioTargetBacklogFrames;
static const int kFadeLength = 64;
static const int kRecoveryCrossfade = 128;

u8 g_apu_frame_time_valid;
u64 g_apu_frame_start_master;
u64 g_apu_frame_clock[4];
u8 g_extended_frame_timing;
u8 g_rtl_speculative_frame;

u64 g_main_cpu_cycles_estimate;
u64 g_apu_pace_cycles_estimate;
u64 g_apu_last_sync_cycles;
u64 g_apu_last_sync_master;
int g_interp_apu_driving;

u8 g_audio_fast_forward;
i32 g_audio_recovery_frames;
i32 g_audio_recovery_remaining;
i16 g_audio_recovery_anchor_l, g_audio_recovery_anchor_r;
i16 g_audio_last_output_l, g_audio_last_output_r;

static double s_render_output_rate = kDspRate;
static double s_render_phase = 0.0;
static double s_render_occ_ema = -1.0;
static u8 s_render_priming = 0;
static u8 s_render_starved = 1;
static i32 s_render_fade_pos = 0;
static i32 s_render_fade_out = kFadeLength;
static i16 s_render_hold_l, s_render_hold_r;

static Dsp* audio_out_dsp() { return g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr; }

// ---- timeline ----

u8 rtl_apu_frame_timeline_active() { return g_apu_frame_time_valid; }
void RtlEnableExtendedFrameTiming() { g_extended_frame_timing = 1; }
u8 rtl_apu_extended_frame_timing() { return g_extended_frame_timing; }

// Length of the last frame in units of 17088 APU cycles: a clock entry of 34176 gives 2.0. Without
// extended timing, or while that entry is still 0, the answer is 1.0.
double RtlLastFramePeriods() {
  if (g_extended_frame_timing && g_apu_frame_clock[3] != 0) return (double)g_apu_frame_clock[3] / 17088.0;
  return 1.0;
}

void rtl_apu_snapshot_pacing(u64* start_master, u8* valid) {
  if (start_master) *start_master = g_apu_frame_start_master;
  if (valid) *valid = g_apu_frame_time_valid;
}

void rtl_apu_restore_pacing(u64 start_master, int valid) {
  g_apu_frame_start_master = start_master;
  g_apu_frame_time_valid = valid ? 1 : 0;
}

// While frames are run ahead, the audio thread takes sound only up to where
// the frame run for real left the ring: what the frames ahead write after it
// is taken back with them, so it must never be heard, however little of the
// real frame's sound is left to play.
static bool s_heard_end_set;
static u32 s_heard_end;

// The ring position is taken under the audio lock, so the render side cannot see the flag with a
// stale end mark.
void RtlSetSpeculativeFrame(bool on) {
  RtlApuLock();
  g_rtl_speculative_frame = on ? 1 : 0;
  Dsp* dsp = audio_out_dsp();
  s_heard_end_set = on && dsp;
  s_heard_end = dsp ? dsp_output_ring_write(dsp) : 0;
  RtlApuUnlock();
}

u8 RtlSpeculativeFrame() { return g_rtl_speculative_frame; }

static u32 audio_out_queued(Dsp* dsp) {
  if (!dsp) return 0;
  const u32 avail = dsp_available(dsp);
  if (!s_heard_end_set) return avail;
  // Ring positions are free-running u32 counters, so the signed difference survives their wrap: an
  // end of 5 with a read position of 0xFFFFFFFE gives 7. Zero or less means everything that may be
  // heard has been played.
  const i32 heard = (i32)(s_heard_end - dsp->ringRead);
  return heard <= 0 ? 0 : (u32)heard < avail ? (u32)heard : avail;
}

u32 RtlAudioQueuedFrames() {
  RtlApuLock();
  const u32 queued = audio_out_queued(audio_out_dsp());
  RtlApuUnlock();
  return queued;
}

u64 rtl_apu_guest_cycle(u64 master) {
  if (g_extended_frame_timing) {
    const u64 start = g_apu_frame_clock[0];
    const u64 base = g_apu_frame_clock[1];
    if (master < start) return base;
    return base + (master - start) * kApuCyclesPerFrame / kMasterClocksPerFrame;
  }
  u64 into = master - g_apu_frame_start_master;  // before the frame start counts as the end
  // The clamp keeps the result inside the current frame: 357367 * 17088 / 357368 rounds down to
  // 17087, one short of the next frame's first cycle. A moment halfway in, 178684, gives 8544.
  if (into > kMasterClocksPerFrame - 1) into = kMasterClocksPerFrame - 1;
  return (u64)snes_frame_counter * kApuCyclesPerFrame + into * kApuCyclesPerFrame / kMasterClocksPerFrame;
}

// ---- output stage ----

// What holds the producer back. The frames run ahead make sound that is
// taken back when they are, so they are never held back for it: the frame
// run for real before them was.
static u32 audio_out_backlog() {
  if (g_rtl_speculative_frame) return 0;
  Dsp* dsp = audio_out_dsp();
  return dsp ? dsp_available(dsp) : 0;
}

void rtl_audio_output_install_backlog() { audio_lock_set_backlog_fn(audio_out_backlog); }

// The producer throttle of the audio lock watches this stage's ring from the start.
static const bool s_backlog_installed = (rtl_audio_output_install_backlog(), true);

// Returns the resampler to its unprimed state with a whole fade-out pending, so at least one
// render plays the held frame down before the ring is read again. The output rate is kept.
void rtl_audio_output_reset_stream() {
  s_render_phase = 0.0;
  s_render_occ_ema = -1.0;
  s_render_priming = 0;
  s_render_starved = 1;
  s_render_fade_pos = 0;
  s_render_fade_out = kFadeLength;
}

void rtl_audio_output_reset() {
  (void)s_backlog_installed;
  g_audio_fast_forward = 0;
  rtl_audio_output_reset_stream();
  g_audio_recovery_frames = 0;
  g_audio_recovery_remaining = 0;
  g_audio_recovery_anchor_l = g_audio_recovery_anchor_r = 0;
  g_audio_last_output_l = g_audio_last_output_r = 0;
}

void RtlSetAudioOutputRate(u32 rate) {
  // A rate outside the range is ignored and the earlier one stays, so the division that forms the
  // resampling step never meets zero.
  if (rate >= 8000 && rate <= 192000) s_render_output_rate = rate;
}

double RtlAudioOutputRate() { return s_render_output_rate; }

// Cuts the ring to the target backlog. A cut restarts both the crossfade from the last frame
// played and the countdown of 30; a call that drops nothing only counts down. Recovery therefore
// ends after 30 calls in a row without a cut. Call it with the audio lock held.
static void audio_out_trim() {
  Dsp* dsp = audio_out_dsp();
  u32 dropped = dsp ? dsp_trimSamples(dsp, (u32)kTargetBacklog) : 0;
  if (dropped) {
    audio_trace_on_fast_forward_discard(dropped, dsp_available(dsp));
    g_audio_recovery_anchor_l = g_audio_last_output_l;
    g_audio_recovery_anchor_r = g_audio_last_output_r;
    g_audio_recovery_remaining = kRecoveryCrossfade;
    g_audio_recovery_frames = 30;
  } else {
    g_audio_recovery_frames--;
  }
}

void RtlAudioSetFastForward(bool on) {
  // Once fast forward is off and recovery has run out there is nothing to do, so the usual call
  // returns without taking the lock.
  if (!on && !g_audio_fast_forward && g_audio_recovery_frames <= 0) return;
  RtlApuLock();
  const bool was = g_audio_fast_forward != 0;
  if (on && !was) {
    g_audio_recovery_frames = 0;
    g_audio_recovery_remaining = 0;
  } else if (!on && was) {
    g_audio_recovery_frames = 30;
    g_audio_recovery_anchor_l = g_audio_last_output_l;
    g_audio_recovery_anchor_r = g_audio_last_output_r;
    g_audio_recovery_remaining = kRecoveryCrossfade;
    audio_out_trim();
  } else if (!on && g_audio_recovery_frames > 0) {
    audio_out_trim();
  }
  g_audio_fast_forward = on ? 1 : 0;
  RtlApuUnlock();
}

static inline i16 sat16(double v) { return (i16)(v < -32768.0 ? -32768.0 : v > 32767.0 ? 32767.0 : v); }

// Fills frames [from, n) with the held frame fading out (63/64 down to 0).
static void audio_out_fill_fade_out(i16* out, int from, int n) {
  // The gain carries over between renders, so a fade may span several short buffers. A held sample
  // of 6400 plays as 6300, 6200 and so on down to 0; after that the output is silence.
  for (int i = from; i < n; i++) {
    int gain = 0;
    if (s_render_fade_out > 0) gain = --s_render_fade_out;
    out[2 * i] = (i16)(s_render_hold_l * gain / kFadeLength);
    out[2 * i + 1] = (i16)(s_render_hold_r * gain / kFadeLength);
  }
  if (s_render_fade_out == 0) s_render_hold_l = s_render_hold_r = 0;
}

static void audio_out_resample(i16* out, int n) {
  Dsp* dsp = audio_out_dsp();
  const u32 avail = audio_out_queued(dsp);
  if (!s_render_priming) {
    // Playback starts only with a full target backlog and a finished fade-out. Starting with less
    // would soon run dry again.
    if (avail < (u32)kTargetBacklog || s_render_fade_out > 0) {
      audio_out_fill_fade_out(out, 0, n);
      audio_trace_on_output_priming(avail);
      return;
    }
    s_render_priming = 1;
    s_render_starved = 1;
    s_render_fade_pos = 0;
    s_render_occ_ema = avail;
  }
  if (s_render_occ_ema < 0) s_render_occ_ema = avail;
  else s_render_occ_ema += 0.05 * ((double)avail - s_render_occ_ema);

  // Steers the ring towards the target by reading slightly faster or slower. An average 10% above
  // the target gives 1.005, which is also the limit, so the pitch never moves by more than half a
  // percent.
  double k = 1.0 + 0.05 * (s_render_occ_ema - kTargetBacklog) / kTargetBacklog;
  k = k < 0.995 ? 0.995 : k > 1.005 ? 1.005 : k;
  const double step = kDspRate / s_render_output_rate * k;

  int m;
  // Output frame n - 1 interpolates between ring frames j and j + 1, so j + 2 frames must be
  // queued for the whole buffer.
  if ((double)avail >= std::floor((n - 1) * step + s_render_phase) + 2) {
    m = n;
  } else if (avail < 2) {
    m = 0;
  } else {
    // Counts the output frames whose two neighbours are both queued. With 10 frames queued, phase
    // 0 and a step of 0.6675, t is 8 and m is 12: the last one sits at 7.34 and reads frames 7 and
    // 8.
    const double t = (double)avail - 2 - s_render_phase;
    m = t > 0 ? (int)std::min<double>(n, std::floor(t / step) + 1) : 0;
  }

  if (m > 0) {
    for (int i = 0; i < m; i++) {
      const double pos = i * step + s_render_phase;
      const u32 j = (u32)pos;
      const double f = pos - j;
      i16 al, ar, bl, br;
      dsp_peek(dsp, j, &al, &ar);
      dsp_peek(dsp, j + 1, &bl, &br);
      int l = sat16(std::trunc(al + f * (bl - al)));
      int r = sat16(std::trunc(ar + f * (br - ar)));
      // After a gap the sound fades in with gains 0 to 63 of 64, one step per frame; the 64th
      // frame clears the flag.
      if (s_render_starved) {
        const int gain = s_render_fade_pos < kFadeLength ? s_render_fade_pos : kFadeLength;
        l = l * gain / kFadeLength;
        r = r * gain / kFadeLength;
        if (s_render_fade_pos++ >= kFadeLength - 1) s_render_starved = 0;
      }
      out[2 * i] = (i16)l;
      out[2 * i + 1] = (i16)r;
    }
    s_render_hold_l = out[2 * (m - 1)];
    s_render_hold_r = out[2 * (m - 1) + 1];
    // Only whole ring frames are consumed and the fraction carries into the next render, which
    // keeps buffers seamless: 512 frames at a step of 0.6675 end at 341.76, so 341 are released
    // and 0.76 stays as the phase.
    const double end = m * step + s_render_phase;
    const double whole = std::floor(end);
    dsp_advance(dsp, (u32)whole);
    s_render_phase = end - whole;
  }
  // The ring ran short: the rest of the buffer fades out from the last frame produced. Clearing
  // the priming flag makes later renders wait for a full backlog, then fade in.
  if (m < n) {
    s_render_starved = 1;
    s_render_fade_pos = 0;
    s_render_priming = 0;
    s_render_phase = 0.0;
    s_render_fade_out = kFadeLength;
    audio_trace_on_output_underflow(avail, (u32)(n - m));
    audio_out_fill_fade_out(out, m, n);
  }
}

void RtlRenderAudio(i16* out, int frames, int channels) {
  RtlApuLock();
  const int n = frames;
  if (n > 0) audio_out_resample(out, n);
  msu1_mix(out, n);
  snes_mod_audio_mix(out, n, (u32)std::lround(s_render_output_rate), (u32)channels);
  if (n > 0) {
    int r = g_audio_recovery_remaining;
    // Blends from the anchor frame to the new sound over 128 frames, across renders if need be. At
    // r = 128 the weights are 1 for the new sound and 127 for the anchor; at r = 1 they are 128
    // and 0.
    for (int i = 0; i < n && r > 0; i++, r--) {
      out[2 * i] = (i16)((out[2 * i] * (129 - r) + g_audio_recovery_anchor_l * (r - 1)) / 128);
      out[2 * i + 1] = (i16)((out[2 * i + 1] * (129 - r) + g_audio_recovery_anchor_r * (r - 1)) / 128);
    }
    g_audio_recovery_remaining = r;
    // Taken after mixing and crossfade, so a later anchor equals the frame that really ended this
    // buffer.
    g_audio_last_output_l = out[2 * (n - 1)];
    g_audio_last_output_r = out[2 * (n - 1) + 1];
  }
  RtlApuUnlock();
}
