/*
 * Builds the feature part of the Mods page: a toolbar, a searchable list of mod features under
 * group headings, and a detail pane with the chosen feature's files, diagnostics and options. The
 * mods provider holds the state, so features are fetched anew at each draw and changes go back
 * through its callbacks. The index m->mods.feature ties list and detail together: mod_feature_rows
 * repairs it, a row click sets it and mod_selected_feature reads it. File picks can outlast the
 * frame that opened them, so they carry copies of their ids and a continuation.
 */
#include "launcher/ui/mods/mods_features.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_misc.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/files/launcher_folder_url.h"
#include "launcher/platform/mods/launcher_mod_filters.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/mods/mod_preparation.h"
#include "launcher/ui/mods/mods_page.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/shell/pickers.h"

namespace {

constexpr char kExperimentalNote[] =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
constexpr char kDeveloperNote[] =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";

bool filled(const char* text) { return text && text[0]; }

// Null unless the whole feature interface is there, which is why callers use the feature callbacks
// without testing each one.
const RecompLauncherCModProvider* with_features(const LauncherModel* m) {
  const RecompLauncherCModProvider* p = mods_provider(m);
  return mods_has_feature_interface(p) ? p : nullptr;
}

// Resource callbacks are tested apart from the feature interface, so a provider without them still
// gets its features listed.
bool has_resources(const RecompLauncherCModProvider* p) {
  return p && p->feature_resource_count && p->feature_resource_get && p->feature_resource_set_path;
}

bool fetch_feature(const RecompLauncherCModProvider* p, int index, RecompLauncherCModFeature* out) {
  // Zeroed first, so after a refused fetch the caller finds empty strings and not leftovers from
  // an earlier feature.
  memset(out, 0, sizeof *out);
  return p && p->feature_get && index >= 0 && p->feature_get(p->user_data, index, out);
}

bool fetch_resource(const RecompLauncherCModProvider* p, const char* pkg, const char* feat, int index,
                    RecompLauncherCModResource* out) {
  memset(out, 0, sizeof *out);
  return p->feature_resource_get(p->user_data, pkg, feat, index, out) != 0;
}

// Null for other values, which the drawing code takes as "no badge and no note".
const char* maturity_word(int maturity) {
  return maturity == 1 ? "EXPERIMENTAL" : maturity == 2 ? "DEVELOPER" : nullptr;
}

ImVec4 maturity_colour(int maturity) { return ui_vec4(maturity == 1 ? g_th.warn : g_th.link); }

const char* package_label(const RecompLauncherCModFeature& f) {
  return f.package_name[0] ? f.package_name : f.package_id;
}

// The text goes through "%s", so a percent sign in a provider's message is printed and not read as
// a format.
void wrapped_in(const ImVec4& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

}  // namespace

// --- List -------------------------------------------------------------------

bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
  // The group comes first so that equal groups end up side by side; draw_feature_list finds its
  // headings by such runs. The two ids at the end give features with the same name a fixed order.
  const RecompLauncherCModFeature &x = a.feature, &y = b.feature;
  if (int c = strcmp(x.group, y.group)) return c < 0;
  if (int c = strcmp(x.name, y.name)) return c < 0;
  if (int c = strcmp(x.package_id, y.package_id)) return c < 0;
  return strcmp(x.feature_id, y.feature_id) < 0;
}

bool mod_feature_matches(const char* query, const RecompLauncherCModFeature& f) {
  if (!filled(query)) return true;
  std::string joined;
  for (const char* part : {f.name, f.feature_id, f.group, f.author, f.description, f.package_name, f.package_id,
                           f.status}) {
    joined += part;
    // The space keeps the end of one field and the start of the next from running together into
    // one word.
    joined += ' ';
  }
  // The maturity word is searchable as well: the query "EXPERIMENTAL" finds features of maturity 1
  // even when their own texts don't say so.
  if (const char* word = maturity_word(f.maturity)) joined += word;
  return mod_contains_folded(joined, query);
}

