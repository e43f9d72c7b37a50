// A mods provider over plain lists that a test fills: features with their
// resources and diagnostics, packages, and switches that can be made to
// refuse, and packages with versions and package-level options. Every change
// is logged as "enable <pkg>/<feat> <0|1>", "path <pkg>/<feat>/<res> <path>",
// "option <pkg>/<feat>/<opt> <value>", "remove <pkg> <version>",
// "select <pkg> <version>", "enable-package <pkg> <0|1>" or
// "package-option <pkg>/<opt> <value>".
#pragma once
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mods/launcher_mod_provider.h"

// Stands in for a mods provider by serving lists that a test edits directly, through a table of
// callbacks. The callbacks capture nothing: each gets the catalog back from the table's user_data,
// so the catalog must outlive every table made from it and stay at the same address. Reads copy a
// record out of the lists at call time, so a list edited later shows up through a table made
// earlier. Changes are logged first and then, for some of them, applied to the lists, which lets a
// test check both the request and its outcome.
struct FakeModCatalog {
  struct Resource {
    std::string id, label, path, patterns, format;
    bool required = true;
  };
  struct Feature {
    std::string package_id, feature_id, name, group, status;
    int maturity = 0;
    bool enabled = false;
    // Handed on as a plain flag: the feature count and feature_get still include concealed
    // features, so any hiding is up to the reader of the table.
    bool concealed = false;
    bool needs_attention = false;
    bool camera = false;
    std::vector<Resource> resources;
    std::vector<RecompLauncherCModDiagnostic> diagnostics;
    std::vector<RecompLauncherCModOption> options;
  };
  std::vector<Feature> features;
  std::vector<RecompLauncherCModPackage> packages;
  std::map<std::string, std::vector<std::string>> versions;  // the first is selected
  std::vector<RecompLauncherCModOption> package_options;
  std::vector<RecompLauncherCModDiagnostic> load_errors;
  // Looked up with the exact text built from both ids, so "p/f" refuses feature f of package p and
  // leaves f in other packages alone. Switching off is refused as well as switching on.
  std::set<std::string> refuse;  // "<pkg>/<feat>" whose switch fails
  // Written by a refused feature switch and a failed package removal, and emptied by a successful
  // feature switch. The other callbacks leave it as it was, so an older message can still be here
  // after they run.
  std::string error_text;
  std::vector<std::string> log;
  // Copied into the table when Table() runs, unlike the lists; set it before making the table.
  int hide_concealed = 0;

  // Text longer than the field is cut to size - 1 characters and still ends in a zero byte, so
  // "abcdef" into a field of 4 becomes "abc".
  static void put(char* out, size_t size, const std::string& text) { snprintf(out, size, "%s", text.c_str()); }

  // Record i of a list into `out`; 0 when there is none.
  template <typename T>
  static int copy_at(const std::vector<T>& list, int i, T* out) {
    if (i < 0 || i >= (int)list.size()) return 0;
    *out = list[i];
    return 1;
  }

  // The result points into the features vector, so adding or removing features can leave it
  // dangling; the callbacks look the feature up afresh on each call. With duplicate ids the first
  // match wins.
  Feature* find(const char* pkg, const char* feat) {
    for (Feature& f : features)
      if (f.package_id == pkg && f.feature_id == feat) return &f;
    return nullptr;
  }

