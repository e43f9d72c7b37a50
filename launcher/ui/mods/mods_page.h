// The Mods page (view 4): the ROM patch box where the game takes patches,
// the packages that could not be loaded, and either the Features view
// (mods_features.h) or the Installed packages view: install a package
// archive, search, pick a package, its version, remove it and, for a
// provider without per-feature switches, switch it and edit its options.
// Everything is read from the mods provider every frame and every change goes
// back through it; the outcome of each operation is written to the model's
// error line, which the page shows (as does a failed commit at PLAY, which
// opens this page). The option editors here are shared with
// the Features view.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mods/launcher_mod_provider.h"

struct LauncherModel;
struct LauncherTheme;

// Fallbacks for a provider that names no package extension or filter label.
extern const char kModDefaultExtension[];
extern const char kModDefaultFilterLabel[];

const RecompLauncherCModProvider* mods_provider(const LauncherModel* m);
// Per-feature switches and options: feature_count, feature_get,
// feature_option_get, feature_enable and feature_set_option are all there.
bool mods_has_feature_interface(const RecompLauncherCModProvider* p);
const char* mods_package_extension(const RecompLauncherCModProvider* p);
const char* mods_package_filter_label(const RecompLauncherCModProvider* p);

// The error line: the provider's error text, or "The mod operation failed."
// when there is none.
void mod_note_error(LauncherModel* m);
// The error line set from a format.
void mods_error_line(LauncherModel* m, const char* format, ...) __attribute__((format(printf, 2, 3)));

// An empty query matches; otherwise the package's name, id, author and
// description joined by blanks hold the query, ASCII letters in any case.
bool mod_text_matches(const char* query, const RecompLauncherCModPackage* package);
// `text` holds `query` with ASCII letters compared in any case.
bool mod_contains_folded(const std::string& text, const char* query);

// Install: the pick of a package archive, and what its answer does.
void mods_request_install(LauncherModel* m);
void mods_install_picked(LauncherModel* m, const char* path);

// The Installed packages list this frame: the admitted packages that match
// the search, in provider order. Corrects the selected package to the first
// admitted one when it is not admitted.
struct ModPackageRows {
  std::vector<int> rows;
  int admitted = 0;
};
ModPackageRows mods_package_rows(LauncherModel* m);
// The selected package when it can be fetched and is admitted.
bool mods_selected_package(LauncherModel* m, RecompLauncherCModPackage* out);
// Removes the package's shown version; success moves the selection up one.
void mods_remove_package(LauncherModel* m, const RecompLauncherCModPackage& package);
void mods_select_version(LauncherModel* m, const char* package_id, const char* version);
void mods_enable_package(LauncherModel* m, const char* package_id, bool on);
// Package-level options (providers without the feature interface).
void mods_set_package_option(LauncherModel* m, const char* package_id, const char* option_id, const char* value);

// Whether a mod record's address may be opened: an "https" or "http" address
// (scheme in any case) with something after "//" and no control byte. Any
// other address is only ever shown as text.
bool mod_link_openable(const char* url);
// The author line cut at the names of its links: pieces in order, a piece
// with a URL is a link. Links with an empty name or an address that may not be
// opened are ignored; of two names at the same place the lower-indexed link wins.
struct ModAuthorPiece {
  std::string text;
  std::string url;
};
std::vector<ModAuthorPiece> mod_author_pieces(const char* author, const RecompLauncherCModAuthorLink* links, int count);
// A description as a tooltip wrapped at 420 units; nothing for an empty text.
void mod_wrapped_tooltip(const char* text);
// "Source: " and a link showing the label ("Project page" when empty) that
// opens the URL; an address that may not be opened is shown as text instead.
// Nothing without a URL.
void draw_mod_source_link(const char* label, const char* url);
void draw_linkified_mod_author(const char* author, const RecompLauncherCModAuthorLink* links, int count,
                               const LauncherTheme* theme);

// Option editors. The integer editor's value: the option's value as a whole
// decimal number, else its minimum; a stored value is clamped (upper bound
// first) and lowered onto the step grid from the minimum.
int64_t mod_integer_value(const RecompLauncherCModOption* o);
int64_t mod_integer_clamp(const RecompLauncherCModOption* o, int64_t v);
int64_t mod_integer_settle(const RecompLauncherCModOption* o, int64_t v);
// A choice option's preview: the current choice's label (its value when the
// label is empty), or the raw value when no choice matches.
using ModChoiceFetch = std::function<bool(int index, RecompLauncherCModChoice* out)>;
std::string mod_choice_preview(const RecompLauncherCModOption* o, const ModChoiceFetch& fetch);

// Each editor draws the option's name and its widget; true when a new value
// was written to `out` (128 bytes).
bool draw_mod_text_option(const RecompLauncherCModOption* o, char* out, size_t size);
bool draw_mod_integer_option(const RecompLauncherCModOption* o, char* out, size_t size);
bool draw_mod_option_editor(const RecompLauncherCModOption* o, const ModChoiceFetch& fetch, char* out, size_t size);

void draw_mods_page(LauncherModel* m, const LauncherTheme* theme);
