// Media extras on a real file system: save-RAM import and clear with their
// backups, the game password record, the user ROM patch cache, the MSU-1
// patched ROM, memory cards, Transfer Paks, the multitap and the switches.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "launcher/model/media/launcher_model_media.h"
#include "launcher/model/media/rom_tools.h"
#include "platform/fs.h"
#include "tests/launcher/model/model_fixture.h"
#include "tests/file_kinds.h"

namespace {

namespace fs = std::filesystem;

// An IPS patch writing `data` at `offset`.
std::string IpsPatch(uint32_t offset, const std::string& data) {
  std::string p = "PATCH";
  p += (char)(offset >> 16), p += (char)(offset >> 8), p += (char)offset;
  p += (char)(data.size() >> 8), p += (char)data.size();
  return p + data + "EOF";
}

std::string Sha1Hex(const std::string& data) {
  uint8_t digest[20];
  char hex[41];
  lumbra_sha1_compute(data.data(), data.size(), digest);
  lumbra_sha1_hex(digest, hex);
  return hex;
}

class ModelMediaTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    save = dir.Write("save.srm", "OLD SAVE");
    desc.sram_path = save.c_str();
  }
  std::string save;
};

}  // namespace

// The game loads "<save>.bak" when the save is missing, so Clear moves the
// backup aside with the save: both under names the game does not read and no
// later Clear replaces.
TEST_F(ModelMediaTest, ClearingTheSaveKeepsItAndItsBackupUnderNamesOfTheirOwn) {
  dir.Write("save.srm.bak", "BEFORE IMPORT");
  Init(&desc);
  EXPECT_TRUE(launcher_model_clear_sram(model.get()));
  EXPECT_FALSE(fs::exists(save));
  EXPECT_FALSE(fs::exists(dir.Path("save.srm.bak")));
  EXPECT_EQ(dir.Read("save.srm.cleared"), "OLD SAVE");
  EXPECT_EQ(dir.Read("save.srm.bak.cleared"), "BEFORE IMPORT");
  EXPECT_FALSE(model->save_note_refused);
  EXPECT_NE(std::string(model->save_note).find("save.srm.cleared"), std::string::npos) << model->save_note;
  EXPECT_FALSE(launcher_model_clear_sram(model.get()));  // nothing left to clear

  // A later save cleared in turn: the earlier kept ones stay as they are.
  dir.Write("save.srm", "LATER SAVE");
  dir.Write("save.srm.bak", "LATER BACKUP");
  EXPECT_TRUE(launcher_model_clear_sram(model.get()));
  EXPECT_EQ(dir.Read("save.srm.cleared"), "OLD SAVE");
  EXPECT_EQ(dir.Read("save.srm.cleared-2"), "LATER SAVE");
  EXPECT_EQ(dir.Read("save.srm.bak.cleared"), "BEFORE IMPORT");
  EXPECT_EQ(dir.Read("save.srm.bak.cleared-2"), "LATER BACKUP");
  // Without a backup only the save moves.
  dir.Write("save.srm", "THIRD");
  EXPECT_TRUE(launcher_model_clear_sram(model.get()));
  EXPECT_EQ(dir.Read("save.srm.cleared-3"), "THIRD");
  EXPECT_FALSE(fs::exists(dir.Path("save.srm.bak.cleared-3")));
}

namespace {

struct CrashHere {};
const char* s_fail_rename_of;  // the rename onto a name beginning so fails
bool s_crash;                  // by a crash rather than a refusal

bool FailRename(const char* op, const char* path) {
  if (strcmp(op, "rename") != 0 || !s_fail_rename_of || !strstr(path, s_fail_rename_of)) return false;
  if (s_crash) throw CrashHere{};
  return true;
}

}  // namespace

// A Clear that fails or is cut short at either step never leaves the backup
// in the save's place alone: the game then loads the save itself, or nothing.
TEST_F(ModelMediaTest, AClearCutShortLeavesTheSaveOrNothingForTheGame) {
  struct Case {
    const char* what;
    const char* fails;  // the kept name whose rename fails
    bool crash;
    bool bak_after;
    const char* note;  // on the row after a refusal
  } cases[] = {
      {"the backup's move refused", "save.srm.bak.cleared", false, true,
       "The save was not cleared: its backup could not be moved aside."},
      {"the save's move refused", "save.srm.cleared", false, false,
       "The save was not cleared: it could not be moved aside. Its backup was moved aside, as save.srm.bak.cleared."},
      {"a crash before the backup's move", "save.srm.bak.cleared", true, true, nullptr},
      {"a crash before the save's move", "save.srm.cleared", true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"save.srm.cleared", "save.srm.bak.cleared"}) fs::remove(dir.Path(name));
    dir.Write("save.srm", "OLD SAVE");
    dir.Write("save.srm.bak", "BACKUP");
    Init(&desc);
    s_fail_rename_of = c.fails;
    s_crash = c.crash;
    platform_fs_set_fault_hook(FailRename);
    bool cleared = true;
    try {
      cleared = launcher_model_clear_sram(model.get());
    } catch (const CrashHere&) {
      cleared = false;
    }
    platform_fs_set_fault_hook(nullptr);
    EXPECT_FALSE(cleared);
    EXPECT_EQ(dir.Read("save.srm"), "OLD SAVE");
    EXPECT_EQ(fs::exists(dir.Path("save.srm.bak")), c.bak_after);
    if (c.note) {
      EXPECT_STREQ(model->save_note, c.note);
      EXPECT_TRUE(model->save_note_refused);
    }
    // Whatever moved is kept, and a second Clear finishes the work.
    EXPECT_TRUE(launcher_model_clear_sram(model.get()));
    EXPECT_EQ(dir.Read("save.srm.cleared"), "OLD SAVE");
    EXPECT_EQ(dir.Read("save.srm.bak.cleared"), "BACKUP");
    EXPECT_FALSE(fs::exists(dir.Path("save.srm.bak")));
  }
  s_fail_rename_of = nullptr;
}