// Collects the features to draw and repairs the selection on the way. A row's index is the
// feature's number at the provider and not its place in the sorted list; admitted counts listed
// features before the search filter, so an empty result can be told from an empty installation.
ModFeatureRows mod_feature_rows(LauncherModel* m) {
  ModFeatureRows out;
  const RecompLauncherCModProvider* p = with_features(m);
  const int n = p ? p->feature_count(p->user_data) : 0;
  if (n < 1) {
    m->mods.feature = 0;
    return out;
  }
  // The provider may have fewer features than at the last draw: with 5 left, a selection of 7
  // becomes 4.
  if (m->mods.feature > n - 1) m->mods.feature = n - 1;
  int first = -1;
  bool selected_admitted = false;
  for (int i = 0; i < n; i++) {
    ModFeatureListItem item{i, {}};
    if (!fetch_feature(p, i, &item.feature) || !launcher_mod_feature_listed(p, &item.feature)) continue;
    out.admitted++;
    if (first < 0) first = i;
    if (i == m->mods.feature) selected_admitted = true;
    if (mod_feature_matches(m->mods.search, item.feature)) out.rows.push_back(item);
  }
  std::stable_sort(out.rows.begin(), out.rows.end(), mod_feature_less);
  // A selected feature that the search hides stays selected, so typing does not change the detail
  // pane. A selection that is not listed at all moves to the top row, or to the first admitted
  // feature when the search leaves no rows. With features 0 and 3 listed and 2 selected, it goes
  // to whichever of them sorts first.
  if (out.admitted > 0 && !selected_admitted) m->mods.feature = out.rows.empty() ? first : out.rows.front().index;
  return out;
}

bool mod_selected_feature(LauncherModel* m, RecompLauncherCModFeature* out) {
  const RecompLauncherCModProvider* p = with_features(m);
  // Fetches the feature again instead of reusing a list row, so a switch flipped earlier in the
  // same frame is already seen. A negative index fails in fetch_feature.
  return p && m->mods.feature < p->feature_count(p->user_data) && fetch_feature(p, m->mods.feature, out) &&
         launcher_mod_feature_listed(p, out);
}

// --- Switches and options ---------------------------------------------------

void mods_switch_feature(LauncherModel* m, const RecompLauncherCModFeature& f, bool on) {
  const RecompLauncherCModProvider* p = with_features(m);
  // A refused switch ends with the error and asks for no files.
  if (!p || !p->feature_enable(p->user_data, f.package_id, f.feature_id, on ? 1 : 0)) {
    mod_note_error(m);
    return;
  }
  if (on) prompt_missing_mod_resources(m, f.package_id, f.feature_id, 0);
}

// Switches off the enabled features as a unit: when one refuses, those already switched off are
// turned on again and the refusal is shown.
void mods_disable_all(LauncherModel* m) {
  const RecompLauncherCModProvider* p = mods_provider(m);
  if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
  // A negative count would turn into a huge size, hence the floor of 0. The vector keeps its size
  // from here on, since switched points into it.
  std::vector<RecompLauncherCModFeature> all(std::max(0, p->feature_count(p->user_data)));
  for (size_t i = 0; i < all.size(); i++)
    if (!fetch_feature(p, (int)i, &all[i])) {
      // All features are read before the first switch, so a failed read leaves everything as it
      // was.
      mod_note_error(m);
      return;
    }
  std::vector<const RecompLauncherCModFeature*> switched;
  for (const RecompLauncherCModFeature& f : all) {
    // Concealed features are passed over and keep their state.
    if (!f.enabled || launcher_mod_feature_concealed(p, &f)) continue;
    if (p->feature_enable(p->user_data, f.package_id, f.feature_id, 0)) {
      switched.push_back(&f);
      continue;
    }
    // The refusal's own text, kept before the switches back can change it.
    const char* text = p->error ? p->error(p->user_data) : nullptr;
    const std::string refusal = filled(text) ? text : "";
    // Undone in reverse order: if A and B went off and C refused, B comes back on first, then A. A
    // feature that relies on an earlier one thus finds the same states as on the way down.
    for (auto it = switched.rbegin(); it != switched.rend(); ++it)
      p->feature_enable(p->user_data, (*it)->package_id, (*it)->feature_id, 1);
    if (refusal.empty())
      mod_note_error(m);
    else
      mods_error_line(m, "%s", refusal.c_str());
    return;
  }
  // The error line carries good news too.
  mods_error_line(m, "%s", launcher_i18n_text("All mod features disabled. Changes apply on PLAY."));
}

