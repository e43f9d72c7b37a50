/*
 * Draws the audio card of the settings screen, row by row, from what the game's description
 * offers. Controls show the model's current value and pass a click to a model function, so the new
 * value is read back from the model when the row is next drawn. panel_audio_draw chooses how the
 * card is sized and then calls draw_audio_controls for its contents.
 */
#include "launcher/ui/panels/audio_panel.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/settings/launcher_model_settings.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/main_view.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/panels/settings_page.h"
#include "launcher/ui/panels/settings_rows.h"

namespace {

constexpr float kValueW = 150.f, kButtonH = 30.f;
// The volume row's parts add up to kValueW: 32 + 6 + 74 + 6 + 32 = 150. Change them together, or
// the row no longer lines up with the others.
constexpr float kStepW = 32.f, kStepGap = 6.f, kVolumeTextW = 74.f;
constexpr float kNoteGap = 6.f, kNoteWrap = 360.f;

const char* tr(const char* text) { return launcher_i18n_text(text); }

void volume_row(LauncherModel* m) {
  row_label("Volume");
  row_value_column(kValueW);
  ImGui::PushID("vol");
  if (ImGui::Button("-", ImVec2(kStepW, kButtonH))) launcher_model_volume_delta(m, -5);
  ImGui::SameLine(0, kStepGap);
  char value[16];
  snprintf(value, sizeof value, "%d%s", m->settings.volume, "%");
  const float x = ImGui::GetCursorPosX();
  // Centres the text in its 74 pixel cell: a text 24 wide starts 25 pixels in.
  ImGui::SetCursorPosX(x + (kVolumeTextW - ImGui::CalcTextSize(value).x) * 0.5f);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(value);
  ImGui::SameLine(0, 0);
  // Placed from the cell's start and not from the text's end, so the "+" button stays put when the
  // value goes from two digits to three.
  ImGui::SetCursorPosX(x + kVolumeTextW + kStepGap);
  if (ImGui::Button("+", ImVec2(kStepW, kButtonH))) launcher_model_volume_delta(m, 5);
  ImGui::PopID();
}

void device_row(LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  row_label("Output device");
  ImGui::SameLine(0, g_th.space_m);
  ImGui::SetNextItemWidth(-1.f);
  // A closed combo returns false and must not be followed by EndCombo.
  if (!ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) return;
  const char* stored = m->settings.audio_device;
  // An empty stored name stands for the system default, and null is what selects it.
  if (ImGui::Selectable(tr("(system default)"), !stored[0])) launcher_model_set_audio_device(m, nullptr);
  for (int i = 0; i < d.audio_device_count; i++) {
    const char* name = d.audio_devices[i];
    if (!name || !name[0]) continue;
    // The index keeps two devices of the same name apart for ImGui. Both are then marked as
    // selected, because the choice is stored by name.
    ImGui::PushID(i);
    if (ImGui::Selectable(name, strcmp(name, stored) == 0)) launcher_model_set_audio_device(m, name);
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

void msu1_row(LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  // The checkbox flips only this local copy; the model's toggle makes the real change.
  bool on = m->settings.msu1_enabled != 0;
  if (ImGui::Checkbox(tr("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
  if (d.msu1_note && d.msu1_note[0]) {
    ImGui::SameLine(0, kNoteGap);
    text_in(g_th.accent, "(?)");
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(kNoteWrap);
      ImGui::TextUnformatted(d.msu1_note);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  row_folder_browse(m, m->settings.msu1_dir, "Select MSU-1 music folder", launcher_model_set_msu1_dir);
}

}  // namespace

// Optional rows make the height vary, so a card with them grows to fit its content instead.
bool audio_card_fills(const LauncherModel* m, bool two_columns) {
  return two_columns && !settings_audio_optional_rows(m);
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme*) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  eyebrow_tracked(tr("AUDIO"));
  // Hidden only when a profile says the rate is fixed; without a profile the row is shown.
  if (!(m->profile && m->profile->fixed_sample_rate)) {
    row_label("Sample rate");
    row_value_column(kValueW);
    if (ImGui::Button(launcher_model_freq_label(m), ImVec2(kValueW, kButtonH))) launcher_model_cycle_freq(m);
  }
  volume_row(m);
  if (d.audio_devices && d.audio_device_count > 0) device_row(m);
  if (d.spu_hq_offered && row_switch("High-quality SPU", "##spuhq", m->settings.spu_hq != 0))
    launcher_model_toggle_spu_hq(m);
  if (d.msu1_supported) msu1_row(m);
  if (d.language_count >= 1) {
    ImGui::Dummy(ImVec2(0, 6));
    eyebrow_tracked(tr("LOCALIZATION"));
    row_label("Language");
    row_value_column(kValueW);
    if (ImGui::Button(launcher_model_language_label(m), ImVec2(kValueW, kButtonH))) launcher_model_cycle_language(m);
  }
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme* theme) {
  const bool fills = audio_card_fills(m, g_settings_two_col);
  // Filling and automatic height exclude each other: a filling card takes the height left to it
  // and has its scrolling switched off, while the other kind grows with its rows.
  ImGui::BeginChild("audio", ImVec2(0, 0), ImGuiChildFlags_Borders | (fills ? 0 : ImGuiChildFlags_AutoResizeY),
                    fills ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse : 0);
  draw_audio_controls(m, theme);
  ImGui::EndChild();
}
