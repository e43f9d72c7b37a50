/*
 * Lays out a settings row as a dim label on the left and a control ending at the right edge. The
 * row functions draw the label first, move to the value column, then submit the control; they
 * report a press and leave the change of the setting to the caller. row_tooltip belongs straight
 * after the control, because it asks about the last submitted item.
 */
#include "launcher/ui/settings_rows.h"

#include <imgui.h>

#include <algorithm>

#include "launcher/platform/launcher_text.h"
#include "launcher/ui/panel_drawing.h"

namespace {

constexpr float kCyclerHeight = 30.f;

}  // namespace

void row_label(const char* text) {
  ImGui::AlignTextToFramePadding();
  text_in(g_th.text_dim, launcher_i18n_text(text));
}

void row_value_column(float width) {
  ImGui::SameLine(0, 0);
  const float after = ImGui::GetCursorPosX();
  const float edge = after + ImGui::GetContentRegionAvail().x;
  // With the label ending at 200, 300 units left and a width of 150, the control starts at 350. A
  // longer label pushes it right, keeping space_m between them.
  ImGui::SetCursorPosX(std::max(edge - width, after + g_th.space_m));
}

bool row_cycler(const char* label, const char* id, const char* value, float width) {
  row_label(label);
  row_value_column(width);
  ImGui::PushID(id);
  const bool pressed = ImGui::Button(launcher_i18n_text(value), ImVec2(width, kCyclerHeight));
  ImGui::PopID();
  return pressed;
}

bool row_switch(const char* label, const char* id, bool on) {
  row_label(label);
  row_value_column(ImGui::GetFrameHeight());
  // The checkbox flips a by-value copy, so the caller must store the new state itself.
  return ImGui::Checkbox(id, &on);
}

void row_tooltip(const char* text, bool disabled_too, float wrap) {
  if (!text || !text[0]) return;
  ImGuiHoveredFlags flags = ImGuiHoveredFlags_DelayNormal;
  if (disabled_too) flags |= ImGuiHoveredFlags_AllowWhenDisabled;
  if (!ImGui::IsItemHovered(flags)) return;
  if (wrap <= 0.f) {
    ImGui::SetTooltip("%s", launcher_i18n_text(text));
    return;
  }
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(wrap);
  ImGui::TextUnformatted(launcher_i18n_text(text));
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

float button_width_for(const char* label, float width) {
  return std::max(width, ImGui::CalcTextSize(label, nullptr, true).x + 2.f * ImGui::GetStyle().FramePadding.x);
}

void text_in(const LauncherColor& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(colour));
  ImGui::TextUnformatted(text ? text : "");
  ImGui::PopStyleColor();
}

void text_wrapped_in(const LauncherColor& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(colour));
  ImGui::TextWrapped("%s", text ? text : "");
  ImGui::PopStyleColor();
}
