/*
 * Works out and draws the mod side of a lobby: the host's list of features, a guest's plan with
 * its downloads, and the request for files that features still need. The functions that decide
 * (plan rows, missing files, download results) stand apart from those that draw, and the drawing
 * ones call them in each frame. Two statics tie the frames together for the file request: the set
 * of missing files last seen and whether the dialog is wanted. lobby_files_note has to run with
 * the current set before draw_lobby_files_modal, because it alone opens that dialog.
 */
#include "launcher/ui/netplay/lobby_mods.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/mods/launcher_mod_filters.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/file_browser.h"
#include "launcher/ui/netplay/lobby_page.h"
#include "launcher/ui/mods/mods_features.h"
#include "launcher/ui/mods/mods_page.h"
#include "launcher/ui/netplay/netplay_pages.h"
#include "launcher/ui/shell/panel_drawing.h"

namespace {

// The key of the set last given to lobby_files_note. It outlives "Later", which is how the same
// set is kept from opening the dialog again.
std::string s_lobby_files_seen;
bool s_lobby_files_open = false;

constexpr float kDialogW = 520.f;

// Returns the provider only when it has both resource callbacks, so callers test one pointer and
// may then call either. Null also stands for a game without a mod provider.
const RecompLauncherCModProvider* resources_provider(const LauncherModel* m) {
  const RecompLauncherCModProvider* p = m->info.desc.mod_provider;
  return p && p->feature_resource_count && p->feature_resource_get ? p : nullptr;
}

// Texts a provider filled end at their field's last byte whatever it wrote.
void terminate(RecompLauncherCModResource& r) {
  np_terminate(r.id);
  np_terminate(r.label);
  np_terminate(r.description);
  np_terminate(r.path);
  np_terminate(r.status);
  np_terminate(r.file_patterns);
  np_terminate(r.file_description);
  np_terminate(r.format);
}

// Has to run right after the provider fills an entry, before a field is compared, searched or
// printed as a C string.
void terminate(RecompLauncherCNetplayModPlanEntry& e) {
  np_terminate(e.package_id);
  np_terminate(e.version);
  np_terminate(e.name);
  np_terminate(e.status);
  np_terminate(e.host_commands);
  np_terminate(e.feature_ids);
}

// The output is cleared first, so a field the provider leaves alone reads as zero or empty. On
// false the texts have not been terminated and the caller must not use them.
bool fetch_resource(const RecompLauncherCModProvider* p, const std::string& package_id, const std::string& feature_id,
                    int index, RecompLauncherCModResource* out) {
  *out = RecompLauncherCModResource{};
  if (!p->feature_resource_get(p->user_data, package_id.c_str(), feature_id.c_str(), index, out)) return false;
  terminate(*out);
  return true;
}

// The pointer leads into the entry itself, so it is valid only as long as the entry is; callers
// copy the text if they keep it.
const char* display_name(const RecompLauncherCNetplayModPlanEntry& e) { return e.name[0] ? e.name : e.package_id; }

// The row's download arrow: an arrow into a tray.
void draw_arrow(ImVec2 a, float size, ImU32 colour) {
  // All points are fractions of the square's side, counted from its top left corner, so the icon
  // scales with the text line: first shaft and head, then the three sides of the tray.
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float cx = a.x + size * 0.5f;
  draw->AddLine(ImVec2(cx, a.y + size * 0.15f), ImVec2(cx, a.y + size * 0.62f), colour, 1.6f);
  draw->AddTriangleFilled(ImVec2(cx - size * 0.2f, a.y + size * 0.45f), ImVec2(cx + size * 0.2f, a.y + size * 0.45f),
                          ImVec2(cx, a.y + size * 0.68f), colour);
  const float tray_y = a.y + size * 0.82f;
  draw->AddLine(ImVec2(a.x + size * 0.18f, a.y + size * 0.66f), ImVec2(a.x + size * 0.18f, tray_y), colour, 1.6f);
  draw->AddLine(ImVec2(a.x + size * 0.18f, tray_y), ImVec2(a.x + size * 0.82f, tray_y), colour, 1.6f);
  draw->AddLine(ImVec2(a.x + size * 0.82f, tray_y), ImVec2(a.x + size * 0.82f, a.y + size * 0.66f), colour, 1.6f);
}

// The index is the row's place in the provider's plan, not among the rows shown. It serves both as
// the ImGui id and as the download's argument, so hidden rows must not shift it.
void draw_plan_row(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t, unsigned index,
                   const RecompLauncherCNetplayModPlanEntry& e, const LobbyPlanRow& row, bool supported) {
  ImGui::PushID((int)index);
  np_text(row.installed ? g_th.ok : g_th.warn, row.mark);
  ImGui::SameLine();
  np_emoji_text(g_th.text, row.name, sizeof row.name + 32);
  ImGui::SameLine();
  np_text(g_th.text_dim, row.detail);
  const float line = ImGui::GetTextLineHeight();
  // Moves the arrow to the right edge, but not to the left of the current cursor, so that a long
  // detail text is not drawn over.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - line));
  if (row.downloading) {
    // Progress is 0 to 99 here, which gives the bar a fraction from 0 to 0.99.
    ImGui::ProgressBar(row.progress / 100.f, ImVec2(line, line), "");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip(launcher_i18n_text("Downloading… %d%%"), row.progress);
  } else {
    // Taken before the item is placed, since placing it moves the cursor; the highlight and the
    // arrow are painted over this same square.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    bool pressed = false, hovered = false;
    if (supported) {
      pressed = ImGui::InvisibleButton("##get", ImVec2(line, line));
      hovered = ImGui::IsItemHovered();
    } else {
      // Takes the same space as the button but cannot be pressed. It still counts as an item, so
      // hovering it shows the tooltip that says why there is no download.
      ImGui::Dummy(ImVec2(line, line));
    }
    if (hovered)
      ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + line, at.y + line), ui_col(g_th.accent, 0.18f),
                                                g_th.radius_s);
    const ImU32 colour = !supported ? ui_col(g_th.text_dim, 0.45f) : hovered ? ui_col(g_th.accent) : ui_col(g_th.text);
    draw_arrow(at, line, colour);
    // Still refers to the button or the dummy, because drawing through the draw list adds no item.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", row.tooltip);
    if (pressed) lobby_mod_download(m, index, row.name);
  }
  for (const std::string& command : mod_text_split(e.host_commands, '\n')) {
    ImGui::Indent(24.f);
    char text[256];
    snprintf(text, sizeof text, launcher_i18n_text("host runs: %.*s"), (int)command.size(), command.c_str());
    wrapped_text(text, 460.f, &g_th.text_dim);
    ImGui::Unindent(24.f);
  }
  ImGui::Separator();
  ImGui::PopID();
  (void)t;
}

