// Writing config.ini: the host's own settings saved in place (keeping the
// user's comments, order and other keys), and the commented default file.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/fatal.h"
#include "host/config/config.h"
#include "base/ini_text.h"
#include "platform/fs.h"

namespace {

struct CfgRow {
  const char* section;
  const char* key;
  std::string value;  // however long: a Shader path is never cut
  bool written;  // nothing more to do for this row
  bool emitted;  // its key line is in the new text
  bool keep;     // unchanged since read: a line of the file for it stays as it is
};

enum { kCfgRowCount = 26 };

struct CfgTable {
  CfgRow rows[kCfgRowCount];
};

const struct {
  const char* section;
  const char* key;
} kCfgRows[kCfgRowCount] = {
    {"Graphics", "WindowScale"},    {"Graphics", "Fullscreen"},   {"Graphics", "DisplayAspect"},
    {"Graphics", "OutputMethod"},   {"Graphics", "LinearFiltering"}, {"Graphics", "Shader"},
    {"Graphics", "Widescreen"},     {"Sound", "EnableAudio"},     {"Sound", "AudioFreq"},
    {"GamepadMap", "EnableGamepad1"}, {"GamepadMap", "EnableGamepad2"}, {"General", "SkipLauncher"},
    {"GamepadMap", "GamepadDeadzone"}, {"Netplay", "PlayerName"}, {"Graphics", "FrameBlend"},
    {"Graphics", "VSync"},          {"Graphics", "Renderer"},     {"General", "RunAhead"},
    {"Sound", "Volume"},            {"Controller", "SourceP1"},   {"Controller", "SourceP2"},
    {"Rewind", "Enabled"},          {"Rewind", "Depth"},          {"Rewind", "Interval"},
    {"KeyMap", "VolumeUp"},         {"KeyMap", "VolumeDown"},
};

struct TextBuf {
  char* data;
  size_t size;
  size_t capacity;
};

void TextBuf_Append(TextBuf* b, const char* s, size_t n) {
  if (b->size + n + 1 > b->capacity) {
    size_t cap = b->capacity * 2 + n + 256;
    char* data = (char*)realloc(b->data, cap);
    if (!data) Die("realloc failure");
    b->data = data;
    b->capacity = cap;
  }
  memcpy(b->data + b->size, s, n);
  b->size += n;
  b->data[b->size] = 0;
}

void TextBuf_Append(TextBuf* b, const char* s) { TextBuf_Append(b, s, strlen(s)); }

void CfgSet(CfgTable* t, const char* section, const char* key, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void CfgSet(CfgTable* t, const char* section, const char* key, const char* format, ...) {
  for (CfgRow& r : t->rows) {
    if (StringEqualsNoCase(r.section, section) && StringEqualsNoCase(r.key, key)) {
      va_list ap, again;
      va_start(ap, format);
      va_copy(again, ap);
      int n = vsnprintf(nullptr, 0, format, ap);
      r.value.assign(n > 0 ? (size_t)n : 0, '\0');
      if (n > 0) vsnprintf(r.value.data(), (size_t)n + 1, format, again);
      va_end(again);
      va_end(ap);
      return;
    }
  }
  Die("WriteConfigFile: no kvs row for the requested key");
}

// The line end of the lines the rewrite writes: the file's own (CR LF when
// its first line ends so), so a CR LF file stays one.
const char* s_eol = "\n";

void CfgBuf_EmitKV(TextBuf* out, CfgRow* row) {
  TextBuf_Append(out, row->key);
  TextBuf_Append(out, " = ");
  TextBuf_Append(out, row->value.data(), row->value.size());
  TextBuf_Append(out, s_eol);
  row->written = row->emitted = true;
}

void FillRows(CfgTable* t) {
  for (int i = 0; i < kCfgRowCount; i++) {
    t->rows[i] = CfgRow{};
    t->rows[i].section = kCfgRows[i].section;
    t->rows[i].key = kCfgRows[i].key;
  }
  const Config& c = g_config;
  static const char* const kAspects[] = {"4:3", "8:7", "1:1"};
  CfgSet(t, "Graphics", "WindowScale", "%d", c.window_scale ? c.window_scale : 3);
  CfgSet(t, "Graphics", "Fullscreen", "%d", c.fullscreen);
  CfgSet(t, "Graphics", "DisplayAspect", "%s", c.display_aspect < 3 ? kAspects[c.display_aspect] : "4:3");
  CfgSet(t, "Graphics", "OutputMethod", "%s",
         c.output_method == kOutputMethod_SDLSoftware ? "SDL-Software"
         : c.output_method == kOutputMethod_OpenGL    ? "OpenGL"
                                                      : "SDL");
  CfgSet(t, "Graphics", "LinearFiltering", "%d", c.linear_filtering);
  CfgSet(t, "Graphics", "Shader", "%s", c.shader_path ? c.shader_path : "");
  CfgSet(t, "Graphics", "Widescreen", "%d", c.widescreen);
  CfgSet(t, "Sound", "EnableAudio", "%d", c.enable_audio);
  CfgSet(t, "Sound", "AudioFreq", "%d", c.audio_freq);
  CfgSet(t, "GamepadMap", "EnableGamepad1", "%s", c.enable_gamepad1 ? "true" : "false");
  CfgSet(t, "GamepadMap", "EnableGamepad2", "%s", c.enable_gamepad2 ? "true" : "false");
  CfgSet(t, "General", "SkipLauncher", "%d", c.skip_launcher);
  CfgSet(t, "GamepadMap", "GamepadDeadzone", "%d", c.gamepad_deadzone);
  CfgSet(t, "Netplay", "PlayerName", "%.*s", (int)sizeof c.player_name, c.player_name);
  CfgSet(t, "Graphics", "FrameBlend", "%d", c.frame_blend);
  CfgSet(t, "Graphics", "VSync", "%s", c.vsync == 2 ? "adaptive" : c.vsync ? "1" : "0");
  CfgSet(t, "Graphics", "Renderer", "%.*s", (int)sizeof c.renderer, c.renderer[0] ? c.renderer : "auto");
  CfgSet(t, "General", "RunAhead", "%d", c.run_ahead);
  CfgSet(t, "Sound", "Volume", "%d", c.volume);
  CfgSet(t, "Controller", "SourceP1", "%d", c.source_p1);
  CfgSet(t, "Controller", "SourceP2", "%d", c.source_p2);
  CfgSet(t, "Rewind", "Enabled", "%d", c.rewind_enabled);
  CfgSet(t, "Rewind", "Depth", "%d", c.rewind_depth);
  CfgSet(t, "Rewind", "Interval", "%d", c.rewind_interval);
  CfgSet(t, "KeyMap", "VolumeUp", "Keypad +");
  CfgSet(t, "KeyMap", "VolumeDown", "Keypad -");
}

// What the reader left, for telling the values this run changed from the
// ones it read: each row's value once the files were read, and the rows
// whose value came from another file than config.ini itself (an included
// file, config.local.ini).
struct LoadedRows {
  bool known = false;
  u32 outside = 0;  // bit per row
  std::string values[kCfgRowCount];
  std::string on_disk[kCfgRowCount];  // as read, then as this run last wrote them
  bool scale_unset = false;            // no file gave a window scale
};
LoadedRows s_loaded;

// Rows of kCfgRows that migrations move.
constexpr int kWindowScaleRow = 0, kDeadzoneRow = 12, kVolumeUpRow = 24, kVolumeDownRow = 25;

// An unset window scale is written as 3 but opens at 2: a scale this run set
// (3 included) is a change even where its text is the same.
bool ScaleNewlySet(int row) { return row == kWindowScaleRow && s_loaded.scale_unset && g_config.window_scale != 0; }

bool RowUnchanged(const CfgTable* t, int row) {
  return s_loaded.known && t->rows[row].value == s_loaded.values[row] && !ScaleNewlySet(row);
}

// With `keep_unchanged`, every row whose value this run did not change keeps
// the file's line as it stands (a value the reader refused, a spelling of
// the user's own), so a rewrite that changed nothing changes no byte.
void PrepareRows(CfgTable* t, bool keep_unchanged) {
  FillRows(t);
  u32 unchanged = 0;
  for (int i = 0; i < kCfgRowCount; i++)
    if (RowUnchanged(t, i)) unchanged |= 1u << i;
  // A player whose source no file names gets it from EnableGamepadN (the
  // launcher's reading); unless this run chose one, that derived source is
  // what is saved, so a rewrite changes no player's source. The launcher
  // hands the derived source back as shown: that is no choice either.
  const Config& c = g_config;
  if (!ConfigHasPlayerSource(0) && c.source_p1 == (c.enable_gamepad1 ? 2 : 1)) unchanged |= 1u << 19;
  if (!ConfigHasPlayerSource(1) && c.source_p2 == (c.enable_gamepad2 ? 2 : 0)) unchanged |= 1u << 20;
  if (!ConfigHasPlayerSource(0) && (unchanged >> 19 & 1)) CfgSet(t, "Controller", "SourceP1", "%d", c.enable_gamepad1 ? 2 : 1);
  if (!ConfigHasPlayerSource(1) && (unchanged >> 20 & 1)) CfgSet(t, "Controller", "SourceP2", "%d", c.enable_gamepad2 ? 2 : 0);
  // A value another file gave is that file's: config.ini keeps its own line
  // unless this run changed the value.
  u32 keep = keep_unchanged ? unchanged : s_loaded.outside & unchanged;
  for (int i = 0; i < kCfgRowCount; i++)
    if (keep >> i & 1) t->rows[i].written = true;
  // A run writes only the values it changed: the file's line for a value it
  // left as it read it stays as the file has it now, which another copy of
  // the program may have changed meanwhile. A value a migration moved is
  // written.
  for (int i = 0; i < kCfgRowCount; i++) {
    const bool migrated = (i == kDeadzoneRow && ConfigDeadzoneMigrated()) ||
                          ((i == kVolumeUpRow || i == kVolumeDownRow) && ConfigKeyMapMigrated());
    t->rows[i].keep = s_loaded.known && t->rows[i].value == s_loaded.on_disk[i] && !migrated && !ScaleNewlySet(i);
  }
  // Rows whose condition does not hold leave their lines and sections alone.
  for (int i = 21; i <= 23; i++) t->rows[i].written |= !ConfigRewindKeysEnabled();
  for (int i = 24; i <= 25; i++) t->rows[i].written |= !ConfigKeyMapMigrated();
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The row a key of a section sets (the reader's [Video] / [Emulation] keys
// included), or -1.
int RowOfKey(const char* section, const char* key) {
  static const struct {
    const char* name;
    int code;
  } kSectionCodes[] = {{"Graphics", kIniSection_Graphics}, {"Sound", kIniSection_Sound},
                       {"General", kIniSection_General},   {"GamepadMap", kIniSection_GamepadMap},
                       {"Netplay", kIniSection_Netplay},   {"Controller", kIniSection_Controller},
                       {"Rewind", kIniSection_Rewind},     {"KeyMap", kIniSection_KeyMap},
                       {"Video", kIniSection_Video},       {"Emulation", kIniSection_Video}};
  for (const auto& s : kSectionCodes)
    if (StringEqualsNoCase(section, s.name)) return ConfigWriterRowOf(s.code, key);
  return -1;
}

// The row a line of config.ini sets, or is a commented-out "# key = value"
// of, in `section`; -1 for any other line. The key is left in `key` as the
// line spells it.
int RowOfLine(const char* section, const char* line, bool* commented, std::string* key) {
  const char* p = line;
  while (IsBlank(*p)) p++;
  *commented = *p == '#';
  if (*commented) {
    p++;
    while (IsBlank(*p)) p++;
  }
  const char* eq = strchr(p, '=');
  if (!eq) return -1;
  const char* end = eq;
  while (end > p && IsBlank(end[-1])) end--;
  key->assign(p, (size_t)(end - p));
  if (key->empty() || key->find_first_of(" \t") != std::string::npos) return -1;
  return RowOfKey(section, key->c_str());
}

// The section a '[' line opens as the reader takes it ("" for a header the
// reader ignores), or null for a line that opens none.
bool SectionOfLine(const char* line, std::string* section) {
  const char* p = line;
  while (IsBlank(*p)) p++;
  if (*p != '[') return false;
  const char* name;
  size_t n;
  if (IniSectionHeader(line, &name, &n) && n < 64)
    section->assign(name, n);
  else
    section->clear();
  return true;
}

// The path an "!include" line of the file at `path` names when the reader
// follows it (comments cut as the reader cuts them), or "".
std::string IncludeOfLine(const char* path, const char* line) {
  std::string stripped = line;
  char* cursor = stripped.data();
  char* text = NextLineStripComments(&cursor);
  const char* rest = text ? SkipPrefix(text, "!include ") : nullptr;
  if (!rest) return "";
  char* args = (char*)rest;
  const char* name = NextPossiblyQuotedString(&args);
  if (!name) return "";
  if (name[0] == '/') return name;
  char* resolved = ReplaceFilenameWithNewPath(path, name);
  std::string out = resolved;
  free(resolved);
  return out;
}

constexpr int kMaxIncludeDepth = 10;  // as the reader follows them

// The rows that a file included at `depth`, and the files it includes in
// turn, set (a bit per row). A value the reader would refuse counts too: a
// line of ours placed after it wins either way.
u32 RowsSetByInclude(const std::string& path, int depth, IniIncludeChain* chain) {
  if (depth - 1 > kMaxIncludeDepth || IniIncludeCheck(chain, path.c_str()) != kIniIncludeRead) return 0;
  char* text = ReadWholeIniText(path.c_str(), nullptr);
  if (!text) return 0;
  IniIncludeEnter(chain, path.c_str());
  u32 rows = 0;
  std::string section;
  char* cursor = text;
  while (char* line = NextLineStripComments(&cursor)) {
    if (!*line) continue;
    if (SkipPrefix(line, "!include ")) {
      const std::string included = IncludeOfLine(path.c_str(), line);
      if (!included.empty()) rows |= RowsSetByInclude(included, depth + 1, chain);
      continue;
    }
    if (SectionOfLine(line, &section)) continue;
    char* value = SplitKeyValue(line);
    if (!value || section.empty()) continue;
    const int row = RowOfKey(section.c_str(), line);
    if (row >= 0) rows |= 1u << row;
  }
  IniIncludeLeave(chain);
  free(text);
  return rows;
}

// One line of the old file: `view` as the reader sees it (NUL bytes
// dropped), `raw` and `raw_len` the bytes copied when it is kept (a CR line
// end included).
struct OldLine {
  std::string view;
  const char* raw = nullptr;
  size_t raw_len = 0;
  std::string section;     // the section in force after the line
  bool in_section = false;  // set by the plan
};

// What the rewrite does with the lines of the old file: each row's line goes
// where the next read takes it, that is after every include that sets the key.
// A row whose last line in the file comes after all of those has that line
// replaced in place; otherwise its commented-out line there is revived, or it
// goes at the end of the first occurrence of its section (of the last one
// when an include sets the key), or, where that ends before such an include,
// into a new section at the end of the file. Earlier lines of the key stay:
// the later one wins.
struct RewritePlan {
  std::vector<int> replace;                   // per line: the row it becomes, or -1
  std::vector<std::string> replace_key;       // per line: the key as written there
  std::vector<std::vector<int>> insert_before;  // per line, and one past the last: rows added there
};

void PlanRewrite(CfgTable* t, const char* path, std::vector<OldLine>& lines, RewritePlan* plan) {
  const size_t n = lines.size();
  plan->replace.assign(n, -1);
  plan->replace_key.assign(n, "");
  plan->insert_before.assign(n + 1, {});
  int last_active[kCfgRowCount], last_include[kCfgRowCount];
  std::fill(last_active, last_active + kCfgRowCount, -1);
  std::fill(last_include, last_include + kCfgRowCount, -1);
  IniIncludeChain chain{};
  IniIncludeEnter(&chain, path);
  std::string section;
  bool in_section = false;
  std::string key;
  for (size_t i = 0; i < n; i++) {
    const char* line = lines[i].view.c_str();
    if (SectionOfLine(line, &section)) {
      in_section = true;
    } else {
      const std::string included = IncludeOfLine(path, line);
      if (!included.empty()) {
        const u32 rows = RowsSetByInclude(included, 1, &chain);
        for (int r = 0; r < kCfgRowCount; r++)
          if (rows >> r & 1) last_include[r] = (int)i;
      } else if (in_section) {
        bool commented;
        const int r = RowOfLine(section.c_str(), line, &commented, &key);
        if (r >= 0 && !commented) last_active[r] = (int)i;
      }
    }
    lines[i].section = section;
    lines[i].in_section = in_section;
  }
  IniIncludeLeave(&chain);

  for (int r = 0; r < kCfgRowCount; r++) {
    CfgRow& row = t->rows[r];
    if (row.written) continue;
    // A value this run did not change keeps every line the file has for it.
    if (row.keep && last_active[r] >= 0) {
      row.written = true;
      continue;
    }
    if (!row.keep && last_active[r] > last_include[r]) {
      const size_t at = (size_t)last_active[r];
      bool commented;
      RowOfLine(lines[at].section.c_str(), lines[at].view.c_str(), &commented, &key);
      plan->replace[at] = r;
      // A [Video] line keeps its own spelling of the key.
      plan->replace_key[at] = StringEqualsNoCase(lines[at].section.c_str(), row.section) ? row.key : key;
      continue;
    }
    // The first commented-out line of the key in its own section, past the
    // includes that set it, takes the value.
    int revive = -1;
    for (size_t i = (size_t)(last_include[r] + 1); !row.keep && i < n && revive < 0; i++) {
      bool commented;
      if (plan->replace[i] < 0 && lines[i].in_section && StringEqualsNoCase(lines[i].section.c_str(), row.section) &&
          RowOfLine(row.section, lines[i].view.c_str(), &commented, &key) == r && commented)
        revive = (int)i;
    }
    if (revive >= 0) {
      plan->replace[revive] = r;
      plan->replace_key[revive] = row.key;
      continue;
    }
    // The end of an occurrence of the section, before the next '[' line:
    // the first one, unless an include sets the key, then the last one
    // (which alone may come after it).
    int header = -1;
    for (size_t i = 0; i < n && (header < 0 || last_include[r] >= 0); i++)
      if (SectionOfLine(lines[i].view.c_str(), &key) && StringEqualsNoCase(key.c_str(), row.section)) header = (int)i;
    if (header < 0) continue;  // a new section at the end
    size_t end = (size_t)header + 1;
    while (end < n && !SectionOfLine(lines[end].view.c_str(), &key)) end++;
    if ((int)end <= last_include[r]) continue;  // ends before an include that sets it: a new section
    plan->insert_before[end].push_back(r);
  }
}

void AppendKeyLine(TextBuf* out, const char* key, const CfgRow& row) {
  TextBuf_Append(out, key);
  TextBuf_Append(out, " = ");
  TextBuf_Append(out, row.value.data(), row.value.size());
  TextBuf_Append(out, s_eol);
}

// The old file's lines, and the line end the rewrite writes. Lines are
// handled whole, however long. They are compared as the reader sees them,
// without their NUL bytes (so a stray NUL hides no later line from either),
// and a kept line is copied with the bytes it had.
std::vector<OldLine> SplitOldLines(const char* old, size_t old_size) {
  const char* first_lf = old ? (const char*)memchr(old, '\n', old_size) : nullptr;
  s_eol = first_lf && first_lf > old && first_lf[-1] == '\r' ? "\r\n" : "\n";
  std::vector<OldLine> lines;
  size_t pos = 0;
  while (old && pos < old_size) {
    const char* nl = (const char*)memchr(old + pos, '\n', old_size - pos);
    size_t end = nl ? (size_t)(nl - old) : old_size;
    size_t len = end - pos;
    if (len && old[pos + len - 1] == '\r') len--;
    OldLine line;
    line.view.assign(old + pos, len);
    line.view.erase(std::remove(line.view.begin(), line.view.end(), '\0'), line.view.end());
    line.raw = old + pos;
    line.raw_len = end - pos;  // a kept line keeps its CR line end
    lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

// Whether a full rewrite of the file at `path` would change the line of any
// of `rows` (a bit per row): add one, or give one another text. A file that
// cannot be read counts as changed, so the write says why it cannot.
bool RewriteChangesRows(const char* path, u32 rows) {
  if (!path) path = "config.ini";
  CfgTable table;
  PrepareRows(&table, false);
  size_t old_size = 0;
  char* old = (char*)ReadWholeFile(path, &old_size);
  struct stat st;
  if (!old && lstat(path, &st) == 0) return true;
  std::vector<OldLine> lines = SplitOldLines(old, old_size);
  RewritePlan plan;
  PlanRewrite(&table, path, lines, &plan);
  u32 placed = 0;  // rows the plan puts on a line of their own
  bool changed = false;
  for (size_t i = 0; i <= lines.size() && !changed; i++) {
    for (int r : plan.insert_before[i]) {
      placed |= 1u << r;
      changed |= (rows >> r & 1) != 0;
    }
    if (i == lines.size() || plan.replace[i] < 0) continue;
    const int r = plan.replace[i];
    placed |= 1u << r;
    if (!(rows >> r & 1)) continue;
    std::string now(lines[i].raw, lines[i].raw_len);
    if (!now.empty() && now.back() == '\r') now.pop_back();
    changed |= now != plan.replace_key[i] + " = " + table.rows[r].value;
  }
  // A row the plan neither keeps nor places goes into a new section.
  for (int r = 0; r < kCfgRowCount && !changed; r++)
    changed = (rows >> r & 1) && !table.rows[r].written && !(placed >> r & 1);
  free(old);
  return changed;
}

}  // namespace

static std::string s_write_problem;

static bool RewriteConfigFile(const char* path, bool keep_unchanged) {
  if (!path) path = "config.ini";
  s_write_problem.clear();
  CfgTable table;
  PrepareRows(&table, keep_unchanged);

  size_t old_size = 0;
  char* old = (char*)ReadWholeFile(path, &old_size);
  struct stat st;
  if (!old && lstat(path, &st) == 0) {
    // There is a file we cannot read: writing would replace it with our keys alone.
    fprintf(stderr, "Warning: unable to write config file %s\n", path);
    s_write_problem = std::string(path) + ": the file cannot be read";
    return false;
  }

  std::vector<OldLine> lines = SplitOldLines(old, old_size);
  RewritePlan plan;
  PlanRewrite(&table, path, lines, &plan);

  TextBuf out = {};
  TextBuf_Append(&out, "", 0);
  size_t last_eol = 0;  // the length of the line end of the last line written
  size_t after_old_lines = 0;
  for (size_t i = 0; i <= lines.size(); i++) {
    // A last line that had no line end gets none unless more follows it.
    if (i == lines.size()) after_old_lines = out.size;
    for (int r : plan.insert_before[i]) CfgBuf_EmitKV(&out, &table.rows[r]);
    if (i == lines.size()) break;
    const OldLine& line = lines[i];
    if (plan.replace[i] >= 0) {
      CfgRow& row = table.rows[plan.replace[i]];
      AppendKeyLine(&out, plan.replace_key[i].c_str(), row);
      row.written = row.emitted = true;
      last_eol = strlen(s_eol);
      continue;
    }
    bool commented;
    std::string key;
    // The launcher's [Sound] keys, which a full rewrite drops (a rewrite of
    // the changes alone leaves them to the launcher).
    if (!keep_unchanged && line.in_section && StringEqualsNoCase(line.section.c_str(), "Sound") &&
        (IniLineSetsKey(line.view.c_str(), "Msu1Enabled", &commented) ||
         IniLineSetsKey(line.view.c_str(), "Msu1Dir", &commented)))
      continue;
    TextBuf_Append(&out, line.raw, line.raw_len);
    TextBuf_Append(&out, "\n");
    last_eol = 1;
  }
  for (CfgRow& r : table.rows) {
    if (r.written) continue;
    TextBuf_Append(&out, s_eol);
    TextBuf_Append(&out, "[");
    TextBuf_Append(&out, r.section);
    TextBuf_Append(&out, "]");
    TextBuf_Append(&out, s_eol);
    for (CfgRow& same : table.rows)
      if (!same.written && StringEqualsNoCase(same.section, r.section)) CfgBuf_EmitKV(&out, &same);
  }

  const bool no_final_lf = old_size && old[old_size - 1] != '\n';
  if (no_final_lf && out.size == after_old_lines && out.size >= last_eol) {
    out.size -= last_eol;
    out.data[out.size] = 0;
  }
  // A rewrite that changes no byte leaves the file alone.
  const bool same = old && out.size == old_size && memcmp(out.data, old, old_size) == 0;
  free(old);
  // A file the user made read-only is kept: a rename would replace it.
  if (!same && IniFileReadOnly(path)) {
    free(out.data);
    fprintf(stderr, "Warning: unable to write config file %s\n", path);
    s_write_problem = std::string(path) + ": the file is read-only";
    return false;
  }
  bool ok = same || WriteWholeFileReplacing(path, out.data, out.size);
  if (ok) {
    // The values now in the file are what the next write compares with.
    for (int i = 0; i < kCfgRowCount; i++) s_loaded.on_disk[i] = table.rows[i].value;
    if (table.rows[kWindowScaleRow].emitted) s_loaded.scale_unset = false;
  } else {
    const int err = errno;
    fprintf(stderr, "Warning: unable to write config file %s\n", path);
    s_write_problem = std::string(path) + ": " + (err ? strerror(err) : "the write was refused");
  }
  free(out.data);
  return ok;
}

bool WriteConfigFile(const char* path) { return RewriteConfigFile(path, false); }

bool WriteConfigFileChanges(const char* path) { return RewriteConfigFile(path, true); }

const char* ConfigWriteProblem() { return s_write_problem.c_str(); }

int ConfigWriterRowOf(int section, const char* key) {
  static const struct {
    int section;
    const char* name;
  } kSections[] = {{kIniSection_Graphics, "Graphics"}, {kIniSection_Sound, "Sound"},
                   {kIniSection_General, "General"},   {kIniSection_GamepadMap, "GamepadMap"},
                   {kIniSection_Netplay, "Netplay"},   {kIniSection_Controller, "Controller"},
                   {kIniSection_Rewind, "Rewind"},     {kIniSection_KeyMap, "KeyMap"}};
  // [Video] and [Emulation] set the same fields under their own key names.
  static const struct {
    const char* key;
    int row;
  } kVideoKeys[] = {{"LinearFilter", 4}, {"FrameBlend", 14}, {"Vsync", 15}, {"Renderer", 16}, {"RunAhead", 17}};
  if (!key) return -1;
  if (section == kIniSection_Video) {
    for (const auto& v : kVideoKeys)
      if (StringEqualsNoCase(key, v.key)) return v.row;
    return -1;
  }
  for (const auto& sec : kSections) {
    if (sec.section != section) continue;
    for (int i = 0; i < kCfgRowCount; i++)
      if (StringEqualsNoCase(kCfgRows[i].section, sec.name) && StringEqualsNoCase(kCfgRows[i].key, key)) return i;
  }
  return -1;
}

void ConfigWriterNoteSetting(int section, const char* key, bool from_config_ini) {
  int row = ConfigWriterRowOf(section, key);
  if (row < 0) return;
  if (from_config_ini)
    s_loaded.outside &= ~(1u << row);
  else
    s_loaded.outside |= 1u << row;
}

void ConfigWriterNoteLoaded() {
  CfgTable table;
  FillRows(&table);
  for (int i = 0; i < kCfgRowCount; i++) s_loaded.values[i] = s_loaded.on_disk[i] = table.rows[i].value;
  s_loaded.scale_unset = g_config.window_scale == 0;
  s_loaded.known = true;
}

void ConfigWriterReset() { s_loaded = LoadedRows{}; }

void ConfigRewriteMigrated(const char* path) {
  // A migration whose keys the file already has as wanted (the value that
  // wins comes from an include, config.local.ini or a later line of the key)
  // has nothing to change: it is done, without a word or a rewrite. Both are
  // judged on the file as it is, since the first rewrite writes both rows.
  const bool keymap = ConfigKeyMapMigrated() && RewriteChangesRows(path, 1u << kVolumeUpRow | 1u << kVolumeDownRow);
  const bool deadzone = ConfigDeadzoneMigrated() && RewriteChangesRows(path, 1u << kDeadzoneRow);
  if (keymap) {
    host_report_breadcrumb(
        "config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting "
        "config.ini)");
    WriteConfigFile(path);
  }
  if (deadzone) {
    host_report_breadcrumb(
        "config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting "
        "config.ini)",
        3277);
    WriteConfigFile(path);
  }
}

static const char kDefaultConfigHead[] =
    "[General]\n"
    "# Automatically save state on quit and reload on start\n"
    "Autosave = 0\n"
    "\n"
    "# Disable the SDL_Delay that happens each frame (slightly better\n"
    "# perf if your display is set to exactly 60hz)\n"
    "DisableFrameDelay = 0\n"
    "\n"
    "[Graphics]\n"
    "# Window size (Auto or WidthxHeight)\n"
    "WindowSize = Auto\n"
    "\n"
    "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n"
    "Fullscreen = 0\n"
    "\n"
    "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"
    "WindowScale = 3\n"
    "\n"
    "# Use the optimized SNES PPU implementation\n"
    "NewRenderer = 1\n"
    "\n"
    "# Don't keep the aspect ratio\n"
    "IgnoreAspectRatio = 0\n"
    "\n"
    "# Remove the sprite limits per scan line\n"
    "NoSpriteLimits = 1\n"
    "\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n"
    "Volume = 100\n"
    "AudioFreq = 32000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 512\n"
    "\n"
    "[KeyMap]\n"
    "# This section is for system-level shortcuts (save/load state,\n"
    "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
    "# in keybinds.ini next to the executable.\n"
    "Fullscreen = Alt+Return\n"
    "Reset = Ctrl+r\n"
    "Pause = Shift+p\n"
    "PauseDimmed = p\n"
    "Turbo = Tab\n"
    "WindowBigger = Ctrl+Up\n"
    "WindowSmaller = Ctrl+Down\n"
    "VolumeUp = Keypad +\n"
    "VolumeDown = Keypad -\n"
    "DisplayPerf = f\n"
    "ToggleRenderer = r\n";

static const char kDefaultStateKeys[] =
    "SaveStateMenu = F11\n"
    "Rewind = F12\n"
    "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n";

static const char kStateMenuStateKeys[] =
    "SaveStateMenu = F7\n"
    "Rewind = F8\n"
    "Load = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n";

static const char kDefaultConfigTail[] =
    "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10\n"
    "\n"
    "[GamepadMap]\n"
    "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
    "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
    "# when plugged in. Set to false to force keyboard-only.\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "\n"
    "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"
    "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
    "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n"
    "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";

const char* ConfigDefaultIniText(bool state_menu_defaults) {
  static char text[2][2112];
  int k = state_menu_defaults;
  if (!text[k][0])
    snprintf(text[k], sizeof text[k], "%s%s%s", kDefaultConfigHead,
             k ? kStateMenuStateKeys : kDefaultStateKeys, kDefaultConfigTail);
  return text[k];
}

static bool WriteNewFile(const char* path, const char* text) {
  return WriteWholeFileReplacing(path, text, strlen(text));
}

void EnsureConfigIniNextToExe(const char* exe_path, const char* default_text, bool state_menu_defaults) {
  // A file there, readable or not (a FIFO or a device is never opened
  // here), is the user's: it is never replaced.
  struct stat st;
  if (lstat("config.ini", &st) == 0) return;
  const char* text = default_text ? default_text : ConfigDefaultIniText(state_menu_defaults);
  if (WriteNewFile("config.ini", text)) {
    printf("[config.ini] Generated config.ini in the anchored directory\n");
    return;
  }
  if (!exe_path) return;
  const char* sep = nullptr;
  for (const char* p = exe_path; *p; p++)
    if (*p == '/' || *p == '\\') sep = p;
  if (!sep || sep - exe_path > 1011) return;
  char dir[1024];
  snprintf(dir, sizeof dir, "%.*s", (int)(sep - exe_path), exe_path);
  char path[1040];
  snprintf(path, sizeof path, "%s/config.ini", dir);
  if (lstat(path, &st) != 0) {
    if (!WriteNewFile(path, text)) {
      fprintf(stderr, "Warning: could not write default config.ini to %s\n", path);
      return;
    }
    printf("[config.ini] Generated %s\n", path);
  }
  if (chdir(dir[0] ? dir : "/") != 0) fprintf(stderr, "Warning: could not chdir to %s\n", dir);
}