TEST_F(ModelMediaTest, ABackupThatCannotBeWrittenKeepsTheSave) {
  // A folder where the backup belongs: the copy cannot be renamed into place.
  fs::create_directories(dir.Path("save.srm.bak/inside"));
  std::string other = dir.Write("other.srm", "OTHER");
  Init(&desc);
  EXPECT_FALSE(launcher_model_import_sram(model.get(), other.c_str()));
  EXPECT_EQ(dir.Read("save.srm"), "OLD SAVE");
  EXPECT_FALSE(fs::exists(dir.Path("save.srm.import")));
  // Clear writes no backup: it keeps the save aside and leaves the folder.
  EXPECT_TRUE(launcher_model_clear_sram(model.get()));
  EXPECT_EQ(dir.Read("save.srm.cleared"), "OLD SAVE");
  EXPECT_TRUE(fs::is_directory(dir.Path("save.srm.bak/inside")));
}

// With the game's battery size known for the chosen ROM, a file of another
// size is refused with both sizes, and the save is left as it is.
TEST_F(ModelMediaTest, AnImportOfAnotherSizeThanTheGamesSaveIsRefused) {
  const std::string rom = WriteImage("game.sfc", 0x8000);
  desc.sram_size_for = [](const char*) -> long { return 8192; };
  Init(&desc, rom.c_str());
  struct Case {
    size_t bytes;
    const char* says;  // null: taken
  } cases[] = {
      {0, "it is 0 bytes, and this game's battery save is 8 KiB (8192 bytes)"},
      {10, "it is 10 bytes, and this game's battery save is 8 KiB (8192 bytes)"},
      {8191, "it is 8191 bytes, and"},
      {32768, "it is 32 KiB (32768 bytes), and"},
      {8192, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string before = dir.Read("save.srm");
    const std::string file = dir.Write("friend.srm", std::string(c.bytes, 'F'));
    EXPECT_EQ(launcher_model_import_sram(model.get(), file.c_str()), c.says == nullptr);
    if (c.says) {
      EXPECT_EQ(dir.Read("save.srm"), before);
      EXPECT_TRUE(model->save_note_refused);
      EXPECT_NE(std::string(model->save_note).find(std::string("friend.srm was not imported: ") + c.says),
                std::string::npos)
          << model->save_note;
    } else {
      EXPECT_EQ(dir.Read("save.srm"), std::string(8192, 'F'));
      // The save before was not of the battery's size either.
      EXPECT_STREQ(model->save_note,
                   "friend.srm was imported. The save there before was not complete; it is kept as save.srm.refused.");
      EXPECT_FALSE(model->save_note_refused);
    }
  }
  // No size known (no ROM, or a ROM without battery RAM): no check.
  desc.sram_size_for = [](const char*) -> long { return 0; };
  Init(&desc, rom.c_str());
  const std::string file = dir.Write("friend.srm", "TEN BYTES!");
  EXPECT_TRUE(launcher_model_import_sram(model.get(), file.c_str()));
}

TEST_F(ModelMediaTest, ImportingASave) {
  std::string other = dir.Write("other.srm", "NEW SAVE");
  Init(&desc);
  EXPECT_TRUE(launcher_model_import_sram(model.get(), other.c_str()));
  EXPECT_EQ(dir.Read("save.srm"), "NEW SAVE");
  EXPECT_EQ(dir.Read("save.srm.bak"), "OLD SAVE");
  EXPECT_EQ(dir.Read("other.srm"), "NEW SAVE");

  // Restoring the backup: its content is taken before the backup is renewed.
  EXPECT_TRUE(launcher_model_import_sram(model.get(), dir.Path("save.srm.bak").c_str()));
  EXPECT_EQ(dir.Read("save.srm"), "OLD SAVE");
  EXPECT_EQ(dir.Read("save.srm.bak"), "NEW SAVE");
  for (const auto& entry : fs::directory_iterator(dir.path)) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "save.srm" || name == "save.srm.bak" || name == "other.srm" || name == "bin") << name;
  }
}

TEST_F(ModelMediaTest, TheSaveItselfOrAnUnreadableFileIsNotImported) {
  fs::create_directory(dir.Path("sub"));
  fs::create_hard_link(save, dir.Path("sub/link.srm"));
  fs::create_directory(dir.Path("folder.srm"));
  const std::string sources[] = {save, dir.Path("./save.srm"), dir.Path("sub/../save.srm"), dir.Path("sub/link.srm"),
                                 dir.Path("missing.srm"), dir.Path("folder.srm")};
  Init(&desc);
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    EXPECT_FALSE(launcher_model_import_sram(model.get(), source.c_str()));
    EXPECT_EQ(dir.Read("save.srm"), "OLD SAVE");
    EXPECT_FALSE(fs::exists(dir.Path("save.srm.bak")));
  }
  EXPECT_FALSE(launcher_model_import_sram(model.get(), ""));
  desc.sram_path = nullptr;
  Init(&desc);
  EXPECT_FALSE(launcher_model_import_sram(model.get(), dir.Path("other.srm").c_str()));
}

namespace {

// Fails every step that would change the disk: an import that takes a file
// it should refuse then stops before it copies a byte.
bool RefuseEveryWrite(const char*, const char*) { return true; }

}  // namespace

// Only a regular file is imported, known of the opened file: a pipe would
// block the launcher and a device fill the disk. Without the battery size no
// more than the largest battery save is taken. Each refusal is said on the
// row, and a folder at the save's own place is refused the same way.
TEST_F(ModelMediaTest, OnlyARegularFileIsImportedAndARefusalIsSaidOnTheRow) {
  fs::create_directory(dir.Path("folder.srm"));
  ASSERT_EQ(mkfifo(dir.Path("pipe.srm").c_str(), 0600), 0);
  dir.Write("huge.srm", std::string(1024 * 1024, 'H'));
  dir.Write("empty.srm", "");
  std::string unavailable;
  const bool devices = file_kinds::MakeOrNote(dir.Path("zero"), file_kinds::kZeroDevice, &unavailable) &&
                       file_kinds::MakeOrNote(dir.Path("null"), file_kinds::kNullDevice, &unavailable);
  struct Case {
    std::string source;
    const char* says;
  } cases[] = {
      {dir.Path("folder.srm"), "folder.srm was not imported: it is a folder."},
      {dir.Path("pipe.srm"), "pipe.srm was not imported: it is a pipe, not a file."},
      {dir.Path("missing.srm"), "missing.srm was not imported: it could not be opened (No such file or directory)."},
      {dir.Path("huge.srm"),
       "huge.srm was not imported: it is larger than 512 KiB (524288 bytes), the largest battery save."},
      {dir.Path("empty.srm"), "empty.srm was not imported: it is empty."},
      {dir.Path("zero"), "zero was not imported: it is a device, not a file."},
      {dir.Path("null"), "null was not imported: it is a device, not a file."},
  };
  Init(&desc);
  platform_fs_set_fault_hook(RefuseEveryWrite);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    if (!devices && (c.source == dir.Path("zero") || c.source == dir.Path("null"))) continue;
    EXPECT_FALSE(launcher_model_import_sram(model.get(), c.source.c_str()));
    EXPECT_EQ(std::string(model->save_note), std::string(c.says) + " The save is left as it is.");
    EXPECT_TRUE(model->save_note_refused);
  }
  platform_fs_set_fault_hook(nullptr);
  EXPECT_EQ(dir.Read("save.srm"), "OLD SAVE");

  // A folder where the game reads its save: nothing is written.
  fs::remove(save);
  fs::create_directory(save);
  const std::string other = dir.Write("other.srm", "NEW SAVE");
  EXPECT_FALSE(launcher_model_import_sram(model.get(), other.c_str()));
  EXPECT_STREQ(model->save_note,
               "other.srm was not imported: save.srm, where the game reads its save, is a folder.");
  EXPECT_TRUE(fs::is_directory(save));
  EXPECT_FALSE(fs::exists(dir.Path("save.srm.bak")));
  if (!devices) GTEST_SKIP() << "a device as the file imported is not checked here: " << unavailable;
}

