// The launcher's mods page over the runtime: the provider table, its records
// and edits, and the temporary selection a host may take and give back.
#include <cstring>
#include <system_error>

#include "mods/launcher_mod_provider.h"
#include "mods/mod_runtime.h"
#include "runtime/core/bridge/tier2.h"

namespace Velmora {

namespace fs = std::filesystem;

namespace {

// N is taken from the array itself, so the limit follows the record's declaration without being
// passed. With char version[32], N is 32 and at most 31 bytes are copied, which leaves index 31
// for the terminator. The cut counts bytes, so a long UTF-8 text may end in the middle of a
// character.
template <size_t N>
void copy_field(char (&field)[N], const std::string& text) {
  // Compared against N - 1 before copying, so field[n] stays inside the array even for the longest
  // text.
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// A successful edit re-validates and clears the error text.
int edited() {
  // Validation runs before the text is cleared, so whatever it may leave in last_error does not
  // outlive a successful edit.
  refresh_validation();
  state().last_error.clear();
  return 1;
}

// The counterpart of edited(): it leaves its text for provider_error and returns the 0 that a
// failed call answers with, so callers can write return refuse(...).
int refuse(const char* message) {
  state().last_error = message;
  return 0;
}

// Either condition is enough: a capture that is switched on stays in the package list even when it
// is not exposed.
bool capture_visible() { return tier2_capture_exposed() != 0 || tier2_capture_enabled() != 0; }

// The list behind both the package count and the package index. It is built anew on each call, so
// an index means the same package only as long as no edit, scan or change of capture visibility
// comes between the count and the get.
std::vector<Package*> visible_packages(Runtime& rt) {
  std::vector<Package*> out;
  for (auto& [id, versions] : rt.packages) {
    Package* pkg = selected_package(rt, id);
    // A package without a selected version is left out. Engine-owned packages appear only while
    // the capture is visible.
    if (pkg && (!pkg->engine_owned || capture_visible())) out.push_back(pkg);
  }
  return out;
}

// Both pointers are borrowed from the runtime. The feature lies in its package's own vector, so a
// reference must not be kept across a scan.
struct FeatureRef {
  Package* package;
  const Feature* feature;
};

// The list behind the feature count and the feature index. Unlike visible_packages it does not
// drop engine-owned packages; provider_feature_get marks their features as concealed instead.
std::vector<FeatureRef> selected_features(Runtime& rt) {
  std::vector<FeatureRef> out;
  for (auto& [id, versions] : rt.packages) {
    Package* pkg = selected_package(rt, id);
    if (!pkg) continue;
    for (const Feature& f : pkg->features) out.push_back({pkg, &f});
  }
  return out;
}

// The selected version of the package and one of its features, or null.
const Feature* lookup_feature(Runtime& rt, const char* package_id, const char* feature_id, Package** pkg) {
  // Returns before *pkg is written, so callers set their pointer to null first and test the
  // returned feature before they use the package.
  if (!package_id || !feature_id) return nullptr;
  *pkg = selected_package(rt, package_id);
  return *pkg ? find_feature(**pkg, feature_id) : nullptr;
}

// Matches on the package id alone, so a diagnostic that names no feature, or one the launcher does
// not show, still flags the package.
bool package_needs_attention(const Runtime& rt, const std::string& package_id) {
  for (const Diagnostic& d : rt.validation.diagnostics)
    if (d.package_id == package_id) return true;
  return false;
}

// Narrower than the package test: both ids have to match, so one feature's trouble does not mark
// its neighbours.
bool feature_needs_attention(const Runtime& rt, const std::string& package_id, const std::string& feature_id) {
  for (const Diagnostic& d : rt.validation.diagnostics)
    if (d.package_id == package_id && d.feature_id == feature_id) return true;
  return false;
}

// True when at least one feature counts as enabled. A package has no switch of its own, so this
// stands for its enabled state in the records and decides whether the selected version may be
// removed.
bool any_feature_on(Runtime& rt, const Package& pkg) {
  bool on = false;
  for (const Feature& f : pkg.features)
    if (feature_counts_enabled(rt, pkg, f)) on = true;
  return on;
}

// All on and off changes of this page pass through here, including those that
// deselect_plugin_rivals makes. The flag is_explicit records that the state was set by an edit.
void switch_feature(Runtime& rt, const Package& pkg, const Feature& feature, bool on) {
  FeatureSelection& sel = feature_selection(rt, pkg, feature.id);
  sel.enabled = on;
  sel.is_explicit = true;
  // The capture keeps a setting of its own beside the selection, so both are changed together.
  if (pkg.engine_owned) tier2_capture_set_selection(on);
}

// After `feature` of `owner` was switched on, no other enabled feature keeps one of its plugins.
void deselect_plugin_rivals(Runtime& rt, const Package& owner, const Feature& feature) {
  // Without plugins there is nothing to contend for, and the walk over all packages is saved.
  if (feature.plugins.empty()) return;
  for (auto& [id, versions] : rt.packages) {
    Package* pkg = selected_package(rt, id);
    if (!pkg) continue;
    for (const Feature& g : pkg->features) {
      // Both ids are compared because feature ids are unique only within a package. Without this
      // test the feature would share its plugins with itself and be switched off again at once.
      if (pkg->id == owner.id && g.id == feature.id) continue;
      bool shared = false;
      for (const std::string& p : g.plugins)
        for (const std::string& q : feature.plugins)
          if (p == q) shared = true;
      // Only rivals that count as enabled are touched, so a feature that is already off does not
      // gain an explicit setting.
      if (shared && feature_counts_enabled(rt, *pkg, g)) switch_feature(rt, *pkg, g, false);
    }
  }
}

// Accepts a name that stays one path component when joined to a folder. provider_remove needs this
// because it deletes a whole tree: with the version "..", packages/id/.. would mean the packages
// folder itself.
bool single_component(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

int provider_package_count(void*) { return (int)visible_packages(state()).size(); }

// The index is checked before the record is zeroed, so a refused call leaves the caller's record
// as it was. Fields not set below, such as the author links and the link texts, stay zero or
// empty.
int provider_package_get(void*, int index, RecompLauncherCModPackage* out) {
  Runtime& rt = state();
  std::vector<Package*> list = visible_packages(rt);
  if (!out || index < 0 || (size_t)index >= list.size()) return 0;
  const Package& pkg = *list[(size_t)index];
  std::memset(out, 0, sizeof(*out));
  copy_field(out->id, pkg.id);
  copy_field(out->version, pkg.version);
  copy_field(out->name, pkg.name);
  copy_field(out->author, pkg.author);
  copy_field(out->description, pkg.description);
  copy_field(out->license, pkg.license);
  out->enabled = any_feature_on(rt, pkg) ? 1 : 0;
  // Counts the options of all features together; an option whose feature is not found in the
  // package is left out.
  for (const Option& o : pkg.options)
    if (find_feature(pkg, o.feature)) out->option_count++;
  // The conditional applies to the whole "or": an engine-owned or built-in package gives 0, and
  // any other gives 1.
  out->removable = pkg.engine_owned || builtin_packages().count(pkg.id) ? 0 : 1;
  out->needs_attention = package_needs_attention(rt, pkg.id) ? 1 : 0;
  // Attention outranks the enabled state, so a package that is on and has a diagnostic reads
  // "Needs attention".
  copy_field(out->status, out->needs_attention ? "Needs attention" : out->enabled ? "Enabled" : "Installed");
  return 1;
}

// Options belong to features here, so the package-level getters have nothing to fill;
// provider_feature_option_get and provider_feature_choice_get serve them.
int provider_option_get(void*, const char*, int, RecompLauncherCModOption*) { return 0; }
int provider_choice_get(void*, const char*, const char*, int, RecompLauncherCModChoice*) { return 0; }

// Counts all versions found for the id, not just the selected one. An unknown id or a null gives
// 0.
int provider_version_count(void*, const char* package_id) {
  if (!package_id) return 0;
  Runtime& rt = state();
  auto it = rt.packages.find(package_id);
  return it == rt.packages.end() ? 0 : (int)it->second.size();
}

int provider_version_get(void*, const char* package_id, int index, RecompLauncherCModVersion* out) {
  if (!package_id || !out || index < 0) return 0;
  Runtime& rt = state();
  auto it = rt.packages.find(package_id);
  if (it == rt.packages.end() || (size_t)index >= it->second.size()) return 0;
  // The index follows the order of the versions container, the same one whose size
  // provider_version_count reports.
  auto version = std::next(it->second.begin(), index);
  Package* selected = selected_package(rt, package_id);
  std::memset(out, 0, sizeof(*out));
  copy_field(out->version, version->first);
  // Compares addresses, not version texts: selected_package returns a pointer to the very entry in
  // the package map.
  out->selected = selected == &version->second ? 1 : 0;
  // Only the selected version can be in use, so it alone is held back, and only while one of its
  // features is on. provider_remove tests the same condition again.
  out->removable = out->selected && any_feature_on(rt, version->second) ? 0 : 1;
  return 1;
}

// Unpacks, scans and then selects, in that order: the new version has to be among the runtime's
// packages before edited() validates a selection that names it. A failure at either of the first
// two steps leaves the selection unchanged and puts the reason in last_error.
int provider_install(void*, const char* path) {
  if (!path) return 0;
  Runtime& rt = state();
  std::string id, version, error;
  if (!install_archive(path, id, version, error, false)) {
    rt.last_error = error;
    return 0;
  }
  if (!scan(rt, &error)) {
    rt.last_error = error;
    return 0;
  }
  // Only the version is changed; feature settings already kept for this package id stay.
  rt.selections[id].version = version;
  return edited();
}

// All refusals come before the first change on disk. After the deletion the package's caches are
// dropped and the folder is scanned again, so that the runtime's packages match what is left.
int provider_remove(void*, const char* package_id, const char* version) {
  if (!package_id || !version) return 0;
  Runtime& rt = state();
  Package* selected = selected_package(rt, package_id);
  if (selected && selected->engine_owned) return 0;
  if (builtin_packages().count(package_id)) return refuse("This package comes with the game; disable it instead.");
  // Both texts become folder names in the path below, so they are checked before any path is
  // built.
  if (!single_component(package_id) || !single_component(version)) return refuse("Cannot remove package version.");
  // Other versions may go while the package is in use; only the selected one is held back until
  // its features are off.
  if (selected && selected->version == version && any_feature_on(rt, *selected))
    return refuse("Disable this package's features before removing it.");
  fs::path dir = rt.mods_dir / "packages" / package_id / version;
  std::error_code ec;
  // symlink_status looks at the entry itself and does not follow a link, so a link in the
  // version's place is refused instead of being treated as the folder it points to.
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return refuse("Cannot remove package version.");
  fs::remove_all(dir, ec);
  // A second error code keeps the result of remove_all, which the check below still has to read.
  std::error_code exists_ec;
  if (ec || fs::exists(fs::symlink_status(dir, exists_ec))) return refuse("Cannot remove package version.");
  // Done before the scan, so the scan does not meet cached data of the version just deleted.
  forget_package_caches(rt, package_id, version);
  std::string error;
  if (!scan(rt, &error)) {
    rt.last_error = error;
    return 0;
  }
  return edited();
}

// Switches every feature of the selected version, one after another. When two of them share a
// plugin, the later one wins: with A and B both using p, A goes on, then B goes on and A is
// switched off again.
int provider_enable(void*, const char* package_id, int on) {
  if (!package_id) return 0;
  Runtime& rt = state();
  Package* pkg = selected_package(rt, package_id);
  if (!pkg) return 0;
  for (const Feature& f : pkg->features) {
    switch_feature(rt, *pkg, f, on != 0);
    if (on) deselect_plugin_rivals(rt, *pkg, f);
  }
  return edited();
}

int provider_select(void*, const char* package_id, const char* version) {
  if (!package_id || !version) return 0;
  Runtime& rt = state();
  auto it = rt.packages.find(package_id);
  // The version must be one that was found for this package; otherwise the selection would name
  // something that is not there.
  if (it == rt.packages.end() || !it->second.count(version)) return refuse("Unknown package version.");
  rt.selections[package_id].version = version;
  return edited();
}

int provider_set_option(void*, const char*, const char*, const char*) {
  return refuse("Package-level options are not used; edit the feature.");
}

int provider_commit(void*, const char* rom_path) { return mod_runtime_commit(rom_path ? rom_path : "") ? 1 : 0; }

// The pointer leads into last_error itself, so it holds only until the next call that changes that
// text; a caller who needs it longer has to copy it.
const char* provider_error(void*) { return state().last_error.c_str(); }

int provider_feature_count(void*) { return (int)selected_features(state()).size(); }

int provider_feature_get(void*, int index, RecompLauncherCModFeature* out) {
  Runtime& rt = state();
  std::vector<FeatureRef> list = selected_features(rt);
  if (!out || index < 0 || (size_t)index >= list.size()) return 0;
  const Package& pkg = *list[(size_t)index].package;
  const Feature& f = *list[(size_t)index].feature;
  std::memset(out, 0, sizeof(*out));
  copy_field(out->feature_id, f.id);
  copy_field(out->package_id, pkg.id);
  copy_field(out->version, pkg.version);
  copy_field(out->package_name, pkg.name);
  copy_field(out->name, f.name);
  copy_field(out->author, pkg.author);
  copy_field(out->description, f.description);
  copy_field(out->group, f.group);
  out->enabled = feature_counts_enabled(rt, pkg, f) ? 1 : 0;
  // Counts the same rows that provider_feature_option_get walks, so indices 0 to option_count - 1
  // all have an option.
  for (const Option& o : pkg.options)
    if (o.feature == f.id) out->option_count++;
  out->needs_attention = feature_needs_attention(rt, pkg.id, f.id) ? 1 : 0;
  // Depends on exposure alone. A capture that is enabled but not exposed therefore has its package
  // listed while its feature is marked concealed.
  out->concealed = pkg.engine_owned && !tier2_capture_exposed() ? 1 : 0;
  // For the capture, the status names where the setting comes from, in brackets after the state.
  if (pkg.engine_owned)
    copy_field(out->status, std::string(out->enabled ? "Capturing" : "Disabled") + " (" +
                                tier2_capture_setting_source() + ")");
  else
    copy_field(out->status, out->needs_attention ? "Needs attention" : out->enabled ? "Enabled" : "Disabled");
  return 1;
}

int provider_feature_option_get(void*, const char* package_id, const char* feature_id, int index,
                                RecompLauncherCModOption* out) {
  Runtime& rt = state();
  Package* pkg = nullptr;
  const Feature* f = lookup_feature(rt, package_id, feature_id, &pkg);
  if (!f || !out || index < 0) return 0;
  const Option* option = nullptr;
  int seen = 0;
  for (const Option& o : pkg->options)
    if (o.feature == f->id && seen++ == index) option = &o;
  if (!option) return 0;
  std::memset(out, 0, sizeof(*out));
  copy_field(out->id, option->id);
  copy_field(out->label, option->label);
  copy_field(out->description, option->description);
  copy_field(out->group, option->group);
  // The value in force according to option_value, shown beside the manifest's default so that the
  // page can tell them apart.
  copy_field(out->value, option_value(rt, *pkg, *f, *option));
  copy_field(out->default_value, option->default_value);
  out->type = option->type;
  out->min = option->min;
  out->max = option->max;
  out->step = option->step;
  out->choice_count = (int)option->choices.size();
  return 1;
}

int provider_feature_choice_get(void*, const char* package_id, const char* feature_id, const char* option_id,
                                int index, RecompLauncherCModChoice* out) {
  Runtime& rt = state();
  Package* pkg = nullptr;
  const Feature* f = lookup_feature(rt, package_id, feature_id, &pkg);
  if (!f || !option_id || !out || index < 0) return 0;
  // The option is looked up within the feature, since two features may use the same option id.
  const Option* option = find_option(*pkg, f->id, option_id);
  if (!option || (size_t)index >= option->choices.size()) return 0;
  std::memset(out, 0, sizeof(*out));
  copy_field(out->value, option->choices[(size_t)index].value);
  copy_field(out->label, option->choices[(size_t)index].label);
  return 1;
}

// Count and get share this filter, so their indices agree. Null ids give an empty list, which also
// keeps the string comparisons below from reading a null pointer.
std::vector<const Diagnostic*> feature_diagnostics(const Runtime& rt, const char* package_id, const char* feature_id) {
  std::vector<const Diagnostic*> out;
  if (!package_id || !feature_id) return out;
  for (const Diagnostic& d : rt.validation.diagnostics)
    if (d.package_id == package_id && d.feature_id == feature_id) out.push_back(&d);
  return out;
}

int provider_diagnostic_count(void*, const char* package_id, const char* feature_id) {
  return (int)feature_diagnostics(state(), package_id, feature_id).size();
}

int provider_diagnostic_get(void*, const char* package_id, const char* feature_id, int index,
                            RecompLauncherCModDiagnostic* out) {
  std::vector<const Diagnostic*> list = feature_diagnostics(state(), package_id, feature_id);
  if (!out || index < 0 || (size_t)index >= list.size()) return 0;
  const Diagnostic& d = *list[(size_t)index];
  std::memset(out, 0, sizeof(*out));
  // Validation diagnostics all go out as errors.
  out->severity = 2;
  copy_field(out->subject, d.subject);
  copy_field(out->message, d.message);
  copy_field(out->other_package_id, d.other_package_id);
  copy_field(out->other_feature_id, d.other_feature_id);
  return 1;
}

// The package versions the last scan left out, each as an error: the reason,
// and where it lies (the manifest and its line) as the subject.
int provider_load_error_count(void*) { return (int)state().scan_findings.size(); }

int provider_load_error_get(void*, int index, RecompLauncherCModDiagnostic* out) {
  const std::vector<ScanFinding>& findings = state().scan_findings;
  if (!out || index < 0 || (size_t)index >= findings.size()) return 0;
  const ScanFinding& f = findings[(size_t)index];
  std::memset(out, 0, sizeof(*out));
  out->severity = 2;
  copy_field(out->subject, f.path.string() + (f.line > 0 ? ":" + std::to_string(f.line) : ""));
  copy_field(out->message, f.message);
  return 1;
}

// The pointers are borrowed from pkg.resources and serve only within the call that asked for them.
std::vector<const Resource*> feature_resources(const Package& pkg, const Feature& f) {
  std::vector<const Resource*> out;
  for (const Resource& r : pkg.resources)
    if (r.feature == f.id) out.push_back(&r);
  return out;
}

int provider_feature_resource_count(void*, const char* package_id, const char* feature_id) {
  Runtime& rt = state();
  Package* pkg = nullptr;
  const Feature* f = lookup_feature(rt, package_id, feature_id, &pkg);
  return f ? (int)feature_resources(*pkg, *f).size() : 0;
}

int provider_feature_resource_get(void*, const char* package_id, const char* feature_id, int index,
                                  RecompLauncherCModResource* out) {
  Runtime& rt = state();
  Package* pkg = nullptr;
  const Feature* f = lookup_feature(rt, package_id, feature_id, &pkg);
  if (!f || !out || index < 0) return 0;
  std::vector<const Resource*> list = feature_resources(*pkg, *f);
  if ((size_t)index >= list.size()) return 0;
  const Resource& r = *list[(size_t)index];
  std::string path = resource_path(rt, *pkg, *f, r), status;
  // The file is checked on each call, so valid and status describe the path as it is now and not
  // as it was when it was chosen.
  bool valid = validate_resource_file(r, path, &status);
  std::memset(out, 0, sizeof(*out));
  copy_field(out->id, r.id);
  copy_field(out->label, r.label);
  copy_field(out->description, r.description);
  copy_field(out->path, path);
  copy_field(out->status, status);
  copy_field(out->file_patterns, r.file_patterns);
  copy_field(out->file_description, r.file_description);
  out->required = r.required ? 1 : 0;
  out->valid = valid ? 1 : 0;
  copy_field(out->format, r.format);
  return 1;
}

// Stores the path without judging it. The revalidation in edited() and the valid field of the
// resource record report whether the file fits.
int provider_feature_resource_set_path(void*, const char* package_id, const char* feature_id, const char* resource_id,
                                       const char* path) {
  Runtime& rt = state();
  Package* pkg = nullptr;
  const Feature* f = lookup_feature(rt, package_id, feature_id, &pkg);
  if (!f || !resource_id || !path) return 0;
  const Resource* r = find_resource(*pkg, f->id, resource_id);
  if (!r) return 0;
  // A shared key gives one path to all resources that carry it, in whichever package they stand.
  // Such paths lie outside the selections, so the end of a temporary selection does not have to
  // carry them over.
  if (!r->shared_key.empty())
    rt.shared_resources[r->shared_key] = path;
  else
    feature_selection(rt, *pkg, f->id).resources[r->id] = path;
  return edited();
}

// Filled by position, so the entries must follow the field order of the struct; neighbours with
// equal signatures could be swapped without a compile error. The user data is null because the
// functions work on state() and ignore that argument. The null functions and the 0 for
// supports_prepare show that match clearing and early preparation are not offered.
const RecompLauncherCModProvider provider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    ".velpak",
    "Velmora mod package (.velpak)",
    nullptr,
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
    provider_load_error_count,
    provider_load_error_get,
    0,
    0,
    nullptr,
    nullptr,
};

}  // namespace

int provider_feature_enable(void*, const char* package_id, const char* feature_id, int on) {
  Runtime& rt = state();
  Package* pkg = nullptr;
  const Feature* f = lookup_feature(rt, package_id, feature_id, &pkg);
  if (!f) return 0;
  // The feature goes on first and its rivals go off afterwards; both happen before the single
  // validation in edited(), which therefore sees the finished state.
  switch_feature(rt, *pkg, *f, on != 0);
  if (on) deselect_plugin_rivals(rt, *pkg, *f);
  return edited();
}

int provider_feature_set_option(void*, const char* package_id, const char* feature_id, const char* option_id,
                                const char* value) {
  Runtime& rt = state();
  Package* pkg = nullptr;
  const Feature* f = lookup_feature(rt, package_id, feature_id, &pkg);
  if (!f || !option_id || !value) return 0;
  const Option* option = find_option(*pkg, f->id, option_id);
  if (!option) return 0;
  std::string message;
  // Checked before anything is stored, so a refused value leaves the earlier one in force, and the
  // message names the option by its label.
  if (!validate_option_value(*option, value, &message)) {
    rt.last_error = message;
    return 0;
  }
  feature_selection(rt, *pkg, f->id).values[option->id] = value;
  return edited();
}

}  // namespace Velmora

using namespace Velmora;

const RecompLauncherCModProvider* Velmora::mod_runtime_launcher_provider() { return &provider; }

extern "C" const RecompLauncherCModProvider* snes_mod_runtime_launcher_provider_c() {
  return state().initialised ? mod_runtime_launcher_provider() : nullptr;
}

extern "C" int snes_mod_runtime_begin_temporary_c() {
  Runtime& rt = state();
  if (!rt.initialised) return 0;
  // A second begin succeeds without copying again. The first copy stays the one to return to, and
  // a single end closes the whole stretch.
  if (rt.temporary) return 1;
  rt.saved_selections = rt.selections;
  rt.temporary = true;
  return 1;
}

extern "C" void snes_mod_runtime_end_temporary_c() {
  Runtime& rt = state();
  if (!rt.temporary) return;
  // The resource paths chosen meanwhile are written into the kept copy before it replaces the
  // current selection; after the move they would be lost. Only the resources are carried over:
  // switches, options and versions return to their kept state.
  for (const auto& [package_id, sel] : rt.selections)
    for (const auto& [feature_id, fsel] : sel.features)
      rt.saved_selections[package_id].features[feature_id].resources = fsel.resources;
  rt.selections = std::move(rt.saved_selections);
  // A moved-from map has an unspecified content, so it is emptied explicitly before the next
  // begin.
  rt.saved_selections.clear();
  rt.temporary = false;
  // The plan and the allowlist belonged to the selection just dropped, so they are emptied, and
  // validation runs last, over the restored one.
  rt.plan = Validation{};
  rt.cosmetic_allowlist.clear();
  refresh_validation();
}
