/*
 * Keeps a table of keys for each Game Boy action and mirrors it into a preferences file. The first
 * get, set or reset loads the table through lum_gb_binds_init: defaults, then the file's lines
 * over them, then duplicates removed. Setters change the table and write the file at once. There
 * is one table for all paths, so after loading, a different path is not read until
 * lum_gb_binds_init is called with it, though a setter would write the current table there.
 */
#include "launcher/model/binding_files/lum_gb_binds.h"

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

// These names become part of the file's keys, and their order must match LumGbAction and the rows
// of kGbDefaults.
const char* const kGbActionName[kLumGbActions] = {"up", "down", "left", "right", "a", "b", "start", "select"};

const int32_t kGbDefaults[kLumGbActions][kLumGbSlots] = {
    {SDL_SCANCODE_UP, SDL_SCANCODE_W},     {SDL_SCANCODE_DOWN, SDL_SCANCODE_S},
    {SDL_SCANCODE_LEFT, SDL_SCANCODE_A},   {SDL_SCANCODE_RIGHT, SDL_SCANCODE_D},
    {SDL_SCANCODE_Z, SDL_SCANCODE_J},      {SDL_SCANCODE_X, SDL_SCANCODE_K},
    {SDL_SCANCODE_RETURN, 0},              {SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_RSHIFT},
};

constexpr int32_t kMaxKey = 511;

int32_t s_gb_binds[kLumGbActions][kLumGbSlots];
bool s_gb_binds_init;

bool has_path(const char* path) { return path && path[0]; }

void ensure_loaded(const char* path) {
  if (!s_gb_binds_init) lum_gb_binds_init(path);
}

// Action 4, slot 1 gives "keyboard.a.1".
std::string key_name(int action, int slot) {
  return std::string("keyboard.") + kGbActionName[action] + "." + std::to_string(slot);
}

// Clears `key` from every place but (action, slot).
void gb_take_key(int32_t key, int action, int slot) {
  if (key == 0) return;
  for (int a = 0; a < kLumGbActions; a++)
    for (int s = 0; s < kLumGbSlots; s++)
      if ((a != action || s != slot) && s_gb_binds[a][s] == key) s_gb_binds[a][s] = 0;
}

// The place that keeps a key held in several: one where it is not the
// default beats one where it is; then slot 0 beats slot 1; then the lower
// action.
void remove_duplicates() {
  // If the file puts W (26) on a.0 while up.1 still has it by default, a.0 ranks 2 and up.1 ranks
  // 1, so a.0 keeps W and up.1 becomes 0.
  for (int a = 0; a < kLumGbActions; a++) {
    for (int s = 0; s < kLumGbSlots; s++) {
      int32_t key = s_gb_binds[a][s];
      if (!key) continue;
      int best_a = -1, best_s = -1, best_rank = 0;
      for (int slot = 0; slot < kLumGbSlots; slot++) {
        for (int action = 0; action < kLumGbActions; action++) {
          if (s_gb_binds[action][slot] != key) continue;
          int rank = kGbDefaults[action][slot] != key ? 2 : 1;
          // Strictly greater, so the first place found wins a tie; with slots in the outer loop
          // that is slot 0, then the lower action.
          if (rank > best_rank) best_a = action, best_s = slot, best_rank = rank;
        }
      }
      gb_take_key(key, best_a, best_s);
    }
  }
}

// "key:<n>" with n in 0-511, or "none" (0); false for anything else.
bool parse_value(const char* value, int32_t* out) {
  if (strcmp(value, "none") == 0) {
    *out = 0;
    return true;
  }
  if (strncmp(value, "key:", 4) != 0) return false;
  const char* digits = value + 4;
  size_t n = strspn(digits, "0123456789");
  if (n == 0 || digits[n]) return false;
  // Any number of digits (leading zeros included) up to the largest key.
  int32_t code = 0;
  for (size_t i = 0; i < n; i++) {
    code = code * 10 + (digits[i] - '0');
    // Checked after each digit, so code is at most 511 before the next multiplication and cannot
    // overflow.
    if (code > kMaxKey) return false;
  }
  *out = code;
  return true;
}

