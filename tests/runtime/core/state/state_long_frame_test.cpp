// States of a game whose frames last several nominal frames: the GSU plots a
// whole screen and the 65816 copies the GSU RAM out with a general DMA of
// about six frames before it waits for the next vblank. Under the extended
// frame timing each such frame records its real length as its APU period.
#include <algorithm>
#include <map>

#include "base/audio_lock.h"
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
// itself and with the frame's start mark, and lie where the frame driver
// could have left it: a period below a frame, longer than the frame it
// closed or than any frame, not the distance of the two boundaries, a frame
// that starts after the CPU clock, a time line near 2^64 or a clock with no
// frame open is refused, whichever of its rules it meets first. Each such
// clock would have the sound CPU chase billions of cycles after the load.
TEST_F(LongFrameStateTest, FrameClocksNoFrameCouldLeaveAreRefused) {
  run_frames(4);  // the CPU clock past the 40 nominal frames of the long frame below
  static ExecutionStateRecord good;
  exec_state_gather(&good);
  u8* const clock_at = good.bytes + kExecOffApuFrameClock;
  u64 clock[4];
  for (int i = 0; i < 4; i++) clock[i] = get_le64(clock_at + 8 * i);
  const u64 master = get_le64(good.bytes + kExecOffCpuState + 40);
  ASSERT_EQ(clock[2] - clock[1], clock[3]) << "the record is not one taken after a frame's boundary";
  ASSERT_GT(clock[3], 4 * kApuCyclesPerFrame);
  ASSERT_GE(master, clock[0]);
  ASSERT_EQ(good.bytes[kExecOffFrameTimeValid], 1);
  const u64 length = (master - clock[0]) * kApuCyclesPerFrame / kSnesClocksPerFrame;
  const u64 kEnd = ~0ull;  // the last cycle before the time line wraps
  // A frame that ran far longer than the longest period (the start mark 40
  // nominal frames back), recorded as the driver records it: the longest.
  ASSERT_GT(master, 40ull * kSnesClocksPerFrame);
  const u64 long_ago = master - 40ull * kSnesClocksPerFrame;

  const struct {
    const char* what;
    u64 start, previous, last, period;
    bool refused;
    u8 open = 1;  // the frame-time flag: a frame has opened since the reset
    bool unmapped = false;  // the APU's schedule as a sound-program upload leaves it
  } cases[] = {
      {"as the frame driver left it", clock[0], clock[1], clock[2], clock[3], false},
      {"taken as the next frame opens", master, clock[2], clock[2], clock[3], false},
      {"a frame too long for its period, recorded as the longest", long_ago, clock[2] - kRtlApuFramePeriodMax,
       clock[2], kRtlApuFramePeriodMax, false},
      {"a reset's, before its first frame", 0, 0, 0, 0, false, 0},
      {"a period below a frame", clock[0], clock[2] - 17087, clock[2], 17087, true},
      {"a period longer than its frame", clock[0], clock[2] - length - 64, clock[2], length + 64, true},
      {"a period longer than any frame", long_ago, clock[2] - kRtlApuFramePeriodMax - 1, clock[2],
       kRtlApuFramePeriodMax + 1, true},
      {"a frame that started later", clock[0] + kSnesClocksPerFrame, clock[1], clock[2], clock[3], true},
      {"boundaries a cycle further apart than the period", clock[0], clock[1] - 1, clock[2], clock[3], true},
      {"a boundary without a period", clock[0], clock[1], clock[2], 0, true},
      {"a period longer than the time line", clock[0], clock[2], clock[2], clock[2] + 1, true},
      // A frame clock only the start of a crafted frame can reach: a start
      // after the CPU's clock, whatever the period and boundaries say.
      {"a start at 2^64 - 1 and a period of 2^32", kEnd, clock[2], clock[2] + (1ull << 32), 1ull << 32, true},
      {"a start after the CPU clock", master + 1, clock[2], clock[2], clock[3], true},
      {"a last boundary at 2^64 - 1", clock[0], kEnd - clock[3], kEnd, clock[3], true},
      {"as the frame driver left it, the APU unmapped", clock[0], clock[1], clock[2], clock[3], false, 1, true},
      {"a last boundary at 2^64 - 1, the APU unmapped", clock[0], kEnd - clock[3], kEnd, clock[3], true, 1, true},
      {"an open frame from a boundary near 2^64", master, kEnd - 5, kEnd - 5, clock[3], true},
      {"a frame clock with no frame open", clock[0], clock[1], clock[2], clock[3], true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    static ExecutionStateRecord rec;
    rec = good;
    const u64 values[4] = {c.start, c.previous, c.last, c.period};
    for (int i = 0; i < 4; i++) set_le64(rec.bytes + kExecOffApuFrameClock + 8 * i, values[i]);
    rec.bytes[kExecOffFrameTimeValid] = c.open;
    if (c.unmapped) {
      static ApuPortSchedule sched;
      memcpy(&sched, rec.bytes + kExecOffApuSchedule, sizeof sched);
      sched.mappingValid = 0;
      sched.queueRead = sched.queueWrite = 0;
      sched.guestAnchor = sched.apuAnchor = sched.lastGuestCycle = sched.lastTarget = 0;
      memcpy(rec.bytes + kExecOffApuSchedule, &sched, sizeof sched);
    }
    const char* fault = exec_state_clock_fault(rec.bytes, kExecStateSize, true, snes->apu->cycleCount);
    EXPECT_EQ(fault != nullptr, c.refused) << (fault ? fault : "accepted");
  }
}

// The APU's own clock and its schedule's marks, as the driver never leaves
// them, with or without a mapping from the guest's time line: each would
// have the sound CPU chase a clock it never reaches, or stop for good.
TEST_F(LongFrameStateTest, ApuSchedulesNoFrameCouldLeaveAreRefused) {
  static ExecutionStateRecord good;
  exec_state_gather(&good);
  static ApuPortSchedule sched;
  memcpy(&sched, good.bytes + kExecOffApuSchedule, sizeof sched);
  ASSERT_TRUE(sched.mappingValid);
  // Far along the time line, the low 32 bits of the APU clock kept so that
  // it still agrees with the machine's APU counter.
  const u64 far = (~0ull << 32) - (1ull << 32);
  const struct {
    const char* what;
    void (*edit)(ApuPortSchedule&, u64 far);
    bool refused;
  } cases[] = {
      {"as the frame driver left it", [](ApuPortSchedule&, u64) {}, false},
      {"without a mapping, as after a sound-program upload",
       [](ApuPortSchedule& s, u64) {
         s.mappingValid = 0;
         s.queueRead = s.queueWrite = 0;
         s.guestAnchor = s.apuAnchor = s.lastGuestCycle = s.lastTarget = 0;
       },
       false},
      {"every clock moved near 2^64 together",
       [](ApuPortSchedule& s, u64 far) {
         s.apuCycle += far;
         s.apuAnchor += far;
         s.lastTarget += far;
       },
       true},
      {"a guest mark near 2^64", [](ApuPortSchedule& s, u64 far) { s.lastGuestCycle += far; }, true},
      {"no mapping, and a last write due 2^32 cycles on",
       [](ApuPortSchedule& s, u64) {
         s.mappingValid = 0;
         s.lastTarget = s.apuCycle + (1ull << 32);
       },
       true},
      {"no mapping, and a queue past its size",
       [](ApuPortSchedule& s, u64) {
         s.mappingValid = 0;
         s.queueWrite = s.queueRead + kApuPortQueueSize + 1;
       },
       true},
      {"the guest's present mapped far past the APU's clock",
       [](ApuPortSchedule& s, u64) {
         s.guestAnchor = s.lastGuestCycle = 0;
         s.apuAnchor = s.lastTarget = s.apuCycle;
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    static ExecutionStateRecord rec;
    rec = good;
    static ApuPortSchedule edited;
    edited = sched;
    c.edit(edited, far);
    memcpy(rec.bytes + kExecOffApuSchedule, &edited, sizeof edited);
    const char* fault = exec_state_clock_fault(rec.bytes, kExecStateSize, true, snes->apu->cycleCount);
    EXPECT_EQ(fault != nullptr, c.refused) << (fault ? fault : "accepted");
  }
}

// Should the sound CPU stand far behind the guest after all, it is not let
// chase the guest a boundary's run at a time, the game all but stopped: a
// record applied without the load's checks ties it to where the next frame
// starts, and a frame whose boundary it does not reach lets go of what it
// still owes. Every frame after that reaches its boundary within the frame's
// own period, and the state the game saves then passes the checks.
TEST_F(LongFrameStateTest, AnApuFarBehindTheGuestIsTiedToItNotChased) {
  const struct {
    const char* what;
    void (*edit)(u8* rec);  // of the record applied, or null
    bool live;              // the live APU's mapping moved 2^32 cycles on
  } cases[] = {
      // The last boundary 2^32 cycles past where the APU stands.
      {"a record's frame clock 2^32 cycles ahead",
       [](u8* rec) {
         u8* clock = rec + kExecOffApuFrameClock;
         set_le64(clock + 16, get_le64(clock + 16) + (1ull << 32));
         set_le64(clock + 8, get_le64(clock + 16) - get_le64(clock + 24));
       },
       false},
      // The APU's clock left where it was, the guest's time line mapped
      // 2^32 cycles past it.
      {"a record's mapping 2^32 cycles ahead",
       [](u8* rec) {
         u8* anchor = rec + kExecOffApuSchedule + offsetof(ApuPortSchedule, apuAnchor);
         set_le64(anchor, get_le64(anchor) + (1ull << 32));
       },
       false},
      {"the live mapping 2^32 cycles ahead", nullptr, true},
  };
  const std::vector<u8> image = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(image.data(), image.size()));
    testing::internal::CaptureStderr();
    if (c.edit) {
      static ExecutionStateRecord rec;
      exec_state_gather(&rec);
      c.edit(rec.bytes);
      ASSERT_NE(exec_state_clock_fault(rec.bytes, kExecStateSize, true, snes->apu->cycleCount), nullptr);
      RtlApuLock();
      exec_state_apply(&rec, false);
      RtlApuUnlock();
    }
    if (c.live) {
      // The frame run then chases as far as its syncs' budgets take it and
      // does not reach its boundary.
      snes->apu->apuAnchor += 1ull << 32;
      RtlRunFrame(state_test::scripted_pads(snes_frame_counter));
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_NE(said.find("[apu] frame-boundary guest-clock sync timed out\n"), std::string::npos) << said;
      testing::internal::CaptureStderr();
    }
    for (int f = 0; f < 4; f++) {
      const u64 before = snes->apu->apuCycle;
      RtlRunFrame(state_test::scripted_pads(snes_frame_counter));
      const u64 ran = snes->apu->apuCycle - before;
      EXPECT_LE(ran, kRtlApuFrameLagMax + kRtlApuFramePeriodMax) << "frame " << f;
      EXPECT_EQ(apu_guestLag(snes->apu, g_apu_frame_clock[2]), 0u) << "frame " << f << " left the APU behind";
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("timed out"), std::string::npos) << said;
    if (!c.live) EXPECT_NE(said.find("[state] the APU stood "), std::string::npos) << said;
    static ExecutionStateRecord after;
    exec_state_gather(&after);
    const char* fault = exec_state_clock_fault(after.bytes, kExecStateSize, true, snes->apu->cycleCount);
    EXPECT_EQ(fault, nullptr) << fault;
  }
}
