#include "launcher/platform/files/launcher_settings_file.h"

#include <cerrno>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/config_values.h"
#include "base/ini_text.h"
#include "launcher/model/launcher_ini.h"
#include "launcher/model/launcher_records.h"

namespace {

// How a value is written: as a number, or as the word of its type.
enum LauncherSettingType {
  kSettingInteger = 0,
  kSettingBoolean = 1,
  kSettingString = 2,
  kSettingOutputMethod = 3,
  kSettingVsync = 4,
  kSettingDisplayAspect = 5,
  kSettingDeadzone = 6,  // percent in the block, axis units in the file
};

// How a value is read. The keys the host reads too are read as the host
// reads them (config_values.h), so the block shows what the game plays by
// and an untouched block writes nothing back; the launcher's own keys keep
// the launcher's strict reading.
enum LauncherSettingRead {
  kReadOwn,
  kReadU8,
  kReadScale,  // u8; 0 (unset) shows as 2, as the host's block has it
  kReadU16,
  kReadI32,
  kReadBool,
  kReadText,  // cut to the field
  kReadOutputMethod,
  kReadVsync,
  kReadDisplayAspect,
  kReadVolume,
  kReadSource,
  kReadDeadzone,
};

constexpr long kAlways = -1;

// One INI key and the settings field it binds. The field is an int32_t, or
// for strings a text of `capacity` bytes; the gate, when not kAlways, is an
// int32_t offer flag of the game description that must be nonzero.
struct LauncherSettingSpec {
  const char* section;
  const char* key;
  size_t field;
  size_t capacity;
  long gate;
  LauncherSettingType type;
  int32_t min, max;
  LauncherSettingRead read;
};

#define FIELD(f) offsetof(RecompLauncherCSettings, f)
#define TEXT(f) offsetof(RecompLauncherCSettings, f), sizeof(RecompLauncherCSettings::f)
#define GATE(f) (long)offsetof(RecompLauncherCGameDesc, f)

// In this order, which is also the order of writing. The dead zone is the
// host's GamepadDeadzone; the launcher's former [GamepadMap] Deadzone (percent)
// is read by the host alone, as the dead zone of a file without it.
const LauncherSettingSpec kSettings[] = {
    {"Graphics", "WindowScale", FIELD(window_scale), 0, kAlways, kSettingInteger, 1, 8, kReadScale},
    {"Graphics", "Fullscreen", FIELD(fullscreen), 0, kAlways, kSettingInteger, 0, 2, kReadU8},
    {"Graphics", "IgnoreAspectRatio", FIELD(ignore_aspect_ratio), 0, kAlways, kSettingBoolean, 0, 1, kReadBool},
    {"Graphics", "LinearFiltering", FIELD(linear_filtering), 0, kAlways, kSettingBoolean, 0, 1, kReadBool},
    {"Graphics", "OutputMethod", FIELD(output_method), 0, kAlways, kSettingOutputMethod, 0, 2, kReadOutputMethod},
    {"Graphics", "Shader", TEXT(shader_path), GATE(shader_offered), kSettingString, 0, 0, kReadText},
    {"Graphics", "DisplayAspect", FIELD(display_aspect), 0, GATE(display_aspect_offered), kSettingDisplayAspect, 0, 2,
     kReadDisplayAspect},
    {"Graphics", "FrameBlend", FIELD(frame_blend), 0, GATE(frame_blend_offered), kSettingBoolean, 0, 1, kReadBool},
    {"Graphics", "VSync", FIELD(vsync), 0, GATE(vsync_offered), kSettingVsync, 1, 3, kReadVsync},
    {"Graphics", "Renderer", TEXT(renderer_id), GATE(renderer_offered), kSettingString, 0, 0, kReadText},
    {"Sound", "EnableAudio", FIELD(enable_audio), 0, kAlways, kSettingBoolean, 0, 1, kReadBool},
    {"Sound", "AudioFreq", FIELD(audio_freq), 0, kAlways, kSettingInteger, 8000, 96000, kReadU16},
    {"Sound", "Volume", FIELD(volume), 0, kAlways, kSettingInteger, 0, 100, kReadVolume},
    {"Sound", "Msu1Enabled", FIELD(msu1_enabled), 0, GATE(msu1_supported), kSettingBoolean, 0, 1, kReadOwn},
    {"Sound", "Msu1Dir", TEXT(msu1_dir), GATE(msu1_supported), kSettingString, 0, 0, kReadOwn},
    {"General", "SkipLauncher", FIELD(skip_launcher), 0, kAlways, kSettingBoolean, 0, 1, kReadBool},
    {"General", "RunAhead", FIELD(run_ahead), 0, GATE(run_ahead_offered), kSettingInteger, 0, 4, kReadI32},
    {"Rewind", "Enabled", FIELD(rewind_enabled), 0, GATE(rewind_offered), kSettingBoolean, 0, 1, kReadBool},
    {"Rewind", "Depth", FIELD(rewind_depth), 0, GATE(rewind_offered), kSettingInteger, 1, 600, kReadI32},
    {"Rewind", "Interval", FIELD(rewind_interval), 0, GATE(rewind_offered), kSettingInteger, 1, 60, kReadI32},
    {"Controller", "SourceP1", FIELD(source[0]), 0, kAlways, kSettingInteger, 0, 2, kReadSource},
    {"Controller", "SourceP2", FIELD(source[1]), 0, kAlways, kSettingInteger, 0, 2, kReadSource},
    {"GamepadMap", "GamepadDeadzone", FIELD(deadzone[0]), 0, kAlways, kSettingDeadzone, 0, 100, kReadDeadzone},
    {"GamepadMap", "DeadzoneP2", FIELD(deadzone[1]), 0, kAlways, kSettingInteger, 0, 100, kReadOwn},
    {"Controller", "GuidP1", FIELD(pad_guid[0]), sizeof(RecompLauncherCSettings::pad_guid[0]), kAlways, kSettingString, 0, 0, kReadOwn},
    {"Controller", "GuidP2", FIELD(pad_guid[1]), sizeof(RecompLauncherCSettings::pad_guid[1]), kAlways, kSettingString, 0, 0, kReadOwn},
};

// Keys of the host's older [Video] section (also called [Emulation]) that set
// the same settings: read, never written.
const LauncherSettingSpec kVideoAliases[] = {
    {"Video", "FrameBlend", FIELD(frame_blend), 0, GATE(frame_blend_offered), kSettingBoolean, 0, 1, kReadBool},
    {"Video", "LinearFilter", FIELD(linear_filtering), 0, kAlways, kSettingBoolean, 0, 1, kReadBool},
    {"Video", "Vsync", FIELD(vsync), 0, GATE(vsync_offered), kSettingVsync, 1, 3, kReadVsync},
    {"Video", "Renderer", TEXT(renderer_id), GATE(renderer_offered), kSettingString, 0, 0, kReadText},
    {"Video", "RunAhead", FIELD(run_ahead), 0, GATE(run_ahead_offered), kSettingInteger, 0, 4, kReadI32},
};

#undef FIELD
#undef TEXT
#undef GATE

// The words of the value types that have them: each value's spellings in
// reading, the first one the word written.
struct Word {
  int32_t value;
  const char* spellings[3];
};
const Word kOutputWords[] = {{0, {"SDL"}}, {1, {"SDL-Software"}}, {2, {"OpenGL"}}};
const Word kVsyncWords[] = {{1, {"1", "true"}}, {2, {"0", "false"}}, {3, {"adaptive"}}};
const Word kAspectWords[] = {{0, {"4:3", "CRT", "0"}}, {1, {"8:7", "SquarePixels", "1"}}, {2, {"1:1", "SquareFrame", "2"}}};
const Word kBooleanWords[] = {{1, {"true"}}, {0, {"false"}}};

template <size_t N>
constexpr size_t count(const Word (&)[N]) {
  return N;
}

const Word* words_of(LauncherSettingType type, size_t* n) {
  switch (type) {
    case kSettingOutputMethod: *n = count(kOutputWords); return kOutputWords;
    case kSettingVsync: *n = count(kVsyncWords); return kVsyncWords;
    case kSettingDisplayAspect: *n = count(kAspectWords); return kAspectWords;
    case kSettingBoolean: *n = count(kBooleanWords); return kBooleanWords;
    default: *n = 0; return nullptr;
  }
}

// Case-insensitive (ASCII) equality of whole texts.
bool equal(const char* text, const char* literal) {
  for (; *text && *literal; text++, literal++)
    if (tolower((unsigned char)*text) != tolower((unsigned char)*literal)) return false;
  return *text == *literal;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

char* trim(char* s) {
  while (blank(*s)) s++;
  size_t n = strlen(s);
  while (n > 0 && blank(s[n - 1])) s[--n] = 0;
  return s;
}

bool gate_open(const LauncherSettingSpec& row, const RecompLauncherCGameDesc* desc) {
  if (row.gate == kAlways) return true;
  int32_t flag;
  memcpy(&flag, (const char*)desc + row.gate, sizeof flag);
  return flag != 0;
}

int32_t* int_field(RecompLauncherCSettings* s, const LauncherSettingSpec& row) {
  return (int32_t*)((char*)s + row.field);
}
int32_t int_field(const RecompLauncherCSettings* s, const LauncherSettingSpec& row) {
  int32_t v;
  memcpy(&v, (const char*)s + row.field, sizeof v);
  return v;
}
const char* text_field(const RecompLauncherCSettings* s, const LauncherSettingSpec& row) {
  return (const char*)s + row.field;
}

bool parse_integer(const char* text, int32_t min, int32_t max, int32_t* out) {
  errno = 0;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != 0 || v < min || v > max) return false;
  *out = (int32_t)v;
  return true;
}

// The launcher's own keys: strings whole, other values cut at "#" or ";"
// and read strictly by their words or as a number in range.
void store_own(RecompLauncherCSettings* s, const LauncherSettingSpec& row, char* value) {
  if (row.type == kSettingString) {
    if (strlen(value) < row.capacity) memcpy((char*)s + row.field, value, strlen(value) + 1);
    return;
  }
  value[strcspn(value, "#;")] = 0;
  value = trim(value);
  size_t n = 0;
  const Word* words = words_of(row.type, &n);
  for (size_t i = 0; i < n; i++) {
    for (const char* spelling : words[i].spellings) {
      if (spelling && equal(value, spelling)) {
        *int_field(s, row) = words[i].value;
        return;
      }
    }
  }
  if (row.type == kSettingInteger || row.type == kSettingBoolean) {
    int32_t v;
    if (parse_integer(value, row.min, row.max, &v)) *int_field(s, row) = v;
  }
}

// Converts one value into its field; a value that fails leaves it alone.
void store(RecompLauncherCSettings* s, const LauncherSettingSpec& row, char* value) {
  int32_t* field = row.type == kSettingString ? nullptr : int_field(s, row);
  long number;
  bool on;
  int word;
  switch (row.read) {
    case kReadOwn: store_own(s, row, value); break;
    case kReadU8:
    case kReadScale:
      if (!ConfigParseIntRange(value, 0, UINT8_MAX, &number)) break;
      *field = row.read == kReadScale && number == 0 ? 2 : (int32_t)number;
      break;
    case kReadU16:
      if (ConfigParseIntRange(value, 0, UINT16_MAX, &number)) *field = (int32_t)number;
      break;
    case kReadI32:
      if (ConfigParseIntRange(value, INT32_MIN, INT32_MAX, &number)) *field = (int32_t)number;
      break;
    case kReadSource:
      if (ConfigParseIntRange(value, 0, 2, &number)) *field = (int32_t)number;
      break;
    case kReadBool:
      if (ParseBool(value, &on)) *field = on;
      break;
    case kReadText: snprintf((char*)s + row.field, row.capacity, "%s", value); break;
    case kReadOutputMethod: *field = ConfigParseOutputMethod(value); break;
    case kReadVsync:
      // The block's codes: 1 on, 2 off, 3 adaptive.
      if (ConfigParseVSync(value, &word)) *field = word == 0 ? 2 : word == 2 ? 3 : 1;
      break;
    case kReadDisplayAspect:
      if (ConfigParseDisplayAspect(value, &word)) *field = word;
      break;
    case kReadVolume: *field = ConfigParseVolume(value); break;
    case kReadDeadzone: {
      i32 zone;
      if (ConfigParseGamepadDeadzone(value, &zone, nullptr)) *field = ConfigDeadzonePercent(zone);
      break;
    }
  }
}

// The word or number written for a value.
std::string value_text(const LauncherSettingSpec& row, int32_t value) {
  size_t n = 0;
  const Word* words = words_of(row.type, &n);
  if (row.type == kSettingBoolean) return value ? "1" : "0";
  if (row.type == kSettingDeadzone) return std::to_string(ConfigDeadzoneOfPercent(value));
  for (size_t i = 0; i < n; i++)
    if (words[i].value == value) return words[i].spellings[0];
  return std::to_string(value);
}

const char* config_path(const RecompLauncherCGameDesc* desc) {
  return desc->config_path && desc->config_path[0] ? desc->config_path : "config.ini";
}

// The file whose line last set each field (by its offset) in the last load,
// and why the last save fell short.
std::map<size_t, std::string> s_set_in;
std::set<size_t> s_set_locally;  // fields config.local.ini (or a file it includes) set last
bool s_reading_local = false;
std::string s_save_problem, s_save_note;

// The keys the game's rewrite of config.ini saves after the launcher closes,
// each where the next read takes it (after any include that sets it).
bool game_places(const LauncherSettingSpec& row) {
  static const char* const kOwn[] = {"IgnoreAspectRatio", "Msu1Enabled", "Msu1Dir", "DeadzoneP2", "GuidP1", "GuidP2"};
  for (const char* key : kOwn)
    if (equal(row.key, key)) return false;
  return true;
}

// The section a header line (comment and blanks cut) opens when it is one
// whole "[name]", as the host takes it; empty for any other line.
std::string section_of(const char* line) {
  size_t n = strlen(line);
  if (n < 2 || line[n - 1] != ']') return "";
  std::string name(line + 1, n - 2);
  return equal(name.c_str(), "Emulation") ? "Video" : name;
}

const LauncherSettingSpec* row_for(const std::string& section, const char* key, const RecompLauncherCGameDesc* desc) {
  if (section.empty()) return nullptr;
  for (const LauncherSettingSpec& row : kSettings)
    if (equal(section.c_str(), row.section) && equal(key, row.key) && gate_open(row, desc)) return &row;
  for (const LauncherSettingSpec& row : kVideoAliases)
    if (equal(section.c_str(), row.section) && equal(key, row.key) && gate_open(row, desc)) return &row;
  return nullptr;
}

// Reads one file line by line as the host's configuration reader does: the
// same tokenizers, headers, and "!include" lines followed, an include the
// chain cannot take skipped with the host's words.
bool read_included(RecompLauncherCSettings* settings, const RecompLauncherCGameDesc* desc, const char* path,
                   IniIncludeChain* chain) {
  FileReadOutcome read;
  char* text = ReadWholeIniText(path, nullptr, &read);
  if (!text) return false;
  if (read.error)
    fprintf(stderr, "launcher: Warning: %s could not be read to its end (%s): only the lines before that are used\n",
            path, strerror(read.error));
  IniIncludeEnter(chain, path);
  std::string section;
  char* cursor = text;
  int lineno = 0;
  while (char* line = NextLineStripComments(&cursor)) {
    lineno++;
    if (!*line) continue;
    if (const char* rest = SkipPrefix(line, "!include ")) {
      char* args = (char*)rest;
      char* name = NextPossiblyQuotedString(&args);
      char* resolved = ReplaceFilenameWithNewPath(path, name);
      const IniIncludeVerdict verdict = IniIncludeCheck(chain, resolved);
      if (verdict != kIniIncludeRead)
        fprintf(stderr, "launcher: %s:%d: Skipped '!include %s': %s\n", path, lineno, name,
                IniIncludeSkipReason(verdict));
      else
        read_included(settings, desc, resolved, chain);
      free(resolved);
      continue;
    }
    if (line[0] == '[') {
      section = section_of(line);
      continue;
    }
    char* value = SplitKeyValue(line);
    if (!value) continue;
    if (const LauncherSettingSpec* row = row_for(section, line, desc)) {
      store(settings, *row, value);
      s_set_in[row->field] = path;
      if (s_reading_local)
        s_set_locally.insert(row->field);
      else
        s_set_locally.erase(row->field);
    }
  }
  free(text);
  IniIncludeLeave(chain);
  return true;
}

bool read_file(RecompLauncherCSettings* settings, const RecompLauncherCGameDesc* desc, const char* path) {
  IniIncludeChain chain{};
  return read_included(settings, desc, path, &chain);
}

}  // namespace

