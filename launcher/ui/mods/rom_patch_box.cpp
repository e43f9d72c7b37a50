/*
 * Draws the bordered ROM patch panel and hands what the player does there to the launcher model.
 * It keeps no state of its own: the checkbox, the path and the message are read again from the
 * model in each frame, so a change shows once the model holds it.
 */
#include "launcher/ui/mods/rom_patch_box.h"

#include <imgui.h>

#include "launcher/model/launcher_model.h"
#include "launcher/model/media/launcher_model_media.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/shell/pickers.h"

void rom_patch_picked(LauncherModel* m, const char* path) {
  if (path) launcher_model_set_rom_patch(m, path);
}

void draw_rom_patch(LauncherModel* m, const LauncherTheme*) {
  if (!m->info.desc.rom_patch_offered) return;
  const RecompLauncherCSettings& s = m->settings;
  ImGui::BeginChild("##rom_patch", ImVec2(0, 170), ImGuiChildFlags_Borders);
  eyebrow_tracked(launcher_i18n_text("ROM PATCH"));
  const float width = ImGui::GetContentRegionAvail().x;

  // ImGui edits this copy; the stored setting changes only through the model's toggle.
  bool on = s.rom_patch_enabled != 0;
  if (ImGui::Checkbox(launcher_i18n_text("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
  // Leaves room at the right edge for Browse (95), the gap (8) and Clear (70).
  ImGui::SameLine(width - 95 - 70 - 8);
  if (ImGui::Button(launcher_i18n_text("Browse..."), ImVec2(95, 28)))
    ui_pick_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches",
                 [m](const char* path) { rom_patch_picked(m, path); });
  ImGui::SameLine(0, 8);
  ImGui::BeginDisabled(!s.rom_patch_path[0]);
  if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
  ImGui::EndDisabled();

  char shown[384];
  elide_left(s.rom_patch_path[0] ? s.rom_patch_path : launcher_i18n_text("No patch selected"),
             ImGui::GetContentRegionAvail().x, shown, sizeof shown);
  ImGui::TextColored(ui_vec4(g_th.text_dim), "%s", shown);
  // The line above may be cut to the panel's width, so the tooltip gives the whole path.
  if (s.rom_patch_path[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s.rom_patch_path);
  const char* note = m->info.desc.rom_patch_note;
  if (note && note[0]) ImGui::TextWrapped("%s", note);
  if (m->patch.message[0]) ImGui::TextColored(ui_vec4(g_th.accent), "%s", m->patch.message);
  ImGui::EndChild();
}
