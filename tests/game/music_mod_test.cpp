// The custom music mod through the mods runtime: driver arming, command
// interception and folder resolution, playback start at the file's rate,
// skipping, and the save-state record with its resume.
#include "game/music_mod.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "game/vesk_host_calls.h"
#include "mods/mod_runtime_services.h"
#include "mods_fixture.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/audio/mod_audio.h"
#include "runtime/core/state/state_stream.h"
#include "wave_builder.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::pair<u32, u32>> s_port_writes;
int note_port_write(u32 address, u32 value) {
  s_port_writes.emplace_back(address, value);
  return 0;
}

class CustomMusic : public ::testing::Test {
 protected:
  fs::path root;
  fs::path log_path;

  void SetUp() override {
    memset(g_ram, 0, sizeof g_ram);
    g_vesk_host_calls = VeskHostCalls{};
    s_port_writes.clear();
    RtlAddApuPortObserver(note_port_write);
  }
  void TearDown() override {
    RtlRemoveApuPortObserver(note_port_write);
    ResetCustomMusic();
    snes_mod_audio_stop_all();
    unsetenv("VESK_MUSIC_LOG");
    g_vesk_host_calls = VeskHostCalls{};
    vesk_test::remove_temp_dirs();
  }

  void start(const std::string& name, std::map<std::string, std::string> options = {}) {
    root = vesk_test::temp_dir(name + "-music");
    log_path = vesk_test::temp_dir(name + "-log") / "music.log";
    setenv("VESK_MUSIC_LOG", log_path.c_str(), 1);
    vesk_test::activate_mods(name, {{"custom_music", options}}, root.string());
    VeskCustomMusicOnReset();
  }
  void put(const std::string& relative, const std::vector<uint8_t>& bytes) {
    fs::create_directories((root / relative).parent_path());
    ASSERT_TRUE(vesk_test::write_file((root / relative).string(), bytes));
  }
  std::string log() const {
    std::ifstream in(log_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static int command(u8 value) { return snes_mod_runtime_filter_apu_write_c(0x2140, value); }
  // The sound driver's upload: many port-0 writes in one frame, then quiet.
  static void arm() {
    for (int i = 0; i < 8; i++) command(0xCC);
    for (int i = 0; i < 31; i++) snes_mod_runtime_frame_tick_c();
  }
  // Runs frames (and plays audio) until `done` holds; the decoder works on
  // its own thread.
  template <typename Done>
  bool frames_until(Done done, bool play = false) {
    for (int i = 0; i < 5000; i++) {
      snes_mod_runtime_frame_tick_c();
      if (done()) return true;
      if (play) {
        std::vector<i16> out(2 * 2048);
        snes_mod_audio_mix(out.data(), 2048, 44100, 2);
      }
      usleep(1000);
    }
    return false;
  }
  bool playing(const std::string& relative) {
    return frames_until([&] {
      const MusicTrack* t = VeskCustomMusicTrack();
      return t && fs::path(t->path) == root / relative;
    }, true);
  }
};

TEST_F(CustomMusic, PreparesTheFolderTreeAndItsReadme) {
  start("tree");
  for (const char* dir : kSlotDir) EXPECT_TRUE(fs::is_directory(root / dir)) << dir;
  std::ifstream readme(root / "README.txt");
  std::string first, second;
  std::getline(readme, first);
  std::getline(readme, second);
  EXPECT_EQ(first, "Custom music for Brazenwing");
  EXPECT_EQ(second, std::string(first.size(), '='));
  std::ofstream(root / "README.txt") << "mine";
  start("tree");  // same folder name: a fresh tree
  std::ofstream(root / "README.txt") << "mine";
  snes_mod_runtime_activate_plugins_c();
  std::ifstream kept(root / "README.txt");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "mine") << "an existing README is left alone";
  EXPECT_NE(log().find("active: folder " + root.string() +
                       ", sequential, loop, volume 100%, jingles kept, loudness matched, caption bottom centre, "
                       "skip key 17, decoders mp3 1 ogg 1 flac 1"),
            std::string::npos)
      << log();
}

TEST_F(CustomMusic, CommandsPassUntilTheDriverUploadWasSeen) {
  start("arming");
  put("stage1/a.wav", vesk_test::counting_wave(100, 22050));
  EXPECT_EQ(command(0x06), 0);
  snes_mod_runtime_frame_tick_c();
  for (int i = 0; i < 7; i++) command(0xCC);  // seven writes are not an upload
  for (int i = 0; i < 40; i++) snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(command(0x06), 0);
  EXPECT_EQ(log().find("cmd"), std::string::npos);
  for (int i = 0; i < 8; i++) command(0xCC);
  for (int i = 0; i < 30; i++) {
    EXPECT_EQ(log().find("armed"), std::string::npos) << "armed after " << i << " quiet frames";
    snes_mod_runtime_frame_tick_c();
  }
  snes_mod_runtime_frame_tick_c();
  EXPECT_NE(log().find("armed (sound driver loaded)"), std::string::npos);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 0x06), 0) << "other ports pass";
  s_port_writes.clear();
  EXPECT_EQ(command(0x06), 1);
  EXPECT_EQ(s_port_writes, (std::vector<std::pair<u32, u32>>{{0x2140, 0x14}}));
  EXPECT_NE(log().find("cmd 06 stage 1: replaced (stage1)"), std::string::npos);
}

