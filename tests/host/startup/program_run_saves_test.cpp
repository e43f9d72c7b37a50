// Black-box runs of the interpreter program writing the battery save where
// the player's save folder holds what is no file, or a name others write:
// a link to a device, a link planted at the temporary name, and the
// launcher's Import and Clear over a damaged or a linked save.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_limit.h"
#include "tests/host/host_test_util.h"
#include "tests/special_files.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int status;
  std::string output;  // stdout and stderr together
  bool Has(const std::string& text) const { return output.find(text) != std::string::npos; }
};

// A copy of the interpreter program in a folder of its own, with the 8 KiB
// battery test ROM as game.sfc beside it and its save folder made; a fake
// zenity first in PATH answers a file dialog with the path in pick.txt.
class Game {
 public:
  Game() {
    exe_ = dir_ / "brazenwing-interp";
    fs::copy_file(BRAZENWING_INTERP_BIN, exe_);
    fs::copy_file(std::string(VELMORA_TEST_ROM_DIR) + "/smoke_hirom.sfc", dir_ / "game.sfc");
    host_test::WriteFile(dir_ / "config.ini", "[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n");
    fs::create_directories(saves());
    fs::create_directories(dir_ / "fakebin");
    host_test::WriteFile(dir_ / "fakebin/zenity", "#!/bin/sh\ncat '" + dir_ / "pick.txt" + "'\n");
    fs::permissions(dir_ / "fakebin/zenity", fs::perms::owner_all);
  }
  std::string Path(const std::string& name) const { return dir_ / name; }
  fs::path saves() const { return fs::path(dir_.path()) / "saves/game"; }

  // Plays a few frames and exits, as the player's run ends.
  RunResult Play() const { return Start({"--no-launcher", dir_ / "game.sfc"}, {"VELMORA_RUN_FRAMES=4"}); }
  // Opens the launcher on the game and plays `script` on it.
  RunResult Launcher(const std::string& script) const {
    const char* asan = getenv("ASAN_OPTIONS");
    return Start({"--launcher", dir_ / "game.sfc"},
                 {"SDL_VIDEO_DRIVER=offscreen", "LNG_SCRIPT=" + script, "VELMORA_RUN_FRAMES=4",
                  std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"});
  }

 private:
  RunResult Start(std::vector<std::string> args, const std::vector<std::string>& env) const {
    const std::string log = dir_ / "run.log";
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      if (chdir(dir_.path().c_str()) != 0) _exit(120);
      setenv("SDL_VIDEO_DRIVER", "dummy", 1);
      setenv("SDL_AUDIO_DRIVER", "dummy", 1);
      setenv("PATH", (dir_ / "fakebin" + ":/usr/bin:/bin").c_str(), 1);
      for (const char* name : {"VELMORA_RUN_FRAMES", "VELMORA_NO_LAUNCHER", "DISPLAY", "WAYLAND_DISPLAY"})
        unsetenv(name);
      for (const std::string& kv : env) putenv(strdup(kv.c_str()));
      std::vector<char*> argv = {strdup(exe_.c_str())};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe_.c_str(), argv.data());
      _exit(121);
    }
    int status = 0;
    test_child::WaitWithLimit(pid, &status, 120);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), host_test::ReadFile(log)};
  }

  host_test::TempDir dir_;
  std::string exe_;
};

// The dashboard's Import and Clear buttons on the save row, and PLAY.
const char kImport[] = "click:270,541", kClear[] = "click:357,541", kPlay[] = "click:850,673";

}  // namespace

// `ln -s /dev/null save.srm` keeps no battery save: at exit the save goes
// into a device that takes writes, the terminal says so, and the device stays
// (before, it was replaced by a file of the save's size). A link to a disk is
// refused with the reason, which the next start shows, and the node stays.
// The nodes are made in the test's own folder.
TEST(ProgramRunSaves, ABatterySaveLinkedToADeviceNeverHasItReplaced) {
  using namespace special_files;
  const struct {
    Kind kind;
    const char* says;  // @ is the node
    const char* not_saved;
  } cases[] = {
      {kNullDevice, "[saves] saves/game/save.srm leads to @, a device: the battery save went into it", nullptr},
      {kZeroDevice, "[saves] saves/game/save.srm leads to @, a device: the battery save went into it", nullptr},
      {kBlockDevice, "Unable to write saves/game/save.srm: it leads to @, which is a block device",
       "saves/game/save.srm: it leads to @, which is a block device\n"},
  };  // the device nodes last: where they cannot be made, only they are skipped
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.kind));
    Game game;
    const std::string node = game.Path("node");
    if (!Make(node, c.kind)) {
      if (errno == EPERM) GTEST_SKIP() << "device nodes cannot be made here (not root): not checked";
      FAIL() << "cannot make " << Name(c.kind) << ": " << strerror(errno);
    }
    fs::create_symlink(node, game.saves() / "save.srm");
    auto with_node = [&](std::string text) { return text.replace(text.find('@'), 1, node); };
    const RunResult r = game.Play();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.Has(with_node(c.says))) << r.output;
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
    const RunResult r = game.Play();
    EXPECT_EQ(r.status, 0) << r.output;
    const fs::path save = game.saves() / "save.srm";
    EXPECT_FALSE(fs::is_symlink(save)) << r.output;
    const bool failed = r.Has("the battery save was NOT written") || r.Has("Unable to publish saves/game/save.srm");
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
  const RunResult r = game.Launcher(std::string("wait:8;") + kImport + ";wait:12;quit");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(host_test::ReadFile(saves / "save.srm") == chosen) << r.output;
  EXPECT_TRUE(host_test::ReadFile(saves / "save.srm.bak") == backup) << r.output;
  EXPECT_TRUE(host_test::ReadFile(saves / "save.srm.refused") == damaged) << r.output;
  EXPECT_TRUE(r.Has("friend.srm was imported. The save there before was not complete; it is kept as "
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
  const RunResult r = game.Launcher(std::string("wait:8;") + kClear + ";wait:4;" + kPlay + ";wait:4");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(r.Has("exit: RUN_FRAMES reached")) << r.output;
  EXPECT_TRUE(fs::is_symlink(saves / "save.srm"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(saves / "save.srm.cleared")));
  EXPECT_TRUE(host_test::ReadFile(game.Path("cloud/game.srm.cleared")) == kept);
  const std::string fresh = host_test::ReadFile(game.Path("cloud/game.srm"));
  EXPECT_EQ(fresh.size(), 8192u) << "the game's exit wrote its battery save through the link";
  EXPECT_TRUE(fresh != kept);
}
