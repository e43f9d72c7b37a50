// The audio trace's rings, counters, port family and WAV dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/core/audio/audio_trace.h"

namespace fs = std::filesystem;

namespace {
// Feeds the audio trace by calling its hooks directly, then checks what comes back as copied
// events, counters, snapshots, a WAV file and text on stderr. The trace is state shared by the
// whole process, so the fixture removes the stats switch from the environment and resets the trace
// before and after each test. Frame positions therefore start at 0, and the expected numbers
// follow from the calls alone.
struct AudioTrace : ::testing::Test {
  void SetUp() override {
    unsetenv("VELMORA_AUDIO_STATS");
    audio_trace_reset_for_test();
  }
  void TearDown() override {
    unsetenv("VELMORA_AUDIO_STATS");
    audio_trace_reset_for_test();
  }
  static std::vector<AudioTraceEvent> events() {
    std::vector<AudioTraceEvent> e(kTraceEvents);
    u32 n = audio_trace_copy_events(0, kTraceEvents, e.data(), nullptr);
    e.resize(n);
    return e;
  }
  static AudioTraceStats stats() {
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    return s;
  }
};
}  // namespace

TEST_F(AudioTrace, DropRunsBecomeOneEventEach) {
  // The third argument marks a frame as dropped. Ten drops in a row, at positions 0 to 9, collapse
  // into one event whose detail is the run length.
  for (int i = 0; i < 10; i++) audio_trace_on_sample(0, 0, 1, 5);
  audio_trace_on_sample(0, 0, 0, 5);
  // A non-zero channel makes this drop audible; the other eleven dropped frames are silent, so
  // dropped_audible ends at 1 of 12.
  audio_trace_on_sample(1000, 0, 1, 5);
  audio_trace_on_sample(0, 0, 0, 5);
  audio_trace_on_sample(0, 0, 1, 5);
  auto e = events();
  ASSERT_EQ(e.size(), 3u);  // a kept sample ends a run
  EXPECT_EQ(e[0].kind, kTraceDrop);
  EXPECT_EQ(e[0].detail, 10u);
  EXPECT_EQ(e[1].detail, 1u);
  EXPECT_EQ(e[2].detail, 1u);
  // Positions count kept and dropped frames alike: 10 dropped, 1 kept, 1 dropped and 1 kept put
  // the third run at 13.
  EXPECT_EQ(e[2].position, 13u);
  AudioTraceStats s = stats();
  EXPECT_EQ(s.drop_runs, 3u);
  EXPECT_EQ(s.dropped, 12u);
  EXPECT_EQ(s.dropped_audible, 1u);
  EXPECT_EQ(s.produced, 14u);
}

