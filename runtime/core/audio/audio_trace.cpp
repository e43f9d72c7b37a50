/*
 * Records what passes through the audio path and hands it back to readers. Recording functions
 * write into four fixed rings (output frames, general events, port events, snapshots). Each ring
 * has a running count that grows until the test reset; the count masked with the ring size gives
 * the slot, so the sizes must stay powers of two. Events are stamped with the count of frames
 * produced, which also indexes the frame ring, so both share one time axis. Recording functions
 * take no lock themselves and rely on the caller holding the audio lock, while the copy functions
 * and the WAV dump take it.
 */
#include "runtime/core/audio/audio_trace.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/audio_lock.h"
#include "base/env_switch.h"
#include "base/le_bytes.h"
#include "base/runtime_globals.h"

namespace {
// State of one CPU-APU port, kept to tell a new value from the repeated reads of a polling loop. A
// fresh flag is set when the other side writes and cleared by the next logged read; the last
// values filter out traffic that changes nothing.
struct Ports {
  // Set while a non-zero value from the CPU still waits for the SPC to read it.
  u8 cpu_write_pending;
  u8 spc_read_fresh;
  u8 spc_last_read;
  u8 cpu_read_fresh;
  u8 spc_last_written;
  u8 cpu_last_read;
};

constexpr u64 kNoEvent = ~0ull;

i16 s_pcm[kTracePcmFrames][2];
AudioTraceEvent s_events[kTraceEvents];
AudioTracePortEvent s_port_ring[kTracePortEntries];
AudioTraceSnapshot s_snaps[kTraceSnapshots];
u64 s_port_written;
AudioTraceStats s_stats;
Ports s_ports[4];
u8 s_producer;
// Absolute index of the drop event still being extended. It is an index into the event stream, not
// a slot, so its age shows whether the slot has been reused.
u64 s_open_drop = kNoEvent;
u32 s_largest_chunk;
int s_stats_mode = -1;  // -1 unread, 0 off, 1 on
FILE* s_stats_file;
bool s_header_written;
u64 s_last_snapshot_ms;
AudioTraceBeamProbe s_beam_probe;

// The position is the produced count at the time of the call, so callers must add an event before
// they count the frame it describes. For a drop it is then the index of the first lost frame.
void add_event(u8 kind, u8 reg, u8 value, u32 detail) {
  AudioTraceEvent& e = s_events[s_stats.events_written & (kTraceEvents - 1)];
  e.position = s_stats.produced;
  e.detail = detail;
  e.kind = kind;
  e.reg = reg;
  e.value = value;
  e.producer = s_producer;
  s_stats.events_written++;
}

// Logs to both rings. The port ring is larger and shared with nothing else, so port history
// reaches back further there than among the general events.
void add_port(u8 kind, u32 port, u8 value) {
  AudioTracePortEvent& p = s_port_ring[s_port_written & (kTracePortEntries - 1)];
  p.sample = s_stats.produced;
  p.frame = snes_frame_counter;
  // Both stay 0 when no beam probe is installed.
  p.scanline = p.hclock = 0;
  if (s_beam_probe) s_beam_probe(&p.scanline, &p.hclock);
  p.kind = kind;
  p.port = (u8)port;
  p.value = value;
  p.zero = 0;
  s_port_written++;
  add_event(kind, (u8)port, value, snes_frame_counter);
}

// Decides once where the statistics go: unset or "0" is off, "1" is stderr, other text is a file
// to append to. The mode is set to off first, so a file that cannot be opened is not tried again
// for each snapshot.
void open_stats_output() {
  s_stats_mode = 0;
  const char* v = env_switch_text("VELMORA_AUDIO_STATS");
  if (!v || !strcmp(v, "0")) return;
  if (!strcmp(v, "1")) {
    s_stats_file = stderr;
  } else {
    s_stats_file = fopen(v, "a");
    if (!s_stats_file) return;
  }
  s_stats_mode = 1;
}

// Called for each sample or batch, so the usual path is one clock read and a compare. The snapshot
// ring is filled whether or not text output is on.
[[gnu::always_inline]] inline void once_a_second(u32 occupancy) {
  u64 now = audio_trace_wall_ms();
  if (now - s_last_snapshot_ms < 1000) return;
  s_last_snapshot_ms = now;
  AudioTraceSnapshot& s = s_snaps[s_stats.snapshots_written & (kTraceSnapshots - 1)];
  s = {now, s_stats.produced, s_stats.dropped, s_stats.consumed, occupancy};
  s_stats.snapshots_written++;
  if (s_stats_mode < 0) open_stats_output();
  if (s_stats_mode != 1) return;
  if (!s_header_written) {
    // The column order must match the argument order of the fprintf below.
    fputs("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy hiwater "
          "prod_cpu prod_audio missing_frames priming\n",
          s_stats_file);
    s_header_written = true;
  }
  const AudioTraceStats& t = s_stats;
  fprintf(s_stats_file, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n",
          (unsigned long long)now, (unsigned long long)t.produced, (unsigned long long)t.consumed,
          (unsigned long long)t.dropped, (unsigned long long)t.dropped_audible, (unsigned long long)t.drop_runs,
          (unsigned long long)t.underflows, (unsigned long long)t.consume_calls, occupancy, t.high_water,
          (unsigned long long)t.produced_cpu, (unsigned long long)t.produced_audio,
          (unsigned long long)t.missing_frames, (unsigned long long)t.priming_calls);
  // Flushed per line so that a file being followed shows each second as it comes.
  fflush(s_stats_file);
}

// Beyond 256 of 32768, just under 1% of full scale; quieter dropped frames count as dropped but
// not as audible.
bool audible(i16 s) { return s < -256 || s > 256; }

// Copies entries [max(from, oldest), written) of a ring, at most `max`.
template <typename T>
u32 copy_ring(const T* ring, u64 size, u64 written, u64 from, u32 max, T* out, u64* oldest_out) {
  // With 20,000 entries written to a ring of 16,384, the oldest left is 3,616, and a reader asking
  // from 0 starts there. The oldest index is reported even when nothing is copied, so a reader can
  // see how much it missed.
  u64 oldest = written > size ? written - size : 0;
  if (oldest_out) *oldest_out = oldest;
  u64 start = from > oldest ? from : oldest;
  u32 n = 0;
  for (u64 i = start; i < written && n < max; i++) out[n++] = ring[i & (size - 1)];
  return n;
}

struct Lock {
  Lock() { RtlApuLock(); }
  ~Lock() { RtlApuUnlock(); }
};
}  // namespace

