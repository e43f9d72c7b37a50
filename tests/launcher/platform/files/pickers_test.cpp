// The launcher's native pickers against a stand-in dialog program: what it is
// started with (titles and patterns as separate, unread arguments), how its
// answer and exit status become the pickers' results, and the type check of
// the open dialogs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/platform/files/launcher_pickers.h"
#include "tests/launcher/fake_dialog.h"

namespace {

using Args = std::vector<std::string>;

// Only the last extension of the file name counts, without regard to case: Game.SFC passes
// "*.sfc", while game.sfc.zip is judged as .zip. A dot in a folder name is no extension, whether
// the separator is a slash or a backslash.
TEST(PickerTypeRule, ExtensionAgainstPatterns) {
  const char* const roms[] = {"*.sfc", "*.smc"};
  // "*.*" admits a name with no dot as well, so "track" passes here and fails with "*.cue" alone.
  const char* const any[] = {"*.cue", "*.*"};
  const char* const cue[] = {"*.cue"};
  // Null and empty entries are passed over, and the "*" after them still admits everything.
  const char* const star[] = {nullptr, "", "*"};
  // A pattern that does not start with "*." matches nothing, not even a file of exactly that name.
  const char* const plain[] = {"game.sfc", "sfc"};
  const struct {
    const char* path;
    const char* const* patterns;
    int count;
    bool allowed;
  } cases[] = {
      {"/roms/Game.SFC", roms, 2, true},       {"/roms/game.smc", roms, 2, true},
      {"/roms/game.sfc.zip", roms, 2, false},  {"/roms/game.sf", roms, 2, false},
      {"/roms/game.sfcx", roms, 2, false},     {"/roms.sfc/game", roms, 2, false},
      {"C:\\roms.sfc\\game", roms, 2, false},  {"/discs/track", any, 2, true},
      {"/discs/track", cue, 1, false},         {"/discs/any.thing", star, 3, true},
      {"/roms/game.sfc", plain, 2, false},     {"/roms/game.sfc", roms, 0, false},
  };
  // With a count of 0 the rule refuses everything, so it is the picker that must skip the check
  // when it has no patterns.
  for (const auto& c : cases)
    EXPECT_EQ(launcher_picker_type_allowed(c.path, c.patterns, c.count), c.allowed) << c.path << " " << c.count;
}

class NativePickers : public ::testing::Test {
 protected:
  FakeDialogProgram dialog;
  TempDir files;
  // Starts non-empty, so a picker that leaves the buffer untouched cannot pass for one that
  // cleared it.
  char buffer[4096] = "junk";
};

TEST_F(NativePickers, OpenDialogGetsItsTitleAndFilterAsPlainArguments) {
  const std::string rom = files.Write("my game.SFC", "x");
  dialog.Answer(rom);
  const char* const patterns[] = {"*.sfc", "*.smc", "*.*"};
  // Shell syntax in a title (a mod manifest can supply one) stays text.
  const std::string title = "Pick \"it\" $(touch " + files.Path("pwned") + ") `id` 'q'";
  EXPECT_EQ(launcher_try_pick_file(title.c_str(), patterns, 3, "SNES | ROMs", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, rom.c_str());
  // The file would exist only if a shell had run the touch command in the title.
  EXPECT_FALSE(std::filesystem::exists(files.Path("pwned")));
  const auto calls = dialog.Calls();
  ASSERT_EQ(calls.size(), 1u);
  // zenity splits a filter's name from its patterns at "|", so the one in the description becomes
  // "/". "*.*" is passed as "*", which also shows names without a dot.
  EXPECT_EQ(calls[0], (Args{"zenity", "--file-selection", "--title=" + title,
                            "--file-filter=SNES / ROMs | *.sfc *.smc *"}));
}

TEST_F(NativePickers, AnswersAndExitStatusesBecomeResults) {
  const std::string rom = files.Write("game.sfc", "x");
  const char* const patterns[] = {"*.sfc"};
  // Status 0 with a path is a choice (1). Status 0 without one, or status 1 whatever was printed,
  // is a cancel (0). Other statuses are a failure (-1), even with a path printed.
  const struct {
    std::string answer;
    int status;
    int result;
  } cases[] = {{rom, 0, 1}, {"", 0, 0}, {rom, 1, 0}, {"", 1, 0}, {rom, 5, -1}, {rom, 255, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer + " exit " + std::to_string(c.status));
    dialog.Answer(c.answer, c.status);
    snprintf(buffer, sizeof buffer, "junk");
    EXPECT_EQ(launcher_try_pick_file("T", patterns, 1, nullptr, buffer, sizeof buffer), c.result);
    EXPECT_STREQ(buffer, c.result == 1 ? rom.c_str() : "");
    // The plain form folds cancel and failure into false; the same answer serves this second
    // dialog.
    EXPECT_EQ(launcher_pick_file("T", patterns, 1, nullptr, buffer, sizeof buffer), c.result == 1);
  }
  EXPECT_EQ(launcher_try_pick_file("T", patterns, 1, nullptr, nullptr, 10), -1);
  EXPECT_EQ(launcher_try_pick_file("T", patterns, 1, nullptr, buffer, 0), -1);
  // A path that would be cut is a failure, never a shorter path.
  dialog.Answer(rom);
  // Room for seven characters and the terminator, while the path's ending "/game.sfc" alone has
  // nine.
  char small[8] = "junk";
  EXPECT_EQ(launcher_try_pick_file("T", patterns, 1, nullptr, small, sizeof small), -1);
  EXPECT_STREQ(small, "");
}

TEST_F(NativePickers, RefusedTypeWarnsWithTheDialogsTitle) {
  const std::string track = files.Write("game.bin", "x");
  const char* const cue[] = {"*.cue"};
  // A null or empty title falls back to the default, and the warning must use the same one.
  const char* titles[] = {"Select disc", "", nullptr};
  const char* shown[] = {"Select disc", "Select file", "Select file"};
  for (int i = 0; i < 3; i++) {
    dialog.Answer(track);
    // A refused type gives 0 like a cancel, not the -1 of a failed dialog.
    EXPECT_EQ(launcher_try_pick_file(titles[i], cue, 1, nullptr, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    const auto calls = dialog.Calls();
    // Each round adds two calls, the picker and then its warning, and the log is kept between
    // rounds: 2, 4, 6.
    ASSERT_EQ(calls.size(), 2u * (i + 1));
    EXPECT_EQ(calls.back(), (Args{"zenity", "--warning", "--no-markup", std::string("--title=") + shown[i],
                                  "--text=That file type is not allowed for this picker.\nPlease choose a file "
                                  "matching the filter (for PlayStation discs, select the .cue sheet)."}));
  }
  // Without patterns nothing is checked.
  dialog.Answer(track);
  // The same .bin file is now accepted, and no filter argument is passed.
  EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buffer, sizeof buffer), 1);
  EXPECT_EQ(dialog.Calls().back(), (Args{"zenity", "--file-selection", "--title=Select file"}));
}

// A refusal gives the reason the file fails: an archive is to be unpacked
// first, unless the picker takes an archive itself (the toolchain's .zip),
// which then is named; a file of another type is named so, with a word on discs only in a
// picker of discs.
TEST_F(NativePickers, RefusalsSayWhyTheFileFails) {
  const char* const roms[] = {"*.sfc", "*.smc"};
  const char* const saves[] = {"*.srm", "*.sav"};
  // The upper-case pattern must still mark this as a picker of discs.
  const char* const discs[] = {"*.CUE", "*.bin"};
  const char* const toolchain[] = {"*.zip"};
  const std::string kOnlyZip = " archive, but this picker takes only .zip archives.\nChoose a file of that kind as it "
                               "is, without unpacking it.";
  // Left without its full stop, as each case ends it with either "." or the note on discs.
  const std::string kOther = "That file type is not allowed for this picker.\nPlease choose a file matching the filter";
  const std::string kUnpack = " archive, which cannot be opened as it is.\nUnpack it first, then choose the file inside.";
  // The extension is quoted in the file's own spelling (.7Z), and .tar.gz is named whole, not as
  // .gz.
  const struct {
    const char* file;
    const char* const* patterns;
    int count;
    std::string text;
  } cases[] = {
      {"game.zip", roms, 2, "That file is a .zip" + kUnpack},
      {"Game.SFC.7Z", roms, 2, "That file is a .7Z" + kUnpack},
      {"save.rar", saves, 2, "That file is a .rar" + kUnpack},
      {"game.tar.gz", roms, 2, "That file is a .tar.gz" + kUnpack},
      {"cmake-clang-v1-linux-x64.7z", toolchain, 1, "That file is a .7z" + kOnlyZip},
      {"cmake-clang-v1-linux-x64.tar.gz", toolchain, 1, "That file is a .tar.gz" + kOnlyZip},
      {"notes.txt", toolchain, 1, kOther + "."},
      {"notes.txt", roms, 2, kOther + "."},
      {"notes.txt", saves, 2, kOther + "."},
      {"game", roms, 2, kOther + "."},
      {"notes.txt", discs, 2, kOther + " (for PlayStation discs, select the .cue sheet)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    dialog.Answer(files.Write(c.file, "x"));
    EXPECT_EQ(launcher_try_pick_file("Import", c.patterns, c.count, nullptr, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(dialog.Calls().back(), (Args{"zenity", "--warning", "--no-markup", "--title=Import", "--text=" + c.text}));
  }
}

TEST_F(NativePickers, SaveAndFolderDialogs) {
  const char* const patterns[] = {"*.srm"};
  dialog.Answer(files.Path("new.bin"));  // a save dialog checks no type
  EXPECT_EQ(launcher_try_pick_save_file(nullptr, patterns, 1, "Battery save", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, files.Path("new.bin").c_str());
  dialog.Answer(files.path);
  EXPECT_TRUE(launcher_pick_folder(nullptr, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, files.path.c_str());
  // This file is never written, so the picker passes on the answer without asking whether it
  // exists.
  dialog.Answer(files.Path("x.sfc"));
  EXPECT_TRUE(launcher_pick_rom(buffer, sizeof buffer));
  const auto calls = dialog.Calls();
  ASSERT_EQ(calls.size(), 3u);
  // The question about overwriting is left to the dialog through --confirm-overwrite.
  EXPECT_EQ(calls[0], (Args{"zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=Save file",
                            "--file-filter=Battery save | *.srm"}));
  EXPECT_EQ(calls[1], (Args{"zenity", "--file-selection", "--directory", "--title=Select folder"}));
  EXPECT_EQ(calls[2], (Args{"zenity", "--file-selection", "--title=Select game file"}));
}

TEST_F(NativePickers, KdialogOnKdeDesktopsOrWithoutZenity) {
  FakeDialogProgram kde("kdialog");
  const std::string rom = files.Write("game.sfc", "x");
  kde.Answer(rom);
  const char* const patterns[] = {"*.sfc", "*.smc"};
  EXPECT_EQ(launcher_try_pick_file("-t $(x)", patterns, 2, "SNES ROM", buffer, sizeof buffer), 1);
  // The answer is still the game file, so the folder picker does not check that it was given a
  // folder.
  EXPECT_EQ(launcher_try_pick_folder("Music", buffer, sizeof buffer), 1);
  EXPECT_TRUE(launcher_native_file_picker_available());
  const auto calls = kde.Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The title is joined to its option, so its leading "-t" cannot be read as another one. "--"
  // ends the options before the empty start path, and kdialog wants the patterns before the
  // description, the reverse of zenity.
  EXPECT_EQ(calls[0], (Args{"kdialog", "--title=-t $(x)", "--getopenfilename", "--", "", "*.sfc *.smc|SNES ROM"}));
  EXPECT_EQ(calls[1], (Args{"kdialog", "--title=Music", "--getexistingdirectory", "--", ""}));

  // Both present: zenity, unless the desktop is KDE's.
  kde.Install("zenity");
  // The variable is a colon-separated list of desktop names.
  setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
  EXPECT_EQ(launcher_try_pick_folder(nullptr, buffer, sizeof buffer), 1);
  EXPECT_EQ(kde.Calls().back()[0], "zenity");
  setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  EXPECT_EQ(launcher_try_pick_folder(nullptr, buffer, sizeof buffer), 1);
  EXPECT_EQ(kde.Calls().back()[0], "kdialog");
  // The environment belongs to the whole process, so the value must not stay for later tests.
  unsetenv("XDG_CURRENT_DESKTOP");
}

TEST(NativePickersMissing, NoDialogProgramMeansNoNativePicker) {
  FakeDialogProgram none(nullptr);
  char buffer[64] = "junk";
  EXPECT_FALSE(launcher_native_file_picker_available());
  // -1 rather than 0 lets a caller tell a missing dialog program from a player who cancelled.
  EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buffer, sizeof buffer), -1);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(launcher_try_pick_save_file(nullptr, nullptr, 0, nullptr, buffer, sizeof buffer), -1);
  EXPECT_EQ(launcher_try_pick_folder(nullptr, buffer, sizeof buffer), -1);
}

}  // namespace