  RecompLauncherCModProvider Table() {
    RecompLauncherCModProvider t{};
    t.user_data = this;
    t.hide_concealed = hide_concealed;
    // The pointer belongs to error_text and holds only until that string next changes.
    t.error = [](void* u) { return self(u)->error_text.c_str(); };
    t.package_count = [](void* u) { return (int)self(u)->packages.size(); };
    t.package_get = [](void* u, int i, RecompLauncherCModPackage* out) { return copy_at(self(u)->packages, i, out); };
    t.feature_count = [](void* u) { return (int)self(u)->features.size(); };
    t.feature_get = [](void* u, int i, RecompLauncherCModFeature* out) {
      if (!out || i < 0 || i >= (int)self(u)->features.size()) return 0;
      const Feature& f = self(u)->features[i];
      // Zeroes the whole record first, so fields not filled below don't keep what the caller's
      // buffer held before.
      memset(out, 0, sizeof *out);
      put(out->package_id, sizeof out->package_id, f.package_id);
      put(out->feature_id, sizeof out->feature_id, f.feature_id);
      put(out->name, sizeof out->name, f.name);
      put(out->group, sizeof out->group, f.group);
      put(out->status, sizeof out->status, f.status);
      out->maturity = f.maturity;
      out->enabled = f.enabled;
      out->concealed = f.concealed;
      out->needs_attention = f.needs_attention;
      out->adds_camera_input = f.camera;
      // Feature has no version of its own, so all of them report this one.
      put(out->version, sizeof out->version, "1.0.0");
      out->option_count = (int)f.options.size();
      return 1;
    };
    t.feature_option_get = [](void* u, const char* pkg, const char* feat, int i, RecompLauncherCModOption* out) {
      Feature* f = self(u)->find(pkg, feat);
      return f ? copy_at(f->options, i, out) : 0;
    };
    t.feature_enable = [](void* u, const char* pkg, const char* feat, int on) {
      FakeModCatalog* c = self(u);
      // Logged before the lookup and the refusal check, so a failed switch leaves an entry too.
      // With "p/f" in refuse, switching on logs "enable p/f 1", sets "Refused: f", returns 0 and
      // leaves enabled unchanged. An unknown feature ends the same way.
      c->log.push_back("enable " + std::string(pkg) + "/" + feat + " " + std::to_string(on));
      Feature* f = c->find(pkg, feat);
      if (!f || c->refuse.count(std::string(pkg) + "/" + feat)) {
        c->error_text = "Refused: " + std::string(feat);
        return 0;
      }
      f->enabled = on != 0;
      c->error_text.clear();
      return 1;
    };
    t.feature_set_option = [](void* u, const char* pkg, const char* feat, const char* opt, const char* value) {
      // The value goes to the log only: feature_option_get keeps returning the option as the test
      // filled it, and even an unknown feature is accepted.
      self(u)->log.push_back("option " + std::string(pkg) + "/" + feat + "/" + opt + " " + value);
      return 1;
    };
    t.diagnostic_count = [](void* u, const char* pkg, const char* feat) {
      Feature* f = self(u)->find(pkg, feat);
      return f ? (int)f->diagnostics.size() : 0;
    };
    t.diagnostic_get = [](void* u, const char* pkg, const char* feat, int i, RecompLauncherCModDiagnostic* out) {
      Feature* f = self(u)->find(pkg, feat);
      return f ? copy_at(f->diagnostics, i, out) : 0;
    };
    t.feature_resource_count = [](void* u, const char* pkg, const char* feat) {
      Feature* f = self(u)->find(pkg, feat);
      return f ? (int)f->resources.size() : 0;
    };
    t.feature_resource_get = [](void* u, const char* pkg, const char* feat, int i, RecompLauncherCModResource* out) {
      Feature* f = self(u)->find(pkg, feat);
      if (!f || i < 0 || i >= (int)f->resources.size()) return 0;
      const Resource& r = f->resources[i];
      memset(out, 0, sizeof *out);
      put(out->id, sizeof out->id, r.id);
      put(out->label, sizeof out->label, r.label);
      put(out->path, sizeof out->path, r.path);
      put(out->file_patterns, sizeof out->file_patterns, r.patterns);
      put(out->format, sizeof out->format, r.format);
      out->required = r.required;
      // A resource counts as valid as soon as it has a path; whether the file exists is not
      // checked.
      out->valid = !r.path.empty();
      return 1;
    };
    t.feature_resource_set_path = [](void* u, const char* pkg, const char* feat, const char* res, const char* path) {
      FakeModCatalog* c = self(u);
      c->log.push_back("path " + std::string(pkg) + "/" + feat + "/" + res + " " + path);
      Feature* f = c->find(pkg, feat);
      // An unknown feature or resource returns 0 without setting error_text, though the request is
      // already in the log.
      if (!f) return 0;
      for (Resource& r : f->resources)
        if (r.id == res) {
          r.path = path;
          return 1;
        }
      return 0;
    };
    // Indexing the map adds an empty list for a package it doesn't know, so the count is then 0
    // and version_get finds nothing.
    t.version_count = [](void* u, const char* pkg) { return (int)self(u)->versions[pkg].size(); };
    t.version_get = [](void* u, const char* pkg, int i, RecompLauncherCModVersion* out) {
      const std::vector<std::string>& v = self(u)->versions[pkg];
      if (i < 0 || i >= (int)v.size()) return 0;
      memset(out, 0, sizeof *out);
      put(out->version, sizeof out->version, v[i]);
      out->selected = i == 0;
      return 1;
    };
    t.select = [](void* u, const char* pkg, const char* version) {
      // The order of versions stays as it is, so version_get still marks the first one as selected
      // after this call.
      self(u)->log.push_back("select " + std::string(pkg) + " " + version);
      return 1;
    };
    t.remove = [](void* u, const char* pkg, const char* version) {
      FakeModCatalog* c = self(u);
      c->log.push_back("remove " + std::string(pkg) + " " + version);
      // Matches by package id alone; the version only reaches the log. The whole package record
      // goes, while its features and versions entries stay. Returning right after the erase
      // matters, as the loop's index would otherwise skip the next record.
      for (size_t i = 0; i < c->packages.size(); i++)
        if (std::string(c->packages[i].id) == pkg) {
          c->packages.erase(c->packages.begin() + (long)i);
          return 1;
        }
      c->error_text = "Cannot remove package version.";
      return 0;
    };
    t.enable = [](void* u, const char* pkg, int on) {
      // The package record is not touched, so package_get reports the same state before and after.
      self(u)->log.push_back("enable-package " + std::string(pkg) + " " + std::to_string(on));
      return 1;
    };
    // The package name is ignored: all packages share the one package_options list.
    t.option_get = [](void* u, const char*, int i, RecompLauncherCModOption* out) {
      return copy_at(self(u)->package_options, i, out);
    };
    t.set_option = [](void* u, const char* pkg, const char* opt, const char* value) {
      self(u)->log.push_back("package-option " + std::string(pkg) + "/" + opt + " " + value);
      return 1;
    };
    t.load_error_count = [](void* u) { return (int)self(u)->load_errors.size(); };
    t.load_error_get = [](void* u, int i, RecompLauncherCModDiagnostic* out) {
      return copy_at(self(u)->load_errors, i, out);
    };
    return t;
  }

