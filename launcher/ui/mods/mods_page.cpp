/*
 * Draws the launcher's Mods page and carries its changes to the mod provider, a table of optional
 * callbacks reached through the model. Records are fetched again each frame into zeroed structs,
 * and a click goes through a small operation function that calls the provider and puts a failure
 * on the model's error line. The package list must be built before the detail pane, because
 * building it corrects the selection that the pane reads. State kept here between frames is
 * limited to what option fields need while being edited: a number per integer field and one text
 * buffer with an owner.
 */
#include "launcher/ui/mods/mods_page.h"

#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unordered_map>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/mods/launcher_mod_filters.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/mods/mod_preparation.h"
#include "launcher/ui/mods/mods_features.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/shell/pickers.h"
#include "launcher/ui/mods/rom_patch_box.h"

const char kModDefaultExtension[] = ".dunpak";
const char kModDefaultFilterLabel[] = "Dunmere mod package (.dunpak)";

namespace {

// Option rows put their widget here, this wide.
constexpr float kOptionWidgetX = 260.f;
constexpr float kOptionWidgetWidth = 230.f;
constexpr float kTooltipWrap = 420.f;

// Null and empty text count alike as absent.
bool filled(const char* text) { return text && text[0]; }

// Only A to Z change, whatever the locale, so the bytes of UTF-8 characters pass through untouched
// and accented letters must match exactly.
char fold(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

std::string folded(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = fold(c);
  return out;
}

// Integer fields: what each one holds between frames, by widget id.
struct IntegerEdit {
  // The number in the field, which may be typed but not yet handed to the provider.
  int64_t value = 0;
  std::string seen;  // the option's value text when `value` was last set from it
};
std::unordered_map<ImGuiID, IntegerEdit> s_integer_edits;

// The one text buffer of all text options, and the field that owns it.
char s_text_edit[128];
// 0 while no text field is being edited.
ImGuiID s_text_owner = 0;

// The width set last applies to the next widget submitted, so an editor must draw its widget
// directly after this call.
void option_label(const RecompLauncherCModOption* o) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(o->label);
  ImGui::SameLine(kOptionWidgetX);
  ImGui::SetNextItemWidth(kOptionWidgetWidth);
}

}  // namespace

