// ".velpak" mod packages: the canonical stored archive a package folder packs
// into (same files, same bytes, same digest), and the reader that checks an
// archive, expands it into a staging folder and publishes it as an installed
// version. DEFLATE entries are inflated with zlib.
#include "mods/package_archive.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/hash.h"
#include "mods/mod_runtime.h"
#include "mods/zip_reader.h"

namespace Velmora {

namespace fs = std::filesystem;

namespace {

// 256 MiB. zip_store_tree applies it to the output so far plus the next file, which keeps the
// sizes and offsets well within their 32-bit fields.
constexpr u64 kSizeLimit = 268435456;
// Also keeps the file count within the 16-bit fields of the ZIP end record.
constexpr size_t kMaxFiles = 4096;
constexpr const char* kEngineOwnedRefusal =
    "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.";

// Returns false so that callers can report and leave in one statement; a NULL error drops the
// message.
bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// Low byte first, as ZIP requires; bits above the lower 16 are dropped, which put32 relies on
// being masked or shifted beforehand.
void put16(std::vector<u8>& out, u32 value) {
  out.push_back((u8)value);
  out.push_back((u8)(value >> 8));
}

// Ticks of a monotonic clock, used to give temporary names in the mods folder a fresh ending.
std::string clock_suffix() {
  return std::to_string((u64)std::chrono::steady_clock::now().time_since_epoch().count());
}

// Whether `target` (canonical) lies inside `root` (canonical) or is it.
bool inside(const fs::path& root, const fs::path& target) {
  // Compares whole path components, so "/mods/ab" is not taken to be inside "/mods/a", as a plain
  // text prefix test would have it.
  auto r = root.begin(), t = target.begin();
  for (; r != root.end(); ++r, ++t)
    if (t == target.end() || *r != *t) return false;
  return true;
}

// Deletes the staging folder on every early return of install_archive. The path stays empty until
// mkdir has succeeded, so a folder that this install did not create is never removed.
struct StagingGuard {
  fs::path path;
  bool keep = false;
  ~StagingGuard() {
    if (keep || path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Puts the staging folder in place of packages/<id>/<version>. An old version
// is moved aside first and only deleted once the new one is in place.
bool publish(const fs::path& mods_dir, const fs::path& staging, const fs::path& destination, bool replace,
             const std::string& id, const std::string& version, std::string& error) {
  std::error_code ec;
  fs::path aside;
  // symlink_status looks at the entry itself, so a link whose target is gone still counts as
  // occupying the place.
  if (fs::exists(fs::symlink_status(destination, ec))) {
    if (!replace) return fail(&error, id + " " + version + " is already installed");
    aside = mods_dir / (".replaced-" + clock_suffix());
    fs::rename(destination, aside, ec);
    if (ec) return fail(&error, "cannot replace the installed package: " + ec.message());
  }
  fs::create_directories(destination.parent_path(), ec);
  if (!ec) fs::rename(staging, destination, ec);
  if (ec) {
    // The message is built before the old version is moved back, and the restore has its own error
    // code, so the caller learns why publishing failed and not how the restore went.
    std::string message = "cannot publish installed package: " + ec.message();
    std::error_code restore_ec;
    if (!aside.empty()) fs::rename(aside, destination, restore_ec);
    return fail(&error, message);
  }
  // The new version is already in place, so a failure to delete the old one does not fail the
  // install.
  if (!aside.empty()) fs::remove_all(aside, ec);
  return true;
}

}  // namespace

// Writes the low half first, so the whole value is little-endian: 0x12345678 becomes 78 56 34 12.
void put32(std::vector<u8>& bytes, u32 value) {
  put16(bytes, value & 0xFFFF);
  put16(bytes, value >> 16);
}

// Packs a folder so that its bytes depend only on file names and contents: sorted, uncompressed,
// with zero times and attributes. package_digest and the export both hash this output, so any
// change to the layout changes every digest peers compare. On failure `out` may hold a partial
// archive.
bool zip_store_tree(const fs::path& folder, std::vector<u8>& out, std::string* error) {
  out.clear();
  std::vector<fs::path> files;
  std::error_code ec;
  fs::path root = fs::weakly_canonical(folder, ec);
  if (ec) root = folder;
  ec.clear();
  fs::recursive_directory_iterator it(folder, ec), end;
  if (!ec) {
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      std::error_code entry_ec;
      if (it->is_symlink(entry_ec)) {
        // A link may only bring in a file of the package itself.
        fs::path target = fs::weakly_canonical(it->path(), entry_ec);
        if (entry_ec || !inside(root, target)) continue;
      }
      if (fs::is_regular_file(it->path(), entry_ec)) files.push_back(it->path());
    }
    // A walk that breaks off must fail; packing the files found so far would give a valid-looking
    // archive with a wrong digest.
    if (ec) return fail(error, "cannot walk the package: " + ec.message());
  }
  if (files.empty()) return fail(error, "package directory is empty");
  if (files.size() > kMaxFiles) return fail(error, "package has too many files");

  // What the central directory repeats about each file; offset is where its local header starts.
  struct Stored {
    std::string name;
    u32 crc = 0;
    u32 size = 0;
    u32 offset = 0;
  };
  std::vector<std::pair<fs::path, fs::path>> ordered;  // relative, full
  for (const fs::path& file : files) ordered.emplace_back(file.lexically_relative(folder), file);
  // Directory iteration has no defined order, so without sorting the same folder could give
  // different digests on two machines.
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<Stored> stored;
  for (const auto& [relative, file] : ordered) {
    std::string name = relative.generic_string();
    std::replace(name.begin(), name.end(), '\\', '/');
    if (relative.empty() || name.empty()) return fail(error, "cannot relativize " + file.string());
    if (!safe_archive_name(name)) return fail(error, "unsafe path in package: " + name);
    std::vector<u8> bytes;
    if (!read_file(file, bytes, error)) return false;
    // Added in 64 bits so that the sum cannot wrap before it is compared.
    if ((u64)out.size() + bytes.size() > kSizeLimit) return fail(error, "package exceeds the archive size limit");
    // The offset is taken before the header is appended. A first file "a" of 3 bytes starts at 0
    // and takes 30 header bytes, 1 for the name and 3 of data, so the next one starts at 34.
    Stored s{name, crc32_compute(bytes.data(), bytes.size()), (u32)bytes.size(), (u32)out.size()};
    put32(out, kZipLocalSignature);
    // Version 20 stands for ZIP 2.0. The zeros that follow are flags, method (stored), time and
    // date; real timestamps would make the digest differ between copies.
    put16(out, 20);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put32(out, s.crc);
    // Compressed and uncompressed size are equal because entries are stored.
    put32(out, s.size);
    put32(out, s.size);
    put16(out, (u32)name.size());
    put16(out, 0);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), bytes.begin(), bytes.end());
    stored.push_back(std::move(s));
  }
  u32 directory_offset = (u32)out.size();
  for (const Stored& s : stored) {
    put32(out, kZipCentralSignature);
    put16(out, 20);
    put16(out, 20);
    for (int i = 0; i < 3; i++) put16(out, 0);  // flags, method, time
    put16(out, 0);                              // date
    put32(out, s.crc);
    put32(out, s.size);
    put32(out, s.size);
    put16(out, (u32)s.name.size());
    for (int i = 0; i < 4; i++) put16(out, 0);  // extra, comment, disk, internal attributes
    // External attributes stay zero, so file permissions do not affect the digest.
    put32(out, 0);
    put32(out, s.offset);
    out.insert(out.end(), s.name.begin(), s.name.end());
  }
  // Must be computed before the end record is appended, or its bytes would count as part of the
  // directory.
  u32 directory_size = (u32)out.size() - directory_offset;
  put32(out, kZipEndSignature);
  put16(out, 0);
  put16(out, 0);
  // Written twice: the entries on this disk and the entries in total, which are the same in a
  // single-part archive.
  put16(out, (u32)stored.size());
  put16(out, (u32)stored.size());
  put32(out, directory_size);
  put32(out, directory_offset);
  put16(out, 0);
  return true;
}

// Checks the archive's directory, expands into a staging folder, reads the manifest there and only
// then renames the folder into place, so a refused archive never shows up under packages.
// package_id and version are set only on success.
bool install_archive(const fs::path& archive, std::string& package_id, std::string& version, std::string& error,
                     bool replace) {
  if (archive.extension() != ".velpak") return fail(&error, "SNES mod archives must use the .velpak extension");
  std::vector<u8> data;
  if (!read_file(archive, data, &error)) return false;
  ZipDirectory directory;
  if (!zip_read_directory(data.data(), data.size(), ZipReadPolicy{}, directory, error)) return false;
  bool has_manifest = false;
  // Tested before anything is created on disk; a manifest.toml in a subfolder does not count.
  for (const ZipEntry& e : directory.entries)
    if (e.name == "manifest.toml" && !e.directory) has_manifest = true;
  if (!has_manifest) return fail(&error, "archive has no root manifest.toml");

  Runtime& rt = state();
  std::error_code ec;
  fs::create_directories(rt.mods_dir, ec);
  StagingGuard staging;
  // Staging lies inside the mods folder so that publish can normally move it with a rename, which
  // does not work across file systems.
  fs::path staging_path = rt.mods_dir / (".staging-" + clock_suffix());
  // mkdir refuses an existing name, so a link placed there in advance is never followed.
  if (::mkdir(staging_path.c_str(), 0755) != 0)
    return fail(&error, "cannot create staging directory: " + std::error_code(errno, std::generic_category()).message());
  staging.path = staging_path;

  if (!zip_expand_all(data.data(), data.size(), directory, ZipReadPolicy{}, staging_path, error)) return false;

  Package pkg;
  // The id and version come from the manifest inside the archive, not from the archive's file
  // name.
  if (!read_manifest(staging_path / "manifest.toml", pkg, &error)) return false;
  if (pkg.id == kCoveragePackageId) return fail(&error, kEngineOwnedRefusal);
  if (!valid_id(pkg.id) || !valid_version(pkg.version))
    return fail(&error, "package version is not a single folder name: " + pkg.version);
  fs::path destination = rt.mods_dir / "packages" / pkg.id / pkg.version;
  // Normalising shows where the path really leads. A version "a/b" would have the parent
  // packages/<id>/a and ".." would leave the id folder, so both are refused.
  if (destination.lexically_normal().parent_path() != (rt.mods_dir / "packages" / pkg.id).lexically_normal())
    return fail(&error, "package version is not a single folder name: " + pkg.version);
  if (!publish(rt.mods_dir, staging_path, destination, replace, pkg.id, pkg.version, error)) return false;
  // The folder now lives at its destination, so the guard has nothing left to delete.
  staging.keep = true;
  // A replaced version keeps its key, so the cached digest and claim would otherwise go on
  // describing the old files.
  forget_package_caches(rt, pkg.id, pkg.version);
  package_id = pkg.id;
  version = pkg.version;
  return true;
}

void forget_package_caches(Runtime& rt, const std::string& package_id, const std::string& version) {
  std::string key = package_id + "@" + version;
  rt.digest_cache.erase(key);
  rt.claim_cache.erase(key);
}

}  // namespace Velmora

