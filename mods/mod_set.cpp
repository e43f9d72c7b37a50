// Describing the effective mod set for netplay, checking a host's set against
// it and adopting the host's set.
#include "mods/mod_set.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/hash.h"
#include "mods/mod_runtime.h"

namespace Velmora {

namespace fs = std::filesystem;

namespace {

// Compares against six ASCII characters directly, so the result does not depend on the locale, and
// bytes above 0x7F are plain non-space even where char is signed (std::isspace must not be given a
// negative value).
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The result is a view into the caller's characters and must not outlive them. Text made up only
// of whitespace gives an empty view.
std::string_view trim_space(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The "id@version" form keys digest_cache and claim_cache and is what allow-list entries are
// matched against. forget_package_caches builds the same text by itself, so a change of format
// must be made in both places.
std::string package_key(const std::string& id, const std::string& version) { return id + "@" + version; }

// Folds ASCII letters only, which is enough for hex digests: "AB12" equals "ab12".
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Returns the full length even when the copy is cut, so a result of `size` or more tells the
// caller that text was lost. "abcdef" with size 4 stores "abc" and returns 6; a NULL buffer or
// size 0 only measures.
u32 copy_text(const std::string& text, char* buffer, u32 size) {
  if (buffer && size > 0) {
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return (u32)text.size();
}

// N is deduced from the array, so the limit follows the field's declaration. Bytes after the
// terminator are left alone; fill_row zeroes the row beforehand.
template <size_t N>
void copy_field(char (&field)[N], const std::string& text) {
  size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Whether the package folder holds regular files other than manifest.toml.
bool ships_only_manifests(const fs::path& root) {
  // True means that no other file was found. An error in opening or walking the folder gives
  // false, so a package that cannot be inspected loses its presentation claim.
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    std::error_code kind_ec;
    // Only the last path component is compared, so a manifest.toml in a subfolder passes too.
    if (fs::is_regular_file(it->path(), kind_ec) && it->path().filename() != "manifest.toml") return false;
  }
  // A failing increment turns the iterator into the end iterator and leaves the loop; without this
  // test a walk broken off halfway would count as complete.
  return !ec;
}

// The walk of the set texts: each selection entry in id order with its selected version.
template <typename Fn>
void walk_selected(Runtime& rt, Fn fn) {
  // The ids are copied first so that no iterator into rt.selections is held while selected_package
  // and fn run. adopt_set's callback switches features off during the walk.
  std::vector<std::string> ids;
  for (const auto& [id, sel] : rt.selections) ids.push_back(id);
  for (const std::string& id : ids) {
    Package* pkg = selected_package(rt, id);
    if (pkg) fn(*pkg);
  }
}

// The version a set line carries: the selection's (filled in with the
// selected version when the user named none), which may differ from the
// installed version the walk fell back to.
std::string selection_version(const Runtime& rt, const Package& pkg) {
  auto sel = rt.selections.find(pkg.id);
  return sel != rt.selections.end() && !sel->second.version.empty() ? sel->second.version : pkg.version;
}

// The order of the tests matters for cost: claim_admissible may walk the package folder and write
// to stderr, and cosmetic_allowed may pack and hash the package, so neither runs for disabled or
// engine-owned features.
bool is_exempt(const Package& pkg, const Feature& feature, bool enabled) {
  return enabled && !pkg.engine_owned && claim_admissible(pkg, feature) && cosmetic_allowed(pkg);
}

// The features that both peers must share: enabled and not exempt. Engine-owned packages
// contribute none. The pointers lead into pkg.features and are good only while that package stays
// unchanged in the catalog.
std::vector<const Feature*> effective_features(Runtime& rt, const Package& pkg) {
  std::vector<const Feature*> out;
  if (pkg.engine_owned) return out;
  for (const Feature& f : pkg.features) {
    bool enabled = feature_counts_enabled(rt, pkg, f);
    if (enabled && !is_exempt(pkg, f, enabled)) out.push_back(&f);
  }
  return out;
}

std::string effective_set_text(Runtime& rt) {
  std::string text;
  walk_selected(rt, [&](const Package& pkg) {
    for (const Feature* f : effective_features(rt, pkg)) {
      text += pkg.id + "@" + selection_version(rt, pkg) + "/" + f->id;
      std::vector<const Option*> options;
      for (const Option& o : pkg.options)
        if (o.feature == f->id) options.push_back(&o);
      // Sorting by id removes the order in which the package lists its options from the text.
      std::sort(options.begin(), options.end(), [](const Option* a, const Option* b) { return a->id < b->id; });
      for (const Option* o : options) text += " " + o->id + "=" + option_value(rt, pkg, *f, *o);
      text += "\n";
    }
  });
  return text.empty() ? "(none)\n" : text;
}

// options and tokens run in parallel: parse_set appends to both together, and adopt_set uses
// tokens[i] to name the option that failed at options[i].
struct SetLine {
  std::string package_id;
  std::string version;
  std::string feature_id;
  std::vector<std::pair<std::string, std::string>> options;  // id, value
  std::vector<std::string> tokens;                           // "id=value" as written
};

std::vector<SetLine> parse_set(std::string_view text) {
  std::vector<SetLine> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline empties the text here, which ends the loop; npos + 1 would
    // wrap to 0 and read the same line forever.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line == "(none)") continue;
    size_t at = line.find('@');
    if (at == std::string_view::npos) continue;
    size_t slash = line.find('/', at);
    if (slash == std::string_view::npos) continue;
    SetLine out;
    out.package_id = line.substr(0, at);
    out.version = line.substr(at + 1, slash - at - 1);
    size_t space = line.find(' ', slash);
    out.feature_id = line.substr(slash + 1, space == std::string_view::npos ? std::string_view::npos : space - slash - 1);
    std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    while (!rest.empty()) {
      while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
      size_t n = 0;
      while (n < rest.size() && !is_space(rest[n])) n++;
      std::string_view token = rest.substr(0, n);
      rest.remove_prefix(n);
      // Splits at the first '=', so a value may contain more of them: "a=b=c" gives id "a" and
      // value "b=c". Trailing whitespace yields an empty token, which is skipped below.
      size_t eq = token.find('=');
      if (token.empty() || eq == std::string_view::npos) continue;
      out.options.emplace_back(std::string(token.substr(0, eq)), std::string(token.substr(eq + 1)));
      out.tokens.emplace_back(token);
    }
    lines.push_back(std::move(out));
  }
  return lines;
}

// Tests for equal text first, and only then searches for the first reason why the host's set
// cannot be met here. kModSetDiffers covers both an unknown feature or option and a mere
// difference in selection; the message tells them apart.
int check_set(const char* host_set, std::string& message) {
  message.clear();
  if (!host_set) {
    message = "no set supplied";
    return kModSetDiffers;
  }
  char local[4096];
  u32 length = snes_mod_runtime_effective_set_c(local, sizeof(local));
  // The returned length excludes the terminator, so 4095 still fits and 4096 means the local text
  // was cut and must not be compared.
  if (length >= sizeof(local)) {
    message = "local mod set too large to compare";
    return kModSetTooLarge;
  }
  if (std::strcmp(host_set, local) == 0) return kModSetAgrees;
  Runtime& rt = state();
  for (const SetLine& line : parse_set(host_set)) {
    auto versions = rt.packages.find(line.package_id);
    if (versions == rt.packages.end() || versions->second.empty()) {
      message = "missing mod: " + line.package_id;
      return kModSetMissingPackage;
    }
    auto pkg = versions->second.find(line.version);
    // Looks among all installed versions, not just the selected one, since adopt_set can switch to
    // another installed version.
    if (pkg == versions->second.end()) {
      message = line.package_id + " needs version " + line.version;
      return kModSetMissingVersion;
    }
    if (!find_feature(pkg->second, line.feature_id)) {
      message = line.package_id + " has no feature " + line.feature_id;
      return kModSetDiffers;
    }
    for (const auto& [option_id, value] : line.options) {
      const Option* option = find_option(pkg->second, line.feature_id, option_id);
      if (!option) {
        message = line.package_id + " has no option " + option_id;
        return kModSetDiffers;
      }
      if (!validate_option_value(*option, value)) {
        message = option_id + "=" + value + " not available here";
        return kModSetDiffers;
      }
    }
  }
  // Reached when each host line could be met here, so what remains is a matter of selection: other
  // versions, other option values, or features enabled on one side only.
  message = "your selection differs; match the host's";
  return kModSetDiffers;
}

// Makes the local selection follow the host's set: check, switch off what counts, apply each host
// line, then save.
int adopt_set(const char* host_set, std::string& message) {
  if (!host_set) {
    message = "no set supplied";
    return kModSetDiffers;
  }
  char checked[96];
  int result = snes_mod_runtime_check_set_c(host_set, checked, sizeof(checked));
  message = checked;
  // Only kModSetDiffers goes on, because a differing selection is what adoption can change.
  // Agreement needs no work, and a missing package or version cannot be supplied here.
  if (result != kModSetDiffers) return result;

  Runtime& rt = state();
  // Clears the local simulation-affecting features first; otherwise one that the host does not
  // list would stay on and the sets would still differ. Engine-owned packages and exempt
  // presentation features keep their state, as they never appear in the set text.
  walk_selected(rt, [&](const Package& pkg) {
    if (pkg.engine_owned) return;
    for (const Feature& f : pkg.features) {
      if (claim_admissible(pkg, f) && cosmetic_allowed(pkg)) continue;
      provider_feature_enable(nullptr, pkg.id.c_str(), f.id.c_str(), 0);
    }
  });
  for (const SetLine& line : parse_set(host_set)) {
    auto versions = rt.packages.find(line.package_id);
    // The version is tested again because check_set stops at its first finding, so later lines may
    // not have been looked at. It is selected before the feature is enabled.
    if (versions != rt.packages.end() && versions->second.count(line.version))
      rt.selections[line.package_id].version = line.version;
    if (!provider_feature_enable(nullptr, line.package_id.c_str(), line.feature_id.c_str(), 1)) {
      message = "could not enable " + line.package_id + "/" + line.feature_id;
      return kModSetDiffers;
    }
    for (size_t i = 0; i < line.options.size(); i++) {
      const auto& [option_id, value] = line.options[i];
      if (!provider_feature_set_option(nullptr, line.package_id.c_str(), line.feature_id.c_str(), option_id.c_str(),
                                       value.c_str())) {
        message = "could not set " + line.tokens[i];
        return kModSetDiffers;
      }
    }
  }
  if (!save_state(rt)) {
    message = rt.last_error.empty() ? "could not save the adopted settings" : rt.last_error;
    return kModSetDiffers;
  }
  message.clear();
  return kModSetAgrees;
}

// `version` is the one the row names: the selection's for a plan row (as its
// set line), the installed one for an installed row.
bool fill_row(ModSetRow& row, const Package& pkg, const std::string& version, const std::string& features) {
  // The limits are the array sizes less the terminator. A cut id or version would name a different
  // package, so such a row is refused, while a name over 63 characters is left empty and a long
  // feature list is cut to 191.
  if (pkg.id.size() > 95 || version.size() > 31) return false;
  std::memset(&row, 0, sizeof(row));
  copy_field(row.package_id, pkg.id);
  copy_field(row.version, version);
  const std::string& name = pkg.name.empty() ? pkg.id : pkg.name;
  if (name.size() <= 63) copy_field(row.name, name);
  copy_field(row.features, features);
  return true;
}

}  // namespace

// Hashes the archive that zip_store_tree builds from the installed folder, so equal files give
// equal digests on both peers. Results are cached by id and version.
bool package_digest(const std::string& package_id, const std::string& version, std::string& digest) {
  Runtime& rt = state();
  std::string key = package_key(package_id, version);
  auto cached = rt.digest_cache.find(key);
  if (cached != rt.digest_cache.end()) {
    digest = cached->second;
    return !digest.empty();
  }
  // Stores an empty digest before the work starts, so that each failing return below leaves a
  // remembered failure and later calls do not pack again. forget_package_caches removes it.
  rt.digest_cache[key].clear();
  auto versions = rt.packages.find(package_id);
  if (versions == rt.packages.end()) return false;
  auto pkg = versions->second.find(version);
  if (pkg == versions->second.end()) return false;
  std::vector<u8> archive;
  if (!zip_store_tree(pkg->second.root, archive)) return false;
  digest = sha256_hex(archive.data(), archive.size());
  rt.digest_cache[key] = digest;
  return true;
}

// A presentation claim in the manifest is not enough by itself: each plugin it names must be
// registered here as a presentation plugin with an activate function, and the package may ship
// nothing but manifests. A feature without the claim is turned down silently.
bool claim_admissible(const Package& pkg, const Feature& feature) {
  if (!feature.presentation_only) return false;
  const auto& registry = registered_plugins();
  for (const std::string& plugin_id : feature.plugins) {
    auto it = registry.find(plugin_id);
    if (it == registry.end() || !it->second.activate || !it->second.presentation) {
      std::fprintf(stderr,
                   "mods: %s/%s claims presentation_only, but this build does not classify plugin '%s' as "
                   "presentation -- the claim is refused and the feature is treated as simulation-affecting\n",
                   pkg.id.c_str(), feature.id.c_str(), plugin_id.c_str());
      return false;
    }
  }
  Runtime& rt = state();
  std::string key = package_key(pkg.id, pkg.version);
  auto cached = rt.claim_cache.find(key);
  // The folder is walked once per package version; the assignment inside the expression both
  // stores and yields the answer. A refusal is still printed on each call.
  bool only_manifests = cached != rt.claim_cache.end() ? cached->second : (rt.claim_cache[key] = ships_only_manifests(pkg.root));
  if (!only_manifests) {
    std::fprintf(stderr, "mods: %s claims presentation_only but ships files beyond its manifest -- the claim is refused\n",
                 pkg.id.c_str());
    return false;
  }
  return true;
}

bool cosmetic_allowed(const Package& pkg) {
  Runtime& rt = state();
  if (rt.cosmetic_allowlist.empty() || pkg.id.empty() || pkg.version.empty()) return false;
  std::string key = package_key(pkg.id, pkg.version);
  std::string_view list = rt.cosmetic_allowlist;
  while (true) {
    size_t semi = list.find(';');
    std::string_view entry = trim_space(list.substr(0, semi));
    if (!entry.empty()) {
      size_t hash = entry.find('#');
      if (trim_space(entry.substr(0, hash)) == key) {
        if (hash == std::string_view::npos) return true;
        std::string digest;
        if (!package_digest(pkg.id, pkg.version, digest)) return false;
        std::string_view wanted = trim_space(entry.substr(hash + 1));
        // A digest that does not match moves on to the next entry, so one package version may be
        // listed several times with different digests.
        if (equal_ignoring_case(wanted, digest)) return true;
      }
    }
    if (semi == std::string_view::npos) return false;
    list.remove_prefix(semi + 1);
  }
}

}  // namespace Velmora

using namespace Velmora;

extern "C" {

void snes_mod_runtime_set_cosmetic_allow_c(const char* text) {
  Runtime& rt = state();
  std::string next = text ? text : "";
  // An unchanged list returns early, which keeps repeated calls from filling the log. No cache
  // needs clearing on a change, because cosmetic_allowed reads the list afresh each time.
  if (next == rt.cosmetic_allowlist) return;
  rt.cosmetic_allowlist = next;
  std::fprintf(stderr, "mods: cosmetic allowlist = %s\n", next.empty() ? "(nothing exempt)" : next.c_str());
}

u32 snes_mod_runtime_get_cosmetic_allow_c(char* buffer, u32 size) {
  return copy_text(state().cosmetic_allowlist, buffer, size);
}

// Unlike the text queries, this fails instead of cutting: a buffer without room for the digest and
// its terminator stays empty and the result is 0. A NULL buffer only asks whether a digest can be
// made.
int snes_mod_runtime_package_digest_c(const char* package_id, const char* version, char* buffer, u32 size) {
  if (buffer && size > 0) buffer[0] = '\0';
  Runtime& rt = state();
  if (!package_id || !rt.initialised) return 0;
  std::string wanted = version ? version : "";
  if (wanted.empty()) {
    const Package* pkg = selected_package(rt, package_id);
    if (!pkg) return 0;
    wanted = pkg->version;
  }
  std::string digest;
  if (!package_digest(package_id, wanted, digest)) return 0;
  if (!buffer) return 1;
  if (size < digest.size() + 1) return 0;
  copy_text(digest, buffer, size);
  return 1;
}

u32 snes_mod_runtime_effective_set_c(char* buffer, u32 size) {
  Runtime& rt = state();
  // Before initialisation the answer is the same text as for an empty set.
  return copy_text(rt.initialised ? effective_set_text(rt) : "(none)\n", buffer, size);
}

u32 snes_mod_runtime_exempted_packages_c(char* buffer, u32 size) {
  Runtime& rt = state();
  std::string text;
  if (rt.initialised) {
    walk_selected(rt, [&](const Package& pkg) {
      for (const Feature& f : pkg.features) {
        bool enabled = feature_counts_enabled(rt, pkg, f);
        // Engine-owned packages are listed as soon as a feature is enabled, since they stay out of
        // the set without needing the allow-list.
        if (!(pkg.engine_owned ? enabled : is_exempt(pkg, f, enabled))) continue;
        std::string digest;
        package_digest(pkg.id, pkg.version, digest);
        text += pkg.id + "@" + pkg.version + "#" + digest + "\n";
        // One line per package is enough, as the digest covers all of its files.
        break;
      }
    });
  }
  return copy_text(text, buffer, size);
}

// Lists enabled features whose claim holds but which the allow-list does not cover. They still
// count in the effective set until the host allows them.
u32 snes_mod_runtime_unapproved_cosmetics_c(char* buffer, u32 size) {
  Runtime& rt = state();
  std::string text;
  if (rt.initialised) {
    walk_selected(rt, [&](const Package& pkg) {
      for (const Feature& f : pkg.features) {
        if (!feature_counts_enabled(rt, pkg, f) || !claim_admissible(pkg, f) || cosmetic_allowed(pkg)) continue;
        text += pkg.id + "@" + selection_version(rt, pkg) + "/" + f.id + "\n";
      }
    });
  }
  return copy_text(text, buffer, size);
}

int snes_mod_runtime_check_set_c(const char* host_set, char* message, u32 size) {
  std::string text;
  int result = check_set(host_set, text);
  copy_text(text, message, size);
  return result;
}

int snes_mod_runtime_adopt_set_c(const char* host_set, char* message, u32 size) {
  std::string text;
  int result = adopt_set(host_set, text);
  copy_text(text, message, size);
  return result;
}

int snes_mod_runtime_plan_rows_c(ModSetRow* rows, int capacity) {
  Runtime& rt = state();
  if (!rows || capacity < 1 || !rt.initialised) return 0;
  int count = 0;
  walk_selected(rt, [&](const Package& pkg) {
    // walk_selected cannot be stopped early, so once the array is full the remaining calls return
    // at once.
    if (count >= capacity) return;
    std::string features;
    for (const Feature* f : effective_features(rt, pkg)) features += (features.empty() ? "" : ",") + f->id;
    // A package without effective features gets no row. When fill_row refuses, count stays put and
    // the next package uses the same slot.
    if (!features.empty() && fill_row(rows[count], pkg, selection_version(rt, pkg), features)) count++;
  });
  return count;
}

// Gives a row to each installed version, selected or not, with an empty feature list; engine-owned
// packages are left out.
int snes_mod_runtime_installed_rows_c(ModSetRow* rows, int capacity) {
  Runtime& rt = state();
  if (!rows || capacity < 1 || !rt.initialised) return 0;
  int count = 0;
  for (const auto& [id, versions] : rt.packages) {
    for (const auto& [version, pkg] : versions) {
      if (count >= capacity) return count;
      if (!pkg.engine_owned && fill_row(rows[count], pkg, version, "")) count++;
    }
  }
  return count;
}

}  // extern "C"
