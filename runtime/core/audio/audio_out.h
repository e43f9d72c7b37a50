// Between the emulated S-DSP and the host's audio device: the per-frame APU
// timeline, the pacing values of the port code, the APU port observers, the
// fast-forward trimming, and RtlRenderAudio, which resamples the 32,040 Hz
// output ring to the device rate with occupancy-driven rate control and fades.
#pragma once
#include "base/types.h"

// APU frame timeline (main thread).
extern u8 g_apu_frame_time_valid;
extern u64 g_apu_frame_start_master;
// [0] master clock at frame start, [1] previous boundary target, [2] last
// boundary target, [3] last frame period in APU cycles.
extern u64 g_apu_frame_clock[4];
extern u8 g_extended_frame_timing;
extern u8 g_rtl_speculative_frame;

// Pacing values of the APU port code (saved with the execution state).
// g_main_cpu_cycles_estimate and g_apu_pace_cycles_estimate: see cpu_state.h.
extern u64 g_apu_last_sync_cycles;
extern u64 g_apu_last_sync_master;
extern int g_interp_apu_driving;

// Audio output stage (under RtlApuLock).
extern u8 g_audio_fast_forward;
extern i32 g_audio_recovery_frames;
extern i32 g_audio_recovery_remaining;
extern i16 g_audio_recovery_anchor_l, g_audio_recovery_anchor_r;
extern i16 g_audio_last_output_l, g_audio_last_output_r;

// Port observers.
typedef int (*ApuPortReadObserver)(u32 address, u8* value);
typedef int (*ApuPortWriteObserver)(u32 a, u32 b);
int RtlAddApuPortReadObserver(ApuPortReadObserver observer);
void RtlRemoveApuPortReadObserver(ApuPortReadObserver observer);
int RtlAddApuPortObserver(ApuPortWriteObserver observer);
void RtlRemoveApuPortObserver(ApuPortWriteObserver observer);
u8 rtl_apu_port_observers_read(u32 address, u8 value);
int rtl_apu_port_observers_filter(u32 a, u32 b);
bool rtl_apu_port_has_read_observers();
void RtlNetplayAudioReset();

// Timeline queries.
u8 rtl_apu_frame_timeline_active();
void RtlEnableExtendedFrameTiming();
u8 rtl_apu_extended_frame_timing();
double RtlLastFramePeriods();
void rtl_apu_snapshot_pacing(u64* start_master, u8* valid);
void rtl_apu_restore_pacing(u64 start_master, int valid);
// Frames run ahead from here (on) or no longer (off). While on, the audio
// thread hears nothing written to the ring after the moment it was turned
// on; turn it off only once their sound has been taken back.
void RtlSetSpeculativeFrame(bool on);
u8 RtlSpeculativeFrame();

// Guest cycle (in APU cycles) of a master-clock value on the timeline.
u64 rtl_apu_guest_cycle(u64 master);

// Output stage.
// The S-DSP ring level, in stereo frames, that the rate control steers toward:
// four emulated frames of 534 samples (about 67 ms). A player of the output
// starts once the ring holds this much, so that the rate control starts at
// its target rather than in its own priming.
constexpr u32 kAudioTargetBacklogFrames = 4 * 534;
void RtlAudioSetFastForward(bool on);
void RtlSetAudioOutputRate(u32 rate);
double RtlAudioOutputRate();
void RtlRenderAudio(i16* out, int frames, int channels);
// Stereo frames of the S-DSP ring the audio thread may play now: all that is
// queued, except the sound of frames being run ahead.
u32 RtlAudioQueuedFrames();
// Resets of the output stage: the whole stage (reset) or only the stream
// position and fades (snapshot load). Callers hold RtlApuLock.
void rtl_audio_output_reset();
void rtl_audio_output_reset_stream();
// Installs the ring occupancy query into the audio lock's back-pressure.
void rtl_audio_output_install_backlog();
