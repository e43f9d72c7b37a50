// Custom music playback pieces: playable names, listing and choice order,
// display names, loudness, intro joining and the stream fill with fades.
#include "game/music_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "mods_fixture.h"

namespace {

// Checks the custom-music helpers one by one, without a machine or a mixer. Tracks are built in
// memory from short sample lists, so expected output can be written out sample by sample. Choice
// state lives in arrays and a generator that the caller passes in, while playback state such as
// position, fade and end flag lives in the track itself and carries over from one fill to the
// next. Fixed generator seeds keep the runs repeatable.
TEST(MusicTrack, PlayableNames) {
  struct Case {
    const char* name;
    bool playable;
  };
  const Case cases[] = {
      {"a.wav", true},         {"Theme.WAV", true},      {"x.Pcm", true},          {"song.mp3", true},
      {"song.ogg", true},      {"song.FLAC", true},      {"Song.loop.ogg", true},  {"Song.intro.ogg", false},
      {".wav", false},         {"song.txt", false},      {"song.wav.txt", false},  {"songwav", false},
      {"README.txt", false},   {".flac", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MusicPlayableName(c.name), c.playable) << c.name;
}

// Byte order puts capitals before the underscore and the underscore before small letters, hence
// B.wav, _x.pcm, a.flac. The intro part, the text file and the directory with a playable name are
// left out.
TEST(MusicTrack, ListingKeepsPlayableFilesInByteOrder) {
  std::filesystem::path dir = vesk_test::temp_dir("list");
  for (const char* name : {"b.ogg", "B.wav", "a.flac", "Song.intro.wav", "notes.txt", "_x.pcm"})
    std::ofstream(dir / name) << "x";
  std::filesystem::create_directories(dir / "folder.wav");
  EXPECT_EQ(ListTracks(dir.c_str()), (std::vector<std::string>{"B.wav", "_x.pcm", "a.flac", "b.ogg"}));
  EXPECT_TRUE(ListTracks((dir / "absent").c_str()).empty());
  for (int i = 0; i < 300; i++) std::ofstream(dir / ("t" + std::to_string(1000 + i) + ".wav")) << "x";
  // There are 304 playable files by now, four from above and 300 new ones, and the list stops at
  // 256.
  EXPECT_EQ(ListTracks(dir.c_str()).size(), 256u);
  vesk_test::remove_temp_dirs();
}

TEST(MusicTrack, SequentialChoiceGoesRoundInOrder) {
  int next[kMusicSlotIndices] = {}, last[kMusicSlotIndices];
  // -1 stands for no earlier pick, because 0 is a valid file index.
  std::fill(last, last + kMusicSlotIndices, -1);
  std::mt19937 rng(1);
  std::vector<int> picks;
  for (int i = 0; i < 4; i++) picks.push_back(MusicChooseFile(3, 2, false, next, last, rng));
  EXPECT_EQ(picks, (std::vector<int>{0, 1, 2, 0}));
  EXPECT_EQ(MusicChooseFile(3, 5, false, next, last, rng), 0) << "each slot keeps its own place";
  // After the picks 0, 1, 2, 0 slot 2 stands at index 1, which still exists in a folder of two;
  // the next pick wraps to 0.
  EXPECT_EQ(MusicChooseFile(2, 2, false, next, last, rng), 1) << "a folder that shrank wraps round";
  EXPECT_EQ(MusicChooseFile(2, 2, false, next, last, rng), 0);
  EXPECT_EQ(MusicChooseFile(1, 2, false, next, last, rng), 0);
}

TEST(MusicTrack, RandomChoiceNeverRepeatsAFile) {
  int next[kMusicSlotIndices] = {}, last[kMusicSlotIndices];
  std::fill(last, last + kMusicSlotIndices, -1);
  std::mt19937 rng(7);
  for (int n : {2, 3, 5}) {
    std::set<int> seen;
    // Only picks from the same folder size are compared, while next and last carry over from one
    // size to the next.
    int previous = -1;
    for (int i = 0; i < 200; i++) {
      int pick = MusicChooseFile(n, 14, true, next, last, rng);
      ASSERT_NE(pick, previous);
      ASSERT_TRUE(pick >= 0 && pick < n);
      seen.insert(pick);
      previous = pick;
    }
    EXPECT_EQ(seen.size(), (size_t)n);
  }
  // With a single file a repeat is unavoidable, so the rule against repeats gives way.
  EXPECT_EQ(MusicChooseFile(1, 14, true, next, last, rng), 0);
}

// The folder, the extension, a .loop mark and one trailing bracket group are dropped, but never so
// much that no name is left. "Mix [1] [2].flac" loses only the last group, and "[Live].ogg" keeps
// its group because nothing but blanks would remain.
TEST(MusicTrack, DisplayNames) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"music/stage1/Theme [Remix 2].mp3", "Theme"},
      {"music/any/Song.loop.ogg", "Song"},
      {"C:\\music\\title\\Opening.wav", "Opening"},
      {"music/any/[Live].ogg", "[Live]"},
      {"music/any/   [Live].ogg", "   [Live]"},
      {"music/any/a.loop.ogg", "a"},
      {"music/any/.loop.ogg", ".loop"},
      {"music/any/Mix [1] [2].flac", "Mix [1]"},
      {"music/any/noext", "noext"},
      {"music/any/Track 5.final.wav", "Track 5.final"},
  };
  for (const Case& c : cases) {
    char name[160];
    MusicDisplayName(c.path, name, sizeof name);
    EXPECT_STREQ(name, c.name) << c.path;
  }
  std::string long_path = "m/" + std::string(300, 'x') + ".wav";
  char name[160];
  MusicDisplayName(long_path.c_str(), name, sizeof name);
  // The 160-byte buffer holds 159 characters and the terminator.
  EXPECT_EQ(strlen(name), 159u);
}

