/*
 * Builds label-and-control rows and coloured texts for the panels. A row starts with row_label,
 * then row_value_column moves the cursor on the same line, and the control is drawn there. The
 * helpers store nothing: a press is returned to the caller or passed to a callback, and the caller
 * changes the model.
 */
#include "launcher/ui/panels/settings_rows.h"

#include <imgui.h>

#include <algorithm>

#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/shell/pickers.h"

namespace {

constexpr float kCyclerHeight = 30.f;
constexpr float kBrowseW = 78.f, kFolderGap = 14.f, kMinPathW = 50.f;

}  // namespace

void row_label(const char* text) {
  ImGui::AlignTextToFramePadding();
  text_in(g_th.text_dim, launcher_i18n_text(text));
}

void row_value_column(float width) {
  ImGui::SameLine(0, 0);
  const float after = ImGui::GetCursorPosX();
  const float edge = after + ImGui::GetContentRegionAvail().x;
  // With the label ending at 100 and 300 units left, the edge is 400 and a 120-wide control starts
  // at 280. In a narrow row the second term wins, so the control may pass the edge but does not
  // cover the label.
  ImGui::SetCursorPosX(std::max(edge - width, after + g_th.space_m));
}

bool row_cycler(const char* label, const char* id, const char* value, float width) {
  row_label(label);
  row_value_column(width);
  // The button's text is the value, so two rows both showing the same value would share an id
  // without this.
  ImGui::PushID(id);
  const bool pressed = ImGui::Button(launcher_i18n_text(value), ImVec2(width, kCyclerHeight));
  ImGui::PopID();
  return pressed;
}

bool row_switch(const char* label, const char* id, bool on) {
  row_label(label);
  row_value_column(ImGui::GetFrameHeight());
  // `on` is a copy, so the caller must flip the real setting when this returns true. `id` is also
  // the checkbox's label; a "##" start keeps it from being drawn.
  return ImGui::Checkbox(id, &on);
}

// Tests the item drawn last, so it must be called directly after that item.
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

void row_folder_browse(LauncherModel* m, const char* dir, const char* title,
                       void (*store)(LauncherModel* m, const char* dir)) {
  ImGui::SameLine(0, kFolderGap);
  const char* browse = launcher_i18n_text("Browse");
  const float browse_w = button_width_for(browse, kBrowseW);
  // Room for the path once the button and a small gap are taken off, but at least 50 so that some
  // of it shows. `dir` must not be null.
  const float room = std::max(kMinPathW, ImGui::GetContentRegionAvail().x - browse_w - g_th.space_s);
  char shown[512];
  elide_left(dir[0] ? dir : launcher_i18n_text("(not set)"), room, shown, sizeof shown);
  ImGui::AlignTextToFramePadding();
  text_in(g_th.text_dim, shown);
  row_value_column(browse_w);
  ImGui::PushID(title);  // apart from any other Browse of the panel
  if (ImGui::Button(browse, ImVec2(browse_w, kCyclerHeight)))
    ui_pick_folder(m, title, [m, store](const char* path) {
      if (path) store(m, path);
    });
  ImGui::PopID();
}

float button_width_for(const char* label, float width) {
  // Measured without a "##" suffix, as ImGui does not draw it.
  return std::max(width, ImGui::CalcTextSize(label, nullptr, true).x + 2.f * ImGui::GetStyle().FramePadding.x);
}

void text_in(const LauncherColor& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(colour));
  ImGui::TextUnformatted(text ? text : "");
  ImGui::PopStyleColor();
}

void text_wrapped_in(const LauncherColor& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(colour));
  // Passed as an argument, not as the format, so a percent sign in the text is printed as it is.
  ImGui::TextWrapped("%s", text ? text : "");
  ImGui::PopStyleColor();
}
