/*
 * Shows the game's credits in a bordered card that grows with the text, or a translated notice
 * when the game gives none.
 */
#include "launcher/ui/panels/credits_page.h"

#include <imgui.h>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/panel_drawing.h"

// Null and empty text are treated alike. The pointer is borrowed, so the caller must not free it.
const char* credits_page_text(const LauncherModel* m) {
  const char* text = m->info.desc.credits_text;
  return text && text[0] ? text : launcher_i18n_text("Credits have not been supplied for this title.");
}

void draw_credits_page(LauncherModel* m, const LauncherTheme*) {
  ImGui::BeginChild("credits_page", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked(launcher_i18n_text("CREDITS"));
  ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(g_th.text));
  ImGui::TextWrapped("%s", credits_page_text(m));
  ImGui::PopStyleColor();
  ImGui::EndChild();
}
