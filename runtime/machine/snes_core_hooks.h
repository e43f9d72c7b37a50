// Calls from the machine up into the runtime core. The core sits above the
// machine in the link order, so it fills this record at start-up
// (rtl_machine_create); an empty slot gives the machine-only behaviour
// noted beside it.
#pragma once
#include "base/types.h"
#include "base/saveload.h"

struct Interp816;

struct SnesCoreHooks {
  // A CPU read of APU port $2140-$217F: brings the APU up to the CPU, reads the
  // port, passes it through the port observers and the audio trace.
  // Empty: the APU's output port value is read directly.
  u8 (*apu_port_read)(u16 address);
  // A CPU write of APU port $2140-$217F (RtlApuWrite). Empty: dropped.
  void (*apu_port_write)(u16 address, u8 value);
  // The interpreter bridge is driving the APU itself (no 64-clock $4212 nudge). Empty: false.
  bool (*apu_driving)();
  // Master clock of the guest CPU state, target of the $4212 beam sync. Empty: the machine's own clock.
  u64 (*cpu_master_clock)();
  // CPU cycles since power-on as the instruction in progress has reached them
  // (its bus cycles so far count). Empty: the CPU clock over 6.
  u64 (*cpu_cycles)();
  // The CPU waits out a general DMA of `clocks` master clocks: its clock moves
  // on with the beam. Empty: the CPU clock does not carry DMA time.
  void (*cpu_stall)(u64 clocks);
  // HDMA moved bytes over the A bus: the last is on the CPU's data bus (what
  // an access no chip answers reads). Empty: the CPU's bus value is untouched.
  void (*cpu_data_bus)(u8 value);
  // Tells the audio trace whether APU cycles now come from the S-CPU catch-up. Empty: nothing.
  void (*audio_trace_set_producer)(int on);
  // Diagnostics recorder of a general DMA channel about to run. Empty: nothing.
  void (*ppudma_record_dma)(int channel, u8 fromB, u8 a_bank, u16 a_adr, u8 b_adr, u16 size);
  // Audio trace of the sound unit (APU ports, S-DSP registers, output ring). Empty: not recorded.
  void (*audio_trace_on_cpu_port_apply)(u32 port, u8 value);
  void (*audio_trace_on_spc_port_read)(u32 port, u8 value);
  // `count` reads of one port in a row, as many calls of the one above would note.
  void (*audio_trace_on_spc_port_reads)(u32 port, u8 value, u64 count);
  void (*audio_trace_on_spc_port_write)(u32 port, u8 value);
  void (*audio_trace_on_reg_write)(u8 reg, u8 value);
  void (*audio_trace_on_sample)(u16 left, u16 right, int dropped, u32 occupancy);
  // `count` frames in a row (left, right pairs), as many calls of the one above
  // would note: the first `stored` entered the output ring, the last of them
  // leaving it `occupancy` full; the rest were dropped with the ring `occupancy` full.
  void (*audio_trace_on_samples)(const i16* frames, u32 count, u32 stored, u32 occupancy);
  void (*audio_trace_on_consume)(u32 ring_read, u32 frames, u32 left);
  // The host's audio output rate in Hz (the MSU-1 mixer resamples to it). Empty: 44,100.
  double (*audio_output_rate)();
  // The load in progress is the run-ahead's return to the frame just run: the
  // host has played audio since that frame was saved, and it stays played.
  // Empty: false (every load puts back what was saved).
  bool (*runahead_returning)();
  // The frame running is one of the run-ahead's speculative frames, which the
  // return to the frame just run takes back. Empty: false (every frame counts).
  bool (*speculative_frame)();
  // Marks a state stream failed (RtlStateStreamFail): a loader that meets a
  // saved field out of its range refuses the whole state this way. Empty: the
  // loader only forces the field into range.
  void (*state_stream_fail)(SaveLoadInfo* stream);
  // The 65816 interpreter core the SA-1 runs on: create (with its bus
  // callbacks), free, reset, one step (returns its cycles; coverage capture
  // counts it as the SA-1's) and its save block.
  // Empty: the SA-1's memories and registers work but its CPU never runs.
  Interp816* (*cpu816_create)(void* user, u8 (*read8)(void* user, u32 addr24),
                              void (*write8)(void* user, u32 addr24, u8 value));
  void (*cpu816_free)(Interp816* core);
  void (*cpu816_reset)(Interp816* core);
  u8 (*cpu816_step)(Interp816* core);
  void (*cpu816_saveload)(Interp816* core, SaveLoadInfo* stream);
};

extern SnesCoreHooks g_snes_core_hooks;
