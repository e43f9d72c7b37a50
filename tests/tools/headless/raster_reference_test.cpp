// Public raster timing programs (INIDISP, HDMA and DMA timing) run through the
// headless runner and compared with reference frames kept beside them in the
// shared test data. Frame phase may differ by a frame or two from the
// reference, so the closest of the frames around the reference frame counts.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 224;
constexpr int kReferenceFrame = 1200;
constexpr int kPhaseSlack = 2;
// A pixel differs when a channel is off by more than this (colour expansion
// and the reference's box filter round differently).
constexpr int kChannelSlack = 24;
constexpr double kMaxShare = 0.02;

fs::path data_dir() { return fs::path(VELMORA_SHARED_DIR) / "testdata" / "undisbeliever-inidisp"; }

// Share of pixels of `picture` that differ from the reference.
double differing_share(const std::vector<u32>& picture, const u8* want) {
  int differing = 0;
  for (int i = 0; i < kWidth * kHeight; i++) {
    u32 p = picture[i];
    int got[3] = {(int)(p >> 16 & 0xFF), (int)(p >> 8 & 0xFF), (int)(p & 0xFF)};
    for (int c = 0; c < 3; c++) {
      if (std::abs(got[c] - want[i * 3 + c]) > kChannelSlack) {
        differing++;
        break;
      }
    }
  }
  return (double)differing / (kWidth * kHeight);
}

// Writes the closest frame to the golden-actual folder of the build for viewing.
void write_actual(const std::string& name, const std::vector<u32>& picture) {
  std::vector<u8> rgb(picture.size() * 3);
  for (size_t i = 0; i < picture.size(); i++) {
    rgb[i * 3 + 0] = (u8)(picture[i] >> 16);
    rgb[i * 3 + 1] = (u8)(picture[i] >> 8);
    rgb[i * 3 + 2] = (u8)picture[i];
  }
  fs::path path = fs::path(VELMORA_GOLDEN_ACTUAL_DIR) / "raster-reference" / (name + ".png");
  fs::create_directories(path.parent_path());
  stbi_write_png(path.string().c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3);
}

// Runs the program and returns the smallest differing share over the frames
// within the phase slack of the reference frame; -1 when it cannot run.
double best_share(const std::string& name, std::string* why) {
  fs::path rom = data_dir() / (name + ".sfc");
  fs::path ref = data_dir() / (name + ".ref-frame1200.png");
  int w = 0, h = 0, channels = 0;
  u8* want = stbi_load(ref.string().c_str(), &w, &h, &channels, 3);
  if (!want || w != kWidth || h != kHeight) {
    if (want) stbi_image_free(want);
    *why = "cannot read " + ref.string();
    return -1;
  }
  std::string error;
  if (!headless_boot_file(rom.string().c_str(), &error)) {
    stbi_image_free(want);
    *why = error;
    return -1;
  }
  std::vector<u32> picture(kWidth * kHeight), closest;
  double best = 2.0;
  for (int frame = 1; frame <= kReferenceFrame + kPhaseSlack; frame++) {
    RtlRunFrame(0);
    if (frame < kReferenceFrame - kPhaseSlack) continue;
    headless_draw_frame(picture.data());
    double share = differing_share(picture, want);
    if (share < best) {
      best = share;
      closest = picture;
    }
  }
  if (best > kMaxShare) write_actual(name, closest);
  rtl_machine_destroy();
  stbi_image_free(want);
  return best;
}

std::string param_name(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!isalnum((unsigned char)c)) c = '_';
  return name;
}

class RasterReference : public ::testing::TestWithParam<const char*> {};

// Programs that hammer INIDISP in a tight loop run far below full speed in the
// interpreter (several seconds for 1,200 frames): run only when asked for.
class RasterReferenceLong : public RasterReference {};

TEST_P(RasterReferenceLong, MatchesReferenceFrame) {
  const char* on = getenv("VELMORA_LONG_TESTS");
  if (!on || !*on || *on == '0') GTEST_SKIP() << "long program: set VELMORA_LONG_TESTS=1 to run it";
  if (!fs::is_directory(data_dir())) GTEST_SKIP() << "test data not found: " << data_dir();
  std::string why;
  double share = best_share(GetParam(), &why);
  ASSERT_GE(share, 0.0) << why;
  EXPECT_LE(share, kMaxShare) << GetParam() << ": " << share * 100 << "% of pixels differ";
}

TEST_P(RasterReference, MatchesReferenceFrame) {
  if (!fs::is_directory(data_dir())) GTEST_SKIP() << "test data not found: " << data_dir();
  std::string why;
  double share = best_share(GetParam(), &why);
  ASSERT_GE(share, 0.0) << why;
  EXPECT_LE(share, kMaxShare) << GetParam() << ": " << share * 100 << "% of pixels differ";
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Undisbeliever, RasterReference,
                         ::testing::Values("hdma-2100-glitch", "hdma-2100-glitch-2ch-0a", "hdma-2100-glitch-2ch-81",
                                           "hdma-21ff-2100-0f-glitch", "hdma-21ff-2100-glitch", "hdma-21ff-glitch",
                                           "hdmaen_latch_test", "inidisp_forgot_to_force_blank",
                                           "inidisp_brightness_delay", "inidisp_enable_display_mid_frame",
                                           "scpu-a-dma-bug-1", "scpu-a-dma-bug-2",
                                           "scpu-a-dma-bug-3", "scpu-a-dma-bug-5", "scpu-a-dma-bug-ch0",
                                           "scpu-a-dma-bug-fix", "scpu-a-dma-bug-fix2", "scpu-a-dma-bug-r2",
                                           "scpu-a-dma-bug-strange", "scpu-a-dma-bug-two-regs"),
                         param_name);

INSTANTIATE_TEST_SUITE_P(Undisbeliever, RasterReferenceLong,
                         ::testing::Values("inidisp_d7_glitch_test", "inidisp_hammer_0f", "inidisp_hammer_0f00",
                                           "inidisp_hammer_0f0f", "inidisp_hammer_0f8f", "inidisp_hammer_0f8f_fast",
                                           "inidisp_hammer_0f_long", "inidisp_hammer_8f0f"),
                         param_name);
