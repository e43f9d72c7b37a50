// Recorder of the audio path: every S-DSP output frame, every consumer read of
// the output ring, every S-DSP register write and every value crossing the
// four CPU-APU ports leave a trace in fixed rings, and a counter block sums up
// the stream. Allocation-free; recording runs under the audio lock.
#pragma once
#include <cstdio>

#include "base/types.h"

enum AudioTraceKind : u8 {
  kTraceRegWrite = 1,
  kTraceDrop = 2,
  kTraceConsume = 3,
  kTraceCpuPortWrite = 4,
  kTraceSpcPortRead = 5,
  kTraceSpcPortWrite = 6,
  kTraceCpuPortRead = 7,
  kTraceCpuPortApply = 8,
};

enum : u32 {
  kTracePcmFrames = 65536,
  kTraceEvents = 16384,
  kTracePortEntries = 65536,
  kTraceSnapshots = 512,
};

struct AudioTraceEvent {
  u64 position;  // frames produced when recorded
  u32 detail;
  u8 kind;
  u8 reg;  // register or port
  u8 value;
  u8 producer;
};

struct AudioTracePortEvent {
  u64 sample;  // frames produced when recorded
  u32 frame;   // snes_frame_counter
  u16 scanline;
  u16 hclock;
  u8 kind;  // 4-8
  u8 port;
  u8 value;
  u8 zero;
};

struct AudioTraceSnapshot {
  u64 wall_ms;
  u64 produced;
  u64 dropped;
  u64 consumed;
  u32 occupancy;
};

struct AudioTraceDivergence {
  u64 count;
  double sum_squares;
  double largest;
};

struct AudioTraceStats {
  u64 produced;
  u64 produced_cpu;
  u64 produced_audio;
  u64 dropped;
  u64 drop_runs;
  u64 dropped_audible;
  u64 consumed;
  u64 discarded_fast_forward;
  u64 underflows;
  u64 priming_calls;
  u64 missing_frames;
  u64 consume_calls;
  u64 reg_writes;
  u64 key_on_writes;
  u32 high_water;
  u32 last_occupancy;
  u64 events_written;
  u64 snapshots_written;
  u64 pace_cycles;
  u64 pace_calls;
  u32 last_pace_flag;
  u64 apu_cycles_boundary;
  u64 apu_cycles_other;
  u64 cpu_port_writes;
  u64 spc_port_reads;
  u64 spc_port_reads_fresh;
  u64 spc_port_writes;
  u64 cpu_port_reads_fresh;
  u64 cpu_port_overwritten[4];
  AudioTraceDivergence shadow_div;
  AudioTraceDivergence faithful_div;
  AudioTraceDivergence brr_div;
  u32 brr_first_mismatch;
  i16 brr_arg0;
  u8 brr_arg1;
  u8 brr_arg2;
  i32 brr_expected;
  i32 brr_actual;
  i32 brr_arg5;
  i32 brr_arg6;
  AudioTraceDivergence echo_div;
};

// ---- Recording ------------------------------------------------------------------
// Producer tag: 0 nobody, 1 the emulation thread runs the APU, 2 the audio thread.
void audio_trace_set_producer(int tag);
void audio_trace_on_sample(u16 left, u16 right, int dropped, u32 occupancy);
// `count` frames in a row (left, right pairs), noted as that many calls of
// audio_trace_on_sample would: the first `stored` entered the ring, the last of
// them leaving it `occupancy` full, the others were dropped at `occupancy`. The
// once-a-second snapshot is looked at after the last.
void audio_trace_on_samples(const i16* frames, u32 count, u32 stored, u32 occupancy);
void audio_trace_on_consume(u32 ring, u32 frames, u32 left);
void audio_trace_on_reg_write(u8 reg, u8 value);
void audio_trace_on_output_underflow(u32 available, u32 missing);
void audio_trace_on_output_priming(u32 available);
void audio_trace_on_fast_forward_discard(u32 dropped, u32 left);
void audio_trace_on_guest_sync(int at_boundary, u64 cycles);
void audio_trace_on_pace(int flag, u32 cycles);
void audio_trace_on_cpu_port_write(u32 port, u8 value);
void audio_trace_on_cpu_port_apply(u32 port, u8 value);
void audio_trace_on_spc_port_read(u32 port, u8 value);
void audio_trace_on_spc_port_reads(u32 port, u8 value, u64 count);
void audio_trace_on_spc_port_write(u32 port, u8 value);
void audio_trace_on_cpu_port_read(u32 port, u8 value);
void audio_trace_on_shadow_div(double a, double b);
void audio_trace_on_faithful_div(double x);
void audio_trace_on_echo_div(double x);
void audio_trace_on_brr_compare(i16 a0, u8 a1, u8 a2, i32 expected, i32 actual, i32 a5, i32 a6);
typedef void (*AudioTraceBeamProbe)(u16* scanline, u16* hclock);
void audio_trace_set_beam_probe(AudioTraceBeamProbe probe);

// ---- Reading --------------------------------------------------------------------
void audio_trace_get_stats(AudioTraceStats* dst);
u32 audio_trace_copy_events(u64 from, u32 max, AudioTraceEvent* out, u64* oldest);
u32 audio_trace_copy_port_events(u64 from, u32 max, AudioTracePortEvent* out, u64* oldest, u64* total);
u32 audio_trace_copy_snaps(u64 from, u32 max, AudioTraceSnapshot* out, u64* oldest);
void audio_trace_sample_clocks(u64* produced, u64* consumed);
u32 audio_trace_consume_quantum();
u64 audio_trace_wall_ms();
u64 audio_trace_wall_ns();
// WAV (32,040 Hz stereo 16-bit) of up to the last 65,536 frames from `from`;
// samples 0 = as many as there are. 0 or -1.
int audio_trace_dump_wav(const char* path, u64 from, u64 samples, u64* first, u64* count);

// Clears every ring, counter and setting, for tests.
void audio_trace_reset_for_test();
