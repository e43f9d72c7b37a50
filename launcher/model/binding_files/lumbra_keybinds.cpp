#include "launcher/model/binding_files/lumbra_keybinds.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "base/ini_text.h"
#include "bindings/keybinds_file.h"
#include "launcher/model/launcher_ini.h"

namespace {

const char* const s_buttons[kLumbraKeybindRows] = {
    "a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right", "l2", "r2", "l3", "r3",
};

// X, Z, S, A, C, V, Return, Right Shift, the arrows, Q and E (SDL scancodes).
const int32_t s_default_binds[kLumbraKeybindRows] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

const char kHeader[] =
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
    "\n";

const KeybindsRows kRows = {s_buttons, kLumbraKeybindRows};

// Both players start with the default keys; a loaded file only changes the
// keys it names.
LumbraKeybinds s_binds = [] {
  LumbraKeybinds b;
  for (auto& keys : b.player) memcpy(keys, s_default_binds, sizeof keys);
  return b;
}();
char s_ini_path[512];

int32_t* player_keys(int player) { return s_binds.player[player == 2 ? 1 : 0]; }

// Writes the whole file. A file that is there but read-only (by its mode,
// for root too) or unreadable (its keys were never loaded) is left as it is.
// `why` takes the reason it was not written.
bool write_file(const char* path, std::string* why) {
  struct stat st;
  if (lstat(path, &st) == 0) {
    size_t size = 0;
    void* old = ReadWholeFile(path, &size);
    if (!old) {
      *why = "the file cannot be read";
      return false;
    }
    free(old);
    if (IniFileReadOnly(path)) {
      *why = "the file is read-only";
      return false;
    }
  }
  std::string text = keybinds_file_text(kHeader, kRows, s_binds.player);
  errno = 0;
  if (!WriteWholeFileReplacing(path, text.data(), text.size())) {
    *why = errno ? strerror(errno) : "the write was refused";
    return false;
  }
  printf("[Keybinds] Wrote %s\n", path);
  return true;
}

}  // namespace

void lumbra_keybinds_init(const char* path) {
  keybinds_file_path(path, s_ini_path, sizeof s_ini_path);
  struct stat st;
  if (lstat(s_ini_path, &st) != 0) {
    // The default file; a folder that takes none is no change of the player's.
    std::string why;
    write_file(s_ini_path, &why);
    return;
  }
  FileReadOutcome read;
  if (keybinds_file_read(s_ini_path, kRows, s_binds.player, &read))
    printf("[Keybinds] Loaded %s\n", s_ini_path);
  else if (const char* refusal = FileReadRefusal(read))
    fprintf(stderr, "[Keybinds] Cannot read %s: it %s; the file is left as it is\n", s_ini_path, refusal);
}

const LumbraKeybinds* lumbra_keybinds_get() { return &s_binds; }
int lumbra_keybinds_button_count() { return kLumbraKeybindRows; }

const char* lumbra_keybinds_button_name(int row) {
  return row >= 0 && row < kLumbraKeybindRows ? s_buttons[row] : "?";
}

int32_t lumbra_keybinds_get_button(int player, int row) {
  return row >= 0 && row < kLumbraKeybindRows ? player_keys(player)[row] : 0;
}

void lumbra_keybinds_set_button(int player, int row, int32_t scancode) {
  if (row >= 0 && row < kLumbraKeybindRows) player_keys(player)[row] = scancode;
}

void lumbra_keybinds_reset_player(int player) { memcpy(player_keys(player), s_default_binds, sizeof s_default_binds); }

bool lumbra_keybinds_save() {
  const char* path = s_ini_path[0] ? s_ini_path : "keybinds.ini";
  std::string why;
  if (write_file(path, &why)) return true;
  // Told with the settings as the launcher closes.
  launcher_ini_note_write_problem(path, why.c_str());
  return false;
}

uint32_t lumbra_keybinds_read_player(const bool* keyboard_state, int player) {
  return keybinds_runner_reversed(keybinds_held_runner(player_keys(player), keyboard_state));
}

const char* lumbra_keybinds_path() { return s_ini_path; }
