// A console reset in the middle of play, and the states taken after it.
#include "runtime/core/audio/audio_out.h"
#include "state_fixture.h"

namespace {

constexpr u64 kApuCyclesPerFrame = 17088;

// The game's frame count (the test ROM counts frames in its NMI handler, which
// it turns on only once its sound program is uploaded).
u16 game_frames() { return (u16)(g_ram[0x10] | g_ram[0x11] << 8); }

size_t find(const std::vector<u8>& image, const char* tag) {
  for (size_t i = 0; i + 4 <= image.size(); i++)
    if (memcmp(&image[i], tag, 4) == 0) return i;
  return SIZE_MAX;
}

class ResetStateTest : public StateFixture {
 protected:
  void TearDown() override {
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

// After a reset the guest's time line on the sound CPU starts again with the
// frame counter: the sound CPU runs from the reset on (the game uploads its
// sound program again and boots), and the states and rollback snapshots taken
// after the reset load and run on as the unbroken game does, under either
// frame timing. The reset comes after a stretch of play far longer than the
// slack the execution record's clock check allows.
TEST_F(ResetStateTest, StatesTakenAfterAResetLoadUnderEitherFrameTiming) {
  const struct {
    const char* what;
    u8 extended;
  } cases[] = {{"plain frame timing", 0}, {"extended frame timing", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_extended_frame_timing = c.extended;
    RtlReset(0);
    run_frames(150);
    ASSERT_GT(game_frames(), 100);
    RtlReset(1);
    run_frames(40);
    EXPECT_GE(snes->apu->apuCycle, 40 * kApuCyclesPerFrame) << "the sound CPU stood still after the reset";
    EXPECT_GT(game_frames(), 0) << "the game did not boot again";
    EXPECT_LT(game_frames(), 40);

    const std::vector<u8> image = snapshot();
    const std::vector<u8> blob = rollback();
    const std::vector<u8> saved = full_state();
    run_frames(20);
    const std::vector<u8> straight = full_state();

    ASSERT_TRUE(RtlLoadSnapshotFromMemory(image.data(), image.size())) << RtlSnapshotRefusedBecause();
    EXPECT_EQ(full_state(), saved);
    run_frames(20);
    EXPECT_EQ(full_state(), straight);

    ASSERT_TRUE(RtlRollbackLoadFromMemory(blob.data(), blob.size()));
    EXPECT_EQ(full_state(), saved);
    run_frames(20);
    EXPECT_EQ(full_state(), straight);
  }
}

// A state of this ROM whose clocks do not belong together is refused with a
// reason the host can show; a damaged one, or another ROM's, without one; and
// the next load forgets the reason.
TEST_F(ResetStateTest, AStateRefusedForItsClocksSaysSo) {
  run_frames(30);
  const std::vector<u8> good = snapshot();
  std::vector<u8> bad = good;
  const size_t rec = find(bad, "RBRS");
  ASSERT_NE(rec, SIZE_MAX);
  // The machine's master clock far behind the CPU's.
  memset(&bad[rec + kExecOffMasterClock], 0, 8);
  const std::vector<u8> truncated(good.begin(), good.begin() + good.size() / 2);

  const std::vector<u8> before = full_state();
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(bad.data(), bad.size()));
  ASSERT_NE(RtlSnapshotRefusedBecause(), nullptr);
  EXPECT_STREQ(RtlSnapshotRefusedBecause(), "its clocks disagree");
  EXPECT_EQ(RtlSnapshotRefusedAs(), nullptr);
  EXPECT_EQ(full_state(), before);

  EXPECT_FALSE(RtlLoadSnapshotFromMemory(truncated.data(), truncated.size()));
  EXPECT_EQ(RtlSnapshotRefusedBecause(), nullptr);

  EXPECT_FALSE(RtlLoadSnapshotFromMemory(bad.data(), bad.size()));
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(good.data(), good.size()));
  EXPECT_EQ(RtlSnapshotRefusedBecause(), nullptr);
}