void mods_set_feature_option(LauncherModel* m, const RecompLauncherCModFeature& f, const char* option_id,
                             const char* value) {
  const RecompLauncherCModProvider* p = with_features(m);
  if (!p || !p->feature_set_option(p->user_data, f.package_id, f.feature_id, option_id, value)) mod_note_error(m);
}

// --- Files ------------------------------------------------------------------

bool mod_resource_is_folder(const RecompLauncherCModResource& r) {
  // Two spellings of the format mean a folder; everything else is picked as a file.
  return strcmp(r.format, "directory") == 0 || strcmp(r.format, "folder") == 0;
}

// Splits at sep and drops empty pieces: "*.bin,,*.iso" at a comma gives "*.bin" and "*.iso".
// Blanks are kept, so "a, b" gives "a" and " b". Null gives no pieces.
std::vector<std::string> mod_text_split(const char* text, char sep) {
  std::vector<std::string> pieces;
  std::string piece;
  for (const char* c = text ? text : ""; ; c++) {
    if (*c == sep || !*c) {
      // The end of the text closes a piece just as a separator does, so the last one is stored
      // before the loop ends.
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
      if (!*c) break;
    } else {
      piece += *c;
    }
  }
  return pieces;
}

std::vector<std::string> mod_resource_patterns(const char* patterns) { return mod_text_split(patterns, ','); }

const char* mod_resource_button_label(const RecompLauncherCModResource& r) {
  const bool set = r.path[0] != 0;
  if (mod_resource_is_folder(r)) return set ? "Change folder" : "Select folder";
  return set ? "Change file" : "Select file";
}

ModResourceTone mod_resource_tone(const RecompLauncherCModResource& r) {
  // An optional file left unset passes the check, but nothing was verified.
  if (r.valid && r.path[0]) return kModResourceOk;
  // A path that did not pass the check warns even when the file is optional; an unset file warns
  // only when it is required.
  return r.required || r.path[0] ? kModResourceWarn : kModResourceDim;
}

void mods_clear_resource(LauncherModel* m, const RecompLauncherCModFeature& f, const RecompLauncherCModResource& r) {
  const RecompLauncherCModProvider* p = mods_provider(m);
  // An empty path is how a selection is taken back. The provider may refuse it, and then its error
  // is shown.
  if (has_resources(p) && p->feature_resource_set_path(p->user_data, f.package_id, f.feature_id, r.id, ""))
    mods_error_line(m, launcher_i18n_text("%s selection cleared. Changes apply on PLAY."), r.label);
  else
    mod_note_error(m);
}

bool mods_desktop_open_url(const char* url, std::string* error) {
  // The error string is written only on failure, so the caller must pass a real one.
  if (SDL_OpenURL(url)) return true;
  *error = SDL_GetError();
  return false;
}

void mods_open_resource_folder(LauncherModel* m, const RecompLauncherCModResource& r, ModOpenUrl open_url) {
  std::string url, error;
  // The path is first turned into a URL, and the opener is not called when that fails. Both steps
  // write to the same error string, so the line at the end can report either of them.
  if (launcher_directory_url(r.path, &url, &error)) {
    if (open_url(url.c_str(), &error)) {
      mods_error_line(m, launcher_i18n_text("%s opened."), r.label);
      return;
    }
    // An opener may fail without giving a reason; the message would otherwise end after its colon.
    if (error.empty()) error = launcher_i18n_text("The system folder opener failed.");
  }
  mods_error_line(m, launcher_i18n_text("Could not open folder: %s"), error.c_str());
}

