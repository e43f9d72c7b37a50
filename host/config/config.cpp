/*
 * Reads INI text into the shared g_config record line by line, and keeps notes on what the reading
 * found for the config writer and the start-up. ParseConfigFile puts in the defaults before the
 * first file, then ParseOneConfigFile walks the lines, calls itself for an !include, and passes
 * key and value to HandleIniConfig, which picks the parser by section code. ReloadSection later
 * sends the lines of one section through the same HandleIniConfig. Fields are overwritten as lines
 * arrive, so a later accepted line wins over an earlier one. Rewind defaults must be set before
 * the first ParseConfigFile, and ConfigReset makes the next call count as the first again.
 */
#include "host/config/config.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/config_values.h"
#include "base/ini_text.h"
#include "host/input/keymap.h"

Config g_config;

static bool s_keymap_migrated;
static bool s_deadzone_migrated;
// Turns true once a GamepadDeadzone value was accepted in some file, and stays so until
// ConfigReset; from then on a Deadzone percentage has no effect.
static bool s_deadzone_given;
// -1 means that no Deadzone line was accepted. Zero cannot be that mark, because 0 percent is a
// value the key takes.
static int s_deadzone_percent = -1;
static bool s_rewind_keys;
static bool s_player_source_given[2];
static bool s_state_menu_defaults;
static bool s_in_game_launcher_defaults;
// Tells the first ParseConfigFile call from the later ones; it stays set until ConfigReset.
static bool s_defaults_applied;
static bool s_reading_config_ini;
static int s_rewind_default_depth = 60;
static int s_rewind_default_interval = 6;
// Lines that hold no setting (a damaged file): how many, and where the first is.
static int s_skipped_lines;
static int s_first_skipped_line;
static char s_first_skipped_file[1024];

// Every file text read stays allocated for the life of the process, because
// shader_path points into it. The chain keeps them reachable.
struct KeptText {
  KeptText* next;
  char* text;
};
static KeptText* s_kept_texts;

// The text belongs to the chain from here on, so the caller must not free it. ConfigReset releases
// the chain.
static void KeepText(char* text) {
  KeptText* k = (KeptText*)malloc(sizeof(KeptText));
  if (!k) {
    free(text);
    return;
  }
  k->next = s_kept_texts;
  k->text = text;
  s_kept_texts = k;
}

// Both marks are negative to stay clear of the section codes, which start at 0. They differ in
// treatment: a line before any header is reported and counted as skipped, while a key=value line
// under an unknown header is dropped quietly, since the header already got its message.
static const int kNoSection = -1;
static const int kUnknownSection = -2;

static int SectionCode(const char* line) {
  static const struct {
    const char* header;
    int code;
  } kHeaders[] = {
      {"[KeyMap]", kIniSection_KeyMap},         {"[Graphics]", kIniSection_Graphics},
      {"[Sound]", kIniSection_Sound},           {"[General]", kIniSection_General},
      {"[Features]", kIniSection_Features},     {"[GamepadMap]", kIniSection_GamepadMap},
      {"[Netplay]", kIniSection_Netplay},       {"[Controller]", kIniSection_Controller},
      {"[Video]", kIniSection_Video},           {"[Emulation]", kIniSection_Video},
      {"[Rewind]", kIniSection_Rewind},         {"[Diagnostics]", kIniSection_Diagnostics},
  };
  for (const auto& h : kHeaders)
    if (StringEqualsNoCase(line, h.header)) return h.code;
  // The dot keeps this apart from plain [Controller], which the table has already matched.
  if (StringStartsWithNoCase(line, "[Controller.")) return kIniSection_ControllerProfile;
  return kUnknownSection;
}

static bool ParseIntRange(const char* value, long lo, long hi, long* out) {
  return ConfigParseIntRange(value, lo, hi, out);
}

// The range asked for is the range of the field, so the cast below loses nothing. When the text is
// refused the field is not written and keeps its default or the value of an earlier line; ParseU16
// and ParseI32 work the same way.
static bool ParseU8(const char* value, u8* field) {
  long v;
  if (!ParseIntRange(value, 0, UINT8_MAX, &v)) return false;
  *field = (u8)v;
  return true;
}

