// Files and folders a feature needs from the user: where the chosen path is
// kept (per feature or shared under a key), how it is checked, and the
// host's questions about installed packages.
#include <cstring>
#include <system_error>

#include "mods/mod_runtime.h"

namespace Velmora {

namespace fs = std::filesystem;

namespace {

// The digest stands only for the file as it was at this size and time. Entries are keyed by the
// path text, so two spellings of one file are hashed separately, while a changed file overwrites
// its own entry.
struct HashMemo {
  u64 size = 0;
  fs::file_time_type mtime;
  std::string digest;
};

// Verified ROMs are checked on every drawn launcher frame: hash a file again
// only when its path, size or modification time changed.
std::map<std::string, HashMemo>& memo() {
  static std::map<std::string, HashMemo> m;
  return m;
}

// Lets a check set its text and return in one statement; status may be null when only the verdict
// matters.
bool result(std::string* status, const char* text, bool ok) {
  if (status) *status = text;
  return ok;
}

// Null means no entry at all, while a pointer to an empty string means an entry without a path, so
// callers test both. The pointer leads into fsel.resources and must not outlive that entry.
const std::string* find_path(const FeatureSelection& fsel, const std::string& resource_id) {
  auto it = fsel.resources.find(resource_id);
  return it != fsel.resources.end() ? &it->second : nullptr;
}

}  // namespace

// A resource without a shared key reads only its own feature's entry. With one, the shared table
// is asked first, then the selected version of each package is scanned for the first non-empty
// path under the same key.
std::string resource_path(Runtime& rt, const Package& package, const Feature& feature, const Resource& resource) {
  if (!resource.shared_key.empty()) {
    auto hit = rt.shared_resources.find(resource.shared_key);
    // A hit ends the search even when its path is empty, so the scan below runs only for a key the
    // table has never held.
    if (hit != rt.shared_resources.end()) return hit->second;
    for (auto& [package_id, versions] : rt.packages) {
      const Package* pkg = selected_package(rt, package_id);
      if (!pkg) continue;
      for (const Resource& r : pkg->resources) {
        if (r.shared_key != resource.shared_key) continue;
        const std::string* path = find_path(feature_selection(rt, *pkg, r.feature), r.id);
        if (path && !path->empty()) {
          // The path found is promoted to the shared table. If one feature holds "/roms/a.sfc"
          // under key "base", a second feature asking for "base" gets that path, later calls stop
          // at the table, and the next save writes it as a [[shared_resource]].
          std::string found = *path;
          rt.shared_resources[resource.shared_key] = found;
          return found;
        }
      }
    }
    return std::string();
  }
  const std::string* path = find_path(feature_selection(rt, package, feature.id), resource.id);
  return path ? *path : std::string();
}

// Checks run from cheap to costly: presence, kind, size, then hash. An optional resource passes
// with no path, but once a path is set it is checked as strictly as a required one.
bool validate_resource_file(const Resource& resource, const std::string& path, std::string* status) {
  bool folder = resource_is_directory(resource);
  if (path.empty()) {
    if (!resource.required) return result(status, "Not selected", true);
    return result(status, folder ? "Required: select a folder" : "Required: select a file", false);
  }
  std::error_code ec;
  if (folder) {
    if (!fs::is_directory(path, ec)) return result(status, "Folder not found", false);
    return result(status, "Selected", true);
  }
  if (!fs::is_regular_file(path, ec)) return result(status, "File not found", false);
  if (resource.size != 0) {
    u64 size = fs::file_size(path, ec);
    if (ec || size != (u64)resource.size) return result(status, "File size does not match", false);
  }
  if (!resource.normalized_sha256.empty()) {
    u64 size = fs::file_size(path, ec);
    // The limit is 64 MiB (67108864 bytes), and a file of exactly that size still passes. It
    // bounds how much is hashed when the resource declares no size of its own.
    if (ec || size > 0x4000000) return result(status, "ROM size is invalid", false);
    fs::file_time_type mtime = fs::last_write_time(path, ec);
    if (ec) return result(status, "Cannot read ROM", false);
    auto it = memo().find(path);
    std::string digest;
    // Size and time were read before hashing, so a change to either while the hash runs makes the
    // next call miss here and hash again.
    if (it != memo().end() && it->second.size == size && it->second.mtime == mtime) {
      digest = it->second.digest;
    } else {
      // A failed read stores nothing, so the next call tries again.
      if (!sha256_file(path, digest)) return result(status, "Cannot read ROM", false);
      memo()[path] = HashMemo{size, mtime, digest};
    }
    if (digest != resource.normalized_sha256)
      return result(status, "Wrong ROM: select the original supported version", false);
    return result(status, "ROM verified", true);
  }
  if (!resource.normalized_sha1.empty()) return result(status, "Selected; identity verified at launch", true);
  return result(status, "Selected", true);
}

}  // namespace Velmora

