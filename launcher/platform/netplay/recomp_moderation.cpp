#include "launcher/platform/netplay/recomp_moderation.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/ini_text.h"
#include "platform/fs.h"

namespace {

constexpr size_t kIdMax = sizeof(RecompModerationEntry::id) - 1;
constexpr size_t kLabelMax = sizeof(RecompModerationEntry::label) - 1;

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

RecompModerationEntry g_entries[kRecompModerationMaxEntries];
int g_count = 0;
char g_path[kPlatformPathMax];
bool g_loaded = false;
bool g_unreadable = false;  // a file is there that could not be read: never replaced

// The file as it was loaded, line by line (line ends and a CR before them
// dropped), so a save keeps what the list does not hold: comments, unknown
// sections, entries it could not store. Empty when there was no file.
struct FileLine {
  std::string text;
  int level;   // of the section the line is in (0: none or another)
  bool entry;  // it names an entry
  std::string id;  // the entry's id, when it names one
};
std::vector<FileLine> g_lines;
int g_origin[kRecompModerationMaxEntries];  // the line each entry came from, -1 for a new one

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
  for (size_t i = 0; i < n; i++) dst[i] = is_control((unsigned char)src[i]) ? ' ' : src[i];
  dst[n] = 0;
}

int find(const char* id) {
  for (int i = 0; i < g_count; i++) {
    if (strcmp(g_entries[i].id, id) == 0) return i;
  }
  return -1;
}

// The level a section line selects: "ignored" 1, "blocked" 2, any other 0.
// The name is matched in any case, blanks around it allowed, and whatever
// follows its ']' is a comment.
int section_level(const char* s) {
  std::string name = s + 1;
  size_t close = name.find(']');
  if (close != std::string::npos) name.resize(close);
  const char* n = name.c_str();
  while (is_blank(*n)) n++;
  std::string word = n;
  while (!word.empty() && is_blank(word.back())) word.pop_back();
  if (StringEqualsNoCase(word.c_str(), "ignored")) return 1;
  if (StringEqualsNoCase(word.c_str(), "blocked")) return 2;
  return 0;
}

// An entry line "id = label" (no '=': an empty label). False for a line the
// list cannot hold.
bool parse_entry(const std::string& text, std::string* id, std::string* label) {
  std::string copy = text;
  char* s = trim(copy.data());
  char* eq = strchr(s, '=');
  const char* lab = "";
  if (eq) {
    *eq = 0;
    lab = trim(eq + 1);
  }
  const char* i = trim(s);
  if (!id_storable(i)) return false;
  *id = i;
  char stored[kLabelMax + 1];
  store_label(stored, lab);
  *label = stored;
  return true;
}

void read_text(const char* text, size_t size) {
  int level = 0;
  size_t pos = 0;
  while (pos < size) {
    const char* nl = (const char*)memchr(text + pos, '\n', size - pos);
    size_t end = nl ? (size_t)(nl - text) : size;
    FileLine line{std::string(text + pos, end - pos), 0, false};
    pos = end + 1;
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    std::string copy = line.text;
    char* s = trim(copy.data());
    if (s[0] == '[') {
      level = section_level(s);
    } else if (s[0] && s[0] != '#' && s[0] != ';' && level != 0) {
      std::string id, label;
      bool parsed = parse_entry(line.text, &id, &label);
      int same = parsed ? find(id.c_str()) : -1;
      if (same >= 0) {
        // One player, one entry: lookups and changes reach every line of the
        // id. The strongest level named holds (a block also hides chat), on
        // the line that names it; the others go at the next save.
        RecompModerationEntry& e = g_entries[same];
        if (level > (int)e.level) {
          memcpy(e.label, label.c_str(), label.size() + 1);
          e.level = (RecompModerationLevel)level;
          g_origin[same] = (int)g_lines.size();
        }
        line.entry = true;
        line.id = id;
      } else if (parsed && g_count < kRecompModerationMaxEntries) {
        RecompModerationEntry& e = g_entries[g_count];
        memset(&e, 0, sizeof e);
        memcpy(e.id, id.c_str(), id.size() + 1);
        memcpy(e.label, label.c_str(), label.size() + 1);
        e.level = (RecompModerationLevel)level;
        g_origin[g_count++] = (int)g_lines.size();
        line.entry = true;
        line.id = id;
      }
    }
    line.level = level;
    g_lines.push_back(line);
  }
}

std::string entry_line(const RecompModerationEntry& e) { return std::string(e.id) + " = " + e.label; }

