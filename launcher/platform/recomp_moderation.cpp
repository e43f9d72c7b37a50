/*
 * Keeps the ignore and block list in a fixed array and mirrors it to moderation.ini. Loading sets
 * the path and fills the array, lookups scan it by id, and a change edits it and saves at once.
 * Saving builds the whole text anew from the array, one section per level. Ids pass the same check
 * when read and when set, so a written id parses back unchanged. A load must come before any save,
 * because it sets the path.
 */
#include "launcher/platform/recomp_moderation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/platform/launcher_text_file.h"
#include "platform/fs.h"

namespace {

// One byte of each field is left for the terminator: 39 usable bytes for an id, 63 for a label.
constexpr size_t kIdMax = sizeof(RecompModerationEntry::id) - 1;
constexpr size_t kLabelMax = sizeof(RecompModerationEntry::label) - 1;
constexpr size_t kLineMax = 511;

constexpr const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

// Slots 0 to g_count - 1 are in use and hold distinct ids.
RecompModerationEntry g_entries[kRecompModerationMaxEntries];
int g_count = 0;
char g_path[1024];
bool g_loaded = false;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Trims blanks at the front and blanks, CR and LF at the end, in place.
char* trim(char* s) {
  while (is_blank(*s)) s++;
  size_t n = strlen(s);
  while (n && (is_blank(s[n - 1]) || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = 0;
  return s;
}

// An id the file reads back as the same id: not empty, no control byte, no
// '=', no outer blank, and not taken for a section or comment line.
bool id_storable(const char* id) {
  size_t n = strlen(id);
  if (n == 0 || n > kIdMax || is_blank(id[0]) || is_blank(id[n - 1])) return false;
  if (id[0] == '[' || id[0] == '#' || id[0] == ';') return false;
  for (const char* p = id; *p; p++) {
    if (*p == '=' || is_control((unsigned char)*p)) return false;
  }
  return true;
}

// A label is another player's display name: no byte of it may end or forge
// a line of the file.
void store_label(char* dst, const char* src) {
  size_t n = strnlen(src, kLabelMax);
  // Each control byte becomes one blank, so a name "a\n[blocked]" is stored as "a [blocked]" and
  // stays on one line.
  for (size_t i = 0; i < n; i++) dst[i] = is_control((unsigned char)src[i]) ? ' ' : src[i];
  dst[n] = 0;
}

int find(const char* id) {
  for (int i = 0; i < g_count; i++) {
    if (strcmp(g_entries[i].id, id) == 0) return i;
  }
  return -1;
}

void read_file(FILE* f) {
  char line[kLineMax + 1];
  // Level 0 means no list section is open, so entry lines before the first header are skipped.
  int level = 0;
  while (launcher_read_line(f, line, sizeof line)) {
    char* s = trim(line);
    if (!s[0] || s[0] == '#' || s[0] == ';') continue;
    if (s[0] == '[') {
      level = strcmp(s, "[ignored]") == 0 ? 1 : strcmp(s, "[blocked]") == 0 ? 2 : 0;
      continue;
    }
    if (level == 0) continue;
    if (g_count >= kRecompModerationMaxEntries) return;
    // Ids cannot contain '=', so the first one is the separator: "p7 = Ann=B" gives id "p7" and
    // label "Ann=B".
    char* eq = strchr(s, '=');
    const char* label = "";
    if (eq) {
      *eq = 0;
      label = trim(eq + 1);
    }
    const char* id = trim(s);
    // Skipping ids already present keeps them distinct, which lets find and a removal deal with a
    // single slot.
    if (!id_storable(id) || find(id) >= 0) continue;
    RecompModerationEntry& e = g_entries[g_count++];
    memset(&e, 0, sizeof e);
    memcpy(e.id, id, strlen(id) + 1);
    store_label(e.label, label);
    e.level = (RecompModerationLevel)level;
  }
}

void append_section(std::string& text, const char* name, int level) {
  bool any = false;
  for (int i = 0; i < g_count; i++) {
    if (g_entries[i].level != level) continue;
    // The header goes out with the first matching entry, so a level without entries leaves no
    // empty section.
    if (!any) text += std::string("\n[") + name + "]\n";
    any = true;
    text += std::string(g_entries[i].id) + " = " + g_entries[i].label + "\n";
  }
}

}  // namespace

extern "C" {

void recomp_moderation_load(const char* folder) {
  // Cleared before any return, so a load that finds no file does not keep the former folder's
  // entries.
  g_count = 0;
  g_loaded = true;
  if (!folder || !folder[0]) folder = ".";
  int n = snprintf(g_path, sizeof g_path, "%s/moderation.ini", folder);
  if (n < 0 || (size_t)n >= sizeof g_path) {
    g_path[0] = 0;  // a cut path would name another file
    return;
  }
  FILE* f = fopen(g_path, "rb");
  // The path stays set here, so the first change can create the file.
  if (!f) return;
  read_file(f);
  fclose(f);
}

int recomp_moderation_save(void) {
  if (!g_loaded || !g_path[0]) return -1;
  std::string text = kHeader;
  append_section(text, "ignored", 1);
  append_section(text, "blocked", 2);
  return platform_write_file_atomic(g_path, text.data(), text.size()) ? 0 : -1;
}

int recomp_moderation_level(const char* id) {
  if (!id || !id[0]) return 0;
  int i = find(id);
  return i < 0 ? 0 : g_entries[i].level;
}

bool recomp_moderation_is_ignored(const char* id) { return recomp_moderation_level(id) != 0; }

bool recomp_moderation_is_blocked(const char* id) { return recomp_moderation_level(id) == 2; }

void recomp_moderation_set(const char* id, const char* label, int level) {
  if (!id || !id[0]) return;
  char key[kIdMax + 1];
  size_t n = strnlen(id, kIdMax);
  memcpy(key, id, n);
  key[n] = 0;
  // A refused id changes nothing and triggers no save.
  if (!id_storable(key)) return;
  int i = find(key);
  if (level != 0) {
    if (i < 0) {
      if (g_count >= kRecompModerationMaxEntries) return;
      i = g_count++;
      memset(&g_entries[i], 0, sizeof g_entries[i]);
      memcpy(g_entries[i].id, key, n + 1);
    }
    if (label && label[0]) store_label(g_entries[i].label, label);
    // Any nonzero level is brought to one of the two: below 2, negatives included, means ignored,
    // and 2 or more means blocked.
    g_entries[i].level = level < 2 ? kRecompModerationIgnored : kRecompModerationBlocked;
  } else {
    if (i < 0) return;
    // The last entry fills the gap, so indexes are not stable across a removal: taking out entry 0
    // of 3 moves entry 2 to index 0.
    g_entries[i] = g_entries[--g_count];
  }
  // The change stays in memory even when this write fails.
  recomp_moderation_save();
}

int recomp_moderation_count(void) { return g_count; }

int recomp_moderation_get(int index, char* id, size_t id_size, char* label, size_t label_size, int* level) {
  if (index < 0 || index >= g_count) return 0;
  const RecompModerationEntry& e = g_entries[index];
  if (id && id_size) snprintf(id, id_size, "%s", e.id);
  if (label && label_size) snprintf(label, label_size, "%s", e.label);
  if (level) *level = e.level;
  return 1;
}

size_t recomp_moderation_blocked_list(char* buffer, size_t size) {
  bool write = buffer && size;
  if (write) buffer[0] = 0;
  size_t needed = 0;
  for (int i = 0; i < g_count; i++) {
    if (g_entries[i].level != kRecompModerationBlocked) continue;
    size_t len = strlen(g_entries[i].id);
    size_t at = needed;
    // Counts the separator for every id but the first: "ab" and "cde" give 2, then 2 + 3 + 1 = 6,
    // so the caller needs 7 bytes with the terminator.
    needed += len + (at ? 1 : 0);
    if (!write) continue;
    // With a size of 5, "ab" fits but "ab;cde" does not; the buffer keeps "ab" while the loop goes
    // on counting and still returns 6.
    if (needed + 1 > size) {
      write = false;  // nothing more once an id does not fit
      continue;
    }
    if (at) buffer[at++] = ';';
    // Copying the terminator too keeps the buffer a complete string after each id.
    memcpy(buffer + at, g_entries[i].id, len + 1);
  }
  return needed;
}

}  // extern "C"