void audio_trace_set_producer(int tag) { s_producer = (u8)tag; }

// A dropped frame is still stored in s_pcm and still counts as produced. That keeps the ring index
// equal to the produced count and leaves the lost sound available to the WAV dump.
void audio_trace_on_sample(u16 left, u16 right, int dropped, u32 occupancy) {
  i16 l = (i16)left, r = (i16)right;
  s_pcm[s_stats.produced & (kTracePcmFrames - 1)][0] = l;
  s_pcm[s_stats.produced & (kTracePcmFrames - 1)][1] = r;
  if (dropped) {
    // A run is extended only while its event is still in the ring. Port events do not close a run
    // but do use up slots: an event at index 0 survives until 16,384 are written, and the next one
    // overwrites it.
    if (s_open_drop != kNoEvent && s_stats.events_written - s_open_drop < kTraceEvents + 1) {
      s_events[s_open_drop & (kTraceEvents - 1)].detail++;
    } else {
      s_open_drop = s_stats.events_written;
      add_event(kTraceDrop, 0, 0, 1);
      s_stats.drop_runs++;
    }
    s_stats.dropped++;
    if (audible(l) || audible(r)) s_stats.dropped_audible++;
  } else {
    s_open_drop = kNoEvent;
  }
  s_stats.produced++;
  if (s_producer == 1) s_stats.produced_cpu++;
  else if (s_producer == 2) s_stats.produced_audio++;
  if (occupancy > s_stats.high_water) s_stats.high_water = occupancy;
  s_stats.last_occupancy = occupancy;
  once_a_second(occupancy);
}

