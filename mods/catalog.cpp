// The runtime record, start-up and the scan of installed packages.
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

#include "mods/mod_runtime.h"

namespace Velmora {

namespace fs = std::filesystem;

namespace {

// Keeps the message in the runtime as well as in the caller's string, so it can still be read when
// the caller passed null. The false result lets callers return it directly.
bool fail(Runtime& rt, std::string* error, std::string message) {
  rt.last_error = std::move(message);
  if (error) *error = rt.last_error;
  return false;
}

// Writes only to the caller's string and leaves rt.last_error alone; mod_runtime_initialize passes
// that very string as the target.
bool scan_fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// Builds the engine's own package in memory, without a folder or manifest. It targets whatever
// game is current, so it is built anew in each scan.
Package coverage_package(const Target& target) {
  Package p;
  p.engine_owned = true;
  p.format_version = 1;
  p.id = kCoveragePackageId;
  p.version = "1.0.0";
  p.name = "Developer diagnostics";
  p.author = "velmora";
  p.description = "Local diagnostics shared by every SNES game.";
  p.targets.push_back(target);
  Feature f;
  f.id = "capture";
  f.name = "Coverage Capture";
  f.group = "Developer";
  f.description =
      "Record interpreted code and AOT candidates to local files. Checkpoints are saved automatically during play "
      "and on exit.";
  p.features.push_back(std::move(f));
  return p;
}

// Folders of `dir` (links followed), in the listing's order.
bool list_folders(const fs::path& dir, std::vector<fs::path>& out, std::error_code& ec) {
  out.clear();
  fs::directory_iterator it(dir, ec), end;
  if (ec) return false;
  // On an error increment turns the iterator into the end iterator, so the loop stops and the
  // final check of ec reports a listing that broke off.
  for (; it != end; it.increment(ec)) {
    // A separate error code keeps one unreadable entry from looking like a failed listing; that
    // entry is just left out.
    std::error_code kind_ec;
    if (fs::is_directory(it->path(), kind_ec)) out.push_back(it->path());
  }
  return !ec;
}

}  // namespace

// The one runtime of the process, built on first use. Callers share it by reference, and
// mod_runtime_initialize resets it in place.
Runtime& state() {
  static std::unique_ptr<Runtime> s_runtime = std::make_unique<Runtime>();
  return *s_runtime;
}

bool scan(Runtime& rt, std::string* error) {
  // Clearing the map ends the life of each Package, so pointers from selected_package and the
  // find_ functions must not be kept across a scan.
  rt.packages.clear();
  // Folders may have changed under any key since the digests and claims were taken.
  rt.digest_cache.clear();
  rt.claim_cache.clear();
  fs::path packages_dir = rt.mods_dir / "packages";
  std::error_code ec;
  fs::create_directories(packages_dir, ec);
  if (ec) return scan_fail(error, "cannot create mods directory: " + ec.message());

  // One package that cannot be read is left out and named; the others, and
  // the user's selection of the one left out, stay as they are.
  rt.scan_findings.clear();
  auto skip = [&](const fs::path& path, int line, std::string message) {
    rt.scan_findings.push_back(ScanFinding{path, line, std::move(message)});
    std::fprintf(stderr, "mods: package skipped: %s\n", scan_finding_text(rt.scan_findings.back()).c_str());
  };
  std::vector<fs::path> package_dirs, version_dirs;
  // Failing to list the top folder fails the whole scan, whereas failing on one package's folder
  // below only skips that package.
  if (!list_folders(packages_dir, package_dirs, ec)) return scan_fail(error, "cannot scan mods directory: " + ec.message());
  for (const fs::path& package_dir : package_dirs) {
    if (!list_folders(package_dir, version_dirs, ec)) {
      skip(package_dir, 0, "cannot scan mods directory: " + ec.message());
      continue;
    }
    for (const fs::path& version_dir : version_dirs) {
      fs::path manifest = version_dir / "manifest.toml";
      std::error_code file_ec;
      // A version folder without a manifest is passed over silently and leaves no finding.
      if (!fs::is_regular_file(manifest, file_ec)) continue;
      Package pkg;
      std::string message;
      int line = 0;
      if (!read_manifest(manifest, pkg, &message, &line)) {
        skip(manifest, line, message);
        continue;
      }
      // The layout is packages/id/version/manifest.toml, and both names must match exactly: a
      // manifest with version 1.2.0 in a folder named 1.2 is skipped. This also keeps two folders
      // from claiming the same key in the map.
      if (pkg.id != package_dir.filename().string() || pkg.version != version_dir.filename().string()) {
        skip(manifest, 0, "package directory does not match manifest");
        continue;
      }
      // The id is reserved, since the built-in package is stored under it after the loop.
      if (pkg.id == kCoveragePackageId) {
        skip(manifest, 0, "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.");
        continue;
      }
      pkg.root = version_dir;
      std::string id = pkg.id, version = pkg.version;
      rt.packages[id][version] = std::move(pkg);
    }
  }
  // Added after the folders are read, so the catalogue holds this package even when nothing is
  // installed. A scan that fails earlier returns without it.
  Package coverage = coverage_package(rt.target);
  rt.packages[coverage.id][coverage.version] = std::move(coverage);
  return true;
}

std::string scan_finding_text(const ScanFinding& finding) {
  std::string text = finding.path.string();
  if (finding.line > 0) text += ":" + std::to_string(finding.line);
  return text + ": " + finding.message;
}

bool mod_runtime_initialize(const fs::path& mods_dir, const std::string& game_id, const std::string& rom_sha256,
                            std::string* error) {
  Runtime& rt = state();
  // The target and the folder are filled in again right after the reset, because scan reads both.
  rt = Runtime{};  // everything, the cosmetic allow-list included, starts afresh
  rt.mods_dir = mods_dir;
  rt.target.game_id = game_id;
  rt.target.rom_sha256 = rom_sha256;
  if (game_id.empty() || !valid_sha256(rom_sha256)) return fail(rt, error, "invalid SNES mod target identity");
  // The scan writes its message straight into last_error, so on failure it only has to be copied
  // to the caller. Skipped packages are not failures; they stay listed in scan_findings.
  if (!scan(rt, &rt.last_error)) {
    if (error) *error = rt.last_error;
    return false;
  }
  if (!read_state(rt)) return fail(rt, error, "cannot read mod state");
  rt.validation = validate(rt);
  publish_variants(rt);
  // Set last, after the steps above have succeeded; mod_runtime_commit does no work until it is
  // set.
  rt.initialised = true;
  rt.last_error.clear();
  return true;
}

// Null for an unknown id or one without versions. A selected version that is not installed falls
// back to the last one in the map's order, and the stored selection is left untouched, so it
// applies again once that version returns.
Package* selected_package(Runtime& rt, const std::string& package_id) {
  auto it = rt.packages.find(package_id);
  if (it == rt.packages.end() || it->second.empty()) return nullptr;
  auto sel = rt.selections.find(package_id);
  if (sel != rt.selections.end() && !sel->second.version.empty()) {
    auto v = it->second.find(sel->second.version);
    if (v != it->second.end()) return &v->second;
  }
  return &it->second.rbegin()->second;
}

const Feature* find_feature(const Package& package, const std::string& feature_id) {
  for (const Feature& f : package.features)
    if (f.id == feature_id) return &f;
  return nullptr;
}

// Both ids are compared, so two features of one package may each have an option of the same name.
// The pointer leads into the package and lives as long as it does.
const Option* find_option(const Package& package, const std::string& feature_id, const std::string& option_id) {
  for (const Option& o : package.options)
    if (o.feature == feature_id && o.id == option_id) return &o;
  return nullptr;
}

const Resource* find_resource(const Package& package, const std::string& feature_id, const std::string& resource_id) {
  for (const Resource& r : package.resources)
    if (r.feature == feature_id && r.id == resource_id) return &r;
  return nullptr;
}

// Creates the package's and the feature's entry when they are missing and fixes an empty version
// to that of the given package. Even a caller that only wants to look therefore changes the
// selections.
FeatureSelection& feature_selection(Runtime& rt, const Package& package, const std::string& feature_id) {
  PackageSelection& sel = rt.selections[package.id];
  if (sel.version.empty()) sel.version = package.version;
  return sel.features[feature_id];
}

std::string option_value(Runtime& rt, const Package& package, const Feature& feature, const Option& option) {
  FeatureSelection& fs = feature_selection(rt, package, feature.id);
  // A stored value wins even when it is empty; the default applies only when no value is stored.
  // The lookup goes through feature_selection and so may add a selection entry.
  auto it = fs.values.find(option.id);
  return it != fs.values.end() ? it->second : option.default_value;
}

}  // namespace Velmora