// Opens the folder or file dialog for one resource and hands the answer to the provider. The
// continuation, if given, runs after a cancelled pick too, with a null path and stored false; a
// path with stored false means the provider refused it. If the provider cannot take paths, no
// dialog opens and the continuation is not called.
void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const RecompLauncherCModResource& r, ModPickContinuation then) {
  const RecompLauncherCModProvider* p = mods_provider(m);
  if (!p || !p->feature_resource_set_path) return;
  // The pick may finish in a later frame: it keeps its own copies.
  PickDone done = [m, pkg = std::string(package_id), feat = std::string(feature_id), id = std::string(r.id),
                   name = std::string(r.label), then = std::move(then)](const char* path) {
    bool stored = false;
    if (path) {
      // The provider is looked up again when the pick ends, because the one from the call may have
      // been replaced by then.
      const RecompLauncherCModProvider* now = mods_provider(m);
      stored = now && now->feature_resource_set_path &&
               now->feature_resource_set_path(now->user_data, pkg.c_str(), feat.c_str(), id.c_str(), path);
      if (stored)
        mods_error_line(m, launcher_i18n_text("%s verified. Changes apply on PLAY."), name.c_str());
      else
        mod_note_error(m);
    }
    if (then) then(path, stored);
  };
  if (mod_resource_is_folder(r))
    ui_pick_folder(m, r.label, std::move(done));
  else
    ui_pick_file(m, r.label, mod_resource_patterns(r.file_patterns),
                 r.file_description[0] ? r.file_description : nullptr, std::move(done));
}

// Asks for the required files that have no path yet, one dialog at a time. Each stored pick calls
// this again from the next index. With 0 optional and 1 and 2 required and unset, it asks for 1,
// then starts at 2, then finds nothing at 3.
void prompt_missing_mod_resources(LauncherModel* m, const char* package_id, const char* feature_id, int start) {
  const RecompLauncherCModProvider* p = mods_provider(m);
  if (!has_resources(p)) return;
  const int n = p->feature_resource_count(p->user_data, package_id, feature_id);
  for (int i = std::max(0, start); i < n; i++) {
    RecompLauncherCModResource r;
    if (!fetch_resource(p, package_id, feature_id, i, &r) || !r.required || r.path[0]) continue;
    pick_mod_feature_resource(
        m, package_id, feature_id, r,
        [m, pkg = std::string(package_id), feat = std::string(feature_id), i, name = std::string(r.label)](
            const char* path, bool stored) {
          // Only a stored file leads to the next dialog. A cancelled pick leaves a reminder, and a
          // refused path keeps the error that the pick has already noted.
          if (stored)
            prompt_missing_mod_resources(m, pkg.c_str(), feat.c_str(), i + 1);
          else if (!path)
            mods_error_line(m, launcher_i18n_text("%s not selected. Select it under Files before PLAY."), name.c_str());
        });
    // Leaves after opening the first dialog; going on with the loop would ask for several files at
    // once.
    return;
  }
}

// --- Drawing ----------------------------------------------------------------

void draw_mod_feature_option(LauncherModel* m, const RecompLauncherCModFeature* f, const RecompLauncherCModOption* o) {
  const RecompLauncherCModProvider* p = mods_provider(m);
  ImGui::PushID(o->id);
  // The editor gets a copy of the option, while the edited text goes to value, so the caller's
  // option stays as the provider gave it.
  RecompLauncherCModOption shown = *o;
  const ModChoiceFetch fetch = [p, f, o](int k, RecompLauncherCModChoice* c) {
    return p && p->feature_choice_get &&
           p->feature_choice_get(p->user_data, f->package_id, f->feature_id, o->id, k, c) != 0;
  };
  char value[128];
  snprintf(value, sizeof value, "%s", o->value);
  ImGui::BeginDisabled(o->locked != 0);
  // The group turns the whole editor into one item, so the hover test below covers all its
  // widgets. A locked option still shows its tooltip, as the test allows disabled items.
  ImGui::BeginGroup();
  const bool changed = draw_mod_option_editor(&shown, fetch, value, sizeof value);
  ImGui::EndGroup();
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) mod_wrapped_tooltip(o->description);
  if (changed && !o->locked) mods_set_feature_option(m, *f, o->id, value);
  ImGui::PopID();
}

