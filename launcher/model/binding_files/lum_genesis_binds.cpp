/*
 * Keeps the Genesis bindings in two tables in memory and mirrors them into the ini file. The first
 * call that needs them runs the init, which lays down the defaults and then overwrites them with
 * whatever the player sections name. After that the getters answer from the tables, while the
 * setters and the reset change a table and write that player's full set of lines back into its
 * section. The loaded flag does not record a path, so moving to another file takes an explicit
 * init call.
 */
#include "launcher/model/binding_files/lum_genesis_binds.h"

#include <SDL3/SDL_scancode.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/ini_text.h"
#include "launcher/model/launcher_ini.h"

namespace {

// Indexed by button number, so the order must match the enum and the default tables below. The
// text follows "key." or "pad." in the file and is matched case-sensitively.
const char* const kGenKeyName[kLumGenesisButtons] = {"Up", "Down", "Left", "Right", "A", "B",
                                                     "C",  "Start", "X",   "Y",     "Z", "Mode"};

const int32_t kGenDefaultKeyP1[kLumGenesisButtons] = {
    SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,   SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_Z, SDL_SCANCODE_X,
    SDL_SCANCODE_C,  SDL_SCANCODE_RETURN, SDL_SCANCODE_A,    SDL_SCANCODE_S,     SDL_SCANCODE_D, SDL_SCANCODE_BACKSPACE,
};
const int32_t kGenDefaultKeyP2[kLumGenesisButtons] = {
    SDL_SCANCODE_I,     SDL_SCANCODE_K,      SDL_SCANCODE_J, SDL_SCANCODE_L, SDL_SCANCODE_N, SDL_SCANCODE_M,
    SDL_SCANCODE_COMMA, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_U, SDL_SCANCODE_O, SDL_SCANCODE_P, SDL_SCANCODE_SLASH,
};
// SDL gamepad buttons: d-pad, east, south, west, start, north, shoulders, back.
const int32_t kGenDefaultPad[kLumGenesisButtons] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// Indexed by player, then button; 0 is SDL's unknown scancode and stands for no key.
int32_t s_key[kLumGenesisPlayers][kLumGenesisButtons];
LumGenesisPadBind s_pad[kLumGenesisPlayers][kLumGenesisButtons];
bool s_loaded;

const char* file_path(const char* path) { return path && path[0] ? path : "settings.ini"; }

bool in_range(int player, int button) {
  return player >= 0 && player < kLumGenesisPlayers && button >= 0 && button < kLumGenesisButtons;
}

void ensure_loaded(const char* path) {
  if (!s_loaded) lum_genesis_binds_init(path);
}

// Overwrites both the keys and the pad bindings of one player. The index is not checked here, so
// callers pass 0 to 3 only.
void player_defaults(int player) {
  if (player == 0)
    memcpy(s_key[0], kGenDefaultKeyP1, sizeof kGenDefaultKeyP1);
  else if (player == 1)
    memcpy(s_key[1], kGenDefaultKeyP2, sizeof kGenDefaultKeyP2);
  else
    memset(s_key[player], 0, sizeof s_key[player]);
  for (int b = 0; b < kLumGenesisButtons; b++) s_pad[player][b] = {1, kGenDefaultPad[b], 0};
}

// Sections count from 1: player 0 gives "[input.p1]".
std::string section_line(int player) { return "[input.p" + std::to_string(player + 1) + "]"; }

// A decimal number after `prefix` at the start of `text`; false without one.
bool number_after(const char* text, const char* prefix, int* out) {
  size_t n = strlen(prefix);
  // The digit test turns away "button:" and "button:-1", which atoi alone would accept as 0 and
  // -1. On false, `out` is left untouched.
  if (strncmp(text, prefix, n) != 0 || !isdigit((unsigned char)text[n])) return false;
  *out = atoi(text + n);
  return true;
}

// Starts from kind 0, so "none" and any text that matches neither prefix end up as no binding.
void read_pad(LumGenesisPadBind* bind, const char* value) {
  *bind = {0, 0, 0};
  int index;
  if (number_after(value, "button:", &index)) {
    *bind = {1, index, 0};
  } else if (number_after(value, "axis:", &index)) {
    // The matched prefix guarantees a colon. "axis:2:-" gives {2, 2, -1}; in "axis:2" the last
    // colon is the prefix's own, the character after it is '2', and the direction becomes +1.
    const char* last = strrchr(value, ':');
    *bind = {2, index, last[1] == '-' ? -1 : 1};
  }
}

// A key that names no button changes nothing, so the default set before reading stays. A key value
// that is not a number becomes 0 through atoi.
void read_line(int player, const char* key, const char* value) {
  for (int b = 0; b < kLumGenesisButtons; b++) {
    if (strncmp(key, "key.", 4) == 0 && strcmp(key + 4, kGenKeyName[b]) == 0) s_key[player][b] = atoi(value);
    if (strncmp(key, "pad.", 4) == 0 && strcmp(key + 4, kGenKeyName[b]) == 0) read_pad(&s_pad[player][b], value);
  }
}

// The player's 24 lines: the 12 keys, then the 12 pad bindings.
std::vector<std::string> player_lines(int player) {
  std::vector<std::string> lines;
  char line[96];
  for (int b = 0; b < kLumGenesisButtons; b++) {
    snprintf(line, sizeof line, "key.%s = %d", kGenKeyName[b], s_key[player][b]);
    lines.push_back(line);
  }
  for (int b = 0; b < kLumGenesisButtons; b++) {
    const LumGenesisPadBind& p = s_pad[player][b];
    char value[32];
    // These texts are the forms read_pad parses, so both must change together: {2, 3, -1} is
    // written as "axis:3:-" and reads back the same.
    if (p.kind == 1)
      snprintf(value, sizeof value, "button:%d", p.index);
    else if (p.kind == 2)
      snprintf(value, sizeof value, "axis:%d:%c", p.index, p.direction >= 0 ? '+' : '-');
    else
      snprintf(value, sizeof value, "none");
    snprintf(line, sizeof line, "pad.%s = %s", kGenKeyName[b], value);
    lines.push_back(line);
  }
  return lines;
}

// The end of the section body that starts after line `header`: the next
// line starting (after blanks) with '[', or the end.
size_t body_end(const std::vector<std::string>& lines, size_t header) {
  size_t end = header + 1;
  while (end < lines.size() && lines[end].c_str()[strspn(lines[end].c_str(), " \t")] != '[') end++;
  return end;
}

// Rewrites the player's lines in its section (added at the end when the file
// has none); every other line stays.
bool gen_write_player(const char* path, int player) {
  std::vector<std::string> lines;
  if (!launcher_ini_read_lines(file_path(path), &lines)) return false;
  std::string header = section_line(player);
  std::vector<std::string> own = player_lines(player);
  // The line count serves as "not found"; the loop ends at the first matching header. The compared
  // text includes the closing bracket, and text after it on the line is tolerated.
  size_t start = lines.size();
  for (size_t i = 0; i < lines.size() && start == lines.size(); i++)
    if (strncmp(lines[i].c_str() + strspn(lines[i].c_str(), " \t"), header.c_str(), header.size()) == 0) start = i;
  if (start == lines.size()) {
    // Sets the new section off with a blank line unless the file is empty or already ends in one.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back(header);
    lines.insert(lines.end(), own.begin(), own.end());
    return launcher_ini_write_lines(file_path(path), lines);
  }
  for (const std::string& line : own) {
    // The part before the first space, such as "key.Up", is what the replacement looks for in the
    // section.
    std::string key = line.substr(0, line.find(' '));
    // Found anew for each line, because an insertion in an earlier round moves the end of the
    // section.
    size_t end = body_end(lines, start);
    if (launcher_ini_replace_key(&lines, start + 1, &end, key.c_str(), line)) continue;
    // Keeps the blank lines before the next section below the new line. With the header at 4, text
    // at 5 and 6, a blank at 7 and the next header at 8, the line goes in at 7.
    size_t at = start + 1;  // after the body's last non-blank line
    for (size_t i = start + 1; i < end; i++)
      if (lines[i].find_first_not_of(" \t") != std::string::npos) at = i + 1;
    lines.insert(lines.begin() + (long)at, line);
  }
  return launcher_ini_write_lines(file_path(path), lines);
}

}  // namespace