// Counts frames, not samples: six samples on two channels make three frames. The extra byte keeps
// the allocation from having size zero when the list is empty.
MusicTrack make_track(std::vector<int16_t> samples, u32 channels, u32 rate = 44100) {
  MusicTrack t{};
  t.samples = (i16*)malloc(samples.size() * sizeof(i16) + 1);
  memcpy(t.samples, samples.data(), samples.size() * sizeof(i16));
  t.frames = (u32)(samples.size() / channels);
  t.channels = channels;
  t.rate = rate;
  return t;
}

// One period is about 126 samples, so 20000 samples hold some 159 periods and the rms comes very
// close to amplitude / sqrt(2).
std::vector<int16_t> sine(size_t n, double amplitude) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = (int16_t)std::lround(amplitude * std::sin(i * 0.05));
  return v;
}

// Measures all channels together against a full scale of 32768. The track must hold some sound:
// silence would give minus infinity, and no frames a division by zero.
double rms_dbfs(const MusicTrack& t) {
  double sum = 0;
  size_t n = (size_t)t.frames * t.channels;
  for (size_t i = 0; i < n; i++) sum += (double)t.samples[i] * t.samples[i];
  return 20 * std::log10(std::sqrt(sum / n) / 32768.0);
}

TEST(MusicTrack, LoudnessMatching) {
  {
    // A sine of rms -21 dBFS has amplitude 0.0891 * sqrt(2) * 32768.
    MusicTrack t = make_track(sine(20000, 0.08912509381337455 * std::sqrt(2.0) * 32768.0), 1);
    EXPECT_NEAR(MusicMatchLoudness(&t), 0.0, 0.05);
    MusicReleaseTrack(&t);
  }
  {
    MusicTrack t = make_track(std::vector<int16_t>(1000, 0), 2);
    // Silence has no level to raise, so the gain is exactly 0 dB.
    EXPECT_EQ(MusicMatchLoudness(&t), 0.0);
    for (u32 i = 0; i < 1000; i++) ASSERT_EQ(t.samples[i], 0);
    MusicReleaseTrack(&t);
  }
  {
    // Quiet (-40 dBFS) with one full-scale peak: the peak limits the gain.
    std::vector<int16_t> s = sine(20000, 460);
    s[500] = 30000;
    MusicTrack t = make_track(s, 1);
    double db = MusicMatchLoudness(&t);
    // Reaching -21 dBFS would take well over 10 dB, but the peak of 30000 may only grow to 32000,
    // which allows about 0.56 dB.
    EXPECT_NEAR(db, 20 * std::log10(32000.0 / 30000.0), 0.01);
    EXPECT_NEAR(t.samples[500], 32000, 1);
    MusicReleaseTrack(&t);
  }
  {
    // Very quiet: the gain stops at 4 (+12 dB).
    MusicTrack t = make_track(sine(20000, 100), 2);
    // The rms of about 71 lies near -53 dBFS, so the target would need some 32 dB.
    EXPECT_NEAR(MusicMatchLoudness(&t), 20 * std::log10(4.0), 1e-9);
    MusicReleaseTrack(&t);
  }
  {
    // Loud square wave: brought down to -21 dBFS.
    std::vector<int16_t> s(4000);
    for (size_t i = 0; i < s.size(); i++) s[i] = (i / 10) % 2 ? 20000 : -20000;
    MusicTrack t = make_track(s, 2);
    EXPECT_LT(MusicMatchLoudness(&t), 0.0);
    // The square wave starts with an rms of 20000, about -4.3 dBFS, and so has to lose nearly 17
    // dB.
    EXPECT_NEAR(rms_dbfs(t), -21.0, 0.05);
    MusicReleaseTrack(&t);
  }
}