void draw_mod_feature_diagnostics(LauncherModel* m, const LauncherTheme*, const RecompLauncherCModFeature* f) {
  if (f->status[0]) {
    ImGui::Spacing();
    ImGui::TextColored(ui_vec4(f->needs_attention ? g_th.warn : g_th.text_dim), "%s", f->status);
  }
  const RecompLauncherCModProvider* p = mods_provider(m);
  // Diagnostics are an optional pair of callbacks; the status line above is shown without them.
  if (!p || !p->diagnostic_count || !p->diagnostic_get) return;
  const int n = p->diagnostic_count(p->user_data, f->package_id, f->feature_id);
  if (n <= 0) return;
  ImGui::Spacing();
  ImGui::TextColored(ui_vec4(g_th.accent), "%s", launcher_i18n_text("Validation"));
  ImGui::Separator();
  for (int i = 0; i < n; i++) {
    RecompLauncherCModDiagnostic d;
    memset(&d, 0, sizeof d);
    // A refused entry is skipped, but the heading stays, since it is drawn from the count alone.
    if (!p->diagnostic_get(p->user_data, f->package_id, f->feature_id, i, &d)) continue;
    ImGui::PushID(i);
    ImGui::TextColored(ui_vec4(d.severity == 2 ? g_th.warn : g_th.text_dim), "%s", d.message);
    if (d.subject[0]) ImGui::TextColored(ui_vec4(g_th.text_dim), launcher_i18n_text("Resource: %s"), d.subject);
    if (d.other_feature_id[0])
      ImGui::TextColored(ui_vec4(g_th.text_dim), launcher_i18n_text("Also involved: %s%s%s"), d.other_package_id,
                         d.other_package_id[0] ? " / " : "", d.other_feature_id);
    ImGui::PopID();
  }
}

namespace {

void draw_feature_row(LauncherModel* m, const ModFeatureListItem& row) {
  const RecompLauncherCModFeature& f = row.feature;
  // Both ids go on the stack because two packages may use the same feature id, and their
  // checkboxes would then share one ImGui identity.
  ImGui::PushID(f.package_id);
  ImGui::PushID(f.feature_id);
  bool on = f.enabled != 0;
  // The checkbox changes a local copy. After a refusal the next draw fetches the provider's state
  // again, and the tick goes back.
  if (ImGui::Checkbox("##enabled", &on)) mods_switch_feature(m, f, on);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s %s", launcher_i18n_text(f.enabled ? "Disable" : "Enable"), f.name);
  if (f.needs_attention) {
    ImGui::SameLine();
    ImGui::TextColored(ui_vec4(g_th.warn), "!");
    if (ImGui::IsItemHovered() && f.status[0]) ImGui::SetTooltip("%s", f.status);
  }
  if (const char* word = maturity_word(f.maturity)) {
    ImGui::SameLine();
    ImGui::TextColored(maturity_colour(f.maturity), "%s", f.maturity == 1 ? "EXP" : "DEV");
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s\n%s", launcher_i18n_text(word),
                        launcher_i18n_text(f.maturity == 1 ? kExperimentalNote : kDeveloperNote));
  }
  ImGui::SameLine();
  char label[320];
  // The name stands on the first line, package and version on the second; the row height of 44
  // makes room for both.
  snprintf(label, sizeof label, "%s\n%s%s%s", f.name, package_label(f), f.version[0] ? "  " : "", f.version);
  if (ImGui::Selectable(label, row.index == m->mods.feature, 0, ImVec2(0, 44))) m->mods.feature = row.index;
  ImGui::PopID();
  ImGui::PopID();
}