void audio_trace_on_samples(const i16* frames, u32 count, u32 stored, u32 occupancy) {
  // An empty batch leaves even the occupancy and the snapshot timer untouched.
  if (count == 0) return;
  if (stored > count) stored = count;
  for (u32 k = 0; k < count;) {
    const u32 at = (u32)((s_stats.produced + k) & (kTracePcmFrames - 1));
    // Copies up to the end of the ring, then wraps: 10 frames starting at slot 65,530 go in as 6
    // and then 4.
    const u32 n = count - k < kTracePcmFrames - at ? count - k : kTracePcmFrames - at;
    memcpy(s_pcm[at], frames + 2 * k, (size_t)n * sizeof s_pcm[0]);
    k += n;
  }
  // A stored frame ends the run left open by an earlier batch. With nothing stored, the drops
  // below go on with that run.
  if (stored) s_open_drop = kNoEvent;
  // Counted in two steps so that a new drop event is stamped with the first dropped frame, not
  // with the start of the batch.
  s_stats.produced += stored;
  const u32 dropped = count - stored;
  if (dropped) {
    // The first drop opens a run or goes on with the open one; the others go on with it.
    if (s_open_drop != kNoEvent && s_stats.events_written - s_open_drop < kTraceEvents + 1) {
      s_events[s_open_drop & (kTraceEvents - 1)].detail += dropped;
    } else {
      s_open_drop = s_stats.events_written;
      add_event(kTraceDrop, 0, 0, dropped);
      s_stats.drop_runs++;
    }
    s_stats.dropped += dropped;
    for (u32 k = stored; k < count; k++)
      if (audible(frames[2 * k]) || audible(frames[2 * k + 1])) s_stats.dropped_audible++;
    s_stats.produced += dropped;
  }
  if (s_producer == 1) s_stats.produced_cpu += count;
  else if (s_producer == 2) s_stats.produced_audio += count;
  if (occupancy > s_stats.high_water) s_stats.high_water = occupancy;
  s_stats.last_occupancy = occupancy;
  once_a_second(occupancy);
}

// A read makes room in the ring, so it ends the drop run; later drops start a new event. The ring
// number is not recorded.
void audio_trace_on_consume(u32, u32 frames, u32 left) {
  s_stats.consumed += frames;
  add_event(kTraceConsume, 0, 0, left);
  s_stats.consume_calls++;
  s_stats.last_occupancy = left;
  if (frames > s_largest_chunk) s_largest_chunk = frames;
  s_open_drop = kNoEvent;
}

void audio_trace_on_reg_write(u8 reg, u8 value) {
  add_event(kTraceRegWrite, reg, value, 0);
  s_stats.reg_writes++;
  // 0x4C is the S-DSP key-on register, one bit per voice. A write of 0 starts no voice and is left
  // out; a write that starts several counts once.
  if (reg == 0x4C && value) s_stats.key_on_writes++;
  s_open_drop = kNoEvent;
}

void audio_trace_on_output_underflow(u32 available, u32 missing) {
  s_stats.underflows++;
  s_stats.missing_frames += missing;
  s_stats.last_occupancy = available;
}

void audio_trace_on_output_priming(u32 available) {
  s_stats.priming_calls++;
  s_stats.last_occupancy = available;
}

void audio_trace_on_fast_forward_discard(u32 dropped, u32 left) {
  s_stats.discarded_fast_forward += dropped;
  s_stats.last_occupancy = left;
}

void audio_trace_on_guest_sync(int at_boundary, u64 cycles) {
  if (at_boundary) s_stats.apu_cycles_boundary += cycles;
  else s_stats.apu_cycles_other += cycles;
}

void audio_trace_on_pace(int flag, u32 cycles) {
  s_stats.last_pace_flag = flag != 0;
  s_stats.pace_cycles += cycles;
  s_stats.pace_calls++;
}

void audio_trace_on_cpu_port_write(u32 port, u8 value) {
  s_stats.cpu_port_writes++;
  add_port(kTraceCpuPortWrite, port & 3, value);
}

// Marks the moment the value becomes visible to the SPC, logged apart from the CPU's write. If the
// previous non-zero value was still unread, it is counted as overwritten for that port.
void audio_trace_on_cpu_port_apply(u32 port, u8 value) {
  Ports& p = s_ports[port & 3];
  if (p.cpu_write_pending) s_stats.cpu_port_overwritten[port & 3]++;
  // A zero is not treated as waiting, so replacing an unread zero does not count as an overwrite.
  p.cpu_write_pending = value != 0;
  p.spc_read_fresh = 1;
  add_port(kTraceCpuPortApply, port & 3, value);
}

void audio_trace_on_spc_port_read(u32 port, u8 value) {
  Ports& p = s_ports[port & 3];
  s_stats.spc_port_reads++;
  p.cpu_write_pending = 0;
  // Repeated polls of an unchanged port are counted but not logged, which keeps them from flooding
  // the rings. After a new apply the next read is logged even when the value is the same.
  if (!p.spc_read_fresh && value == p.spc_last_read) return;
  p.spc_read_fresh = 0;
  p.spc_last_read = value;
  s_stats.spc_port_reads_fresh++;
  add_port(kTraceSpcPortRead, port & 3, value);
}

// After the first read the port is no longer fresh and holds `value`: the
// others only count.
void audio_trace_on_spc_port_reads(u32 port, u8 value, u64 count) {
  if (count == 0) return;
  audio_trace_on_spc_port_read(port, value);
  s_stats.spc_port_reads += count - 1;
}

