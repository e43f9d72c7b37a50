/*
 * Keeps the keyboard keys of both players' controller buttons in one static record, fills it from
 * keybinds.ini at start and turns a keyboard state into button bits. keybinds_init must run first,
 * since it sets the path and the defaults that the getters, setters and readers work on; before it
 * the record is all zeros. A changed key lives only in the record until keybinds_save writes it
 * out. The shared file code works on int32_t arrays, so ToCodes and FromCodes carry the record
 * across.
 */
#include "host/input/keybinds.h"

#include <SDL3/SDL_scancode.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/ini_text.h"
#include "bindings/keybinds_file.h"
#include "platform/fs.h"

// The row index ties this table to kDefaultScancodes and to the scancode arrays, so a row moved
// here must move there too: row 6 is start, and its default is Return.
static const char* const kButtonNames[kKeybindButtonCount] = {
    "a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right",
};

static const u32 kDefaultScancodes[kKeybindButtonCount] = {
    SDL_SCANCODE_X,      SDL_SCANCODE_Z,  SDL_SCANCODE_S,    SDL_SCANCODE_A,
    SDL_SCANCODE_C,      SDL_SCANCODE_V,  SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT,
    SDL_SCANCODE_UP,     SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
};

static const char kHeader[] =
    "# SNES Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

static Keybinds s_binds;
static char s_path[512];

// Takes the player number counted from 1. Player 2 gives index 1 and anything else, 0 included,
// gives index 0, so the index cannot leave the array.
static KeybindPlayer& Player(int player) { return s_binds.player[player == 2 ? 1 : 0]; }

void keybinds_reset_player(int player) {
  memcpy(Player(player).scancode, kDefaultScancodes, sizeof kDefaultScancodes);
}

const Keybinds* keybinds_get() { return &s_binds; }
int keybinds_button_count() { return kKeybindButtonCount; }

const char* keybinds_button_name(int row) {
  return row >= 0 && row < kKeybindButtonCount ? kButtonNames[row] : "?";
}

u32 keybinds_get_button(int player, int row) {
  return row >= 0 && row < kKeybindButtonCount ? Player(player).scancode[row] : 0;
}

void keybinds_set_button(int player, int row, u32 scancode) {
  if (row >= 0 && row < kKeybindButtonCount) Player(player).scancode[row] = scancode;
}

static const KeybindsRows kRows = {kButtonNames, kKeybindButtonCount};

// The record as the shared file code holds it.
static void ToCodes(int32_t codes[2][kKeybindsMaxRows]) {
  for (int p = 0; p < 2; p++)
    for (int row = 0; row < kKeybindButtonCount; row++) codes[p][row] = (int32_t)s_binds.player[p].scancode[row];
}

static void FromCodes(const int32_t codes[2][kKeybindsMaxRows]) {
  for (int p = 0; p < 2; p++)
    for (int row = 0; row < kKeybindButtonCount; row++) s_binds.player[p].scancode[row] = (u32)codes[p][row];
}

// Writes the file through a temporary one; false when it cannot be written.
static bool WriteFile(const char* path) {
  // Zeroed because ToCodes fills only the first kKeybindButtonCount columns of each row.
  int32_t codes[2][kKeybindsMaxRows] = {};
  ToCodes(codes);
  std::string text = keybinds_file_text(kHeader, kRows, codes);
  return WriteWholeFileReplacing(path, text.data(), text.size());
}

void keybinds_init(const char* exe_path) {
  keybinds_file_path(exe_path, s_path, sizeof s_path);
  keybinds_reset_player(1);
  keybinds_reset_player(2);
  int32_t codes[2][kKeybindsMaxRows] = {};
  // The read starts from an array that already holds the defaults. s_binds changes only after a
  // successful read, so a failed one leaves the defaults in force.
  ToCodes(codes);
  FileReadOutcome read;
  if (keybinds_file_read(s_path, kRows, codes, &read)) {
    FromCodes(codes);
    printf("[Keybinds] Loaded %s\n", s_path);
    return;
  }
  struct stat st;
  // lstat looks at the link itself, so a link whose target is gone still counts as a file that is
  // there. stat would follow it and fail, and the default file would then be written.
  if (lstat(s_path, &st) == 0) {
    // There but unreadable (a link to a folder that is gone, a file we may
    // not read, a FIFO or a device): the user's keys may be in it, so it is
    // never replaced.
    if (const char* refusal = FileReadRefusal(read))
      fprintf(stderr, "[Keybinds] Cannot read %s: it %s; the default keys are used and the file is left as it is\n",
              s_path, refusal);
    else
      fprintf(stderr, "[Keybinds] Cannot read %s (%s); the default keys are used and the file is left as it is\n",
              s_path, strerror(read.error));
    return;
  }
  if (WriteFile(s_path)) printf("[Keybinds] Wrote %s\n", s_path);
}

void keybinds_save() {
  // Before keybinds_init has set a path, the file goes to the working directory.
  const char* path = s_path[0] ? s_path : "keybinds.ini";
  if (WriteFile(path)) printf("[Keybinds] Wrote %s\n", path);
}

u32 keybinds_read_player_runner(const bool* keyboard_state, int player) {
  int32_t codes[kKeybindButtonCount];
  for (int row = 0; row < kKeybindButtonCount; row++) codes[row] = (int32_t)Player(player).scancode[row];
  return keybinds_held_runner(codes, keyboard_state);
}

u32 keybinds_read_player(const bool* keyboard_state, int player) {
  // With only B held, the runner order gives 0x001 and this one 0x800.
  return keybinds_runner_reversed(keybinds_read_player_runner(keyboard_state, player));
}
