/*
 * Draws the modal that covers a running setup job and the slot list of a game on several discs.
 * Both read the model afresh each frame. The modal opens itself while job.running is set and
 * closes itself in the first frame drawn after the job has ended, so its caller must go on drawing
 * it until then. The disc list changes the model through the callback of a pick or through the
 * search for sibling discs.
 */
#include "launcher/ui/setup/setup_progress.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/shell/pickers.h"

namespace {

// The disc-image patterns of the disc list's pickers.
const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

const char* game_name(const LauncherModel* m) {
  const char* t = m->info.desc.title;
  return t && t[0] ? t : "this game";
}

// Height of a text as it wraps at `width`, in lines of the current font.
float wrapped_height(const char* text, float width) { return ImGui::CalcTextSize(text, nullptr, false, width).y; }

}  // namespace

const char* setup_progress_heading(const LauncherModel* m) {
  if (m->job.title[0]) return m->job.title;
  const char* label = m->info.desc.prepare_label;
  return label && label[0] ? label : "Setup";
}

bool setup_status_is_warning(const char* status) {
  if (!status) return false;
  // The match is case-sensitive, and "WARNING" counts only at the start: "WARNING: low space"
  // warns, "Warning: low space" does not.
  return strncmp(status, "WARNING", 7) == 0 || strstr(status, "Do not close") || strstr(status, "DO NOT");
}

void setup_progress_status(const char* status, float width, char out[260]) {
  const char* text = status && status[0] ? status : "Working\u2026";
  // The extra unit absorbs rounding in the measured height, so that a text of exactly two lines is
  // not cut.
  const float limit = 2.f * ImGui::GetTextLineHeight() + 1.f;
  snprintf(out, 260, "%s", text);
  if (wrapped_height(out, width) <= limit) return;
  // Halve the range of prefix lengths: lo always fits, hi never does.
  size_t lo = 0, hi = std::min(strlen(text), (size_t)256);
  // A text of 300 bytes starts with hi = 256, so the first length tried is 128. No length above
  // 255 is tried: with three bytes of ellipsis and the terminator that makes 259, within the 260
  // of out.
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    while (mid > lo && (text[mid] & 0xC0) == 0x80) mid--;  // not inside a sequence
    // Stepping back to a character start can land on lo again. Testing lo once more would change
    // neither bound, so the loop would never end.
    if (mid == lo) break;
    snprintf(out, 260, "%.*s\u2026", (int)mid, text);
    if (wrapped_height(out, width) <= limit)
      lo = mid;
    else
      hi = mid;
  }
  snprintf(out, 260, "%.*s\u2026", (int)lo, text);
}

float setup_progress_fraction(const LauncherModel* m) {
  // A negative progress means that no fraction is reported; 0 is a real fraction and draws an
  // empty bar.
  return m->job.progress >= 0.f ? m->job.progress : m->job.spinner;
}

void setup_find_other_discs(LauncherModel* m) {
  const int found = launcher_model_autofill_sibling_discs(m);
  if (found > 0)
    snprintf(m->status, sizeof m->status, "Located %d more disc image(s).", found);
  else
    snprintf(m->status, sizeof m->status, "%s",
             "No sibling disc images found next to the one you picked -- browse for them.");
}

void setup_url_link(const char* label, const char* address) {
  ImGui::TextLinkOpenURL(label, address);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", address);
}