// A save kept elsewhere by a link at the save's name is replaced where the
// link leads, so the game's later saves still reach it; the backup is made
// where the game looks for it, beside the link.
TEST_F(ModelMediaTest, AnImportOverALinkedSaveWritesThroughTheLink) {
  fs::create_directories(dir.Path("cloud/deep"));
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    const char* real;                                        // where the save lands
    bool had_save;
  } cases[] = {
      {"a relative link", {{"save.srm", "cloud/game.srm"}}, "cloud/game.srm", true},
      {"a chain of links, the last absolute",
       {{"save.srm", "cloud/hop.srm"}, {"cloud/hop.srm", dir.Path("cloud/deep/game.srm")}}, "cloud/deep/game.srm",
       true},
      {"a link to a save not written yet", {{"save.srm", "cloud/new.srm"}}, "cloud/new.srm", false},
  };
  const std::string other = dir.Write("other.srm", "NEW SAVE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(save);
    fs::remove(dir.Path("save.srm.bak"));
    for (const auto& [name, target] : c.links) fs::create_symlink(target, dir.Path(name));
    if (c.had_save) dir.Write(c.real, "OLD SAVE");
    Init(&desc);
    EXPECT_TRUE(launcher_model_import_sram(model.get(), other.c_str())) << model->save_note;
    EXPECT_TRUE(fs::is_symlink(save));
    EXPECT_EQ(dir.Read(c.real), "NEW SAVE");
    EXPECT_EQ(dir.Read("save.srm"), "NEW SAVE");
    EXPECT_EQ(fs::exists(dir.Path("save.srm.bak")), c.had_save);
    if (c.had_save) {
      EXPECT_EQ(dir.Read("save.srm.bak"), "OLD SAVE");
    }
    for (const auto& link : c.links) fs::remove(dir.Path(link.first));
  }
}

