// Colour look-up profiles: known table entries per profile, name parsing,
// selection through VELMORA_SCREEN and in-place mapping of finished frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/ppu/ppu_color_profile.h"

namespace {

// An XRGB8888 pixel whose top five bits per channel are the BGR555 colour's.
static u32 xrgb_of(u16 bgr) {
  // A BGR555 word holds red in bits 0-4, green in 5-9 and blue in 10-14.
  u32 r = bgr & 31, g = (bgr >> 5) & 31, b = (bgr >> 10) & 31;
  // Shifts of 19, 11 and 3 put each five-bit value at the top of its byte and leave the low three
  // bits zero: 0x001F becomes 0xF80000 and 0x7FFF becomes 0xF8F8F8.
  return r << 19 | g << 11 | b << 3;
}

// Sends one pixel through whichever table is active. The input's top byte is zero, so the result
// compares directly with a 24-bit colour.
static u32 mapped(u16 bgr) {
  u32 p = xrgb_of(bgr), out = 0;
  snes_color_lut_map(&p, &out, 1);
  return out;
}

// The selected profile and the environment variable outlive a test, so both are put back here.
// Otherwise a later test would start with the table its predecessor left.
struct ColorProfile : ::testing::Test {
  void TearDown() override {
    snes_color_lut_setup_kind(kSnesColorLutRaw);
    unsetenv("VELMORA_SCREEN");
  }
};

// The black entries are the black level after sRGB encoding. For the CRT, 1.055 * 0.004^(1/2.4) -
// 0.055 is about 0.0507, and times 255 that rounds to 13, or 0x0D.
TEST_F(ColorProfile, ProfilesProduceTheirKnownColours) {
  struct Case {
    int kind;
    u16 bgr;
    u32 xrgb;
  } cases[] = {
      {kSnesColorLutCrt, 0x0000, 0x0D0D0D},       {kSnesColorLutCrt, 0x7FFF, 0xF6F6F6},
      {kSnesColorLutCrt, 0x001F, 0xEF270D},       {kSnesColorLutComposite, 0x0000, 0x1D1D1D},
      {kSnesColorLutComposite, 0x7FFF, 0xF4F4F4}, {kSnesColorLutTrinitron, 0x0000, 0x070707},
      {kSnesColorLutTrinitron, 0x7FFF, 0xF9F9F9}, {kSnesColorLutTrinitron, 0x001F, 0xFF2C0C},
  };
  for (const Case& c : cases) {
    // An assertion, because the colours below mean nothing unless this profile's table was built.
    ASSERT_EQ(snes_color_lut_setup_kind(c.kind), 1);
    EXPECT_EQ(snes_color_lut_active(), 1);
    EXPECT_EQ(mapped(c.bgr), c.xrgb) << snes_color_lut_kind_name(c.kind) << " " << std::hex << c.bgr;
  }
}

// The tube-to-sRGB matrices, to six places, with each profile's gamma, gain and
// black level: every entry follows from them (within one step for the rounding
// of the matrix). White only pins the row sums; saturated and mixed colours
// pin every column.
TEST_F(ColorProfile, EntriesFollowTheTubeMatrix) {
  // Rows of m are the output channels and columns the input channels, both in the order red,
  // green, blue. Each row sums to 1 (within the rounding), which keeps greys neutral.
  struct Profile {
    int kind;
    double gamma, gain, black;
    double m[3][3];
  } profiles[] = {
      {kSnesColorLutCrt, 2.4, 0.92, 0.004,
       {{0.939542, 0.050181, 0.010277}, {0.017772, 0.965793, 0.016435}, {-0.001622, -0.00437, 1.005991}}},
      {kSnesColorLutComposite, 2.5, 0.9, 0.012,
       {{0.939542, 0.050181, 0.010277}, {0.017772, 0.965793, 0.016435}, {-0.001622, -0.00437, 1.005991}}},
      {kSnesColorLutTrinitron, 2.35, 0.95, 0.002,
       {{1.068716, -0.07861, 0.009894}, {0.024106, 0.960071, 0.015823}, {0.001734, 0.029741, 0.968525}}},
  };
  // The sRGB transfer curve: a straight segment near black, a power curve above it, then rounding
  // to the nearest of 0 to 255.
  auto encode = [](double c) {
    double e = c <= 0 ? 0 : c >= 1 ? 1 : c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1 / 2.4) - 0.055;
    return (int)floor(255 * e + 0.5);
  };
  const u16 colours[] = {0x03E0, 0x7C00, 0x001F, 0x0210, 0x4010, 0x2D6B, 0x7FE0, 0x7C1F, 0x0421, 0x56B5};
  for (const Profile& p : profiles) {
    ASSERT_EQ(snes_color_lut_setup_kind(p.kind), 1);
    for (u16 bgr : colours) {
      double in[3];
      // Linear light per channel, with c = 0 for red. 0x0210 has red and green at 16, so under the
      // CRT profile both become 0.92 * (16/31)^2.4, about 0.188, and blue is 0.
      for (int c = 0; c < 3; c++) in[c] = std::min(1.0, p.gain * pow(((bgr >> (5 * c)) & 31) / 31.0, p.gamma));
      u32 got = mapped(bgr);
      for (int r = 0; r < 3; r++) {
        double v = p.m[r][0] * in[0] + p.m[r][1] * in[1] + p.m[r][2] * in[2];
        // The clamp must come before the black lift. Pure red gives a slightly negative blue under
        // the CRT matrix, which clamps to 0 and then rises to 0.004, hence the 0x0D in 0xEF270D.
        // On the Trinitron red reaches 1.0687 * 0.95, above 1, and clamps to 0xFF.
        v = std::clamp(v, 0.0, 1.0) * (1 - p.black) + p.black;
        // Row 0 is red, in bits 16-23, so the shift falls by 8 with each row.
        int want = encode(v), have = (int)((got >> (16 - 8 * r)) & 0xFF);
        EXPECT_NEAR(have, want, 1) << snes_color_lut_kind_name(p.kind) << " " << std::hex << bgr << " channel " << r;
      }
    }
  }
}

