// Execution-state records, rollback snapshots and run-ahead on a running game.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "base/audio_lock.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/state/runahead.h"
#include "state_fixture.h"

namespace {

u32 le32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
void set_le32(u8* p, u32 v) {
  for (int i = 0; i < 4; i++) p[i] = (u8)(v >> (8 * i));
}

std::vector<u8> rollback_save() {
  std::vector<u8> blob(RtlRollbackSnapshotBound());
  size_t n = RtlRollbackSaveToMemory(blob.data(), blob.size());
  EXPECT_GT(n, 0u);
  blob.resize(n);
  return blob;
}

}  // namespace

using RollbackTest = StateFixture;

TEST_F(RollbackTest, RollbackBlobLayoutAndGameRecord) {
  run_frames(10);
  std::vector<u8> blob = rollback_save();
  size_t n = RtlSaveSnapshotToMemory(nullptr, 0);
  ASSERT_EQ(blob.size(), n + 12 + 4 + kExecStateSize);
  EXPECT_EQ(le32(&blob[n + 12]), 12u);
  EXPECT_EQ(memcmp(&blob[blob.size() - kExecStateSize], "RBRS", 4), 0);
  EXPECT_EQ(le32(&blob[blob.size() - kExecStateSize + 4]), 7u);
  EXPECT_EQ(RtlRollbackSnapshotBound(), 1067148u + 12u);

  // Without the game's record slots: u32 0 before the record, no game call.
  game.exec_state_save = nullptr;
  std::vector<u8> plain = rollback_save();
  ASSERT_EQ(plain.size(), n + 4 + kExecStateSize);
  EXPECT_EQ(le32(&plain[n]), 0u);
  state_test::g_exec_load_calls = 0;
  EXPECT_TRUE(RtlRollbackLoadFromMemory(plain.data(), plain.size()));
  EXPECT_EQ(state_test::g_exec_load_calls, 0);

  // A game record nobody can read is refused before anything changes.
  game.exec_state_load = nullptr;
  std::vector<u8> before = full_state();
  EXPECT_FALSE(RtlRollbackLoadFromMemory(blob.data(), blob.size()));
  EXPECT_EQ(full_state(), before);
}

TEST_F(RollbackTest, RollbackRestoresMidFrameExecutionExactly) {
  run_frames(45);
  std::vector<u8> blob = rollback_save();
  std::vector<u8> start = full_state();
  run_frames(20);
  std::vector<u8> straight = full_state();
  std::vector<u8> ram(g_ram, g_ram + sizeof(g_ram));

  u64 gen = RtlStateGeneration();
  ASSERT_TRUE(RtlRollbackLoadFromMemory(blob.data(), blob.size()));
  ASSERT_TRUE(RtlRollbackLoadFromMemory(blob.data(), blob.size()));
  EXPECT_EQ(RtlStateGeneration(), gen);  // rollback loads are not new generations
  EXPECT_EQ(full_state(), start);
  run_frames(20);
  EXPECT_EQ(std::vector<u8>(g_ram, g_ram + sizeof(g_ram)), ram);
  EXPECT_EQ(full_state(), straight);
}