static bool ParseU16(const char* value, u16* field) {
  long v;
  if (!ParseIntRange(value, 0, UINT16_MAX, &v)) return false;
  *field = (u16)v;
  return true;
}

static bool ParseI32(const char* value, i32* field) {
  long v;
  if (!ParseIntRange(value, INT32_MIN, INT32_MAX, &v)) return false;
  *field = (i32)v;
  return true;
}

// Takes "Auto" or two numbers joined by a lower-case x. With "1024x768" the first strtol stops at
// the x, the second starts right after it, and the result is 1024 by 768. Both fields are written
// together at the end, so a bad height does not leave a new width beside the old height.
static bool ParseWindowSize(const char* value) {
  if (StringEqualsNoCase(value, "Auto")) {
    g_config.window_width = g_config.window_height = 0;
    return true;
  }
  char* end;
  // Cleared once for both conversions: strtol sets ERANGE on overflow but does not reset errno on
  // success, so the one check below covers width and height.
  errno = 0;
  long w = strtol(value, &end, 10);
  if (end == value || *end != 'x') return false;
  const char* second = end + 1;
  long h = strtol(second, &end, 10);
  // A long can be wider than 32 bits, so a number may pass strtol without ERANGE and still not fit
  // the i32 fields.
  if (end == second || errno == ERANGE || w < INT32_MIN || w > INT32_MAX || h < INT32_MIN ||
      h > INT32_MAX)
    return false;
  g_config.window_width = (i32)w;
  g_config.window_height = (i32)h;
  return true;
}

static bool ParseVSync(const char* value) {
  int vsync;
  if (!ConfigParseVSync(value, &vsync)) return false;
  g_config.vsync = (u8)vsync;
  return true;
}

// Cuts a value that is too long and still ends it with a NUL: a 64-byte field holds at most 63
// characters.
static void CopyText(char* field, size_t size, const char* value) {
  snprintf(field, size, "%s", value);
}

bool SnesDisplayAspect_Parse(const char* text) {
  int aspect;
  if (!ConfigParseDisplayAspect(text, &aspect)) return false;
  g_config.display_aspect = (u8)aspect;
  return true;
}

// False stands for an unknown key as well as for a refused value; ParseOneConfigFile prints the
// same message for both.
static bool HandleGraphics(const char* key, const char* value) {
  Config& c = g_config;
  if (StringEqualsNoCase(key, "WindowSize")) return ParseWindowSize(value);
  if (StringEqualsNoCase(key, "Fullscreen")) return ParseU8(value, &c.fullscreen);
  if (StringEqualsNoCase(key, "WindowScale")) return ParseU8(value, &c.window_scale);
  if (StringEqualsNoCase(key, "NewRenderer")) return ParseBool(value, &c.new_renderer);
  if (StringEqualsNoCase(key, "IgnoreAspectRatio")) return ParseBool(value, &c.ignore_aspect_ratio);
  if (StringEqualsNoCase(key, "LinearFiltering")) return ParseBool(value, &c.linear_filtering);
  if (StringEqualsNoCase(key, "NoSpriteLimits")) return ParseBool(value, &c.no_sprite_limits);
  if (StringEqualsNoCase(key, "Widescreen")) return ParseBool(value, &c.widescreen);
  if (StringEqualsNoCase(key, "FrameBlend")) return ParseBool(value, &c.frame_blend);
  if (StringEqualsNoCase(key, "DisplayAspect")) return SnesDisplayAspect_Parse(value);
  if (StringEqualsNoCase(key, "OutputMethod")) {
    c.output_method = (u8)ConfigParseOutputMethod(value);
    return true;
  }
  if (StringEqualsNoCase(key, "VSync")) return ParseVSync(value);
  if (StringEqualsNoCase(key, "Renderer")) {
    CopyText(c.renderer, sizeof c.renderer, value);
    return true;
  }
  if (StringEqualsNoCase(key, "Shader")) {
    // Stores the pointer itself, not a copy, so the text that holds the value must outlive the
    // setting. That is why file texts are kept, also by ReloadSection for [Graphics]. An empty
    // value clears the shader.
    c.shader_path = *value ? value : nullptr;
    return true;
  }
  return false;
}