using namespace Velmora;

// Returns -1 for an unknown package, 0 when it is installed but not in this version, and 1 when it
// is. Without a version, any installed one gives 1. The name is filled in for 0 as well.
extern "C" int snes_mod_runtime_have_package_c(const char* package_id, const char* version, char* name,
                                               int name_size) {
  if (name && name_size > 0) name[0] = '\0';
  if (!package_id) return -1;
  Runtime& rt = state();
  auto it = rt.packages.find(package_id);
  if (it == rt.packages.end() || it->second.empty()) return -1;
  if (name && name_size > 0) {
    const Package& first = it->second.begin()->second;
    const std::string& shown = first.name.empty() ? first.id : first.name;
    size_t n = shown.size() < (size_t)name_size - 1 ? shown.size() : (size_t)name_size - 1;
    std::memcpy(name, shown.data(), n);
    name[n] = '\0';
  }
  if (!version || !*version) return 1;
  return it->second.count(version) ? 1 : 0;
}

// Counts features, not files: one lacking three files adds 1. Disabled features are included, and
// the count stays complete when the buffer is null or too short for the list.
extern "C" int snes_mod_runtime_missing_files_c(const char* package_id, char* buffer, unsigned buffer_size) {
  if (buffer && buffer_size > 0) buffer[0] = '\0';
  if (!package_id) return 0;
  Runtime& rt = state();
  const Package* pkg = selected_package(rt, package_id);
  if (!pkg) return 0;
  int count = 0;
  size_t used = 0;
  for (const Feature& f : pkg->features) {
    bool missing = false;
    for (const Resource& r : pkg->resources)
      if (r.feature == f.id && r.required && !validate_resource_file(r, resource_path(rt, *pkg, f, r))) missing = true;
    if (!missing) continue;
    count++;
    if (!buffer || buffer_size == 0) continue;
    // Room for a comma, the id and the terminator. With 7 bytes, "ab" needs 3 and leaves used at
    // 2; "cde" then needs 5, and 2 + 5 = 7 just fits "ab,cde". With 6 bytes "cde" is left out,
    // though a shorter id after it may still fit.
    size_t need = (used ? 1 : 0) + f.id.size() + 1;
    if (used + need > buffer_size) continue;
    if (used) buffer[used++] = ',';
    std::memcpy(buffer + used, f.id.data(), f.id.size());
    used += f.id.size();
    buffer[used] = '\0';
  }
  return count;
}

extern "C" int snes_mod_runtime_package_root_c(const char* package_id, const char* version, char* buffer,
                                               int buffer_size) {
  if (buffer && buffer_size > 0) buffer[0] = '\0';
  if (!buffer || buffer_size <= 0 || !package_id) return 0;
  Runtime& rt = state();
  if (!rt.initialised) return 0;
  const Package* pkg = nullptr;
  if (version && *version) {
    auto it = rt.packages.find(package_id);
    if (it == rt.packages.end()) return 0;
    auto v = it->second.find(version);
    if (v == it->second.end()) return 0;
    pkg = &v->second;
  } else {
    pkg = selected_package(rt, package_id);
  }
  if (!pkg) return 0;
  std::string root = pkg->root.string();
  // A path is never cut: a 15-character root needs 16 bytes, and with fewer the buffer stays empty
  // and the result is 0.
  if (root.size() + 1 > (size_t)buffer_size) return 0;
  std::memcpy(buffer, root.c_str(), root.size() + 1);
  return 1;
}