TEST_F(RollbackTest, VersionSixRecordsAndBadLengths) {
  run_frames(12);
  std::vector<u8> blob = rollback_save();
  // A trailing record of version 6 is refused by rollback loads.
  std::vector<u8> v6 = blob;
  set_le32(&v6[v6.size() - kExecStateSize + 4], 6);
  std::vector<u8> before = full_state();
  EXPECT_FALSE(RtlRollbackLoadFromMemory(v6.data(), v6.size()));
  EXPECT_EQ(full_state(), before);

  // A version 6 record in a stream is accepted and leaves the frame clock alone.
  static ExecutionStateRecord rec;
  exec_state_gather(&rec);
  set_le32(rec.bytes + 4, 6);
  std::vector<u8> stream(4 + kExecStateSizeV6);
  set_le32(stream.data(), (u32)kExecStateSizeV6);
  memcpy(&stream[4], rec.bytes, kExecStateSizeV6);
  SaveLoadMem s;
  state_stream_mem_init(&s, stream.data(), stream.size(), 0, false);
  ASSERT_TRUE(RtlLoadExecutionState(&s.head));
  u64 clock[4];
  for (int i = 0; i < 4; i++) clock[i] = g_apu_frame_clock[i] = 1000 + i;
  g_cpu.A ^= 0x5A5A;
  u16 saved_a = (u16)(g_cpu.A ^ 0x5A5A);
  RtlApplyExecutionState();
  EXPECT_EQ(g_cpu.A, saved_a);
  for (int i = 0; i < 4; i++) EXPECT_EQ(g_apu_frame_clock[i], clock[i]);

  // Any other length: false, and applying does nothing.
  set_le32(stream.data(), 1234);
  state_stream_mem_init(&s, stream.data(), stream.size(), 0, false);
  EXPECT_FALSE(RtlLoadExecutionState(&s.head));
  g_cpu.A ^= 0x1111;
  u16 a = g_cpu.A;
  RtlApplyExecutionState();
  EXPECT_EQ(g_cpu.A, a);
}

TEST_F(RollbackTest, RecordFlagsAreMaskedOnApply) {
  run_frames(3);
  static ExecutionStateRecord rec;
  exec_state_gather(&rec);
  EXPECT_EQ(memcmp(rec.bytes + kExecOffCpuRam, "\0\0\0\0\0\0\0\0", 8), 0);  // WRAM pointer written as zero
  for (size_t f = 14; f <= 22; f++) rec.bytes[kExecOffCpuState + f] = 0xFF;  // m..d
  rec.bytes[kExecOffMemsel] = 0xFE;
  exec_state_apply(&rec, false);
  EXPECT_EQ(g_cpu.m, 1);
  EXPECT_EQ(g_cpu.x, 1);
  EXPECT_EQ(g_cpu.e, 1);
  EXPECT_EQ(g_cpu.d, 1);
  EXPECT_EQ(g_cpu.ram, g_ram);
}

// A CPU stopped by STP stays stopped across a record round trip; the byte
// sits where the record once kept the WRAM pointer.
TEST_F(RollbackTest, StoppedCpuTravelsInTheRecord) {
  run_frames(1);
  static ExecutionStateRecord rec;
  g_cpu.stopped = 1;
  exec_state_gather(&rec);
  EXPECT_EQ(rec.bytes[kExecOffCpuRam], 1);
  g_cpu.stopped = 0;
  rec.bytes[kExecOffCpuRam] = 0xFF;
  exec_state_apply(&rec, false);
  EXPECT_EQ(g_cpu.stopped, 1);
  rec.bytes[kExecOffCpuRam] = 0;
  exec_state_apply(&rec, false);
  EXPECT_EQ(g_cpu.stopped, 0);
}

TEST(RollbackHashedBytes, CountsAllButTheTrailingRecord) {
  EXPECT_EQ(RtlNetplaySnapshotHashedBytes(18567), 0u);
  EXPECT_EQ(RtlNetplaySnapshotHashedBytes(400000), 381432u);
}

TEST_F(RollbackTest, NetplaySnapshotsCarryABlankAudioRing) {
  run_frames(30);
  std::vector<u8> ring = dsp_ring();
  std::vector<u8> blob(RtlRollbackSnapshotBound());
  size_t n = RtlNetplaySnapshotToMemory(blob.data(), blob.size());
  ASSERT_GT(n, 0u);
  EXPECT_EQ(dsp_ring(), ring);  // the live ring is back
  ASSERT_TRUE(RtlRollbackLoadFromMemory(blob.data(), n));
  EXPECT_EQ(dsp_ring(), ring);  // rollback loads keep the live ring
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(blob.data(), RtlSaveSnapshotToMemory(nullptr, 0)));
  EXPECT_EQ(dsp_output_ring_write(snes->apu->dsp), 0u);  // the snapshot itself holds an empty ring
}

