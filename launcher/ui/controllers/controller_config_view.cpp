/*
 * Draws the controller configuration page for the current player as a column of bordered sections.
 * draw_controller_config_view gets a bit mask from controller_config_sections, then runs the
 * section functions whose bit is set, in a fixed order. Sliders and checkboxes edit local copies
 * of the model's values and pass changes on through launcher_model_* calls; launcher_binds_* calls
 * that take a player count from 1, the page from 0. The rename dialogs and the N64 saved note
 * outlast a frame in s_dialogs, while a capture in progress lives in m->capture.
 */
#include "launcher/ui/controllers/controller_config_view.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/bindings/launcher_binds_n64.h"
#include "launcher/model/bindings/launcher_binds_psx.h"
#include "launcher/model/bindings/launcher_binds_snes.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/model/media/launcher_model_media.h"
#include "launcher/model/settings/launcher_model_settings.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/panels/assist_tools_page.h"
#include "launcher/ui/controllers/binding_tables.h"
#include "launcher/ui/controllers/controller_panel.h"
#include "launcher/ui/shell/front_end.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/panels/save_panels.h"
#include "launcher/ui/panels/settings_rows.h"

namespace {

constexpr float kComboW = 200.f, kDeadzoneW = 240.f, kDeleteW = 130.f, kDialogFieldW = 320.f, kDialogButtonW = 120.f;
// kMotionLimit both clamps the motion output and scales the meter, so the value the meter gets
// stays within -1 to 1.
constexpr float kMeterMaxW = 360.f, kMeterH = 26.f, kMotionLimit = 1536.f, kSavedSeconds = 2.5f;

// A rename dialog: whether it is open and the name being typed.
struct RenameState {
  // ImGui writes to this too: the popup's close button clears it through the pointer given to
  // BeginPopupModal.
  bool open = false;
  // Holds 63 bytes of name and the terminator; open_rename cuts to the same length.
  char buf[64] = "";
};

// The page's dialogs, one rename dialog per console, and until when the N64
// profile's "saved" notice shows.
struct ControllerPageDialogs {
  RenameState snes_rename;
  RenameState n64_rename;
  RenameState psx_rename;
  double n64_saved_until = 0.0;
};
// One set for the page, not one per player: a dialog renames the pad of whoever is the current
// player when it is confirmed.
ControllerPageDialogs s_dialogs;

// The row number is also the index into m->labels.camera and the one passed to the camera capture,
// so reordering these texts alone would put them beside the wrong bindings.
const char* const kActionLabels[12] = {"Look up",   "Look down",       "Look left",      "Look right",
                                       "Roll left", "Roll right",      "Zoom in",        "Zoom out",
                                       "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
// Runs row by row with kActionLabels. The table shows these as plain text, with no button to
// change them.
const char* const kPadDefaults[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right",
                                      "-", "-", "-", "-", "-", "-", "-", "-"};

const char* tr(const char* text) { return launcher_i18n_text(text); }

// False when there is no profile or the profile has no key, so callers need no null checks.
bool profile_is(const LauncherModel* m, const char* key) {
  return m->profile && m->profile->key && strcmp(m->profile->key, key) == 0;
}

// The section's height follows its content. ImGui requires an EndChild after this call whatever it
// returns.
bool begin_section(const char* id) {
  return ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
}

// Refers to the item drawn last, so it has to come directly after its widget. The "%s" keeps a
// percent sign in the text literal.
void tooltip_when(bool shown, const char* text) {
  if (shown && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// A button flush with the content edge when there is room for it, at least
// `width` wide and never narrower than its label.
bool edge_button(const char* label, float width) {
  width = button_width_for(label, width);
  ImGui::SameLine(0, g_th.space_s);
  const float x = ImGui::GetCursorPosX();
  // With x at 300, 500 free and a width of 130 the button starts at 670; with less than 130 free
  // it stays at x, beside the item before it.
  ImGui::SetCursorPosX(std::max(x, x + ImGui::GetContentRegionAvail().x - width));
  return ImGui::Button(label, ImVec2(width, 0));
}

// Raises the flag without opening the popup; rename_dialog does that later in the same frame,
// outside the disabled block that the buttons sit in.
void open_rename(RenameState* state, const char* name) {
  snprintf(state->buf, sizeof state->buf, "%.63s", name);
  state->open = true;
}

// What differs between the consoles' rename dialogs. The title is also the popup's ID, and the
// rename function gets the player counted from 1.
struct RenameDialog {
  const char* title;
  const char* prompt;
  const char* field;
  RenameState* state;
  void (*rename)(LauncherModel*, int, const char*);
};

// Has to be called in each frame that may show the dialog, since the flag alone opens nothing.
// Cancel, OK and Enter clear the flag, and the popup is closed from that one place at the end. An
// empty name is not passed on.
void rename_dialog(LauncherModel* m, const RenameDialog& d) {
  RenameState* st = d.state;
  // The second test stops OpenPopup from being called again while the dialog is already up.
  if (st->open && !ImGui::IsPopupOpen(d.title)) ImGui::OpenPopup(d.title);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The centre position applies as the dialog appears; after that the player may move it.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  // EndPopup may follow a true result only, hence the early return.
  if (!ImGui::BeginPopupModal(d.title, &st->open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    return;
  ImGui::TextUnformatted(d.prompt);
  ImGui::SetNextItemWidth(kDialogFieldW);
  // Sets the focus on the next widget, so it has to stand right before the text field.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  bool confirm = ImGui::InputText(d.field, st->buf, sizeof st->buf, ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::Button(tr("Cancel"), ImVec2(kDialogButtonW, 0))) st->open = false;
  ImGui::SameLine(0, g_th.space_s);
  ImGui::BeginDisabled(!st->buf[0]);
  confirm |= ImGui::Button(tr("OK"), ImVec2(kDialogButtonW, 0));
  ImGui::EndDisabled();
  // Enter in the text field bypasses the disabled OK button, so the empty name is tested again
  // here.
  if (confirm && st->buf[0]) {
    d.rename(m, m->player + 1, st->buf);
    st->open = false;
  }
  if (!st->open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Continues the line of the source combo. The buttons act on the player's pad, so they are
// disabled unless the source is a gamepad with a stored guid. A console other than these three
// gets no buttons.
void profile_buttons(LauncherModel* m, int p) {
  const bool enabled = m->settings.source[p] == kLauncherSourceGamepad && m->settings.pad_guid[p][0];
  const char* name = m->pads.pad_name[p];
  ImGui::BeginDisabled(!enabled);
  if (profile_is(m, "snes")) {
    ImGui::SameLine(0, g_th.space_s);
    if (ImGui::Button("Save Profile")) launcher_binds_save_snes_gamepad(m, p + 1);
    tooltip_when(enabled,
                 "Store this controller's mapping, name and deadzone so it comes back next time it is selected");
    ImGui::SameLine(0, g_th.space_s);
    if (ImGui::Button("Rename")) open_rename(&s_dialogs.snes_rename, name);
    if (edge_button("Delete Profile", kDeleteW)) launcher_binds_delete_snes_gamepad(m, p + 1);
    tooltip_when(enabled, "Forget this controller's saved profile. The mapping in use is not changed.");
  } else if (profile_is(m, "n64")) {
    ImGui::SameLine(0, g_th.space_s);
    if (ImGui::Button(tr("Save Profile"))) {
      launcher_binds_save_n64_gamepad(m, p + 1);
      // The note shows until this time on ImGui's clock, 2.5 seconds from the click.
      s_dialogs.n64_saved_until = ImGui::GetTime() + kSavedSeconds;
    }
    tooltip_when(enabled,
                 "Store this controller's mapping, name and deadzone so it comes back next time it is selected");
    ImGui::SameLine(0, g_th.space_s);
    if (ImGui::Button(tr("Rename Gamepad"))) open_rename(&s_dialogs.n64_rename, name);
    if (edge_button(tr("Delete Gamepad"), kDeleteW)) launcher_binds_delete_n64_gamepad(m, p + 1);
    tooltip_when(enabled, "Forget this controller's saved mapping, name and deadzone.");
  } else if (profile_is(m, "psx")) {
    ImGui::SameLine(0, g_th.space_s);
    if (ImGui::Button(tr("Rename Gamepad"))) open_rename(&s_dialogs.psx_rename, name);
    if (edge_button(tr("Delete Gamepad"), kDeleteW)) launcher_binds_delete_psx_gamepad(m, p + 1);
  }
  ImGui::EndDisabled();
  // Comes after EndDisabled, so the note is not dimmed along with the buttons.
  if (profile_is(m, "n64") && ImGui::GetTime() < s_dialogs.n64_saved_until)
    text_in(g_th.link, tr("Input Profile Saved!"));
}

void source_section(LauncherModel* m, int p) {
  // Asks for the pad names while the selected pad has none. This stands ahead of profile_buttons,
  // which copies the name into the rename dialog.
  if (profile_is(m, "psx") && m->settings.source[p] == kLauncherSourceGamepad && m->settings.pad_guid[p][0] &&
      !m->pads.pad_name[p][0])
    launcher_binds_hydrate_psx_pad_names(m);
  char heading[96];
  snprintf(heading, sizeof heading, "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
  text_in(g_th.link, heading);
  row_label("Input source");
  ImGui::SameLine(0, g_th.space_m);
  ImGui::SetNextItemWidth(kComboW);
  if (ImGui::BeginCombo("##csrc", tr(launcher_model_player_src_label(m, p)))) {
    draw_source_selectables(m, p);
    ImGui::EndCombo();
  }
  profile_buttons(m, p);
  // One dialog per console: the N64 and PlayStation ones share a title.
  if (profile_is(m, "snes"))
    rename_dialog(m, {"Rename Controller", "Display name for this controller:", "##snes_rename_pad",
                      &s_dialogs.snes_rename, launcher_binds_rename_snes_gamepad});
  else if (profile_is(m, "n64"))
    rename_dialog(m, {tr("Rename Gamepad"), tr("Display name for this gamepad:"), "##n64_rename_pad",
                      &s_dialogs.n64_rename, launcher_binds_rename_n64_gamepad});
  else if (profile_is(m, "psx"))
    rename_dialog(m, {tr("Rename Gamepad"), tr("Display name for this gamepad:"), "##rename_pad",
                      &s_dialogs.psx_rename, launcher_binds_rename_psx_gamepad});

  row_label("Deadzone");
  ImGui::SameLine(0, g_th.space_m);
  int dz = m->settings.deadzone[p];
  ImGui::SetNextItemWidth(kDeadzoneW);
  // The range follows the value, because AlwaysClamp would otherwise pull a stored 70 down to 50
  // as soon as the slider is used.
  if (ImGui::SliderInt("##dz", &dz, 0, controller_config_deadzone_max(dz), "%d%%", ImGuiSliderFlags_AlwaysClamp))
    launcher_model_set_deadzone(m, p, dz);
}

void pak_section(LauncherModel* m, int p) {
  eyebrow_tracked(tr("CONTROLLER PAK"));
  // Gives the widgets of different players separate IDs, so ImGui does not carry the state of one
  // player's widgets over to another's.
  ImGui::PushID(p);
  pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
  // The transfer controls belong to one kind of pak and are drawn below the picker only while the
  // model reports it enabled for this player.
  if (launcher_model_tpak_enabled(m, p)) {
    ImGui::Dummy(ImVec2(0, 8));
    pak_body_transfer(m, &g_th, p);
  }
  ImGui::PopID();
}

void mouse_section(LauncherModel* m) {
  RecompLauncherCSettings& s = m->settings;
  eyebrow_tracked(tr("MOUSE"));
  row_label("Sensitivity");
  ImGui::SameLine(0, g_th.space_m);
  float sensitivity = s.mouse_sensitivity;
  ImGui::SetNextItemWidth(kComboW);
  if (ImGui::SliderFloat("##msens", &sensitivity, 0.01f, 0.5f, "%.2f"))
    launcher_model_set_mouse_sensitivity(m, sensitivity);
  // The toggle calls take no value: a changed checkbox is just the signal, and the copies are read
  // from the model again in the next frame.
  bool invert_x = s.mouse_invert_x != 0, invert_y = s.mouse_invert_y != 0;
  if (ImGui::Checkbox("Invert X", &invert_x)) launcher_model_toggle_mouse_invert_x(m);
  ImGui::SameLine(0, g_th.space_m);
  if (ImGui::Checkbox("Invert Y", &invert_y)) launcher_model_toggle_mouse_invert_y(m);
  static const char* const kClicks[3] = {"Left click", "Right click", "Middle click"};
  // Without a profile the count is 0, which leaves "None" as the one choice.
  const int count = m->profile ? m->profile->button_count : 0;
  for (int button = 0; button < 3; button++) {
    ImGui::PushID(button);
    row_label(kClicks[button]);
    ImGui::SameLine(0, g_th.space_m);
    // A value outside 0 to count - 1 counts as no binding: the combo previews "None" and marks it
    // as selected. Choosing "None" stores -1.
    const int bound = s.mouse_bind[button];
    const char* preview = bound >= 0 && bound < count ? m->profile->pad_buttons[bound].label : "None";
    ImGui::SetNextItemWidth(kComboW);
    if (ImGui::BeginCombo("##mbtn", tr(preview))) {
      if (ImGui::Selectable(tr("None"), bound < 0 || bound >= count)) launcher_model_set_mouse_bind(m, button, -1);
      for (int i = 0; i < count; i++) {
        // Two buttons may carry the same label, so the index keeps their entries apart.
        ImGui::PushID(i);
        if (ImGui::Selectable(tr(m->profile->pad_buttons[i].label), i == bound)) launcher_model_set_mouse_bind(m, button, i);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::PopID();
  }
}

// Draws g, from -1 to 1, as a bar from the centre: a width of 360 and a g of 0.5 put the tip 90 to
// the right. The tick marks are fractions of the full width, so the one at 0.2 stands where g is
// 0.4.
void motion_meter(float g, bool has_gyro) {
  const float w = std::min(ImGui::GetContentRegionAvail().x, kMeterMaxW);
  // Reserves the meter's space in the layout and supplies the rectangle to draw in; a press on it
  // is ignored.
  ImGui::InvisibleButton("##gyro_meter", ImVec2(w, kMeterH));
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(a, b, ui_col(g_th.control), g_th.radius_s);
  draw->AddRect(a, b, ui_col(g_th.border), g_th.radius_s);
  const float centre = (a.x + b.x) * 0.5f;
  for (float f : {-0.4f, -0.2f, 0.2f, 0.4f})
    draw->AddLine(ImVec2(centre + f * w, a.y + 7), ImVec2(centre + f * w, b.y - 7), ui_col(g_th.border), 1.f);
  draw->AddLine(ImVec2(centre, a.y + 7), ImVec2(centre, b.y - 7), ui_col(g_th.text_dim), 2.f);
  const float tip = centre + g * w * 0.5f;
  // The bar's left edge has to come first, so min and max put the ends in order for a negative g.
  // At 0 there is no bar, just the tip line.
  if (g != 0.f)
    draw->AddRectFilled(ImVec2(std::min(centre, tip), a.y + 9), ImVec2(std::max(centre, tip), b.y - 9),
                        ui_col(g_th.accent), 3.f);
  draw->AddLine(ImVec2(tip, a.y + 3), ImVec2(tip, b.y - 3), ui_col(has_gyro ? g_th.ok : g_th.warn), 3.f);
}

// Shows the live reading of the first player's pad, which fits controller_config_sections offering
// this section to that player alone. Without a pad or a gyro the reading is 0 and the meter rests
// at its centre.
void motion_section(LauncherModel* m) {
  eyebrow_tracked(tr("MOTION"));
  row_label("Gyro sensitivity");
  ImGui::SameLine(0, g_th.space_m);
  float sensitivity = m->settings.gyro_sensitivity;
  ImGui::SetNextItemWidth(kComboW);
  if (ImGui::SliderFloat("##gyrosens", &sensitivity, 0.25f, 4.0f, "%.2fx"))
    launcher_model_set_gyro_sensitivity(m, sensitivity);
  const LauncherPadInfo* pad = controller_config_motion_pad(m, g_pads, g_pad_count);
  const bool has_gyro = pad && pad->gyro_valid;
  const float reading = has_gyro ? pad->gyro_z : 0.f;
  const float output = controller_config_motion_output(reading, m->settings.gyro_sensitivity);
  // Three cases: no matching pad, a pad without a valid gyro, and a usable pad, which is shown by
  // its name.
  text_in(g_th.text, !pad ? tr("No gyro controller detected")
                          : !has_gyro ? tr("Selected controller has no gyro sensor") : pad->name);
  motion_meter(output / kMotionLimit, has_gyro);
  ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", output, reading);
  text_wrapped_in(g_th.text_dim, tr("A compatible controller motion sensor is used automatically. Mouse drag remains "
                                    "available as a fallback."));
}

void camera_section(LauncherModel* m) {
  eyebrow_tracked(tr("3D CAMERA"));
  text_wrapped_in(g_th.text_dim, tr("Active while the enabled Voxel mod is running. Right-stick look is the gamepad "
                                    "default; keyboard actions use the numpad."));
  const ImGuiTableFlags flags = ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg;
  if (ImGui::BeginTable("camera_binds", 3, flags)) {
    ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(tr("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int row = 0; row < 12; row++) {
      // Actions can share a key label, so the row number has to keep their buttons apart.
      ImGui::PushID(row);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(tr(kActionLabels[row]));
      ImGui::TableNextColumn();
      // A camera capture has its own flag and row number, separate from the armed and input fields
      // that the binding tables and the shortcuts use.
      const bool capturing = m->capture.camera && m->capture.camera_index == row;
      if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, ui_vec4(g_th.accent));
      if (ImGui::Button(capturing ? "[ press a key... ]" : m->labels.camera[row], ImVec2(-1.f, 0)))
        launcher_model_begin_camera_capture(m, row);
      if (capturing) ImGui::PopStyleColor();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      text_in(g_th.text_dim, tr(kPadDefaults[row]));
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(tr("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
  if (m->capture.camera) text_in(g_th.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
}

void zapper_section(LauncherModel* m) {
  text_in(g_th.accent, tr("ZAPPER (LIGHT GUN)"));
  text_in(g_th.text_dim, tr("The mouse is the Zapper: move to aim, left-click to fire."));
  ImGui::Dummy(ImVec2(0, 4));
  // Copies for the checkboxes to flip; the model is changed by the toggle calls.
  bool mouse = m->info.zapper_mouse, crosshair = m->info.zapper_crosshair;
  if (ImGui::Checkbox(tr("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
  if (ImGui::Checkbox(tr("Show crosshair (hides the OS cursor)"), &crosshair)) launcher_model_toggle_zapper_crosshair(m);
}

// The result is 0 without names or with a count of 0 or below, and the section is then left out.
// Larger counts are cut to 8, so a host that names 10 shortcuts gets rows 0 to 7.
int assist_count(const LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  return d.assist_shortcut_names && d.assist_shortcut_count > 0 ? std::min(d.assist_shortcut_count, 8) : 0;
}

// One table serves two uses, told apart by assist_tools_offered, which changes just the headings.
// Whether there is a controller column is asked once, because the column count, the header and the
// rows have to agree on it.
void assist_section(LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  const bool assist = d.assist_tools_offered != 0;
  text_in(g_th.link, tr(assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
  ImGui::SameLine(0, g_th.space_s);
  text_in(g_th.text_dim, tr(assist ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
  const bool pad_column = assist_controller_column(m);
  const LauncherCaptureState& c = m->capture;
  const ImGuiTableFlags flags = ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg;
  if (ImGui::BeginTable("controller_assist_binds", pad_column ? 3 : 2, flags)) {
    ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    if (pad_column) ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int row = 0; row < assist_count(m); row++) {
      ImGui::PushID(row);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      // A missing name leaves the cell blank but keeps the row, so the row number still matches
      // the index into assist_keys and assist_pads.
      ImGui::TextUnformatted(d.assist_shortcut_names[row] ? d.assist_shortcut_names[row] : "");
      ImGui::TableNextColumn();
      // Row and kind both have to match: with row 2 waiting for a pad button, its controller
      // button shows the prompt and its key button keeps its label.
      const bool key_capture = c.armed && c.assist && !c.pad && c.input == row;
      // The two buttons of a row can show the same text, so "key" and "pad" separate their IDs.
      ImGui::PushID("key");
      if (ImGui::Button(key_capture ? "[ key... ]" : assist_key_label(m->settings.assist_keys[row]), ImVec2(-1.f, 0)))
        launcher_model_begin_assist_capture(m, row, 0);
      ImGui::PopID();
      if (pad_column) {
        ImGui::TableNextColumn();
        const bool pad_capture = c.armed && c.assist && c.pad && c.input == row;
        char label[96];
        assist_pad_label(m, m->settings.assist_pads[row], label, sizeof label);
        ImGui::PushID("pad");
        if (ImGui::Button(pad_capture ? "[ button... ]" : label, ImVec2(-1.f, 0)))
          launcher_model_begin_assist_capture(m, row, 1);
        ImGui::PopID();
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  // A null hint means there is nothing to say, and no line is drawn.
  if (const char* hint = assist_table_hint(m)) text_wrapped_in(g_th.text_dim, tr(hint));
  if (c.armed && c.assist) text_in(g_th.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
}

}  // namespace

// Goes through the host's mod provider and stops at the first feature that is enabled and adds
// camera input. A missing provider or callback counts as no such feature, and an entry that
// feature_get does not deliver is passed over.
bool controller_config_camera_feature(const LauncherModel* m) {
  const RecompLauncherCModProvider* mods = m->info.desc.mod_provider;
  if (!mods || !mods->feature_count || !mods->feature_get) return false;
  const int count = mods->feature_count(mods->user_data);
  for (int i = 0; i < count; i++) {
    // Zeroed for each entry, so no value from the one before can carry over.
    RecompLauncherCModFeature f{};
    if (mods->feature_get(mods->user_data, i, &f) && f.enabled && f.adds_camera_input) return true;
  }
  return false;
}

// The source section is in for every player. Motion and camera are tied to player 0, and the mouse
// section needs the keyboard as this player's source: a second player on a gamepad gets neither,
// whatever the game offers.
unsigned controller_config_sections(const LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  const int p = m->player;
  unsigned sections = kCfgSource;
  if (p < launcher_model_pak_ports(m)) sections |= kCfgPak;
  if (d.mouse_offered && m->settings.source[p] == kLauncherSourceKeyboard) sections |= kCfgMouse;
  if (p == 0 && d.gyro_offered) sections |= kCfgMotion;
  if (p == 0 && controller_config_camera_feature(m)) sections |= kCfgCamera;
  // Leaves out the light gun and shortcut sections together with the binding tables, even when the
  // game offers them.
  if (d.bindings_hidden) return sections;
  sections |= kCfgBinds;
  if (d.zapper_offered) sections |= kCfgZapper;
  if (assist_count(m) > 0) sections |= kCfgAssist;
  return sections;
}

// 50 gives 50 and 51 gives 100. The slider passes its current value, so bringing a high deadzone
// down to 50 also narrows the range from the next frame.
int controller_config_deadzone_max(int value) { return value <= 50 ? 50 : 100; }

// Looks at player 0's settings, whichever player is shown. The result points into `pads`, so it is
// valid no longer than that array; null means that no pad matched or that the source is not a
// gamepad.
const LauncherPadInfo* controller_config_motion_pad(const LauncherModel* m, const LauncherPadInfo* pads, int count) {
  if (m->settings.source[0] != kLauncherSourceGamepad) return nullptr;
  // An id of 0 means that no pad is bound, and then the guid alone can match. Empty guids are left
  // out of the comparison, or two pads without one would seem equal.
  const uint32_t bound = (uint32_t)m->pads.pad_id[0];
  const char* guid = m->settings.pad_guid[0];
  for (int i = 0; i < count; i++)
    if ((bound && pads[i].joystick_id == bound) || (guid[0] && pads[i].guid[0] && strcmp(pads[i].guid, guid) == 0))
      return &pads[i];
  return nullptr;
}

// The sign is reversed: a reading of 2 at sensitivity 1 gives -256. A reading of -5 at sensitivity
// 4 gives 2560, which is cut to 1536.
float controller_config_motion_output(float reading, float sensitivity) {
  return std::clamp(-128.f * reading * sensitivity, -kMotionLimit, kMotionLimit);
}

void draw_controller_config_view(LauncherModel* m, const LauncherTheme* theme) {
  // Worked out once before drawing, so a source changed in the first section alters the set of
  // sections from the next frame on.
  const unsigned sections = controller_config_sections(m);
  const int p = m->player;
  // Comes ahead of the sections because camera_section reads its key texts from m->labels.camera.
  if (sections & kCfgCamera) launcher_binds_refresh_camera(m);
  // The array order is the order on screen. The lambdas refer to locals of this call, which holds
  // because they run before it returns.
  const struct {
    unsigned bit;
    const char* id;
    std::function<void()> draw;
  } kSections[] = {
      {kCfgSource, "cfg_src", [&] { source_section(m, p); }},
      {kCfgPak, "cfg_pak", [&] { pak_section(m, p); }},
      {kCfgMouse, "cfg_mouse", [&] { mouse_section(m); }},
      {kCfgMotion, "cfg_motion", [&] { motion_section(m); }},
      {kCfgCamera, "cfg_camera", [&] { camera_section(m); }},
      {kCfgBinds, "cfg_binds", [&] { draw_binding_tables(m, theme); }},
      {kCfgZapper, "cfg_zapper", [&] { zapper_section(m); }},
      {kCfgAssist, "cfg_assist_binds", [&] { assist_section(m); }},
  };
  for (const auto& section : kSections) {
    if (!(sections & section.bit)) continue;
    if (begin_section(section.id)) section.draw();
    // Outside the if on purpose: ImGui needs it even when begin_section returns false and nothing
    // was drawn.
    ImGui::EndChild();
  }
}

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* theme) { draw_controller_config_view(m, theme); }
