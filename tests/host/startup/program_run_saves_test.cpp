// Black-box runs of the interpreter program writing the battery save where
// the player's save folder holds what is no file, or a name others write:
// a link to a device, a link planted at the temporary name, and the
// launcher's Import and Clear over a damaged or a linked save.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/startup/program_run.h"
#include "tests/file_kinds.h"

namespace {

// A copy of the interpreter program in a folder of its own, with the 8 KiB
// battery test ROM as game.sfc beside it and its save folder made; the fake
// zenity first in PATH answers a file dialog with the path in pick.txt.
class Game {
 public:
  Game() : program_(BRAZENWING_INTERP_BIN) {
    const host_test::TempDir& dir = program_.dir();
    fs::copy_file(std::string(VELMORA_TEST_ROM_DIR) + "/smoke_hirom.sfc", dir / "game.sfc");
    host_test::WriteFile(dir / "config.ini", "[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n");
    fs::create_directories(saves());
    host_test::WriteFile(dir / "fakebin/zenity", "#!/bin/sh\ncat '" + dir / "pick.txt" + "'\n");
    fs::permissions(dir / "fakebin/zenity", fs::perms::owner_all);
  }
  std::string Path(const std::string& name) const { return program_.dir() / name; }
  fs::path saves() const { return fs::path(program_.dir().path()) / "saves/game"; }

  // Plays a few frames and exits, as the player's run ends.
  ProgramResult Play() const {
    return program_.Start({"--no-launcher", Path("game.sfc")}, {"VELMORA_RUN_FRAMES=4"}, 120);
  }
  // Opens the launcher on the game and plays `script` on it.
  ProgramResult Launcher(const std::string& script) const {
    return program_.Start({"--launcher", Path("game.sfc")},
                          {"SDL_VIDEO_DRIVER=offscreen", "LNG_SCRIPT=" + script, "VELMORA_RUN_FRAMES=4",
                           NoLeakCheck()},
                          120);
  }

 private:
  ProgramDir program_;
};

// The dashboard's Import and Clear buttons on the save row, and PLAY.
const char kImport[] = "click:270,541", kClear[] = "click:357,541", kPlay[] = "click:850,673";

}  // namespace

// `ln -s /dev/null save.srm` keeps no battery save: the start says once, on
// screen and in the terminal, that the battery save is discarded there
// (before, it called the link unreadable and the save incomplete), and at
// exit the save goes into a device that takes writes, the terminal says so,
// and the device stays (before, it was replaced by a file of the save's
// size). A link to a disk is refused with the reason, which the next start
// shows, and the node stays. The nodes are made in the test's own folder.
TEST(ProgramRunSaves, ABatterySaveLinkedToADeviceNeverHasItReplaced) {
  using namespace file_kinds;
  const struct {
    Kind kind;
    const char* says;  // @ is the node
    const char* not_saved;
    bool discarded;  // the start says the battery save is discarded there
  } cases[] = {
      {kNullDevice, "[saves] saves/game/save.srm leads to @, a device: the battery save went into it", nullptr, true},
      {kZeroDevice, "[saves] saves/game/save.srm leads to @, a device: the battery save went into it", nullptr, true},
      {kBlockDevice, "Unable to write saves/game/save.srm: it leads to @, which is a block device",
       "saves/game/save.srm: it leads to @, which is a block device\n", false},
  };  // the device nodes last: where they cannot be made, only they are skipped
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.kind));
    Game game;
    const std::string node = game.Path("node");
    NODE_OR_SKIP(node, c.kind);
    fs::create_symlink(node, game.saves() / "save.srm");
    auto with_node = [&](std::string text) { return text.replace(text.find('@'), 1, node); };
    const ProgramResult r = game.Play();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, with_node(c.says))) << r.output;
    if (c.discarded) {
      EXPECT_TRUE(Has(r, with_node("[saves] saves/game/save.srm leads to @, a device that keeps nothing: the battery "
                                   "save is discarded there, and the game starts without one\n")))
          << r.output;
      EXPECT_TRUE(Has(r, with_node("] caption: save.srm leads to @: the battery save is discarded there\n")))
          << r.output;
      EXPECT_FALSE(Has(r, "Error reading")) << r.output;
      EXPECT_FALSE(Has(r, "no complete battery save found")) << r.output;
      // Once: the terminal's line and the caption's.
      size_t said = 0;
      for (size_t at = 0; (at = r.output.find("is discarded there", at)) != std::string::npos; at++) said++;
      EXPECT_EQ(said, 2u) << r.output;
    }
    EXPECT_TRUE(Intact(node, c.kind));
    EXPECT_TRUE(fs::is_symlink(game.saves() / "save.srm"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(node + ".tmp")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(game.saves() / "save.srm.bak")));
    EXPECT_EQ(host_test::ReadFile(game.Path("not_saved_at_exit.txt")), c.not_saved ? with_node(c.not_saved) : "");
  }
}

