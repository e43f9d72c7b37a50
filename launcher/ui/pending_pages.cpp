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
void placeholder_save_row(LauncherModel*, const LauncherTheme*) {}

std::function<void(int, const std::string&, const std::vector<std::string>&, const std::string&,
                   const std::function<void(const char*)>&)>
    g_placeholder_pick_answer;

namespace {

void answer_pick(int kind, const char* title, const std::vector<std::string>& patterns, const char* description,
                 const std::function<void(const char*)>& done) {
  if (g_placeholder_pick_answer)
    g_placeholder_pick_answer(kind, title ? title : "", patterns, description ? description : "", done);
  else if (done)
    done(nullptr);
}

}  // namespace

void placeholder_pick_file(LauncherModel*, const char* title, std::vector<std::string> patterns,
                           const char* description, std::function<void(const char*)> done) {
  answer_pick(0, title, patterns, description, done);
}
void placeholder_pick_save_file(LauncherModel*, const char* title, std::vector<std::string> patterns,
                                const char* description, std::function<void(const char*)> done) {
  answer_pick(1, title, patterns, description, done);
}
void placeholder_pick_folder(LauncherModel*, const char* title, std::function<void(const char*)> done) {
  answer_pick(2, title, {}, nullptr, done);
}
void placeholder_request_bios_picker(LauncherModel*, const char*, bool) {}

const char* placeholder_elide_left(const char* text, float width, char* out, size_t size) {
  if (!out || !size) return out;
  if (!text) text = "";
  if (ImGui::CalcTextSize(text).x <= width) {
    snprintf(out, size, "%s", text);
    return out;
  }
  // Drop one character (not byte) more each time.
  for (const char* tail = text; *tail;) {
    tail++;
    while ((*tail & 0xC0) == 0x80) tail++;
    snprintf(out, size, "\xE2\x80\xA6%s", tail);
    if (ImGui::CalcTextSize(out).x <= width) return out;
  }
  snprintf(out, size, "\xE2\x80\xA6");
  return out;
}

void placeholder_page_draw(const char* title) { titled_card("page", title); }