// A callback the netplay provider lacks gets a neutral value: no rows, nothing missing, and -1 for
// a state or progress that is not running.
void draw_guest_plan(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t) {
  void* u = t->user_data;
  const int count = t->mod_plan_count ? t->mod_plan_count(u) : 0;
  const int missing = t->mod_missing_count ? t->mod_missing_count(u) : 0;
  const int progress = t->mod_download_progress ? t->mod_download_progress(u) : -1;
  // Only a provider that answers 0 turns downloads off; one without this callback counts as able
  // to download.
  const bool supported = !(t->mod_download_supported && t->mod_download_supported(u) == 0);
  int rows = 0;
  bool other_image = false;
  ImGui::BeginChild("##lobby_plan_list", ImVec2(kDialogW, 260.f), ImGuiChildFlags_Borders);
  for (int i = 0; i < count && t->mod_plan_get; i++) {
    RecompLauncherCNetplayModPlanEntry e{};
    // An entry the provider cannot give is passed over, and the rows after it keep their own plan
    // index.
    if (!t->mod_plan_get(u, (unsigned)i, &e)) continue;
    terminate(e);
    const int state = t->mod_download_state ? t->mod_download_state(u, (unsigned)i) : -1;
    const LobbyPlanRow row = lobby_plan_row(m, e, state, supported);
    if (!row.shown) continue;
    rows++;
    // The provider's status text is the only sign of a different disc image: a missing mod whose
    // status contains "image" brings up the extra notice below.
    if (!e.installed && strstr(e.status, "image")) other_image = true;
    draw_plan_row(m, t, (unsigned)i, e, row, supported);
  }
  if (rows == 0) np_text(g_th.text_dim, launcher_i18n_text("The host has not enabled any mods — vanilla match."));
  ImGui::EndChild();

  // This count comes from the provider and not from the rows drawn above, which leave out hidden
  // packages.
  if (missing <= 0) {
    if (rows > 0) np_text(g_th.ok, launcher_i18n_text("You have every mod this lobby needs."));
  } else {
    char text[320];
    snprintf(text, sizeof text, launcher_i18n_text("%d mod(s) unavailable. The match cannot start until they are."),
             missing);
    wrapped_text(text, kDialogW, &g_th.warn);
    if (other_image)
      wrapped_text(launcher_i18n_text("One or more mods target a different dump of this game than yours. Downloading "
                                      "will not help — the host and you need the same disc image."),
                   kDialogW);
    if (supported) {
      snprintf(text, sizeof text,
               launcher_i18n_text("Download All fetches the %d missing mod(s) one after another; the arrow beside a "
                                  "row fetches just that one. Downloading runs the host's code on your machine — only "
                                  "accept mods from a host you trust."),
               missing);
      wrapped_text(text, kDialogW);
      // Progress from 0 to 99 means a transfer is running and gives the bar and Cancel; at 40 the
      // bar is 0.4 full. Anything else, such as -1 or 100, brings the download button back.
      if (progress < 0 || progress > 99) {
        if (ImGui::Button(launcher_i18n_text(lobby_download_all_label(missing)), ImVec2(200, 0)))
          lobby_mod_download_all(m);
      } else {
        ImGui::ProgressBar(progress / 100.f, ImVec2(320, 0));
        ImGui::SameLine();
        if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(100, 0)) && t->mod_download_cancel)
          t->mod_download_cancel(u);
      }
    } else {
      wrapped_text(launcher_i18n_text("This build cannot download mods from the host yet. Install them yourself to "
                                      "play. You can stay in the lobby — the match simply will not start until every "
                                      "player has them."),
                   kDialogW);
    }
  }
  // Asked for whatever the missing count is, so a failed transfer is also reported when no mod is
  // missing.
  char failure[256] = {};
  if (t->mod_transfer_error_get && t->mod_transfer_error_get(u, failure, (int)sizeof failure)) {
    np_terminate(failure);
    if (failure[0]) {
      char text[300];
      snprintf(text, sizeof text, launcher_i18n_text("Transfer failed: %s"), failure);
      wrapped_text(text, kDialogW, &g_th.warn);
    }
  }
}