static bool HandleSound(const char* key, const char* value) {
  Config& c = g_config;
  if (StringEqualsNoCase(key, "Volume")) {
    c.volume = ConfigParseVolume(value);
    return true;
  }
  if (StringEqualsNoCase(key, "EnableAudio")) return ParseBool(value, &c.enable_audio);
  if (StringEqualsNoCase(key, "AudioFreq")) return ParseU16(value, &c.audio_freq);
  if (StringEqualsNoCase(key, "AudioChannels")) return ParseU8(value, &c.audio_channels);
  if (StringEqualsNoCase(key, "AudioSamples")) return ParseU16(value, &c.audio_samples);
  return false;
}

static bool HandleGeneral(const char* key, const char* value) {
  Config& c = g_config;
  if (StringEqualsNoCase(key, "RunAhead")) return ParseI32(value, &c.run_ahead);
  if (StringEqualsNoCase(key, "Autosave")) {
    c.autosave = strtol(value, nullptr, 10) != 0;
    return true;
  }
  if (StringEqualsNoCase(key, "DisplayPerfInTitle")) return ParseBool(value, &c.display_perf_in_title);
  if (StringEqualsNoCase(key, "DisableFrameDelay")) return ParseBool(value, &c.disable_frame_delay);
  if (StringEqualsNoCase(key, "EnableSnes9xOracle")) return ParseBool(value, &c.enable_snes9x_oracle);
  if (StringEqualsNoCase(key, "SkipLauncher")) return ParseBool(value, &c.skip_launcher);
  return false;
}

static bool HandleGamepadMap(const char* key, const char* value) {
  Config& c = g_config;
  if (StringEqualsNoCase(key, "EnableGamepad1")) return ParseBool(value, &c.enable_gamepad1);
  if (StringEqualsNoCase(key, "EnableGamepad2")) return ParseBool(value, &c.enable_gamepad2);
  if (StringEqualsNoCase(key, "GamepadDeadzone")) {
    if (!ConfigParseGamepadDeadzone(value, &c.gamepad_deadzone, &s_deadzone_migrated)) return false;
    // Reached only for an accepted value, so a refused GamepadDeadzone still lets a Deadzone
    // percentage count.
    s_deadzone_given = true;
    return true;
  }
  // The launcher's former dead-zone key, in percent: the dead zone of a file
  // that has no GamepadDeadzone (applied once the files are read).
  if (StringEqualsNoCase(key, "Deadzone")) {
    long v;
    if (!ParseIntRange(value, 0, 100, &v)) return false;
    s_deadzone_percent = (int)v;
    return true;
  }
  // Any other key is taken as a button mapping row.
  return GamepadMap_ParseRow(key, value);
}

static bool HandleController(const char* key, const char* value) {
  Config& c = g_config;
  if (StringEqualsNoCase(key, "RewindGesture")) {
    CopyText(c.rewind_gesture, sizeof c.rewind_gesture, value);
  } else if (StringEqualsNoCase(key, "LauncherGesture")) {
    CopyText(c.launcher_gesture, sizeof c.launcher_gesture, value);
  } else if (StringEqualsNoCase(key, "SourceP1") || StringEqualsNoCase(key, "SourceP2")) {
    // The comparison gives 0 for SourceP1 and 1 for SourceP2, which is also the index into
    // s_player_source_given.
    int player = StringEqualsNoCase(key, "SourceP2");
    long v;
    if (!ParseIntRange(value, 0, 2, &v)) return false;
    (player ? c.source_p2 : c.source_p1) = (i32)v;
    // Noted after the range check, so a refused source counts as not given. The flag is what tells
    // a 1 written in a file from the default 1 of player one.
    s_player_source_given[player] = true;
  }
  return true;  // other keys belong to the launcher
}

// Writes the same fields as [Graphics] and [General], so whichever line is read last decides. Keys
// not listed here are accepted without effect and give no message.
static bool HandleVideo(const char* key, const char* value) {
  Config& c = g_config;
  if (StringEqualsNoCase(key, "FrameBlend")) return ParseBool(value, &c.frame_blend);
  if (StringEqualsNoCase(key, "LinearFilter")) return ParseBool(value, &c.linear_filtering);
  if (StringEqualsNoCase(key, "Vsync")) return ParseVSync(value);
  if (StringEqualsNoCase(key, "Renderer")) {
    CopyText(c.renderer, sizeof c.renderer, value);
    return true;
  }
  if (StringEqualsNoCase(key, "RunAhead")) return ParseI32(value, &c.run_ahead);
  return true;
}