TEST_F(ColorProfile, BlackIsLiftedAndChannelsStayOrdered) {
  // Kinds 1 to 3 are the profiles that have a table; 0 is raw.
  for (int kind = 1; kind <= 3; kind++) {
    ASSERT_EQ(snes_color_lut_setup_kind(kind), 1);
    EXPECT_NE(mapped(0x0000), 0u) << kind;
    // Pure green and blue land in their own channel.
    u32 g = mapped(0x03E0), b = mapped(0x7C00);
    // The matrices mix channels, so the others need not be zero and the test compares them
    // instead.
    EXPECT_GT((g >> 8) & 0xFF, (g >> 16) & 0xFF) << kind;
    EXPECT_GT(b & 0xFF, (b >> 8) & 0xFF) << kind;
    // Brighter input never maps darker.
    for (u16 v = 1; v < 32; v++) EXPECT_GE(mapped(v) >> 16, mapped((u16)(v - 1)) >> 16) << kind << " " << v;
  }
}

// The preset -5 is no valid kind, so it shows that a rejected name leaves the output untouched.
// Zero could not show this, because it means raw.
TEST_F(ColorProfile, NamesParseExactlyAndDisplayNamesFallBackToRaw) {
  struct Case {
    const char* name;
    int ok, kind;
  } cases[] = {{"raw", 1, 0},   {"crt", 1, 1},  {"composite", 1, 2}, {"trinitron", 1, 3},
               {"CRT", 0, -5},  {"Crt", 0, -5}, {"crt ", 0, -5},     {"", 0, -5}};
  for (const Case& c : cases) {
    int out = -5;
    EXPECT_EQ(snes_color_lut_kind_from_name(c.name, &out), c.ok) << c.name;
    EXPECT_EQ(out, c.kind) << c.name;
  }
  int out = -5;
  EXPECT_EQ(snes_color_lut_kind_from_name(nullptr, &out), 0);
  EXPECT_EQ(out, -5);
  // A valid name still fails when there is nowhere to store the kind.
  EXPECT_EQ(snes_color_lut_kind_from_name("crt", nullptr), 0);
  EXPECT_STREQ(snes_color_lut_kind_name(0), "Raw");
  EXPECT_STREQ(snes_color_lut_kind_name(1), "CRT");
  EXPECT_STREQ(snes_color_lut_kind_name(2), "Composite");
  EXPECT_STREQ(snes_color_lut_kind_name(3), "Trinitron");
  EXPECT_STREQ(snes_color_lut_kind_name(4), "Raw");
}

