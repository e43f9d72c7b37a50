// brazenwing.ini: creation, the two settings, the appended declick block.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/fs.h"

#include "game/game_frame.h"
#include "tests/host/host_test_util.h"
#include "tests/platform/fs_fault.h"

namespace {

using host_test::ReadFile;
using host_test::WriteFile;

TEST(GameOptions, AbsentFileIsCreatedWithBothBlocks) {
  host_test::TempDir dir;
  std::string path = dir / "brazenwing.ini";
  GameOptions o = game_options_load(path.c_str());
  EXPECT_EQ(o.reduce_slowdown, 0);
  EXPECT_EQ(o.audio_declick, 1);
  EXPECT_EQ(strlen(kGameOptionsSlowdownBlock), 232u);
  EXPECT_EQ(strlen(kGameOptionsDeclickBlock), 141u);
  EXPECT_EQ(ReadFile(path), std::string(kGameOptionsSlowdownBlock) + kGameOptionsDeclickBlock);
  // Read back, the created file gives the same settings and stays as it is.
  o = game_options_load(path.c_str());
  EXPECT_EQ(o.reduce_slowdown, 0);
  EXPECT_EQ(o.audio_declick, 1);
  EXPECT_EQ(ReadFile(path).size(), 373u);
}

TEST(GameOptions, SettingsAreReadAndTheSlowdownClamped) {
  struct Case {
    const char* text;
    int slowdown;
    u32 clock_q8;
    int declick;
  } cases[] = {
      {"[Game]\nReduceSlowdown = 7\nAudioDeclick = 1\n", 3, 64, 1},
      {"[Game]\nReduceSlowdown = -2\nAudioDeclick = 0\n", 0, 256, 0},
      {"  ReduceSlowdown=1\nAudioDeclick = 5\n", 1, 128, 5},
      {"ReduceSlowdown = 2\n# AudioDeclick = 0\nAudioDeclick = 1\n", 2, 85, 1},
  };
  host_test::TempDir dir;
  std::string path = dir / "brazenwing.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile(path, c.text);
    GameOptions o = game_options_load(path.c_str());
    EXPECT_EQ(o.reduce_slowdown, c.slowdown);
    EXPECT_EQ(game_cpu_clock_q8(o.reduce_slowdown), c.clock_q8);
    EXPECT_EQ(o.audio_declick, c.declick);
    EXPECT_EQ(ReadFile(path), c.text);  // a file with both keys is left alone
  }
}

TEST(GameOptions, MissingDeclickKeyIsAppendedOnce) {
  host_test::TempDir dir;
  std::string path = dir / "brazenwing.ini";
  for (const char* text : {"[Game]\nReduceSlowdown = 2\n", "\nReduceSlowdown=1\n"}) {
    SCOPED_TRACE(text);
    WriteFile(path, text);
    GameOptions o = game_options_load(path.c_str());
    EXPECT_EQ(o.audio_declick, 1);
    std::string once = std::string(text) + kGameOptionsDeclickBlock;
    EXPECT_EQ(ReadFile(path), once);
    game_options_load(path.c_str());
    EXPECT_EQ(ReadFile(path), once);
  }
}

// An empty file is what a write stopped halfway used to leave: it gets both
// blocks, as a missing one does.
TEST(GameOptions, AnEmptyFileGetsBothBlocks) {
  host_test::TempDir dir;
  std::string path = dir / "brazenwing.ini";
  for (const char* text : {"", "\n\n", " \r\n"}) {
    WriteFile(path, text);
    GameOptions o = game_options_load(path.c_str());
    EXPECT_EQ(o.reduce_slowdown, 0);
    EXPECT_EQ(o.audio_declick, 1);
    EXPECT_EQ(ReadFile(path), std::string(kGameOptionsSlowdownBlock) + kGameOptionsDeclickBlock);
  }
}

// Creating the file and adding the declick block both go through a temporary
// file: a write stopped at any step leaves the file as it was (or absent).
TEST(GameOptions, AWriteStoppedAtAnyStepLeavesTheFileWhole) {
  const char* const kOld = "[Game]\nReduceSlowdown = 2\n";
  for (const char* op : {"write", "fsync", "rename"}) {
    for (bool existed : {false, true}) {
      SCOPED_TRACE(std::string(op) + (existed ? " appending" : " creating"));
      host_test::TempDir dir;
      std::string path = dir / "brazenwing.ini";
      if (existed) WriteFile(path, kOld);
      fs_fault::stop_at(op);
      EXPECT_THROW(game_options_load(path.c_str()), fs_fault::Stopped);
      platform_fs_set_fault_hook(nullptr);
      if (existed)
        EXPECT_EQ(ReadFile(path), kOld);
      else
        EXPECT_FALSE(std::filesystem::exists(path));

      // Refused instead: the settings are still read, nothing is lost.
      fs_fault::refuse_at(op);
      GameOptions o = game_options_load(path.c_str());
      platform_fs_set_fault_hook(nullptr);
      EXPECT_EQ(o.reduce_slowdown, existed ? 2 : 0);
      EXPECT_EQ(o.audio_declick, 1);
      if (existed)
        EXPECT_EQ(ReadFile(path), kOld);
      else
        EXPECT_FALSE(std::filesystem::exists(path));
      EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    }
  }
}

// A brazenwing.ini that is there but cannot be read is never replaced.
TEST(GameOptions, AFileThatCannotBeReadIsNeverReplaced) {
  host_test::TempDir dir;
  std::string path = dir / "brazenwing.ini";
  std::filesystem::create_symlink("unplugged/brazenwing.ini", path);
  GameOptions o = game_options_load(path.c_str());
  EXPECT_EQ(o.reduce_slowdown, 0);
  EXPECT_EQ(o.audio_declick, 1);
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_FALSE(std::filesystem::exists(dir / "unplugged"));
}

}  // namespace
