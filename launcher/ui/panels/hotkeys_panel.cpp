/*
 * Turns a bit mask of hotkeys into a table of labelled buttons. The mask is worked out first, then
 * the loop that measures labels and the loop that draws rows both follow it, so they agree on what
 * is listed. Pressing a button asks the model to start a capture, and m->capture decides which row
 * shows the prompt.
 */
#include "launcher/ui/panels/hotkeys_panel.h"

#include <imgui.h>

#include <algorithm>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/panels/settings_rows.h"

namespace {

constexpr float kColumnW = 280.f, kButtonW = 130.f, kNameGap = 16.f;

}  // namespace

uint32_t hotkeys_shown_mask(const LauncherModel* m) {
  uint32_t mask = m->profile ? (uint32_t)m->profile->hotkey_mask : 0x7ffu;
  if (m->info.desc.solar_sensor) mask |= (1u << 11) | (1u << 12) | (1u << 13);
  if (m->info.desc.open_launcher_hotkey) mask |= 1u << 16;
  // Drops bits at or above the hotkey count, whatever the profile's mask holds; the shift needs a
  // count below 32.
  return mask & ((1u << kLauncherHotkeyCount) - 1);
}

// A width of 600 gives 600 / 280 = 2 columns; 200 gives 0, raised to 1.
int hotkeys_columns(float width) { return std::max(1, std::min(3, (int)(width / kColumnW))); }

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme*) {
  ImGui::BeginChild("hotkeys", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked(launcher_i18n_text("HOTKEYS"));
  const uint32_t mask = hotkeys_shown_mask(m);
  // The widest translated label is found before drawing, so the buttons of a column line up.
  float widest = 0.f;
  for (int i = 0; i < kLauncherHotkeyCount; i++)
    if (mask & (1u << i)) widest = std::max(widest, ImGui::CalcTextSize(launcher_i18n_text(launcher_hotkey_name(i))).x);
  if (ImGui::BeginTable("hk", hotkeys_columns(ImGui::GetContentRegionAvail().x))) {
    for (int i = 0; i < kLauncherHotkeyCount; i++) {
      if (!(mask & (1u << i))) continue;
      ImGui::TableNextColumn();
      ImGui::PushID(i);
      const float left = ImGui::GetCursorPosX();
      row_label(launcher_hotkey_name(i));
      ImGui::SameLine(0, 0);
      ImGui::SetCursorPosX(left + widest + kNameGap);
      // Read once per row, so the colour push and pop stay paired even when the button's press
      // starts a capture between them.
      const bool capturing = m->capture.hotkey && m->capture.hotkey_index == i;
      const char* label = m->labels.hotkey[i][0] ? m->labels.hotkey[i] : "(unbound)";
      if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, ui_vec4(g_th.accent));
      if (ImGui::Button(capturing ? "[ press... ]" : label, ImVec2(kButtonW, 0))) launcher_model_begin_hk_capture(m, i);
      if (capturing) ImGui::PopStyleColor();
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::EndChild();
}
