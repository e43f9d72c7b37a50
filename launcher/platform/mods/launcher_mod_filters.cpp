/*
 * Answers visibility questions from the provider's callbacks and flags, keeping no state of its
 * own between calls. The package test and the count walk the features by index, each fetched into
 * a zeroed local copy. The count applies the single-feature rule, while the package test looks at
 * concealment alone and ignores whether a feature is enabled.
 */
#include "launcher/platform/mods/launcher_mod_filters.h"

#include <cstring>

bool launcher_mod_feature_concealed(const RecompLauncherCModProvider* provider,
                                    const RecompLauncherCModFeature* feature) {
  return provider && feature && feature->concealed && provider->hide_concealed;
}

bool launcher_mod_feature_listed(const RecompLauncherCModProvider* provider, const RecompLauncherCModFeature* feature) {
  if (!feature) return false;
  if (!feature->concealed) return true;
  if (provider && provider->hide_concealed) return false;
  return feature->enabled != 0;
}

bool launcher_mod_package_listed(const RecompLauncherCModProvider* provider, const RecompLauncherCModPackage* package) {
  if (!provider || !provider->feature_count || !provider->feature_get || !package || !provider->hide_concealed)
    return true;
  const int count = provider->feature_count(provider->user_data);
  bool any = false;
  for (int i = 0; i < count; i++) {
    RecompLauncherCModFeature f;
    memset(&f, 0, sizeof f);
    if (!provider->feature_get(provider->user_data, i, &f)) continue;
    if (strncmp(f.package_id, package->id, sizeof f.package_id) != 0) continue;
    // One unconcealed feature settles it, even one that is switched off.
    if (!f.concealed) return true;
    any = true;
  }
  // A package that matched no feature stays listed; it drops out only when matches were found and
  // all were concealed.
  return !any;
}

int launcher_mod_listed_feature_count(const RecompLauncherCModProvider* provider) {
  if (!provider || !provider->feature_count || !provider->feature_get) return 0;
  const int count = provider->feature_count(provider->user_data);
  int listed = 0;
  for (int i = 0; i < count; i++) {
    RecompLauncherCModFeature f;
    memset(&f, 0, sizeof f);
    if (provider->feature_get(provider->user_data, i, &f) && launcher_mod_feature_listed(provider, &f)) listed++;
  }
  return listed;
}