void lum_genesis_binds_init(const char* path) {
  for (int p = 0; p < kLumGenesisPlayers; p++) player_defaults(p);
  // Set before the file is opened, so a missing file counts as loaded with the defaults and is not
  // tried again on each call.
  s_loaded = true;
  FILE* f = OpenRegularFile(file_path(path), "rb");
  if (!f) return;
  int player = -1;
  char buf[512];  // longer lines come in pieces of 511, each a line of its own
  while (fgets(buf, sizeof buf, f)) {
    char* line = buf + strspn(buf, " \t");
    // Trimming the end also removes the line break, which would otherwise become part of the
    // value.
    char* end = line + strlen(line);
    while (end > line && strchr(" \t\r\n", end[-1])) end--;
    *end = 0;
    if (!*line || *line == '#' || *line == ';') continue;
    if (*line == '[') {
      char* close = strchr(line, ']');
      // A '[' line without a closing bracket is skipped and the current section stays in force.
      if (!close) continue;
      *close = 0;
      // A section that belongs to no player leaves this at -1, so its lines are ignored until the
      // next player header.
      player = -1;
      for (int p = 0; p < kLumGenesisPlayers; p++)
        if (section_line(p) == std::string("[") + (line + 1) + "]") player = p;
      continue;
    }
    // The split works in place: afterwards `line` holds the key alone.
    char* value = player >= 0 ? SplitKeyValue(line) : nullptr;
    if (!value) continue;
    read_line(player, line, value);
  }
  fclose(f);
}

int32_t lum_genesis_binds_get_key(const char* path, int player, int button) {
  if (!in_range(player, button)) return 0;
  ensure_loaded(path);
  return s_key[player][button];
}

void lum_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* index, int* direction) {
  // These zeros are the answer when the player or button is out of range.
  LumGenesisPadBind bind = {0, 0, 0};
  if (in_range(player, button)) {
    ensure_loaded(path);
    bind = s_pad[player][button];
  }
  if (kind) *kind = bind.kind;
  if (index) *index = bind.index;
  if (direction) *direction = bind.direction;
}

void lum_genesis_binds_set_key(const char* path, int player, int button, int32_t scancode) {
  if (!in_range(player, button)) return;
  // Must come before the store: all of the player's lines are written below, and without a load
  // the other buttons would go out as zeros.
  ensure_loaded(path);
  s_key[player][button] = scancode;
  gen_write_player(path, player);
}

void lum_genesis_binds_set_pad(const char* path, int player, int button, int kind, int index, int direction) {
  if (!in_range(player, button)) return;
  ensure_loaded(path);
  // Kept as given; a kind other than button or axis is written as "none" and
  // reads back so at the next load.
  s_pad[player][button] = {kind, index, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
  // The result is not passed on; the table keeps the new binding for this run even when the write
  // fails.
  gen_write_player(path, player);
}

void lum_genesis_binds_reset(const char* path, int player) {
  if (player < 0 || player >= kLumGenesisPlayers) return;
  ensure_loaded(path);
  player_defaults(player);
  gen_write_player(path, player);
}
