// MSU-1 registers, pack discovery and the track mixer over temporary files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/machine/msu1/msu1.h"
#include "runtime/machine/snes_core_hooks.h"

namespace fs = std::filesystem;

namespace {
// Drives the MSU-1 through its registers and block mixer, over files made in a scratch folder of
// each test's own. A test calls enable() so that msu1_init() reads the switch, has its track file
// in place before load_and_play() selects it, then checks the mixed samples, the status register
// or g_msu1. The device, the output-rate hook and the track resolver are globals that outlive a
// test, so SetUp() sets the rate and clears the resolver, and TearDown() turns the device off and
// puts the saved hook back.
struct Msu1Test : ::testing::Test {
  fs::path dir;
  double (*saved_rate)() = nullptr;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("msu1_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    saved_rate = g_snes_core_hooks.audio_output_rate;
    g_snes_core_hooks.audio_output_rate = [] { return 44100.0; };
    msu1_set_track_resolver(nullptr, nullptr);
  }
  void TearDown() override {
    unsetenv("VELMORA_MSU1");
    // Run with the switch gone, this leaves the MSU-1 disabled for whatever test comes next.
    msu1_init();
    g_snes_core_hooks.audio_output_rate = saved_rate;
    fs::remove_all(dir);
  }
  void enable(const std::string& value) {
    setenv("VELMORA_MSU1", value.c_str(), 1);
    // msu1_init() reports its choice on standard output; the text is kept because tests look in it
    // for the base and the track count.
    testing::internal::CaptureStdout();
    msu1_init();
    last_stdout = testing::internal::GetCapturedStdout();
  }
  std::string last_stdout;

  // Track file with optional header and frames whose left sample is `base` + index.
  void write_track(const std::string& name, int frames, int base, bool header, u32 loop = 0) {
    std::ofstream f(dir / name, std::ios::binary);
    if (header) {
      f.write("MSU1", 4);
      // The loop point is a frame number in little-endian order: 1000 goes out as E8 03 00 00.
      for (int i = 0; i < 4; i++) f.put((char)(loop >> (8 * i)));
    }
    for (int i = 0; i < frames; i++) {
      // The right sample is the left one negated, so swapped channels show as a wrong sign.
      i16 l = (i16)(base + i), r = (i16)-(base + i);
      f.write((const char*)&l, 2);
      f.write((const char*)&r, 2);
    }
  }
  // The track number goes in low byte first and before the control byte, which acts on the
  // selected track. Control bit 0 plays and bit 1 repeats, so 1 plays once and 3 loops.
  void load_and_play(u16 track, u8 control = 1) {
    msu1_write(0x2004, (u8)track);
    msu1_write(0x2005, (u8)(track >> 8));
    msu1_write(0x2007, control);
  }
  // `fill` stands for sound already in the buffer: the mixer adds to it, so where no track plays
  // it comes back unchanged.
  std::vector<i16> mix(int count, i16 fill = 0) {
    std::vector<i16> out((size_t)count * 2, fill);
    msu1_mix(out.data(), count);
    return out;
  }
};
}  // namespace

TEST_F(Msu1Test, SwitchValuesChooseRomPathOrBase) {
  enable("AUTO");
  EXPECT_FALSE(msu1_enabled());
  EXPECT_NE(last_stdout.find("[MSU-1] enabled: base='(awaiting ROM path)'"), std::string::npos);
  msu1_set_rom_path("/games/x.sfc");
  EXPECT_TRUE(msu1_enabled());
  EXPECT_STREQ(g_msu1.basePath, "/games/x");
  msu1_set_rom_path("/other/y.sfc");  // only the first path counts
  EXPECT_STREQ(g_msu1.basePath, "/games/x");

  enable("1");
  // The dot belongs to the folder, so nothing may be cut off as an extension.
  msu1_set_rom_path("dir.a/rom");
  EXPECT_STREQ(g_msu1.basePath, "dir.a/rom");

  // A value that is neither "auto" nor "1" is itself the base path, and needs no ROM path to
  // enable the device.
  enable("yes");
  EXPECT_TRUE(msu1_enabled());
  EXPECT_STREQ(g_msu1.basePath, "yes");

  unsetenv("VELMORA_MSU1");
  msu1_init();
  EXPECT_FALSE(msu1_enabled());
  EXPECT_EQ(msu1_read(0x2002), 0);

  enable(std::string(1100, 'p'));  // does not fit: refused, not cut
  EXPECT_FALSE(msu1_enabled());
}

