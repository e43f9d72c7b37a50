// Save roots, slot names, the battery RAM file rotation and the one-time
// legacy migration, each in a scratch working directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "platform/fs.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/state/save_files.h"
#include "tests/child_limit.h"
#include "tests/file_kinds.h"

namespace {

std::string slurp(const char* path) {
  std::string out;
  FILE* f = fopen(path, "rb");
  if (!f) return "<missing>";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

void spit(const char* path, const std::string& data) {
  ASSERT_TRUE(platform_write_file_atomic(path, data.data(), data.size()));
}

struct CrashHere {};

}  // namespace

class SaveFilesTest : public ::testing::Test {
 protected:
  char old_cwd[4096];
  std::string scratch;  // removed with its contents at the end of each test
  std::vector<u8> sram;
  RtlGameInfo game = {};

  void SetUp() override {
    ASSERT_NE(getcwd(old_cwd, sizeof(old_cwd)), nullptr);
    char tmpl[] = "/tmp/velmora_saves_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    scratch = tmpl;
    ASSERT_EQ(chdir(tmpl), 0);
    RtlSetSaveRoot(nullptr);
    RtlSetQuickSaveRoot(nullptr);
    sram.assign(2048, 0);
    g_sram = sram.data();
    g_sram_size = (int)sram.size();
    game.id = "brazenwingvesk";
    game.save_stem = "save";
  }
  void TearDown() override {
    platform_fs_set_fault_hook(nullptr);
    RtlRegisterGame(nullptr);
    RtlSetSaveRoot(nullptr);
    RtlSetQuickSaveRoot(nullptr);
    g_sram = nullptr;
    g_sram_size = 0;
    ASSERT_EQ(chdir(old_cwd), 0);
    std::error_code ignored;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
  }
  void fill_sram(u8 v) { memset(sram.data(), v, sram.size()); }
  std::string sram_text(u8 v) { return std::string(sram.size(), (char)v); }
};

TEST_F(SaveFilesTest, RootsStripTrailingSeparators) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {{"saves//", "saves"}, {"/", "/"}, {"", "saves"}, {nullptr, "saves"}, {"a\\b\\", "a\\b"}};
  for (auto& c : cases) {
    RtlSetSaveRoot(c.in);
    EXPECT_STREQ(RtlSaveRoot(), c.want) << (c.in ? c.in : "(null)");
  }
  std::string long_root(200, 'x');
  RtlSetSaveRoot(long_root.c_str());
  EXPECT_EQ(strlen(RtlSaveRoot()), 95u);
}

TEST_F(SaveFilesTest, SlotNamesFollowTheRegisteredGame) {
  char name[128];
  RtlSaveSlotPath(5, name, sizeof(name));
  EXPECT_STREQ(name, "saves/save5.sav");
  RtlSaveSlotPath(kQuickSaveSlot, name, sizeof(name));
  EXPECT_STREQ(name, "saves/quick.sav");

  RtlRegisterGame(&game);
  RtlSaveSlotPath(3, name, sizeof(name));
  EXPECT_STREQ(name, "saves/save3.sav");
  RtlSaveSlotPath(kQuickSaveSlot, name, sizeof(name));
  EXPECT_STREQ(name, "saves/savequick.sav");
  game.save_stem = nullptr;
  RtlSaveSlotPath(3, name, sizeof(name));
  EXPECT_STREQ(name, "saves/brazenwingvesk_save3.sav");
  RtlSaveSlotPath(kQuickSaveSlot, name, sizeof(name));
  EXPECT_STREQ(name, "saves/brazenwingvesk_quick.sav");
  game.save_stem = "save";

  RtlSetQuickSaveRoot("quick\\");
  RtlSaveSlotPath(kQuickSaveSlot, name, sizeof(name));
  EXPECT_STREQ(name, "quick/savequick.sav");
  RtlSramFilePath(name, sizeof(name));
  EXPECT_STREQ(name, "saves/save.srm");
  RtlEnsureSaveDir();
  EXPECT_TRUE(platform_is_directory("saves"));
  EXPECT_TRUE(platform_is_directory("quick"));

  RtlSetSaveRoot("saves/variant");
  RtlEnsureSaveDir();
  EXPECT_TRUE(platform_is_directory("saves/variant"));
}