// The row names the file the game loads at start: the save, or its backup
// when the save is missing, a folder or not of the battery's size; Clear
// takes a lone backup aside too.
TEST_F(ModelMediaTest, TheRowNamesTheBackupTheGameLoadsAndClearTakesItAside) {
  desc.sram_size_for = [](const char*) -> long { return 8; };
  const std::string rom = WriteImage("game.sfc", 0x8000);
  const std::string bak = dir.Path("save.srm.bak");
  struct Case {
    const char* what;
    const char* save;  // null: none; "/": a folder
    const char* bak;
    const char* loads;  // "save", "bak" or ""
  } cases[] = {
      {"both complete", "OLD SAVE", "BACKUP!!", "save"},
      {"a lone backup", nullptr, "BACKUP!!", "bak"},
      {"a save of another size", "SHORT", "BACKUP!!", "bak"},
      {"a folder for the save", "/", "BACKUP!!", "bak"},
      {"neither complete", "SHORT", "SHORT", ""},
      {"an empty save", "", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(save);
    fs::remove(bak);
    if (c.save && std::string(c.save) == "/")
      fs::create_directory(save);
    else if (c.save)
      dir.Write("save.srm", c.save);
    if (c.bak) dir.Write("save.srm.bak", c.bak);
    Init(&desc, rom.c_str());
    const std::string loads = std::string(c.loads) == "save" ? save : std::string(c.loads) == "bak" ? bak : "";
    EXPECT_EQ(launcher_model_sram_loaded_file(model.get()), loads);
  }

  fs::remove_all(save);
  dir.Write("save.srm.bak", "BACKUP!!");
  Init(&desc, rom.c_str());
  EXPECT_TRUE(launcher_model_sram_clearable(model.get()));
  EXPECT_TRUE(launcher_model_clear_sram(model.get()));
  EXPECT_FALSE(fs::exists(bak));
  EXPECT_EQ(dir.Read("save.srm.bak.cleared"), "BACKUP!!");
  EXPECT_STREQ(model->save_note,
               "Cleared: the game starts without a save. The backup it would have loaded is kept as "
               "save.srm.bak.cleared.");
  EXPECT_FALSE(model->save_note_refused);
  EXPECT_EQ(launcher_model_sram_loaded_file(model.get()), "");
  EXPECT_FALSE(launcher_model_sram_clearable(model.get()));
}

// As the game's own writer does, an import never lets a save that is not
// complete replace the backup (after a crash cut the save short the game
// loads the backup, which then holds the progress): the damaged save is kept
// as ".refused" and the backup stays; a damaged backup is kept so too before
// a complete save becomes the backup. The row says where each went, and a
// name taken by a file kept earlier is never replaced.
TEST_F(ModelMediaTest, AnImportOverADamagedSaveKeepsTheBackup) {
  desc.sram_size_for = [](const char*) -> long { return 8; };
  const std::string rom = WriteImage("game.sfc", 0x8000);
  const std::string other = dir.Write("other.srm", "NEW SAVE");
  struct Case {
    const char* what;
    const char* save;  // null: none
    const char* bak;
    bool refused_taken;     // "save.srm.refused" holds a save kept earlier
    const char* bak_after;  // null: none
    const char* refused;    // the file kept aside, null: none
    const char* refused_as;
    const char* says;  // on the row, after "other.srm was imported"
  } cases[] = {
      {"a save cut short, its backup whole", "SHORT", "BACKUP!!", false, "BACKUP!!", "SHORT", "save.srm.refused",
       ". The save there before was not complete; it is kept as save.srm.refused, and save.srm.bak stays the "
       "backup."},
      {"a save cut short and no backup", "SHORT", nullptr, false, nullptr, "SHORT", "save.srm.refused",
       ". The save there before was not complete; it is kept as save.srm.refused."},
      {"a save cut short, its kept name taken", "SHORT", "BACKUP!!", true, "BACKUP!!", "SHORT", "save.srm.refused-2",
       ". The save there before was not complete; it is kept as save.srm.refused-2, and save.srm.bak stays the "
       "backup."},
      {"a whole save, its backup cut short", "OLD SAVE", "SHORT", false, "OLD SAVE", "SHORT", "save.srm.bak.refused",
       ", and the save before it is now the backup, save.srm.bak. The backup before was not complete; it is kept "
       "as save.srm.bak.refused."},
      {"both whole", "OLD SAVE", "BACKUP!!", false, "OLD SAVE", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name :
         {"save.srm", "save.srm.bak", "save.srm.refused", "save.srm.refused-2", "save.srm.bak.refused"})
      fs::remove(dir.Path(name));
    if (c.save) dir.Write("save.srm", c.save);
    if (c.bak) dir.Write("save.srm.bak", c.bak);
    if (c.refused_taken) dir.Write("save.srm.refused", "EARLIER");
    Init(&desc, rom.c_str());
    EXPECT_TRUE(launcher_model_import_sram(model.get(), other.c_str())) << model->save_note;
    EXPECT_EQ(dir.Read("save.srm"), "NEW SAVE");
    EXPECT_EQ(fs::exists(dir.Path("save.srm.bak")), c.bak_after != nullptr);
    if (c.bak_after) {
      EXPECT_EQ(dir.Read("save.srm.bak"), c.bak_after);
    }
    for (const char* kept : {"save.srm.refused", "save.srm.refused-2", "save.srm.bak.refused"}) {
      const bool expected = c.refused_as && std::string(c.refused_as) == kept;
      if (c.refused_taken && std::string(kept) == "save.srm.refused") {
        EXPECT_EQ(dir.Read(kept), "EARLIER");
        continue;
      }
      EXPECT_EQ(fs::exists(dir.Path(kept)), expected) << kept;
      if (expected) {
        EXPECT_EQ(dir.Read(kept), c.refused);
      }
    }
    EXPECT_EQ(launcher_model_sram_loaded_file(model.get()), save);
    EXPECT_EQ(model->save_note, c.says ? std::string("other.srm was imported") + c.says : std::string());
    EXPECT_FALSE(model->save_note_refused);
  }
}

namespace {

const char* s_fail_rename_to;  // a rename onto a name ending so fails
const char* s_fail_op;         // every step of this kind fails

bool FailStep(const char* op, const char* path) {
  if (s_fail_op && strcmp(op, s_fail_op) == 0) return true;
  const size_t n = s_fail_rename_to ? strlen(s_fail_rename_to) : 0;
  const size_t len = strlen(path);
  return strcmp(op, "rename") == 0 && n && len >= n && strcmp(path + len - n, s_fail_rename_to) == 0;
}

}  // namespace

// An import that fails after it moved a damaged save or backup aside puts it
// back under its name, so the game finds what it found before; where that
// fails too, the row says where the file is.
TEST_F(ModelMediaTest, AFailedImportPutsBackWhatItMovedAsideOrSaysWhereItIs) {
  desc.sram_size_for = [](const char*) -> long { return 8; };
  const std::string rom = WriteImage("game.sfc", 0x8000);
  const std::string other = dir.Write("other.srm", "NEW SAVE");
  struct Case {
    const char* what;
    const char* save;
    const char* bak;
    const char* fail_op;         // every step of this kind fails
    const char* fail_rename_to;  // and every rename onto a name ending so
    const char* save_after;      // null: none
    const char* bak_after;
    const char* kept;  // what stays aside, null: nothing
    const char* says;  // after "other.srm was not imported: "
  } cases[] = {
      {"a damaged save, the write refused", "SHORT", "BACKUP!!", "write", nullptr, "SHORT", "BACKUP!!", nullptr,
       "save.srm could not be written (refused). The save is left as it is."},
      {"a damaged save, the write and its return refused", "SHORT", "BACKUP!!", nullptr, "/save.srm", nullptr,
       "BACKUP!!", "save.srm.refused",
       "save.srm could not be written (refused). The save there before, which was not complete, could not be put "
       "back as save.srm: it is kept as save.srm.refused."},
      {"a damaged backup, the backup refused", "OLD SAVE", "SHORT", "copy", nullptr, "OLD SAVE", "SHORT", nullptr,
       "the save could not be backed up first (refused). The save is left as it is."},
      {"a damaged backup, the backup and its return refused", "OLD SAVE", "SHORT", nullptr, "/save.srm.bak",
       "OLD SAVE", nullptr, "save.srm.bak.refused",
       "the save could not be backed up first (refused). The save is left as it is. Its backup, which was not "
       "complete, could not be put back as save.srm.bak: it is kept as save.srm.bak.refused."},
      {"a damaged backup, the write refused", "OLD SAVE", "SHORT", nullptr, "/save.srm", "OLD SAVE", "OLD SAVE",
       "save.srm.bak.refused",
       "save.srm could not be written (refused). The save is left as it is. Its backup was not complete; it is kept "
       "as save.srm.bak.refused, and save.srm.bak is now a copy of the save."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"save.srm", "save.srm.bak", "save.srm.refused", "save.srm.bak.refused"})
      fs::remove(dir.Path(name));
    dir.Write("save.srm", c.save);
    dir.Write("save.srm.bak", c.bak);
    Init(&desc, rom.c_str());
    s_fail_op = c.fail_op;
    s_fail_rename_to = c.fail_rename_to;
    platform_fs_set_fault_hook(FailStep);
    EXPECT_FALSE(launcher_model_import_sram(model.get(), other.c_str()));
    platform_fs_set_fault_hook(nullptr);
    EXPECT_EQ(std::string(model->save_note), std::string("other.srm was not imported: ") + c.says);
    EXPECT_TRUE(model->save_note_refused);
    EXPECT_EQ(fs::exists(save), c.save_after != nullptr);
    if (c.save_after) {
      EXPECT_EQ(dir.Read("save.srm"), c.save_after);
    }
    EXPECT_EQ(fs::exists(dir.Path("save.srm.bak")), c.bak_after != nullptr);
    if (c.bak_after) {
      EXPECT_EQ(dir.Read("save.srm.bak"), c.bak_after);
    }
    for (const char* kept : {"save.srm.refused", "save.srm.bak.refused"}) {
      const bool expected = c.kept && std::string(c.kept) == kept;
      EXPECT_EQ(fs::exists(dir.Path(kept)), expected) << kept;
      if (expected) {
        EXPECT_EQ(dir.Read(kept), "SHORT");
      }
    }
    EXPECT_FALSE(fs::exists(dir.Path("save.srm.tmp")));
  }
  s_fail_op = s_fail_rename_to = nullptr;
}

