/*
 * Checks keyboard bindings in three forms: the text of an ini file, a table of SDL scancodes per
 * player and row, and a bit mask of held buttons. Reading and writing share kTable, whose row
 * order is also the column order of the codes arrays. The mask is built from twelve codes only, so
 * the thirteenth row, l2, takes no part in it.
 */
#include <gtest/gtest.h>

#include <string>

#include "bindings/keybinds_file.h"
#include "tests/host/test_files.h"

namespace {

// A row's position here is its index in codes: l2 comes last, so codes[0][12] is the l2 key of
// player one.
const char* const kRows[] = {"a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right", "l2"};
const KeybindsRows kTable = {kRows, 13};

}  // namespace

TEST(KeybindsFileFormat, ReadChangesOnlyTheKeysTheFileNames) {
  TempDir dir;
  std::string path = dir.Write("keybinds.ini",
                               "a = Q\n"                // before any section: ignored
                               "[player1]\n"
                               "  A   =  Enter  \r\n"   // key any case, blanks and CR around
                               "b =\n"                  // empty: unbound
                               "x = None\n"             // no key of that name: unbound
                               "a1 = W\n"               // not a row
                               "; y = W\n"
                               "l2 = rshift\n"
                               "[Player2]\n"            // not a player section
                               "r = W\n"
                               "[player2]\n"
                               "select = Keypad +\n"
                               "start\n");
  int32_t codes[2][kKeybindsMaxRows];
  // No line of the file yields scancode 7, so a 7 left afterwards means the reader did not touch
  // that row, while 0 means it unbound it.
  for (auto& p : codes)
    for (int32_t& c : p) c = 7;
  ASSERT_TRUE(keybinds_file_read(path.c_str(), kTable, codes));
  EXPECT_EQ(codes[0][0], 40);
  EXPECT_EQ(codes[0][1], 0);
  EXPECT_EQ(codes[0][2], 0);
  EXPECT_EQ(codes[0][3], 7);
  EXPECT_EQ(codes[0][12], 229);
  // Section names are matched by case, unlike row names, so the r under [Player2] does not reach
  // player two.
  EXPECT_EQ(codes[1][5], 7);
  EXPECT_EQ(codes[1][7], 87);
  EXPECT_EQ(codes[1][6], 7);
  EXPECT_FALSE(keybinds_file_read(dir.Path("missing.ini").c_str(), kTable, codes));
}

TEST(KeybindsFileFormat, TextHasOneAlignedLinePerRowAndNoneForUnnamedCodes) {
  int32_t codes[2][kKeybindsMaxRows] = {};
  codes[0][0] = 27;
  codes[0][6] = 40;
  codes[0][7] = 3;  // SDL has no name for it
  codes[1][12] = 229;
  std::string text = keybinds_file_text("# head\n\n", kTable, codes);
  std::string want = "# head\n\n[player1]\n";
  const char* p1[13] = {"X", "None", "None", "None", "None", "None", "Return", "None", "None", "None", "None", "None", "None"};
  char line[64];
  for (int row = 0; row < 13; row++) {
    snprintf(line, sizeof line, "%-7s = %s\n", kRows[row], p1[row]);
    want += line;
  }
  want += "\n[player2]\n";
  for (int row = 0; row < 13; row++) {
    snprintf(line, sizeof line, "%-7s = %s\n", kRows[row], row == 12 ? "Right Shift" : "None");
    want += line;
  }
  want += "\n";
  EXPECT_EQ(text, want);
}

TEST(KeybindsFileFormat, HeldMaskFollowsTheHostPadOrder) {
  // The last code is 0, an unbound row, which is why the loop below stops at row 10.
  const int32_t codes[12] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 0};
  bool state[512] = {};
  EXPECT_EQ(keybinds_held_runner(codes, nullptr), 0u);
  EXPECT_EQ(keybinds_held_runner(codes, state), 0u);
  // Rows a, b, x, y, l, r, start, select, up, down, left, right.
  const int bits[12] = {8, 0, 9, 1, 10, 11, 3, 2, 4, 5, 6, 7};
  for (int row = 0; row < 11; row++) {
    state[codes[row]] = true;
    EXPECT_EQ(keybinds_held_runner(codes, state), 1u << bits[row]) << row;
    // Reversing mirrors the twelve bits: row a is bit 8 in the held mask and bit 11 - 8 = 3 here.
    EXPECT_EQ(keybinds_runner_reversed(1u << bits[row]), 1u << (11 - bits[row])) << row;
    state[codes[row]] = false;
  }
  state[0] = true;  // an unbound row never reads as held
  EXPECT_EQ(keybinds_held_runner(codes, state), 0u);
}