void draw_feature_list(LauncherModel* m, const ModFeatureRows& list) {
  ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), ImGuiChildFlags_Borders);
  // Each pass takes one run of rows with the same group, from start up to end, and draws it under
  // one heading. This relies on the order that mod_feature_less gives.
  for (size_t start = 0; start < list.rows.size();) {
    const char* group = list.rows[start].feature.group;
    size_t end = start;
    while (end < list.rows.size() && strcmp(list.rows[end].feature.group, group) == 0) end++;
    // An empty group needs an identity of its own, which does not change with the translated
    // heading.
    ImGui::PushID(group[0] ? group : "##general");
    // While a search is active the headings are forced open, so that matches do not stay hidden in
    // a collapsed group.
    if (m->mods.search[0]) ImGui::SetNextItemOpen(true);
    if (ImGui::CollapsingHeader(group[0] ? group : launcher_i18n_text("General"), ImGuiTreeNodeFlags_DefaultOpen))
      for (size_t i = start; i < end; i++) draw_feature_row(m, list.rows[i]);
    ImGui::PopID();
    start = end;
  }
  // Tells a search without matches from a provider with no listed features.
  if (list.rows.empty())
    ImGui::TextColored(ui_vec4(g_th.text_dim), "%s",
                       launcher_i18n_text(list.admitted > 0 ? "No matching features." : "No mod features installed."));
  ImGui::EndChild();
}

void draw_feature_files(LauncherModel* m, const RecompLauncherCModFeature& f) {
  const RecompLauncherCModProvider* p = mods_provider(m);
  if (!has_resources(p)) return;
  const int n = p->feature_resource_count(p->user_data, f.package_id, f.feature_id);
  if (n <= 0) return;
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::TextColored(ui_vec4(g_th.accent), "%s", launcher_i18n_text("Files"));
  for (int i = 0; i < n; i++) {
    RecompLauncherCModResource r;
    if (!fetch_resource(p, f.package_id, f.feature_id, i, &r)) continue;
    ImGui::PushID(r.id);
    if (r.required)
      ImGui::Text("%s", r.label);
    else
      ImGui::Text("%s %s", r.label, launcher_i18n_text("(optional)"));
    if (r.description[0]) ImGui::TextWrapped("%s", r.description);
    const ModResourceTone tone = mod_resource_tone(r);
    const ImVec4 colour = ui_vec4(tone == kModResourceOk ? g_th.link : tone == kModResourceWarn ? g_th.warn : g_th.text_dim);
    ImGui::TextColored(colour, "%s", r.status[0] ? r.status : launcher_i18n_text("Not selected"));
    if (r.path[0]) {
      // The later of the two kinds of separator counts, so "mods\pack/tex.png" shows "tex.png". A
      // path without either is shown whole.
      const char* slash = std::max(strrchr(r.path, '/'), strrchr(r.path, '\\'));
      ImGui::TextColored(ui_vec4(g_th.text_dim), "%s", slash ? slash + 1 : r.path);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
    }
    // No continuation here: a single button press asks for this one file and does not go on to the
    // others.
    if (ImGui::Button(launcher_i18n_text(mod_resource_button_label(r))))
      pick_mod_feature_resource(m, f.package_id, f.feature_id, r, nullptr);
    // A required file can be changed but not cleared.
    if (!r.required && r.path[0]) {
      ImGui::SameLine();
      if (ImGui::Button(launcher_i18n_text("Clear selection"))) mods_clear_resource(m, f, r);
    }
    if (mod_resource_is_folder(r) && r.path[0]) {
      ImGui::SameLine();
      if (ImGui::Button(launcher_i18n_text("Open folder"))) mods_open_resource_folder(m, r);
    }
    ImGui::Spacing();
    ImGui::PopID();
  }
}

void draw_feature_options(LauncherModel* m, const RecompLauncherCModFeature& f) {
  if (f.option_count <= 0) return;
  // Not tested for null, since draw_feature_detail comes here only after mod_selected_feature
  // found the provider with its feature interface.
  const RecompLauncherCModProvider* p = mods_provider(m);
  ImGui::Spacing();
  ImGui::Separator();
  std::string group;
  for (int i = 0; i < f.option_count; i++) {
    RecompLauncherCModOption o;
    memset(&o, 0, sizeof o);
    if (!p->feature_option_get(p->user_data, f.package_id, f.feature_id, i, &o)) continue;
    // Options keep the provider's order, and a heading is drawn whenever the group changes. Groups
    // in the order A, A, B, A therefore give three headings, A appearing twice.
    if (group != o.group) {
      group = o.group;
      ImGui::Spacing();
      ImGui::TextColored(ui_vec4(g_th.accent), "%s",
                         group.empty() ? launcher_i18n_text("Configuration") : group.c_str());
      ImGui::Separator();
    }
    draw_mod_feature_option(m, &f, &o);
  }
}