// Lists the features the launcher shows, with their options below those that are on. The provider
// is asked again in each frame, so no list is stored that could go stale after a switch.
void draw_host_features(LauncherModel* m, const RecompLauncherCModProvider* p) {
  const int count = p->feature_count ? p->feature_count(p->user_data) : 0;
  int rows = 0;
  ImGui::BeginChild("##lobby_mod_list", ImVec2(kDialogW, 300.f), ImGuiChildFlags_Borders);
  for (int i = 0; i < count && p->feature_get; i++) {
    RecompLauncherCModFeature f{};
    if (!p->feature_get(p->user_data, i, &f) || !launcher_mod_feature_listed(p, &f)) continue;
    np_terminate(f.package_id);
    np_terminate(f.feature_id);
    rows++;
    // Both ids are needed, as two packages may use the same feature id and each row's checkbox has
    // the same label "##en". The two PopID calls at the end of the row match them.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.feature_id);
    // Starts from what the provider reports, so after a refused switch the next frame shows the
    // provider's state again and not the click.
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##en", &on)) lobby_mod_switch(m, f, on);
    if (f.needs_attention) {
      ImGui::SameLine();
      np_text(g_th.warn, "!");
      if (f.status[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.status);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(f.name);
    if (f.package_name[0] || f.version[0]) {
      ImGui::SameLine();
      char from[200];
      snprintf(from, sizeof from, "(%s %s)", f.package_name[0] ? f.package_name : f.package_id, f.version);
      np_text(g_th.text_dim, from);
    }
    // The feature was read before the checkbox was handled, so the options of one just switched on
    // appear in the next frame.
    if (f.enabled && f.option_count > 0 && p->feature_option_get) {
      ImGui::Indent(24.f);
      for (int j = 0; j < f.option_count; j++) {
        RecompLauncherCModOption o{};
        if (p->feature_option_get(p->user_data, f.package_id, f.feature_id, j, &o))
          draw_mod_feature_option(m, &f, &o);
      }
      ImGui::Unindent(24.f);
    }
    ImGui::Separator();
    ImGui::PopID();
    ImGui::PopID();
  }
  if (rows == 0)
    np_text(g_th.text_dim, launcher_i18n_text(launcher_mod_listed_feature_count(p) > 0
                                                  ? "No mods enabled — vanilla match."
                                                  : "No mod features installed."));
  ImGui::EndChild();
}

}  // namespace

// With "a/x;a/y", where x requires "Disc 1" and y requires nothing, the result is "Disc 1, y".
// Without a provider for resources each feature stands by its id.
std::string lobby_files_labels(const LauncherModel* m, const char* needed_files) {
  const RecompLauncherCModProvider* p = resources_provider(m);
  std::vector<std::string> labels;
  auto add = [&](const std::string& label) {
    // Searches the list built so far, which drops duplicates and keeps the order of first
    // appearance.
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
  };
  for (const std::string& entry : mod_text_split(needed_files, ';')) {
    const size_t slash = entry.find('/');
    // An entry without a slash is dropped. Only the first slash splits, so "a/b/c" is package "a"
    // with feature "b/c".
    if (slash == std::string::npos) continue;
    const std::string package_id = entry.substr(0, slash), feature_id = entry.substr(slash + 1);
    bool contributed = false;
    const int n = p ? p->feature_resource_count(p->user_data, package_id.c_str(), feature_id.c_str()) : 0;
    for (int i = 0; i < n; i++) {
      RecompLauncherCModResource r;
      // Takes each required file whatever its state on this computer, because the text is about
      // another member's files.
      if (!fetch_resource(p, package_id, feature_id, i, &r) || !r.required) continue;
      add(r.label);
      // Also set when the label was a duplicate; otherwise the feature's id would be added beside
      // a file that is already named.
      contributed = true;
    }
    if (!contributed) add(feature_id);
  }
  std::string joined;
  for (const std::string& label : labels) joined += (joined.empty() ? "" : ", ") + label;
  return joined;
}

// Walks the plan, the features of each row and the resources of each feature. The result is empty
// when the mod provider has no resource callbacks or the netplay provider has no plan.
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel* m,
                                                        const RecompLauncherCNetplayCallbacks* t) {
  std::vector<LobbyMissingFile> files;
  const RecompLauncherCModProvider* p = resources_provider(m);
  if (!p || !t || !t->mod_plan_count || !t->mod_plan_get) return files;
  const int count = t->mod_plan_count(t->user_data);
  for (int i = 0; i < count; i++) {
    RecompLauncherCNetplayModPlanEntry e{};
    if (!t->mod_plan_get(t->user_data, (unsigned)i, &e)) continue;
    terminate(e);
    // A mod that is not installed shows as missing in the plan itself; its files are asked for
    // once it is installed.
    if (!e.installed) continue;
    for (const std::string& feature_id : mod_text_split(e.feature_ids, ',')) {
      const int n = p->feature_resource_count(p->user_data, e.package_id, feature_id.c_str());
      for (int j = 0; j < n; j++) {
        RecompLauncherCModResource r;
        if (!fetch_resource(p, e.package_id, feature_id, j, &r) || !r.required || r.valid) continue;
        // Compared by label, so two features that want the same named file give one request, kept
        // under the first feature found.
        const bool listed = std::any_of(files.begin(), files.end(), [&](const LobbyMissingFile& f) {
          return strcmp(f.resource.label, r.label) == 0;
        });
        if (!listed) files.push_back({e.package_id, feature_id, display_name(e), r});
      }
    }
  }
  return files;
}

