#include "launcher/ui/pending_pages.h"

#include <imgui.h>

#include <cstdio>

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

void placeholder_identity_panel_draw(LauncherModel*, const LauncherTheme*) { titled_card("identity", "ONLINE"); }
void placeholder_save_panel_draw(LauncherModel*, const LauncherTheme*) { titled_card("save", "SAVES"); }
void placeholder_tpak_panel_draw(LauncherModel*, const LauncherTheme*) { titled_card("tpak", "TRANSFER PAK"); }

void placeholder_pak_card(LauncherModel*, int port, float width) {
  char id[16];
  snprintf(id, sizeof id, "pak%d", port);
  ImGui::BeginChild(id, ImVec2(width, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  char title[64];
  snprintf(title, sizeof title, "%s %d - %s", launcher_i18n_text("PLAYER"), port + 1, launcher_i18n_text("TRANSFER PAK"));
  eyebrow_tracked(title);
  ImGui::EndChild();
}
void placeholder_pak_body_transfer(LauncherModel*, int) {}

void placeholder_page_draw(const char* title) { titled_card("page", title); }