bool launcher_settings_supported(const RecompLauncherCGameDesc* desc) {
  return desc && desc->system_label && equal(desc->system_label, "SUPER NINTENDO");
}

void launcher_settings_load(RecompLauncherCSettings* settings, const RecompLauncherCGameDesc* desc) {
  if (!settings || !launcher_settings_supported(desc)) return;
  // The files the host reads, in its order: the configuration, then
  // config.local.ini in the working directory over it.
  s_set_in.clear();
  s_set_locally.clear();
  read_file(settings, desc, config_path(desc));
  s_reading_local = true;
  read_file(settings, desc, "config.local.ini");
  s_reading_local = false;
}

bool launcher_settings_save(const RecompLauncherCSettings* current, const RecompLauncherCSettings* baseline,
                            const RecompLauncherCGameDesc* desc) {
  s_save_problem.clear();
  s_save_note.clear();
  if (!current || !baseline || !launcher_settings_supported(desc)) return true;
  const char* path = config_path(desc);
  std::vector<LauncherIniEdit> edits;
  std::vector<const LauncherSettingSpec*> changed;
  for (const LauncherSettingSpec& row : kSettings) {
    if (!gate_open(row, desc)) continue;
    if (row.type == kSettingString) {
      const char* now = text_field(current, row);
      const char* before = text_field(baseline, row);
      if (!memchr(now, 0, row.capacity) || !memchr(before, 0, row.capacity)) continue;
      if (strcmp(now, before) == 0 || strpbrk(now, "\r\n")) continue;
      edits.push_back({row.section, row.key, now});
    } else {
      const int32_t now = int_field(current, row);
      if (now == int_field(baseline, row) || now < row.min || now > row.max) continue;
      edits.push_back({row.section, row.key, value_text(row, now)});
    }
    changed.push_back(&row);
  }
  for (int player = 0; player < 2; player++) {
    if (current->source[player] == baseline->source[player]) continue;
    edits.push_back({"GamepadMap", player == 0 ? "EnableGamepad1" : "EnableGamepad2",
                     current->source[player] == 2 ? "true" : "false"});
  }
  std::string why;
  if (!launcher_ini_kv_write_all(path, edits, &why)) {
    s_save_problem = std::string(path) + ": " + why;
    return false;
  }
  // A key that config.local.ini sets too is taken from there at the next
  // start, and so is one an included file sets after the line written, where
  // the game's own rewrite of config.ini (which follows this save) does not
  // put it after the include. The files are read again to learn which.
  if (changed.empty()) return true;
  std::unique_ptr<RecompLauncherCSettings> again(new RecompLauncherCSettings(*current));
  launcher_settings_load(again.get(), desc);
  for (const LauncherSettingSpec* row : changed) {
    auto where = s_set_in.find(row->field);
    if (where == s_set_in.end() || where->second == path) continue;
    if (s_set_locally.count(row->field) == 0 && game_places(*row)) continue;
    if (!s_save_note.empty()) s_save_note += "; ";
    s_save_note += std::string(row->key) + " is set in " + where->second + ", which overrides " + path;
  }
  return true;
}

const char* launcher_settings_save_problem() { return s_save_problem.c_str(); }

const char* launcher_settings_save_note() { return s_save_note.c_str(); }

void launcher_settings_keep_untouched(RecompLauncherCSettings* current, const RecompLauncherCSettings* baseline,
                                      const RecompLauncherCSettings* loaded, const RecompLauncherCGameDesc* desc) {
  if (!current || !baseline || !loaded || !launcher_settings_supported(desc)) return;
  for (const LauncherSettingSpec& row : kSettings) {
    const size_t size = row.type == kSettingString ? row.capacity : sizeof(int32_t);
    char* now = (char*)current + row.field;
    if (memcmp(now, (const char*)baseline + row.field, size) == 0) memcpy(now, (const char*)loaded + row.field, size);
  }
}
