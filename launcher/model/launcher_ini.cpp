#include "launcher/model/launcher_ini.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "base/ini_text.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char* skip_blanks(const char* s) {
  while (is_blank(*s)) s++;
  return s;
}

// Whether a line (NUL bytes dropped) is a header as the host's configuration
// reader takes it, and its name.
bool header_name(const char* line, std::string* name) {
  const char* start;
  size_t length;
  if (!IniSectionHeader(line, &start, &length)) return false;
  name->assign(start, length);
  return true;
}

// A line as the readers see it: a NUL byte in a text file is no character.
std::string without_nul(const std::string& line) {
  std::string out = line;
  out.erase(std::remove(out.begin(), out.end(), '\0'), out.end());
  return out;
}

// The file's lines: cut at line feeds, a CR before each dropped; the empty
// piece after a final line feed is no line.
std::vector<std::string> split_lines(const char* text, size_t size) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < size) {
    const char* nl = (const char*)memchr(text + pos, '\n', size - pos);
    size_t end = nl ? (size_t)(nl - text) : size;
    size_t len = end - pos;
    if (len && text[pos + len - 1] == '\r') len--;
    lines.emplace_back(text + pos, len);
    pos = end + 1;
  }
  return lines;
}

}  // namespace

bool launcher_ini_read_lines(const char* path, std::vector<std::string>* lines) {
  lines->clear();
  size_t size = 0;
  char* text = path ? (char*)ReadWholeFile(path, &size) : nullptr;
  if (!text) {
    struct stat st;
    return path && lstat(path, &st) != 0;
  }
  *lines = split_lines(text, size);
  free(text);
  return true;
}

bool launcher_ini_write_lines(const char* path, const std::vector<std::string>& lines) {
  if (!path) return false;
  std::string text;
  for (const std::string& l : lines) {
    text += l;
    text += '\n';
  }
  return WriteWholeFileReplacing(path, text.data(), text.size());
}

bool launcher_ini_line_sets_key(const std::string& line, const char* key) {
  const char* p = skip_blanks(line.c_str());
  size_t n = strlen(key);
  if (n == 0 || strncmp(p, key, n) != 0) return false;
  return *skip_blanks(p + n) == '=';
}

bool launcher_ini_replace_key(std::vector<std::string>* lines, size_t begin, size_t* end, const char* key,
                              const std::string& line) {
  bool replaced = false;
  for (size_t i = begin; i < *end;) {
    if (!launcher_ini_line_sets_key((*lines)[i], key)) {
      i++;
    } else if (!replaced) {
      (*lines)[i++] = line;
      replaced = true;
    } else {
      lines->erase(lines->begin() + (long)i);
      (*end)--;
    }
  }
  return replaced;
}

std::string launcher_ini_clean(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; p++)
    if ((unsigned char)*p >= 0x20 && *p != 0x7f) out += *p;
  return out;
}

namespace {

// The lines of a file being edited: the text of each (CR and LF cut), and
// whether it ended in CR LF.
struct IniLines {
  std::vector<std::string> text;
  std::vector<bool> crlf;
  bool file_crlf = false;  // the line end new and changed lines take
};

// Sets one key in the lines (see launcher_ini_kv_write).
void apply_edit(IniLines* file, const char* section, const char* key, const char* value) {
  std::vector<std::string>& lines = file->text;
  std::string sect = launcher_ini_clean(section);
  std::string k = launcher_ini_clean(key);
  std::string line = k + " = " + launcher_ini_clean(value);
  auto set = [&](size_t i) {
    lines[i] = line;
    file->crlf[i] = file->file_crlf;
  };
  auto insert = [&](size_t at, const std::string& text) {
    lines.insert(lines.begin() + (long)at, text);
    file->crlf.insert(file->crlf.begin() + (long)at, file->file_crlf);
  };

  // Lines are matched as the readers see them, without NUL bytes; a line
  // kept keeps its bytes. Every section of the name counts: a reader takes
  // each of them, and the last line of a key wins, so that is the line changed.
  std::vector<std::string> seen(lines.size());
  for (size_t i = 0; i < lines.size(); i++) seen[i] = without_nul(lines[i]);
  std::vector<std::pair<size_t, size_t>> bodies;  // [first line, end)
  std::string name;
  for (size_t i = 0; i < lines.size(); i++) {
    if (!header_name(seen[i].c_str(), &name) || !StringEqualsNoCase(name.c_str(), sect.c_str())) continue;
    size_t end = i + 1;
    while (end < lines.size() && *skip_blanks(seen[end].c_str()) != '[') end++;
    bodies.emplace_back(i + 1, end);
  }

  if (!bodies.empty()) {
    size_t none = lines.size();
    size_t active = none, commented = none, last_filled = bodies[0].first - 1;
    for (const auto& body : bodies) {
      for (size_t i = body.first; i < body.second; i++) {
        bool is_comment;
        if (IniLineSetsKey(seen[i].c_str(), k.c_str(), &is_comment)) {
          if (!is_comment) active = i;
          if (is_comment && commented == none) commented = i;
        }
        if (&body == &bodies[0] && *skip_blanks(seen[i].c_str())) last_filled = i;
      }
    }
    if (active < none)
      set(active);
    else if (commented < none)
      set(commented);
    else
      insert(last_filled + 1, line);
  } else {
    if (!lines.empty() && !lines.back().empty()) insert(lines.size(), "");
    insert(lines.size(), "[" + sect + "]");
    insert(lines.size(), line);
  }
}

bool write_ini_lines(const char* path, const IniLines& file) {
  std::string text;
  for (size_t i = 0; i < file.text.size(); i++) {
    text += file.text[i];
    text += file.crlf[i] ? "\r\n" : "\n";
  }
  return WriteWholeFileReplacing(path, text.data(), text.size());
}

}  // namespace