TEST_F(SaveFilesTest, SecondWriteKeepsThePreviousFileAsBackup) {
  fill_sram(0x11);
  ASSERT_TRUE(RtlWriteSram());
  fill_sram(0x22);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(slurp("saves/save.srm"), sram_text(0x22));
  EXPECT_EQ(slurp("saves/save.srm.bak"), sram_text(0x11));
  EXPECT_FALSE(platform_file_exists("saves/save.srm.tmp"));

  fill_sram(0);
  RtlReadSram();
  EXPECT_EQ(sram[100], 0x22);
}

// A save kept elsewhere through a link (a relative one, or a chain) is
// replaced there: the link stays and later saves still reach its target,
// while the backup is a file of its own beside the link.
TEST_F(SaveFilesTest, ALinkedSaveIsWrittenThroughTheLink) {
  RtlEnsureSaveDir();
  ASSERT_EQ(mkdir("synced", 0755), 0);
  for (const char* link_to : {"../synced/save.srm", "../hop.srm"}) {
    SCOPED_TRACE(link_to);
    std::filesystem::remove_all("synced");
    std::filesystem::create_directory("synced");
    std::filesystem::remove("saves/save.srm");
    std::filesystem::remove("saves/save.srm.bak");
    std::filesystem::remove("hop.srm");
    std::filesystem::create_symlink("synced/save.srm", "hop.srm");
    std::filesystem::create_symlink(link_to, "saves/save.srm");
    for (u8 fill : {0x11, 0x22}) {
      fill_sram(fill);
      ASSERT_TRUE(RtlWriteSram());
    }
    EXPECT_TRUE(std::filesystem::is_symlink("saves/save.srm"));
    EXPECT_EQ(slurp("synced/save.srm"), sram_text(0x22));
    EXPECT_FALSE(std::filesystem::is_symlink("saves/save.srm.bak"));
    EXPECT_EQ(slurp("saves/save.srm.bak"), sram_text(0x11));
    EXPECT_FALSE(platform_file_exists("synced/save.srm.tmp"));
    fill_sram(0);
    RtlReadSram();
    EXPECT_EQ(sram[100], 0x22);
  }
}

// A failure at any step reports false and leaves the previous save readable;
// a crash at any step (the hook throws) leaves save.srm with the old or the
// new contents, never without a file.
TEST_F(SaveFilesTest, FailuresAndCrashesNeverLeaveTheSaveMissing) {
  static const char* s_step;
  static bool s_crash;
  for (const char* step : {"fsync", "link", "rename"}) {
    for (bool crash : {false, true}) {
      platform_fs_set_fault_hook(nullptr);
      fill_sram(0x33);
      ASSERT_TRUE(RtlWriteSram());
      platform_fs_set_fault_hook([](const char* op, const char*) {
        if (strcmp(op, s_step) != 0) return false;
        if (s_crash) throw CrashHere{};
        return true;
      });
      s_step = step;
      s_crash = crash;
      fill_sram(0x44);
      if (crash) {
        EXPECT_THROW(RtlTryWriteSram(), CrashHere);
      } else {
        EXPECT_FALSE(RtlTryWriteSram()) << step;
        EXPECT_FALSE(platform_file_exists("saves/save.srm.tmp")) << step;
      }
      std::string now = slurp("saves/save.srm");
      EXPECT_TRUE(now == sram_text(0x33) || now == sram_text(0x44)) << step << (crash ? " crash" : "");
      if (!crash) {
        EXPECT_EQ(now, sram_text(0x33)) << step;
      }
    }
  }
  platform_fs_set_fault_hook(nullptr);
  // With no battery RAM there is nothing to write.
  g_sram = nullptr;
  EXPECT_TRUE(RtlTryWriteSram());
}

TEST_F(SaveFilesTest, LegacyFileIsMigratedOnce) {
  RtlRegisterGame(&game);
  mkdir("saves", 0777);
  spit("saves/brazenwingvesk.srm", sram_text(0x5A));
  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[saves] migrated legacy saves/brazenwingvesk.srm -> saves/save.srm"),
            std::string::npos);
  EXPECT_EQ(sram[7], 0x5A);
  EXPECT_EQ(slurp("saves/save.srm"), sram_text(0x5A));
  EXPECT_TRUE(platform_file_exists("saves/brazenwingvesk.srm"));

  // Once save.srm exists the old file is left alone.
  spit("saves/brazenwingvesk.srm", sram_text(0x6B));
  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("migrated"), std::string::npos);
  EXPECT_EQ(sram[7], 0x5A);

  // No migration for another save root.
  RtlSetSaveRoot("elsewhere");
  remove("saves/save.srm");
  RtlMigrateLegacySram("brazenwingvesk");
  EXPECT_FALSE(platform_file_exists("saves/save.srm"));
}

