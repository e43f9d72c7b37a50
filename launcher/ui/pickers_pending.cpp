/*
 * Passes file and folder requests to the g_pick_answer hook, telling them apart by a kind number,
 * and shortens long paths from the left.
 */
#include "launcher/ui/pickers_pending.h"

std::function<void(int, const std::string&, const std::vector<std::string>&, const std::string&, const PickDone&)>
    g_pick_answer;

void ui_pick_file(LauncherModel*, const char* title, std::vector<std::string> patterns, const char* description,
                  PickDone done) {
  // Null texts become empty because a std::string cannot be built from null. Without a hook the
  // request is dropped and done is not called.
  if (g_pick_answer) g_pick_answer(0, title ? title : "", patterns, description ? description : "", done);
}

void ui_pick_folder(LauncherModel*, const char* title, PickDone done) {
  if (g_pick_answer) g_pick_answer(2, title ? title : "", {}, "", done);
}

#include <imgui.h>

#include <cstdio>
#include <cstring>

const char* elide_left(const char* text, float width, char* out, size_t size) {
  if (!text) text = "";
  snprintf(out, size, "%s", text);
  if (ImGui::CalcTextSize(out).x <= width) return out;
  for (const char* tail = text; *tail;) {
    // Step over a whole UTF-8 character: continuation bytes have the form 10xxxxxx, so the tail
    // never begins inside a sequence.
    do tail++;
    while ((*tail & 0xC0) == 0x80);
    snprintf(out, size, "\xE2\x80\xA6%s", tail);
    if (ImGui::CalcTextSize(out).x <= width) return out;
  }
  snprintf(out, size, "\xE2\x80\xA6");
  return out;
}

void draw_save_row(LauncherModel*, const LauncherTheme*) {}

void ui_pick_save_file(LauncherModel*, const char* title, std::vector<std::string> patterns, const char* description,
                       PickDone done) {
  if (g_pick_answer) g_pick_answer(1, title ? title : "", patterns, description ? description : "", done);
}
