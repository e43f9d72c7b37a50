// config.ini: read, rewrite, read again, rewrite again. Each rewrite must keep
// every setting as it was read, and every line that is not a setting of the
// writer's own (comments, blank lines, headers, unknown keys and sections)
// byte for byte and in order. How the writer spells its own settings, and
// where it adds the ones the file lacked, may change.
#include "config_checks.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string path = (fuzz::scratch() / "config.ini").string();
  fuzz::write_file(path, data, size);
  ConfigReset();
  ParseConfigFile(path.c_str());
  SavedConfig first(g_config);
  as_written(&first.config);
  FUZZ_CHECK(first.config.volume >= 0 && first.config.volume <= 100);
  FUZZ_CHECK(first.config.source_p1 >= 0 && first.config.source_p1 <= 2);
  FUZZ_CHECK(first.config.source_p2 >= 0 && first.config.source_p2 <= 2);

  const std::string given((const char*)data, size);
  WriteConfigFile(path.c_str());
  const std::string written = fuzz::read_file(path);
  check_lines_kept(given, written);
  for (int pass = 0; pass < 2; pass++) {
    ConfigReset();
    ParseConfigFile(path.c_str());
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