// EndTooltip may only follow a BeginTooltip that returned true, hence the early return on either
// condition.
void mod_wrapped_tooltip(const char* text) {
  if (!filled(text) || !ImGui::BeginTooltip()) return;
  ImGui::PushTextWrapPos(kTooltipWrap);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

bool mod_link_openable(const char* url) {
  if (!url) return false;
  size_t scheme = 0;
  if (strncasecmp(url, "https://", 8) == 0)
    scheme = 8;
  else if (strncasecmp(url, "http://", 7) == 0)
    scheme = 7;
  if (!scheme || !url[scheme]) return false;
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and be
  // taken for control bytes.
  for (const char* p = url; *p; p++)
    if ((unsigned char)*p < 0x20 || *p == 0x7f) return false;
  return true;
}

void draw_mod_source_link(const char* label, const char* url) {
  if (!filled(url)) return;
  ImGui::TextColored(ui_vec4(g_th.text_dim), "%s", launcher_i18n_text("Source: "));
  ImGui::SameLine(0, 0);
  // A package names any address it likes; only web addresses are opened.
  if (mod_link_openable(url))
    ImGui::TextLinkOpenURL(filled(label) ? label : launcher_i18n_text("Project page"), url);
  else
    ImGui::TextColored(ui_vec4(g_th.text_dim), "%s", url);
}

// Null for a null model or when the launcher has no provider; the operations below treat that like
// a callback that is not there.
const RecompLauncherCModProvider* mods_provider(const LauncherModel* m) { return m ? m->info.desc.mod_provider : nullptr; }

// A provider with just some of these callbacks counts as having none, and the page then falls back
// to the package switch and package options.
bool mods_has_feature_interface(const RecompLauncherCModProvider* p) {
  return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
         p->feature_set_option;
}

const char* mods_package_extension(const RecompLauncherCModProvider* p) {
  return p && filled(p->package_extension) ? p->package_extension : kModDefaultExtension;
}

const char* mods_package_filter_label(const RecompLauncherCModProvider* p) {
  return p && filled(p->package_filter_label) ? p->package_filter_label : kModDefaultFilterLabel;
}

// Text longer than the model's buffer is cut off, still terminated.
void mods_error_line(LauncherModel* m, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(m->error, sizeof m->error, format, args);
  va_end(args);
}

// The provider's text is passed as an argument, not as the format, so a percent sign in it is
// printed literally.
void mod_note_error(LauncherModel* m) {
  const RecompLauncherCModProvider* p = mods_provider(m);
  const char* text = p && p->error ? p->error(p->user_data) : nullptr;
  mods_error_line(m, "%s", filled(text) ? text : kModOperationFailed);
}

bool mod_contains_folded(const std::string& text, const char* query) {
  if (!filled(query)) return true;
  return folded(text.c_str()).find(folded(query)) != std::string::npos;
}

// The fields are searched as one string, so a query may run across a boundary: name "Sky" and id
// "sky.hd" match "sky sky". Without a package only an empty query matches.
bool mod_text_matches(const char* query, const RecompLauncherCModPackage* package) {
  if (!filled(query)) return true;
  if (!package) return false;
  const std::string joined = std::string(package->name) + " " + package->id + " " + package->author + " " +
                             package->description;
  return mod_contains_folded(joined, query);
}

// --- Install ----------------------------------------------------------------

void mods_install_picked(LauncherModel* m, const char* path) {
  // No path means no file was chosen: nothing is installed and the error line keeps its text.
  if (!path) return;
  const RecompLauncherCModProvider* p = mods_provider(m);
  if (p && p->install && p->install(p->user_data, path))
    mods_error_line(m, "%s", launcher_i18n_text("Package installed. Changes apply when you press PLAY."));
  else
    mod_note_error(m);
}

// With the default extension the picker's pattern is "*.dunpak". The answer comes through a
// callback that holds the bare model pointer, so the model must still exist when it runs.
void mods_request_install(LauncherModel* m) {
  const RecompLauncherCModProvider* p = mods_provider(m);
  ui_pick_file(m, "Install Mod Package", {std::string("*") + mods_package_extension(p)}, mods_package_filter_label(p),
               [m](const char* path) { mods_install_picked(m, path); });
}

// --- Packages ---------------------------------------------------------------

namespace {

// Clears the record first, so that fields the provider leaves alone read as empty or zero. False
// for a negative index, a refused fetch or a package the listing filter does not admit; the record
// may be partly filled then and must not be used.
bool fetch_package(const RecompLauncherCModProvider* p, int index, RecompLauncherCModPackage* out) {
  memset(out, 0, sizeof *out);
  return p && p->package_get && index >= 0 && p->package_get(p->user_data, index, out) &&
         launcher_mod_package_listed(p, out);
}

}  // namespace

// The rows hold provider indices, not positions in the filtered list, and the selection uses the
// same numbering.
ModPackageRows mods_package_rows(LauncherModel* m) {
  ModPackageRows out;
  const RecompLauncherCModProvider* p = mods_provider(m);
  if (!p || !p->package_count || !p->package_get) return out;
  const int count = p->package_count(p->user_data);
  int first = -1;
  bool selected_admitted = false;
  for (int i = 0; i < count; i++) {
    RecompLauncherCModPackage pkg;
    if (!fetch_package(p, i, &pkg)) continue;
    out.admitted++;
    if (first < 0) first = i;
    // Checked before the search is applied: a selected package that the search hides stays
    // selected and keeps its detail pane.
    if (i == m->mods.package) selected_admitted = true;
    if (mod_text_matches(m->mods.search, &pkg)) out.rows.push_back(i);
  }
  // With no admitted package the selection keeps its old index, and fetching the selected package
  // then fails.
  if (!selected_admitted && first >= 0) m->mods.package = first;
  return out;
}

bool mods_selected_package(LauncherModel* m, RecompLauncherCModPackage* out) {
  return fetch_package(mods_provider(m), m->mods.package, out);
}

void mods_remove_package(LauncherModel* m, const RecompLauncherCModPackage& package) {
  const RecompLauncherCModProvider* p = mods_provider(m);
  if (p && p->remove && p->remove(p->user_data, package.id, package.version)) {
    // The selection may land on an index that is not admitted; the next mods_package_rows call
    // moves it to the first admitted package.
    if (m->mods.package > 0) m->mods.package--;
  } else {
    mod_note_error(m);
  }
}

// A missing callback is reported the same way as a refusal, here and in the two functions below.
void mods_select_version(LauncherModel* m, const char* package_id, const char* version) {
  const RecompLauncherCModProvider* p = mods_provider(m);
  if (!p || !p->select || !p->select(p->user_data, package_id, version)) mod_note_error(m);
}

void mods_enable_package(LauncherModel* m, const char* package_id, bool on) {
  const RecompLauncherCModProvider* p = mods_provider(m);
  if (!p || !p->enable || !p->enable(p->user_data, package_id, on ? 1 : 0)) mod_note_error(m);
}

void mods_set_package_option(LauncherModel* m, const char* package_id, const char* option_id, const char* value) {
  const RecompLauncherCModProvider* p = mods_provider(m);
  if (!p || !p->set_option || !p->set_option(p->user_data, package_id, option_id, value)) mod_note_error(m);
}

// --- Author line ------------------------------------------------------------

std::vector<ModAuthorPiece> mod_author_pieces(const char* author, const RecompLauncherCModAuthorLink* links,
                                              int count) {
  // Repeatedly takes the earliest link name from `at` onward. For "Ann and Bob" with a link named
  // "Bob", the name is found at 8, giving the plain piece "Ann and " and the link piece "Bob";
  // `at` becomes 11, the end of the text.
  std::vector<ModAuthorPiece> pieces;
  if (!filled(author)) return pieces;
  const std::string text = author;
  size_t at = 0;
  while (at < text.size()) {
    size_t best = std::string::npos;
    int best_link = -1;
    // At most eight links are read, even when `count` says more.
    for (int i = 0; links && i < count && i < 8; i++) {
      // An empty name would be found at once at every position and `at` would not advance, so the
      // loop would not end.
      if (!links[i].label[0] || !mod_link_openable(links[i].url)) continue;
      const size_t found = text.find(links[i].label, at);
      // Strictly less: a name not found (npos) does not replace anything, and at equal positions
      // the earlier link stays.
      if (found < best) {
        best = found;
        best_link = i;
      }
    }
    if (best_link < 0) {
      pieces.push_back({text.substr(at), ""});
      break;
    }
    if (best > at) pieces.push_back({text.substr(at, best - at), ""});
    pieces.push_back({links[best_link].label, links[best_link].url});
    at = best + strlen(links[best_link].label);
  }
  return pieces;
}

void draw_linkified_mod_author(const char* author, const RecompLauncherCModAuthorLink* links, int count,
                               const LauncherTheme*) {
  if (!filled(author)) return;
  ImGui::TextColored(ui_vec4(g_th.text_dim), "%s", launcher_i18n_text("by: "));
  int n = 0;
  for (const ModAuthorPiece& piece : mod_author_pieces(author, links, count)) {
    ImGui::SameLine(0, 0);
    // A name can occur twice in one line; the number keeps the two links' widget ids apart.
    ImGui::PushID(n++);
    if (piece.url.empty())
      ImGui::TextColored(ui_vec4(g_th.text_dim), "%s", piece.text.c_str());
    else
      ImGui::TextLinkOpenURL(piece.text.c_str(), piece.url.c_str());
    ImGui::PopID();
  }
}

// --- Option editors ---------------------------------------------------------

int64_t mod_integer_value(const RecompLauncherCModOption* o) {
  // strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE would
  // reject a good number. Empty text, "12x" and out-of-range numbers all give the minimum.
  errno = 0;
  char* end = nullptr;
  const long long v = strtoll(o->value, &end, 10);
  if (end == o->value || *end || errno == ERANGE) return o->min;
  return v;
}

int64_t mod_integer_clamp(const RecompLauncherCModOption* o, int64_t v) {
  // The minimum is applied last and so wins if the bounds cross: with max 0 and min 5, a 3 becomes
  // 0 and then 5.
  if (v > o->max) v = o->max;
  if (v < o->min) v = o->min;
  return v;
}

// Rounds down onto the grid that starts at the minimum, not at zero. With min -5, max 10 and step
// 4, a 9 lies 14 above the minimum; 14 % 4 is 2, so the result is 7. The remainder is at most the
// distance, so the result does not fall below the minimum.
int64_t mod_integer_settle(const RecompLauncherCModOption* o, int64_t v) {
  v = mod_integer_clamp(o, v);
  const uint64_t step = o->step < 2 ? 1 : (uint64_t)o->step;
  // Unsigned: the distance from a very negative minimum fits no int64.
  const uint64_t above = v >= o->min ? (uint64_t)v - (uint64_t)o->min : 0;
  return (int64_t)((uint64_t)v - above % step);
}

std::string mod_choice_preview(const RecompLauncherCModOption* o, const ModChoiceFetch& fetch) {
  for (int i = 0; i < o->choice_count; i++) {
    RecompLauncherCModChoice c;
    memset(&c, 0, sizeof c);
    // A choice that cannot be fetched is skipped, and an empty fetch function skips them all,
    // which leaves the raw value as the preview.
    if (!fetch || !fetch(i, &c)) continue;
    if (strcmp(c.value, o->value) == 0) return c.label[0] ? c.label : c.value;
  }
  return o->value;
}

bool draw_mod_text_option(const RecompLauncherCModOption* o, char* out, size_t size) {
  option_label(o);
  // Only the field being edited holds the shared buffer; the others show
  // their stored value, so that drawing them never touches the typing.
  const ImGuiID id = ImGui::GetID("##text");
  char shown[sizeof s_text_edit];
  const bool owner = s_text_owner == id;
  if (!owner) snprintf(shown, sizeof shown, "%s", o->value);
  ImGui::InputText("##text", owner ? s_text_edit : shown, sizeof s_text_edit);
  // In the frame of activation the widget was still given the local copy; copying it over lets the
  // next frame continue with the same text in the shared buffer.
  if (ImGui::IsItemActivated()) {
    s_text_owner = id;
    if (!owner) memcpy(s_text_edit, shown, sizeof s_text_edit);
  }
  bool changed = false;
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    // If this field does not own the shared buffer, the widget was given `shown` this frame, so
    // the text is read from there.
    snprintf(out, size, "%s", s_text_owner == id ? s_text_edit : shown);
    changed = true;
  }
  // Released only while still owned, so a field that has just taken the buffer over keeps it.
  if (ImGui::IsItemDeactivated() && s_text_owner == id) s_text_owner = 0;
  return changed;
}

