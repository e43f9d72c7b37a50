/*
 * Checks the writer that changes one key of an ini file and the scanner that reads the keys of a
 * section, both on real files in temporary folders. The write tests compare whole file texts, so a
 * lost comment, blank line or line end shows up as well. The failure tests then make the write
 * break off at different stages and expect the old file unharmed. The scan tests gather what the
 * scanner reports through a callback, whose context pointer is the list to fill. The last refusal
 * and the file system fault hook outlive a call, so tests that use them have to reset them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "launcher/model/launcher_ini.h"
#include "platform/fs.h"
#include "tests/host/test_files.h"

using std::string;

// The rows fix where the value goes. The last active line of the key wins, across all sections of
// that name; failing that, a commented line of the key is replaced; failing that, a new line goes
// into the first such section, above its trailing blank lines; and with no such section, one is
// appended at the end. Replaced lines are written anew as "key = value" with the caller's
// spelling, so "  PAUSE\t= P" becomes "Pause = None".
TEST(IniKeyWrite, ChangesOneKeyAndKeepsEveryOtherLine) {
  // before and after are complete file contents. Line ends follow the file, not the line: where
  // the header ends in CR LF and "Pause = P" in a bare LF, the changed line comes out with CR LF.
  // Dropping control bytes turns the value "Pad\r\n[KeyMap]\nPause = x\x7f\t" into
  // "Pad[KeyMap]Pause = x", which stays on one line.
  const struct {
    const char* what;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"an active line is replaced in place",
       "# top\n[GamepadMap]\nEnableGamepad1 = true\nControls = A, B\n\n[KeyMap]\nPause = P\n", "GamepadMap",
       "Controls", "X, Y",
       "# top\n[GamepadMap]\nEnableGamepad1 = true\nControls = X, Y\n\n[KeyMap]\nPause = P\n"},
      {"a commented key comes back to life in place of its comment",
       "[GamepadMap]\n# Edit + restart to rebind.\n#  Controls = DpadUp, DpadDown\nEnableGamepad1 = true\n",
       "GamepadMap", "Controls", "B, A",
       "[GamepadMap]\n# Edit + restart to rebind.\nControls = B, A\nEnableGamepad1 = true\n"},
      {"an active line wins over an earlier comment",
       "[GamepadMap]\n#Controls = A\nControls = B\n", "GamepadMap", "Controls", "C",
       "[GamepadMap]\n#Controls = A\nControls = C\n"},
      {"\"Controls\" never matches \"ControlsP2 =\"",
       "[GamepadMap]\nControlsP2 = A\n#ControlsP2 = B\n\n", "GamepadMap", "Controls", "C",
       "[GamepadMap]\nControlsP2 = A\n#ControlsP2 = B\nControls = C\n\n"},
      {"a new key goes above the section's trailing blank lines",
       "[KeyMap]\nReset = Ctrl+R\n\n\n[Sound]\nVolume = 100\n", "KeyMap", "Pause", "Shift+P",
       "[KeyMap]\nReset = Ctrl+R\nPause = Shift+P\n\n\n[Sound]\nVolume = 100\n"},
      {"a blank body takes the key right after the header",
       "[KeyMap]\n  \n[Sound]\n", "keymap", "Turbo", "Tab", "[KeyMap]\nTurbo = Tab\n  \n[Sound]\n"},
      {"a missing section is appended after an empty line",
       "[Sound]\nVolume = 100", "Controller.03ab", "Name", "Pad", "[Sound]\nVolume = 100\n\n[Controller.03ab]\nName = Pad\n"},
      {"no second empty line when the file ends with one",
       "[Sound]\n\n", "KeyMap", "Pause", "P", "[Sound]\n\n[KeyMap]\nPause = P\n"},
      {"CR LF line ends are kept, and a changed line takes them",
       "[KeyMap]\r\nReset = Ctrl+R\r\n\r\n", "KeyMap", "Reset", "F5", "[KeyMap]\r\nReset = F5\r\n\r\n"},
      {"a new line and a new section take the file's CR LF",
       "[KeyMap]\r\nReset = Ctrl+R\r\n\r\n[Sound]\r\nVolume = 5", "KeyMap", "Pause", "P",
       "[KeyMap]\r\nReset = Ctrl+R\r\nPause = P\r\n\r\n[Sound]\r\nVolume = 5\r\n"},
      {"a missing section in a CR LF file", "[Sound]\r\nVolume = 5\r\n", "GamepadMap", "Controls", "A",
       "[Sound]\r\nVolume = 5\r\n\r\n[GamepadMap]\r\nControls = A\r\n"},
      {"section and key are matched without case",
       "  [keymap]\n  PAUSE\t= P\n", "KeyMap", "Pause", "None", "  [keymap]\nPause = None\n"},
      {"a header may end in blanks and a '#' comment",
       "[KeyMap] \t# shortcuts\r\nPause = P\n", "KeyMap", "Pause", "F2", "[KeyMap] \t# shortcuts\r\nPause = F2\r\n"},
      // What the host's reader takes for no header is no section here either:
      // a key written under it would be ignored.
      {"a header lacking its ']' is none", "[KeyMap\nPause = P\n", "KeyMap", "Pause", "F3",
       "[KeyMap\nPause = P\n\n[KeyMap]\nPause = F3\n"},
      {"a header followed by other text is none", "[KeyMap] ; note\nPause = P\n", "KeyMap", "Pause", "F3",
       "[KeyMap] ; note\nPause = P\n\n[KeyMap]\nPause = F3\n"},
      // A reader takes the last line of a key, across every section of the
      // name: that is the line changed.
      {"a key in a later section of the name is changed there",
       "[KeyMap]\nA = 1\n[KeyMap]\nPause = P\n", "KeyMap", "Pause", "F1", "[KeyMap]\nA = 1\n[KeyMap]\nPause = F1\n"},
      {"of a key given twice in one section the last line is changed",
       "[Graphics]\nWindowScale = 2\nWindowScale = 4\n", "Graphics", "WindowScale", "3",
       "[Graphics]\nWindowScale = 2\nWindowScale = 3\n"},
      {"the last of two sections wins over the first",
       "[Graphics]\nWindowScale = 2\n\n[Sound]\nVolume = 5\n[graphics]\nWindowScale = 4\nShader = a\n", "Graphics",
       "WindowScale", "3", "[Graphics]\nWindowScale = 2\n\n[Sound]\nVolume = 5\n[graphics]\nWindowScale = 3\nShader = a\n"},
      {"a key only in the first of two sections is changed there",
       "[Graphics]\nWindowScale = 2\n[Graphics]\nShader = a\n", "Graphics", "WindowScale", "3",
       "[Graphics]\nWindowScale = 3\n[Graphics]\nShader = a\n"},
      {"an active line in a later section wins over an earlier comment",
       "[Graphics]\n# WindowScale = 1\n[Graphics]\nWindowScale = 2\n", "Graphics", "WindowScale", "3",
       "[Graphics]\n# WindowScale = 1\n[Graphics]\nWindowScale = 3\n"},
      {"a new key goes into the first section of the name",
       "[KeyMap]\nA = 1\n\n[KeyMap]\nB = 2\n", "KeyMap", "Pause", "P", "[KeyMap]\nA = 1\nPause = P\n\n[KeyMap]\nB = 2\n"},
      {"a null value writes an empty one", "[A]\nk = v\n", "A", "k", nullptr, "[A]\nk = \n"},
      {"control bytes are dropped so no text can start a line",
       "[KeyMap]\nPause = P\n", "Controller.x\n", "Name", "Pad\r\n[KeyMap]\nPause = x\x7f\t",
       "[KeyMap]\nPause = P\n\n[Controller.x]\nName = Pad[KeyMap]Pause = x\n"},
  };
  for (const auto& c : cases) {
    // A new folder for every row, so neither the file nor a leftover .tmp can come from the row
    // before.
    TempDir dir;
    string path = dir.Write("config.ini", c.before);
    ASSERT_TRUE(launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value)) << c.what;
    EXPECT_EQ(dir.Read("config.ini"), c.after) << c.what;
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp")) << c.what;
  }
}

// A missing file is treated like an empty one, and no empty line is put before the first section.
TEST(IniKeyWrite, CreatesAMissingFile) {
  TempDir dir;
  string path = dir.Path("config.ini");
  ASSERT_TRUE(launcher_ini_kv_write(path.c_str(), "KeyMap", "Pause", "P"));
  EXPECT_EQ(dir.Read("config.ini"), "[KeyMap]\nPause = P\n");
}

TEST(IniKeyWrite, AFailedWriteLeavesTheOldFileWhole) {
  TempDir dir;
  // The row of '#' makes the text 244 bytes long, and 245 with F5 in place of P, well above the
  // limit of 64 set below.
  string original = "[General]\nAutosave = 0\n\n[KeyMap]\nPause = P\n" + string(200, '#') + "\n";
  string path = dir.Write("config.ini", original);
  {
    // The limit holds for this block alone. It has to be gone before the rename case, which would
    // otherwise fail for the wrong reason.
    ScopedFileSizeLimit full_disk(64);
    EXPECT_FALSE(launcher_ini_kv_write(path.c_str(), "KeyMap", "Pause", "F5"));
  }
  EXPECT_EQ(dir.Read("config.ini"), original);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  // Makes the rename fail, after the new text has been written beside the old file. The old file
  // must still be whole and the .tmp must be removed. The hook stays in force until it is set back
  // to null.
  platform_fs_set_fault_hook([](const char* op, const char*) { return std::string(op) == "rename"; });
  EXPECT_FALSE(launcher_ini_kv_write(path.c_str(), "KeyMap", "Pause", "F5"));
  platform_fs_set_fault_hook(nullptr);
  EXPECT_EQ(dir.Read("config.ini"), original);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  // A folder in the file's place is neither read nor replaced.
  std::filesystem::create_directory(dir.Path("folder.ini"));
  EXPECT_FALSE(launcher_ini_kv_write(dir.Path("folder.ini").c_str(), "A", "k", "v"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path("folder.ini")));
}

// A file the user made read-only (no write bit in its mode; as root too) is
// kept as it is, the same file, and the refusal says which file and why.
TEST(IniKeyWrite, AReadOnlyFileIsKeptAndTheRefusalSaid) {
  TempDir dir;
  const string text = "[KeyMap]\r\nPause = P\r\n";
  const string path = dir.Write("config.ini", text);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  // The last refusal is kept between calls, so an older one is cleared before this write is
  // judged.
  launcher_ini_forget_write_problem();
  EXPECT_FALSE(launcher_ini_kv_write(path.c_str(), "KeyMap", "Pause", "F5"));
  EXPECT_EQ(string(launcher_ini_write_problem()), path + ": the file is read-only");
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // The text alone would not show a file replaced by an equal copy; a copy renamed into its place
  // would have another inode number.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(dir.Read("config.ini"), text);

  // A write that succeeds leaves the last refusal until it is forgotten.
  const string other = dir.Write("other.ini", "");
  EXPECT_TRUE(launcher_ini_kv_write(other.c_str(), "KeyMap", "Pause", "F5"));
  EXPECT_EQ(string(launcher_ini_write_problem()), path + ": the file is read-only");
  launcher_ini_forget_write_problem();
  EXPECT_STREQ(launcher_ini_write_problem(), "");
}

namespace {

using Lines = std::vector<std::pair<string, string>>;

// Scan callback that copies each pair into the Lines that ctx points to. Returning true asks for
// the next pair.
bool collect(const char* key, const char* value, void* ctx) {
  ((Lines*)ctx)->emplace_back(key, value);
  return true;
}

// Takes one pair and returns false, which ends the scan.
bool first_only(const char* key, const char* value, void* ctx) {
  collect(key, value, ctx);
  return false;
}

}  // namespace

TEST(IniScan, ReadsTheKeyLinesOfEverySectionOfTheName) {
  TempDir dir;
  string path = dir.Write("config.ini",
                          "[keymap]\n"
                          "  Pause  =  Shift+P  # comment\r\n"
                          "# Reset = x\n"
                          "; Turbo = Tab\n"
                          "no equals sign\n"
                          "\n"
                          "[Sound]\n"
                          "Volume = 1\n"
                          "[KeyMap]\n"
                          "Name = Pad #2\n"
                          "[KeyMap ; not a header the host takes\n"
                          "Reset = Ctrl+R\n");
  Lines lines;
  // Both sections of the name are read, whatever their case. Without the semicolon flag "; Turbo"
  // counts as a key, while lines starting with '#' or lacking '=' are passed over. The cut at '#'
  // turns "Pad #2" into "Pad". The header without its ']' opens no section but does end the one
  // before it, so its Reset is not reported.
  ASSERT_TRUE(launcher_ini_scan(path.c_str(), "KeyMap", kIniScanCutValueAtHash, collect, &lines));
  EXPECT_EQ(lines, (Lines{{"Pause", "Shift+P"}, {"; Turbo", "Tab"}, {"Name", "Pad"}}));

  lines.clear();
  // The other flag alone: the ';' line is now a comment, and values keep their '#' text. The CR at
  // the end of the Pause line is still dropped.
  launcher_ini_scan(path.c_str(), "KEYMAP", kIniScanSemicolonComments, collect, &lines);
  EXPECT_EQ(lines, (Lines{{"Pause", "Shift+P  # comment"}, {"Name", "Pad #2"}}));

  lines.clear();
  // A full scan with these flags would give three pairs, so a size of 1 shows that the callback's
  // false stopped it.
  launcher_ini_scan(path.c_str(), "KeyMap", 0, first_only, &lines);
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_FALSE(launcher_ini_scan(dir.Path("missing.ini").c_str(), "KeyMap", 0, collect, &lines));
}
