// The mods runtime's one process-wide record and the functions over it: the
// package catalog, the user's selection, its validation, the selection state
// file, the commit with its plan, trusted plugins and feature resources.
// Everything runs on the main thread; nothing here takes a lock.
#pragma once
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mods/manifest.h"
#include "mods/mod_runtime_services.h"
#include "mods/zip_reader.h"

namespace Velmora {

struct FeatureSelection {
  bool enabled = false;
  // `enabled` was set by the user or read from the state file; while false it
  // holds the feature's default as last applied.
  bool is_explicit = false;
  std::map<std::string, std::string> values;     // option id -> value text
  std::map<std::string, std::string> resources;  // resource id -> path text
};

struct PackageSelection {
  std::string version;  // empty: no version chosen
  std::map<std::string, FeatureSelection> features;
};

struct Diagnostic {
  std::string package_id;
  std::string feature_id;
  std::string other_package_id;
  std::string other_feature_id;
  std::string subject;
  std::string message;
};

struct ResolvedPlugin {
  std::string plugin_id;
  std::string package_id;
  std::string feature_id;
  snes_mod_activate_fn activate = nullptr;
};

struct Validation {
  bool ok = true;
  std::vector<Diagnostic> diagnostics;
  std::vector<ResolvedPlugin> plugins;  // ascending plugin id
};

// A package version the last scan left out of the catalog: its manifest (or
// the package folder that could not be listed), the line at fault (0 when no
// one line is) and the reason.
struct ScanFinding {
  std::filesystem::path path;
  int line = 0;
  std::string message;
};

struct Runtime {
  std::filesystem::path mods_dir;
  Target target;
  std::map<std::string, std::map<std::string, Package>> packages;  // id -> version -> package
  std::map<std::string, PackageSelection> selections;
  std::map<std::string, PackageSelection> saved_selections;
  bool temporary = false;
  std::map<std::string, std::string> shared_resources;  // shared key -> path text
  Validation validation;
  Validation plan;
  std::string last_error;
  // Why the last save_state failed: the file and the system's reason.
  std::string state_write_problem;
  // Set by a commit whose selection could not be saved (the file and the
  // reason): the run goes on with the selection in memory; empty when saved.
  std::string state_notice;
  bool initialised = false;
  std::string cosmetic_allowlist;
  std::map<std::string, std::string> digest_cache;
  std::map<std::string, bool> claim_cache;
  std::vector<ScanFinding> scan_findings;  // packages the last scan skipped
};

inline constexpr const char* kCoveragePackageId = "velmora.diagnostics.coverage";
inline constexpr const char* kMsu1PackIdentity = "snes.msu1.pack";

Runtime& state();

// Catalog.
bool mod_runtime_initialize(const std::filesystem::path& mods_dir, const std::string& game_id,
                            const std::string& rom_sha256, std::string* error = nullptr);
// Rebuilds the catalog. A package version that cannot be read is left out
// and named in `scan_findings` (and on stderr); only a mods folder that
// cannot be made or listed fails the scan.
bool scan(Runtime& runtime, std::string* error = nullptr);
// "<path>:<line>: <message>", or "<path>: <message>" without a line.
std::string scan_finding_text(const ScanFinding& finding);
Package* selected_package(Runtime& runtime, const std::string& package_id);
const Feature* find_feature(const Package& package, const std::string& feature_id);
const Option* find_option(const Package& package, const std::string& feature_id, const std::string& option_id);
const Resource* find_resource(const Package& package, const std::string& feature_id, const std::string& resource_id);
std::string option_value(Runtime& runtime, const Package& package, const Feature& feature, const Option& option);
// The selection entry of the package (its version filled in when empty) and of the feature.
FeatureSelection& feature_selection(Runtime& runtime, const Package& package, const std::string& feature_id);

// Validation and variant publishing.
// Applies the default to a feature's selection when the user never chose, and
// answers whether the feature counts as enabled (the engine's coverage feature
// follows coverage capture).
bool feature_counts_enabled(Runtime& runtime, const Package& package, const Feature& feature);
Validation validate(Runtime& runtime);
void refresh_validation();
void publish_variants(Runtime& runtime);

// Selection state file.
bool save_state(Runtime& runtime);
std::string quote_toml(const std::string& text);
// Reads state.toml of the mods folder; false only when it exists and cannot be opened.
bool read_state(Runtime& runtime);

// Commit and plugins.
bool mod_runtime_commit(const std::string& rom_path, std::string* error = nullptr);
bool read_file(const std::filesystem::path& path, std::vector<u8>& data, std::string* error = nullptr);
bool sha256_file(const std::filesystem::path& path, std::string& hex, std::string* error = nullptr);
void mod_runtime_activate_plugins();

struct RegisteredPlugin {
  snes_mod_activate_fn activate = nullptr;
  bool presentation = false;
};
std::map<std::string, RegisteredPlugin>& registered_plugins();
// Ids of the packages the program itself writes (snes_mod_register_builtin_package).
std::set<std::string>& builtin_packages();

// Feature resources.
std::string resource_path(Runtime& runtime, const Package& package, const Feature& feature, const Resource& resource);
bool validate_resource_file(const Resource& resource, const std::string& path, std::string* status = nullptr);

// Package archives (".velpak").
void put32(std::vector<u8>& bytes, u32 value);
// Packs the regular files of `folder` into the canonical stored archive.
bool zip_store_tree(const std::filesystem::path& folder, std::vector<u8>& out, std::string* error = nullptr);
// Checks, expands and publishes an archive as packages/<id>/<version> of the mods folder.
bool install_archive(const std::filesystem::path& archive, std::string& package_id, std::string& version,
                     std::string& error, bool replace);
// Drops the cached digest and claim result of one package version.
void forget_package_caches(Runtime& runtime, const std::string& package_id, const std::string& version);

// Mod sets.
bool package_digest(const std::string& package_id, const std::string& version, std::string& digest);
bool claim_admissible(const Package& package, const Feature& feature);
bool cosmetic_allowed(const Package& package);

// Launcher provider edits that set adoption reuses.
int provider_feature_enable(void* user_data, const char* package_id, const char* feature_id, int on);
int provider_feature_set_option(void* user_data, const char* package_id, const char* feature_id,
                                const char* option_id, const char* value);

}  // namespace Velmora