TEST_F(Msu1Test, FolderAutoDetectionPicksTheCommonestPrefix) {
  // Only <prefix>-<number>.pcm counts, with the extension in either case: "a" has two tracks and
  // "b" one, while the last four names lack a number, a prefix or the extension.
  for (const char* n : {"a-1.pcm", "a-2.PCM", "b-1.pcm", "x.pcm", "-1.pcm", "c-x.pcm", "readme.txt"})
    std::ofstream(dir / n) << "x";
  enable(dir.string() + "/");
  EXPECT_EQ(std::string(g_msu1.basePath), (dir / "a").string());
  EXPECT_NE(last_stdout.find("(2 tracks)"), std::string::npos) << last_stdout;

  fs::path other = dir / "nothing";
  fs::create_directories(other);
  enable(other.string());
  EXPECT_EQ(std::string(g_msu1.basePath), other.string());  // nothing qualifies: unchanged
}

TEST_F(Msu1Test, RegistersStatusIdentityAndData) {
  {
    std::ofstream f(dir / "g.msu", std::ios::binary);
    // Each byte is the low byte of its offset, so offset $102 (258) reads back as $02.
    for (int i = 0; i < 300; i++) f.put((char)i);
  }
  enable((dir / "g").string());
  const char id[] = "S-MSU1";
  for (int r = 2; r < 8; r++) EXPECT_EQ(msu1_read((u16)(0x2000 + r)), (u8)id[r - 2]);
  EXPECT_EQ(msu1_read(0x2000), 0x01);
  // The seek offset is written as four bytes, low first; each data read then moves on by one.
  msu1_write(0x2000, 0x02);
  msu1_write(0x2001, 0x01);
  msu1_write(0x2002, 0);
  msu1_write(0x2003, 0);
  EXPECT_EQ(msu1_read(0x2001), 0x02);  // offset $102
  EXPECT_EQ(msu1_read(0x2001), 0x03);

  load_and_play(7);  // no such track
  // $01 is the revision, $08 says the track is missing.
  EXPECT_EQ(msu1_read(0x2000), 0x09);
  EXPECT_FALSE(g_msu1.playing);

  write_track("g-1.pcm", 100, 1000, true, 5);
  load_and_play(1, 3);
  // $10 is playing and $20 is repeat; the later write of 0 to the control register clears both.
  EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x10 | 0x20);
  EXPECT_EQ(g_msu1.loopSample, 5u);
  msu1_write(0x2007, 0);
  EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x00);
}

// A track file too short to hold the 8-byte header is damaged, whatever its
// first bytes: it is a missing track, which nothing starts, with or without
// repeat (it used to play its few bytes again and again as a buzz). From 8
// bytes on a file without the "MSU1" header plays from byte 0.
TEST_F(Msu1Test, ATrackShorterThanItsHeaderIsMissing) {
  enable((dir / "s").string());
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"a frame and a half of audio", std::string("\xF4\x01\x0C\xFE\x07\x00", 6)},
      {"the header's tag alone", "MSU1"},
      {"a header cut one byte short", std::string("MSU1\x00\x00\x00", 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // track is loaded.
    std::ofstream(dir / "s-1.pcm", std::ios::binary) << c.bytes;
    for (u8 control : {1, 3}) {
      load_and_play(1, control);
      // The repeat bit follows the control write even though nothing starts: control 3 reads back
      // as $29.
      EXPECT_EQ(msu1_read(0x2000), 0x09 | (control & 2 ? 0x20 : 0)) << "control " << (int)control;
      EXPECT_FALSE(g_msu1.playing);
      EXPECT_EQ(g_msu1.trackFile, nullptr);
      const std::vector<i16> out = mix(64, 3);
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](i16 v) { return v == 3; })) << "the mix was changed";
    }
  }

  // Two headerless frames, little-endian: $01F4 is 500, $FE0C is -500, then 7 and 9. The third
  // frame mixed finds the track at its end, adds nothing and stops it.
  std::ofstream(dir / "s-2.pcm", std::ios::binary) << std::string("\xF4\x01\x0C\xFE\x07\x00\x09\x00", 8);
  load_and_play(2);
  EXPECT_EQ(msu1_read(0x2000), 0x11);
  const std::vector<i16> out = mix(3);
  EXPECT_EQ(out[0], 500);
  EXPECT_EQ(out[1], -500);
  EXPECT_EQ(out[2], 7);
  EXPECT_EQ(out[3], 9);
  EXPECT_EQ(out[4], 0);
  EXPECT_FALSE(g_msu1.playing);
}

