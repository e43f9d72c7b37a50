#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "host/input/keybinds.h"
#include "platform/fs.h"
#include "tests/file_kinds.h"
#include "tests/host/test_files.h"

using std::string;

class KeybindsFile : public ::testing::Test {
 protected:
  // Loads `text` as keybinds.ini beside an executable in the temporary folder.
  void Load(const string& text) {
    dir.Write("keybinds.ini", text);
    ::testing::internal::CaptureStdout();
    keybinds_init(exe().c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + dir.Path("keybinds.ini") + "\n");
  }
  string exe() const { return dir.Path("brazenwing"); }
  void TearDown() override { platform_fs_set_fault_hook(nullptr); }
  TempDir dir;
};

static const char kDefaultFile[] =
    "# SNES Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n"
    "[player1]\n"
    "a       = X\n"
    "b       = Z\n"
    "x       = S\n"
    "y       = A\n"
    "l       = C\n"
    "r       = V\n"
    "start   = Return\n"
    "select  = Right Shift\n"
    "up      = Up\n"
    "down    = Down\n"
    "left    = Left\n"
    "right   = Right\n"
    "\n"
    "[player2]\n"
    "a       = X\n"
    "b       = Z\n"
    "x       = S\n"
    "y       = A\n"
    "l       = C\n"
    "r       = V\n"
    "start   = Return\n"
    "select  = Right Shift\n"
    "up      = Up\n"
    "down    = Down\n"
    "left    = Left\n"
    "right   = Right\n"
    "\n";

TEST_F(KeybindsFile, WritesTheDefaultFileWhenMissing) {
  ::testing::internal::CaptureStdout();
  keybinds_init(exe().c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + dir.Path("keybinds.ini") + "\n");
  string text = dir.Read("keybinds.ini");
  EXPECT_EQ(text.size(), 859u);
  EXPECT_EQ(text, kDefaultFile);
  EXPECT_EQ(string(kDefaultFile).find("[player1]"), 497u);  // the header's size

  // Read back, the defaults stay.
  Load(text);
  const u32 want[12] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79};
  for (int p = 1; p <= 2; p++)
    for (int row = 0; row < 12; row++) EXPECT_EQ(keybinds_get_button(p, row), want[row]) << p << "/" << row;
}

TEST_F(KeybindsFile, LoadingRules) {
  Load(
      "a = Q\n"                    // before any section: ignored
      "[Player1]\nb = Q\n"         // capital P: no player
      "[player1]  \n"
      "  A =  Space  \n"           // key folded, value trimmed
      "select = rshift\n"
      "start = Enter\n"
      "x =\n"                      // unbinds
      "y = None\n"                 // unbinds
      "l2 = F\n"                   // launcher keys are not ours
      "a1 = F\n"
      "; comment = x\n"
      "no equals sign\n"
      "up = NoSuchKey\n"           // unknown name: unbound
      "[player2]\n"
      "select = Right Shift\n"
      "left = W\nleft = E\n");     // later lines win
  EXPECT_EQ(keybinds_get_button(1, 0), 44u);
  EXPECT_EQ(keybinds_get_button(1, 1), 29u);
  EXPECT_EQ(keybinds_get_button(1, 7), 229u);
  EXPECT_EQ(keybinds_get_button(1, 6), 40u);
  EXPECT_EQ(keybinds_get_button(1, 2), 0u);
  EXPECT_EQ(keybinds_get_button(1, 3), 0u);
  EXPECT_EQ(keybinds_get_button(1, 4), 6u);
  EXPECT_EQ(keybinds_get_button(1, 8), 0u);
  EXPECT_EQ(keybinds_get_button(2, 7), 229u);
  EXPECT_EQ(keybinds_get_button(2, 10), 8u);  // E
  EXPECT_EQ(keybinds_get_button(2, 0), 27u);  // untouched default

  // A line longer than 255 characters is read in pieces: the piece after the
  // first 255 characters is a line of its own.
  Load("[player1]\n# " + string(253, '-') + "b = Q\n");
  EXPECT_EQ(keybinds_get_button(1, 1), 20u);  // Q
}

TEST_F(KeybindsFile, AliasesAndNames) {
  struct Case {
    const char* value;
    u32 scancode;
  } cases[] = {
      {"Return", 40}, {"enter", 40}, {"TAB", 43},       {"space", 44},  {"LShift", 225},
      {"rshift", 229}, {"lctrl", 224}, {"RCTRL", 228}, {"backslash", 49}, {"Esc", 41},
      {"escape", 41}, {"backspace", 42}, {"Left Ctrl", 224}, {"F1", 58}, {"Keypad +", 87},
      {"none", 0},    {"(unbound)", 0},
  };
  for (const Case& c : cases) {
    Load(string("[player2]\nr = ") + c.value + "\n");
    EXPECT_EQ(keybinds_get_button(2, 5), c.scancode) << c.value;
  }
}

