// state.toml: the user's selection between runs. Written whole through a
// temporary file put in place by the file layer; read back leniently at
// start-up.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <iterator>
#include <sstream>
#include <system_error>

#include "base/text_escape.h"
#include "base/ini_text.h"
#include "mods/mod_runtime.h"
#include "platform/fs.h"

namespace Velmora {

namespace fs = std::filesystem;

namespace {

// Sets the short message for the caller; save_state puts the path and system reason in
// state_write_problem separately.
bool fail(Runtime& rt, std::string message) {
  rt.last_error = std::move(message);
  return false;
}

// save_state compares this text with the file byte for byte, so the output must depend on nothing
// but the selection. Packages come before features and resources so that read_state already knows
// the recorded versions when it meets them.
void write_layout(std::ostream& out, const Runtime& rt, const std::map<std::string, PackageSelection>& recorded) {
  out << "format_version = 1\n";
  for (const auto& [key, path] : rt.shared_resources)
    out << "\n[[shared_resource]]\nid = " << quote_toml(key) << "\npath = " << quote_toml(path) << "\n";
  for (const auto& [package_id, sel] : recorded)
    out << "\n[[package]]\nid = " << quote_toml(package_id) << "\nversion = " << quote_toml(sel.version) << "\n";
  for (const auto& [package_id, sel] : recorded) {
    for (const auto& [feature_id, fsel] : sel.features) {
      out << "\n[[feature]]\npackage_id = " << quote_toml(package_id) << "\nid = " << quote_toml(feature_id)
          << "\nenabled = " << (fsel.enabled ? "true" : "false") << "\n";
      // This table carries no ids of its own. read_state files its values under the ids left by
      // the [[feature]] above, so no other table may be written between the two.
      if (!fsel.values.empty()) {
        out << "\n[feature.values]\n";
        for (const auto& [option_id, value] : fsel.values) out << option_id << " = " << quote_toml(value) << "\n";
      }
      for (const auto& [resource_id, path] : fsel.resources) {
        // An empty path need not be stored: resource_path gives an empty string for a missing
        // entry too.
        if (path.empty()) continue;
        out << "\n[[resource]]\npackage_id = " << quote_toml(package_id) << "\nfeature_id = " << quote_toml(feature_id)
            << "\nid = " << quote_toml(resource_id) << "\npath = " << quote_toml(path) << "\n";
      }
    }
  }
}

// Whether the file holds exactly this text.
bool same_file_text(const fs::path& path, const std::string& text) {
  // A missing or unreadable file counts as different, which sends save_state on to write it. Sizes
  // are compared first so that memcmp stays within both buffers.
  size_t size = 0;
  u8* have = ReadWholeFile(path.string().c_str(), &size);
  if (!have) return false;
  const bool same = size == text.size() && memcmp(have, text.data(), size) == 0;
  free(have);
  return same;
}

// The table the reader is in, which decides what a key such as "id" or "path" means. Keys before
// the first known header fall under kNone and are ignored.
enum class Section { kNone, kPackage, kFeature, kValues, kResource, kShared };

}  // namespace

// Characters without an escape from text_escape_common are copied unchanged, and an empty text
// still gives a pair of quotes.
std::string quote_toml(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const char* escape = text_escape_common(c);
    if (escape) out += escape;
    else out += c;
  }
  out += '"';
  return out;
}

