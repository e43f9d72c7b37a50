// States of a game whose frames last several nominal frames: the GSU plots a
// whole screen and the 65816 copies the GSU RAM out with a general DMA of
// about six frames before it waits for the next vblank. Under the extended
// frame timing each such frame records its real length as its APU period.
#include <algorithm>
#include <map>

#include "runtime/core/audio/audio_out.h"
#include "runtime/core/state/exec_state.h"
#include "runtime/core/state/rewind.h"
#include "runtime/core/state/runahead.h"
#include "state_fixture.h"

namespace {

constexpr u64 kApuCyclesPerFrame = 17088;

u64 get_le64(const u8* p) {
  u64 v = 0;
  for (int i = 0; i < 8; i++) v |= (u64)p[i] << (8 * i);
  return v;
}
void set_le64(u8* p, u64 v) {
  for (int i = 0; i < 8; i++) p[i] = (u8)(v >> (8 * i));
}

int g_captures;
void count_capture(void*, int) { g_captures++; }

class LongFrameStateTest : public StateFixture {
 protected:
  void SetUp() override {
    rom = state_test::read_file(state_test::rom_dir() + "/gsu_long_frames.sfc");
    if (rom.empty()) GTEST_SKIP() << "test ROM gsu_long_frames.sfc not built";
    snes = beam_machine::start(rom, &game);
    ASSERT_NE(snes, nullptr);
    g_extended_frame_timing = 1;
    run_frames(8);
    // The fixture's point: the frames just run were several frames long.
    ASSERT_GT(RtlLastFramePeriods(), 4.0);
  }
  void TearDown() override {
    snes_rewind_shutdown();
    snes_rewind_set_defaults(1, 60, 6);
    g_extended_frame_timing = 0;  // once on it stays on: later tests start without it
    StateFixture::TearDown();
  }
  std::vector<u8> rollback() {
    std::vector<u8> blob(RtlRollbackSnapshotBound());
    blob.resize(RtlRollbackSaveToMemory(blob.data(), blob.size()));
    EXPECT_FALSE(blob.empty());
    return blob;
  }
};

}  // namespace

// A snapshot, a rollback snapshot and the execution record in a stream, each
// taken after a long frame, load and run on as the unbroken game does; so
// does a run with run-ahead on, whose every rollback lands a long frame back.
TEST_F(LongFrameStateTest, StatesTakenAfterLongFramesLoadAndRunOnUnbroken) {
  const std::vector<u8> image = snapshot();
  const std::vector<u8> blob = rollback();
  const std::vector<u8> saved = full_state();
  std::vector<std::vector<u8>> straight;
  for (int i = 0; i < 4; i++) {
    run_frames(2);
    straight.push_back(full_state());
  }
  ASSERT_NE(straight.front(), saved) << "the game stood still";

  ASSERT_TRUE(RtlLoadSnapshotFromMemory(image.data(), image.size())) << RtlSnapshotRefusedBecause();
  EXPECT_EQ(full_state(), saved);
  run_frames(2);
  EXPECT_EQ(full_state(), straight[0]) << "after the snapshot load";

  ASSERT_TRUE(RtlRollbackLoadFromMemory(blob.data(), blob.size()));
  EXPECT_EQ(full_state(), saved);
  run_frames(2);
  EXPECT_EQ(full_state(), straight[0]) << "after the rollback load";

  static ExecutionStateRecord rec;
  ASSERT_TRUE(RtlRollbackLoadFromMemory(blob.data(), blob.size()));
  exec_state_gather(&rec);
  std::vector<u8> stream(4 + kExecStateSize);
  stream[0] = (u8)kExecStateSize;
  stream[1] = (u8)(kExecStateSize >> 8);
  memcpy(&stream[4], rec.bytes, kExecStateSize);
  SaveLoadMem s;
  state_stream_mem_init(&s, stream.data(), stream.size(), 0, false);
  EXPECT_TRUE(RtlLoadExecutionState(&s.head)) << "the stream's execution record";
  RtlApplyExecutionState();

  snes_runahead_set_capture(count_capture, nullptr);
  snes_runahead_set_frames(2);
  g_captures = 0;
  testing::internal::CaptureStderr();
  for (size_t i = 0; i < straight.size(); i++) {
    for (int f = 0; f < 2; f++) ASSERT_EQ(snes_runahead_run_frame(state_test::scripted_pads(snes_frame_counter)), 1);
    EXPECT_EQ(full_state(), straight[i]) << "run-ahead, frame " << 2 * (i + 1);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find("FAILED"), std::string::npos) << said;
  EXPECT_EQ(snes_runahead_frames(), 2);
  EXPECT_EQ(g_captures, 2 * 2 * (int)straight.size());
  snes_runahead_set_frames(0);
  snes_runahead_set_capture(nullptr, nullptr);
  snes_runahead_shutdown();
}

