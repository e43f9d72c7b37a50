// manifest.toml: whatever the reader accepts holds the rules a package is
// checked against; whatever it refuses comes with a message and a line within
// the text.
#include <algorithm>
#include <string_view>

#include "fuzz_util.h"
#include "mods/manifest.h"

using namespace Velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 262144) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Package p;
  std::string error;
  // Starts at -1 so that a parser that never stores a line fails on both paths: a refusal needs 0
  // or more, an acceptance exactly 0.
  int line = -1;
  if (!parse_manifest_text(text, p, &error, &line)) {
    FUZZ_CHECK(!error.empty());
    FUZZ_CHECK(line >= 0 && (size_t)line <= (size_t)std::count(text.begin(), text.end(), '\n') + 1);
    return 0;
  }
  FUZZ_CHECK(line == 0);
  FUZZ_CHECK(p.format_version == 1);
  FUZZ_CHECK(valid_id(p.id));
  FUZZ_CHECK(valid_version(p.version));
  FUZZ_CHECK(!p.targets.empty() && !p.features.empty());
  for (const Target& t : p.targets) FUZZ_CHECK(!t.game_id.empty() && valid_sha256(t.rom_sha256));
  for (const Feature& f : p.features) {
    FUZZ_CHECK(valid_id(f.id));
    for (const std::string& id : f.plugins) FUZZ_CHECK(valid_id(id));
  }
  for (const Option& o : p.options) {
    FUZZ_CHECK(valid_id(o.id));
    FUZZ_CHECK(validate_option_value(o, o.default_value));
  }
  // This is a plain substring test, so a name such as "a..b" fails it as well as "../a".
  for (const PatchRow& pr : p.patches) FUZZ_CHECK(pr.file.find("..") == std::string::npos);
  for (const VariantRow& v : p.variants) {
    FUZZ_CHECK(valid_id(v.save_namespace));
    FUZZ_CHECK(v.boot_pokes.size() <= 8);
    // The entry must fit in 24 bits.
    FUZZ_CHECK(v.boot_entry <= 0xFFFFFF);
  }
  return 0;
}