bool save_state(Runtime& rt) {
  // During a temporary selection rt.selections holds the passing choices, so the saved ones are
  // the base. Working on a copy keeps the merge below out of both live maps.
  std::map<std::string, PackageSelection> recorded = rt.temporary ? rt.saved_selections : rt.selections;
  // Each feature's resources are replaced whole, not merged, so a path removed meanwhile goes from
  // the file too. Packages and features absent from the saved selection are created by the lookup.
  if (rt.temporary) {
    // Files chosen during a temporary selection are kept; its switches and values are not.
    for (const auto& [package_id, sel] : rt.selections)
      for (const auto& [feature_id, fsel] : sel.features) recorded[package_id].features[feature_id].resources = fsel.resources;
  }
  std::ostringstream layout;
  write_layout(layout, rt, recorded);
  const std::string text = layout.str();
  const fs::path final_path = rt.mods_dir / "state.toml";
  // Cleared before the comparison, so that the early success also wipes the text of an earlier
  // failure.
  rt.state_write_problem.clear();
  // A selection already on disk is not written again: a start that changed
  // nothing needs no free space and no write access.
  if (same_file_text(final_path, text)) return true;
  std::error_code ec;
  // The error is not examined here: without the folder, opening the file below fails and is
  // reported there.
  fs::create_directories(rt.mods_dir, ec);
  // As every settings file: through a link at the name, a temporary file
  // made afresh (nothing planted at its name is followed or written into),
  // and only this write's own file put in place.
  PlatformAtomicFile file;
  // A refusal brings its own reason and is reported against the final name; other failures use
  // errno and the temporary name. Either name can still be empty if opening stopped early, hence
  // the fallbacks. errno is copied first because building strings may change it.
  if (!OpenWholeFileReplacing(&file, final_path.c_str())) {
    const int err = errno;
    if (file.refused)
      rt.state_write_problem = std::string(file.final_path[0] ? file.final_path : final_path.c_str()) + ": " +
                               file.refused;
    else
      rt.state_write_problem =
          std::string(file.temp_path[0] ? file.temp_path : (final_path.string() + ".tmp").c_str()) + ": " +
          strerror(err);
    return fail(rt, "cannot write mod state");
  }
  // A short fwrite need not set errno. Starting from 0 keeps a stale error out of the message and
  // selects the general text instead.
  errno = 0;
  if (fwrite(text.data(), 1, text.size(), file.file) != text.size()) {
    const int err = errno;
    rt.state_write_problem = std::string(file.temp_path) + ": " + (err ? strerror(err) : "the write failed");
    platform_atomic_abort(&file);
    return fail(rt, "cannot finish writing mod state");
  }
  // fwrite may only have filled a buffer, so a full disk can first show up here; success is not
  // reported before the commit.
  if (platform_atomic_commit(&file)) return true;
  const int err = errno;
  const std::string reason = err ? strerror(err) : "the system refused it";
  const std::string step = file.failed_step ? file.failed_step : "";
  // The failed step decides which name to blame: putting the file in place concerns the final
  // path, anything earlier the temporary one, unless file.device is set. A null step became ""
  // above and takes the second route.
  if (step == "rename" || step == "publish") {
    rt.state_write_problem = std::string(file.final_path) + ": " + reason;
    return fail(rt, "cannot publish mod state: " + reason);
  }
  rt.state_write_problem = std::string(file.device ? file.final_path : file.temp_path) + ": " + reason;
  return fail(rt, "cannot finish writing mod state");
}