TEST_F(CustomMusic, CommandsFindTheirFolders) {
  struct Case {
    const char* what;
    int stage_byte;
    u8 command;
    const char* keep_jingles;
    std::vector<const char*> files;
    const char* plays;  // null: the game's own command passes
    const char* reason;
  };
  const Case cases[] = {
      {"$01 on stage 8 is the ending", 7, 0x01, "true", {"ending/e.wav", "stage8/s.wav"}, "ending/e.wav", nullptr},
      {"$01 on stage 3 is the stage", 2, 0x01, "true", {"ending/e.wav", "stage3/s.wav"}, "stage3/s.wav", nullptr},
      {"$09 on stage 2", 1, 0x09, "true", {"stage2/s.wav"}, "stage2/s.wav", nullptr},
      {"$03 weapon select", 0, 0x03, "true", {"weapon-select/w.wav"}, "weapon-select/w.wav", nullptr},
      {"$04 title from any", 0, 0x04, "true", {"any/x.wav"}, "any/x.wav", nullptr},
      {"kept stage-clear jingle", 0, 0x0A, "true", {"stage-clear/c.wav"}, nullptr, "jingle kept"},
      {"replaceable jingle", 0, 0x0A, "false", {"stage-clear/c.wav"}, "stage-clear/c.wav", nullptr},
      {"a jingle never comes from any", 0, 0x05, "false", {"any/x.wav"}, nullptr, "slot empty"},
      {"stage boss folder first", 3, 0x02, "true", {"boss-stage4/b.wav", "boss/b.wav"}, "boss-stage4/b.wav", nullptr},
      {"then boss", 3, 0x02, "true", {"boss-stage3/b.wav", "boss/b.wav", "any/x.wav"}, "boss/b.wav", nullptr},
      {"then any", 3, 0x02, "true", {"any/x.wav"}, "any/x.wav", nullptr},
      {"a stage byte of 8 has no stage slot", 8, 0x06, "true", {"any/x.wav"}, nullptr, "no slot"},
      {"unknown command", 0, 0x0B, "true", {"any/x.wav"}, nullptr, "no slot"},
      {"only unplayable files", 0, 0x04, "true", {"title/notes.txt", "title/x.intro.wav"}, nullptr, "slot empty"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start("resolve" + std::to_string(row++), {{"keep_jingles", c.keep_jingles}});
    for (const char* file : c.files) put(file, vesk_test::counting_wave(64, 22050));
    arm();
    g_ram[0x0230] = (u8)c.stage_byte;
    int swallowed = command(c.command);
    EXPECT_EQ(swallowed, c.plays ? 1 : 0);
    if (!c.plays) {
      EXPECT_NE(log().find(std::string(": original (") + c.reason + ")"), std::string::npos) << log();
      continue;
    }
    std::string loading = "loading " + (root / c.plays).string();
    EXPECT_TRUE(frames_until([&] { return log().find(loading) != std::string::npos; })) << log();
  }
}

TEST_F(CustomMusic, PlaysAtTheFileRateAndRepeatsMoveOn) {
  start("play");
  put("stage1/a.wav", vesk_test::counting_wave(22050, 11025));
  put("stage1/b.wav", vesk_test::counting_wave(3000, 11025));
  arm();
  ASSERT_EQ(command(0x06), 1);
  ASSERT_TRUE(playing("stage1/a.wav")) << log();
  EXPECT_TRUE(snes_mod_audio_stream_active());
  const MusicTrack* t = VeskCustomMusicTrack();
  EXPECT_EQ(t->rate, 11025u);
  EXPECT_STREQ(t->name, "a");
  // One second of output at 32 kHz takes one second of the file, plus the
  // stream's read-ahead.
  u32 before = t->position;
  std::vector<i16> out(2 * 32000);
  snes_mod_audio_mix(out.data(), 32000, 32000, 2);
  EXPECT_GE(t->position - before, 11025u);
  EXPECT_LE(t->position - before, 11025u + kModAudioStreamFrames);

  ASSERT_EQ(command(0x06), 1) << "the same command again";
  ASSERT_TRUE(playing("stage1/b.wav")) << log();
  ASSERT_EQ(command(0x07), 1);
  ASSERT_TRUE(playing("stage1/a.wav")) << log();
  EXPECT_NE(log().find("playing " + (root / "stage1/a.wav").string() + " (11025 Hz, 2 ch, 2.0 s"),
            std::string::npos)
      << log();
}

bool s_key_held;
int s_key_asked = -1;
int fake_key(int scancode) {
  s_key_asked = scancode;
  return s_key_held ? 1 : 0;
}

TEST_F(CustomMusic, SkipKeyEndOfTrackAndUnplayableFiles) {
  g_vesk_host_calls.key_down = fake_key;
  s_key_held = false;
  start("skip", {{"skip_key", "end"}, {"on_end", "next"}});
  put("stage6/a.wav", {'R', 'I', 'F', 'F', 'b', 'a', 'd'});
  put("stage6/b.wav", vesk_test::counting_wave(30000, 22050));
  put("stage6/c.wav", vesk_test::counting_wave(500, 22050));
  arm();
  g_ram[0x0230] = 5;
  ASSERT_EQ(command(0x08), 1);
  ASSERT_TRUE(playing("stage6/b.wav")) << log();
  EXPECT_NE(log().find("cannot play " + (root / "stage6/a.wav").string()), std::string::npos);
  EXPECT_EQ(s_key_asked, 77);
  s_key_held = true;  // pressed and held: one skip
  ASSERT_TRUE(playing("stage6/c.wav")) << log();
  std::string text = log();
  ASSERT_NE(text.find(" skip\n"), std::string::npos);
  EXPECT_EQ(text.find(" skip\n", text.find(" skip\n") + 1), std::string::npos) << "a held key skips once";
  s_key_held = false;
  // c is short and "next" moves on at its end: a fails again, then b.
  ASSERT_TRUE(playing("stage6/b.wav")) << log();
}

// The decoder thread's hand-over: a job still decoding when the game asks for
// other music hands over a result that is dropped, and the next job's result
// is the one played. Run under ThreadSanitizer by scripts/test.sh --tsan.
TEST_F(CustomMusic, DecodeHandOverDropsAResultNoLongerWanted) {
  start("handover");
  put("stage1/long.wav", vesk_test::counting_wave(400000, 22050));
  put("stage6/short.wav", vesk_test::counting_wave(2000, 22050));
  arm();
  ASSERT_EQ(command(0x06), 1);
  const std::string loading_long = "loading " + (root / "stage1/long.wav").string();
  ASSERT_TRUE(frames_until([&] { return log().find(loading_long) != std::string::npos; })) << log();
  g_ram[0x0230] = 5;
  ASSERT_EQ(command(0x08), 1);
  ASSERT_TRUE(playing("stage6/short.wav")) << log();
  EXPECT_EQ(log().find("playing " + (root / "stage1/long.wav").string()), std::string::npos) << log();
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(command(0x08), 1) << "the same command again decodes the file again";
    ASSERT_TRUE(frames_until([] { return VeskCustomMusicTrack() && VeskCustomMusicTrack()->position == 0; }, true));
  }
  EXPECT_TRUE(playing("stage6/short.wav")) << log();
}