// The files keep the order of the list, so the same set in another order gives a different key.
std::string lobby_missing_files_key(const std::vector<LobbyMissingFile>& files) {
  std::string key;
  for (const LobbyMissingFile& f : files) key += f.package_id + "/" + f.feature_id + "/" + f.resource.id + ";";
  return key;
}

void lobby_files_note(const std::vector<LobbyMissingFile>& files) {
  const std::string key = lobby_missing_files_key(files);
  if (key != s_lobby_files_seen) {
    // Growth is read from the key's length. From "p/f/a;" (6 characters) to "p/f/a;p/f/b;" (12)
    // the dialog opens; going back to "p/f/b;" only stores the new key.
    if (key.size() > s_lobby_files_seen.size()) s_lobby_files_open = true;
    s_lobby_files_seen = key;
  }
  // Runs even when the key is unchanged, so the dialog closes as soon as nothing is missing.
  if (files.empty()) s_lobby_files_open = false;
}

bool lobby_files_requested() { return s_lobby_files_open; }
void lobby_files_later() { s_lobby_files_open = false; }

// The key is cleared along with the flag, so that the next lobby asks again even when it lacks the
// same files.
void lobby_mods_reset() {
  s_lobby_files_seen.clear();
  s_lobby_files_open = false;
}

// Turns a plan entry and its download state into texts ready to draw. State -2 is a failed
// download, 0 to 99 a running one; other values, such as -1 or 100, mean that none is running.
LobbyPlanRow lobby_plan_row(const LauncherModel* m, const RecompLauncherCNetplayModPlanEntry& e, int state,
                            bool downloads_supported) {
  LobbyPlanRow r{};
  r.installed = e.installed != 0;
  if (r.installed) {
    // The listing check takes a package, so one is made with only its id filled in. It can hide an
    // installed row; a missing mod is always shown, since the player has to get it.
    RecompLauncherCModPackage package{};
    np_put(package.id, e.package_id);
    r.shown = launcher_mod_package_listed(m->info.desc.mod_provider, &package);
  } else {
    r.shown = true;
  }
  r.mark = r.installed ? "OK" : "--";
  np_put(r.name, display_name(e));
  // A failed download outranks the provider's own status, and that outranks the default. Version
  // "1.2", not installed and without a status, gives "1.2  — not installed".
  const char* status = state == -2            ? launcher_i18n_text("download failed")
                       : e.status[0]          ? e.status
                       : r.installed          ? ""
                                              : launcher_i18n_text("not installed");
  snprintf(r.detail, sizeof r.detail, "%s%s%s%s", e.version, status[0] ? "  — " : "", status,
           e.built_in ? launcher_i18n_text("  [built-in]") : "");
  r.downloading = state >= 0 && state <= 99;
  r.progress = r.downloading ? state : 0;
  // The tooltips use the name set above, so the name has to be filled in first. Lack of download
  // support comes before the installed case, as neither download text would then hold.
  if (!downloads_supported)
    snprintf(r.tooltip, sizeof r.tooltip, launcher_i18n_text("%s %s cannot be downloaded from the host in this build"),
             r.name, e.version);
  else if (r.installed)
    snprintf(r.tooltip, sizeof r.tooltip,
             launcher_i18n_text("Get %s %s from the host again (replaces your copy — use this if the mod is not "
                                "working)"),
             r.name, e.version);
  else
    snprintf(r.tooltip, sizeof r.tooltip, launcher_i18n_text("Download %s %s from the host"), r.name, e.version);
  return r;
}

