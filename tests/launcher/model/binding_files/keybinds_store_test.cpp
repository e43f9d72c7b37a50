/*
 * Runs the keyboard binding store against real files in a temporary folder. A test usually writes
 * or omits keybinds.ini, lets the fixture's Init load it, then compares the printed message, the
 * file text or the key codes held in memory. The bindings and the path are shared by the whole
 * process, so the fixture resets both players and enters a new folder before each test. The last
 * test also makes saves fail, by a file size limit and by a refused rename.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/model/binding_files/lumbra_keybinds.h"
#include "platform/fs.h"
#include "tests/host/test_files.h"

using std::string;

namespace {

// Compared byte for byte with what the store writes, so padding, blank lines and the final empty
// line all count.
const char kDefaultFile[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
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
    "l2      = Q\n"
    "r2      = E\n"
    "l3      = None\n"
    "r3      = None\n"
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
    "l2      = Q\n"
    "r2      = E\n"
    "l3      = None\n"
    "r3      = None\n"
    "\n";

class KeyboardStore : public ::testing::Test {
 protected:
  // The folder is entered first because Init(nullptr) reads and writes keybinds.ini in the working
  // folder. Resetting both players drops bindings left by an earlier test.
  void SetUp() override {
    cwd = std::make_unique<ScopedCwd>(dir.path);
    lumbra_keybinds_reset_player(1);
    lumbra_keybinds_reset_player(2);
  }
  // The hook is global: left in place, it would make renames fail in later tests too. The old
  // working folder is restored here, while dir still exists.
  void TearDown() override {
    platform_fs_set_fault_hook(nullptr);
    cwd.reset();
  }
  // Runs init and returns what it printed.
  string Init(const char* path) {
    ::testing::internal::CaptureStdout();
    // Only output from this call is returned, since the capture starts just before it and ends
    // just after.
    lumbra_keybinds_init(path);
    return ::testing::internal::GetCapturedStdout();
  }
  TempDir dir;
  std::unique_ptr<ScopedCwd> cwd;
};

}  // namespace

TEST_F(KeyboardStore, WritesTheDefaultFileWhenThereIsNone) {
  EXPECT_EQ(Init(nullptr), "[Keybinds] Wrote keybinds.ini\n");
  string text = dir.Read("keybinds.ini");
  EXPECT_EQ(text, kDefaultFile);
  EXPECT_EQ(text.find("[player1]"), 638u);  // the header and its empty line
  // Rows run from 0 to 15, so 16 is the first one out of range; it gives the name "?" and key code
  // 0 instead of reading past the table.
  EXPECT_EQ(lumbra_keybinds_button_count(), 16);
  EXPECT_STREQ(lumbra_keybinds_button_name(15), "r3");
  EXPECT_STREQ(lumbra_keybinds_button_name(16), "?");
  EXPECT_EQ(lumbra_keybinds_get_button(1, 16), 0);
}

TEST_F(KeyboardStore, ReadsAliasesAndOnlyTheKeysTheFileNames) {
  dir.Write("keybinds.ini",
            "[player1]\n"
            "start = Enter\n"  // not an SDL name: the short-name table gives Return
            "select = none\n"
            "A = Q\n"          // keys are matched in lower case
            "l2 =\n"
            "[player2]\n"
            "r3 = Keypad +\n"
            "b = lshift\n");
  // The file has no x line for player 1, so 99 must survive the load; a load that began from the
  // defaults would put X's default key back.
  lumbra_keybinds_set_button(1, kLumbraRowX, 99);  // loading goes over the current keys
  EXPECT_EQ(Init(nullptr), "[Keybinds] Loaded keybinds.ini\n");
  const LumbraKeybinds* k = lumbra_keybinds_get();
  EXPECT_EQ(k->player[0][kLumbraRowStart], 40);
  // Key code 0 means unbound. Both "none" in lower case and the empty l2 value replace a default
  // key with it.
  EXPECT_EQ(k->player[0][kLumbraRowSelect], 0);
  EXPECT_EQ(k->player[0][kLumbraRowA], 20);
  EXPECT_EQ(k->player[0][kLumbraRowL2], 0);
  EXPECT_EQ(k->player[0][kLumbraRowX], 99);
  EXPECT_EQ(k->player[1][kLumbraRowR3], 87);
  EXPECT_EQ(k->player[1][kLumbraRowB], 225);
  // The file gives player 2 no a line, so the default X (SDL scancode 27) from SetUp remains.
  EXPECT_EQ(k->player[1][kLumbraRowA], 27);
  EXPECT_EQ(lumbra_keybinds_get_button(3, kLumbraRowA), 20);  // any player but 2 is player 1
}

TEST_F(KeyboardStore, HeldMaskPutsBAtBit11AndRAtBit0) {
  bool keys[512] = {};
  EXPECT_EQ(lumbra_keybinds_read_player(nullptr, 1), 0u);
  const struct {
    int row;
    uint32_t bit;
  } cases[] = {{kLumbraRowB, 11},     {kLumbraRowY, 10},   {kLumbraRowSelect, 9}, {kLumbraRowStart, 8},
               {kLumbraRowUp, 7},     {kLumbraRowDown, 6}, {kLumbraRowLeft, 5},   {kLumbraRowRight, 4},
               {kLumbraRowA, 3},      {kLumbraRowX, 2},    {kLumbraRowL, 1},      {kLumbraRowR, 0},
               {kLumbraRowL2, 32}};  // l2..r3 are not reported
  // One key is held at a time and released again, so each mask shows a single bit: row B alone
  // gives 1 << 11 = 2048. The 32 for L2 marks "no bit" and is tested before shifting, as a 32-bit
  // value cannot be shifted by 32.
  for (const auto& c : cases) {
    int32_t sc = lumbra_keybinds_get_button(1, c.row);
    keys[sc] = true;
    EXPECT_EQ(lumbra_keybinds_read_player(keys, 1), c.bit < 32 ? 1u << c.bit : 0u) << c.row;
    keys[sc] = false;
  }
  // An unbound row holds code 0, so a set keys[0] must not count as a press of it.
  lumbra_keybinds_set_button(2, kLumbraRowB, 0);
  keys[0] = true;
  EXPECT_EQ(lumbra_keybinds_read_player(keys, 2), 0u);
}

TEST_F(KeyboardStore, FileLivesBesideTheGivenPath) {
  // The folder has to exist before Init writes the default file into it.
  std::filesystem::create_directory(dir.Path("bin"));
  Init((dir.path + "/bin/game").c_str());
  EXPECT_EQ(lumbra_keybinds_path(), dir.Path("bin/keybinds.ini"));
  EXPECT_TRUE(std::filesystem::exists(dir.Path("bin/keybinds.ini")));
  string deep = string(498, 'd') + "/game";  // separator past index 497: the bare name
  Init(deep.c_str());
  EXPECT_STREQ(lumbra_keybinds_path(), "keybinds.ini");
  Init("no-folder");
  EXPECT_STREQ(lumbra_keybinds_path(), "keybinds.ini");
}

TEST_F(KeyboardStore, AFailedSaveLeavesTheOldFileWhole) {
  Init(nullptr);
  string before = dir.Read("keybinds.ini");
  // Changes memory only; 4 is the SDL scancode of A, which the last check looks for in the file.
  lumbra_keybinds_set_button(1, kLumbraRowA, 4);
  {
    // The file is far longer than 100 bytes, so the write itself fails before any rename.
    ScopedFileSizeLimit full_disk(100);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(lumbra_keybinds_save());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // the message only follows a write
  }
  EXPECT_EQ(dir.Read("keybinds.ini"), before);
  // Here the new text can be written in full and only the final rename fails; the old file must
  // stay and the .tmp file must be gone.
  platform_fs_set_fault_hook([](const char* op, const char*) { return string(op) == "rename"; });
  EXPECT_FALSE(lumbra_keybinds_save());
  platform_fs_set_fault_hook(nullptr);
  EXPECT_EQ(dir.Read("keybinds.ini"), before);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("keybinds.ini.tmp")));
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(lumbra_keybinds_save());
  ::testing::internal::GetCapturedStdout();
  // The failed saves kept the change in memory, so the first save that works writes A in place of
  // the default X.
  EXPECT_NE(dir.Read("keybinds.ini").find("a       = A\n"), string::npos);
}
