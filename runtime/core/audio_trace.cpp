// No audio trace is recorded in this build; see audio_trace.h.
#include "runtime/core/audio_trace.h"

#include <chrono>

// Accepts audio events and discards them, so callers can report samples, port traffic and register
// writes unconditionally. Only the two clock functions at the end do work, and no state is shared
// between any of these functions.
void audio_trace_set_producer(int) {}
void audio_trace_on_sample(u16, u16, int, u32) {}
void audio_trace_on_consume(u32, u32, u32) {}
void audio_trace_on_reg_write(u8, u8) {}
void audio_trace_on_output_underflow(u32, u32) {}
void audio_trace_on_output_priming(u32) {}
void audio_trace_on_fast_forward_discard(u32, u32) {}
void audio_trace_on_guest_sync(int, u64) {}
void audio_trace_on_pace(int, u32) {}
void audio_trace_on_cpu_port_write(u32, u8) {}
void audio_trace_on_cpu_port_apply(u32, u8) {}
void audio_trace_on_spc_port_read(u32, u8) {}
void audio_trace_on_spc_port_write(u32, u8) {}
void audio_trace_on_cpu_port_read(u32, u8) {}

u64 audio_trace_wall_ms() {
  using namespace std::chrono;
  // The steady clock never runs backwards, but its epoch is unspecified, so only differences
  // between two readings mean anything.
  return (u64)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

u64 audio_trace_wall_ns() {
  using namespace std::chrono;
  return (u64)duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}
