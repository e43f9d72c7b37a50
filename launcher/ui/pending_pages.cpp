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

void placeholder_game_panel_draw(LauncherModel*, const LauncherTheme*) { titled_card("game", "GAME"); }
void placeholder_controller_panel_draw(LauncherModel*, const LauncherTheme*) {
  titled_card("controller", "CONTROLLERS");
}
void placeholder_video_panel_draw(LauncherModel*, const LauncherTheme*) { titled_card("disp", "DISPLAY"); }
void placeholder_audio_panel_draw(LauncherModel*, const LauncherTheme*) { titled_card("audio", "AUDIO"); }
void placeholder_input_panel_draw(LauncherModel*, const LauncherTheme*) { titled_card("input", "INPUT"); }
void placeholder_system_panel_draw(LauncherModel*, const LauncherTheme*) { titled_card("system", "SYSTEM"); }
void placeholder_solar_panel_draw(LauncherModel*, const LauncherTheme*) { titled_card("solar", "SOLAR SENSOR"); }
void placeholder_hotkeys_panel_draw(LauncherModel*, const LauncherTheme*) { titled_card("hotkeys", "HOTKEYS"); }
void placeholder_controller_config_panel_draw(LauncherModel*, const LauncherTheme*) {
  titled_card("controller_config", "CONTROLLER CONFIGURATION");
}

void placeholder_page_draw(const char* title) { titled_card("page", title); }
