/*
 * Each dialog function runs the same cycle every frame: begin_flag_modal takes the title and a
 * prompt flag and tells whether there is anything to draw, the texts and buttons follow, a press
 * is passed on to the launcher model, and end_flag_modal gets the same flag. The two BIOS dialogs
 * share the selection line, the BIOS message and the generate button, whose label and state come
 * from general_modals_generate_button. The other four get a signed answer from job_prompt or
 * confirm_prompt and turn it into an accept or cancel call. Nothing is remembered here between
 * frames; all state is read from the model.
 */
#include "launcher/ui/shell/general_modals.h"

#include <imgui.h>

#include "launcher/model/launcher_model.h"
#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/model/jobs/launcher_model_job.h"
#include "launcher/model/settings/launcher_model_settings.h"
#include "launcher/ui/shell/panel_drawing.h"

namespace {

// A zero-width item that only pushes the next one down. ImGui adds the style's item spacing as
// well, so the visible gap is larger than `h`.
void space(float h) { ImGui::Dummy(ImVec2(0, h)); }

// "Selected:"-style line: the label dim, the path wrapped, or the label with
// "OpenBIOS" when no path is chosen.
void selection_line(const char* label, const char* path, float width) {
  // Both branches must pop this colour. With a path it is popped before the path is drawn, so that
  // only the label is dim.
  ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(g_th.text_dim));
  // A null path and an empty one both count as no path chosen.
  if (path && path[0]) {
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    wrapped_text(path, width);
  } else {
    ImGui::Text("%s OpenBIOS", label);
    ImGui::PopStyleColor();
  }
}

void bios_message(const LauncherModel* m, float width) {
  // Returning before the gap keeps the dialog's layout tight when there is no message.
  if (!m->bios.message[0]) return;
  space(6);
  wrapped_text(m->bios.message, width, &g_th.warn);
}

// The generate button; true when pressed.
bool generate_button(const LauncherModel* m) {
  const GenerateButton b = general_modals_generate_button(m);
  // Called with a condition rather than inside an if, so that the matching EndDisabled is right in
  // both cases.
  ImGui::BeginDisabled(!b.enabled);
  const bool pressed = ImGui::Button(b.label, ImVec2(200, 32));
  ImGui::EndDisabled();
  // ImGui reports no hover for a disabled item unless told to, and this tooltip exists to explain
  // the disabled state. The "%s" keeps percent signs in the text from being read as a format.
  if (b.tooltip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", b.tooltip);
  return pressed && b.enabled;
}

// The two FMV job prompts share their form.
struct JobPrompt {
  // Drawn in the current text colour, while the warning and the note below it get the theme's
  // warning and dim colours.
  const char* body;
  const char* warning;
  const char* note;
  const char* accept;
  // Differs per prompt because the accepting labels differ in length; "Cancel" stays at 100.
  float accept_width;
};

// 1 accepted, -1 cancelled, 0 neither.
int job_prompt(const JobPrompt& p) {
  wrapped_text(p.body, 460);
  space(8);
  wrapped_text(p.warning, 460, &g_th.warn);
  space(6);
  wrapped_text(p.note, 460, &g_th.text_dim);
  space(12);
  // Stays 0 in each frame without a press, so the callers call nothing in the model and the dialog
  // stays up.
  int answer = 0;
  if (ImGui::Button(p.accept, ImVec2(p.accept_width, 32))) answer = 1;
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(100, 32))) answer = -1;
  return answer;
}

// The two settings prompts: the text, "Cancel" and the accepting button; a
// press also closes the dialog at once. 1 accepted, -1 cancelled, 0 neither.
int confirm_prompt(const char* body, const char* accept, float accept_width) {
  wrapped_text(body, 420);
  ImGui::Spacing();
  int answer = 0;
  // A height of 0 lets ImGui derive the button's height from the font and the frame padding.
  if (ImGui::Button("Cancel", ImVec2(120, 0))) answer = -1;
  ImGui::SameLine();
  if (ImGui::Button(accept, ImVec2(accept_width, 0))) answer = 1;
  // Acts on the popup being built, so this function must be called between begin_flag_modal and
  // end_flag_modal. job_prompt has no such call and only reports the press.
  if (answer) ImGui::CloseCurrentPopup();
  return answer;
}

}  // namespace

// Decides in order of priority: an available BIOS preparation wins with its own label, then the
// normal rebuild, and last a disabled button with the reason. Because of the first rule the button
// can be enabled without a disc selected.
GenerateButton general_modals_generate_button(const LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  if (launcher_model_bios_prepare_available(m)) return {launcher_model_bios_prepare_button(m), true, nullptr};
  // Either of the two is enough to offer the rebuild.
  const bool offered = d.prepare_generate || d.prepare_disc;
  const bool selected = m->rom.set && m->rom.path[0];
  if (selected && offered) return {"Generate & rebuild\u2026", true, nullptr};
  // A missing generate facility is named before a missing disc: when both are absent, the text is
  // the "project/SDK not found" one, since selecting a disc would not help yet.
  const char* why = !offered ? "Generate is unavailable (project/SDK not found).\nLaunch from Pallidor, or run the "
                               "game from its source tree (src/current)."
                    : selected ? "Generate is unavailable."
                               : "Select a disc image first";
  return {"Generate & rebuild\u2026", false, why};
}