// Setup returns 1 for a table, 0 for raw and -1 for an unknown kind. A failed call still drops the
// previous table, so the caller ends up with plain copying.
TEST_F(ColorProfile, SetupKindSwitchesOffFirst) {
  ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutCrt), 1);
  EXPECT_EQ(snes_color_lut_setup_kind(4), -1);
  EXPECT_EQ(snes_color_lut_active(), 0);
  ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutCrt), 1);
  EXPECT_EQ(snes_color_lut_setup_kind(kSnesColorLutRaw), 0);
  EXPECT_EQ(snes_color_lut_active(), 0);
  EXPECT_EQ(mapped(0x7FFF), xrgb_of(0x7FFF));  // plain copy when off
}

TEST_F(ColorProfile, EnvironmentSelectsOnlyExactProfileNames) {
  struct Case {
    const char* value;  // null = unset
    int result, active;
  } cases[] = {{nullptr, 0, 0}, {"", 0, 0}, {"raw", 0, 0}, {"CRT", 0, 0}, {"sepia", 0, 0},
               {"crt", 1, 1},   {"composite", 1, 1}, {"trinitron", 1, 1}};
  for (const Case& c : cases) {
    // Needed because setup from the environment keeps an active profile when the value selects
    // nothing; a table from an earlier round would spoil the active check.
    snes_color_lut_setup_kind(kSnesColorLutRaw);
    if (c.value) setenv("VELMORA_SCREEN", c.value, 1);
    else unsetenv("VELMORA_SCREEN");
    EXPECT_EQ(snes_color_lut_setup(), c.result) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(snes_color_lut_active(), c.active) << (c.value ? c.value : "(unset)");
  }
  // A value that selects nothing leaves an active profile alone.
  ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutTrinitron), 1);
  setenv("VELMORA_SCREEN", "CRT", 1);
  // The result tells whether this call selected a profile, not whether one is active.
  EXPECT_EQ(snes_color_lut_setup(), 0);
  EXPECT_EQ(snes_color_lut_active(), 1);
  // The Trinitron's own black shows that its table survived, not just the active flag.
  EXPECT_EQ(mapped(0x0000), 0x070707u);
}

TEST_F(ColorProfile, MappingKeepsTopByteAndWorksInPlace) {
  ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutCrt), 1);
  // The second pixel's colour bits come to 0xFFFFFF, which must find the same entry as 0xF8F8F8.
  std::vector<u32> px = {0xFF000000u | xrgb_of(0x001F), 0x12000000u | xrgb_of(0x7FFF) | 0x070707u, 0};
  // Source and destination are the same buffer, so a pixel has to be read before its slot is
  // written.
  snes_color_lut_map(px.data(), px.data(), px.size());
  EXPECT_EQ(px[0], 0xFFEF270Du);
  EXPECT_EQ(px[1], 0x12F6F6F6u);  // the low three bits of each channel are ignored
  EXPECT_EQ(px[2], 0x000D0D0Du);
  // Without a table the pixels are copied unchanged.
  snes_color_lut_setup_kind(kSnesColorLutRaw);
  // 0x123456 has low bits set that a table look-up would ignore, so it comes through intact only
  // if the pixel is copied whole.
  std::vector<u32> src = {0xAB123456u, 0x00FFFFFFu}, dst(2, 0);
  snes_color_lut_map(src.data(), dst.data(), src.size());
  EXPECT_EQ(dst, src);
  snes_color_lut_map(src.data(), src.data(), src.size());
  EXPECT_EQ(src[0], 0xAB123456u);
}

}  // namespace
