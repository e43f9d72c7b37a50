// The notices of a start as a player meets them in the interpreted host:
// what it shows at the foot of the picture, frame by frame, read from the
// pictures it presented.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/overlays/osd.h"
#include "tests/game/wave_builder.h"
#include "tests/host/startup/program_run.h"

namespace {

struct Picture {
  int w = 0, h = 0;
  std::string rgb;
};

Picture ReadPpm(const std::string& path) {
  Picture p;
  const std::string ppm = host_test::ReadFile(path);
  int max = 0, consumed = 0;
  if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &p.w, &p.h, &max, &consumed) == 3) p.rgb = ppm.substr((size_t)consumed + 1);
  return p;
}

// Where the caption's letter colour stands in the foot of a picture.
std::vector<int> CaptionInk(const Picture& p) {
  std::vector<int> ink;
  for (int y = std::max(p.h - 40, 0); y < p.h; y++)
    for (int x = 0; x < p.w && (size_t)((y * p.w + x) * 3 + 2) < p.rgb.size(); x++) {
      const char* px = p.rgb.data() + ((size_t)y * p.w + x) * 3;
      if ((u_char)px[0] == 0xD8 && (u_char)px[1] == 0xD8 && (u_char)px[2] == 0xD8) ink.push_back(y * p.w + x);
    }
  return ink;
}

// The same for the caption `text` alone, composed as the host composes it
// over a picture of that size.
std::vector<int> ExpectedInk(const std::string& text, int anchor, int margin, int w, int h) {
  static const OsdClock clock = {[]() -> u32 { return 1000; }, []() -> u64 { return 1; }, []() -> u64 { return 1; }};
  snes_osd_set_clock(&clock);
  snes_osd_clear_all();
  snes_osd_caption(text.c_str(), 4000, anchor, margin);
  std::vector<u32> frame((size_t)w * h, 0xFF000000u);
  ComposeOsd(frame.data(), w * 4, w, h, 2);
  snes_osd_clear_all();
  snes_osd_set_clock(nullptr);
  Picture p{w, h, std::string()};
  for (u32 px : frame) p.rgb += {(char)(px >> 16), (char)(px >> 8), (char)px};
  return CaptionInk(p);
}

}  // namespace