void draw_feature_detail(LauncherModel* m, const LauncherTheme* theme, const ModFeatureRows& list) {
  ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), ImGuiChildFlags_Borders);
  RecompLauncherCModFeature f;
  if (list.admitted == 0 || !mod_selected_feature(m, &f)) {
    ImGui::TextColored(ui_vec4(g_th.text_dim), "%s", launcher_i18n_text("Install or select a feature to configure it."));
    // ImGui wants EndChild for every BeginChild, so this early way out needs its own.
    ImGui::EndChild();
    return;
  }
  const char* word = maturity_word(f.maturity);
  ImGui::TextColored(ui_vec4(g_th.link), "%s", f.name);
  if (word) {
    ImGui::SameLine();
    ImGui::TextColored(maturity_colour(f.maturity), "%s", launcher_i18n_text(word));
  }
  if (f.group[0]) {
    ImGui::SameLine();
    ImGui::TextColored(ui_vec4(g_th.text_dim), "%s", f.group);
  }
  ImGui::TextColored(ui_vec4(g_th.text_dim), "%s %s%s%s", launcher_i18n_text("From"), package_label(f),
                     f.version[0] ? " " : "", f.version);
  draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, theme);
  draw_mod_source_link(f.link_label, f.link_url);
  if (word) {
    wrapped_in(maturity_colour(f.maturity), launcher_i18n_text(f.maturity == 1 ? kExperimentalNote : kDeveloperNote));
    ImGui::Spacing();
  }
  if (f.description[0]) ImGui::TextWrapped("%s", f.description);
  ImGui::Spacing();
  if (f.adds_camera_input) {
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(ui_vec4(g_th.accent), "%s", launcher_i18n_text("3D camera controls"));
    if (f.enabled) {
      ImGui::TextWrapped("%s", launcher_i18n_text("This mod adds live camera input. Review the current right-stick "
                                                  "and keyboard bindings before playing."));
      if (ImGui::Button(launcher_i18n_text("Review Camera Bindings"))) launcher_model_open_config(m, 0);
    } else {
      ImGui::TextWrapped("%s",
                         launcher_i18n_text("Enable this feature to expose its camera bindings on the Controller page."));
    }
    ImGui::Spacing();
  }
  draw_feature_files(m, f);
  draw_mod_feature_diagnostics(m, theme, &f);
  draw_feature_options(m, f);
  ImGui::EndChild();
}

}  // namespace

void draw_mod_features(LauncherModel* m, const LauncherTheme* theme) {
  const RecompLauncherCModProvider* p = with_features(m);
  if (!p) return;
  char install[64];
  // The translated text is itself the format here, so each translation must keep exactly one %s
  // for the package extension.
  snprintf(install, sizeof install, launcher_i18n_text("Install %s"), mods_package_extension(p));
  if (ImGui::Button(install)) mods_request_install(m);
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Disable all"))) mods_disable_all(m);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text("Disable every installed mod feature"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  ImGui::InputTextWithHint("##mod_search", launcher_i18n_text("Search features, groups, packages..."),
                           m->mods.search, sizeof m->mods.search);
  if (m->error[0]) wrapped_in(ui_vec4(g_th.warn), m->error);
  ImGui::Spacing();

  // Collected after the toolbar, so that a search typed or "Disable all" pressed in this frame
  // already shows in the list.
  const ModFeatureRows list = mod_feature_rows(m);
  // The list is drawn before the detail: a click on a row sets the selection, and the detail pane
  // shows that feature in the same frame.
  draw_feature_list(m, list);
  ImGui::SameLine();
  draw_feature_detail(m, theme, list);
}