static bool HandleRewind(const char* key, const char* value) {
  Config& c = g_config;
  if (StringEqualsNoCase(key, "Enabled")) return ParseBool(value, &c.rewind_enabled);
  if (StringEqualsNoCase(key, "Depth")) return ParseI32(value, &c.rewind_depth);
  if (StringEqualsNoCase(key, "Interval")) return ParseI32(value, &c.rewind_interval);
  return true;
}

static bool HandleDiagnostics(const char* key, const char* value) {
  bool on;
  if (!ParseBool(value, &on)) return false;
  if (StringEqualsNoCase(key, "ExposeCoverageMod")) {
    g_config.expose_coverage_mod = on;
    return true;
  }
  if (StringEqualsNoCase(key, "CoverageCapture")) {
    // The bool becomes 0 or 1, which leaves the default -1 to mean that the key was not given.
    g_config.coverage_capture = on;
    return true;
  }
  return false;
}

// Shared by the full read and ReloadSection, so a handler must also work when a setting is applied
// a second time during the run.
bool HandleIniConfig(int section, const char* key, char* value) {
  switch (section) {
    case kIniSection_KeyMap: return KeyMap_ParseRow(key, value);
    case kIniSection_Graphics: return HandleGraphics(key, value);
    case kIniSection_Sound: return HandleSound(key, value);
    case kIniSection_General: return HandleGeneral(key, value);
    // The header is known but none of its keys is accepted, so a full read prints the can't-parse
    // message for its key lines.
    case kIniSection_Features: return false;
    case kIniSection_GamepadMap: return HandleGamepadMap(key, value);
    case kIniSection_Netplay:
      if (!StringEqualsNoCase(key, "PlayerName")) return false;
      CopyText(g_config.player_name, sizeof g_config.player_name, value);
      return true;
    case kIniSection_Controller: return HandleController(key, value);
    case kIniSection_ControllerProfile: return true;
    case kIniSection_Video: return HandleVideo(key, value);
    case kIniSection_Rewind: return HandleRewind(key, value);
    case kIniSection_Diagnostics: return HandleDiagnostics(key, value);
    default: return false;
  }
}

static void NoteSkippedLine(const char* path, int lineno) {
  // The old count is tested, so just the first skipped line records its place while later ones
  // only raise the count.
  if (s_skipped_lines++ == 0) {
    snprintf(s_first_skipped_file, sizeof s_first_skipped_file, "%s", path);
    s_first_skipped_line = lineno;
  }
}

int ConfigSkippedLines(const char** first_file, int* first_line) {
  if (first_file) *first_file = s_first_skipped_file;
  if (first_line) *first_line = s_first_skipped_line;
  return s_skipped_lines;
}

// The files of the reading under way (ParseOneConfigFile at depth 0 starts one).
static IniIncludeChain s_include_chain;

