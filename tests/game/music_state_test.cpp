// The custom-music record travels as the last of the game's save-state
// extras: a snapshot taken during a custom track resumes that track at the
// saved frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/runtime_globals.h"
#include "game/desktop_game_host.h"
#include "game/game_frame.h"
#include "game/music_mod.h"
#include "mods/mod_runtime_services.h"
#include "mods_fixture.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/audio/mod_audio.h"
#include "runtime/core/frame/machine.h"
#include "runtime/core/state/snapshot.h"
#include "tests/host/host_test_util.h"
#include "wave_builder.h"

namespace {

namespace fs = std::filesystem;

// Follows one save and load of a playing custom track through the real machine. A ROM boots first,
// then a generated wave is installed in a mod folder and started by a port write; mixing moves it
// forward, and the snapshot must bring back the position read just before it was taken. Machine,
// music and mixer are global state shared by the steps, so their order matters, and so does the
// cleanup at the end.
std::vector<u8> read_rom(const char* name) {
  std::ifstream f(std::string(VELMORA_TEST_ROM_DIR) + "/" + name, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The first call, with no buffer, returns the size to allocate; the second fills the buffer, and
// its result trims the vector.
std::vector<u8> save_snapshot() {
  std::vector<u8> image(RtlSaveSnapshotToMemory(nullptr, 0));
  image.resize(RtlSaveSnapshotToMemory(image.data(), image.size()));
  return image;
}

// Keeps the frame ticks going while it waits, since the track may appear some ticks after the port
// write. It gives up after 5000 tries, at least five seconds of sleep.
bool wait_for_track(const fs::path& path) {
  for (int i = 0; i < 5000; i++) {
    snes_mod_runtime_frame_tick_c();
    const MusicTrack* t = VeskCustomMusicTrack();
    if (t && fs::path(t->path) == path) return true;
    usleep(1000);
  }
  return false;
}

TEST(MusicState, SnapshotDuringACustomTrackResumesItsFrame) {
  std::vector<u8> rom = read_rom("frame_nmi.sfc");
  ASSERT_FALSE(rom.empty());
  host_test::CwdGuard cwd;  // the frame driver writes its settings file here
  host_test::TempDir dir;
  fs::current_path(dir.path());
  RtlRegisterGame(&kGameInfo);
  std::string error;
  ASSERT_TRUE(rtl_machine_create(rom.data(), rom.size(), &error)) << error;
  GameSessionReset();
  RtlReset(0);
  for (int i = 0; i < 5; i++) RtlRunFrame(0);

  fs::path root = vesk_test::temp_dir("snapshot-music");
  fs::create_directories(root / "title");
  // Long enough not to run out: the 23000 output frames mixed below at 44100 Hz consume about
  // 11500 of these 30000 frames at 22050 Hz.
  ASSERT_TRUE(vesk_test::write_file((root / "title/t.wav").string(), vesk_test::counting_wave(30000, 22050)));
  vesk_test::activate_mods("snapshot", {{"custom_music", {}}}, root.string());
  VeskCustomMusicOnReset();
  for (int i = 0; i < 8; i++) snes_mod_runtime_filter_apu_write_c(0x2140, 0xCC);
  for (int i = 0; i < 31; i++) snes_mod_runtime_frame_tick_c();
  ASSERT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 0x04), 1);
  ASSERT_TRUE(wait_for_track(root / "title/t.wav"));
  std::vector<i16> out(2 * 3000);
  snes_mod_audio_mix(out.data(), 3000, 44100, 2);
  u32 saved = VeskCustomMusicTrack()->position;

  std::vector<u8> image = save_snapshot();
  const u8 tag[4] = {'V', 'S', 'K', 'N'};
  auto at = std::search(image.begin(), image.end(), tag, tag + 4);
  ASSERT_NE(at, image.end());
  ASSERT_GE(image.end() - at, (long)kMusicRecordBytes);
  EXPECT_EQ(at[4], 0) << "slot 0, the title";
  u32 stored;
  memcpy(&stored, &*(at + 12), 4);
  EXPECT_EQ(stored, saved);

  std::vector<i16> more(2 * 20000);
  snes_mod_audio_mix(more.data(), 20000, 44100, 2);
  // Without this difference the check after the load would pass even if the load restored nothing.
  ASSERT_NE(VeskCustomMusicTrack()->position, saved);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(image.data(), image.size()));
  snes_mod_runtime_frame_tick_c();
  ASSERT_NE(VeskCustomMusicTrack(), nullptr);
  // The position is compared before anything more is mixed, so it can be exact.
  EXPECT_EQ(VeskCustomMusicTrack()->position, saved);
  EXPECT_TRUE(snes_mod_audio_stream_active()) << "the stream stopped by the load plays on";

  ResetCustomMusic();
  snes_mod_audio_stop_all();
  RtlRegisterGame(nullptr);
  rtl_machine_destroy();
  vesk_test::remove_temp_dirs();
}

}  // namespace