// The loaded file with the list's changes: entries still in their section
// stay on their lines (as written while unchanged), removed ones go, and new
// or moved ones follow the last line of the last section of their level (a
// missing section is added at the end). A section of the list left with no
// line at all goes too.
std::string saved_lines() {
  const size_t n = g_lines.size();
  std::vector<int> on_line(n, -1);
  std::vector<int> pending[3];
  for (int i = 0; i < g_count; i++) {
    int at = g_origin[i];
    // A moved entry that another line names in its new section takes that line.
    for (size_t l = 0; l < n && !(at >= 0 && g_lines[(size_t)at].level == (int)g_entries[i].level); l++)
      if (g_lines[l].entry && g_lines[l].level == (int)g_entries[i].level && g_lines[l].id == g_entries[i].id)
        at = (int)l;
    if (at >= 0 && g_lines[(size_t)at].level == (int)g_entries[i].level)
      on_line[(size_t)at] = i;
    else
      pending[g_entries[i].level].push_back(i);
  }
  // A further line of a listed id stays while it names the entry's level:
  // reading it again changes nothing. Once the entry goes or moves, so does it.
  std::vector<bool> kept(n, false);
  for (size_t l = 0; l < n; l++) {
    if (!g_lines[l].entry) continue;
    int i = find(g_lines[l].id.c_str());
    kept[l] = on_line[l] >= 0 || (i >= 0 && (int)g_entries[i].level == g_lines[l].level);
  }
  // Sections: header line and the first line after them.
  struct Section {
    size_t header, end;
    int level;
  };
  std::vector<Section> sections;
  for (size_t l = 0; l < n; l++) {
    std::string copy = g_lines[l].text;
    const char* s = trim(copy.data());
    if (s[0] != '[') continue;
    if (!sections.empty()) sections.back().end = l;
    sections.push_back({l, n, section_level(s)});
  }
  std::vector<std::vector<int>> insert_after(n);
  for (int level = 1; level <= 2; level++) {
    const Section* last = nullptr;
    for (const Section& sec : sections)
      if (sec.level == level) last = &sec;
    if (!last || pending[level].empty()) continue;
    size_t at = last->header;
    for (size_t l = last->header + 1; l < last->end; l++) {
      std::string copy = g_lines[l].text;
      const char* s = trim(copy.data());
      if (s[0] && s[0] != '#' && s[0] != ';') at = l;
    }
    insert_after[at] = pending[level];
    pending[level].clear();
  }
  // A section of the list whose entries all went and that holds nothing else.
  std::vector<bool> dropped(n, false);
  for (const Section& sec : sections) {
    if (sec.level == 0 || !insert_after[sec.header].empty()) continue;
    bool had_entry = false, holds = false;
    for (size_t l = sec.header + 1; l < sec.end; l++) {
      std::string copy = g_lines[l].text;
      if (!trim(copy.data())[0]) continue;
      had_entry = had_entry || g_lines[l].entry;
      holds = holds || !g_lines[l].entry || kept[l] || !insert_after[l].empty();
    }
    if (!had_entry || holds) continue;
    for (size_t l = sec.header; l < sec.end; l++) dropped[l] = true;
    for (size_t l = sec.header; l > 0; l--) {
      std::string copy = g_lines[l - 1].text;
      if (trim(copy.data())[0]) break;
      dropped[l - 1] = true;
    }
  }
  std::string text;
  bool last_blank = true;
  auto emit = [&](const std::string& line) {
    text += line + "\n";
    std::string copy = line;
    last_blank = !trim(copy.data())[0];
  };
  for (size_t l = 0; l < n; l++) {
    if (!dropped[l]) {
      if (!g_lines[l].entry || (kept[l] && on_line[l] < 0)) {
        emit(g_lines[l].text);
      } else if (on_line[l] >= 0) {
        const RecompModerationEntry& e = g_entries[on_line[l]];
        std::string id, label;
        bool same = parse_entry(g_lines[l].text, &id, &label) && id == e.id && label == e.label;
        emit(same ? g_lines[l].text : entry_line(e));
      }
    }
    for (int i : insert_after[l]) emit(entry_line(g_entries[i]));
  }
  for (int level = 1; level <= 2; level++) {
    if (pending[level].empty()) continue;
    if (!last_blank) emit("");
    emit(level == 1 ? "[ignored]" : "[blocked]");
    for (int i : pending[level]) emit(entry_line(g_entries[i]));
  }
  return text;
}

void append_section(std::string& text, const char* name, int level) {
  bool any = false;
  for (int i = 0; i < g_count; i++) {
    if (g_entries[i].level != level) continue;
    if (!any) text += std::string("\n[") + name + "]\n";
    any = true;
    text += std::string(g_entries[i].id) + " = " + g_entries[i].label + "\n";
  }
}

}  // namespace

extern "C" {

void recomp_moderation_load(const char* folder) {
  g_count = 0;
  g_lines.clear();
  g_loaded = true;
  if (!folder || !folder[0]) folder = ".";
  int n = snprintf(g_path, sizeof g_path, "%s/moderation.ini", folder);
  if (n < 0 || (size_t)n >= sizeof g_path) {
    g_path[0] = 0;  // a cut path would name another file
    return;
  }
  size_t size = 0;
  char* text = (char*)ReadWholeFile(g_path, &size);
  struct stat st;
  g_unreadable = !text && lstat(g_path, &st) == 0;
  if (!text) return;
  read_text(text, size);
  free(text);
}

int recomp_moderation_save(void) {
  if (!g_loaded || !g_path[0] || g_unreadable) return -1;
  bool any = false;
  for (const FileLine& line : g_lines) {
    std::string copy = line.text;
    any = any || trim(copy.data())[0];
  }
  std::string text;
  if (!any) {
    text = kHeader;
    append_section(text, "ignored", 1);
    append_section(text, "blocked", 2);
  } else {
    text = saved_lines();
  }
  return WriteWholeFileReplacing(g_path, text.data(), text.size()) ? 0 : -1;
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
  if (!id_storable(key)) return;
  int i = find(key);
  if (level != 0) {
    if (i < 0) {
      if (g_count >= kRecompModerationMaxEntries) return;
      i = g_count++;
      memset(&g_entries[i], 0, sizeof g_entries[i]);
      memcpy(g_entries[i].id, key, n + 1);
      g_origin[i] = -1;
    }
    if (label && label[0]) store_label(g_entries[i].label, label);
    g_entries[i].level = level < 2 ? kRecompModerationIgnored : kRecompModerationBlocked;
  } else {
    if (i < 0) return;
    g_entries[i] = g_entries[--g_count];
    g_origin[i] = g_origin[g_count];
  }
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
    needed += len + (at ? 1 : 0);
    if (!write) continue;
    if (needed + 1 > size) {
      write = false;  // nothing more once an id does not fit
      continue;
    }
    if (at) buffer[at++] = ';';
    memcpy(buffer + at, g_entries[i].id, len + 1);
  }
  return needed;
}

}  // extern "C"