// Runs of frames note what the same frames one at a time note: the PCM ring
// (across its wrap), drop runs that go on across runs and end at a stored
// frame, the counters.
TEST_F(AudioTrace, RunsOfFramesNoteWhatSingleFramesNote) {
  // Of count frames the first stored ones are kept and the rest dropped; occupancy is the fill
  // level after the run. The counts add up to 65551, so a ring of 65536 frames wraps by 15.
  struct Run {
    u32 count, stored, occupancy;
  } runs[] = {{5, 5, 10}, {65530, 8000, 8192}, {6, 2, 8192}, {3, 0, 8192}, {1, 0, 8192}, {4, 4, 4}, {2, 0, 4}};
  struct Result {
    std::vector<AudioTraceEvent> events;
    AudioTraceStats stats;
    std::vector<char> wav;
  } results[2];
  for (int way = 0; way < 2; way++) {
    audio_trace_reset_for_test();
    audio_trace_set_producer(1);
    i16 value = 0;
    for (const Run& r : runs) {
      std::vector<i16> frames(2 * r.count);
      for (u32 k = 0; k < r.count; k++) {  // every third frame silent
        frames[2 * k] = k % 3 ? value += 97 : 0;
        frames[2 * k + 1] = k % 3 ? -value : 0;
      }
      if (way == 1) {
        audio_trace_on_samples(frames.data(), r.count, r.stored, r.occupancy);
        continue;
      }
      // Rebuilds the fill level after each single frame, so that the last stored one reaches
      // occupancy. For {6, 2, 8192} the levels are 8191 and 8192, and the four dropped frames
      // leave it at 8192.
      for (u32 k = 0; k < r.count; k++)
        audio_trace_on_sample((u16)frames[2 * k], (u16)frames[2 * k + 1], k >= r.stored,
                              k < r.stored ? r.occupancy - r.stored + 1 + k : r.occupancy);
    }
    results[way].events = events();
    results[way].stats = stats();
    fs::path wav = fs::temp_directory_path() / ("trace_runs_" + std::to_string(getpid()) + ".wav");
    ASSERT_EQ(audio_trace_dump_wav(wav.c_str(), 0, 0, nullptr, nullptr), 0);
    std::ifstream in(wav, std::ios::binary);
    results[way].wav.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(wav);
  }
  const Result &one = results[0], &runs_ = results[1];
  ASSERT_EQ(one.events.size(), 3u);  // drop runs of 57530, 4+3+1 and 2 frames
  EXPECT_EQ(one.events[1].detail, 8u);
  ASSERT_EQ(runs_.events.size(), one.events.size());
  for (size_t i = 0; i < one.events.size(); i++) {
    EXPECT_EQ(runs_.events[i].position, one.events[i].position);
    EXPECT_EQ(runs_.events[i].detail, one.events[i].detail);
    EXPECT_EQ(runs_.events[i].kind, one.events[i].kind);
  }
  EXPECT_EQ(runs_.stats.produced, one.stats.produced);
  EXPECT_EQ(runs_.stats.produced_cpu, one.stats.produced_cpu);
  EXPECT_EQ(runs_.stats.dropped, one.stats.dropped);
  EXPECT_EQ(runs_.stats.dropped_audible, one.stats.dropped_audible);
  EXPECT_EQ(runs_.stats.drop_runs, one.stats.drop_runs);
  EXPECT_EQ(runs_.stats.high_water, one.stats.high_water);
  EXPECT_EQ(runs_.stats.last_occupancy, one.stats.last_occupancy);
  EXPECT_EQ(runs_.stats.events_written, one.stats.events_written);
  // Guards the comparison above: the input must drop both silent and audible frames, or equal
  // dropped_audible counts would say little.
  EXPECT_GT(one.stats.dropped_audible, 0u);
  EXPECT_LT(one.stats.dropped_audible, one.stats.dropped);
  EXPECT_TRUE(runs_.wav == one.wav);
}

TEST_F(AudioTrace, PortFamilyRecordsOnlyFreshValues) {
  audio_trace_on_cpu_port_write(1, 0x42);
  audio_trace_on_cpu_port_apply(1, 0x42);
  audio_trace_on_spc_port_read(1, 0x42);
  audio_trace_on_spc_port_read(1, 0x42);  // unchanged: not recorded
  // Freshness comes from the apply, not from a change of value: 0x42 again is still recorded at
  // the next read. The earlier 0x42 had been read, so port 1 counts no overwrite.
  audio_trace_on_cpu_port_apply(1, 0x42);
  audio_trace_on_spc_port_read(1, 0x42);  // fresh again after the apply
  audio_trace_on_cpu_port_apply(2, 7);
  audio_trace_on_cpu_port_apply(2, 8);  // overwritten before the SPC700 read it
  audio_trace_on_spc_port_write(0, 5);
  audio_trace_on_spc_port_write(0, 5);  // same value: counted, not recorded
  audio_trace_on_cpu_port_read(0, 5);
  audio_trace_on_cpu_port_read(0, 5);
  std::vector<AudioTracePortEvent> p(16);
  u64 oldest = 99, total = 0;
  u32 n = audio_trace_copy_port_events(0, 16, p.data(), &oldest, &total);
  ASSERT_EQ(n, 9u);
  EXPECT_EQ(total, 9u);
  EXPECT_EQ(oldest, 0u);
  // In these calls 4 is a CPU write, 8 an apply, 5 an SPC read, 6 an SPC write and 7 a CPU read.
  // The repeated reads and the repeated write add no entry, leaving 9 from 12 calls.
  const u8 kinds[] = {4, 8, 5, 8, 5, 8, 8, 6, 7};
  for (u32 i = 0; i < n; i++) EXPECT_EQ(p[i].kind, kinds[i]) << i;
  AudioTraceStats s = stats();
  EXPECT_EQ(s.spc_port_reads, 3u);
  EXPECT_EQ(s.spc_port_reads_fresh, 2u);
  EXPECT_EQ(s.spc_port_writes, 2u);
  EXPECT_EQ(s.cpu_port_reads_fresh, 1u);
  EXPECT_EQ(s.cpu_port_overwritten[2], 1u);
  EXPECT_EQ(s.cpu_port_overwritten[1], 0u);
  EXPECT_EQ(audio_trace_copy_port_events(5, 16, p.data(), nullptr, nullptr), 4u);
}

