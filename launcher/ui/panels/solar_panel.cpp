/*
 * Draws the light-sensor settings afresh each frame: values are read from the model, and a click
 * or drag goes back through one of its setters. draw_solar_controls puts the source buttons first,
 * then a level slider when the source is 1 and live_rows for other values. live_rows describes its
 * two text settings as SolarEditor values and leaves the drawing to editor_row. Whether a text is
 * being edited, and the half-typed text itself, sit in file-wide variables, because nothing local
 * to a draw call lasts until the next frame.
 */
#include "launcher/ui/panels/solar_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher/model/launcher_model.h"
#include "launcher/model/settings/launcher_model_settings.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/panels/settings_rows.h"

namespace {

constexpr float kSourceW = 96.f, kRowButtonW = 78.f, kButtonH = 28.f, kSliderW = 200.f, kRowGap = 4.f;
constexpr float kZipMinW = 80.f, kCountryMinW = 60.f;

bool s_zip_editing = false;
char s_zip_buf[16];
bool s_cc_editing = false;
char s_cc_buf[8];

const char* tr(const char* text) { return launcher_i18n_text(text); }

void source_row(LauncherModel* m) {
  // Read once before either button, so both labels agree in this frame even when the first one is
  // clicked.
  const bool fixed = m->settings.solar_source == 1;
  row_label("Light source");
  row_value_column(2 * kSourceW + g_th.space_s);
  if (ImGui::Button(fixed ? tr("Live") : tr("Live \xE2\x9C\x93"), ImVec2(kSourceW, kButtonH)))
    launcher_model_set_solar_source(m, 0);
  row_tooltip("Read the current sunlight where you are.");
  ImGui::SameLine(0, g_th.space_s);
  if (ImGui::Button(fixed ? tr("Fixed \xE2\x9C\x93") : tr("Fixed"), ImVec2(kSourceW, kButtonH)))
    launcher_model_set_solar_source(m, 1);
  row_tooltip("Hold a chosen level. Makes no network request.");
}

// One text setting shown with "Edit", or edited with "Save" and "Cancel".
struct SolarEditor {
  const char* label;
  const char* input_id;
  const char* save;
  const char* cancel;
  const char* edit;
  float min_width;
  bool* editing;
  char* buf;
  size_t size;
  const char* stored;
  const char* unset;  // shown in text_dim while nothing is stored
  void (*commit)(LauncherModel*, const char*);
};

void editor_row(LauncherModel* m, const SolarEditor& e) {
  ImGui::Dummy(ImVec2(0, kRowGap));
  row_label(e.label);
  ImGui::SameLine(0, g_th.space_m);
  if (*e.editing) {
    // The field takes what two buttons and two gaps leave: with 300 px free and 8 px gaps, 300 -
    // 156 - 16 = 128. On a narrow card min_width wins.
    const float w = ImGui::GetContentRegionAvail().x - 2 * kRowButtonW - 2 * g_th.space_s;
    ImGui::SetNextItemWidth(std::max(e.min_width, w));
    // With this flag the field reports true on Enter only; without it each keystroke would commit
    // and close the editor.
    bool save = ImGui::InputText(e.input_id, e.buf, e.size, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine(0, g_th.space_s);
    // The |= still calls Button after Enter was pressed, so the button does not vanish for that
    // frame.
    save |= ImGui::Button(tr(e.save), ImVec2(kRowButtonW, kButtonH));
    ImGui::SameLine(0, g_th.space_s);
    if (save) {
      e.commit(m, e.buf);
      *e.editing = false;
    }
    // Cancel leaves the stored text alone. The abandoned buffer needs no clearing, since Edit
    // fills it again.
    if (ImGui::Button(tr(e.cancel), ImVec2(kRowButtonW, kButtonH))) *e.editing = false;
    return;
  }
  if (e.stored[0])
    ImGui::TextUnformatted(e.stored);
  else
    text_in(g_th.text_dim, tr(e.unset));
  row_value_column(kRowButtonW);
  if (ImGui::Button(tr(e.edit), ImVec2(kRowButtonW, kButtonH))) {
    // Editing starts from the stored text, cut to the buffer: 15 characters for the postal code, 7
    // for the country.
    snprintf(e.buf, e.size, "%s", e.stored);
    *e.editing = true;
  }
}

void live_rows(LauncherModel* m) {
  RecompLauncherCSettings& s = m->settings;
  editor_row(m, {"Postal code", "##solarzip", "Save", "Cancel", "Edit", kZipMinW, &s_zip_editing, s_zip_buf,
                 sizeof s_zip_buf, s.solar_zip, "(not set \xE2\x80\x94 sensor stays dark)", launcher_model_set_solar_zip});
  // ImGui hides what follows "##" but counts it in the ID. It keeps these buttons apart from the
  // postal code's when both rows are open, so a translation has to keep the suffix.
  editor_row(m, {"Country", "##solarcc", "Save##cc", "Cancel##cc", "Edit##cc", kCountryMinW, &s_cc_editing, s_cc_buf,
                 sizeof s_cc_buf, s.solar_country, "us", launcher_model_set_solar_country});
  ImGui::Dummy(ImVec2(0, kRowGap));
  row_label("Full sun");
  row_value_column(kSliderW);
  int full = solar_full_sun_shown(m);
  ImGui::SetNextItemWidth(kSliderW);
  if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, full);
  row_tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}

}  // namespace

int solar_full_sun_shown(const LauncherModel* m) {
  // Zero and negative values count as not stored: 0 gives 900, while 650 stays 650.
  return m->settings.solar_full_sun > 0 ? m->settings.solar_full_sun : 900;
}

void draw_solar_controls(LauncherModel* m, const LauncherTheme*) {
  eyebrow_tracked(tr("SOLAR SENSOR"));
  source_row(m);
  if (m->settings.solar_source == 1) {
    ImGui::Dummy(ImVec2(0, kRowGap));
    row_label("Level");
    row_value_column(kSliderW);
    int step = m->settings.solar_manual_step;
    ImGui::SetNextItemWidth(kSliderW);
    if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, step);
  } else {
    live_rows(m);
  }
}

void panel_solar_draw(LauncherModel* m, const LauncherTheme* theme) {
  ImGui::BeginChild("solar", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  draw_solar_controls(m, theme);
  ImGui::EndChild();
}