bool draw_mod_integer_option(const RecompLauncherCModOption* o, char* out, size_t size) {
  option_label(o);
  const ImGuiID id = ImGui::GetID("##integer");
  auto [it, added] = s_integer_edits.try_emplace(id);
  IntegerEdit& edit = it->second;
  // Reloads only when the option's text differs from the one last seen; reloading every frame
  // would overwrite a number being typed.
  if (added || edit.seen != o->value) {
    // Only clamped here, not put on the step grid: a stored value between two steps is shown as it
    // is until it is edited.
    edit.value = mod_integer_clamp(o, mod_integer_value(o));
    edit.seen = o->value;
  }
  const int64_t step = o->step < 2 ? 1 : o->step;
  const bool edited = ImGui::InputScalar("##integer", ImGuiDataType_S64, &edit.value, &step, nullptr, "%lld");
  // An edit while the item is active waits until the field is left, so half-typed numbers are not
  // stored; an edit reported when the item is not active is taken at once.
  const bool stepped = edited && !ImGui::IsItemActive();
  if (!ImGui::IsItemDeactivatedAfterEdit() && !stepped) return false;
  edit.value = mod_integer_settle(o, edit.value);
  snprintf(out, size, "%lld", (long long)edit.value);
  // If the provider stores this text, the next frame sees no difference and keeps the number. If
  // it refuses, the option still has its old text, which differs from `seen`, and the field
  // returns to the stored value.
  edit.seen = out;
  return true;
}