// A missing file is a normal first start and returns true; a directory or an unreadable file
// returns false. Entries are added to what rt already holds, and a line that does not parse is
// skipped without giving up the rest.
bool read_state(Runtime& rt) {
  fs::path path = rt.mods_dir / "state.toml";
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link goes on to the read instead of
  // passing for a missing file.
  if (!fs::exists(fs::symlink_status(path, ec))) return true;
  if (fs::is_directory(path, ec)) return false;
  size_t size = 0;
  u8* bytes = ReadWholeFile(path.string().c_str(), &size);
  if (!bytes) {
    // stat and fprintf may overwrite errno, so the read's own error is kept and restored for the
    // caller.
    const int err = errno;
    struct stat st;
    if (stat(path.string().c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      fprintf(stderr, "mods: %s is not a regular file; the mod choices in it are not read\n", path.string().c_str());
    errno = err;
    return false;
  }
  std::istringstream in(std::string((const char*)bytes, size));
  free(bytes);

  Section section = Section::kNone;
  std::string package_id, feature_id, resource_id;
  std::string raw;
  while (std::getline(in, raw)) {
    std::string_view line = trim(strip_comment(raw));
    if (line.empty()) continue;
    if (line == "[[package]]" || line == "[[feature]]" || line == "[[resource]]") {
      section = line == "[[package]]" ? Section::kPackage : line == "[[feature]]" ? Section::kFeature : Section::kResource;
      // Without this, a table lacking its package_id would be filed under the previous table's
      // package.
      package_id.clear();
      feature_id.clear();
      resource_id.clear();
      continue;
    }
    if (line == "[feature.values]") {
      // Only the section changes; package_id and feature_id must survive from the [[feature]]
      // above.
      section = Section::kValues;
      continue;
    }
    if (line == "[[shared_resource]]") {
      section = Section::kShared;
      resource_id.clear();
      continue;
    }
    // Splitting at the first "=" leaves later ones to the value: path = "/a=b" gives the key path
    // and the value "/a=b".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(trim(line.substr(0, eq)));
    std::string_view value_text = trim(line.substr(eq + 1));
    std::string value;
    // Handled before parse_string because the value is a bare true or false. Both ids must already
    // have been read, or the line is dropped. is_explicit stops feature_counts_enabled from
    // putting the package default back.
    if (section == Section::kFeature && key == "enabled") {
      bool on = false;
      if (!parse_bool(value_text, on) || package_id.empty() || feature_id.empty()) continue;
      FeatureSelection& fsel = rt.selections[package_id].features[feature_id];
      fsel.enabled = on;
      fsel.is_explicit = true;
      continue;
    }
    if (!parse_string(value_text, value)) continue;
    switch (section) {
      case Section::kNone: break;
      case Section::kPackage:
        if (key == "id") {
          package_id = value;
          // The lookup alone creates the entry, so a package is recorded even if no version line
          // follows.
          rt.selections[package_id];
        } else if (key == "version" && !package_id.empty()) {
          rt.selections[package_id].version = value;
        }
        break;
      case Section::kFeature:
      case Section::kResource:
        if (key == "package_id") {
          package_id = value;
          rt.selections[package_id];
        } else if ((section == Section::kFeature && key == "id") ||
                   (section == Section::kResource && key == "feature_id")) {
          feature_id = value;
          if (!package_id.empty()) rt.selections[package_id].features[feature_id];
        } else if (section == Section::kResource && key == "id") {
          resource_id = value;
          // A resource without a feature_id goes to the first feature of the selected version that
          // declares it, which needs the package loaded and its package_id already read.
          // write_layout puts feature_id before id, so files it wrote with a non-empty feature id
          // skip this search.
          if (!package_id.empty() && feature_id.empty()) {
            if (const Package* pkg = selected_package(rt, package_id)) {
              for (const Feature& f : pkg->features) {
                if (!find_resource(*pkg, f.id, resource_id)) continue;
                feature_id = f.id;
                rt.selections[package_id].features[feature_id];
                break;
              }
            }
          }
          // Creates the entry with an empty path; until a path line follows it reads as not
          // selected.
          if (!package_id.empty() && !feature_id.empty())
            rt.selections[package_id].features[feature_id].resources[resource_id];
        } else if (section == Section::kResource && key == "path" && !package_id.empty() && !feature_id.empty() &&
                   !resource_id.empty()) {
          rt.selections[package_id].features[feature_id].resources[resource_id] = value;
        }
        break;
      case Section::kValues:
        // Here the key itself is the option id, so any name is accepted.
        if (!package_id.empty() && !feature_id.empty()) rt.selections[package_id].features[feature_id].values[key] = value;
        break;
      case Section::kShared:
        // resource_id holds the shared key in this section, and a path that comes before its id is
        // dropped.
        if (key == "id") resource_id = value;
        else if (key == "path" && !resource_id.empty()) rt.shared_resources[resource_id] = value;
        break;
    }
  }
  return true;
}

}  // namespace Velmora