// The audio thread plays on from the live ring while a netplay snapshot or a
// blanked state file is taken: it never finds the ring emptied for the
// snapshot's sake.
TEST_F(RollbackTest, TheAudioThreadNeverSeesTheRingBlankedForASnapshot) {
  run_frames(30);
  const u32 queued = RtlAudioQueuedFrames();
  ASSERT_GT(queued, 0u);
  std::atomic<bool> done{false};
  std::atomic<u32> fewest{queued};
  std::thread listener([&] {
    while (!done.load()) {
      const u32 now = RtlAudioQueuedFrames();
      if (now < fewest.load()) fewest.store(now);
    }
  });
  std::vector<u8> blob(RtlRollbackSnapshotBound());
  state_test::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir / "blanked.sav";
  for (int i = 0; i < 40; i++) {
    ASSERT_GT(RtlNetplaySnapshotToMemory(blob.data(), blob.size()), 0u);
    ASSERT_TRUE(RtlSaveSnapshotRingBlanked(path.c_str()));
  }
  done.store(true);
  listener.join();
  EXPECT_EQ(fewest.load(), queued);
  ASSERT_TRUE(RtlLoadSnapshot(path.c_str()));
  EXPECT_EQ(dsp_output_ring_write(snes->apu->dsp), 0u);  // the file holds an empty ring
}

namespace {
int g_backlog_asks;
u32 count_backlog_asks() {
  g_backlog_asks++;
  return 0;
}
}  // namespace

// A rollback is no jump in the game: the ring the audio thread has played on
// (past the moment the rollback was saved) stays as it is, the stream plays
// on without a restart, and nothing waits for the ring in the middle of it.
TEST_F(RollbackTest, RollbackLeavesTheSoundPlayingOn) {
  RtlSetAudioOutputRate(32040);
  Dsp* dsp = snes->apu->dsp;
  std::vector<i16> block(2 * 534);
  run_frames(8);
  RtlRenderAudio(block.data(), 534, 2);  // the reset's fade-out
  RtlRenderAudio(block.data(), 534, 2);  // the stream starts
  std::vector<u8> blob = rollback_save();
  RtlRenderAudio(block.data(), 534, 2);
  const std::vector<u8> played_on = dsp_ring();

  rtl_apu_set_producer(true);
  audio_lock_set_backlog_fn(count_backlog_asks);
  g_backlog_asks = 0;
  const bool loaded = RtlRollbackLoadFromMemory(blob.data(), blob.size());
  const int asks = g_backlog_asks;
  const bool producing = rtl_apu_producer();
  rtl_apu_set_producer(false);
  rtl_audio_output_install_backlog();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(asks, 0) << "the producer was held back for the ring inside the rollback";
  EXPECT_TRUE(producing);
  EXPECT_EQ(dsp_ring(), played_on);

  const u32 read = dsp->ringRead;
  RtlRenderAudio(block.data(), 534, 2);
  // A block's worth, within the rate control's half a percent.
  EXPECT_NEAR((double)(dsp->ringRead - read), 534.0, 3.0) << "the block after the rollback did not play the ring";
}

namespace {
int g_captures[2];
void count_capture(void*, int present) { g_captures[present ? 1 : 0]++; }
}  // namespace

