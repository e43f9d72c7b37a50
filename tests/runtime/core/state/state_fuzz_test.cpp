// Damaged states never freeze the program: bit flips in the clocks and the APU
// port schedule of the execution record, and in the APU's machine blocks.
// Every image is either refused with nothing changed, or runs the next frames
// within a fixed bound of emulated work.
//
// VELMORA_TEST_STATE_FUZZ_FULL=1 flips a bit at every offset of the execution
// record and the APU blocks (a run of some minutes, done by hand);
// VELMORA_TEST_STATE_FUZZ_SHARD=k/n takes every n-th of those offsets from k.
#include <algorithm>
#include <cstdlib>

#include "runtime/core/bridge/interp_bridge.h"
#include "state_fixture.h"

namespace {

constexpr size_t kOffApu = 8 + 24;
constexpr size_t kApuTail = kOffApu + 0x10000;      // APU registers, then the S-DSP and SPC700 blocks
constexpr size_t kApuEnd = kOffApu + 65584 + 33664 + 15;

constexpr u64 kMaxStepsPerFrame = 400000;
constexpr u64 kMaxMachineClocksPerFrame = 16ull * kSnesClocksPerFrame;
constexpr u64 kMaxApuCyclesPerFrame = 64ull * 17088;

u32 le_u32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

}  // namespace

class StateFuzzTest : public StateFixture {
 protected:
  std::vector<u8> image;
  size_t exec_at = 0;  // offset of the execution record in `image`
  int refused = 0, accepted = 0;

  void SetUp() override {
    StateFixture::SetUp();
    if (IsSkipped()) return;
    run_frames(25);
    image = snapshot();
    exec_at = image.size() - kExecStateSize;
    ASSERT_EQ(memcmp(&image[exec_at], "RBRS", 4), 0);
    run_frames(3);
  }

  // Loads a damaged image: refused leaves everything as it was; accepted must
  // run `frames` frames within the bounds. Then the good state comes back.
  void try_image(const std::vector<u8>& bad, int frames) {
    std::vector<u8> before = full_state();
    testing::internal::CaptureStderr();
    bool ok = RtlLoadSnapshotFromMemory(bad.data(), bad.size());
    if (!ok) {
      testing::internal::GetCapturedStderr();
      refused++;
      EXPECT_EQ(full_state(), before);
      return;
    }
    accepted++;
    u64 worst_steps = 0, worst_clocks = 0, worst_apu = 0;
    for (int f = 0; f < frames; f++) {
      u64 steps = g_interp_bridge_steps, clock = snes->masterClock, apu = snes->apu->apuCycle;
      RtlRunFrame(state_test::scripted_pads(snes_frame_counter));
      worst_steps = std::max(worst_steps, g_interp_bridge_steps - steps);
      worst_clocks = std::max(worst_clocks, snes->masterClock - clock);
      worst_apu = std::max(worst_apu, snes->apu->apuCycle - apu);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_LE(worst_steps, kMaxStepsPerFrame);
    EXPECT_LE(worst_clocks, kMaxMachineClocksPerFrame);
    EXPECT_LE(worst_apu, kMaxApuCyclesPerFrame);
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(image.data(), image.size()));
  }

  std::vector<u8> flipped(size_t offset, int bit) {
    std::vector<u8> bad = image;
    bad[offset] ^= (u8)(1u << bit);
    return bad;
  }
};

// Each clock of the record, and each field of the APU port schedule, with
// low, middle and high bits flipped.
TEST_F(StateFuzzTest, FlippedClocksAreRefusedOrHarmless) {
  struct Field {
    const char* name;
    size_t offset, size;
  } fields[] = {
      {"cycles", 0x28, 8},          {"master", 0x30, 8},         {"bus_master", 0x38, 8},
      {"queueRead", 0x4040, 4},     {"queueWrite", 0x4044, 4},   {"apuCycle", 0x4048, 8},
      {"guestAnchor", 0x4050, 8},   {"apuAnchor", 0x4058, 8},    {"lastGuestCycle", 0x4060, 8},
      {"lastTarget", 0x4068, 8},    {"mappingValid", 0x4070, 1}, {"masterClock", 0x4078, 8},
      {"apu pace", 0x4080, 8},      {"last sync", 0x4088, 16},   {"frame start", 0x4098, 8},
      {"frame counter", 0x40A8, 4}, {"frame time valid", 0x40AC, 1}, {"refresh", 0x44B8, 16},
      {"APU frame clock", 0x4868, 32},
  };
  for (const Field& f : fields) {
    for (int bit : {0, 21, 41, 63}) {
      if ((size_t)bit >= f.size * 8) continue;
      SCOPED_TRACE(std::string(f.name) + " bit " + std::to_string(bit));
      try_image(flipped(exec_at + f.offset + bit / 8, bit % 8), 12);
    }
  }
  // The head of the port queue: the next write's due cycle pushed far ahead.
  const u32 head = le_u32(&image[exec_at + 0x4040]);
  for (int bit : {20, 40, 62}) {
    SCOPED_TRACE("queued write due cycle bit " + std::to_string(bit));
    size_t slot = exec_at + 0x40 + 16 * (head & kApuPortQueueMask);
    try_image(flipped(slot + bit / 8, bit % 8), 12);
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0);
}

// Random flips across the record and the APU's machine blocks (registers,
// S-DSP, SPC700); with VELMORA_TEST_STATE_FUZZ_FULL a flip at every offset.
TEST_F(StateFuzzTest, RandomFlipsInTheRecordAndTheApuBlocks) {
  const char* full = getenv("VELMORA_TEST_STATE_FUZZ_FULL");
  std::vector<size_t> offsets;
  if (full && *full == '1') {
    for (size_t i = 0; i < kExecStateSize; i++) offsets.push_back(exec_at + i);
    for (size_t i = kApuTail; i < kApuEnd; i++) offsets.push_back(i);
    unsigned k = 0, n = 1;
    const char* shard = getenv("VELMORA_TEST_STATE_FUZZ_SHARD");
    if (shard && sscanf(shard, "%u/%u", &k, &n) == 2 && n > 0) {
      std::vector<size_t> mine;
      for (size_t i = k; i < offsets.size(); i += n) mine.push_back(offsets[i]);
      offsets.swap(mine);
    }
  } else {
    u32 seed = 99;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 40; i++) offsets.push_back(exec_at + next() % 0x44D0);
    for (int i = 0; i < 40; i++) offsets.push_back(kApuTail + next() % (kApuEnd - kApuTail));
  }
  for (size_t at : offsets) {
    SCOPED_TRACE("offset " + std::to_string(at));
    try_image(flipped(at, (int)(at * 5 % 8)), full ? 20 : 8);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(accepted, 0);
}