// A file that does not open leaves the table as it stands.
void read_file(const char* path) {
  FILE* f = OpenRegularFile(path, "r");
  if (!f) return;
  char buf[256];  // longer lines come in pieces of 255, each a line of its own
  while (fgets(buf, sizeof buf, f)) {
    char* line = buf + strspn(buf, " \t");
    if (*line == '#' || *line == ';') continue;
    char* eq = strchr(line, '=');
    if (!eq) continue;
    char* kend = eq;
    while (kend > line && isspace((unsigned char)kend[-1])) kend--;
    std::string key(line, kend);
    char* value = eq + 1 + strspn(eq + 1, " \t");
    char* vend = value + strlen(value);
    while (vend > value && isspace((unsigned char)vend[-1])) vend--;
    *vend = 0;
    // A value that parse_value refuses leaves the entry unchanged, and a later line for the same
    // key overrides an earlier one.
    for (int a = 0; a < kLumGbActions; a++)
      for (int s = 0; s < kLumGbSlots; s++)
        if (key == key_name(a, s)) parse_value(value, &s_gb_binds[a][s]);
  }
  fclose(f);
}

// Works on the file's present lines, so foreign ones survive. If they cannot be read, nothing is
// written.
bool gb_write_prefs(const char* path) {
  std::vector<std::string> lines;
  if (!has_path(path) || !launcher_ini_read_lines(path, &lines)) return false;
  for (int a = 0; a < kLumGbActions; a++) {
    for (int s = 0; s < kLumGbSlots; s++) {
      std::string key = key_name(a, s);
      std::string line = key + "=" + (s_gb_binds[a][s] ? "key:" + std::to_string(s_gb_binds[a][s]) : "none");
      // Taken anew for each key, because an appended line makes the list longer.
      size_t end = lines.size();
      if (!launcher_ini_replace_key(&lines, 0, &end, key.c_str(), line)) lines.push_back(line);
    }
  }
  return launcher_ini_write_lines(path, lines);
}

}  // namespace

void lum_gb_binds_init(const char* path) {
  memcpy(s_gb_binds, kGbDefaults, sizeof kGbDefaults);
  if (has_path(path)) read_file(path);
  // Must follow the reading, since a key from the file can clash with a default the file did not
  // mention.
  remove_duplicates();
  s_gb_binds_init = true;
}

int32_t lum_gb_binds_get_slot(const char* path, int action, int slot) {
  if (action < 0 || action >= kLumGbActions || slot < 0 || slot >= kLumGbSlots) return 0;
  ensure_loaded(path);
  return s_gb_binds[action][slot];
}

int32_t lum_gb_binds_get(const char* path, int action) { return lum_gb_binds_get_slot(path, action, 0); }

void lum_gb_binds_set_slot(const char* path, int action, int slot, int32_t scancode) {
  if (action < 0 || action >= kLumGbActions || slot < 0 || slot >= kLumGbSlots) return;
  if (scancode < 0 || scancode > kMaxKey) return;
  // Loading after the store would overwrite the new key with the file's.
  ensure_loaded(path);
  gb_take_key(scancode, action, slot);
  s_gb_binds[action][slot] = scancode;
  gb_write_prefs(path);
}

void lum_gb_binds_set(const char* path, int action, int32_t scancode) { lum_gb_binds_set_slot(path, action, 0, scancode); }

void lum_gb_binds_reset(const char* path) {
  // Marks the table as loaded, so a later get does not read the file over the reset keys. The
  // defaults hold no key twice and need no duplicate pass.
  ensure_loaded(path);
  memcpy(s_gb_binds, kGbDefaults, sizeof kGbDefaults);
  gb_write_prefs(path);
}