TEST_F(CustomMusic, ARepeatedCommandRestartsASingleFile) {
  start("single");
  put("stage7/only.wav", vesk_test::counting_wave(30000, 22050));
  arm();
  g_ram[0x0230] = 6;
  ASSERT_EQ(command(0x06), 1);
  ASSERT_TRUE(playing("stage7/only.wav"));
  std::vector<i16> out(2 * 4000);
  snes_mod_audio_mix(out.data(), 4000, 44100, 2);
  ASSERT_GT(VeskCustomMusicTrack()->position, 0u);
  ASSERT_EQ(command(0x06), 1);
  ASSERT_TRUE(frames_until([] { return VeskCustomMusicTrack() && VeskCustomMusicTrack()->position == 0; }, true))
      << log();
  size_t first = log().find("loading ");
  EXPECT_NE(log().find("loading ", first + 1), std::string::npos) << "decoded again";
}

TEST_F(CustomMusic, IntroPlaysOnceBeforeTheLoopAndTheCaptionNamesTheSong) {
  static std::string s_caption;
  static int s_anchor = -1;
  g_vesk_host_calls.caption = [](const char* text, int ms, int anchor, int margin) {
    s_caption = text + std::string(" ") + std::to_string(ms) + " " + std::to_string(margin);
    s_anchor = anchor;
  };
  start("intro", {{"match_loudness", "false"}});
  put("title/Song.intro.wav", vesk_test::counting_wave(100, 22050));
  put("title/Song.loop.wav", vesk_test::counting_wave(50, 22050));
  arm();
  ASSERT_EQ(command(0x04), 1);
  ASSERT_TRUE(frames_until([] { return VeskCustomMusicTrack() != nullptr; })) << log();
  const MusicTrack* t = VeskCustomMusicTrack();
  EXPECT_EQ(t->frames, 150u);
  EXPECT_EQ(t->loop_start, 100u);
  EXPECT_EQ(t->samples[100 * 2], 1) << "the loop file follows the intro";
  EXPECT_EQ(s_caption, "Song 4000 18");
  EXPECT_EQ(s_anchor, 0);
}

