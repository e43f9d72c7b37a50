/*
 * Keeps two players' keyboard bindings as scancodes, loads and saves them as an ini file, and
 * turns a keyboard state into a mask of pad buttons. A row number is the common index of the name,
 * default and pad-bit tables and of each player's scancodes, so a reordered row must move in all
 * of them. keybinds_init has to run first: it fixes the path, fills in the defaults and lets the
 * file override them. Scancode 0 means unbound throughout.
 */
#include "host/keybinds.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_scancode.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/ini_text.h"

// These names are also the keys of the ini file. They stay lower case because LoadFile lowers a
// key before comparing it.
static const char* const kButtonNames[kKeybindButtonCount] = {
    "a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right",
};

static const u32 kDefaultScancodes[kKeybindButtonCount] = {
    SDL_SCANCODE_X,      SDL_SCANCODE_Z,  SDL_SCANCODE_S,    SDL_SCANCODE_A,
    SDL_SCANCODE_C,      SDL_SCANCODE_V,  SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT,
    SDL_SCANCODE_UP,     SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
};

// Bit of each row in the host's pad order (B, Y, Select, Start, Up, Down,
// Left, Right, A, X, L, R).
static const u8 kPadBit[kKeybindButtonCount] = {8, 0, 9, 1, 10, 11, 3, 2, 4, 5, 6, 7};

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
// Empty until keybinds_init has run; keybinds_save then falls back to the working directory.
static char s_path[512];

// Player 2 selects the second entry and every other number the first, so no argument can index
// past the array.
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

// Asks SDL for the name first, then tries the short spellings: `lshift` is no SDL name and gives
// 225. A name neither knows, `None` included, gives 0 and leaves the button unbound.
static u32 ScancodeFromValue(const char* value) {
  SDL_Scancode sc = SDL_GetScancodeFromName(value);
  if (sc != SDL_SCANCODE_UNKNOWN) return sc;
  char lower[32];
  size_t n = 0;
  // The cut at 31 characters cannot cause a false match, since every alias is far shorter.
  for (; value[n] && n < sizeof lower - 1; n++) lower[n] = (char)tolower((unsigned char)value[n]);
  lower[n] = 0;
  static const struct {
    const char* alias;
    u32 scancode;
  } kAliases[] = {
      {"enter", 40},  {"return", 40},  {"tab", 43},   {"space", 44},     {"lshift", 225},
      {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"esc", 41},
      {"escape", 41}, {"backspace", 42},
  };
  for (const auto& a : kAliases)
    if (strcmp(lower, a.alias) == 0) return a.scancode;
  return 0;
}

// Works in place: the result points into the caller's buffer, and the end is cut by writing a
// terminator there.
static char* Trim(char* s) {
  while (isspace((unsigned char)*s)) s++;
  char* end = s + strlen(s);
  while (end > s && isspace((unsigned char)end[-1])) end--;
  *end = 0;
  return s;
}

// Changes only the buttons the file names, so the others keep what s_binds already held. A later
// line for the same button wins.
static void LoadFile(FILE* f) {
  KeybindPlayer* player = nullptr;
  char buf[256];  // longer lines come in pieces of 255, each a line of its own
  while (fgets(buf, sizeof buf, f)) {
    char* line = Trim(buf);
    if (!*line || *line == '#' || *line == ';') continue;
    if (*line == '[') {
      if (char* close = strchr(line, ']')) *close = 0;
      // Section names must match exactly. An unknown section clears `player`, so its lines are
      // skipped instead of landing in the section before.
      player = strcmp(line + 1, "player1") == 0   ? &s_binds.player[0]
               : strcmp(line + 1, "player2") == 0 ? &s_binds.player[1]
                                                  : nullptr;
      continue;
    }
    char* eq = strchr(line, '=');
    if (!eq || !player) continue;
    *eq = 0;
    char* key = Trim(line);
    char* value = Trim(eq + 1);
    for (char* p = key; *p; p++) *p = (char)tolower((unsigned char)*p);
    for (int row = 0; row < kKeybindButtonCount; row++) {
      if (strcmp(key, kButtonNames[row]) == 0) {
        player->scancode[row] = *value ? ScancodeFromValue(value) : 0;
        break;
      }
    }
  }
}

// Writes the file through a temporary one; false when it cannot be written.
static bool WriteFile(const char* path) {
  std::string text = kHeader;
  for (int p = 0; p < 2; p++) {
    text += p ? "[player2]\n" : "[player1]\n";
    for (int row = 0; row < kKeybindButtonCount; row++) {
      u32 sc = s_binds.player[p].scancode[row];
      // The range test comes before the SDL call, and a scancode without a name is written as
      // None, which loads as unbound.
      const char* name = sc && sc < SDL_SCANCODE_COUNT ? SDL_GetScancodeName((SDL_Scancode)sc) : "";
      char line[96];
      snprintf(line, sizeof line, "%-7s = %s\n", kButtonNames[row], name && *name ? name : "None");
      text += line;
    }
    text += "\n";
  }
  return WriteWholeFileReplacing(path, text.data(), text.size());
}

void keybinds_init(const char* exe_path) {
  const char* sep = nullptr;
  for (const char* p = exe_path ? exe_path : ""; *p; p++)
    if (*p == '/' || *p == '\\') sep = p;
  // With the separator at 497, 498 characters of folder, 12 of file name and the terminator make
  // 511, which fits the 512 bytes. A longer path falls back to the working directory.
  if (sep && sep - exe_path <= 497)
    snprintf(s_path, sizeof s_path, "%.*skeybinds.ini", (int)(sep - exe_path + 1), exe_path);
  else
    snprintf(s_path, sizeof s_path, "keybinds.ini");
  // Defaults go in before the file is read, so that a partial file is completed by them and a
  // newly written one contains them.
  keybinds_reset_player(1);
  keybinds_reset_player(2);
  if (FILE* f = fopen(s_path, "r")) {
    LoadFile(f);
    fclose(f);
    printf("[Keybinds] Loaded %s\n", s_path);
  } else if (WriteFile(s_path)) {
    printf("[Keybinds] Wrote %s\n", s_path);
  }
}

void keybinds_save() {
  const char* path = s_path[0] ? s_path : "keybinds.ini";
  if (WriteFile(path)) printf("[Keybinds] Wrote %s\n", path);
}

u32 keybinds_read_player_runner(const bool* keyboard_state, int player) {
  if (!keyboard_state) return 0;
  const KeybindPlayer& p = Player(player);
  u32 mask = 0;
  for (int row = 0; row < kKeybindButtonCount; row++) {
    u32 sc = p.scancode[row];
    // Skips unbound rows and keeps the index inside SDL's state array.
    if (sc && sc < SDL_SCANCODE_COUNT && keyboard_state[sc]) mask |= 1u << kPadBit[row];
  }
  return mask;
}

// Gives the runner's mask with its 12 bits in reverse order: B moves from bit 0 to bit 11, and A
// from bit 8 to bit 3.
u32 keybinds_read_player(const bool* keyboard_state, int player) {
  u32 runner = keybinds_read_player_runner(keyboard_state, player);
  u32 mask = 0;
  for (int bit = 0; bit < kKeybindButtonCount; bit++)
    if (runner & (1u << bit)) mask |= 1u << (11 - bit);
  return mask;
}
