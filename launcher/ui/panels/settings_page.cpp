/*
 * Arranges the settings panels that the registry offers for the current profile. The two-column
 * decision is made first, then video and audio are drawn, and the side panels follow below audio
 * at positions set by hand. left_bottom and column_bottom track how far each column reaches, so
 * the content after them starts below the taller one. Hotkeys are drawn last, unless the side
 * stack already held them.
 */
#include "launcher/ui/panels/settings_page.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/main_view.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/shell/panel_registry.h"
#include "launcher/ui/panels/video_panel.h"

namespace {

bool is(const char* a, const char* b) { return strcmp(a, b) == 0; }

bool profile_is_psx(const LauncherModel* m) { return m->profile && m->profile->key && is(m->profile->key, "psx"); }

}  // namespace

bool settings_two_columns(float available, float label_width, float gap) {
  // With a label of 200 and a gap of 12 a column needs 200 + 150 + 36 = 386, so two columns start
  // at 784 units.
  return (available - gap) * 0.5f >= label_width + 150.f + 3.f * gap;
}

bool settings_audio_optional_rows(const LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  // A device list counts only with both a pointer and a positive count.
  return (d.audio_devices && d.audio_device_count > 0) || d.spu_hq_offered || d.language_count > 0;
}

// Walks the profile's null-ended id list and stops at `capacity`. Video and audio are left out
// because the page places them itself, and ids without a panel on this screen are skipped.
int settings_side_panels(const LauncherModel* m, const LauncherPanel* out[], int capacity) {
  const char* const* list = launcher_panel_list(m, kPanelScreenSettings);
  if (!list) return 0;
  const bool psx = profile_is_psx(m);
  int n = 0;
  for (const char* const* id = list; *id && n < capacity; id++) {
    if (is(*id, "video") || is(*id, "audio") || (is(*id, "hotkeys") && !psx)) continue;
    const LauncherPanel* panel = launcher_panel_for_screen(m, kPanelScreenSettings, *id);
    if (panel && (panel->column == kPanelColumnSide || is(*id, "hotkeys"))) out[n++] = panel;
  }
  return n;
}

void draw_settings_page(LauncherModel* m, const LauncherTheme* theme) {
  const LauncherPanel* video = launcher_panel_for_screen(m, kPanelScreenSettings, "video");
  const LauncherPanel* audio = launcher_panel_for_screen(m, kPanelScreenSettings, "audio");
  const LauncherPanel* hotkeys = launcher_panel_for_screen(m, kPanelScreenSettings, "hotkeys");
  const float avail = ImGui::GetContentRegionAvail().x;
  const float gap = g_th.space_m;
  // Measured in the current font, so a larger font asks for a wider window before the page splits.
  const bool two = settings_two_columns(avail, ImGui::CalcTextSize("Affine background smoothing").x, gap);
  // Set before the panels are drawn, so code that runs under them sees this frame's layout.
  g_settings_two_col = two;
  const float w = two ? (avail - gap) * 0.5f : avail;
  const float left = ImGui::GetCursorScreenPos().x;
  float left_bottom = ImGui::GetCursorScreenPos().y;

  if (video) {
    // Side by side, a card whose content does not grow gets a fixed 240 height so that the pair
    // lines up; otherwise the child follows its content.
    const bool fixed = two && !video_card_grows(m);
    ImGui::BeginChild("set_l", ImVec2(w, fixed ? 240.f : 0.f), fixed ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NoBackground);
    video->draw(m, theme);
    ImGui::EndChild();
    // The last item is the child just closed; its bottom must be read before another item replaces
    // it.
    left_bottom = ImGui::GetItemRectMax().y;
  }

  float column_x = left, column_bottom = left_bottom;
  if (audio) {
    if (video) {
      if (two)
        ImGui::SameLine(0, gap);
      else
        ImGui::Dummy(ImVec2(0, gap));
    }
    const bool fixed = two && !settings_audio_optional_rows(m);
    ImGui::BeginChild("set_r", ImVec2(w, fixed ? 240.f : 0.f), fixed ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NoBackground);
    audio->draw(m, theme);
    ImGui::EndChild();
    column_x = ImGui::GetItemRectMin().x;
    column_bottom = ImGui::GetItemRectMax().y;
    // In one column audio lies under video, so the left column now ends where audio does.
    if (!two) left_bottom = column_bottom;
  }

  const LauncherPanel* side[8];
  const int extra = settings_side_panels(m, side, 8);
  bool hotkeys_drawn = false;
  for (int i = 0; i < extra; i++) {
    hotkeys_drawn |= side[i] == hotkeys;
    // Without audio there is no column to stack under, so the panels follow the normal cursor.
    if (!audio) {
      side[i]->draw(m, theme);
      continue;
    }
    char id[64];
    // At most 47 characters of the id are kept, which with the 6-character prefix fits the buffer.
    snprintf(id, sizeof id, "set_r_%.47s", side[i]->id);
    // Placed by hand, since ImGui's next line would start at the left edge below the taller of the
    // two cards.
    ImGui::SetCursorScreenPos(ImVec2(column_x, column_bottom + gap));
    ImGui::BeginChild(id, ImVec2(w, 0), ImGuiChildFlags_AutoResizeY, ImGuiWindowFlags_NoBackground);
    side[i]->draw(m, theme);
    ImGui::EndChild();
    column_bottom = ImGui::GetItemRectMax().y;
  }
  if (audio && extra > 0) {
    ImGui::SetCursorScreenPos(ImVec2(left, std::max(left_bottom, column_bottom) + gap));
    // An item is needed for the moved cursor to count towards the page's size.
    ImGui::Dummy(ImVec2(0, 0));
  }
  if (hotkeys && !hotkeys_drawn) hotkeys->draw(m, theme);
}