std::vector<u8> save_record() {
  std::vector<u8> buffer(kMusicRecordBytes + 16);
  SaveLoadMem mem;
  state_stream_mem_init(&mem, buffer.data(), buffer.size(), 0, true);
  VeskCustomMusicSaveState(reinterpret_cast<SaveLoadInfo*>(&mem));
  buffer.resize(kMusicRecordBytes);
  return buffer;
}

void load_record(std::vector<u8> record) {
  SaveLoadMem mem;
  state_stream_mem_init(&mem, record.data(), record.size(), 0, false);
  VeskCustomMusicLoadState(reinterpret_cast<SaveLoadInfo*>(&mem));
  VeskCustomMusicOnStateLoaded();
}

u32 u32_at(const std::vector<u8>& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (u32)b[at + 3] << 24; }

TEST_F(CustomMusic, AStateSavedDuringATrackResumesTheSameFileAtItsFrame) {
  start("state");
  put("stage1/a.wav", vesk_test::counting_wave(30000, 22050));
  put("title/t.wav", vesk_test::counting_wave(30000, 22050));
  arm();
  ASSERT_EQ(command(0x06), 1);
  ASSERT_TRUE(playing("stage1/a.wav"));
  std::vector<i16> out(2 * 4000);
  snes_mod_audio_mix(out.data(), 4000, 44100, 2);
  u32 saved_position = VeskCustomMusicTrack()->position;
  ASSERT_GT(saved_position, 0u);
  std::vector<u8> record = save_record();
  EXPECT_EQ(memcmp(record.data(), "VSKN", 4), 0);
  EXPECT_EQ(u32_at(record, 4), 2u);
  EXPECT_EQ(u32_at(record, 8), 1u);
  EXPECT_EQ(u32_at(record, 12), saved_position);
  EXPECT_EQ(std::string((const char*)record.data() + 16), (root / "stage1/a.wav").string());

  ASSERT_EQ(command(0x04), 1);
  ASSERT_TRUE(playing("title/t.wav"));
  load_record(record);
  ASSERT_TRUE(frames_until([&] {
    const MusicTrack* t = VeskCustomMusicTrack();
    return t && fs::path(t->path) == root / "stage1/a.wav";
  })) << log();
  EXPECT_EQ(VeskCustomMusicTrack()->position, saved_position);
  EXPECT_NE(log().find("resuming at"), std::string::npos);

  // Loaded again while that file plays: only the position moves back.
  snes_mod_audio_mix(out.data(), 4000, 44100, 2);
  load_record(record);
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(VeskCustomMusicTrack()->position, saved_position);
}

