// state.toml, the mods selection file: read, saved, read again into a fresh
// runtime. Every choice read (versions, switches the file set, option values,
// chosen files, shared files) comes back as it was.
#include <sstream>

#include "fuzz_util.h"
#include "mods/mod_runtime.h"

using namespace Velmora;

namespace {

// The choices as text. A feature's switch counts only where the first read
// found it set: one the file named without a switch is saved with the value
// it holds, so it reads back as set.
std::string choices(const Runtime& rt, const Runtime& first) {
  std::ostringstream o;
  for (const auto& [id, sel] : rt.selections) {
    o << "package " << id.size() << ":" << id << " version " << sel.version.size() << ":" << sel.version << "\n";
    for (const auto& [fid, f] : sel.features) {
      o << " feature " << fid.size() << ":" << fid;
      auto p = first.selections.find(id);
      bool was_set = p != first.selections.end() && p->second.features.count(fid) &&
                     p->second.features.at(fid).is_explicit;
      if (was_set) o << " enabled=" << f.enabled;
      o << "\n";
      for (const auto& [k, v] : f.values) o << "  value " << k.size() << ":" << k << "=" << v.size() << ":" << v << "\n";
      for (const auto& [k, v] : f.resources)
        if (!v.empty()) o << "  file " << k.size() << ":" << k << "=" << v.size() << ":" << v << "\n";
    }
  }
  for (const auto& [k, v] : rt.shared_resources) o << "shared " << k.size() << ":" << k << "=" << v.size() << ":" << v << "\n";
  return o.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::filesystem::path mods = fuzz::scratch() / "mods";
  std::error_code ignored;
  std::filesystem::create_directories(mods, ignored);
  fuzz::write_file(mods / "state.toml", data, size);
  Runtime& rt = state();
  rt = Runtime{};
  rt.mods_dir = mods;
  FUZZ_CHECK(read_state(rt));
  static Runtime s_first;
  s_first = rt;
  const std::string first = choices(rt, s_first);
  FUZZ_CHECK(save_state(rt));
  rt = Runtime{};
  rt.mods_dir = mods;
  FUZZ_CHECK(read_state(rt));
  const std::string second = choices(rt, s_first);
  if (second != first) fprintf(stderr, "state.toml: read\n%s\nread back after saving\n%s\n", first.c_str(), second.c_str());
  FUZZ_CHECK(second == first);
  rt = Runtime{};
  return 0;
}
