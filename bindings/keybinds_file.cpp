/*
 * Finds, reads and writes the key table of two players, and turns held keys into pad bits. Reading
 * goes line by line, with a pointer to the current section's codes, and stores over what the
 * caller put there; writing produces the same layout. The held-key mask depends on the order of
 * the first twelve rows, which must match kRunnerBit.
 */
#include "bindings/keybinds_file.h"

#include <SDL3/SDL_scancode.h>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "bindings/key_names.h"

namespace {

// Bit of each of the first twelve rows in the host's pad order.
const uint8_t kRunnerBit[12] = {8, 0, 9, 1, 10, 11, 3, 2, 4, 5, 6, 7};

// Works in place: cuts the blanks at the end, the newline of fgets included, and returns a pointer
// past those at the start.
char* trim(char* s) {
  while (isspace((unsigned char)*s)) s++;
  char* end = s + strlen(s);
  while (end > s && isspace((unsigned char)end[-1])) end--;
  *end = 0;
  return s;
}

}  // namespace

void keybinds_file_path(const char* beside, char* out, size_t size) {
  const char* sep = nullptr;
  for (const char* p = beside ? beside : ""; *p; p++)
    if (*p == '/' || *p == '\\') sep = p;
  // The length includes the separator: for "a/b.cfg" it stands at index 1, so 2 characters are
  // copied, giving "a/keybinds.ini".
  if (sep && sep - beside <= 497)
    snprintf(out, size, "%.*skeybinds.ini", (int)(sep - beside + 1), beside);
  else
    snprintf(out, size, "keybinds.ini");
}

bool keybinds_file_read(const char* path, KeybindsRows rows, int32_t codes[2][kKeybindsMaxRows],
                        FileReadOutcome* how) {
  FILE* f = OpenRegularFile(path, "r", how);
  if (!f) return false;
  int count = rows.count < kKeybindsMaxRows ? rows.count : kKeybindsMaxRows;
  int32_t* player = nullptr;
  char buf[256];  // longer lines come in pieces of 255, each a line of its own
  while (fgets(buf, sizeof buf, f)) {
    char* line = trim(buf);
    if (!*line || *line == '#' || *line == ';') continue;
    if (*line == '[') {
      if (char* close = strchr(line, ']')) *close = 0;
      // Another section's name clears the pointer, so its lines are skipped rather than given to
      // the player before it.
      player = strcmp(line + 1, "player1") == 0   ? codes[0]
               : strcmp(line + 1, "player2") == 0 ? codes[1]
                                                  : nullptr;
      continue;
    }
    char* eq = strchr(line, '=');
    if (!eq || !player) continue;
    *eq = 0;
    char* key = trim(line);
    char* value = trim(eq + 1);
    // Only the key is lowered, so the names in the row table must be lower case to match.
    for (char* p = key; *p; p++) *p = (char)tolower((unsigned char)*p);
    for (int row = 0; row < count; row++) {
      if (strcmp(key, rows.names[row]) == 0) {
        // When a key is repeated in a section, the last line wins.
        player[row] = key_scancode_from_name(value);
        break;
      }
    }
  }
  fclose(f);
  return true;
}

std::string keybinds_file_text(const char* header, KeybindsRows rows, const int32_t codes[2][kKeybindsMaxRows]) {
  std::string text = header ? header : "";
  int count = rows.count < kKeybindsMaxRows ? rows.count : kKeybindsMaxRows;
  for (int p = 0; p < 2; p++) {
    text += p ? "[player2]\n" : "[player1]\n";
    for (int row = 0; row < count; row++) {
      const char* name = key_scancode_name(codes[p][row]);
      char line[96];
      snprintf(line, sizeof line, "%-7s = %s\n", rows.names[row], name ? name : "None");
      text += line;
    }
    text += "\n";
  }
  return text;
}

uint32_t keybinds_held_runner(const int32_t codes[12], const bool* state) {
  if (!state) return 0;
  uint32_t mask = 0;
  for (int row = 0; row < 12; row++) {
    int32_t sc = codes[row];
    // The range check guards the index into state: codes such as the mouse buttons' (513 and up)
    // lie past SDL's table. Row 0 held sets bit 8.
    if (sc > 0 && sc < SDL_SCANCODE_COUNT && state[sc]) mask |= 1u << kRunnerBit[row];
  }
  return mask;
}

uint32_t keybinds_runner_reversed(uint32_t runner) {
  uint32_t mask = 0;
  for (int bit = 0; bit < 12; bit++)
    if (runner & (1u << bit)) mask |= 1u << (11 - bit);
  return mask;
}