TEST_F(Msu1Test, MixerPlaysLoopingTracks) {
  enable((dir / "t").string());
  // Header, loop at 1000: after the end, playback continues from frame 1000.
  write_track("t-2.pcm", 1010, 0, true, 1000);
  load_and_play(2, 3);
  auto out = mix(1010);
  EXPECT_EQ(out[2 * 1009], 1009);
  out = mix(4);
  EXPECT_EQ(out[0], 1000);
  EXPECT_EQ(out[2], 1001);
  EXPECT_TRUE(g_msu1.playing);

  // A loop region far shorter than a block keeps filling the block.
  write_track("t-3.pcm", 10, 100, true, 8);
  load_and_play(3, 3);
  // Frames 8 and 9 (108, 109) alternate from output frame 10 on, so even frames give 108 and odd
  // ones, such as 63, give 109.
  out = mix(64);
  EXPECT_EQ(out[2 * 9], 109);
  EXPECT_EQ(out[2 * 10], 108);
  EXPECT_EQ(out[2 * 11], 109);
  EXPECT_EQ(out[2 * 63], 109);
  EXPECT_TRUE(g_msu1.playing);

  // An empty loop region (loop point at the end) stops instead of spinning.
  write_track("t-4.pcm", 4, 100, true, 4);
  load_and_play(4, 3);
  out = mix(8);
  EXPECT_EQ(out[2 * 3], 103);
  EXPECT_EQ(out[2 * 4], 0);
  EXPECT_FALSE(g_msu1.playing);
}

TEST_F(Msu1Test, VolumeScalesClampsAndSilentPlaybackStillAdvances) {
  enable((dir / "v").string());
  write_track("v-1.pcm", 100, 10000, false);
  load_and_play(1);
  auto out = mix(1, 30000);
  // 30000 + 10000 exceeds 16 bits and is held at 32767 instead of wrapping round.
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], 30000 - 10000);
  msu1_write(0x2006, 0);
  out = mix(10, 5);
  EXPECT_EQ(out[0], 5);
  msu1_write(0x2006, 128);
  out = mix(1);
  // One frame was mixed at full volume and ten at zero, so frame 11 is next: 10011 * 128 / 255
  // gives 5025.
  EXPECT_EQ(out[0], (10000 + 11) * 128 / 255);  // resumed at frame 11
}

TEST_F(Msu1Test, MixerResamplesToTheOutputRate) {
  g_snes_core_hooks.audio_output_rate = [] { return 22050.0; };
  enable((dir / "r").string());
  write_track("r-1.pcm", 100, 0, false);
  load_and_play(1);
  // At half the track's 44100 Hz, each output frame moves on two track frames: 0, 2, 4, 6, and 8
  // at the start of the next block.
  auto out = mix(4);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], 2);
  EXPECT_EQ(out[6], 6);
  out = mix(2);
  EXPECT_EQ(out[0], 8);  // the carried frames continue the stream
}

TEST_F(Msu1Test, ResolverNamesTheTrackFile) {
  enable((dir / "z").string());
  write_track("custom.pcm", 4, 321, false);
  // Static because the resolver is a plain function pointer, so its lambda can capture nothing.
  static std::string path;
  path = (dir / "custom.pcm").string();
  msu1_set_track_resolver(
      [](void*, const char*, u32 track, char* out, size_t size) {
        if (track != 9) return false;
        snprintf(out, size, "%s", path.c_str());
        return true;
      },
      nullptr);
  load_and_play(9);
  EXPECT_EQ(mix(1)[0], 321);
  // The resolver declines track 1 and the folder has no z-1.pcm, so the track is missing.
  load_and_play(1);
  EXPECT_EQ(msu1_read(0x2000), 0x09);
  msu1_set_track_resolver(nullptr, nullptr);
}
