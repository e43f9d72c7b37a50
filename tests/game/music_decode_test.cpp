// Decoding of custom music files: WAVE and MSU-1 parsing, extension dispatch
// and the three compressed decoders.
//
// The compressed fixtures were made once with Debian's encoders:
//   sox -n -r 8000 -c 1 -b 16 a.wav synth 0.25 sine 440 gain -6; lame --quiet -b 16 a.wav tone_8000.mp3
//   sox -n -r 6000 -c 1 -b 16 b.wav synth 0.25 sine 440 gain -6; oggenc -Q -o tone_6000.ogg b.wav
//   sox -n -r 22050 -c 2 -b 16 c.wav synth 0.25 sine 440 gain -6; oggenc -Q -q 0 -o tone_22050.ogg c.wav
//   sox -n -r 32000 -c 3 -b 24 d.wav synth 0.05 sine 440 sine 2000 sine 5000 gain -6
//   flac --silent --channel-map=none -o three_channels.flac d.wav
//   sox -n -r 32000 -c 3 -b 16 e.wav synth 0.05 sine 440 sine 2000 sine 5000 gain -6
//   oggenc -Q -o three_channels.ogg e.wav
#include "game/music_decode.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "mods_fixture.h"
#include "wave_builder.h"

namespace {

using vesk_test::Wave;

std::string fixture(const char* name) { return std::string(VELMORA_SOURCE_DIR) + "/tests/game/fixtures/" + name; }

std::vector<uint8_t> fixture_bytes(const char* name) {
  std::ifstream in(fixture(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Decoded {
  bool ok;
  MusicTrack t;
  ~Decoded() { free(t.samples); }
  std::vector<int> first(size_t n) const {
    std::vector<int> v;
    for (size_t i = 0; i < n && i < (size_t)t.frames * t.channels; i++) v.push_back(t.samples[i]);
    return v;
  }
};

void decode_bytes(const std::vector<uint8_t>& bytes, Decoded* d) {
  memset(&d->t, 0, sizeof d->t);
  d->ok = MusicDecodeWave(bytes.data(), bytes.size(), &d->t);
}

std::vector<uint8_t> bytes24(const std::vector<int32_t>& v) {
  std::vector<uint8_t> b;
  for (int32_t s : v) b.push_back((uint8_t)s), b.push_back((uint8_t)(s >> 8)), b.push_back((uint8_t)(s >> 16));
  return b;
}

std::vector<uint8_t> floats(const std::vector<float>& v) {
  std::vector<uint8_t> b(v.size() * 4);
  memcpy(b.data(), v.data(), b.size());
  return b;
}

TEST(MusicDecode, WaveSampleForms) {
  struct Case {
    const char* what;
    Wave wave;
    uint32_t channels, rate, frames;
    std::vector<int> samples;
  };
  Wave w16;
  w16.data = vesk_test::pcm16({100, -100, 32767, -32768});
  Wave w8;
  w8.channels = 1;
  w8.bits = 8;
  w8.rate = 8000;
  w8.data = {0x80, 0xFF, 0x00, 0x81};
  Wave w24;  // six channels of 24 bits, extensible: the first two, upper 16 bits
  w24.channels = 6;
  w24.bits = 24;
  w24.rate = 48000;
  w24.extensible = true;
  w24.data = bytes24({0x123456, -0x123456, 7, 7, 7, 7, 0x7FFFFF, -0x800000, 7, 7, 7, 7});
  Wave w32;
  w32.channels = 1;
  w32.bits = 32;
  w32.data = {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x80};
  Wave wf;
  wf.format = 3;
  wf.bits = 32;
  wf.rate = 192000;
  wf.data = floats({1.5f, -1.0f, 0.5f, -0.5f, NAN, -2.0f});
  const Case cases[] = {
      {"16-bit as it is", w16, 2, 44100, 2, {100, -100, 32767, -32768}},
      {"8-bit unsigned", w8, 1, 8000, 4, {0, 127 * 256, -32768, 256}},
      {"6 channels of 24 bits", w24, 2, 48000, 2, {0x1234, -0x1235, 0x7FFF, -0x8000}},
      {"32-bit integer", w32, 1, 44100, 2, {0x1234, -0x8000}},
      {"32-bit float clamped, NaN silent", wf, 2, 192000, 3, {32767, -32767, 16383, -16383, 0, -32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d;
    decode_bytes(c.wave.bytes(), &d);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.t.channels, c.channels);
    EXPECT_EQ(d.t.rate, c.rate);
    EXPECT_EQ(d.t.frames, c.frames);
    EXPECT_EQ(d.t.loop_start, 0u);
    EXPECT_EQ(d.first(c.samples.size()), c.samples);
  }
}

TEST(MusicDecode, WaveLoopPoints) {
  struct Case {
    const char* what;
    uint32_t frames, loop_start, loop_end;
    uint32_t expect_frames, expect_loop;
  };
  const Case cases[] = {
      {"loop 1000..4999 of 10000 drops the tail", 10000, 1000, 4999, 5000, 1000},
      {"loop end past the data keeps every frame", 100, 10, 500, 100, 10},
      {"loop end 0xFFFFFFFF does not wrap", 100, 10, 0xFFFFFFFF, 100, 10},
      {"loop start past the end starts at 0", 100, 300, 0xFFFFFFFF, 100, 0},
      {"loop end 0 keeps one frame", 100, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Wave w;
    w.channels = 1;
    w.data.assign(c.frames * 2, 1);
    w.loop = true;
    w.loop_start = c.loop_start;
    w.loop_end = c.loop_end;
    Decoded d;
    decode_bytes(w.bytes(), &d);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.t.frames, c.expect_frames);
    EXPECT_EQ(d.t.loop_start, c.expect_loop);
  }
}

TEST(MusicDecode, WaveFilesThatFail) {
  auto with = [](auto change) {
    Wave w;
    w.data = vesk_test::pcm16({1, 2, 3, 4});
    change(w);
    return w.bytes();
  };
  std::vector<uint8_t> no_data = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  Wave::chunk(no_data, "fmt ", Wave{}.fmt());
  Wave::chunk(no_data, "junk", std::vector<uint8_t>(20, 0));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"7999 Hz", with([](Wave& w) { w.rate = 7999; })},
      {"192001 Hz", with([](Wave& w) { w.rate = 192001; })},
      {"12 bits", with([](Wave& w) { w.bits = 12; })},
      {"40 bits", with([](Wave& w) { w.bits = 40; })},
      {"no channels", with([](Wave& w) { w.channels = 0; })},
      {"16-bit float", with([](Wave& w) { w.format = 3; })},
      {"ADPCM", with([](Wave& w) { w.format = 2; })},
      {"data shorter than a frame", with([](Wave& w) { w.data = {1, 2}; })},
      {"no data chunk", no_data},
      {"not RIFF", [&] { auto b = with([](Wave&) {}); b[3] = 'X'; return b; }()},
      {"not WAVE", [&] { auto b = with([](Wave&) {}); b[8] = 'w'; return b; }()},
      {"43 bytes", [&] { auto b = with([](Wave& w) { w.data = {1, 0, 2, 0, 3, 0}; }); b.resize(43); return b; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d;
    decode_bytes(c.bytes, &d);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.t.samples, nullptr);
  }
}

TEST(MusicDecode, WaveChunkWalk) {
  // An odd-sized chunk before the format, a second data chunk that wins, and a
  // data chunk that claims more than the file holds.
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  Wave::chunk(b, "LIST", {1, 2, 3});
  Wave mono;
  mono.channels = 1;
  Wave::chunk(b, "fmt ", mono.fmt());
  Wave::chunk(b, "data", vesk_test::pcm16({9, 9}));
  Wave::chunk(b, "data", vesk_test::pcm16({5, 6, 7, 8, 10}), 1000);
  Decoded d;
  decode_bytes(b, &d);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.t.frames, 5u);
  EXPECT_EQ(d.first(5), (std::vector<int>{5, 6, 7, 8, 10}));
}

TEST(MusicDecode, WaveWalkerSurvivesMutatedFiles) {
  Wave w;
  w.data = vesk_test::pcm16({1, 2, 3, 4, 5, 6, 7, 8});
  w.loop = true;
  w.loop_start = 1;
  w.loop_end = 2;
  const std::vector<uint8_t> seed = w.bytes();
  std::mt19937 rng(1234);
  int accepted = 0;
  for (int round = 0; round < 20000; round++) {
    std::vector<uint8_t> b = seed;
    int edits = 1 + (int)(rng() % 6);
    for (int e = 0; e < edits; e++) {
      switch (rng() % 3) {
        case 0: b[rng() % b.size()] = (uint8_t)rng(); break;
        case 1: b.resize(rng() % (b.size() + 1)); break;
        default: b.insert(b.begin() + (long)(rng() % (b.size() + 1)), (uint8_t)rng()); break;
      }
      if (b.empty()) b.push_back(0);
    }
    // An exact-size heap copy so that a read past the end is caught.
    uint8_t* copy = (uint8_t*)malloc(b.size());
    memcpy(copy, b.data(), b.size());
    MusicTrack t{};
    if (MusicDecodeWave(copy, b.size(), &t)) {
      accepted++;
      ASSERT_GT(t.frames, 0u);
      ASSERT_TRUE(t.channels == 1 || t.channels == 2);
      ASSERT_TRUE(t.rate >= 8000 && t.rate <= 192000);
      ASSERT_TRUE(t.loop_start == 0 || t.loop_start < t.frames);
      long sum = 0;
      for (size_t i = 0; i < (size_t)t.frames * t.channels; i++) sum += t.samples[i];
      (void)sum;
    }
    free(t.samples);
    free(copy);
  }
  EXPECT_GT(accepted, 0) << "the mutations never left a playable file";
}

class MusicDecodeFiles : public ::testing::Test {
 protected:
  std::filesystem::path dir = vesk_test::temp_dir("decode");
  void TearDown() override { vesk_test::remove_temp_dirs(); }
  std::string put(const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = (dir / name).string();
    EXPECT_TRUE(vesk_test::write_file(path, bytes));
    return path;
  }
};

TEST_F(MusicDecodeFiles, ExtensionsChooseTheParser) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
    uint32_t frames, loop_start, rate;
  };
  const Case cases[] = {
      {"one.PCM", vesk_test::msu1(1, {1, 2}), true, 1, 0, 44100},
      {"three.pcm", vesk_test::msu1(2, {1, 2, 3, 4, 5, 6}), true, 3, 2, 44100},
      {"odd.pcm", [] { auto b = vesk_test::msu1(0, {1, 2, 3}); b.push_back(7); return b; }(), true, 1, 0, 44100},
      {"short.pcm", std::vector<uint8_t>{'M', 'S', 'U', '1', 0, 0, 0, 0, 1, 2, 3}, false, 0, 0, 0},
      {"riff.pcm", vesk_test::counting_wave(10, 22050), false, 0, 0, 0},
      {"song.Wav", vesk_test::counting_wave(10, 22050), true, 10, 0, 22050},
      {"song.bin", vesk_test::counting_wave(12, 32000), true, 12, 0, 32000},
      {"empty.wav", {}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MusicTrack t;
    memset(&t, 0xA5, sizeof t);
    bool ok = DecodeFile(put(c.name, c.bytes).c_str(), &t);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(t.frames, c.frames);
    EXPECT_EQ(t.loop_start, c.loop_start);
    EXPECT_EQ(t.rate, c.rate);
    EXPECT_EQ(t.position, 0u) << "the whole record is cleared";
    if (ok) {
      EXPECT_EQ(t.samples[0], 1);
    }
    free(t.samples);
  }
  MusicTrack t;
  EXPECT_FALSE(DecodeFile((dir / "missing.wav").c_str(), &t));
  EXPECT_FALSE(DecodeFile(put("noise.ogg", std::vector<uint8_t>(300, 0x42)).c_str(), &t));
  EXPECT_FALSE(DecodeFile(put("noise.flac", std::vector<uint8_t>(300, 0x42)).c_str(), &t));
  EXPECT_EQ(t.samples, nullptr);
}

int crossings(const MusicTrack& t, uint32_t channel) {
  int n = 0;
  for (uint32_t i = 1; i < t.frames; i++)
    if ((t.samples[(i - 1) * t.channels + channel] < 0) != (t.samples[i * t.channels + channel] < 0)) n++;
  return n;
}

TEST(MusicDecode, CompressedFiles) {
  struct Case {
    const char* file;
    bool ok;
    uint32_t channels, rate, min_frames, max_frames;
  };
  const Case cases[] = {
      {"tone_8000.mp3", true, 1, 8000, 2000, 2000 + 3 * 576},  // encoder padding may stay
      {"tone_6000.ogg", false, 0, 0, 0, 0},
      {"tone_22050.ogg", true, 2, 22050, 5512, 5513},
      {"three_channels.flac", true, 2, 32000, 1600, 1600},
      {"three_channels.ogg", true, 2, 32000, 1600, 1600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MusicTrack t;
    bool ok = DecodeFile(fixture(c.file).c_str(), &t);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(t.channels, c.channels);
    EXPECT_EQ(t.rate, c.rate);
    EXPECT_GE(t.frames, c.min_frames);
    EXPECT_LE(t.frames, c.max_frames);
    EXPECT_EQ(t.loop_start, 0u);
    if (ok) {
      int peak = 0;
      for (size_t i = 0; i < (size_t)t.frames * t.channels; i++) peak = std::max(peak, std::abs((int)t.samples[i]));
      EXPECT_NEAR(peak, 16400, 3000) << "a -6 dB tone";
    }
    free(t.samples);
  }
  // 440 Hz crosses zero 880 times a second. The second channel is the 2 kHz
  // one in FLAC's order; Vorbis orders three channels left, centre, right,
  // and the encoder put the wave's third channel (5 kHz) in the centre.
  const struct {
    const char* file;
    double second_hz;
  } kept[] = {{"three_channels.flac", 2000}, {"three_channels.ogg", 5000}};
  for (const auto& k : kept) {
    SCOPED_TRACE(k.file);
    MusicTrack t;
    ASSERT_TRUE(DecodeFile(fixture(k.file).c_str(), &t));
    EXPECT_NEAR(crossings(t, 0), 880.0 * t.frames / t.rate, 4);
    EXPECT_NEAR(crossings(t, 1), 2 * k.second_hz * t.frames / t.rate, 6);
    free(t.samples);
  }
}

TEST_F(MusicDecodeFiles, CraftedOggIsRefusedUnharmed) {
  // Its stream header makes a careless decoder ask for some 2^64 bytes and,
  // once that fails, free pointers it never set; a perturbed heap turns that
  // into a crash.
  const std::vector<uint8_t> crafted = {
      0x4f, 0x67, 0x67, 0x53, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xcf, 0x43, 0xb0, 0x5e,
      0x00, 0x00, 0x00, 0x00, 0xc2, 0x39, 0x07, 0xef, 0x01, 0x1e, 0x01, 0x76, 0x6f, 0x72, 0x62, 0x69, 0x73, 0x00,
      0x00, 0x00, 0x00, 0x01, 0x70, 0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00,
      0x00, 0x00, 0x99, 0x01, 0x4f, 0x67, 0x67, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0xcf, 0x43, 0xb0, 0x5e, 0x01, 0x00, 0x00, 0x00, 0xc8, 0xb7, 0x5b, 0x3e, 0x0b, 0x44, 0xff, 0xff, 0xff, 0xff,
      0xff, 0xff, 0xff, 0xff, 0xff, 0xb5, 0x03, 0x76, 0x6f, 0x72, 0x62, 0x69, 0x73, 0x34, 0x00, 0x00, 0x00, 0x58,
      0x69, 0x70, 0x72, 0x68, 0x4f, 0x67, 0x2e, 0x20, 0x6c, 0x69, 0x62, 0x56, 0x6f, 0x72, 0x62, 0x69, 0x73, 0x20,
      0x49, 0x20, 0x32, 0x30, 0x32, 0x30, 0x30, 0x37, 0x30, 0x34, 0x20, 0x28, 0x52, 0x65, 0x64, 0x75, 0x63, 0x69,
      0x6e, 0x67, 0x20, 0x45, 0x6e, 0x76, 0x69, 0x72, 0x6f, 0x6e, 0x6d, 0x65, 0x6e, 0x74, 0x2b, 0x01, 0x29};
  ASSERT_EQ(crafted.size(), 161u);
  const std::string path = put("crafted.ogg", crafted);
  MusicTrack t;
  memset(&t, 0xA5, sizeof t);
  mallopt(M_PERTURB, 165);
  bool ok = DecodeFile(path.c_str(), &t);
  mallopt(M_PERTURB, 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(t.samples, nullptr);
  EXPECT_EQ(t.frames, 0u);
}

TEST_F(MusicDecodeFiles, TracksPastTheBoundAreRefusedWithAMessage) {
  // The large files are sparse: they take no room on the disk.
  auto sparse = [&](const char* name, std::vector<uint8_t> head, uint64_t size) {
    std::string path = put(name, head);
    EXPECT_EQ(truncate(path.c_str(), (off_t)size), 0);
    return path;
  };
  auto wave_head = [](uint16_t bits, uint16_t channels) {
    Wave w;
    w.bits = bits;
    w.channels = channels;
    std::vector<uint8_t> b = w.bytes();
    // The data chunk claims all the file holds.
    memset(b.data() + b.size() - 4, 0xFF, 4);
    return b;
  };
  // A FLAC stream whose STREAMINFO claims 2^36 - 1 samples (its low 36 bits
  // of the 64 from byte 18).
  std::vector<uint8_t> flac = fixture_bytes("three_channels.flac");
  ASSERT_GT(flac.size(), 26u);
  flac[21] |= 0x0F;
  memset(flac.data() + 22, 0xFF, 4);
  // One that does not say how long it is (0 samples), its frames followed
  // by gigabytes of nothing.
  std::vector<uint8_t> unsized = fixture_bytes("three_channels.flac");
  unsized[21] &= 0xF0;
  memset(unsized.data() + 22, 0, 4);

  const uint64_t bound = kMusicMaxTrackBytes;
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"a WAVE file one byte past the bound", sparse("big.wav", wave_head(16, 2), bound + 1)},
      {"an MSU-1 track one frame past it", sparse("big.pcm", vesk_test::msu1(0, {1, 2}), bound + 12)},
      {"an 8-bit WAVE whose samples double past it", sparse("wide.wav", wave_head(8, 1), bound / 2 + 64)},
      {"a FLAC stream that says it is longer", put("long.flac", flac)},
      {"a 3 GB FLAC file that does not say how long it is", sparse("huge.flac", unsized, (uint64_t)3 << 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MusicTrack t;
    testing::internal::CaptureStderr();
    bool ok = DecodeFile(c.path.c_str(), &t);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(t.samples, nullptr);
    EXPECT_NE(said.find("not playing " + c.path + ": a track may take at most 512 MiB"), std::string::npos) << said;
    free(t.samples);
  }
}

}  // namespace