TEST(MusicTrack, IntroJoinsOnlyWithTheSameFormat) {
  MusicTrack main_part = make_track({10, 11, 12, 13, 14, 15}, 2, 32000);
  main_part.loop_start = 1;
  MusicTrack intro = make_track({1, 2, 3, 4}, 2, 32000);
  EXPECT_TRUE(MusicJoinIntro(&main_part, &intro));
  EXPECT_EQ(main_part.frames, 5u);
  // The loop start moves by the two intro frames, from 1 to 3, so the loop still begins at the
  // same sound and the intro plays once.
  EXPECT_EQ(main_part.loop_start, 3u);
  EXPECT_EQ(std::vector<int16_t>(main_part.samples, main_part.samples + 10),
            (std::vector<int16_t>{1, 2, 3, 4, 10, 11, 12, 13, 14, 15}));
  // A successful join leaves the intro without a buffer; after the refused joins below, the main
  // part keeps its five frames.
  EXPECT_EQ(intro.samples, nullptr);
  MusicTrack other_rate = make_track({1, 2}, 2, 44100);
  EXPECT_FALSE(MusicJoinIntro(&main_part, &other_rate));
  MusicTrack mono = make_track({1, 2}, 1, 32000);
  EXPECT_FALSE(MusicJoinIntro(&main_part, &mono));
  EXPECT_EQ(main_part.frames, 5u);
  MusicReleaseTrack(&main_part);
}

// Returns only the frames the fill reports, so a short fill shows up as a shorter vector.
std::vector<int16_t> pull(MusicTrack* t, size_t frames, int* got) {
  std::vector<int16_t> out(frames * t->channels, -1);
  *got = TrackFill(t, out.data(), frames);
  out.resize((size_t)*got * t->channels);
  return out;
}

// In the second case four frames play once, then frames 2 and 3 repeat until nine are filled. A
// loop start equal to the frame count leaves nothing to repeat, so the track ends.
TEST(MusicTrack, FillLoopsAndEnds) {
  struct Case {
    const char* what;
    bool loop;
    u32 loop_start;
    size_t want;
    std::vector<int16_t> expected;
    bool ended;
  };
  const Case cases[] = {
      {"no loop stops after the last frame", false, 0, 8, {1, 2, 3, 4}, true},
      {"loop from frame 2", true, 2, 9, {1, 2, 3, 4, 3, 4, 3, 4, 3}, false},
      {"loop start past the end ends at the first pass", true, 4, 8, {1, 2, 3, 4}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MusicTrack t = make_track({1, 2, 3, 4}, 1);
    t.loop = c.loop;
    t.loop_start = c.loop_start;
    int got = 0;
    EXPECT_EQ(pull(&t, c.want, &got), c.expected);
    EXPECT_EQ(t.ended, c.ended);
    MusicReleaseTrack(&t);
  }
  MusicTrack empty{};
  empty.channels = 2;
  // Looping over no frames must end at once instead of searching for data forever.
  empty.loop = true;
  int got = -1;
  pull(&empty, 4, &got);
  EXPECT_EQ(got, 0);
  EXPECT_TRUE(empty.ended);
}

TEST(MusicTrack, FadeScalesDownAndStopsTheStream) {
  MusicTrack t = make_track(std::vector<int16_t>(200, 1000), 2);
  // With looping on and 100 frames available, only the fade can cut the request for 50 frames
  // short.
  t.loop = true;
  t.fade_length = t.fade_remaining = 4;
  int got = 0;
  std::vector<int16_t> out = pull(&t, 50, &got);
  // Factors 4/4, 3/4, 2/4, 1/4 of 65536; the stream then runs dry.
  EXPECT_EQ(out, (std::vector<int16_t>{1000, 1000, 750, 750, 500, 500, 250, 250}));
  EXPECT_TRUE(t.fade_done);
  EXPECT_EQ(t.position, 4u);

  // A fade begun part-way, over a loop boundary, at a high rate where 32-bit
  // products would overflow.
  MusicTrack u = make_track(std::vector<int16_t>(8, -32768), 1, 192000);
  u.loop = true;
  u.position = 6;
  u.fade_length = 200000;
  u.fade_remaining = 5;
  std::vector<int16_t> v = pull(&u, 100, &got);
  ASSERT_EQ(got, 5);
  // The factor is 5 * 65536 / 200000 = 1 in whole numbers, and the shift rounds -32768 / 65536
  // down to -1.
  EXPECT_EQ(v[0], (int16_t)((-32768LL * (5LL * 65536 / 200000)) >> 16));
  // The five frames are 6, 7, 0, 1 and 2, which leaves the position at 3.
  EXPECT_EQ(u.position, 3u);
  EXPECT_TRUE(u.fade_done);
  MusicReleaseTrack(&t);
  MusicReleaseTrack(&u);
}

}  // namespace