  // The table as a provider without per-feature switches and options.
  RecompLauncherCModProvider PackageTable() {
    // Starts from the full table and clears five entries, so the diagnostic and resource callbacks
    // stay set and still work on the features list.
    RecompLauncherCModProvider t = Table();
    t.feature_count = nullptr;
    t.feature_get = nullptr;
    t.feature_option_get = nullptr;
    t.feature_enable = nullptr;
    t.feature_set_option = nullptr;
    return t;
  }

  static RecompLauncherCModPackage Package(const std::string& id, const std::string& name,
                                           const std::string& version = "1.0.0") {
    RecompLauncherCModPackage p{};
    put(p.id, sizeof p.id, id);
    put(p.name, sizeof p.name, name);
    put(p.version, sizeof p.version, version);
    // Set so that the package is offered as removable; a test for a fixed package has to clear it.
    p.removable = 1;
    return p;
  }
  static RecompLauncherCModOption Option(const std::string& id, const std::string& label, int type,
                                         const std::string& value, const std::string& group = "") {
    RecompLauncherCModOption o{};
    put(o.id, sizeof o.id, id);
    put(o.label, sizeof o.label, label);
    put(o.value, sizeof o.value, value);
    put(o.group, sizeof o.group, group);
    o.type = type;
    // Gives numeric options an upper bound of 100; fields not set here stay zero.
    o.max = 100;
    return o;
  }

  static Feature Make(const std::string& pkg, const std::string& feat, const std::string& name,
                      const std::string& group = "") {
    // Begins switched off, with no resources, diagnostics or options; the test adds those before
    // or after putting it in features.
    Feature f;
    f.package_id = pkg;
    f.feature_id = feat;
    f.name = name;
    f.group = group;
    return f;
  }

 private:
  static FakeModCatalog* self(void* u) { return static_cast<FakeModCatalog*>(u); }
};