// A save kept elsewhere by a link: a damaged one is kept aside where the
// link leads and named there in full, its path tidied of the ".." a
// relative link brings ("saves/game/../../cloud/real.srm"), and so is the
// file Clear keeps. Where a folder on the way is itself a link, ".." leads
// elsewhere than the tidied text would say, and the row names the real folder.
TEST_F(ModelMediaTest, TheRowNamesAFileKeptThroughALinkByItsTidiedPath) {
  desc.sram_size_for = [](const char*) -> long { return 8; };
  const std::string rom = WriteImage("game.sfc", 0x8000);
  const std::string other = dir.Write("other.srm", "NEW SAVE");
  fs::create_directories(dir.Path("saves/game"));
  fs::create_directories(dir.Path("cloud"));
  fs::create_symlink("../../cloud/real.srm", dir.Path("saves/game/save.srm"));
  desc.sram_path = "saves/game/save.srm";  // as the host gives it, from the working folder
  dir.Write("cloud/real.srm", "SHORT");
  Init(&desc, rom.c_str());
  EXPECT_TRUE(launcher_model_import_sram(model.get(), other.c_str())) << model->save_note;
  EXPECT_STREQ(model->save_note,
               "other.srm was imported. The save there before was not complete; it is kept as "
               "cloud/real.srm.refused.");
  EXPECT_EQ(dir.Read("cloud/real.srm.refused"), "SHORT");
  EXPECT_EQ(dir.Read("cloud/real.srm"), "NEW SAVE");
  EXPECT_TRUE(fs::is_symlink(dir.Path("saves/game/save.srm")));

  EXPECT_TRUE(launcher_model_clear_sram(model.get())) << model->save_note;
  EXPECT_STREQ(model->save_note,
               "Cleared: the game starts without a save. The old save is kept as cloud/real.srm.cleared.");
  EXPECT_EQ(dir.Read("cloud/real.srm.cleared"), "NEW SAVE");

  // The save's folder a link into a deeper tree: "../.." from there is
  // "far", not the working folder.
  fs::remove_all(dir.Path("saves"));
  fs::create_directories(dir.Path("far/deep/game"));
  fs::create_directories(dir.Path("far/cloud"));
  fs::create_directories(dir.Path("saves"));
  fs::create_symlink(dir.Path("far/deep/game"), dir.Path("saves/game"));
  fs::create_symlink("../../cloud/real.srm", dir.Path("far/deep/game/save.srm"));
  dir.Write("far/cloud/real.srm", "OLD SAVE");
  Init(&desc, rom.c_str());
  EXPECT_TRUE(launcher_model_clear_sram(model.get())) << model->save_note;
  const std::string real = fs::canonical(dir.Path("far/cloud")).string() + "/real.srm.cleared";
  EXPECT_EQ(std::string(model->save_note),
            "Cleared: the game starts without a save. The old save is kept as " + real + ".");
  EXPECT_EQ(dir.Read("far/cloud/real.srm.cleared"), "OLD SAVE");
}

// Clear on a save kept elsewhere by a link moves the file the link leads
// to aside, where it is, and keeps the link, so the next save reaches that
// place again.
TEST_F(ModelMediaTest, ClearOnALinkedSaveKeepsTheLink) {
  fs::create_directory(dir.Path("cloud"));
  fs::remove(save);
  dir.Write("cloud/game.srm", "OLD SAVE");
  fs::create_symlink("cloud/game.srm", save);
  dir.Write("save.srm.bak", "BACKUP!!");
  Init(&desc);
  EXPECT_TRUE(launcher_model_clear_sram(model.get())) << model->save_note;
  EXPECT_TRUE(fs::is_symlink(save));
  EXPECT_FALSE(fs::exists(dir.Path("cloud/game.srm")));
  EXPECT_EQ(dir.Read("cloud/game.srm.cleared"), "OLD SAVE");
  EXPECT_EQ(dir.Read("save.srm.bak.cleared"), "BACKUP!!");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.Path("save.srm.cleared"))));
  EXPECT_EQ(launcher_model_sram_loaded_file(model.get()), "");
  EXPECT_STREQ(model->save_note, ("Cleared: the game starts without a save. The old save is kept as " +
                                  dir.Path("cloud/game.srm.cleared") + ", its backup as save.srm.bak.cleared.")
                                     .c_str());

  EXPECT_TRUE(launcher_model_import_sram(model.get(), dir.Write("other.srm", "NEW SAVE").c_str()));
  EXPECT_TRUE(fs::is_symlink(save));
  EXPECT_EQ(dir.Read("cloud/game.srm"), "NEW SAVE");
}