bool ParseOneConfigFile(const char* path, int depth) {
  // Depth 0 starts a new chain; included files come in with a higher depth and go on with the
  // chain of the file that named them.
  if (depth == 0) s_include_chain = IniIncludeChain{};
  FileReadOutcome read;
  char* text = ReadWholeIniText(path, nullptr, &read);
  // Leaves before IniIncludeEnter, so the chain needs no matching IniIncludeLeave on this path.
  if (!text) return false;
  if (read.error)
    fprintf(stderr, "Warning: %s could not be read to its end (%s): only the lines before that are used\n", path,
            strerror(read.error));
  KeepText(text);
  g_config.memory_buffer = text;
  IniIncludeEnter(&s_include_chain, path);

  // Local to each file: an included file starts outside any section, and after it the including
  // file goes on in the section it was in.
  int section = kNoSection;
  int lineno = 0;
  char* cursor = text;
  while (char* line = NextLineStripComments(&cursor)) {
    // Counted before blank lines are passed over, so the numbers in the messages match the file.
    lineno++;
    if (!*line) continue;
    // Tested before the section checks, so an include also works above the first header.
    if (const char* rest = SkipPrefix(line, "!include ")) {
      char* args = (char*)rest;
      char* name = NextPossiblyQuotedString(&args);
      char* resolved = ReplaceFilenameWithNewPath(path, name);
      const IniIncludeVerdict verdict = IniIncludeCheck(&s_include_chain, resolved);
      if (verdict != kIniIncludeRead)
        fprintf(stderr, "%s:%d: Skipped '!include %s': %s\n", path, lineno, name, IniIncludeSkipReason(verdict));
      else if (!ParseOneConfigFile(resolved, depth + 1))
        fprintf(stderr, "Warning: Unable to read %s\n", resolved);
      free(resolved);
      continue;
    }
    if (line[0] == '[') {
      section = SectionCode(line);
      if (section == kUnknownSection)
        fprintf(stderr, "%s:%d: Invalid .ini section %s\n", path, lineno, line);
      continue;
    }
    if (section == kNoSection) {
      fprintf(stderr, "%s:%d: Expecting [section]\n", path, lineno);
      NoteSkippedLine(path, lineno);
      continue;
    }
    char* value = SplitKeyValue(line);
    if (!value) {
      fprintf(stderr, "%s:%d: Expecting 'key=value'\n", path, lineno);
      NoteSkippedLine(path, lineno);
      continue;
    }
    // Comes after the split, so a line without '=' is still reported and counted under an unknown
    // header.
    if (section == kUnknownSection) continue;
    // The split has left the key alone in `line`. Only an accepted setting is noted for the
    // writer: a refused value in config.local.ini must not mark the row as coming from there.
    if (!HandleIniConfig(section, line, value))
      fprintf(stderr, "%s:%d: Can't parse '%s'\n", path, lineno, line);
    else
      ConfigWriterNoteSetting(section, line, s_reading_config_ini && depth == 0);
  }
  IniIncludeLeave(&s_include_chain);
  return true;
}

// Names just the fields whose default is not zero, plus a few for clarity; the others rely on
// g_config being zeroed at process start or by ConfigReset.
static void ApplyDefaults() {
  Config& c = g_config;
  c.enable_audio = true;
  c.vsync = 1;
  c.rewind_enabled = true;
  c.coverage_capture = -1;
  c.volume = 100;
  c.audio_freq = 32040;
  c.audio_channels = 2;
  c.audio_samples = 512;
  c.enable_gamepad1 = c.enable_gamepad2 = true;
  c.source_p1 = 1;
  c.source_p2 = 0;
  s_player_source_given[0] = s_player_source_given[1] = false;
  c.gamepad_deadzone = 3277;
  c.display_aspect = kDisplayAspect_4_3;
  c.skip_launcher = false;
  // Read here and nowhere else, so ConfigUseRewindDefaults has no effect on the settings after the
  // first ParseConfigFile.
  c.rewind_depth = s_rewind_default_depth;
  c.rewind_interval = s_rewind_default_interval;
  c.enable_snes9x_oracle = true;
}

void ParseConfigFile(const char* path) {
  if (!path) path = "config.ini";
  // Only before the first file: config.local.ini must not reset what
  // config.ini set.
  // The first file is config.ini itself (or the --config file): the writer
  // saves into it only what came from it.
  s_reading_config_ini = !s_defaults_applied;
  if (!s_defaults_applied) {
    ApplyDefaults();
    // Set even when the file then cannot be read, so a config.local.ini read next is still treated
    // as a second file and not as config.ini.
    s_defaults_applied = true;
  }
  if (!ParseOneConfigFile(path, 0)) {
    // Looked at again for the reason: a FIFO or a device there is said as one.
    FileReadOutcome how;
    const int fd = OpenRegularFileFd(path, &how);
    if (fd >= 0) close(fd);
    if (const char* refusal = FileReadRefusal(how))
      fprintf(stderr, "Warning: Unable to read config file %s: it %s\n", path, refusal);
    else
      fprintf(stderr, "Warning: Unable to read config file %s\n", path);
  }
  s_reading_config_ini = false;
  // Done after the whole file because the two keys may come in either order. The flag also lasts
  // across files: with Deadzone = 20 in config.ini and GamepadDeadzone = 5000 in config.local.ini,
  // the first call applies the 20 percent and the second ends with 5000.
  if (!s_deadzone_given && s_deadzone_percent >= 0)
    g_config.gamepad_deadzone = ConfigDeadzoneOfPercent(s_deadzone_percent);
  KeyMap_CompleteDefaults();
  GamepadMap_CompleteDefaults();
  // Must stay last: the writer takes its picture of g_config here and later compares with it.
  // Taken before the dead zone conversion, the converted value would look like a change made by
  // this run.
  ConfigWriterNoteLoaded();
}

