// Checking the selection against the game, the files and the trusted plugins,
// and publishing the selected packages' game variants.
#include <cstdio>
#include <cstring>

#include "content/variants.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_services.h"
#include "runtime/core/bridge/tier2.h"

namespace Velmora {

namespace {

// For problems with one party: the two empty strings are the other package and feature, which only
// plugin conflicts fill in.
Diagnostic diagnostic(const Package& pkg, const Feature& feature, std::string subject, std::string message) {
  return Diagnostic{pkg.id, feature.id, "", "", std::move(subject), std::move(message)};
}

// Game and hash must match in the same target entry, and a package that lists no targets supports
// nothing.
bool supports_target(const Package& pkg, const Target& target) {
  for (const Target& t : pkg.targets)
    if (t.game_id == target.game_id && t.rom_sha256 == target.rom_sha256) return true;
  return false;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 64 hex digits (either case) into 32 bytes; false leaves the flag off.
bool decode_digest(const std::string& hex, u8 out[32]) {
  // Each pair gives one byte: "a7" is 10 and 7, so 10 << 4 | 7 = 167. Bytes ahead of a bad digit
  // are already written when it returns false, so out counts only on true.
  if (hex.size() != 64) return false;
  for (int i = 0; i < 32; i++) {
    int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = (u8)(hi << 4 | lo);
  }
  return true;
}

// N comes from the array itself, so a field cannot be paired with a wrong size. Longer text is cut
// to N - 1 bytes and always terminated.
template <size_t N>
void copy_text(char (&dst)[N], const std::string& src) {
  std::snprintf(dst, N, "%s", src.c_str());
}

}  // namespace

// More than a query: without an explicit choice it writes the package default into the selection.
// For an engine-owned package it also passes the choice to the tier 2 capture and returns what the
// capture then reports, which may differ from the choice.
bool feature_counts_enabled(Runtime& rt, const Package& pkg, const Feature& feature) {
  FeatureSelection& sel = feature_selection(rt, pkg, feature.id);
  if (!sel.is_explicit) sel.enabled = feature.default_enabled;
  if (pkg.engine_owned) {
    tier2_capture_set_selection(sel.enabled ? 1 : 0);
    return tier2_capture_enabled() != 0;
  }
  return sel.enabled;
}

// Gathers every problem instead of stopping at the first, so the user sees them together. Plugins
// are listed even when ok is false, so a filled list does not mean success.
Validation validate(Runtime& rt) {
  Validation v;
  std::map<std::string, ResolvedPlugin> claims;
  const std::map<std::string, RegisteredPlugin>& registry = registered_plugins();
  for (auto& [package_id, versions] : rt.packages) {
    const Package* pkg = selected_package(rt, package_id);
    if (!pkg) continue;
    for (const Feature& feature : pkg->features) {
      if (!feature_counts_enabled(rt, *pkg, feature)) continue;
      if (!supports_target(*pkg, rt.target)) {
        v.ok = false;
        v.diagnostics.push_back(diagnostic(*pkg, feature, "target:" + rt.target.game_id,
                                           "This feature does not support the selected stock ROM."));
        // An unsupported game ends the checks for this feature: its files are not reported, and
        // its plugins are not claimed, so it cannot conflict with another feature.
        continue;
      }
      for (const Resource& r : pkg->resources) {
        if (r.feature != feature.id || !r.required) continue;
        std::string status;
        if (validate_resource_file(r, resource_path(rt, *pkg, feature, r), &status)) continue;
        v.ok = false;
        v.diagnostics.push_back(diagnostic(*pkg, feature, "resource:" + r.id, status));
      }
      for (const std::string& plugin_id : feature.plugins) {
        auto reg = registry.find(plugin_id);
        if (reg == registry.end()) {
          v.ok = false;
          v.diagnostics.push_back(diagnostic(*pkg, feature, "plugin:" + plugin_id,
                                             "The executable does not provide this trusted plugin."));
          continue;
        }
        // The first feature to name a plugin keeps the claim, and each later one is reported
        // against it from both sides. If A, B and C all claim one plugin, the pairs B/A and C/A
        // give four diagnostics, and the plugin is listed once, for A.
        auto claim = claims.find(plugin_id);
        if (claim == claims.end()) {
          claims[plugin_id] = ResolvedPlugin{plugin_id, pkg->id, feature.id, reg->second.activate};
          continue;
        }
        v.ok = false;
        const char* conflict = "Two enabled features claim the same trusted plugin.";
        const ResolvedPlugin& first = claim->second;
        v.diagnostics.push_back(
            Diagnostic{pkg->id, feature.id, first.package_id, first.feature_id, "plugin:" + plugin_id, conflict});
        v.diagnostics.push_back(
            Diagnostic{first.package_id, first.feature_id, pkg->id, feature.id, "plugin:" + plugin_id, conflict});
      }
    }
  }
  // claims is an ordered map, so plugins come out sorted by id, not in package order.
  for (auto& [id, plugin] : claims) v.plugins.push_back(plugin);
  return v;
}

void refresh_validation() {
  Runtime& rt = state();
  rt.validation = validate(rt);
}

// Replaces the declared set as a whole: clear, then register the rows of each selected version.
// Rows are published whether or not their feature is enabled.
void publish_variants(Runtime& rt) {
  // The variant checks ask this runtime about features and resources.
  static const SnesVariantModQueries queries = {snes_mod_runtime_feature_enabled_c, snes_mod_runtime_resource_path_c};
  // The table is static so that its address stays valid after this function returns.
  snes_variant_set_mod_queries(&queries);
  snes_variant_clear_declared();
  for (auto& [package_id, versions] : rt.packages) {
    const Package* pkg = selected_package(rt, package_id);
    if (!pkg) continue;
    for (const VariantRow& row : pkg->variants) {
      SnesVariantDecl d;
      // Absent parts must read as zero or empty: has_source_sha256, for one, is only ever set to 1
      // below.
      std::memset(&d, 0, sizeof(d));
      copy_text(d.id, row.id);
      copy_text(d.name, row.display_name);
      copy_text(d.module, row.module);
      copy_text(d.save_namespace, row.save_namespace);
      copy_text(d.selector_group, row.selector_group);
      // Keeps the low 32 bits: -1 stays -1, while 4294967297 becomes 1.
      d.selector_order = (i32)(u32)(u64)row.selector_order;
      d.wram_test_on = row.has_selector_wram ? 1 : 0;
      d.wram_test_address = row.selector_wram_address;
      d.wram_test_value = row.selector_wram_value;
      copy_text(d.package_id, pkg->id);
      copy_text(d.feature_id, row.feature);
      copy_text(d.source_rom_id, row.source_rom);
      if (!row.source_rom.empty()) {
        const Resource* source = find_resource(*pkg, row.feature, row.source_rom);
        // With no such resource, or a digest that does not decode, the flag stays 0 while
        // source_rom_id is still published.
        if (source && decode_digest(source->sha256, d.source_sha256)) d.has_source_sha256 = 1;
      }
      if (!row.patch.empty()) {
        // The loop does not stop at a match, so the last matching patch wins; the digest is
        // cleared each time so no bytes of an earlier one remain. Without a match patch_path stays
        // empty.
        for (const PatchRow& p : pkg->patches) {
          if (p.feature != row.feature || p.id != row.patch) continue;
          copy_text(d.patch_path, (pkg->root / p.file).string());
          std::memset(d.patched_sha256, 0, sizeof(d.patched_sha256));
          d.has_patched_sha256 = decode_digest(p.target_sha256, d.patched_sha256) ? 1 : 0;
        }
      }
      // At most eight pokes are passed on: a row with ten gives its first eight and a poke_count
      // of 8.
      size_t pokes = row.boot_pokes.size() < 8 ? row.boot_pokes.size() : 8;
      for (size_t i = 0; i < pokes; i++) {
        d.boot.pokes[i].address = row.boot_pokes[i].address;
        d.boot.pokes[i].value = row.boot_pokes[i].value;
      }
      d.boot.poke_count = (u32)pokes;
      d.boot.entry = row.boot_entry;
      snes_variant_register_declared(&d);
    }
  }
}

}  // namespace Velmora