// A save linked to what is no file: Import writes into a device that takes
// writes (and says nothing keeps it), refuses a folder, a pipe, a socket or
// a disk with the reason on the row, and Clear moves none of them; the
// node and the link stay, and no file is made beside the node.
TEST_F(ModelMediaTest, ImportAndClearOverALinkToWhatIsNoFileNeverReplaceIt) {
  using namespace file_kinds;
  const struct {
    Kind kind;
    bool imported;
    const char* says;  // after "other.srm "
  } cases[] = {
      {kFolder, false, "was not imported: save.srm, where the game reads its save, leads to @, which is a folder."},
      {kFifo, false, "was not imported: save.srm, where the game reads its save, leads to @, which is a pipe (FIFO)."},
      {kSocket, false, "was not imported: save.srm, where the game reads its save, leads to @, which is a socket."},
      {kNullDevice, true,
       "went into @, a device, where save.srm leads: no file keeps it, and the game starts without this save."},
      {kZeroDevice, true,
       "went into @, a device, where save.srm leads: no file keeps it, and the game starts without this save."},
      {kBlockDevice, false,
       "was not imported: save.srm, where the game reads its save, leads to @, which is a block device."},
  };  // the device nodes last: where they cannot be made, only they are skipped
  const std::string other = dir.Write("other.srm", "NEW SAVE");
  const std::string node = dir.Path("node");
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.kind));
    fs::remove_all(node);
    fs::remove(save);
    for (const char* name : {"save.srm.bak", "save.srm.bak.cleared"}) fs::remove(dir.Path(name));
    NODE_OR_SKIP(node, c.kind);
    fs::create_symlink(node, save);
    Init(&desc);
    EXPECT_EQ(launcher_model_import_sram(model.get(), other.c_str()), c.imported);
    std::string says = std::string("other.srm ") + c.says;
    says.replace(says.find('@'), 1, node);
    EXPECT_EQ(std::string(model->save_note), says);
    EXPECT_TRUE(model->save_note_refused);
    EXPECT_FALSE(launcher_model_sram_clearable(model.get()));
    EXPECT_FALSE(launcher_model_clear_sram(model.get()));
    dir.Write("save.srm.bak", "BACKUP!!");
    EXPECT_TRUE(launcher_model_clear_sram(model.get()));
    EXPECT_EQ(dir.Read("save.srm.bak.cleared"), "BACKUP!!");
    EXPECT_TRUE(Intact(node, c.kind));
    EXPECT_TRUE(fs::is_symlink(save));
    EXPECT_FALSE(fs::exists(fs::symlink_status(node + ".tmp")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(node + ".cleared")));
  }
}

namespace {

// The check byte as the game computes it.
uint8_t GameCheckByte(const std::vector<int>& digits) {
  unsigned check = digits[0] ^ 0x9A;
  for (size_t i = 1; i < digits.size(); i++) check = ((check * 33) & 0xFF) ^ (unsigned)digits[i];
  return (uint8_t)check;
}

}  // namespace

TEST_F(ModelMediaTest, PasswordRecord) {
  std::string pw = dir.Write("pw.sav", std::string(100, '\xEE'));
  desc.password_save_path = pw.c_str();
  Init(&desc);
  EXPECT_STREQ(model->info.password, "");

  launcher_model_password_commit(model.get(), " 1234-5678-8765\r\n");
  std::string bytes = dir.Read("pw.sav");
  ASSERT_EQ(bytes.size(), 2048u);
  std::vector<int> digits = {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5};
  std::string record("ZEKPASS\0\x01", 9);
  for (int d : digits) record += (char)d;
  record += (char)GameCheckByte(digits);
  EXPECT_EQ(bytes.substr(0, 22), record);
  EXPECT_EQ(bytes.substr(22, 78), std::string(78, '\xEE'));
  EXPECT_EQ(bytes.substr(100), std::string(1948, '\0'));
  EXPECT_STREQ(model->info.password, "1234-5678-8765");

  for (const char* refused : {"1234-5678-8769", "1234-5678-876", "1234-5678-87651", "1234x5678-8765", ""}) {
    SCOPED_TRACE(refused);
    launcher_model_password_commit(model.get(), refused);
    EXPECT_EQ(dir.Read("pw.sav"), bytes);
  }

  // The file may be the game's save: a record that cannot be put on the
  // disk whole leaves the file as it was, and a save kept elsewhere by a
  // link is written there, the link kept.
  platform_fs_set_fault_hook([](const char* op, const char*) { return strcmp(op, "fsync") == 0; });
  testing::internal::CaptureStderr();
  launcher_model_password_commit(model.get(), "2222-2222-2222");
  testing::internal::GetCapturedStderr();
  platform_fs_set_fault_hook(nullptr);
  EXPECT_EQ(dir.Read("pw.sav"), bytes);
  std::filesystem::create_directory(dir.Path("kept"));
  std::filesystem::rename(pw, dir.Path("kept/pw.sav"));
  std::filesystem::create_symlink("kept/pw.sav", pw);
  launcher_model_password_commit(model.get(), "2222-2222-2222");
  EXPECT_TRUE(std::filesystem::is_symlink(pw));
  EXPECT_EQ(dir.Read("kept/pw.sav").substr(9, 12), std::string(12, '\x02'));
  EXPECT_EQ(dir.Read("kept/pw.sav").substr(22), bytes.substr(22));
  EXPECT_STREQ(model->info.password, "2222-2222-2222");

  // A record at an offset, in a file padded to at least the record's end.
  std::string at = dir.Path("at.sav");
  desc.password_save_path = at.c_str();
  desc.password_record_offset = 64;
  desc.password_file_size = 80;
  Init(&desc);
  launcher_model_password_commit(model.get(), "888888888888");
  std::string moved = dir.Read("at.sav");
  ASSERT_EQ(moved.size(), 86u);
  EXPECT_EQ(moved.substr(0, 64), std::string(64, '\0'));
  EXPECT_EQ((uint8_t)moved[85], GameCheckByte(std::vector<int>(12, 8)));
  EXPECT_STREQ(model->info.password, "8888-8888-8888");
  // A damaged check byte is not shown.
  moved[85] ^= 1;
  dir.Write("at.sav", moved);
  launcher_model_password_reload(model.get());
  EXPECT_STREQ(model->info.password, "");
}

TEST_F(ModelMediaTest, PasswordText) {
  std::string text = dir.Path("password.txt");
  desc.password_text_path = text.c_str();
  Init(&desc);
  launcher_model_password_commit(model.get(), "CODEWORD");
  EXPECT_EQ(dir.Read("password.txt"), "CODEWORD\n");
  EXPECT_STREQ(model->info.password, "CODEWORD");
  dir.Write("password.txt", "SECOND\r\nignored\n");
  launcher_model_password_reload(model.get());
  EXPECT_STREQ(model->info.password, "SECOND");
}

