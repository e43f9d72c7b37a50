// The Mods page's Features view: the features the installed packages
// contribute, grouped and sorted, each with its switch, maturity badge and a
// detail pane with its texts, the outside files it needs ("Files"), its
// validation findings and its options. Switching a feature on asks for each
// required file still missing, one pick after another. "Disable all" switches
// every listed feature off, or none when one refuses.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "mods/launcher_mod_provider.h"

struct LauncherModel;
struct LauncherTheme;

// One row of the feature list: the feature's index in the provider and its record.
struct ModFeatureListItem {
  int index;
  RecompLauncherCModFeature feature;
};

// By group, name, package id, then feature id, byte-wise.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
// The search over a feature's texts (its maturity word included).
bool mod_feature_matches(const char* query, const RecompLauncherCModFeature& f);

// The list this frame: the admitted features that match the search, sorted.
// Corrects the selected feature (0 without features; onto the first row, or
// the first admitted feature, when the selection is not admitted).
struct ModFeatureRows {
  std::vector<ModFeatureListItem> rows;
  int admitted = 0;
};
ModFeatureRows mod_feature_rows(LauncherModel* m);
// The selected feature when it can be fetched and is admitted.
bool mod_selected_feature(LauncherModel* m, RecompLauncherCModFeature* out);

// The list's switch: failures on the error line; a switch-on asks for the
// feature's missing required files.
void mods_switch_feature(LauncherModel* m, const RecompLauncherCModFeature& f, bool on);
void mods_disable_all(LauncherModel* m);
void mods_set_feature_option(LauncherModel* m, const RecompLauncherCModFeature& f, const char* option_id,
                             const char* value);

// Files.
bool mod_resource_is_folder(const RecompLauncherCModResource& r);
// The pieces of `text` (null reads as empty) between `sep`s, empty pieces
// dropped.
std::vector<std::string> mod_text_split(const char* text, char sep);
// The comma-separated patterns as a list, empty pieces dropped.
std::vector<std::string> mod_resource_patterns(const char* patterns);
const char* mod_resource_button_label(const RecompLauncherCModResource& r);
// The state line's colour: ok when a set path is valid, warn when the path is
// not valid and the resource is required or set, else dim (an optional
// resource left unset).
enum ModResourceTone { kModResourceOk, kModResourceWarn, kModResourceDim };
ModResourceTone mod_resource_tone(const RecompLauncherCModResource& r);
void mods_clear_resource(LauncherModel* m, const RecompLauncherCModFeature& f, const RecompLauncherCModResource& r);
// Opens a folder resource with the desktop's URL opener (`open_url` returns
// false with its reason in `error`, which may stay empty).
using ModOpenUrl = bool (*)(const char* url, std::string* error);
bool mods_desktop_open_url(const char* url, std::string* error);
void mods_open_resource_folder(LauncherModel* m, const RecompLauncherCModResource& r,
                               ModOpenUrl open_url = mods_desktop_open_url);

// After a pick: the path (null when cancelled) and whether it was stored.
using ModPickContinuation = std::function<void(const char* path, bool stored)>;
void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const RecompLauncherCModResource& r, ModPickContinuation then);
void prompt_missing_mod_resources(LauncherModel* m, const char* package_id, const char* feature_id, int start);

void draw_mod_feature_option(LauncherModel* m, const RecompLauncherCModFeature* f, const RecompLauncherCModOption* o);
void draw_mod_feature_diagnostics(LauncherModel* m, const LauncherTheme* theme, const RecompLauncherCModFeature* f);
void draw_mod_features(LauncherModel* m, const LauncherTheme* theme);