// Only a file of exactly the battery RAM's size is taken; anything else falls
// back to a complete .bak, and SRAM is never half-loaded. A save.srm that is,
// or leads to, a device that keeps nothing is the way to keep no battery
// save: it is said once, and neither it nor the backup is read.
TEST_F(SaveFilesTest, OnlyCompleteFilesLoadAndDamageFallsBackToTheBackup) {
  const std::string good(2048, '\x7E'), backup(2048, '\x5B');
  struct Case {
    const char* name;
    // nullptr: no file; "dir": a folder of that name; "dev": a device that
    // keeps nothing; "link-dev": a link to one; "other-dev": another device
    const char* primary;
    std::string primary_data;
    bool with_backup;
    SramReadStatus want;
    u8 want_byte;  // SRAM byte 1000 afterwards (0x01 = unchanged)
  } cases[] = {
      {"complete", "file", good, true, kSramLoaded, 0x7E},
      {"short", "file", std::string(100, '\x7E'), true, kSramFromBackup, 0x5B},
      {"empty", "file", "", true, kSramFromBackup, 0x5B},
      {"oversize", "file", good + "x", true, kSramFromBackup, 0x5B},
      {"missing", nullptr, "", true, kSramFromBackup, 0x5B},
      {"folder", "dir", "", true, kSramFromBackup, 0x5B},
      {"short, no backup", "file", std::string(100, '\x7E'), false, kSramDamaged, 0x01},
      {"oversize, no backup", "file", good + good, false, kSramDamaged, 0x01},
      {"no files", nullptr, "", false, kSramNothing, 0x01},
      {"a device that reads zeros and keeps nothing", "dev", "", true, kSramDiscarded, 0x01},
      {"a link to a null device", "link-dev", "", true, kSramDiscarded, 0x01},
      {"a device that may act on what it is given", "other-dev", "", true, kSramFromBackup, 0x5B},
      {"a device no driver serves", "dead-dev", "", true, kSramFromBackup, 0x5B},
  };  // the device node last: where it cannot be made, only it is skipped
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    std::filesystem::remove_all("saves", ignored);
    mkdir("saves", 0777);
    if (c.primary && !strcmp(c.primary, "dir")) {
      mkdir("saves/save.srm", 0777);
    } else if (c.primary && !strcmp(c.primary, "dev")) {
      NODE_OR_SKIP("saves/save.srm", file_kinds::kZeroDevice);
    } else if (c.primary && !strcmp(c.primary, "link-dev")) {
      unlink("null");
      NODE_OR_SKIP("null", file_kinds::kNullDevice);
      ASSERT_EQ(symlink("../null", "saves/save.srm"), 0) << strerror(errno);
    } else if (c.primary && !strcmp(c.primary, "other-dev")) {
      NODE_OR_SKIP("saves/save.srm", file_kinds::kRandomDevice);
    } else if (c.primary && !strcmp(c.primary, "dead-dev")) {
      NODE_OR_SKIP("saves/save.srm", file_kinds::kOtherDevice);
    } else if (c.primary) {
      spit("saves/save.srm", c.primary_data);
    }
    if (c.with_backup) spit("saves/save.srm.bak", backup);
    fill_sram(0x01);
    testing::internal::CaptureStderr();
    SramReadStatus got = RtlReadSram();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(sram[0], c.want_byte);
    EXPECT_EQ(sram[1000], c.want_byte);
    EXPECT_EQ(sram[2047], c.want_byte);
    if (c.want == kSramFromBackup) {
      EXPECT_NE(err.find("loaded the backup saves/save.srm.bak"), std::string::npos) << err;
    }
    if (c.primary && !strcmp(c.primary, "other-dev")) {
      EXPECT_NE(err.find("Error reading saves/save.srm: it is not a regular file (a character device)\n"),
                std::string::npos)
          << err;
    }
    if (c.primary && !strcmp(c.primary, "dead-dev")) {
      EXPECT_NE(err.find("Error reading saves/save.srm: it cannot be opened (No such device or address)\n"),
                std::string::npos)
          << err;
    }
    if (c.want == kSramDiscarded) {
      const bool linked = !strcmp(c.primary, "link-dev");
      EXPECT_EQ(err, linked ? "[saves] saves/save.srm leads to saves/../null, a device that keeps nothing: the "
                              "battery save is discarded there, and the game starts without one\n"
                            : "[saves] saves/save.srm is a device that keeps nothing: the battery save is "
                              "discarded there, and the game starts without one\n");
      EXPECT_STREQ(RtlSramDiscardedInto(), linked ? "saves/../null" : "");
    }
    remove("null");
    if (c.want == kSramLoaded || c.want == kSramNothing) {
      EXPECT_EQ(err, "");
    }
  }
}

