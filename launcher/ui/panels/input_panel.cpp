/*
 * Draws a column of checkboxes from a table of model functions. For each entry the panel asks
 * whether the switch is available, reads its state and, on a click, calls its toggle. The panel
 * keeps no state between frames, so a new switch needs just another table entry.
 */
#include "launcher/ui/panels/input_panel.h"

#include <imgui.h>

#include "launcher/model/media/launcher_model_media.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/panels/settings_rows.h"

namespace {

constexpr float kTipWrap = 320.f;

// One checkbox: `available`, `enabled` and `toggle` must be set, since they are called without a
// check, while a null `tooltip` means none.
struct InputSwitch {
  bool (*available)(const LauncherModel*);
  const char* label;
  bool (*enabled)(const LauncherModel*);
  void (*toggle)(LauncherModel*);
  const char* tooltip;
};

const InputSwitch kSwitches[] = {
    {launcher_model_multitap_available, "Multitap", launcher_model_multitap_enabled, launcher_model_toggle_multitap,
     "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. Netplay "
     "lobbies with 3 or more players always use multitap."},
    {launcher_model_multitap_analog_available, "Multitap analog (hack)", launcher_model_multitap_analog_enabled,
     launcher_model_toggle_multitap_analog,
     "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). Saved "
     "to game.toml / settings. Netplay hosts can enforce this for the lobby."},
    {launcher_model_virtual_stylus_available, "Virtual Stylus", launcher_model_virtual_stylus_enabled,
     launcher_model_toggle_virtual_stylus, nullptr},
};

}  // namespace

void panel_input_draw(LauncherModel* m, const LauncherTheme*) {
  ImGui::BeginChild("input", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked(launcher_i18n_text("INPUT"));
  // Set false by the first switch drawn rather than by table position, so skipped entries leave no
  // gap at the top.
  bool first = true;
  for (const InputSwitch& s : kSwitches) {
    if (!s.available(m)) continue;
    if (!first) ImGui::Dummy(ImVec2(0, g_th.space_s));
    first = false;
    // ImGui flips this local copy; the model changes through toggle, and the next frame reads the
    // state again.
    bool on = s.enabled(m);
    if (ImGui::Checkbox(launcher_i18n_text(s.label), &on)) s.toggle(m);
    if (s.tooltip) row_tooltip(s.tooltip, false, kTipWrap);
  }
  ImGui::EndChild();
}