// Run-ahead changes what is shown, never what the game does: WRAM and the
// S-DSP output over a few hundred frames equal those of a plain run.
TEST_F(RollbackTest, RunAheadTwoMatchesAPlainRun) {
  const int kFrames = 240;
  std::vector<u8> start = rollback_save();
  std::vector<std::vector<u8>> plain_ram, plain_ring;
  for (int f = 0; f < kFrames; f++) {
    RtlRunFrame(state_test::scripted_pads(snes_frame_counter));
    if (f % 40 == 39) {
      plain_ram.emplace_back(g_ram, g_ram + sizeof(g_ram));
      plain_ring.push_back(dsp_ring());
    }
  }
  ASSERT_NE(g_ram[0x10], 0) << "the test ROM's NMI handler never ran";
  const std::vector<u8>& last_ring = plain_ring.back();
  ASSERT_TRUE(std::any_of(last_ring.begin(), last_ring.begin() + 32768, [](u8 b) { return b != 0; }))
      << "the test ROM's sound program produced no output";

  ASSERT_TRUE(RtlRollbackLoadFromMemory(start.data(), start.size()));
  snes_runahead_set_capture(count_capture, nullptr);
  snes_runahead_set_frames(2);
  g_captures[0] = g_captures[1] = 0;
  size_t k = 0;
  for (int f = 0; f < kFrames; f++) {
    u32 counter = snes_frame_counter;
    ASSERT_EQ(snes_runahead_run_frame(state_test::scripted_pads(snes_frame_counter)), 1);
    ASSERT_EQ(snes_frame_counter, counter + 1);
    if (f % 40 == 39) {
      EXPECT_EQ(std::vector<u8>(g_ram, g_ram + sizeof(g_ram)), plain_ram[k]) << "frame " << f;
      EXPECT_EQ(dsp_ring(), plain_ring[k]) << "frame " << f;
      k++;
    }
  }
  EXPECT_EQ(g_captures[0], kFrames);
  EXPECT_EQ(g_captures[1], kFrames);
  EXPECT_EQ(snes_runahead_frames(), 2);
  snes_runahead_set_frames(0);
  EXPECT_EQ(snes_runahead_run_frame(0), 0);
  snes_runahead_set_capture(nullptr, nullptr);
  snes_runahead_shutdown();
}

TEST_F(RollbackTest, RunAheadSettingsClampAndNeedACapture) {
  snes_runahead_set_frames(9);
  EXPECT_EQ(snes_runahead_frames(), 4);
  snes_runahead_set_frames(-3);
  EXPECT_EQ(snes_runahead_frames(), 0);
  setenv("VELMORA_RUNAHEAD", "3", 1);
  snes_runahead_configure();
  unsetenv("VELMORA_RUNAHEAD");
  EXPECT_EQ(snes_runahead_frames(), 3);
  EXPECT_TRUE(snes_runahead_active());
  snes_runahead_set_capture(nullptr, nullptr);
  u32 counter = snes_frame_counter;
  EXPECT_EQ(snes_runahead_run_frame(0), 0);  // no capture: off, caller runs the frame
  EXPECT_EQ(snes_runahead_frames(), 0);
  EXPECT_EQ(snes_frame_counter, counter);
}

// A rollback whose game record the game refuses is refused before anything is
// loaded: no closing steps of a load run (the game hears of no load) and the
// state is unchanged. A machine part that fails puts the game's record back.
TEST_F(RollbackTest, RefusedGameRecordHasNoSideEffects) {
  run_frames(9);
  std::vector<u8> blob = rollback_save();
  size_t n = RtlSaveSnapshotToMemory(nullptr, 0);
  run_frames(4);
  std::vector<u8> bad_record = blob;
  bad_record[n] ^= 0xFF;  // the driver record's tag
  std::vector<u8> bad_machine = blob;
  bad_machine[n - kExecStateSize - 4 + 1] ^= 0x10;  // the snapshot's execution record length
  // A trailing record whose APU clock is one cycle off the machine's: only
  // the loaded machine shows that, so the refusal comes after the load.
  std::vector<u8> bad_clock = blob;
  u8* schedule = bad_clock.data() + bad_clock.size() - kExecStateSize + kExecOffApuSchedule;
  ASSERT_NE(schedule[offsetof(ApuPortSchedule, mappingValid)], 0);
  schedule[offsetof(ApuPortSchedule, apuCycle)] += 1;
  for (const std::vector<u8>* b : {&bad_record, &bad_machine, &bad_clock}) {
    SCOPED_TRACE(b == &bad_record ? "game record refused" : b == &bad_machine ? "machine part refused" : "clock refused");
    std::vector<u8> before = full_state();
    FrameDriverResume resume_before, resume_after;
    snes_beam_frame_driver_get_resume(&resume_before);
    state_test::g_loaded_calls = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RtlRollbackLoadFromMemory(b->data(), b->size()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(state_test::g_loaded_calls, 0);
    EXPECT_EQ(full_state(), before);
    snes_beam_frame_driver_get_resume(&resume_after);
    EXPECT_EQ(resume_after.resume_pc, resume_before.resume_pc);
  }
  EXPECT_TRUE(RtlRollbackLoadFromMemory(blob.data(), blob.size()));
}
