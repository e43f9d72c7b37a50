/*
 * Draws the dashboard by asking the panel registry for five panels, choosing an arrangement from
 * the logical width, the presence of a save panel and the player count, and then calling each
 * panel's own draw function. An entry may be null, and a null panel is left out together with its
 * gap. Panels learn about the arrangement through shared globals, so these have to be set before
 * the panel that reads them is drawn.
 */
#include "launcher/ui/panels/dashboard.h"

#include <imgui.h>

#include <algorithm>

#include "launcher/model/launcher_model.h"
#include "launcher/model/media/launcher_model_media.h"
#include "launcher/ui/shell/main_view.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/shell/panel_registry.h"

namespace {

constexpr ImGuiWindowFlags kClear = ImGuiWindowFlags_NoBackground;

void draw(const LauncherPanel* panel, LauncherModel* m, const LauncherTheme* theme) {
  if (panel) panel->draw(m, theme);
}

// Panels after the first, each after the gap.
void draw_after_gap(const LauncherPanel* panel, LauncherModel* m, const LauncherTheme* theme) {
  if (!panel) return;
  ImGui::Dummy(ImVec2(0, g_th.space_m));
  panel->draw(m, theme);
}

}  // namespace

DashboardPanels dashboard_panels(const LauncherModel* m) {
  return {launcher_panel_for_screen(m, kPanelScreenDashboard, "game"),
          launcher_panel_for_screen(m, kPanelScreenDashboard, "controller"),
          launcher_panel_for_screen(m, kPanelScreenDashboard, "save"),
          launcher_panel_for_screen(m, kPanelScreenDashboard, "tpak"),
          launcher_panel_for_screen(m, kPanelScreenDashboard, "identity")};
}

// Width is tested first, so 819 stacks whatever the panels are. At 820 or more a missing save
// panel gives the wide layout, and only with a save panel does the player count matter: 2 visible
// players give kDashboardWithSave, 3 give kDashboardWithSaveMany.
DashboardLayout dashboard_layout(const LauncherModel* m, const DashboardPanels& panels, int logical_width) {
  if (logical_width < 820) return kDashboardStacked;
  if (!panels.save) return kDashboardWide;
  return launcher_model_visible_player_count(m) >= 3 ? kDashboardWithSaveMany : kDashboardWithSave;
}

void draw_dashboard(LauncherModel* m, const LauncherTheme* theme, int logical_width) {
  // Measured before a child window is opened, because inside one the available height would be the
  // child's own. The game panel sizes its art from this value.
  g_game_visible_h = ImGui::GetContentRegionAvail().y;
  const DashboardPanels p = dashboard_panels(m);
  const float gap = g_th.space_m;
  const DashboardLayout layout = dashboard_layout(m, p, logical_width);
  g_game_fill_h = layout == kDashboardWide;

  if (layout == kDashboardStacked) {
    const LauncherPanel* order[] = {p.game, p.controller, p.tpak, p.identity, p.save};
    bool first = true;
    for (const LauncherPanel* panel : order) {
      if (!panel) continue;
      if (!first) ImGui::Spacing();
      first = false;
      draw(panel, m, theme);
    }
    return;
  }

  const ImGuiChildFlags left_flags = layout == kDashboardWide ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY;
  ImGui::BeginChild("dash_l", ImVec2(400, 0), left_flags, kClear);
  draw(p.game, m, theme);
  ImGui::EndChild();
  if (!p.controller) return;
  ImGui::SameLine(0, gap);

  if (layout == kDashboardWide) {
    ImGui::BeginChild("dash_r", ImVec2(0, 0), ImGuiChildFlags_None, kClear);
    draw(p.controller, m, theme);
    draw_after_gap(p.tpak, m, theme);
    draw_after_gap(p.identity, m, theme);
    ImGui::EndChild();
  } else if (layout == kDashboardWithSave) {
    ImGui::BeginChild("dash_r", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY, kClear);
    draw(p.controller, m, theme);
    draw_after_gap(p.tpak, m, theme);
    draw_after_gap(p.identity, m, theme);
    draw_after_gap(p.save, m, theme);
    ImGui::EndChild();
  } else {
    ImGui::BeginChild("dash_r", ImVec2(0, std::max(ImGui::GetContentRegionAvail().y, 80.f)), ImGuiChildFlags_None,
                      kClear | ImGuiWindowFlags_NoScrollbar);
    // The controller gets what is left after 300 units and one gap, but at least 100. With 700
    // units left and a gap of 12 that is 388.
    ImGui::BeginChild("dash_ctrl", ImVec2(0, std::max(100.f, ImGui::GetContentRegionAvail().y - 300.f - gap)),
                      ImGuiChildFlags_None, kClear);
    draw(p.controller, m, theme);
    ImGui::EndChild();
    draw_after_gap(p.tpak, m, theme);
    draw_after_gap(p.identity, m, theme);
    ImGui::Dummy(ImVec2(0, gap));
    // Raised just for this one draw call and lowered again at once, so that the other layouts draw
    // the save panel without it.
    g_save_fill_h = true;
    draw(p.save, m, theme);
    g_save_fill_h = false;
    ImGui::EndChild();
  }
}