TEST_F(ModelMediaTest, UserRomPatch) {
  std::string image(4096, 'R');
  std::string rom = dir.Write("game.sfc", image);
  std::string patch = dir.Write("fix.ips", IpsPatch(16, "HELLO"));
  std::string patched = image;
  patched.replace(16, 5, "HELLO");
  std::string rom_sha1 = Sha1Hex(image);
  const char* sha1_list[1] = {rom_sha1.c_str()};
  std::string cache = dir.Path("cache");
  desc.rom_patch_offered = 1;
  desc.patch_cache_dir = cache.c_str();
  desc.expected_sha1 = sha1_list;
  desc.expected_sha1_count = 1;
  Init(&desc, rom.c_str());

  EXPECT_TRUE(launcher_model_prepare_rom_patch(model.get()));  // patching off
  EXPECT_EQ(model->settings.patched_rom_source, rom);
  EXPECT_STREQ(launcher_model_effective_rom_path(model.get()), rom.c_str());
  launcher_model_toggle_rom_patch(model.get());
  EXPECT_STREQ(model->patch.message, "Select a patch file first.");
  EXPECT_EQ(model->settings.rom_patch_enabled, 0);

  launcher_model_set_rom_patch(model.get(), patch.c_str());
  EXPECT_EQ(model->settings.rom_patch_enabled, 1);
  std::string expected = cache + "/" + rom_sha1 + "-" + Sha1Hex(IpsPatch(16, "HELLO")) + ".sfc";
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(launcher_model_prepare_rom_patch(model.get())) << model->patch.message;
    EXPECT_STREQ(model->patch.message, "Patch prepared and checksum-verified.");
    EXPECT_STREQ(launcher_model_effective_rom_path(model.get()), expected.c_str());
    EXPECT_EQ(TempDir::ReadFile(expected), patched);
    EXPECT_EQ(model->settings.patched_rom_sha1, Sha1Hex(patched));
    char crc[9];
    snprintf(crc, sizeof crc, "%08x", (unsigned)lumbra_crc32_compute(patched.data(), patched.size()));
    EXPECT_STREQ(model->settings.patched_rom_crc32, crc);
    EXPECT_FALSE(fs::exists(expected + ".tmp"));
  }

  launcher_model_clear_rom_patch(model.get());
  EXPECT_STREQ(launcher_model_effective_rom_path(model.get()), rom.c_str());
  EXPECT_STREQ(model->settings.patched_rom_sha1, "");
  EXPECT_STREQ(model->settings.rom_patch_path, "");
}

TEST_F(ModelMediaTest, UserRomPatchFailures) {
  std::string image(4096, 'R');
  std::string rom = dir.Write("game.sfc", image);
  std::string good = dir.Write("fix.ips", IpsPatch(16, "HELLO"));
  std::string bad = dir.Write("bad.ips", "PATCH\x01\x02");  // a record cut short
  std::string rom_sha1 = Sha1Hex(image);
  const char* sha1_list[1] = {rom_sha1.c_str()};
  const char* other_list[1] = {"0000000000000000000000000000000000000000"};
  std::string cache = dir.Path("cache");
  dir.Write("blocked", "a file where the cache folder should be");
  struct Case {
    const char* name;
    const char* const* sha1s;
    const char* patch;
    const char* cache;
    const char* expected_sha1;
    const char* message;
  } cases[] = {
      {"ROM not verified", other_list, good.c_str(), cache.c_str(), nullptr,
       "The source ROM must verify before applying a patch."},
      {"no cache folder", sha1_list, good.c_str(), nullptr, nullptr, "Patch file or cache directory is unavailable."},
      {"patch missing", sha1_list, "gone.ips", cache.c_str(), nullptr, "Could not read the source ROM or patch file."},
      {"broken patch", sha1_list, bad.c_str(), cache.c_str(), nullptr,
       "Patch rejected: wrong source, invalid data, or checksum failure."},
      {"another release", sha1_list, good.c_str(), cache.c_str(), "1111111111111111111111111111111111111111",
       "This executable was built for a different patch release."},
      {"cache cannot be written", sha1_list, good.c_str(), "blocked", nullptr,
       "Could not write the patched-ROM cache."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desc = RecompLauncherCGameDesc{};
    desc.rom_patch_offered = 1;
    desc.expected_sha1 = c.sha1s;
    desc.expected_sha1_count = 1;
    desc.patch_cache_dir = c.cache;
    desc.patch_expected_sha1 = c.expected_sha1;
    Init(&desc, rom.c_str());
    launcher_model_set_rom_patch(model.get(), c.patch);
    EXPECT_FALSE(launcher_model_prepare_rom_patch(model.get()));
    EXPECT_STREQ(model->patch.message, c.message);
    EXPECT_EQ(model->settings.rom_patch_enabled, 1);
    EXPECT_STREQ(launcher_model_effective_rom_path(model.get()), rom.c_str());
  }
  EXPECT_EQ(lm_path_extension("dir.v2/game"), ".rom");
  EXPECT_EQ(lm_path_extension("game.averyverylongext"), ".rom");
  EXPECT_EQ(lm_path_extension("C:\\roms\\game.SMC"), ".SMC");
}

TEST_F(ModelMediaTest, Msu1PatchedRom) {
  std::string image(4096, 'M');
  std::string rom = dir.Write("game.sfc", image);
  std::string ips = dir.Write("msu1.ips", IpsPatch(0, "MSU"));
  desc.msu1_supported = 1;
  desc.msu1_patch_path = ips.c_str();
  desc.has_expected_crc32 = 1;
  desc.expected_crc32 = lumbra_crc32_compute(image.data(), image.size());
  Init(&desc, rom.c_str());
  ASSERT_TRUE(model->info.msu1_offer);
  launcher_model_apply_msu1_patch(model.get());
  std::string target = dir.Path("game.msu1.sfc");
  EXPECT_EQ(lm_msu1_target_path(rom.c_str()), target);
  EXPECT_EQ(dir.Read("game.msu1.sfc"), "MSU" + image.substr(3));
  EXPECT_FALSE(fs::exists(target + ".tmp"));
  EXPECT_EQ(model->rom.path, target);
  EXPECT_FALSE(model->info.msu1_offer);
  EXPECT_TRUE(model->info.msu1_done);

  // A patch that does not apply writes nothing and keeps the offer.
  dir.Write("msu1.ips", "not a patch");
  fs::remove(target);
  Init(&desc, rom.c_str());
  launcher_model_apply_msu1_patch(model.get());
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(model->rom.path, rom);
  EXPECT_TRUE(model->info.msu1_offer);
  launcher_model_skip_msu1_patch(model.get());
  EXPECT_FALSE(model->info.msu1_offer);
  EXPECT_TRUE(model->info.msu1_done);
  EXPECT_EQ(lm_msu1_target_path("/roms.v1/game"), "/roms.v1/game.msu1");
}

namespace {

int InspectCard(const char* path, LauncherMemcardInfo* out) {
  if (strstr(path, "unreadable")) return 0;
  out->usable = 1;
  out->blocks[0] = out->blocks[3] = 1;
  return 1;
}

int g_tpak_reads;
int InspectTpak(const char* rom, const char* save, LauncherTpakInfo* out) {
  g_tpak_reads++;
  snprintf(out->title, sizeof out->title, "%s", rom);
  snprintf(out->detail, sizeof out->detail, "%s", save ? save : "(no save)");
  out->color = 2;
  return 1;
}

}  // namespace

TEST_F(ModelMediaTest, MemoryCards) {
  desc.system_label = "PLAYSTATION";
  Init(&desc);
  EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 0), 0x25);
  EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 1), 0x09);
  std::string card = dir.Path("card1.mcd");
  launcher_model_new_memcard(model.get(), 0, card.c_str());
  EXPECT_EQ(fs::file_size(card), 131072u);
  EXPECT_EQ(model->settings.memcard_path[0], card);
  EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 0), 0);
  launcher_model_set_memcard_path(model.get(), 0, card.c_str());
  EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 0), 0x25);
  launcher_model_new_memcard(model.get(), 1, dir.Path("no/such/folder/card.mcd").c_str());
  EXPECT_STREQ(model->settings.memcard_path[1], "");
  launcher_model_toggle_memcard(model.get(), 1);
  EXPECT_EQ(model->settings.memcard_enabled[1], 0);  // start-up made it 1

  desc.memcard_inspect = InspectCard;
  Init(&desc);
  EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 0), 0);
  launcher_model_set_memcard_path(model.get(), 0, card.c_str());
  EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 0), 0x9);
  EXPECT_TRUE(model->info.memcard[0].usable);
  launcher_model_set_memcard_path(model.get(), 0, "unreadable.mcd");
  EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 0), 0);
  EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 2), 0);
}