// A damaged save.srm with a good .bak: the backup is loaded, and the next save
// leaves both files complete (the damaged file never becomes the backup).
TEST_F(SaveFilesTest, DamagedFileIsNeverRotatedOverTheBackup) {
  for (bool reread : {true, false}) {
    SCOPED_TRACE(reread ? "after a read" : "without a read");
    std::error_code ignored;
    std::filesystem::remove_all("saves", ignored);
    mkdir("saves", 0777);
    spit("saves/save.srm", std::string(700, '\x7E'));
    spit("saves/save.srm.bak", sram_text(0x5B));
    fill_sram(0);
    if (reread) {
      testing::internal::CaptureStderr();
      EXPECT_EQ(RtlReadSram(), kSramFromBackup);
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(sram[5], 0x5B);
    }
    fill_sram(0x6C);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(RtlWriteSram());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(slurp("saves/save.srm"), sram_text(0x6C));
    EXPECT_EQ(slurp("saves/save.srm.bak"), sram_text(0x5B));
    // From now on the rotation is the usual one.
    fill_sram(0x7D);
    ASSERT_TRUE(RtlWriteSram());
    EXPECT_EQ(slurp("saves/save.srm"), sram_text(0x7D));
    EXPECT_EQ(slurp("saves/save.srm.bak"), sram_text(0x6C));
  }
}

// A process killed at any moment of a save leaves a complete save behind.
TEST_F(SaveFilesTest, KillDuringSaveAlwaysLeavesACompleteSave) {
  fill_sram(0x10);
  ASSERT_TRUE(RtlWriteSram());
  for (int round = 0; round < 24; round++) {
    SCOPED_TRACE(round);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; i++) {
        memset(g_sram, 0x20 + (i & 15), (size_t)g_sram_size);
        RtlTryWriteSram();
      }
    }
    usleep((useconds_t)(200 + round * 150));
    kill(child, SIGKILL);
    int status = 0;
    test_child::WaitWithLimit(child, &status);
    fill_sram(0);
    SramReadStatus got = RtlReadSram();
    EXPECT_TRUE(got == kSramLoaded || got == kSramFromBackup) << got;
    EXPECT_NE(sram[0], 0);
    EXPECT_EQ(std::string((const char*)sram.data(), sram.size()), sram_text(sram[0])) << "one save, whole";
  }
}

