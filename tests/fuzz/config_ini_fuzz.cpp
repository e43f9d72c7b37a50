// config.ini: read, rewrite, read again, rewrite again. Each rewrite must keep
// every setting as it was read, and every line that is not a setting of the
// writer's own (comments, blank lines, headers, unknown keys and sections)
// byte for byte and in order. How the writer spells its own settings, and
// where it adds the ones the file lacked, may change.
// Input: config.ini, then, after a form feed, config.local.ini, and after
// another, other.ini beside them (which either may include).
#include "config_checks.h"

using namespace fuzz;

namespace {

std::string s_local;  // config.local.ini's path, empty when the input has none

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
  ConfigReset();
  return 0;
}