TEST_F(AudioTrace, CountersAndConsumeQuantum) {
  EXPECT_EQ(audio_trace_consume_quantum(), 534u);
  audio_trace_on_consume(0, 534, 100);
  EXPECT_EQ(audio_trace_consume_quantum(), 534u);
  audio_trace_on_consume(0, 800, 50);
  EXPECT_EQ(audio_trace_consume_quantum(), 800u);
  audio_trace_on_reg_write(0x4C, 0);
  // Register 0x4C counts as a key-on here for the value 3 but not for 0, while both writes add to
  // reg_writes.
  audio_trace_on_reg_write(0x4C, 3);
  audio_trace_on_output_underflow(10, 90);
  audio_trace_on_guest_sync(1, 100);
  audio_trace_on_guest_sync(0, 7);
  audio_trace_on_brr_compare(1, 2, 3, 100, 100, 0, 0);
  audio_trace_on_brr_compare(4, 5, 6, 200, 100, 7, 8);
  // The second compare, index 1, is the first that differs, 200 against 100. This later mismatch
  // raises the count but must leave the recorded values alone.
  audio_trace_on_brr_compare(9, 9, 9, 300, 100, 9, 9);
  AudioTraceStats s = stats();
  EXPECT_EQ(s.consumed, 1334u);
  EXPECT_EQ(s.key_on_writes, 1u);
  EXPECT_EQ(s.reg_writes, 2u);
  EXPECT_EQ(s.missing_frames, 90u);
  EXPECT_EQ(s.last_occupancy, 10u);
  EXPECT_EQ(s.apu_cycles_boundary, 100u);
  EXPECT_EQ(s.apu_cycles_other, 7u);
  EXPECT_EQ(s.brr_div.count, 3u);
  EXPECT_EQ(s.brr_first_mismatch, 1u);
  EXPECT_EQ(s.brr_expected, 200);
  EXPECT_EQ(s.brr_arg6, 8);
}

TEST_F(AudioTrace, WavDumpKeepsTheLast65536Frames) {
  for (u32 i = 0; i < 70000; i++) audio_trace_on_sample((u16)i, (u16)~i, 0, 0);
  fs::path wav = fs::temp_directory_path() / ("trace_" + std::to_string(getpid()) + ".wav");
  u64 first = 0, count = 0;
  ASSERT_EQ(audio_trace_dump_wav(wav.c_str(), 0, 0, &first, &count), 0);
  // 70000 - 65536 = 4464 is the oldest frame still held. Its left sample equals its index, which
  // is checked at byte 44, right after the header.
  EXPECT_EQ(first, 4464u);
  EXPECT_EQ(count, 65536u);
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(data.size(), 44u + 4 * 65536);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(data.begin() + 36, data.begin() + 40), "data");
  u16 l0 = (u8)data[44] | (u8)data[45] << 8;
  EXPECT_EQ(l0, (u16)4464);
  ASSERT_EQ(audio_trace_dump_wav(wav.c_str(), 69990, 5, &first, &count), 0);
  EXPECT_EQ(first, 69990u);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(audio_trace_dump_wav("", 0, 0, &first, &count), -1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(audio_trace_dump_wav("/nonexistent-dir/x.wav", 0, 0, &first, &count), -1);
  fs::remove(wav);
}

TEST_F(AudioTrace, StatsLineGoesWhereTheSwitchSays) {
  setenv("VELMORA_AUDIO_STATS", "0", 1);
  testing::internal::CaptureStderr();
  audio_trace_on_sample(0, 0, 0, 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // Without this reset the sample from the first half would be counted too, and the snapshot below
  // would show 2 produced frames.
  audio_trace_reset_for_test();
  setenv("VELMORA_AUDIO_STATS", "1", 1);
  testing::internal::CaptureStderr();
  audio_trace_on_sample(0, 0, 0, 3);
  audio_trace_on_sample(0, 0, 0, 3);  // within the same second: no second line
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("# ms produced consumed dropped", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
  std::vector<AudioTraceSnapshot> snaps(4);
  // The snapshot was taken at the first sample, so it shows 1 produced frame although two were
  // fed.
  EXPECT_EQ(audio_trace_copy_snaps(0, 4, snaps.data(), nullptr), 1u);
  EXPECT_EQ(snaps[0].produced, 1u);
}
