#include "launcher/ui/pending_pages.h"

#include <imgui.h>

#include "launcher/platform/launcher_text.h"
#include "launcher/ui/panel_drawing.h"

namespace {

// A bordered card that holds the panel's title.
void titled_card(const char* id, const char* title) {
  ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked(launcher_i18n_text(title));
  ImGui::EndChild();
}

}  // namespace

void placeholder_page_draw(const char* title) { titled_card("page", title); }