namespace {

// Each refusal once, in the order met; joined for launcher_ini_write_problem.
std::vector<std::string> s_write_problems;
std::string s_write_problem;
// Every refusal counts, said before or not; the last one as noted.
unsigned s_write_refusals;
std::string s_last_write_problem;

}  // namespace

bool launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
  if (!path || !section || !key) return false;
  std::string problem;
  if (launcher_ini_kv_write_all(path, {{section, key, value ? value : ""}}, &problem)) return true;
  launcher_ini_note_write_problem(path, problem.c_str());
  return false;
}

void launcher_ini_note_write_problem(const char* path, const char* reason) {
  const std::string said = std::string(path ? path : "") + ": " + (reason ? reason : "");
  s_write_refusals++;
  s_last_write_problem = said;
  if (std::find(s_write_problems.begin(), s_write_problems.end(), said) != s_write_problems.end()) return;
  s_write_problems.push_back(said);
  s_write_problem += (s_write_problem.empty() ? "" : "; ") + said;
}

const char* launcher_ini_write_problem() { return s_write_problem.c_str(); }

const std::vector<std::string>& launcher_ini_write_problems() { return s_write_problems; }

unsigned launcher_ini_write_refusals() { return s_write_refusals; }

const char* launcher_ini_last_write_problem() { return s_last_write_problem.c_str(); }

void launcher_ini_forget_write_problem() {
  s_write_problems.clear();
  s_write_problem.clear();
}

bool launcher_ini_kv_write_all(const char* path, const std::vector<LauncherIniEdit>& edits, std::string* problem) {
  problem->clear();
  if (!path) {
    *problem = "no file";
    return false;
  }
  if (edits.empty()) return true;
  size_t size = 0;
  char* text = (char*)ReadWholeFile(path, &size);
  struct stat st;
  if (!text && lstat(path, &st) == 0) {
    *problem = "the file cannot be read";
    return false;
  }
  if (IniFileReadOnly(path)) {
    free(text);
    *problem = "the file is read-only";
    return false;
  }
  IniLines file;
  size_t pos = 0;
  while (pos < size) {
    const char* nl = (const char*)memchr(text + pos, '\n', size - pos);
    size_t end = nl ? (size_t)(nl - text) : size;
    size_t len = end - pos;
    const bool cr = nl && len && text[pos + len - 1] == '\r';
    if (cr) len--;
    if (file.text.empty()) file.file_crlf = cr;
    file.text.emplace_back(text + pos, len);
    // A last line without a line end gets the file's.
    file.crlf.push_back(nl ? cr : file.file_crlf);
    pos = end + 1;
  }
  free(text);
  for (const LauncherIniEdit& e : edits) apply_edit(&file, e.section.c_str(), e.key.c_str(), e.value.c_str());
  if (write_ini_lines(path, file)) return true;
  *problem = errno ? strerror(errno) : "the write was refused";
  return false;
}

bool launcher_ini_scan(const char* path, const char* section, int flags,
                       bool (*fn)(const char* key, const char* value, void* ctx), void* ctx) {
  if (!path || !section || !fn) return false;
  size_t size = 0;
  char* text = ReadWholeIniText(path, &size);
  if (!text) return false;
  bool inside = false;
  std::string name;
  char* cursor = text;
  while (cursor && *cursor) {
    char* line = cursor;
    char* nl = strchr(line, '\n');
    if (nl) {
      *nl = 0;
      cursor = nl + 1;
    } else {
      cursor = nullptr;
    }
    while (is_blank(*line)) line++;
    char* end = line + strlen(line);
    while (end > line && (is_blank(end[-1]) || end[-1] == '\r')) end--;
    *end = 0;
    if (!*line || *line == '#' || ((flags & kIniScanSemicolonComments) && *line == ';')) continue;
    if (*line == '[') {
      inside = header_name(line, &name) && StringEqualsNoCase(name.c_str(), section);
      continue;
    }
    if (!inside) continue;
    char* value = SplitKeyValue(line);
    if (!value) continue;
    if (flags & kIniScanCutValueAtHash) {
      if (char* hash = strchr(value, '#')) *hash = 0;
    }
    char* vend = value + strlen(value);
    while (vend > value && is_blank(vend[-1])) vend--;
    *vend = 0;
    if (!fn(line, value, ctx)) break;
  }
  free(text);
  return true;
}
