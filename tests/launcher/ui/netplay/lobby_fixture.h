// A lobby with the fake netplay provider: members built seat by seat, a plan
// of the host's mods, and a mods provider whose features need outside files
// (resources), so that the lobby's seats, its mods and its missing files can
// be set up in a few lines.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "mods/launcher_mod_provider.h"
#include "tests/launcher/fake_netplay.h"

// A mods provider of features, each with its resources and options; it
// records feature switches and chosen paths as "enable pkg/feat 1" and
// "path pkg/feat/res <path>".
struct LobbyFakeMods {
  // The record is handed out as it stands and its counts are not derived from the vectors: a test
  // that fills `options` also sets `record.option_count`, as the host's test does.
  struct Feature {
    RecompLauncherCModFeature record{};
    std::vector<RecompLauncherCModResource> resources;
    std::vector<RecompLauncherCModOption> options;
  };
  std::vector<Feature> features;
  // Zero makes the table's feature_enable refuse: the call is still recorded, but `enabled` keeps
  // its old value. `error_text` is what the table's error callback then returns.
  int enable_result = 1;
  std::string error_text;
  int hide_concealed = 0;
  std::vector<std::string> calls;

  // The reference points into `features`, so another Add may move the storage and leave it
  // dangling; look the feature up again with Find instead of keeping it.
  Feature& Add(const char* package_id, const char* feature_id, const char* name,
               std::vector<RecompLauncherCModResource> resources = {}) {
    Feature f;
    FakeNetplay::Put(f.record.package_id, package_id);
    FakeNetplay::Put(f.record.feature_id, feature_id);
    FakeNetplay::Put(f.record.name, name);
    f.resources = std::move(resources);
    features.push_back(f);
    return features.back();
  }
  // By default the file counts as not chosen yet: not valid, with an empty path. The table's
  // feature_resource_set_path fills both in later.
  static RecompLauncherCModResource Resource(const char* id, const char* label, bool required, bool valid = false,
                                             const char* path = "") {
    RecompLauncherCModResource r{};
    FakeNetplay::Put(r.id, id);
    FakeNetplay::Put(r.label, label);
    FakeNetplay::Put(r.path, path);
    r.required = required;
    r.valid = valid;
    return r;
  }
  // Both ids must match, and the first match wins. The pointer is good only until the next Add;
  // null tells the table's callbacks to answer 0.
  Feature* Find(const char* package_id, const char* feature_id) {
    for (Feature& f : features)
      if (std::string(f.record.package_id) == package_id && std::string(f.record.feature_id) == feature_id) return &f;
    return nullptr;
  }