void audio_trace_on_spc_port_write(u32 port, u8 value) {
  Ports& p = s_ports[port & 3];
  s_stats.spc_port_writes++;
  // Set before the early return: rewriting the same value logs no write, yet the CPU's next read
  // is still logged.
  p.cpu_read_fresh = 1;
  if (value == p.spc_last_written) return;
  p.spc_last_written = value;
  add_port(kTraceSpcPortWrite, port & 3, value);
}

// Mirrors the SPC side, except that unchanged reads are not counted at all.
void audio_trace_on_cpu_port_read(u32 port, u8 value) {
  Ports& p = s_ports[port & 3];
  if (!p.cpu_read_fresh && value == p.cpu_last_read) return;
  p.cpu_read_fresh = 0;
  p.cpu_last_read = value;
  s_stats.cpu_port_reads_fresh++;
  add_port(kTraceCpuPortRead, port & 3, value);
}

// Sum of squares over count gives the mean square, so a reader can derive the RMS error without
// keeping the samples.
static void note_div(AudioTraceDivergence& d, double magnitude, double square) {
  if (magnitude > d.largest) d.largest = magnitude;
  d.sum_squares += square;
  d.count++;
}

// One entry per pair: the larger magnitude and the mean of the squares. For 3 and 4 that is 4 and
// 12.5.
void audio_trace_on_shadow_div(double a, double b) {
  note_div(s_stats.shadow_div, std::fmax(std::fabs(a), std::fabs(b)), (a * a + b * b) / 2);
}
void audio_trace_on_faithful_div(double x) { note_div(s_stats.faithful_div, std::fabs(x), x * x); }
void audio_trace_on_echo_div(double x) { note_div(s_stats.echo_div, std::fabs(x), x * x); }

void audio_trace_on_brr_compare(i16 a0, u8 a1, u8 a2, i32 expected, i32 actual, i32 a5, i32 a6) {
  // Scaled so that 1.0 is 16-bit full scale.
  double d = (double)(expected - actual) / 32768.0;
  note_div(s_stats.brr_div, std::fabs(d), d * d);
  // Only the first mismatch keeps its arguments; later ones show up just in the divergence totals
  // until the test reset.
  if (expected != actual && !s_stats.brr_first_mismatch) {
    s_stats.brr_first_mismatch = 1;
    s_stats.brr_arg0 = a0;
    s_stats.brr_arg1 = a1;
    s_stats.brr_arg2 = a2;
    s_stats.brr_expected = expected;
    s_stats.brr_actual = actual;
    s_stats.brr_arg5 = a5;
    s_stats.brr_arg6 = a6;
  }
}

void audio_trace_set_beam_probe(AudioTraceBeamProbe probe) { s_beam_probe = probe; }

void audio_trace_get_stats(AudioTraceStats* dst) {
  if (!dst) return;
  Lock lock;
  *dst = s_stats;
}

u32 audio_trace_copy_events(u64 from, u32 max, AudioTraceEvent* out, u64* oldest) {
  // A null buffer turns the call into a query of the oldest index.
  if (!out) max = 0;
  Lock lock;
  return copy_ring(s_events, kTraceEvents, s_stats.events_written, from, max, out, oldest);
}

u32 audio_trace_copy_port_events(u64 from, u32 max, AudioTracePortEvent* out, u64* oldest, u64* total) {
  if (!out) max = 0;
  Lock lock;
  // Read under the same lock as the copy, so the total and the entries belong to one moment.
  if (total) *total = s_port_written;
  return copy_ring(s_port_ring, kTracePortEntries, s_port_written, from, max, out, oldest);
}

u32 audio_trace_copy_snaps(u64 from, u32 max, AudioTraceSnapshot* out, u64* oldest) {
  if (!out) max = 0;
  Lock lock;
  return copy_ring(s_snaps, kTraceSnapshots, s_stats.snapshots_written, from, max, out, oldest);
}

void audio_trace_sample_clocks(u64* produced, u64* consumed) {
  if (produced) *produced = s_stats.produced;
  if (consumed) *consumed = s_stats.consumed;
}

// Largest single read seen so far, but at least 534, the samples of one emulated frame: reads of
// 512 give 534, one read of 1,024 gives 1,024 from then on.
u32 audio_trace_consume_quantum() { return s_largest_chunk > 534 ? s_largest_chunk : 534; }

