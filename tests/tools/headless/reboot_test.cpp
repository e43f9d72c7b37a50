// A program booted after another in the same process runs exactly as it did
// before that other one ran: the same CPU clock, work RAM and picture after
// every frame. Each case boots B, then A, then B again and compares the two
// runs of B, so nothing A leaves behind (ROM speed, bus and read caches,
// HDMA latches, clocks) may reach the second boot. A hard reset likewise
// starts the program over as its power-on did.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 40;

struct FrameRecord {
  u64 master;
  u64 wram_hash;
  u64 picture_hash;
};

u64 fnv1a(const void* data, size_t size) {
  const u8* p = static_cast<const u8*>(data);
  u64 h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// Runs the booted machine for `frames` frames; clocks count from the clock at
// the start.
std::vector<FrameRecord> record_frames(int frames) {
  std::vector<FrameRecord> records;
  std::vector<u32> picture(256 * 224);
  u64 start = g_cpu.master;
  for (int f = 0; f < frames; f++) {
    RtlRunFrame(0);
    headless_draw_frame(picture.data());
    records.push_back({g_cpu.master - start, fnv1a(g_ram, 0x20000), fnv1a(picture.data(), picture.size() * 4)});
  }
  return records;
}

std::vector<FrameRecord> run(const fs::path& rom, int frames) {
  std::string error;
  bool booted = headless_boot_file(rom.string().c_str(), &error);
  EXPECT_TRUE(booted) << error;
  if (!booted) return {};
  std::vector<FrameRecord> records = record_frames(frames);
  rtl_machine_destroy();
  return records;
}

void expect_same_frames(const std::vector<FrameRecord>& first, const std::vector<FrameRecord>& second,
                        const std::string& what) {
  ASSERT_EQ(first.size(), (size_t)kFrames);
  ASSERT_EQ(second.size(), (size_t)kFrames);
  for (int f = 0; f < kFrames; f++) {
    SCOPED_TRACE(what + ", frame " + std::to_string(f + 1));
    EXPECT_EQ(first[f].master, second[f].master);
    EXPECT_EQ(first[f].wram_hash, second[f].wram_hash);
    EXPECT_EQ(first[f].picture_hash, second[f].picture_hash);
    if (::testing::Test::HasFailure()) return;
  }
}

void expect_same_second_boot(const fs::path& a, const fs::path& b) {
  std::vector<FrameRecord> first = run(b, kFrames);
  run(a, kFrames);
  std::vector<FrameRecord> second = run(b, kFrames);
  expect_same_frames(first, second, b.filename().string() + " after " + a.filename().string());
}

struct Pair {
  const char* a;
  const char* b;
};

}  // namespace

TEST(SecondBoot, TestProgramsRunAsOnTheirFirstBoot) {
  const Pair pairs[] = {
      {"bench_game.sfc", "hdma_stall.sfc"},
      {"hdma_stall.sfc", "irq_wake.sfc"},
      {"raster_hblank.sfc", "dma_transfer.sfc"},
      {"memsel_speed.sfc", "memsel_speed.sfc"},  // leaves fast ROM access on
  };
  fs::path dir = VELMORA_TEST_ROM_DIR;
  for (const Pair& p : pairs) expect_same_second_boot(dir / p.a, dir / p.b);
}

TEST(SecondBoot, PublicRasterProgramsRunAsOnTheirFirstBoot) {
  fs::path dir = fs::path(VELMORA_SHARED_DIR) / "testdata" / "undisbeliever-inidisp";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "test data not found: " << dir;
  const Pair pairs[] = {
      {"hdma-2100-glitch.sfc", "hdmaen_latch_test_2.sfc"},
      {"hdmaen_latch_test_2.sfc", "hdmaen_latch_test_2.sfc"},
      {"scpu-a-dma-bug-1.sfc", "inidisp_brightness_delay.sfc"},
  };
  for (const Pair& p : pairs) expect_same_second_boot(dir / p.a, dir / p.b);
}

// A hard reset during play starts the program over as the power-on did, from
// wherever the clock stands: the same clocks from there, work RAM and picture.
TEST(SecondBoot, HardResetRunsAsThePowerOn) {
  for (const char* name : {"memsel_speed.sfc", "hdma_stall.sfc"}) {
    std::string error;
    ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/" + name).c_str(), &error)) << error;
    std::vector<FrameRecord> first = record_frames(kFrames);
    for (int f = 0; f < 7; f++) RtlRunFrame(0);  // the reset comes at another point of the frame count
    RtlReset(1);
    std::vector<FrameRecord> second = record_frames(kFrames);
    rtl_machine_destroy();
    expect_same_frames(first, second, std::string(name) + " after a hard reset");
  }
}