TEST_F(KeybindsFile, ButtonMasks) {
  Load("");
  bool keys[512] = {};
  EXPECT_EQ(keybinds_read_player_runner(nullptr, 1), 0u);
  EXPECT_EQ(keybinds_read_player_runner(keys, 1), 0u);
  // One key per button: runner bit and reverse bit.
  struct Case {
    u32 scancode;
    u32 runner;
    u32 reverse;
  } cases[] = {
      {29, 1u << 0, 1u << 11},  // Z: B
      {4, 1u << 1, 1u << 10},   // A: Y
      {229, 1u << 2, 1u << 9},  // Right Shift: Select
      {40, 1u << 3, 1u << 8},   // Return: Start
      {82, 1u << 4, 1u << 7},   {81, 1u << 5, 1u << 6}, {80, 1u << 6, 1u << 5}, {79, 1u << 7, 1u << 4},
      {27, 1u << 8, 1u << 3},   // X: A
      {22, 1u << 9, 1u << 2},   // S: X
      {6, 1u << 10, 1u << 1},   // C: L
      {25, 1u << 11, 1u << 0},  // V: R
  };
  for (const Case& c : cases) {
    memset(keys, 0, sizeof keys);
    keys[c.scancode] = true;
    EXPECT_EQ(keybinds_read_player_runner(keys, 1), c.runner) << c.scancode;
    EXPECT_EQ(keybinds_read_player_runner(keys, 2), c.runner) << c.scancode;  // same keys by default
    EXPECT_EQ(keybinds_read_player(keys, 1), c.reverse) << c.scancode;
  }
  keybinds_set_button(2, 0, 0);  // unbound: scancode 0 never reads
  keys[0] = true;
  keys[27] = true;
  EXPECT_EQ(keybinds_read_player_runner(keys, 2) & (1u << 8), 0u);
  keybinds_set_button(2, 0, 100000);  // out of the state array: ignored
  EXPECT_EQ(keybinds_read_player_runner(keys, 2) & (1u << 8), 0u);
  keybinds_reset_player(2);
  EXPECT_EQ(keybinds_get_button(2, 0), 27u);
}

TEST_F(KeybindsFile, AccessorsAndSave) {
  Load("");
  EXPECT_EQ(keybinds_button_count(), 12);
  EXPECT_STREQ(keybinds_button_name(0), "a");
  EXPECT_STREQ(keybinds_button_name(11), "right");
  EXPECT_STREQ(keybinds_button_name(12), "?");
  EXPECT_EQ(keybinds_get_button(1, 12), 0u);
  keybinds_set_button(1, 12, 5);  // ignored
  keybinds_set_button(0, 1, 0);   // any number but 2 is player 1
  keybinds_set_button(2, 6, 44);
  EXPECT_EQ(keybinds_get()->player[0].scancode[1], 0u);
  EXPECT_EQ(keybinds_get()->player[1].scancode[6], 44u);

  ::testing::internal::CaptureStdout();
  keybinds_save();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + dir.Path("keybinds.ini") + "\n");
  string text = dir.Read("keybinds.ini");
  EXPECT_NE(text.find("[player1]\na       = X\nb       = None\n"), string::npos);
  EXPECT_NE(text.find("[player2]\na       = X\nb       = Z\nx       = S\ny       = A\nl       = C\n"
                      "r       = V\nstart   = Space\n"),
            string::npos);

  // A failed write keeps the file as it was and says nothing.
  platform_fs_set_fault_hook([](const char* op, const char*) { return strcmp(op, "rename") == 0; });
  keybinds_set_button(1, 0, 4);
  ::testing::internal::CaptureStdout();
  keybinds_save();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(dir.Read("keybinds.ini"), text);
}

// A keybinds.ini that is there but cannot be read (a link to a file that is
// gone, a link to itself, a link to a device, made in the test's folder, that
// reads without end) is left as it is; the default keys are used for the run
// and the reason is printed.
TEST_F(KeybindsFile, AFileThatCannotBeReadIsNeverReplaced) {
  const string zero = dir.Path("zero");
  const struct {
    const char* what;
    string target;  // of the link in the file's place
    const char* says;  // after the file's path
  } cases[] = {
      {"a link to a file that is gone", "unplugged/keybinds.ini", " (No such file or directory)"},
      {"a link to itself", "keybinds.ini", " (Too many levels of symbolic links)"},
      {"a link to a device", zero, ": it is not a regular file (a character device)"},
  };  // the device node last: where it cannot be made, only it is skipped
  for (const auto& c : cases) {
    if (c.target == zero) NODE_OR_SKIP(zero, file_kinds::kZeroDevice);
    string path = dir.Path("keybinds.ini");
    std::filesystem::remove(path);
    std::filesystem::create_symlink(c.target, path);
    keybinds_set_button(1, 0, 4);  // a key from before: the load resets it
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    keybinds_init(exe().c_str());
    string out = ::testing::internal::GetCapturedStdout();
    string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "") << c.what;
    EXPECT_EQ(err, "[Keybinds] Cannot read " + path + c.says +
                       "; the default keys are used and the file is left as it is\n")
        << c.what;
    EXPECT_TRUE(std::filesystem::is_symlink(path)) << c.what;
    EXPECT_EQ(std::filesystem::read_symlink(path), c.target) << c.what;
    EXPECT_EQ(keybinds_get_button(1, 0), 27u) << c.what;
  }
}