// The tick count is read for every sample: the coarse clock costs a few
// nanoseconds and has the millisecond resolution it needs.
u64 audio_trace_wall_ms() {
  timespec ts;
  // A monotonic clock with an arbitrary start, so the result is good for intervals and does not
  // jump when the system time is set.
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return (u64)ts.tv_sec * 1000 + (u64)ts.tv_nsec / 1000000;
}

u64 audio_trace_wall_ns() {
  using namespace std::chrono;
  return (u64)duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Works in three stages: allocate, copy under the lock, write the file. Memory allocation and disk
// access stay outside the lock so that they do not hold up the audio thread. On failure both
// outputs become 0.
int audio_trace_dump_wav(const char* path, u64 from, u64 samples, u64* first, u64* count) {
  auto fail = [&] {
    if (first) *first = 0;
    if (count) *count = 0;
    return -1;
  };
  if (!path || !*path) return fail();
  // Zero, or more than the ring can hold, asks for room for the whole ring.
  u64 capacity = samples >= 1 && samples <= 65535 ? samples : (u64)kTracePcmFrames;
  u8* pcm = (u8*)malloc((size_t)capacity * 4);
  if (!pcm) {
    fprintf(stderr, "audio_trace_dump_wav: out of memory for %llu samples\n", (unsigned long long)capacity);
    return fail();
  }
  u64 start, n;
  {
    Lock lock;
    u64 produced = s_stats.produced;
    u64 oldest = produced > kTracePcmFrames ? produced - kTracePcmFrames : 0;
    // Huge values, such as a negative number cast to u64, start at the oldest frame, and so do
    // positions already overwritten. A start past the end gives a valid WAV without samples. With
    // 100,000 produced the oldest is 34,464.
    start = from > (1ull << 63) || from < oldest ? oldest : from > produced ? produced : from;
    n = produced - start;
    if (samples && n > samples) n = samples;
    if (n > capacity) n = capacity;
    for (u64 i = 0; i < n; i++) {
      const i16* f = s_pcm[(start + i) & (kTracePcmFrames - 1)];
      put_u16(pcm + 4 * i, (u16)f[0]);
      put_u16(pcm + 4 * i + 2, (u16)f[1]);
    }
  }
  FILE* out = fopen(path, "wb");
  if (!out) {
    fprintf(stderr, "audio_trace_dump_wav: cannot open %s\n", path);
    free(pcm);
    return fail();
  }
  u8 h[44];
  memcpy(h, "RIFF", 4);
  // RIFF size is the file length less its first 8 bytes: 1,000 frames give 4,036, with 4,000 in
  // the data chunk.
  put_u32(h + 4, (u32)(36 + 4 * n));
  memcpy(h + 8, "WAVEfmt ", 8);
  put_u32(h + 16, 16);
  put_u16(h + 20, 1);
  put_u16(h + 22, 2);
  put_u32(h + 24, 32040);
  // Bytes per second: 32,040 frames of 4 bytes.
  put_u32(h + 28, 128160);
  put_u16(h + 32, 4);
  put_u16(h + 34, 16);
  memcpy(h + 36, "data", 4);
  put_u32(h + 40, (u32)(4 * n));
  bool ok = fwrite(h, 1, sizeof h, out) == sizeof h;
  ok = ok && (n == 0 || fwrite(pcm, 4, (size_t)n, out) == n);
  // fclose stands first so that the file is closed even after a failed write, and because buffered
  // data may fail only here.
  ok = (fclose(out) == 0) && ok;
  free(pcm);
  if (!ok) {
    fprintf(stderr, "audio_trace_dump_wav: write failed for %s\n", path);
    // Removes the partial file rather than leaving a WAV whose header promises more than it holds.
    remove(path);
    return fail();
  }
  if (first) *first = start;
  if (count) *count = n;
  return 0;
}

void audio_trace_reset_for_test() {
  memset(s_pcm, 0, sizeof s_pcm);
  memset(s_events, 0, sizeof s_events);
  memset(s_port_ring, 0, sizeof s_port_ring);
  memset(s_snaps, 0, sizeof s_snaps);
  memset(&s_stats, 0, sizeof s_stats);
  memset(s_ports, 0, sizeof s_ports);
  s_port_written = 0;
  s_producer = 0;
  s_open_drop = kNoEvent;
  s_largest_chunk = 0;
  // stderr belongs to the process and must stay open.
  if (s_stats_file && s_stats_file != stderr) fclose(s_stats_file);
  s_stats_file = nullptr;
  // Back to unread, so the next snapshot looks at the environment again.
  s_stats_mode = -1;
  s_header_written = false;
  s_last_snapshot_ms = 0;
  s_beam_probe = nullptr;
}
