// config.ini: read, rewrite, read again, rewrite again. Each rewrite must keep
// every setting as it was read, and every line that is not a setting of the
// writer's own (comments, blank lines, headers, unknown keys and sections)
// byte for byte and in order. How the writer spells its own settings, and
// where it adds the ones the file lacked, may change. Then a run changes a
// few settings (as a volume or fullscreen change in the game does) and
// rewrites the file whole or only the changes: the next read takes the
// changed values (unless config.local.ini sets them) and every other as
// before, however includes set them.
// Input: config.ini, then, after a form feed, config.local.ini, and after
// another, other.ini beside them (which either may include).
#include "config_checks.h"

using namespace fuzz;

namespace {

std::string s_local;  // config.local.ini's path, empty when the input has none

// Whether `word` is in `text` as the reader sees it (NUL bytes dropped), in any case.
bool contains_no_case(const std::string& text, const char* word) {
  std::string a, b = word;
  for (char ch : text)
    if (ch) a += (char)tolower((unsigned char)ch);
  for (char& ch : b) ch = (char)tolower((unsigned char)ch);
  return a.find(b) != std::string::npos;
}

// The settings a run may change, with the key config.local.ini would set
// each by.
struct Change {
  const char* field;
  const char* key;
  void (*apply)(Config* c, uint32_t value);
};
const Change kChanges[] = {
    {"volume", "Volume", [](Config* c, uint32_t v) { c->volume = (int)(v % 101); }},
    {"fullscreen", "Fullscreen", [](Config* c, uint32_t v) { c->fullscreen = (u8)(v % 3); }},
    {"widescreen", "Widescreen", [](Config* c, uint32_t) { c->widescreen = !c->widescreen; }},
    {"window_scale", "WindowScale", [](Config* c, uint32_t v) { c->window_scale = (u8)(1 + v % 8); }},
    {"shader_path", "Shader", [](Config* c, uint32_t) { c->shader_path = "changed.glsl"; }},
    {"player_name", "PlayerName", [](Config* c, uint32_t) { snprintf(c->player_name, sizeof c->player_name, "Eve"); }},
};

// Reads the files as the start-up does: config.ini, then config.local.ini over it.
void read_config(const std::string& path) {
  ConfigReset();
  ParseConfigFile(path.c_str());
  if (!s_local.empty()) ParseConfigFile(s_local.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string parts[3];
  size_t part = 0;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\f' && part < 2) part++;
    else parts[part] += (char)data[i];
  }
  const std::string path = (fuzz::scratch() / "config.ini").string();
  const std::string local = (fuzz::scratch() / "config.local.ini").string();
  const std::string other = (fuzz::scratch() / "other.ini").string();
  std::remove(local.c_str());
  std::remove(other.c_str());
  fuzz::write_file(path, parts[0].data(), parts[0].size());
  s_local = part >= 1 ? fuzz::write_file(local, parts[1].data(), parts[1].size()) : "";
  if (part >= 2) fuzz::write_file(other, parts[2].data(), parts[2].size());
  read_config(path);
  SavedConfig first(g_config);
  as_written(&first.config);
  FUZZ_CHECK(first.config.volume >= 0 && first.config.volume <= 100);
  FUZZ_CHECK(first.config.source_p1 >= 0 && first.config.source_p1 <= 2);
  FUZZ_CHECK(first.config.source_p2 >= 0 && first.config.source_p2 <= 2);

  const std::string given = parts[0];
  WriteConfigFile(path.c_str());
  const std::string written = fuzz::read_file(path);
  check_lines_kept(given, written);
  for (int pass = 0; pass < 2; pass++) {
    read_config(path);
    Config again = g_config;
    as_written(&again);
    const char* differs = first_difference(first.config, again);
    if (differs) fprintf(stderr, "config.ini: %s reads back otherwise after rewrite %d\n", differs, pass + 1);
    FUZZ_CHECK(differs == nullptr);
    if (pass == 0) {
      // A second rewrite, with nothing changed, keeps what the first one wrote.
      WriteConfigFile(path.c_str());
      check_lines_kept(written, fuzz::read_file(path));
    }
  }

  // A run that changes some settings. Which ones, and to what, follows from
  // the input's bytes.
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  read_config(path);
  SavedConfig before(g_config);
  std::set<std::string> local_keys;  // changed, but config.local.ini may set them
  for (size_t i = 0; i < sizeof kChanges / sizeof kChanges[0]; i++) {
    if (!(h >> i & 1)) continue;
    kChanges[i].apply(&g_config, h >> 8);
    kChanges[i].apply(&before.config, h >> 8);
    // config.local.ini, read last, has the last word on a key it sets.
    if (part >= 1 && (contains_no_case(parts[1], kChanges[i].key) || parts[1].find("!include") != std::string::npos))
      local_keys.insert(kChanges[i].field);
  }
  const bool whole = h >> 7 & 1;
  const std::string unchanged_text = fuzz::read_file(path);
  if (whole)
    WriteConfigFile(path.c_str());
  else
    WriteConfigFileChanges(path.c_str());
  check_lines_kept(unchanged_text, fuzz::read_file(path));
  as_written(&before.config);
  read_config(path);
  Config after = g_config;
  as_written(&after);
  // Every setting reads as the run left it, whatever includes set it.
  const char* differs = first_difference(before.config, after, local_keys);
  if (differs)
    fprintf(stderr, "config.ini: %s reads back otherwise after a %s rewrite of a change; the file is now:\n%s\n",
            differs, whole ? "whole" : "changes-only", fuzz::read_file(path).c_str());
  FUZZ_CHECK(differs == nullptr);
  ConfigReset();
  return 0;
}