TEST_F(CustomMusic, StateRecordsThatPlayNothingOrAnotherFile) {
  start("records");
  put("stage5/a.wav", vesk_test::counting_wave(30000, 22050));
  put("stage5/b.wav", vesk_test::counting_wave(30000, 22050));
  fs::path outside = vesk_test::temp_dir("records-outside") / "x.wav";
  ASSERT_TRUE(vesk_test::write_file(outside.string(), vesk_test::counting_wave(30000, 22050)));
  arm();
  g_ram[0x0230] = 4;
  ASSERT_EQ(command(0x06), 1);
  ASSERT_TRUE(playing("stage5/a.wav"));
  std::vector<u8> record = save_record();

  // A path outside the music folder is not followed: the slot's own rule picks.
  std::vector<u8> foreign = record;
  memset(foreign.data() + 16, 0, 512);
  memcpy(foreign.data() + 16, outside.c_str(), strlen(outside.c_str()));
  load_record(foreign);
  ASSERT_TRUE(playing("stage5/b.wav")) << log();
  EXPECT_EQ(log().find("loading " + outside.string()), std::string::npos);

  // The game's own music was playing: custom music stops.
  std::vector<u8> original = record;
  original[4] = original[5] = original[6] = original[7] = 0xFF;
  load_record(original);
  EXPECT_TRUE(frames_until([] { return VeskCustomMusicTrack() == nullptr; }, true));
  for (int i = 0; i < 20; i++) snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(VeskCustomMusicTrack(), nullptr);

  // An older record without a position restores slot and stage only.
  std::vector<u8> old = {'V', 'S', 'K', 'M', 6, 0, 0, 0, 5, 0, 0, 0};
  load_record(old);
  EXPECT_TRUE(playing("stage5/a.wav")) << log();

  // A switched-off mod saves an empty record.
  ResetCustomMusic();
  std::vector<u8> off = save_record();
  EXPECT_EQ(u32_at(off, 4), 0xFFFFFFFFu);
  EXPECT_EQ(u32_at(off, 8), 0u);
  EXPECT_EQ(std::vector<u8>(off.begin() + 12, off.end()), std::vector<u8>(516, 0));
}

}  // namespace
