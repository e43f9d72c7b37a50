/*
 * Draws the BIOS choice and, on the PlayStation profile, the optimized-build button.
 * panel_system_draw picks one of two layouts by whether the game names a BIOS, and both start with
 * bios_value_line, which shows what system_bios_value returns. File choices go out as requests to
 * the picker or the model, and an empty path is the request to drop the chosen file. The public
 * helpers only read the model, so the texts and the reason for a disabled button are worked out
 * again on each draw.
 */
#include "launcher/ui/panels/system_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/model/jobs/launcher_model_job.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/shell/pickers.h"
#include "launcher/ui/panels/settings_rows.h"

namespace {

constexpr float kButtonH = 34.f, kSelectW = 120.f, kBrowseW = 96.f, kMinPathW = 50.f;
constexpr float kPgoGap = 14.f, kPgoButtonGap = 8.f;

const char* tr(const char* text) { return launcher_i18n_text(text); }

// A missing profile or key matches nothing, so callers need no null checks of their own.
bool profile_is(const LauncherModel* m, const char* key) {
  return m->profile && m->profile->key && strcmp(m->profile->key, key) == 0;
}

// "BIOS", then the value shortened from the left to leave room for a
// `button_w` button flush with the content edge.
void bios_value_line(const LauncherModel* m, float button_w) {
  row_label("BIOS");
  ImGui::SameLine(0, g_th.space_m);
  char shown[512];
  // Room is held back for the button and a gap, but never less than 50 px goes to the text, so a
  // narrow card still shows the end of the path.
  const float room = std::max(kMinPathW, ImGui::GetContentRegionAvail().x - button_w - g_th.space_s);
  elide_left(system_bios_value(m), room, shown, sizeof shown);
  text_in(m->settings.bios_path[0] ? g_th.text : g_th.text_dim, shown);
  row_value_column(button_w);
}

void named_bios_rows(LauncherModel* m) {
  const char* name = m->info.desc.bios_name;
  const float select_w = button_width_for(tr("Select BIOS..."), kSelectW);
  bios_value_line(m, select_w);
  if (ImGui::Button(tr("Select BIOS..."), ImVec2(select_w, kButtonH))) {
    char title[160];  // the request keeps its own copy
    snprintf(title, sizeof title, "Select %s", name);
    request_bios_picker(m, title, false);
  }
  char status[320];
  const bool fine = system_bios_status(m, status, sizeof status);
  text_wrapped_in(fine ? g_th.ok : g_th.warn, status);
  // Without a chosen path there is nothing to forget, so the row ends before Clear.
  if (!m->settings.bios_path[0]) return;
  if (ImGui::Button(tr("Clear"), ImVec2(0, kButtonH))) launcher_model_request_bios_path(m, "");
  if (ImGui::IsItemHovered()) {
    char tip[256];
    // The translated text serves as the format, so each translation must keep exactly one %s for
    // the BIOS name.
    snprintf(tip, sizeof tip, tr("Forget this file and look for %s automatically (beside the game, then in bios/)."),
             name);
    ImGui::SetTooltip("%s", tip);
  }
}

void pgo_rows(LauncherModel* m) {
  ImGui::Dummy(ImVec2(0, kPgoGap));
  text_wrapped_in(g_th.text_dim,
                  tr("Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for rollback "
                     "netplay \xE2\x80\x94 each peer may optimize independently."));
  ImGui::Dummy(ImVec2(0, kPgoButtonGap));
  // Asked once per draw, so the disabled state and the tooltip below cannot disagree.
  const char* blocker = system_pgo_blocker(m);
  ImGui::BeginDisabled(blocker != nullptr);
  if (ImGui::Button(tr("Optimize FMV Playback"), ImVec2(0, kButtonH))) launcher_model_request_pgo_optimize(m);
  ImGui::EndDisabled();
  // ImGui does not report hover on a disabled item by default; without this flag the reason for
  // the block could not be read. The blocker text is English and is translated here.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", tr(blocker ? blocker
                                       : "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. "
                                         "Uses existing generated C (no setup wizard)."));
}

void console_bios_rows(LauncherModel* m) {
  const bool gba = profile_is(m, "gba"), psx = profile_is(m, "psx");
  const bool chosen = m->settings.bios_path[0] != 0;
  const float browse_w = button_width_for(tr("Browse"), kBrowseW);
  bios_value_line(m, browse_w);
  if (ImGui::Button(tr("Browse"), ImVec2(browse_w, kButtonH)))
    request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
  // Other consoles have nothing more to offer until a file is chosen. The PlayStation goes on,
  // because its OpenBIOS button and the optimize rows appear either way. Returning before Indent
  // keeps Indent and Unindent paired.
  if (!chosen && !psx) return;
  const float indent = ImGui::CalcTextSize(tr("BIOS")).x + g_th.space_m;
  ImGui::Indent(indent);
  if (psx) {
    // An empty path already means OpenBIOS, so the button is live only while a file is chosen.
    ImGui::BeginDisabled(!chosen);
    if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(0, kButtonH))) launcher_model_request_bios_path(m, "");
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", tr(chosen ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."));
    if (m->info.desc.pgo_optimize) pgo_rows(m);
  } else {
    if (ImGui::Button(tr("Clear"), ImVec2(0, kButtonH))) launcher_model_request_bios_path(m, "");
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", tr(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                                     : "Stop using this BIOS and go back to the one included with this build."));
  }
  ImGui::Unindent(indent);
}

}  // namespace

const char* system_bios_value(const LauncherModel* m) {
  // The result can point into the model's own settings, so it follows later changes to the path.
  if (m->settings.bios_path[0]) return m->settings.bios_path;
  const char* name = m->info.desc.bios_name;
  if (name && name[0]) return tr(m->bios.usable ? "Found automatically" : "Not selected");
  return profile_is(m, "gba") ? tr("Retail GBA BIOS required") : "OpenBIOS";
}

bool system_bios_status(const LauncherModel* m, char* out, int size) {
  // A message from the check replaces the built text. Without one, a usable BIOS named "x.bin"
  // gives "x.bin OK". Both forms are cut to `size`.
  if (m->bios.message[0])
    snprintf(out, (size_t)size, "%s", m->bios.message);
  else
    snprintf(out, (size_t)size, "%s %s", m->info.desc.bios_name ? m->info.desc.bios_name : "",
             tr(m->bios.usable ? "OK" : "required"));
  // A usable BIOS with a warning returns false, so named_bios_rows draws its line in the warning
  // colour.
  return m->bios.usable && !m->bios.warning;
}

const char* system_pgo_blocker(const LauncherModel* m) {
  // A running job is reported first, even when no disc is selected either.
  if (m->job.running) return "A build job is already running.";
  // A size text of "--" counts as no disc, even with a path set.
  if (!m->rom.set || !m->rom.path[0] || strcmp(m->rom.size_text, "--") == 0) return "Select a disc image first.";
  return nullptr;
}

void panel_system_draw(LauncherModel* m, const LauncherTheme*) {
  ImGui::BeginChild("system", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked(tr("SYSTEM"));
  // Larger padding for the buttons of either layout. The pop below must match it, so the row
  // functions may return early but this one may not.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
  if (m->info.desc.bios_name && m->info.desc.bios_name[0])
    named_bios_rows(m);
  else
    console_bios_rows(m);
  ImGui::PopStyleVar();
  ImGui::EndChild();
}
