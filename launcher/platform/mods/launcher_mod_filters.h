// Which mod features and packages the launcher's pages list. A provider may
// mark engine features as concealed: with its hide flag set they are never
// listed, and a package whose every feature is concealed is left out; with
// the flag clear a concealed feature shows only while it is switched on.
#pragma once
#include "mods/launcher_mod_provider.h"

// Concealed, and the provider hides concealed features.
bool launcher_mod_feature_concealed(const RecompLauncherCModProvider* provider,
                                    const RecompLauncherCModFeature* feature);
bool launcher_mod_feature_listed(const RecompLauncherCModProvider* provider, const RecompLauncherCModFeature* feature);
bool launcher_mod_package_listed(const RecompLauncherCModProvider* provider, const RecompLauncherCModPackage* package);
// The number of the provider's features that launcher_mod_feature_listed lists.
int launcher_mod_listed_feature_count(const RecompLauncherCModProvider* provider);