// A battery file the game could not load (another size, say, from another
// version of the game) is never saved over: the first write keeps it under a
// name of its own, which no later write touches.
TEST_F(SaveFilesTest, RefusedFilesAreKeptBeforeTheFirstWrite) {
  const std::string foreign(8192, '\x3C');  // SRAM here is 2048 bytes
  struct Case {
    const char* name;
    const char* primary;  // nullptr: no save.srm
    const char* backup;   // nullptr: no save.srm.bak
    bool read_first;
    bool earlier_kept;    // a save.srm.refused from an earlier run is there
    const char* kept;     // where the refused file must end up
    std::string kept_data;
  } cases[] = {
      {"wrong size, no backup", "foreign", nullptr, true, false, "saves/save.srm.refused", foreign},
      {"wrong size, good backup", "foreign", "good", true, false, "saves/save.srm.refused", foreign},
      {"wrong size, never read", "foreign", nullptr, false, false, "saves/save.srm.refused", foreign},
      {"wrong-size backup, no save", nullptr, "foreign", true, false, "saves/save.srm.bak.refused", foreign},
      {"an earlier kept file stays", "foreign", nullptr, true, true, "saves/save.srm.refused-2", foreign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    std::filesystem::remove_all("saves", ignored);
    mkdir("saves", 0777);
    auto data_of = [&](const char* what) { return !strcmp(what, "good") ? sram_text(0x5B) : foreign; };
    if (c.primary) spit("saves/save.srm", data_of(c.primary));
    if (c.backup) spit("saves/save.srm.bak", data_of(c.backup));
    if (c.earlier_kept) spit("saves/save.srm.refused", "earlier");
    testing::internal::CaptureStderr();
    if (c.read_first) RtlReadSram();
    fill_sram(0x6C);
    ASSERT_TRUE(RtlWriteSram());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("kept it as ") + c.kept), std::string::npos) << err;
    const bool good_backup = c.backup && !strcmp(c.backup, "good");
    EXPECT_EQ(err.find("saves/save.srm.bak stays the backup") != std::string::npos, good_backup) << err;
    EXPECT_EQ(slurp("saves/save.srm"), sram_text(0x6C));
    EXPECT_EQ(slurp(c.kept), c.kept_data);
    if (c.earlier_kept) {
      EXPECT_EQ(slurp("saves/save.srm.refused"), "earlier");
    }
    if (good_backup) {
      EXPECT_EQ(slurp("saves/save.srm.bak"), sram_text(0x5B));
    }
    // Later writes rotate as usual and leave the kept file alone.
    for (u8 v : {0x7D, 0x7E}) {
      fill_sram(v);
      testing::internal::CaptureStderr();
      ASSERT_TRUE(RtlWriteSram());
      EXPECT_EQ(testing::internal::GetCapturedStderr().find("kept it as"), std::string::npos);
    }
    EXPECT_EQ(slurp("saves/save.srm"), sram_text(0x7E));
    EXPECT_EQ(slurp("saves/save.srm.bak"), sram_text(0x7D));
    EXPECT_EQ(slurp(c.kept), c.kept_data);
  }

  // When the refused file cannot be kept, nothing is replaced.
  std::error_code ignored;
  std::filesystem::remove_all("saves", ignored);
  mkdir("saves", 0777);
  spit("saves/save.srm", foreign);
  platform_fs_set_fault_hook([](const char* op, const char* path) {
    return !strcmp(op, "rename") && strstr(path, ".refused") != nullptr;
  });
  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_FALSE(RtlTryWriteSram());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unable to keep saves/save.srm"), std::string::npos) << err;
  EXPECT_EQ(slurp("saves/save.srm"), foreign);
  EXPECT_FALSE(platform_file_exists("saves/save.srm.tmp"));
}

// A battery save linked to what is no file (`ln -s /dev/null save.srm` keeps
// no battery save) never has it replaced: a device that takes writes is
// written into and stays the device, with no backup and no temporary file
// made beside it, and the terminal says the save went into it; a folder, a
// pipe, a socket or a disk is refused at once with the reason, and stays.
TEST_F(SaveFilesTest, ASaveLinkedToWhatIsNoFileNeverHasItReplaced) {
  using namespace file_kinds;
  const struct {
    Kind kind;
    bool written;
    const char* says;
  } cases[] = {
      {kFolder, false, "it leads to saves/../elsewhere/node, which is a folder"},
      {kFifo, false, "it leads to saves/../elsewhere/node, which is a pipe (FIFO)"},
      {kSocket, false, "it leads to saves/../elsewhere/node, which is a socket"},
      {kNullDevice, true, "[saves] saves/save.srm leads to saves/../elsewhere/node, a device: the battery save went into it"},
      {kZeroDevice, true, "[saves] saves/save.srm leads to saves/../elsewhere/node, a device: the battery save went into it"},
      {kBlockDevice, false, "it leads to saves/../elsewhere/node, which is a block device"},
  };  // the device nodes last: where they cannot be made, only they are skipped
  RtlEnsureSaveDir();
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.kind));
    std::filesystem::remove_all("elsewhere");
    std::filesystem::create_directory("elsewhere");
    NODE_OR_SKIP("elsewhere/node", c.kind);
    std::filesystem::remove("saves/save.srm");
    std::filesystem::create_symlink("../elsewhere/node", "saves/save.srm");
    fill_sram(0x55);
    testing::internal::CaptureStderr();
    alarm(60);  // a write that waited on the pipe would end the run here
    const bool written = RtlTryWriteSram() && RtlTryWriteSram();
    alarm(0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, c.written) << err;
    EXPECT_TRUE(Intact("elsewhere/node", c.kind));
    EXPECT_TRUE(std::filesystem::is_symlink("saves/save.srm"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("elsewhere/node.tmp")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("saves/save.srm.bak")));
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    if (!c.written) {
      EXPECT_STREQ(RtlSaveFailureReason(), strstr(c.says, "it leads"));
    }
  }
}