// Result 0 means started and clears an earlier error, -2 means another download is busy. Anything
// else, including the -1 used for a missing callback, is reported as a failed start.
void lobby_mod_download(LauncherModel* m, unsigned index, const char* name) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  const int result = t && t->mod_download_start ? t->mod_download_start(t->user_data, index) : -1;
  if (result == 0) {
    m->error[0] = 0;
  } else if (result == -2) {
    mods_error_line(m, launcher_i18n_text("Already downloading — let it finish, then get %s."), name);
  } else {
    mods_error_line(m, launcher_i18n_text("Could not start the download for %s."), name);
  }
}

void lobby_mod_download_all(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  // Only 0 is success; a missing provider or callback falls through to the same message as a
  // refusal.
  if (t && t->mod_download_all && t->mod_download_all(t->user_data) == 0) {
    m->error[0] = 0;
    return;
  }
  // The text goes through "%s" because the parameter is a format string, and a translation could
  // contain a percent sign.
  mods_error_line(m, "%s",
                  launcher_i18n_text("The download did not start. Leave and re-join to be offered these mods, or "
                                     "install them yourself."));
}

// Returns the untranslated text; the caller looks up the translation.
const char* lobby_download_all_label(int missing) { return missing == 1 ? "Download" : "Download All"; }

