// The commit that turns the current selection into the plan for the coming
// run: ROM check, validation gate, state file, MSU-1 pack, variants.
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <system_error>

#include "base/hash.h"
#include "base/ini_text.h"
#include "mods/mod_runtime.h"

namespace Velmora {

namespace fs = std::filesystem;

namespace {

// 256 MiB, or 268,435,456 bytes. Files are read whole into memory, so this bounds the allocation,
// also for the ROM that sha256_file reads.
constexpr u64 kMaxReadSize = 256ull << 20;

bool fail(Runtime& rt, std::string* error, std::string message) {
  rt.last_error = std::move(message);
  if (error) *error = rt.last_error;
  return false;
}

bool set_error(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

bool read_file(const fs::path& path, std::vector<u8>& data, std::string* error) {
  FileReadOutcome how;
  FILE* in = OpenRegularFile(path.string().c_str(), "rb", &how, kMaxReadSize);
  // The size limit is tested first to give it its own wording; then a refusal with a stated
  // reason, and last a plain failure to open.
  if (!in && how.error == EFBIG) return set_error(error, "archive is too large");
  if (!in && FileReadRefusal(how))
    return set_error(error, "cannot open " + path.string() + ": it " + FileReadRefusal(how));
  if (!in) return set_error(error, "cannot open " + path.string());
  const size_t size = (size_t)how.size_reported;
  data.resize(size);
  // The size comes from the open, so a file that has shrunk since then gives a short read and
  // fails. An empty file reads 0 of 0 bytes and succeeds.
  const bool whole = fread(data.data(), 1, size, in) == size;
  fclose(in);
  if (!whole) return set_error(error, "cannot read " + path.string());
  return true;
}

bool sha256_file(const fs::path& path, std::string& hex, std::string* error) {
  std::vector<u8> data;
  if (!read_file(path, data, error)) return false;
  // A 512-byte copier header in front of a SNES ROM is left out of the digest, so headered and
  // plain copies of a game match. A file of 524,800 bytes is 16 * 32,768 + 512, so hashing starts
  // at byte 512; one of 524,288 bytes is hashed whole.
  size_t skip = data.size() >= 512 && data.size() % 32768 == 512 ? 512 : 0;
  hex = sha256_hex(data.data() + skip, data.size() - skip);
  return true;
}

bool mod_runtime_commit(const std::string& rom_path, std::string* error) {
  Runtime& rt = state();
  // Without a started mod runtime there is nothing to commit, and this counts as success so that
  // it does not hold up the run.
  if (!rt.initialised) return true;
  // An empty path skips the ROM check only; the steps after it still run.
  if (!rom_path.empty()) {
    std::string digest, message;
    if (!sha256_file(rom_path, digest, &message)) return fail(rt, error, message);
    if (digest != rt.target.rom_sha256)
      return fail(rt, error, "The selected ROM does not match this mod catalog target.");
  }
  // Validated afresh, because the selection may have changed since the last result. Nothing is
  // saved or planned while conflicts remain.
  rt.validation = validate(rt);
  if (!rt.validation.ok) return fail(rt, error, "Resolve the highlighted mod conflicts before Play.");
  // A selection that cannot be saved (a folder the user cannot write, a full
  // disk) still holds for this run; only the next start loses it.
  rt.state_notice = save_state(rt) ? "" : rt.state_write_problem;
  rt.plan = rt.validation;

  std::string pack;
  for (auto& [package_id, versions] : rt.packages) {
    const Package* pkg = selected_package(rt, package_id);
    if (!pkg) continue;
    for (const Feature& feature : pkg->features) {
      if (!feature_counts_enabled(rt, *pkg, feature)) continue;
      for (const Resource& r : pkg->resources) {
        if (r.feature != feature.id || r.identity != kMsu1PackIdentity) continue;
        std::string path = resource_path(rt, *pkg, feature, r), status;
        // Each MSU-1 pack of an enabled feature has to pass this check, though only the first
        // non-empty path is used. One bad file therefore stops the commit even when another pack
        // was already found.
        if (!validate_resource_file(r, path, &status)) return fail(rt, error, status);
        if (pack.empty()) pack = path;
      }
    }
  }
  if (!pack.empty()) {
    // The pack is handed on through the environment of this process, replacing an earlier value.
    // With no pack the variable is removed, so a pack from a previous commit does not linger after
    // its feature is switched off.
    if (setenv("VELMORA_MSU1", pack.c_str(), 1) != 0) return fail(rt, error, "cannot set MSU-1 resource environment");
  } else if (unsetenv("VELMORA_MSU1") != 0) {
    return fail(rt, error, "cannot clear MSU-1 resource environment");
  }
  // Reached only when each earlier step has succeeded, so a failed commit publishes no variants.
  publish_variants(rt);
  rt.last_error.clear();
  return true;
}

}  // namespace Velmora