// Type 0 is a switch, 1 a choice, 3 a text, and every other type gets the integer editor. `out` is
// meaningful only when the result is true.
bool draw_mod_option_editor(const RecompLauncherCModOption* o, const ModChoiceFetch& fetch, char* out, size_t size) {
  switch (o->type) {
    case 0: {
      // Any value other than exactly "true" shows as off.
      bool on = strcmp(o->value, "true") == 0;
      if (!ImGui::Checkbox(o->label, &on)) return false;
      snprintf(out, size, "%s", on ? "true" : "false");
      return true;
    }
    case 1: {
      option_label(o);
      const std::string preview = mod_choice_preview(o, fetch);
      bool changed = false;
      if (ImGui::BeginCombo("##choice", preview.c_str())) {
        for (int i = 0; i < o->choice_count; i++) {
          RecompLauncherCModChoice c;
          memset(&c, 0, sizeof c);
          if (!fetch || !fetch(i, &c)) continue;
          const bool current = strcmp(c.value, o->value) == 0;
          // The index as id lets two choices share a label without clashing.
          ImGui::PushID(i);
          if (ImGui::Selectable(c.label[0] ? c.label : c.value, current)) {
            snprintf(out, size, "%s", c.value);
            changed = true;
          }
          if (current) ImGui::SetItemDefaultFocus();
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
      return changed;
    }
    case 3: return draw_mod_text_option(o, out, size);
    default: return draw_mod_integer_option(o, out, size);
  }
}

// --- Drawing ----------------------------------------------------------------

namespace {

void draw_load_errors(const RecompLauncherCModProvider* p) {
  if (!p->load_error_count || !p->load_error_get) return;
  const int n = p->load_error_count(p->user_data);
  if (n <= 0) return;
  char title[96];
  // The chosen text is used as a format, so a translation must keep the single %d.
  snprintf(title, sizeof title,
           launcher_i18n_text(n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"), n);
  if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::TextColored(ui_vec4(g_th.text_dim), "%s",
                       launcher_i18n_text(
                           "These are not installed. Fix the manifest and restart, or run: dunpak validate <path>"));
    for (int i = 0; i < n; i++) {
      RecompLauncherCModDiagnostic d;
      memset(&d, 0, sizeof d);
      if (!p->load_error_get(p->user_data, i, &d)) continue;
      ImGui::TextColored(ui_vec4(g_th.warn), "%s", d.message);
      if (d.subject[0]) ImGui::TextWrapped("%s", d.subject);
    }
  }
  ImGui::Separator();
  ImGui::Spacing();
}

void draw_package_options(LauncherModel* m, const RecompLauncherCModProvider* p, const RecompLauncherCModPackage& pkg) {
  if (!p->option_get) return;
  std::string group;
  for (int i = 0; i < pkg.option_count; i++) {
    RecompLauncherCModOption o;
    memset(&o, 0, sizeof o);
    if (!p->option_get(p->user_data, pkg.id, i, &o)) continue;
    if (m->mods.search[0]) {
      // The search also filters options: a copy of the package with the option's label as name and
      // its description and group as description goes through the package matcher. Id and author
      // remain the package's, so a query found in those keeps every option.
      RecompLauncherCModPackage probe = pkg;
      snprintf(probe.name, sizeof probe.name, "%s", o.label);
      const std::string about = std::string(o.description) + " " + o.group;
      snprintf(probe.description, sizeof probe.description, "%s", about.c_str());
      if (!mod_text_matches(m->mods.search, &probe)) continue;
    }
    // Headings appear where the group changes from the last option drawn, so options of one group
    // need to be adjacent to share a heading. As `group` starts empty, leading options without a
    // group get no heading; "General" appears only when such options follow a named group.
    if (group != o.group) {
      group = o.group;
      ImGui::Spacing();
      ImGui::TextColored(ui_vec4(g_th.accent), "%s", group.empty() ? launcher_i18n_text("General") : group.c_str());
      ImGui::Separator();
    }
    // The editors use fixed widget names such as "##text"; the option's id tells them apart.
    ImGui::PushID(o.id);
    // Captures this iteration's records by reference, so it must not be kept beyond the loop body.
    const ModChoiceFetch fetch = [p, &pkg, &o](int k, RecompLauncherCModChoice* c) {
      return p->choice_get && p->choice_get(p->user_data, pkg.id, o.id, k, c) != 0;
    };
    char value[128];
    // Grouping makes the name and the widget one item, so the hover test below covers both.
    ImGui::BeginGroup();
    const bool changed = draw_mod_option_editor(&o, fetch, value, sizeof value);
    ImGui::EndGroup();
    if (ImGui::IsItemHovered()) mod_wrapped_tooltip(o.description);
    if (changed) mods_set_package_option(m, pkg.id, o.id, value);
    ImGui::PopID();
  }
}

// Calls version_count and version_get unchecked; the caller tests them, and draws this only when
// more than one version is installed.
void draw_version_combo(LauncherModel* m, const RecompLauncherCModProvider* p, const RecompLauncherCModPackage& pkg) {
  ImGui::SetNextItemWidth(170);
  if (ImGui::BeginCombo("##mod_version", pkg.version)) {
    const int n = p->version_count(p->user_data, pkg.id);
    for (int i = 0; i < n; i++) {
      RecompLauncherCModVersion v;
      memset(&v, 0, sizeof v);
      if (!p->version_get(p->user_data, pkg.id, i, &v)) continue;
      ImGui::PushID(i);
      if (ImGui::Selectable(v.version, v.selected != 0)) mods_select_version(m, pkg.id, v.version);
      if (v.selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text("Select an installed version (rollback)"));
}

// Must be called every frame at the id level where the popup was opened, with the same
// untranslated title, since ImGui finds the popup by that name.
void draw_remove_modal(LauncherModel* m, const RecompLauncherCModPackage& pkg) {
  if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // Used as a format: a translation must keep two %s, the name before the version.
  ImGui::Text(launcher_i18n_text("Remove %s %s from this installation?"), pkg.name, pkg.version);
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Remove"), ImVec2(110, 0))) {
    mods_remove_package(m, pkg);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// `features` means that switches and options belong to single features, so the package's own
// switch and options are left out.
void draw_package_detail(LauncherModel* m, const RecompLauncherCModProvider* p, bool features) {
  RecompLauncherCModPackage pkg;
  if (!mods_selected_package(m, &pkg)) {
    ImGui::TextColored(ui_vec4(g_th.text_dim), "%s", launcher_i18n_text("Install or select a package to configure it."));
    return;
  }
  ImGui::TextColored(ui_vec4(g_th.link), "%s", pkg.name);
  ImGui::SameLine();
  ImGui::TextColored(ui_vec4(g_th.text_dim), "%s", pkg.version);
  draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, &g_th);
  if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
  draw_mod_source_link(pkg.link_label, pkg.link_url);
  if (pkg.license[0]) ImGui::TextColored(ui_vec4(g_th.text_dim), launcher_i18n_text("License: %s"), pkg.license);
  ImGui::Spacing();

  // The controls share one line: the switch, the version, Remove.
  bool row = false;
  if (!features) {
    bool on = pkg.enabled != 0;
    if (ImGui::Checkbox(launcher_i18n_text("Enabled"), &on)) mods_enable_package(m, pkg.id, on);
    row = true;
  }
  // A choice of version is offered only when there is more than one and the provider can both list
  // and select them.
  if (p->version_count && p->version_get && p->select && p->version_count(p->user_data, pkg.id) > 1) {
    if (row) ImGui::SameLine();
    draw_version_combo(m, p, pkg);
    row = true;
  }
  if (pkg.removable) {
    if (row) ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Remove"))) ImGui::OpenPopup("Remove mod package?");
    draw_remove_modal(m, pkg);
  }
  ImGui::Separator();
  if (!features && pkg.option_count > 0) draw_package_options(m, p, pkg);
}

// Requires package_count and package_get, which the page checks before calling.
void draw_mod_packages(LauncherModel* m, const RecompLauncherCModProvider* p, bool features) {
  char install[64];
  snprintf(install, sizeof install, "%s %s", launcher_i18n_text("Install"), mods_package_extension(p));
  if (ImGui::Button(install)) mods_request_install(m);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  ImGui::InputTextWithHint("##mod_search", launcher_i18n_text("Search mods and options..."), m->mods.search,
                           sizeof m->mods.search);
  if (m->error[0]) {
    ImGui::SameLine();
    ImGui::TextColored(ui_vec4(g_th.warn), "%s", m->error);
  }

  ImGui::BeginChild("##mod_list", ImVec2(300, 0), ImGuiChildFlags_Borders);
  // Comes before the detail pane so that a corrected selection takes effect in the same frame.
  const ModPackageRows rows = mods_package_rows(m);
  if (p->package_count(p->user_data) < 1 || rows.rows.empty())
    ImGui::TextColored(ui_vec4(g_th.text_dim), "%s", launcher_i18n_text("No matching packages."));
  for (int index : rows.rows) {
    RecompLauncherCModPackage pkg;
    if (!fetch_package(p, index, &pkg)) continue;
    char label[320];
    if (features)
      snprintf(label, sizeof label, "%s\n%s", pkg.name, pkg.version);
    else
      snprintf(label, sizeof label, "%s\n%s  %s", pkg.name, pkg.version,
               launcher_i18n_text(pkg.enabled ? "[enabled]" : "[disabled]"));
    // Two packages may show the same name and version; the provider index keeps their rows
    // distinct.
    ImGui::PushID(index);
    if (ImGui::Selectable(label, index == m->mods.package, 0, ImVec2(0, 52))) m->mods.package = index;
    if (pkg.needs_attention) ImGui::TextColored(ui_vec4(g_th.warn), "%s", pkg.status);
    ImGui::PopID();
  }
  ImGui::EndChild();

  ImGui::SameLine();
  ImGui::BeginChild("##mod_detail", ImVec2(0, 0), ImGuiChildFlags_Borders);
  draw_package_detail(m, p, features);
  ImGui::EndChild();
}

}  // namespace

// The patch box does not depend on a provider, so it is drawn first and may be the whole page;
// everything after it needs the provider.
void draw_mods_page(LauncherModel* m, const LauncherTheme* theme) {
  const RecompLauncherCModProvider* p = mods_provider(m);
  const bool patches = m->info.desc.rom_patch_offered != 0;
  if (!p && !patches) return;
  if (patches) {
    draw_rom_patch(m, theme);
    if (!p) return;
    ImGui::Dummy(ImVec2(0, 8));
  }
  draw_load_errors(p);

  const bool features = mods_has_feature_interface(p);
  if (features) {
    if (ImGui::RadioButton(launcher_i18n_text("Features"), m->mods.view == kLauncherModsFeatures))
      m->mods.view = kLauncherModsFeatures;
    ImGui::SameLine();
    if (ImGui::RadioButton(launcher_i18n_text("Installed packages"), m->mods.view == kLauncherModsPackages))
      m->mods.view = kLauncherModsPackages;
    ImGui::Spacing();
    if (m->mods.view == kLauncherModsFeatures) {
      draw_mod_features(m, theme);
      return;
    }
  } else {
    // Without the feature interface there are no view buttons, so a Features view left in the
    // model is reset here.
    m->mods.view = kLauncherModsPackages;
  }
  if (p->package_count && p->package_get) draw_mod_packages(m, p, features);
}