using namespace Velmora;

namespace {

// NULL or zero-sized buffers are skipped, so the exported functions can pass on optional outputs
// unchecked.
void copy_text(char* buffer, u32 size, const std::string& text) {
  if (!buffer || size == 0) return;
  size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Clears both outputs, so a caller that ignores the result does not find an old pointer or size in
// them.
int export_fail(void** data, u32* size, char* error, u32 error_size, const std::string& message) {
  if (data) *data = nullptr;
  if (size) *size = 0;
  copy_text(error, error_size, message);
  return 0;
}


}  // namespace

// Hands out a malloc block that the caller must release with snes_mod_runtime_free_blob_c. The
// version must match an installed one exactly; there is no fallback to the selected version.
extern "C" int snes_mod_runtime_export_package_c(const char* package_id, const char* version, void** data, u32* size,
                                                 char* digest, u32 digest_size, char* error, u32 error_size) {
  if (digest && digest_size > 0) digest[0] = '\0';
  if (error && error_size > 0) error[0] = '\0';
  if (!package_id || !version || !data || !size) return export_fail(data, size, error, error_size, "bad arguments");
  Runtime& rt = state();
  if (!rt.initialised) return export_fail(data, size, error, error_size, "mod runtime is not initialized");
  auto pkg = rt.packages.find(package_id);
  if (pkg == rt.packages.end() || pkg->second.empty())
    return export_fail(data, size, error, error_size, std::string("not installed: ") + package_id);
  auto ver = pkg->second.find(version);
  if (ver == pkg->second.end())
    return export_fail(data, size, error, error_size,
                       std::string(package_id) + " is not installed at version " + version);
  std::vector<u8> bytes;
  std::string message;
  if (!zip_store_tree(ver->second.root, bytes, &message))
    return export_fail(data, size, error, error_size, message.empty() ? "could not pack the package" : message);
  if (digest) {
    // A SHA-256 digest is 64 hex characters plus the terminator. The test comes before the
    // allocation, so this return has no block to free.
    if (digest_size < 65) return export_fail(data, size, error, error_size, "digest buffer too small");
    copy_text(digest, digest_size, sha256_hex(bytes.data(), bytes.size()));
  }
  // Asking for at least one byte keeps a NULL answer to a zero-byte request from being taken for
  // lack of memory.
  void* block = std::malloc(std::max<size_t>(bytes.size(), 1));
  if (!block) return export_fail(data, size, error, error_size, "out of memory packing the package");
  std::memcpy(block, bytes.data(), bytes.size());
  *data = block;
  *size = (u32)bytes.size();
  return 1;
}

// Installs a package received from a peer: the digest is checked in memory first, then the bytes
// go through a temporary file to install_archive, the catalog is read again and the new version
// becomes the selected one.
extern "C" int snes_mod_runtime_install_blob_c(const void* data, u32 size, const char* expected_sha256,
                                               char* package_id, u32 package_id_size, char* version,
                                               u32 version_size, char* error, u32 error_size) {
  copy_text(package_id, package_id_size, "");
  copy_text(version, version_size, "");
  copy_text(error, error_size, "");
  auto refuse = [&](const std::string& message) {
    copy_text(error, error_size, message);
    return 0;
  };
  if (!data || size == 0) return refuse("nothing was received");
  if (!expected_sha256 || !*expected_sha256) return refuse("refusing to install without a digest to check against");
  Runtime& rt = state();
  if (!rt.initialised) return refuse("mod runtime is not initialized");
  std::string expected = expected_sha256;
  // The comparison below is exact, so an expected digest in capitals is lowered first.
  for (char& c : expected)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  if (sha256_hex(static_cast<const u8*>(data), size) != expected)
    return refuse("the package that arrived is not the one the host sent (digest mismatch); nothing was installed");

  std::error_code ec;
  fs::create_directories(rt.mods_dir, ec);
  // install_archive accepts only paths ending in ".velpak", so the temporary file needs that
  // extension.
  fs::path incoming = rt.mods_dir / (".incoming-" + clock_suffix() + ".velpak");
  if (!write_new_file(incoming, static_cast<const u8*>(data), size)) return refuse("cannot write the incoming package");
  std::string id, ver, message;
  // Passes replace as true: an installed version with the same number but other files gives way to
  // the host's copy.
  bool installed = install_archive(incoming, id, ver, message, true);
  // Runs before the result is looked at, so the temporary file goes away after a failed install
  // too.
  fs::remove(incoming, ec);
  if (!installed) return refuse(message.empty() ? "the package could not be installed" : message);

  message.clear();
  // rt.packages still describes the folder before the install. If the scan fails, the files stay
  // installed but the version is not selected.
  if (!scan(rt, &message)) {
    rt.last_error = message.empty() ? "installed, but the mod catalog could not be re-read" : message;
    return refuse(rt.last_error);
  }
  // Creates the selection entry when the package had none.
  rt.selections[id].version = ver;
  refresh_validation();
  copy_text(package_id, package_id_size, id);
  copy_text(version, version_size, ver);
  return 1;
}

// Frees with the same C library that allocated the export, so the host need not share its
// allocator; NULL is allowed, as for free.
extern "C" void snes_mod_runtime_free_blob_c(void* data) { std::free(data); }
