/*
 * Draws the assist tools page and works out the labels and hints of its shortcut table. The page
 * edits the model's settings directly, except that shortcut bindings go through the model's
 * capture and reset calls. A click on a binding button arms a capture for that row and column; the
 * table then reads the capture state to show which button is waiting. The PlayStation profile
 * differs in two ways: the controller column depends on player 1's gamepad, and single buttons are
 * labelled with Select.
 */
#include "launcher/ui/panels/assist_tools_page.h"

#include <SDL3/SDL_scancode.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/front_end.h"
#include "launcher/ui/shell/pad_labels.h"
#include "launcher/ui/shell/panel_drawing.h"

namespace {

bool profile_is_psx(const LauncherModel* m) {
  return m->profile && m->profile->key && strcmp(m->profile->key, "psx") == 0;
}

// The result also indexes assist_keys and assist_pads, so the cap of 8 limits those accesses as
// well as the rows: 12 offered names give 8 rows. Zero hides the whole section.
int shortcut_count(const LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  if (!d.binds_in_model || !d.assist_shortcut_names || d.assist_shortcut_count <= 0) return 0;
  return d.assist_shortcut_count < 8 ? d.assist_shortcut_count : 8;
}

// Other screens' captures share the same state, so the assist flag must be set before the input
// number can be read as a row of this table.
bool capturing(const LauncherModel* m, int row, bool pad) {
  const LauncherCaptureState& c = m->capture;
  return c.armed && c.assist && c.input == row && c.pad == pad;
}

// The text goes through "%s" because TextWrapped takes a format, and a percent sign in a game's
// own description must not be read as one.
void dim_wrapped(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(g_th.text_dim));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void coloured(const LauncherColor& c, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(c));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

void draw_shortcuts(LauncherModel* m) {
  const int count = shortcut_count(m);
  if (count == 0) return;
  const RecompLauncherCGameDesc& d = m->info.desc;
  const bool assist = d.assist_tools_offered != 0;
  ImGui::Spacing();
  coloured(g_th.link, assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
  dim_wrapped(assist ? "Global controls; they only operate while Assist Tools is enabled."
                     : "Press a controller button or chord.");
  const bool pad_column = assist_controller_column(m);
  // The column count has to agree with the columns set up below, so pad_column is read once and
  // used throughout. EndTable belongs only to a BeginTable that returned true.
  if (ImGui::BeginTable("assist_binds", pad_column ? 3 : 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 150);
    ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, 180);
    if (pad_column) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, 180);
    ImGui::TableHeadersRow();
    for (int row = 0; row < count; row++) {
      // Many buttons carry the same label, such as "(unbound)". The row number plus "key" or "pad"
      // gives each its own ImGui ID; without them a click could go to the wrong binding.
      ImGui::PushID(row);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      const char* name = d.assist_shortcut_names[row];
      ImGui::TextUnformatted(name ? name : "");
      ImGui::TableNextColumn();
      ImGui::PushID("key");
      if (ImGui::Button(capturing(m, row, false) ? "[ press a key... ]" : assist_key_label(m->settings.assist_keys[row]),
                        ImVec2(170, 0)))
        launcher_model_begin_assist_capture(m, row, 0);
      ImGui::PopID();
      if (pad_column) {
        ImGui::TableNextColumn();
        char label[96];
        assist_pad_label(m, m->settings.assist_pads[row], label, sizeof label);
        ImGui::PushID("pad");
        if (ImGui::Button(capturing(m, row, true) ? "[ press a button... ]" : label, ImVec2(170, 0)))
          launcher_model_begin_assist_capture(m, row, 1);
        ImGui::PopID();
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (const char* hint = assist_table_hint(m)) dim_wrapped(hint);
  if (ImGui::Button(assist ? launcher_i18n_text("Reset Assist Controls") : "Reset Host Shortcuts"))
    launcher_model_reset_assist_bindings(m);
  if (m->capture.armed && m->capture.assist) coloured(g_th.warn, "Listening... (Esc cancels, Backspace unbinds)");
}

}  // namespace

// Outside the PlayStation profile the column is shown whatever the input source is.
bool assist_controller_column(const LauncherModel* m) {
  if (!profile_is_psx(m)) return true;
  if (m->settings.source[0] != kLauncherSourceGamepad) return false;
  // A pad matches by its joystick id or by the stored GUID. A zero id and an empty GUID mean
  // nothing is bound and are kept from matching; the GUID still finds a pad whose id has changed
  // since it was bound.
  const uint32_t bound = (uint32_t)m->pads.pad_id[0];
  const char* guid = m->settings.pad_guid[0];
  for (int i = 0; i < g_pad_count; i++)
    if ((bound && g_pads[i].joystick_id == bound) || (guid[0] && strcmp(g_pads[i].guid, guid) == 0)) return true;
  return false;
}

const char* assist_key_label(int code) {
  // Zero and negative codes are not looked up. SDL gives an empty name for a scancode it has no
  // name for, and that also shows as "(unbound)".
  const char* name = code > 0 ? SDL_GetScancodeName((SDL_Scancode)code) : nullptr;
  return name && name[0] ? name : "(unbound)";
}

void assist_pad_label(const LauncherModel* m, int code, char* out, size_t size) {
  char label[96];
  settings_pad_label(code, label, sizeof label);
  // Codes 1 to 999 are the single buttons. On the PlayStation code 5 gets the "select + " prefix,
  // while 0 and 1000 keep their plain label.
  if (profile_is_psx(m) && code >= 1 && code <= 999)
    snprintf(out, size, "select + %s", label);
  else
    snprintf(out, size, "%s", label);
}

// A hidden column is explained first, since a hint about buttons the player cannot see would not
// help. Otherwise one single-button binding in the visible rows is enough to show the Select hint.
// The texts are literals, so the caller frees nothing.
const char* assist_table_hint(const LauncherModel* m) {
  if (!assist_controller_column(m)) {
    return m->settings.source[0] == kLauncherSourceGamepad
               ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
               : "Controller shortcuts hidden: set Player 1's input source to a gamepad.";
  }
  if (!profile_is_psx(m)) return nullptr;
  const int count = shortcut_count(m);
  for (int i = 0; i < count; i++) {
    const int code = m->settings.assist_pads[i];
    if (code >= 1 && code <= 999)
      return "Single-button shortcuts fire with Select held; capture two buttons together for a chord without "
             "Select.";
  }
  return nullptr;
}

void draw_assist_tools_page(LauncherModel* m, const LauncherTheme*) {
  ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  const RecompLauncherCGameDesc& d = m->info.desc;
  eyebrow_tracked(launcher_i18n_text("ASSIST TOOLS / CHEATS"));
  bool on = m->settings.assist_enabled != 0;
  // The setting is an integer and ImGui needs a bool, so a local copy is edited and written back
  // only on a change.
  if (ImGui::Checkbox(launcher_i18n_text("Enable Assist Tools / Cheats"), &on)) m->settings.assist_enabled = on ? 1 : 0;
  dim_wrapped(d.assist_description && d.assist_description[0]
                  ? d.assist_description
                  : launcher_i18n_text("This optional host mode enables game-specific convenience features. The game "
                                       "window should disclose when it is active."));
  // With equal limits, including both left at 0, there is nothing to choose and the slider is not
  // drawn.
  if (d.fast_forward_min < d.fast_forward_max) {
    ImGui::Spacing();
    coloured(g_th.link, launcher_i18n_text("FAST-FORWARD SPEED"));
    dim_wrapped("Target emulation speed while Fast-forward is held or latched.");
    ImGui::SetNextItemWidth(360);
    ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.fast_forward_speed, d.fast_forward_min,
                     d.fast_forward_max, "%dx");
  }
  // Drawn whether or not the tools are switched on, so bindings can be set up beforehand.
  draw_shortcuts(m);
  // ImGui requires EndChild whatever BeginChild returned, unlike the table above.
  ImGui::EndChild();
}