  // The callbacks are lambdas without captures, since the table holds plain C function pointers;
  // they reach this object through `user_data`, so it must outlive the table and stay where it is.
  // `error_text`, `enable_result` and the features are read at each call and may change in
  // mid-test, while `hide_concealed` is copied here once.
  RecompLauncherCModProvider Table() {
    RecompLauncherCModProvider t{};
    t.user_data = this;
    t.hide_concealed = hide_concealed;
    t.error = [](void* u) { return static_cast<LobbyFakeMods*>(u)->error_text.c_str(); };
    t.feature_count = [](void* u) { return (int)static_cast<LobbyFakeMods*>(u)->features.size(); };
    t.feature_get = [](void* u, int i, RecompLauncherCModFeature* out) {
      auto& list = static_cast<LobbyFakeMods*>(u)->features;
      // An index outside the list answers 0 and leaves `*out` untouched.
      if (i < 0 || i >= (int)list.size()) return 0;
      *out = list[i].record;
      return 1;
    };
    t.feature_option_get = [](void* u, const char* p, const char* f, int i, RecompLauncherCModOption* out) {
      Feature* feature = static_cast<LobbyFakeMods*>(u)->Find(p, f);
      if (!feature || i < 0 || i >= (int)feature->options.size()) return 0;
      *out = feature->options[i];
      return 1;
    };
    // The call is recorded before the lookup, so a refused switch or an unknown feature shows up
    // in `calls` too.
    t.feature_enable = [](void* u, const char* p, const char* f, int on) {
      LobbyFakeMods& self = *static_cast<LobbyFakeMods*>(u);
      self.calls.push_back(std::string("enable ") + p + "/" + f + " " + std::to_string(on));
      Feature* feature = self.Find(p, f);
      if (!feature || !self.enable_result) return 0;
      feature->record.enabled = on;
      return 1;
    };
    // Answers success but stores and records nothing, so an option keeps the value the test gave
    // it.
    t.feature_set_option = [](void*, const char*, const char*, const char*, const char*) { return 1; };
    t.feature_resource_count = [](void* u, const char* p, const char* f) {
      Feature* feature = static_cast<LobbyFakeMods*>(u)->Find(p, f);
      return feature ? (int)feature->resources.size() : 0;
    };
    t.feature_resource_get = [](void* u, const char* p, const char* f, int i, RecompLauncherCModResource* out) {
      Feature* feature = static_cast<LobbyFakeMods*>(u)->Find(p, f);
      if (!feature || i < 0 || i >= (int)feature->resources.size()) return 0;
      *out = feature->resources[i];
      return 1;
    };
    // No file is opened: a path that is not empty makes the resource valid, and "" makes it
    // invalid again. An unknown feature or resource id answers 0, though the call has been
    // recorded by then.
    t.feature_resource_set_path = [](void* u, const char* p, const char* f, const char* id, const char* path) {
      LobbyFakeMods& self = *static_cast<LobbyFakeMods*>(u);
      self.calls.push_back(std::string("path ") + p + "/" + f + "/" + id + " " + path);
      Feature* feature = self.Find(p, f);
      if (!feature) return 0;
      for (RecompLauncherCModResource& r : feature->resources) {
        if (std::string(r.id) != id) continue;
        FakeNetplay::Put(r.path, path);
        r.valid = path[0] != 0;
        return 1;
      }
      return 0;
    };
    return t;
  }
};

// Members and plan rows as the provider reports them.
inline RecompLauncherCNetplayMember LobbyMember(int seat, const char* name, bool host = false, bool local = false,
                                                bool ready = true, int latency = 20) {
  // The third argument comes from the name, "acct-Birch" for "Birch", so names should differ
  // within one lobby.
  RecompLauncherCNetplayMember p = FakeNetplay::Member(seat, name, (std::string("acct-") + name).c_str());
  p.is_host = host;
  p.is_local = local;
  p.ready = ready;
  p.latency_ms = latency;
  return p;
}
// The seat is not shifted into the spectators' range here; the caller passes a spectator seat
// itself, such as 8 when the fake's base is 8.
inline RecompLauncherCNetplayMember LobbySpectator(int seat, const char* name, bool local = false) {
  RecompLauncherCNetplayMember p = LobbyMember(seat, name, false, local);
  p.spectator = 1;
  return p;
}
// The member having reported the host's mods, lacking the outside files of
// the features `needed` names ("pkg/feat", ';' between them).
inline RecompLauncherCNetplayMember LobbyNeedsFiles(RecompLauncherCNetplayMember p, const char* needed) {
  // `p` is a copy, so the caller's member stays as it was. The flag and the list are set side by
  // side; nothing checks the names against a mods provider.
  p.mods_reported = 1;
  p.missing_files = 1;
  FakeNetplay::Put(p.needed_files, needed);
  return p;
}
// `feature_ids` holds bare feature ids such as "dub", unlike the "voices/dub" form LobbyNeedsFiles
// takes, because the entry already names its package.
inline RecompLauncherCNetplayModPlanEntry LobbyPlanEntry(const char* package_id, const char* name, bool installed,
                                                         const char* feature_ids = "", const char* version = "1.0") {
  RecompLauncherCNetplayModPlanEntry e{};
  FakeNetplay::Put(e.package_id, package_id);
  FakeNetplay::Put(e.name, name);
  FakeNetplay::Put(e.version, version);
  FakeNetplay::Put(e.feature_ids, feature_ids);
  e.installed = installed;
  return e;
}