// No sound device, a config.ini whose first lines are no settings, a ROM cut
// short and the custom music naming its track a second into play: the
// cut-ROM warning shows from the first frames, the damaged settings next,
// then the missing sound; each notice stays its whole time, and the name of
// the track still playing comes after them.
TEST(ProgramRunNotices, WarningsComeFirstAndEachNoticeIsShownWhole) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  const host_test::TempDir& dir = p.dir();
  host_test::WriteFile(dir / "config.ini", "\x8f\x13\xc3\x28 \xff\xfe\n\x01\x02\x7f\n[Sound]\nEnableAudio = 1\n");
  host_test::WriteFile(dir / "game.sfc",
                       host_test::ReadFile(std::string(VELMORA_TEST_ROM_DIR) + "/music_commands.sfc").substr(0, 100000));
  fs::create_directories(dir / "mods/preloaded");
  host_test::WriteFile(dir / "mods/preloaded/state.toml",
                       "format_version = 1\n\n[[feature]]\npackage_id = \"brazenwingvesk.gameplay\"\n"
                       "id = \"custom_music\"\nenabled = true\n");
  // The ROM asks for the title music at frame 60.
  fs::create_directories(dir / "music/title");
  ASSERT_TRUE(vesk_test::write_file(dir / "music/title/Title Theme.wav", vesk_test::counting_wave(8000 * 30, 8000)));
  fs::create_directories(dir / "shots");
  // Paced at the game's rate: 1680 frames take 28 s; every tenth picture.
  const ProgramResult r = p.Start({"--no-launcher", dir / "game.sfc"},
                                  {"SDL_AUDIO_DRIVER=no-such-driver", "VELMORA_RUN_FRAMES=1680",
                                   "VELMORA_SCREENSHOT_DIR=" + (dir / "shots"), "VELMORA_SCREENSHOT_EVERY=10",
                                   "VESK_MUSIC_LOG=" + (dir / "music.log")});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string music = host_test::ReadFile(dir / "music.log");
  ASSERT_NE(music.find("playing music/title/Title Theme.wav"), std::string::npos) << music;

  struct Expected {
    const char* text;
    int anchor, margin, ms;
  } const expected[] = {
      {"game.sfc: the file is cut short: 100000 bytes, where its header gives 128 KB; it may still play, with faults", 0,
       0, 8000},
      {"config.ini: 2 lines are not settings and were skipped (the first is line 1)", 0, 0, 8000},
      {"No sound device found", 0, 0, 6000},
      {"Title Theme", 0, 18, 4000},
  };
  const int kNames = (int)(sizeof expected / sizeof expected[0]);
  // The frame each present showed, from the present log.
  std::map<int, int> frame_of;
  {
    const std::string csv = host_test::ReadFile(dir / "shots/presents.csv");
    size_t at = csv.find('\n');
    while (at != std::string::npos && at + 1 < csv.size()) {
      int index = 0, frame = 0;
      if (sscanf(csv.c_str() + at + 1, "%d,%d", &index, &frame) == 2) frame_of[index] = frame;
      at = csv.find('\n', at + 1);
    }
  }
  ASSERT_GT(frame_of.size(), 1000u);

  // Which caption each picture shows (-1 none, kNames one of none of them),
  // and when the host wrote it.
  struct Shown {
    int frame, which;
    double seconds;
  };
  std::vector<std::vector<int>> inks;
  std::vector<Shown> shown;
  for (const auto& [index, frame] : frame_of) {
    char name[32];
    snprintf(name, sizeof name, "shots/present_%06d.ppm", index);
    struct stat st;
    if (stat((dir / name).c_str(), &st) != 0) continue;
    const Picture picture = ReadPpm(dir / name);
    ASSERT_GT(picture.w, 0) << name;
    if (inks.empty())
      for (const Expected& e : expected) inks.push_back(ExpectedInk(e.text, e.anchor, e.margin, picture.w, picture.h));
    const std::vector<int> ink = CaptionInk(picture);
    int which = ink.empty() ? -1 : kNames;
    for (int i = 0; i < kNames && which == kNames; i++)
      if (ink == inks[i]) which = i;
    EXPECT_NE(which, kNames) << name << " (frame " << frame << ") shows a caption none of the expected";
    shown.push_back({frame, which, (double)st.st_mtim.tv_sec + st.st_mtim.tv_nsec / 1e9});
  }
  ASSERT_GT(shown.size(), 100u);

  // In turn, and nothing after them.
  std::vector<int> first(kNames, -1), last(kNames, -1), order;
  for (size_t k = 0; k < shown.size(); k++) {
    const int which = shown[k].which;
    if (which < 0 || which == kNames) continue;
    if (order.empty() || order.back() != which) order.push_back(which);
    if (first[which] < 0) first[which] = (int)k;
    last[which] = (int)k;
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(shown.front().which, 0) << "the first picture, frame " << shown.front().frame;
  if (first[0] >= 0) {
    EXPECT_LE(shown[first[0]].frame, 10) << "the cut-ROM warning shows from the first frames";
  }
  EXPECT_EQ(shown.back().which, -1) << "frame " << shown.back().frame;
  // Whole: the pictures just before and just after a caption are its time
  // apart at least, by the clock (a loaded machine draws fewer frames in
  // that time; a caption put in its place cut a notice to a second). The
  // first one is timed from its first picture, a moment after it started.
  for (int i = 0; i < kNames; i++) {
    if (first[i] < 0) continue;
    const double from = shown[first[i] > 0 ? first[i] - 1 : 0].seconds;
    const double to = shown[std::min<size_t>(last[i] + 1, shown.size() - 1)].seconds;
    EXPECT_GE(to - from, expected[i].ms / 1000.0 - (first[i] > 0 ? 0.25 : 1.0))
        << expected[i].text << ", frames " << shown[first[i]].frame << " to " << shown[last[i]].frame;
  }
}