void draw_bios_switch_modal(LauncherModel* m) {
  if (!begin_flag_modal("Switch BIOS?", m->prompt.bios_switch)) return;
  // The same test decides the generate button's label, so the text and the button always speak of
  // the same action.
  wrapped_text(launcher_model_bios_prepare_available(m)
              ? launcher_model_bios_prepare_note(m)
              : "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C "
                "and rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need this "
                "\u2014 use Use OpenBIOS instead.",
          420);
  space(8);
  // The path still waiting for confirmation, not the stored setting that the other BIOS dialog
  // shows.
  selection_line("Selected:", m->bios.pending_path, 420);
  bios_message(m, 420);
  space(12);
  if (generate_button(m)) launcher_model_bios_confirm_accept(m);
  ImGui::SameLine();
  // The pending switch is cancelled before the new path is requested. In the opposite order the
  // cancel would act on whatever the request had just set up.
  if (ImGui::Button("Use OpenBIOS", ImVec2(130, 32))) {
    launcher_model_bios_confirm_cancel(m);
    launcher_model_request_bios_path(m, "");
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(100, 32))) launcher_model_bios_confirm_cancel(m);
  // Reached in every frame in which begin_flag_modal returned true, also after a press. An early
  // return above would leave the popup unfinished.
  end_flag_modal(m->prompt.bios_switch);
}

void draw_bios_play_modal(LauncherModel* m) {
  if (!begin_flag_modal("BIOS not ready to Play", m->prompt.bios_not_ready)) return;
  wrapped_text(launcher_model_bios_prepare_available(m)
              ? launcher_model_bios_prepare_note(m)
              : "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
                "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.",
          440);
  // Here the BIOS is already the stored selection, so the path comes from the settings.
  selection_line("Current selection:", m->settings.bios_path, 440);
  bios_message(m, 440);
  space(12);
  if (generate_button(m)) launcher_model_bios_play_generate(m);
  ImGui::SameLine();
  // One model operation covers the whole change, unlike the cancel and request pair in the switch
  // dialog.
  if (ImGui::Button("Use OpenBIOS", ImVec2(130, 32))) launcher_model_bios_play_use_openbios(m);
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(100, 32))) launcher_model_bios_play_cancel(m);
  end_flag_modal(m->prompt.bios_not_ready);
}

void draw_pgo_modal(LauncherModel* m) {
  if (!begin_flag_modal("Optimize FMV Playback?", m->prompt.pgo_confirm)) return;
  // The braces fill JobPrompt in field order: body, warning, note, accepting label, width.
  // Reordering the fields would silently swap texts here and in the FMV timing dialog.
  const int answer = job_prompt(
      {"This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open \u2014 do "
       "not close or interact with it), then rebuild the game with those profiles. Existing generated C is reused; the "
       "setup wizard is not run.",
       "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary relaunches.",
       "Each peer may run this independently for rollback netplay. Digests must still match.", "Start training",
       160});
  // An answer of 0 matches neither test, and the prompt simply waits for the next frame.
  if (answer > 0) launcher_model_pgo_confirm_accept(m);
  if (answer < 0) launcher_model_pgo_confirm_cancel(m);
  end_flag_modal(m->prompt.pgo_confirm);
}

void draw_fmv_timing_modal(LauncherModel* m) {
  if (!begin_flag_modal("Apply FMV Timing Opt?", m->prompt.fmv_timing_confirm)) return;
  const int answer = job_prompt(
      {"This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It does "
       "not disable load-delay and does not run PGO training.",
       "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
       "Both peers need the same load_charge_batch setting for matching rollback digests.", "Generate & rebuild",
       180});
  if (answer > 0) launcher_model_fmv_timing_confirm_accept(m);
  if (answer < 0) launcher_model_fmv_timing_confirm_cancel(m);
  end_flag_modal(m->prompt.fmv_timing_confirm);
}

void draw_skip_launcher_modal(LauncherModel* m) {
  if (!begin_flag_modal("Skip the launcher on boot?", m->prompt.skip_launcher_confirm)) return;
  // confirm_prompt has already asked ImGui to close the popup when it returns a nonzero answer;
  // the calls below tell the model which button it was.
  const int answer = confirm_prompt("The launcher will no longer appear - the game boots straight in. Run with "
                                    "\"--launcher\" or set \"SkipLauncher = 0\" in config.ini to bring it back.",
                                    "Skip on Boot", 140);
  if (answer > 0) launcher_model_skip_confirm(m);
  if (answer < 0) launcher_model_skip_cancel(m);
  end_flag_modal(m->prompt.skip_launcher_confirm);
}

void draw_restore_defaults_modal(LauncherModel* m) {
  if (!begin_flag_modal("Restore default settings?", m->prompt.restore_defaults_confirm)) return;
  const int answer = confirm_prompt("This resets display, audio, controller, and launcher choices. Your selected ROM, "
                                    "SRAM, and save states are not changed.",
                                    "Restore Defaults", 150);
  // Runs after the popup was told to close but still before end_flag_modal, which therefore sees
  // the flag as the model left it.
  if (answer > 0) launcher_model_restore_defaults(m);
  if (answer < 0) launcher_model_cancel_restore_defaults(m);
  end_flag_modal(m->prompt.restore_defaults_confirm);
}
