// Recorder of the audio path (samples, ring reads, S-DSP register writes and
// APU port traffic). This build has no recorder: the entry points accept the
// events and keep nothing, apart from the wall clocks used by the pacing.
#pragma once
#include "base/types.h"

void audio_trace_set_producer(int tag);
void audio_trace_on_sample(u16 left, u16 right, int dropped, u32 occupancy);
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
void audio_trace_on_spc_port_write(u32 port, u8 value);
void audio_trace_on_cpu_port_read(u32 port, u8 value);
u64 audio_trace_wall_ms();
u64 audio_trace_wall_ns();

// One APU port event of the current frame's trace (kinds 4-8: cpu_wr, spc_rd,
// spc_wr, cpu_rd, cpu_ap).
struct AudioTracePortEvent {
  u32 frame;
  u32 scanline;
  u32 hclock;
  u8 kind;
  u8 port;
  u8 value;
  u64 sample;
};
// Copies up to `max` recorded port events; returns the count.
int audio_trace_copy_port_events(AudioTracePortEvent* out, int max);
