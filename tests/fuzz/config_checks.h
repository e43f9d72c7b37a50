// Checks shared by the fuzz targets that rewrite config.ini: the settings a
// read leaves in Config compared field by field, and the lines a rewrite
// must keep.
#pragma once
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/ini_text.h"
#include "fuzz_util.h"
#include "host/config/config.h"

namespace fuzz {


// A text setting as an INI value can hold it: a value cut to its field may
// end in blanks, which no line can carry.
inline bool same_text(const char* a, const char* b) {
  size_t n = strlen(a), m = strlen(b);
  while (n && (a[n - 1] == ' ' || a[n - 1] == '\t')) n--;
  while (m && (b[m - 1] == ' ' || b[m - 1] == '\t')) m--;
  return n == m && memcmp(a, b, n) == 0;
}

// The name of the first setting that differs, or null; the fields named in
// `skip` are not compared.
inline const char* first_difference(const Config& a, const Config& b, const std::set<std::string>& skip = {}) {
#define FIELD(f)                                                                     \
  if (!skip.count(#f) && !(a.f == b.f)) {                                            \
    fprintf(stderr, "config.ini: %s was %lld, is %lld\n", #f, (long long)a.f, (long long)b.f); \
    return #f;                                                                       \
  }
#define TEXT(f) \
  if (!skip.count(#f) && !same_text(a.f, b.f)) return #f;
  FIELD(window_width) FIELD(window_height) FIELD(new_renderer) FIELD(ignore_aspect_ratio) FIELD(display_aspect)
  FIELD(fullscreen) FIELD(window_scale) FIELD(enable_audio) FIELD(linear_filtering) FIELD(output_method)
  FIELD(audio_freq) FIELD(audio_channels) FIELD(audio_samples) FIELD(autosave) FIELD(no_sprite_limits)
  FIELD(widescreen) FIELD(display_perf_in_title) FIELD(disable_frame_delay) FIELD(skip_launcher)
  FIELD(expose_coverage_mod) FIELD(coverage_capture) TEXT(player_name) TEXT(rewind_gesture) TEXT(launcher_gesture)
  FIELD(frame_blend) FIELD(vsync) FIELD(rewind_enabled) FIELD(rewind_depth) FIELD(rewind_interval) FIELD(run_ahead)
  TEXT(renderer) FIELD(volume) FIELD(enable_gamepad1) FIELD(enable_gamepad2) FIELD(source_p1) FIELD(source_p2)
  FIELD(gamepad_deadzone)
#undef FIELD
#undef TEXT
  if (skip.count("shader_path")) return nullptr;
  if ((a.shader_path == nullptr) != (b.shader_path == nullptr)) return "shader_path";
  if (a.shader_path && strcmp(a.shader_path, b.shader_path) != 0) return "shader_path";
  return nullptr;
}

// The lines of a file as the writer splits them: at LF, a CR before it dropped.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    size_t len = end - pos;
    while (len && text[pos + len - 1] == '\r') len--;  // CRs ending a line are its line end
    lines.push_back(text.substr(pos, len));
    pos = end + 1;
  }
  return lines;
}

// Whether a line sets, or is a commented-out "# Key = value" of, a key the
// writer saves (in whichever of its sections), or one of the [Sound] keys it
// drops. Such lines are the writer's to change; the section is not asked, as
// a reader's view of a header may differ from the writer's.
inline bool writers_line(const std::string& raw) {
  std::string line;
  for (char ch : raw)
    if (ch) line += ch;  // NUL bytes are not seen by the reader
  const char* p = line.c_str();
  while (*p == ' ' || *p == '\t') p++;
  if (*p == '#') p++;
  while (*p == ' ' || *p == '\t') p++;
  size_t n = strcspn(p, " \t=");
  if (n == 0) return false;
  std::string key(p, n);
  bool commented;
  if (!IniLineSetsKey(line.c_str(), key.c_str(), &commented)) return false;
  if (StringEqualsNoCase(key.c_str(), "Msu1Enabled") || StringEqualsNoCase(key.c_str(), "Msu1Dir")) return true;
  static const int kWriterSections[] = {kIniSection_Graphics, kIniSection_Sound,  kIniSection_General,
                                        kIniSection_GamepadMap, kIniSection_Netplay, kIniSection_Controller,
                                        kIniSection_Rewind,   kIniSection_KeyMap};
  for (int section : kWriterSections)
    if (ConfigWriterRowOf(section, key.c_str()) >= 0) return true;
  return false;
}

// Every line of `before` that is not the writer's is in `after`, in order.
inline void check_lines_kept(const std::string& before, const std::string& after) {
  std::vector<std::string> out = lines_of(after);
  size_t at = 0;
  for (const std::string& line : lines_of(before)) {
    if (writers_line(line)) continue;
    while (at < out.size() && out[at] != line) at++;
    if (at == out.size()) fprintf(stderr, "config.ini: the line '%s' is lost by a rewrite\n", line.c_str());
    FUZZ_CHECK(at < out.size());
    at++;
  }
}

// A player's input source as the host takes it: the file's, or when the file
// names none, the one its EnableGamepad switch gives.
inline void take_effective_sources(Config* c) {
  if (!ConfigHasPlayerSource(0)) c->source_p1 = c->enable_gamepad1 ? 2 : 1;
  if (!ConfigHasPlayerSource(1)) c->source_p2 = c->enable_gamepad2 ? 2 : 0;
}

// The settings as the writer saves them: each player's effective source, and
// what a setting left unset stands for (a scale of 0 as 3, no renderer as
// "auto").
inline void as_written(Config* c) {
  take_effective_sources(c);
  if (c->window_scale == 0) c->window_scale = 3;
  if (!c->renderer[0]) snprintf(c->renderer, sizeof c->renderer, "auto");
}

// A copy that keeps its own shader text (g_config's points into the file text
// that the next read frees).
struct SavedConfig {
  Config config;
  std::string shader;
  bool has_shader;
  explicit SavedConfig(const Config& c) : config(c), shader(c.shader_path ? c.shader_path : ""),
                                          has_shader(c.shader_path != nullptr) {
    config.shader_path = has_shader ? shader.c_str() : nullptr;
    config.memory_buffer = nullptr;
  }
};


}  // namespace fuzz