// The rewind strip, a snapshot every second frame, takes the player back
// over long frames: the game resumes there as the straight run went on.
TEST_F(LongFrameStateTest, TheRewindStripResumesWhereTheStraightRunWas) {
  snes_rewind_shutdown();
  snes_rewind_set_defaults(1, 8, 2);
  snes_rewind_configure();
  std::map<u32, std::vector<u8>> straight;
  static u32 picture[256 * 224];
  for (int i = 0; i < 12; i++) {
    RtlRunFrame(state_test::scripted_pads(snes_frame_counter));
    snes_rewind_note_framebuffer(picture, 256, 224);
    snes_rewind_note_frame();
    straight[snes_frame_counter] = full_state();
  }
  const u32 last = snes_frame_counter;
  ASSERT_TRUE(snes_rewind_open());
  snes_rewind_step(-1);
  snes_rewind_step(-1);
  testing::internal::CaptureStderr();
  snes_rewind_commit();
  const std::string said = testing::internal::GetCapturedStderr();
  const u32 resumed_at = snes_frame_counter;
  ASSERT_LT(resumed_at, last) << said;
  ASSERT_EQ(straight.count(resumed_at), 1u);
  EXPECT_EQ(full_state(), straight[resumed_at]);
  run_frames(2);
  EXPECT_EQ(full_state(), straight[resumed_at + 2]);
}

// The APU frame clock of a long frame's record still has to agree with
// itself and with the frame's start mark: a period below a frame, longer than
// the frame it closed, or not the distance of the two boundaries is refused.
TEST_F(LongFrameStateTest, FrameClocksThatContradictEachOtherAreRefused) {
  static ExecutionStateRecord good;
  exec_state_gather(&good);
  u8* const clock_at = good.bytes + kExecOffApuFrameClock;
  u64 clock[4];
  for (int i = 0; i < 4; i++) clock[i] = get_le64(clock_at + 8 * i);
  const u64 master = get_le64(good.bytes + kExecOffCpuState + 40);
  ASSERT_EQ(clock[2] - clock[1], clock[3]) << "the record is not one taken after a frame's boundary";
  ASSERT_GT(clock[3], 4 * kApuCyclesPerFrame);
  ASSERT_GE(master, clock[0]);
  const u64 length = (master - clock[0]) * kApuCyclesPerFrame / kSnesClocksPerFrame;

  const struct {
    const char* what;
    u64 start, previous, last, period;
    bool refused;
  } cases[] = {
      {"as the frame driver left it", clock[0], clock[1], clock[2], clock[3], false},
      {"taken as the next frame opens", master, clock[2], clock[2], clock[3], false},
      {"a period below a frame", clock[0], clock[2] - 17087, clock[2], 17087, true},
      {"a period longer than its frame", clock[0], clock[2] - length - 64, clock[2], length + 64, true},
      {"a frame that started later", clock[0] + kSnesClocksPerFrame, clock[1], clock[2], clock[3], true},
      {"boundaries a cycle further apart than the period", clock[0], clock[1] - 1, clock[2], clock[3], true},
      {"a boundary without a period", clock[0], clock[1], clock[2], 0, true},
      {"a period longer than the time line", clock[0], clock[2], clock[2], clock[2] + 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    static ExecutionStateRecord rec;
    rec = good;
    const u64 values[4] = {c.start, c.previous, c.last, c.period};
    for (int i = 0; i < 4; i++) set_le64(rec.bytes + kExecOffApuFrameClock + 8 * i, values[i]);
    const char* fault = exec_state_clock_fault(rec.bytes, kExecStateSize, true, snes->apu->cycleCount);
    EXPECT_EQ(fault != nullptr, c.refused) << (fault ? fault : "accepted");
  }
}