void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme* theme) {
  const LauncherTheme& th = theme ? *theme : g_th;
  const char* id = "Setup progress";
  // Opened only when not yet open, so that a running job does not reopen the popup each frame.
  if (m->job.running && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480, 0));
  // When BeginPopupModal returns false nothing was begun, so EndPopup must not be called and the
  // function leaves here.
  if (!ImGui::BeginPopupModal(id, nullptr,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                  ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    return;
  ImGui::TextColored(ui_vec4(th.accent), "%s", launcher_i18n_text(setup_progress_heading(m)));
  ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(th.text_dim));
  // The waiting text is itself the format string, so a translation of it must keep its single %s
  // for the game's name.
  if (m->job.close_when_done)
    ImGui::TextWrapped("%s", launcher_i18n_text("Closing when this step finishes."));
  else
    ImGui::TextWrapped(launcher_i18n_text("Please wait \u2014 %s is working. Do not close this window."), game_name(m));
  ImGui::PopStyleColor();

  // Two lines are always kept, so that the bar does not move as the text changes.
  const float width = ImGui::GetContentRegionAvail().x;
  char shown[260];
  setup_progress_status(m->status, width, shown);
  const float top = ImGui::GetCursorPosY();
  ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(setup_status_is_warning(m->status) ? th.warn : th.accent));
  ImGui::TextWrapped("%s", shown);
  ImGui::PopStyleColor();
  const float used = ImGui::GetCursorPosY() - top;
  const float keep = 2.f * ImGui::GetTextLineHeight() + 1.f + ImGui::GetStyle().ItemSpacing.y;
  if (used < keep) ImGui::Dummy(ImVec2(0, keep - used - ImGui::GetStyle().ItemSpacing.y));

  // The width of -FLT_MIN stretches the bar to the right edge, and the empty overlay replaces
  // ImGui's own percentage text.
  ImGui::ProgressBar(setup_progress_fraction(m), ImVec2(-FLT_MIN, 14), "");
  if (m->error[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(th.warn));
    ImGui::TextWrapped("%s", m->error);
    ImGui::PopStyleColor();
  }
  // This has to run between BeginPopupModal and EndPopup, since it closes the popup being drawn.
  // It is why one more frame must be drawn after the job has ended.
  if (!m->job.running) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void draw_setup_disc_frame(LauncherModel* m, const LauncherTheme* theme) {
  const LauncherTheme& th = theme ? *theme : g_th;
  const ImGuiStyle& style = ImGui::GetStyle();
  const int count = launcher_model_disc_count(m);
  const int located = launcher_model_discs_ready_count(m);
  ImGui::TextColored(ui_vec4(located == count ? th.ok : th.warn), launcher_i18n_text("%d of %d located"), located,
                     count);
  ImGui::SameLine();
  ImGui::TextColored(ui_vec4(th.text_dim), "%s", launcher_i18n_text("- all discs are required."));
  ImGui::SameLine();
  ImGui::TextColored(ui_vec4(th.text_dim), "%s", "(?)");
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.f);
    ImGui::Text("%s\n\n%s (%s).\n\n%s",
                launcher_i18n_text("dunmere games require a .cue + .bin dump of the disc, a .chd compressed dump, or "
                                   "an official re-release image (.car, e.g. from the Steam Special Edition)."),
                launcher_i18n_text("A single-track .bin or .iso cannot be converted to multitrack. Redump-style dumps "
                                   "are the usual source; you can make your own from the original disc with redumper"),
                kRedumperUrl, launcher_i18n_text("Always point Generate at the .cue when one exists."));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }

  // Tall enough for the rows without scrolling: 3 discs at 27 units a row with a window padding of
  // 8 give 81 + 16 = 97.
  const float rows = (float)count * ImGui::GetFrameHeightWithSpacing() + 2.f * style.WindowPadding.y;
  ImGui::BeginChild("##setup_discs", ImVec2(0, rows), ImGuiChildFlags_Borders, ImGuiWindowFlags_NoScrollbar);
  for (int i = 0; i < count; i++) {
    // The Browse buttons share one label, so the slot index in the id stack is what keeps them
    // apart.
    ImGui::PushID(i);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ui_vec4(th.text), "%s", launcher_model_disc_label(m, i));
    ImGui::SameLine(72.f);
    // Keeps 100 units free for the Browse button, 88 wide, and a gap of 12. In a very narrow
    // window the room stops at 0 instead of going negative.
    const float room = std::max(0.f, ImGui::GetContentRegionAvail().x - 100.f);
    char cut[512];
    const char* suggested = launcher_model_disc_suggested_name(m, i);
    if (launcher_model_disc_ready(m, i)) {
      const char* path = launcher_model_disc_path(m, i);
      ImGui::TextUnformatted(elide_left(path, room, cut, sizeof cut));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
    } else if (suggested && suggested[0]) {
      ImGui::TextColored(ui_vec4(th.text_dim), "%s", elide_left(suggested, room, cut, sizeof cut));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip(launcher_i18n_text("Look for a file named:\n%s"), suggested);
    } else {
      ImGui::TextColored(ui_vec4(th.text_dim), "%s", launcher_i18n_text("(not selected)"));
    }
    ImGui::SameLine(ImGui::GetContentRegionMax().x - 88.f);
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(88, 0))) {
      char title[96];
      snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", launcher_model_disc_label(m, i));
      PickRequest r = rom_pick_request(m, title, kDiscPatterns, (int)std::size(kDiscPatterns),
                                       "Disc image (.cue .bin .img .iso .car .chd)", true);
      // The callback keeps the raw model pointer and a copy of the slot index, so the model must
      // live until the pick is answered. A null path leaves the slot as it was.
      r.done = [m, i](const char* path) {
        if (path) launcher_model_set_disc_path(m, i, path);
      };
      ui_pick(m, std::move(r));
    }
    ImGui::PopID();
  }
  ImGui::EndChild();

  // The search starts from a disc already located and is pointless when none is missing: with 3
  // discs the button works at 1 or 2 located, not at 0 or 3.
  const bool enabled = located > 0 && located < count;
  ImGui::BeginDisabled(!enabled);
  if (ImGui::Button(launcher_i18n_text("Find other discs"), ImVec2(150, 28))) setup_find_other_discs(m);
  ImGui::EndDisabled();
  // ImGui reports a disabled item as not hovered unless asked otherwise, and this hint is for the
  // disabled button.
  if (located == 0 && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", launcher_i18n_text("Pick one disc first, then this looks for the rest."));
}
