// The game's frame driver on public programs with reference frames kept in
// the shared test data (raster timing programs, homebrew with HDMA, colour
// math and offset-per-tile): the rebuilt game runs any ROM it was generated
// from on this driver, so it must draw them as the reference does. Frame
// phase may differ by a frame or two, so the closest frame around the
// reference frame counts.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "game/desktop_game_host.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "runtime/core/frame/rtl_game.h"
#include "tests/host/host_test_util.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 224;
constexpr int kPhaseSlack = 2;
// A pixel differs when a channel is off by more than this (colour expansion
// and the reference's box filter round differently).
constexpr int kChannelSlack = 24;
constexpr double kMaxShare = 0.02;

struct Program {
  const char* folder;  // below the shared test data
  const char* name;
  int frame;  // of the reference picture
};

// Named in test output by the program, not its bytes.
void PrintTo(const Program& p, std::ostream* os) { *os << p.folder << "/" << p.name; }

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

// The smallest differing share over the frames within the phase slack of the
// reference frame, the program run on `game`; -1 with a reason when it
// cannot run.
double best_share(const Program& p, const RtlGameInfo* game, std::string* why) {
  fs::path dir = fs::path(VELMORA_SHARED_DIR) / "testdata" / p.folder;
  fs::path ref = dir / (std::string(p.name) + ".ref-frame" + std::to_string(p.frame) + ".png");
  int w = 0, h = 0, channels = 0;
  u8* want = stbi_load(ref.string().c_str(), &w, &h, &channels, 3);
  if (!want || w != kWidth || h != kHeight) {
    if (want) stbi_image_free(want);
    *why = "cannot read " + ref.string();
    return -1;
  }
  std::string bytes = host_test::ReadFile(dir / (std::string(p.name) + ".sfc"));
  std::vector<u8> rom(bytes.begin(), bytes.end());
  std::string error;
  RtlRegisterGame(game);
  if (rom.empty() || !rtl_machine_create(rom.data(), rom.size(), &error)) {
    stbi_image_free(want);
    *why = "cannot boot " + std::string(p.name) + ": " + error;
    return -1;
  }
  RtlReset(0);
  std::vector<u32> picture(kWidth * kHeight);
  double best = 2.0;
  for (int frame = 1; frame <= p.frame + kPhaseSlack; frame++) {
    RtlRunFrame(0);
    if (frame < p.frame - kPhaseSlack) continue;
    headless_draw_frame(picture.data());
    best = std::min(best, differing_share(picture, want));
  }
  rtl_machine_destroy();
  RtlRegisterGame(nullptr);
  stbi_image_free(want);
  return best;
}

class GameFrameReference : public ::testing::TestWithParam<Program> {
 protected:
  // The driver reads and may create brazenwing.ini in the working folder.
  void SetUp() override { fs::current_path(dir_.path()); }
  host_test::CwdGuard cwd_;
  host_test::TempDir dir_;
};

TEST_P(GameFrameReference, DrawsTheReferenceFrame) {
  const Program& p = GetParam();
  if (!fs::is_directory(fs::path(VELMORA_SHARED_DIR) / "testdata" / p.folder))
    GTEST_SKIP() << "test data not found: " << p.folder;
  std::string why;
  double share = best_share(p, &kGameInfo, &why);
  ASSERT_GE(share, 0.0) << why;
  EXPECT_LE(share, kMaxShare) << p.name << ": " << share * 100 << "% of pixels differ";
}

std::string param_name(const ::testing::TestParamInfo<Program>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!isalnum((unsigned char)c)) c = '_';
  return name;
}

constexpr const char* kInidisp = "undisbeliever-inidisp";
constexpr const char* kPvsneslib = "homebrew/pvsneslib-examples";

INSTANTIATE_TEST_SUITE_P(
    Programs, GameFrameReference,
    ::testing::Values(
        Program{kInidisp, "hdma-2100-glitch", 1200}, Program{kInidisp, "hdma-2100-glitch-2ch-0a", 1200},
        Program{kInidisp, "hdma-2100-glitch-2ch-81", 1200}, Program{kInidisp, "hdma-21ff-2100-0f-glitch", 1200},
        Program{kInidisp, "hdma-21ff-2100-glitch", 1200}, Program{kInidisp, "hdma-21ff-glitch", 1200},
        Program{kInidisp, "hdmaen_latch_test", 1200}, Program{kInidisp, "inidisp_forgot_to_force_blank", 1200},
        Program{kInidisp, "inidisp_brightness_delay", 1200},
        Program{kInidisp, "inidisp_enable_display_mid_frame", 1200}, Program{kInidisp, "scpu-a-dma-bug-1", 1200},
        Program{kInidisp, "scpu-a-dma-bug-2", 1200}, Program{kInidisp, "scpu-a-dma-bug-3", 1200},
        Program{kInidisp, "scpu-a-dma-bug-5", 1200}, Program{kInidisp, "scpu-a-dma-bug-ch0", 1200},
        Program{kInidisp, "scpu-a-dma-bug-fix", 1200}, Program{kInidisp, "scpu-a-dma-bug-fix2", 1200},
        Program{kInidisp, "scpu-a-dma-bug-r2", 1200}, Program{kInidisp, "scpu-a-dma-bug-strange", 1200},
        Program{kInidisp, "scpu-a-dma-bug-two-regs", 1200},
        Program{"homebrew/nesdoug/SNES_11", "SNES_11", 600}, Program{"homebrew/nesdoug/SNES_12", "SNES_12", 600},
        Program{"homebrew/nesdoug/SNES_13", "SNES_13", 600}, Program{"homebrew/nesdoug/SNES_13", "SNES_13B", 600},
        Program{"homebrew/nesdoug/SNES_14_SNESMOD", "SNES_14", 600},
        Program{"homebrew/nesdoug/SNES_MODE2", "SNES_M2", 600}, Program{kPvsneslib, "HDMAGradient", 600}),
    param_name);

}  // namespace