// The mod provider has to accept the switch first. If it refuses, the error is noted and the lobby
// is not told, so the members do not hear of a change that did not happen.
void lobby_mod_switch(LauncherModel* m, const RecompLauncherCModFeature& f, bool on) {
  const RecompLauncherCModProvider* p = m->info.desc.mod_provider;
  if (!p || !p->feature_enable || !p->feature_enable(p->user_data, f.package_id, f.feature_id, on ? 1 : 0)) {
    mod_note_error(m);
    return;
  }
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (t && t->lobby_mods_changed) t->lobby_mods_changed(t->user_data);
  // Files are asked for only when a feature is switched on, after the lobby has been told.
  if (on) prompt_missing_mod_resources(m, f.package_id, f.feature_id, 0);
}

void draw_lobby_mods_modal(LauncherModel* m, const LauncherTheme*, bool is_host) {
  const RecompLauncherCModProvider* p = m->info.desc.mod_provider;
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  bool& flag = m->np.lobby_mods_modal;
  // Hidden while the file picker is open. The flag itself stays set, so the dialog comes back when
  // the picker closes.
  if (!p || !t || !lobby_begin_dialog("Lobby Mods", flag && !g_picker.open, &flag, 0.f)) return;
  wrapped_text(launcher_i18n_text(is_host ? "Everyone in this lobby runs the mods you pick here."
                                          : "The host picks this lobby's mods. You will run this set when the match "
                                            "starts."),
               kDialogW, &g_th.text_dim);
  if (is_host)
    draw_host_features(m, p);
  else
    draw_guest_plan(m, t);
  if (m->error[0]) wrapped_text(m->error, kDialogW, &g_th.warn);
  if (ImGui::Button(launcher_i18n_text("Close"), ImVec2(120, 0))) flag = false;
  // Comes after the buttons, so that a press on Close takes effect in the same frame.
  end_flag_modal(flag);
}

void draw_lobby_files_modal(LauncherModel* m, const LauncherTheme*, bool is_host,
                            const std::vector<LobbyMissingFile>& files) {
  // The title bar's close box clears the same flag as "Later". The key already seen stays, so the
  // dialog does not reopen for the same files.
  if (!lobby_begin_dialog("Mod files needed", s_lobby_files_open && !g_picker.open, &s_lobby_files_open,
                          kDialogW))
    return;
  wrapped_text(launcher_i18n_text(is_host ? "Mods enabled for this lobby use files from your own copy of other games. "
                                            "Select them before you start the match."
                                          : "The host enabled mods that use files from your own copy of other games. "
                                            "Select them so the match can start."),
               kDialogW - 40.f);
  for (const LobbyMissingFile& f : files) {
    const RecompLauncherCModResource& r = f.resource;
    // All three parts are joined because a resource id need not be unique across features, and the
    // buttons share their label.
    ImGui::PushID((f.package_id + "/" + f.feature_id + "/" + r.id).c_str());
    ImGui::Separator();
    ImGui::TextUnformatted(r.label);
    ImGui::SameLine();
    char from[160];
    snprintf(from, sizeof from, "(%s)", f.label.c_str());
    np_text(g_th.text_dim, from);
    if (r.description[0]) wrapped_text(r.description, kDialogW - 40.f, &g_th.text_dim);
    np_text(g_th.warn, r.status[0] ? r.status : launcher_i18n_text("Not selected"));
    // A file can have a path and still be listed, because the list holds what is not valid; the
    // button then offers to change it.
    if (ImGui::Button(launcher_i18n_text(r.path[0] ? "Change file" : "Select file")))
      pick_mod_feature_resource(m, f.package_id.c_str(), f.feature_id.c_str(), r, nullptr);
    ImGui::PopID();
  }
  ImGui::Separator();
  if (ImGui::Button(launcher_i18n_text("Later"), ImVec2(120, 0))) lobby_files_later();
  end_flag_modal(s_lobby_files_open);
}