static bool IsPadSetting(const char* key) {
  return StringEqualsNoCase(key, "EnableGamepad1") || StringEqualsNoCase(key, "EnableGamepad2") ||
         StringEqualsNoCase(key, "GamepadDeadzone");
}

// `header` is compared with the whole line, brackets included, and must fit `section`, for example
// "[Sound]" with kIniSection_Sound. No defaults are set, so a key since removed from the files
// keeps its current value. The writer is not told, so its picture of the loaded values stays that
// of the last ParseConfigFile.
void ReloadSection(const char* path, const char* header, int section, bool skip_pad_settings) {
  const char* paths[2] = {path ? path : "config.ini", "config.local.ini"};
  for (const char* p : paths) {
    char* text = ReadWholeIniText(p, nullptr);
    // A file that cannot be read is passed over, so config.local.ini may be absent.
    if (!text) continue;
    bool inside = false;
    char* cursor = text;
    while (char* line = NextLineStripComments(&cursor)) {
      if (line[0] == '[') {
        // Judged anew at each header, so a section that occurs twice in a file is applied both
        // times, in file order.
        inside = StringEqualsNoCase(line, header);
        continue;
      }
      if (!inside) continue;
      char* value = SplitKeyValue(line);
      if (!value) continue;
      if (skip_pad_settings && IsPadSetting(line)) continue;
      HandleIniConfig(section, line, value);
    }
    // A re-read Shader value points into this text.
    if (section == kIniSection_Graphics)
      KeepText(text);
    else
      free(text);
  }
}

void ConfigUseStateMenuDefaults() { s_state_menu_defaults = true; }
void ConfigUseInGameLauncherDefaults() { s_in_game_launcher_defaults = true; }

// Zero or a negative number leaves that default alone, so one of the two can be changed by itself.
void ConfigUseRewindDefaults(int depth, int interval) {
  if (depth > 0) s_rewind_default_depth = depth;
  if (interval > 0) s_rewind_default_interval = interval;
}

void ConfigEnableRewindKeys() { s_rewind_keys = true; }
bool ConfigKeyMapMigrated() { return s_keymap_migrated; }
bool ConfigDeadzoneMigrated() { return s_deadzone_migrated; }
bool ConfigHasPlayerSource(int player) {
  // The range test comes first and keeps other player numbers away from the two-entry array; they
  // simply get false.
  return player >= 0 && player < 2 && s_player_source_given[player];
}
bool ConfigStateMenuDefaults() { return s_state_menu_defaults; }
bool ConfigInGameLauncherDefaults() { return s_in_game_launcher_defaults; }
bool ConfigRewindKeysEnabled() { return s_rewind_keys; }
void ConfigNoteKeyMapMigrated() { s_keymap_migrated = true; }

void ConfigReset() {
  // Comes before the texts are freed below, so shader_path and memory_buffer are already null when
  // the memory they pointed into goes away.
  g_config = Config{};
  s_keymap_migrated = s_deadzone_migrated = s_deadzone_given = s_rewind_keys = false;
  s_deadzone_percent = -1;
  s_player_source_given[0] = s_player_source_given[1] = false;
  s_state_menu_defaults = s_in_game_launcher_defaults = false;
  // Makes the next ParseConfigFile set the defaults again and treat its file as config.ini.
  s_defaults_applied = false;
  s_reading_config_ini = false;
  s_skipped_lines = s_first_skipped_line = 0;
  s_first_skipped_file[0] = 0;
  ConfigWriterReset();
  s_rewind_default_depth = 60;
  s_rewind_default_interval = 6;
  while (KeptText* k = s_kept_texts) {
    // The head moves on before the node is freed, since the next pointer is inside the node.
    s_kept_texts = k->next;
    free(k->text);
    free(k);
  }
  KeyMap_Clear();
  GamepadMap_Clear();
}