// A loop planting a link at the battery save's temporary name while the game
// runs never gets the link published as save.srm (before, it was, without a
// word, and the next exit wrote the battery save into the file the link
// leads to): after every run save.srm is a file, or the run said the save
// failed, and the link's file keeps its bytes.
TEST(ProgramRunSaves, ALinkPlantedAtTheBatterySavesTemporaryNameIsNeverPublished) {
  Game game;
  const std::string victim = game.Path("victim.txt");
  host_test::WriteFile(victim, "keep me");
  const std::string temp = game.saves() / "save.srm.tmp", fresh = game.saves() / "planted";
  std::atomic<bool> stop{false};
  std::thread planter([&] {
    for (long i = 0; !stop && i < 200000000; i++) {
      unlink(fresh.c_str());
      if (symlink(victim.c_str(), fresh.c_str()) == 0) rename(fresh.c_str(), temp.c_str());
    }
  });
  int saved = 0;
  for (int run = 0; run < 3; run++) {
    SCOPED_TRACE(run);
    const ProgramResult r = game.Play();
    EXPECT_EQ(r.status, 0) << r.output;
    const fs::path save = game.saves() / "save.srm";
    EXPECT_FALSE(fs::is_symlink(save)) << r.output;
    const bool failed = Has(r, "the battery save was NOT written") || Has(r, "Unable to publish saves/game/save.srm");
    if (!failed) {
      saved++;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(save))) << r.output;
      EXPECT_EQ(fs::file_size(save), 8192u) << r.output;
    } else {
      EXPECT_NE(host_test::ReadFile(game.Path("not_saved_at_exit.txt")).find("saves/game/save.srm: "),
                std::string::npos);
    }
    EXPECT_EQ(host_test::ReadFile(victim), "keep me") << r.output;
  }
  stop = true;
  planter.join();
  std::cout << saved << " of 3 runs saved under the planted link\n";
}

// Import over a save a crash cut short (the game loads the backup, which
// holds the progress) keeps the backup: the damaged save goes aside as
// ".refused" and the game then plays on the import. Before, the damaged save
// was copied over the backup and the progress was in no file.
TEST(ProgramRunSaves, AnImportOverADamagedSaveKeepsTheBackup) {
  Game game;
  const fs::path saves = game.saves();
  const std::string damaged(100, 'D'), backup(8192, 'B'), chosen(8192, 'F');
  host_test::WriteFile(saves / "save.srm", damaged);
  host_test::WriteFile(saves / "save.srm.bak", backup);
  host_test::WriteFile(game.Path("friend.srm"), chosen);
  host_test::WriteFile(game.Path("pick.txt"), game.Path("friend.srm") + "\n");
  const ProgramResult r = game.Launcher(std::string("wait:8;") + kImport + ";wait:12;quit");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(host_test::ReadFile(saves / "save.srm") == chosen) << r.output;
  EXPECT_TRUE(host_test::ReadFile(saves / "save.srm.bak") == backup) << r.output;
  EXPECT_TRUE(host_test::ReadFile(saves / "save.srm.refused") == damaged) << r.output;
  EXPECT_TRUE(Has(r, "friend.srm was imported. The save there before was not complete; it is kept as "
                    "save.srm.refused, and save.srm.bak stays the backup."))
      << r.output;
}

// Clear on a save kept elsewhere by a link moves the file it leads to aside
// and keeps the link, so the game's next save reaches that place again.
// Before, the link itself was moved aside and the game's saves stayed in
// the save folder.
TEST(ProgramRunSaves, ClearOnALinkedSaveKeepsTheLinkForTheNextSave) {
  Game game;
  const fs::path saves = game.saves();
  fs::create_directories(game.Path("cloud"));
  const std::string kept(8192, 'A');
  host_test::WriteFile(game.Path("cloud/game.srm"), kept);
  fs::create_symlink(game.Path("cloud/game.srm"), saves / "save.srm");
  const ProgramResult r = game.Launcher(std::string("wait:8;") + kClear + ";wait:4;" + kPlay + ";wait:4");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r, "exit: RUN_FRAMES reached")) << r.output;
  EXPECT_TRUE(fs::is_symlink(saves / "save.srm"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(saves / "save.srm.cleared")));
  EXPECT_TRUE(host_test::ReadFile(game.Path("cloud/game.srm.cleared")) == kept);
  const std::string fresh = host_test::ReadFile(game.Path("cloud/game.srm"));
  EXPECT_EQ(fresh.size(), 8192u) << "the game's exit wrote its battery save through the link";
  EXPECT_TRUE(fresh != kept);
}
