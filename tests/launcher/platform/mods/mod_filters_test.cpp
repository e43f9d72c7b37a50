// The text lookup and which mod features and packages the pages list.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "launcher/platform/mods/launcher_mod_filters.h"
#include "launcher/platform/text/launcher_text.h"

namespace {

// One row of the table behind the fake provider. The package pointer is stored as given, so it
// must outlive the row; the tests pass string literals.
struct FakeFeature {
  const char* package;
  bool enabled;
  bool concealed;
};
// Global because the provider's callbacks capture nothing and ignore their context pointer. They
// read the table at call time, not when Provider() runs.
std::vector<FakeFeature> g_features;
std::vector<int> g_unfilled;  // indexes feature_get refuses

RecompLauncherCModProvider Provider(bool hide) {
  RecompLauncherCModProvider p{};
  p.hide_concealed = hide ? 1 : 0;
  p.feature_count = [](void*) { return (int)g_features.size(); };
  p.feature_get = [](void*, int i, RecompLauncherCModFeature* out) {
    // A refused index returns 0 and leaves *out untouched, while feature_count still counts it.
    // Other indexes go straight into g_features unchecked, so a caller must stay below the count.
    for (int skip : g_unfilled)
      if (skip == i) return 0;
    const FakeFeature& f = g_features[(size_t)i];
    snprintf(out->package_id, sizeof out->package_id, "%s", f.package);
    out->enabled = f.enabled;
    out->concealed = f.concealed;
    return 1;
  };
  return p;
}

RecompLauncherCModFeature Feature(bool enabled, bool concealed) {
  RecompLauncherCModFeature f{};
  f.enabled = enabled;
  f.concealed = concealed;
  return f;
}

RecompLauncherCModPackage Package(const char* id) {
  RecompLauncherCModPackage p{};
  snprintf(p.id, sizeof p.id, "%s", id);
  return p;
}

}  // namespace

TEST(LauncherText, ShowsTheTextAsWritten) {
  EXPECT_STREQ(launcher_i18n_language(), "en");
  const char* text = "Play";
  // EXPECT_EQ on two char pointers compares addresses: the lookup must hand back the very pointer
  // it was given, not an equal copy.
  EXPECT_EQ(launcher_i18n_text(text), text);
  ASSERT_NE(launcher_i18n_text(nullptr), nullptr);
  EXPECT_STREQ(launcher_i18n_text(nullptr), "");
}

TEST(ModListFilters, FeatureListedAndConcealed) {
  const RecompLauncherCModProvider hide = Provider(true), show = Provider(false);
  struct Case {
    const RecompLauncherCModProvider* provider;
    bool enabled, concealed;
    // With hide_concealed clear, a concealed feature is listed only while enabled, and none is
    // reported as concealed. With it set, a concealed feature is unlisted even when enabled:
    // {true, true} is listed under show but hidden under hide. A null provider gives the same
    // answers as a clear flag.
    bool listed, hidden;
  } cases[] = {
      {&show, false, false, true, false},  {&show, true, false, true, false},
      {&show, false, true, false, false},  {&show, true, true, true, false},
      {&hide, false, false, true, false},  {&hide, true, true, false, true},
      {&hide, false, true, false, true},   {nullptr, true, true, true, false},
      {nullptr, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.provider == &hide ? "hide" : c.provider ? "show" : "none")
                                    << " enabled=" << c.enabled << " concealed=" << c.concealed);
    RecompLauncherCModFeature f = Feature(c.enabled, c.concealed);
    EXPECT_EQ(launcher_mod_feature_listed(c.provider, &f), c.listed);
    EXPECT_EQ(launcher_mod_feature_concealed(c.provider, &f), c.hidden);
  }
  EXPECT_FALSE(launcher_mod_feature_listed(&show, nullptr));
  EXPECT_FALSE(launcher_mod_feature_concealed(&hide, nullptr));
}

TEST(ModListFilters, PackagesAndCounts) {
  struct Case {
    const char* name;
    std::vector<FakeFeature> features;
    std::vector<int> unfilled;
    bool hide;
    bool listed;  // package "pkg"
    // Counted over all packages, not just "pkg". In "no features at all" the concealed "other" row
    // drops out and the plain one stays, giving 1, while "pkg" is listed because it has no feature
    // that could hide it. In the last case index 0 is refused; had it been read, the package would
    // be listed and the count 1.
    int count;
  } cases[] = {
      {"three concealed features, hidden", {{"pkg", true, true}, {"pkg", false, true}, {"pkg", true, true}}, {}, true,
       false, 0},
      {"one visible feature lists it", {{"pkg", false, true}, {"pkg", false, false}, {"pkg", true, true}}, {}, true,
       true, 1},
      {"no features at all", {{"other", true, true}, {"other", false, false}}, {}, true, true, 1},
      {"the flag clear lists every package", {{"pkg", false, true}}, {}, false, true, 0},
      {"concealed and enabled counts with the flag clear", {{"pkg", true, true}, {"x", false, false}}, {}, false, true,
       2},
      {"a feature not filled is skipped", {{"pkg", false, false}, {"pkg", false, true}}, {0}, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_features = c.features;
    g_unfilled = c.unfilled;
    const RecompLauncherCModProvider provider = Provider(c.hide);
    const RecompLauncherCModPackage pkg = Package("pkg");
    EXPECT_EQ(launcher_mod_package_listed(&provider, &pkg), c.listed);
    EXPECT_EQ(launcher_mod_listed_feature_count(&provider), c.count);
  }
  // As the first case above shows, a concealed feature under a set flag hides its package, so the
  // true results below come from the missing argument or callback alone.
  g_features = {{"pkg", true, true}};
  g_unfilled.clear();
  RecompLauncherCModProvider partial = Provider(true);
  const RecompLauncherCModPackage pkg = Package("pkg");
  EXPECT_TRUE(launcher_mod_package_listed(nullptr, &pkg));
  EXPECT_TRUE(launcher_mod_package_listed(&partial, nullptr));
  EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);
  // The count callback still reports one feature, but none can be read: the package stays listed
  // and nothing is counted.
  partial.feature_get = nullptr;
  EXPECT_TRUE(launcher_mod_package_listed(&partial, &pkg));
  EXPECT_EQ(launcher_mod_listed_feature_count(&partial), 0);
}