TEST_F(ModelMediaTest, TransferPaksMultitapAndPlayers) {
  desc.system_label = "NINTENDO 64";
  desc.player_count = 4;
  desc.tpak_inspect = InspectTpak;
  Init(&desc);
  EXPECT_EQ(launcher_model_pak_ports(model.get()), 4);
  g_tpak_reads = 0;
  launcher_model_set_tpak_rom(model.get(), 2, "zelda.gb");
  EXPECT_EQ(model->settings.tpak_override[2], 1);
  EXPECT_TRUE(model->info.tpak[2].valid);
  EXPECT_STREQ(model->info.tpak[2].info.detail, "(no save)");
  launcher_model_set_tpak_save(model.get(), 2, "zelda.sav");
  EXPECT_STREQ(model->info.tpak[2].info.detail, "zelda.sav");
  EXPECT_EQ(g_tpak_reads, 2);
  EXPECT_TRUE(launcher_model_tpak_enabled(model.get(), 2));
  launcher_model_toggle_tpak(model.get(), 2);
  EXPECT_EQ(model->settings.tpak_override[2], -1);
  EXPECT_FALSE(launcher_model_tpak_enabled(model.get(), 2));
  launcher_model_toggle_tpak(model.get(), 2);
  EXPECT_TRUE(launcher_model_tpak_enabled(model.get(), 2));
  launcher_model_clear_tpak(model.get(), 2);
  EXPECT_FALSE(model->info.tpak[2].valid);
  EXPECT_EQ(model->settings.tpak_override[2], 0);
  EXPECT_FALSE(launcher_model_tpak_enabled(model.get(), 2));
  launcher_model_set_tpak_rom(model.get(), 4, "out.gb");
  EXPECT_FALSE(launcher_model_multitap_available(model.get()));

  // A PlayStation game for 4 shows 2 players (and 2 paks) until the multitap is on.
  desc.system_label = "PLAYSTATION";
  desc.pak_ports = 4;
  desc.pad_mode_per_player = 0;
  desc.fixed_pad_mode = 2;
  Init(&desc);
  ASSERT_TRUE(launcher_model_multitap_available(model.get()));
  EXPECT_EQ(launcher_model_visible_player_count(model.get()), 2);
  EXPECT_EQ(launcher_model_pak_ports(model.get()), 2);
  EXPECT_FALSE(launcher_model_multitap_analog_available(model.get()));
  launcher_model_toggle_multitap(model.get());
  EXPECT_TRUE(launcher_model_multitap_enabled(model.get()));
  EXPECT_EQ(launcher_model_visible_player_count(model.get()), 4);
  EXPECT_EQ(launcher_model_pak_ports(model.get()), 4);
  model->player = 3;
  launcher_model_toggle_multitap(model.get());
  EXPECT_EQ(model->player, 1);
  desc.pad_mode_per_player = 1;
  Init(&desc);
  EXPECT_TRUE(launcher_model_multitap_analog_available(model.get()));
  launcher_model_toggle_multitap_analog(model.get());
  EXPECT_TRUE(launcher_model_multitap_analog_enabled(model.get()));
}

TEST_F(ModelMediaTest, StylusAndZapper) {
  desc.virtual_stylus_offered = 1;
  desc.zapper_offered = 1;
  desc.binds_in_model = 1;
  settings.zapper_mouse = 1;
  settings.zapper_crosshair = -1;
  Init(&desc, nullptr, &settings);
  EXPECT_TRUE(launcher_model_virtual_stylus_enabled(model.get()));  // 0 reads as on
  launcher_model_toggle_virtual_stylus(model.get());
  EXPECT_EQ(model->settings.virtual_stylus, -1);
  EXPECT_FALSE(launcher_model_virtual_stylus_enabled(model.get()));
  launcher_model_toggle_virtual_stylus(model.get());
  EXPECT_EQ(model->settings.virtual_stylus, 1);

  launcher_model_toggle_zapper_mouse(model.get());
  EXPECT_EQ(model->settings.zapper_mouse, -1);
  EXPECT_EQ(model->settings.zapper_crosshair, -1);
  launcher_model_toggle_zapper_crosshair(model.get());
  EXPECT_EQ(model->settings.zapper_crosshair, 1);

  desc.zapper_offered = 0;
  desc.virtual_stylus_offered = 0;
  Init(&desc, nullptr, &settings);
  launcher_model_toggle_zapper_mouse(model.get());
  launcher_model_toggle_virtual_stylus(model.get());
  EXPECT_EQ(model->settings.zapper_mouse, 1);
  EXPECT_EQ(model->settings.virtual_stylus, 0);
}
