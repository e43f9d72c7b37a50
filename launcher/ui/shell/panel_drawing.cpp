/*
 * Draws the launcher's hand-painted widgets into the current window's draw list, each tied to an
 * ImGui item that reserves the same space, so the widgets after it are laid out clear of it.
 * Colours come from the shared theme g_th, except where a caller may pass its own theme or colour.
 * kv_row fills a table the caller has already begun and leaves its third column to state_mark.
 * begin_flag_modal and end_flag_modal bracket a dialog's body: the flag opens the popup in the
 * first and closes it in the second.
 */
#include "launcher/ui/shell/panel_drawing.h"

#include <imgui_internal.h>

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "launcher/platform/text/launcher_text.h"

// Starts as the SNES theme, so there are colours to draw with before the front end sets its own.
LauncherTheme g_th = launcher_theme_snes();

void eyebrow_tracked(const char* text) {
  if (!text) text = "";
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float line = ImGui::GetTextLineHeight();
  // The bar is 3 units wide and runs from 12% to 90% of the line height; the text begins 10 units
  // in, which leaves a gap of 7.
  draw->AddRectFilled(ImVec2(at.x, at.y + line * 0.12f), ImVec2(at.x + 3.f, at.y + line * 0.90f), ui_col(g_th.link),
                      1.5f);
  // One character at a time, each advanced by its own width and the tracking.
  float x = at.x + 10.f;
  const ImU32 colour = ui_col(g_th.link);
  for (const char* p = text; *p;) {
    unsigned int c = 0;
    // n is the byte length of one UTF-8 character, so p to p + n is the piece drawn and measured.
    // A length of zero would never move p on, hence the break.
    const int n = ImTextCharFromUtf8(&c, p, nullptr);
    if (n <= 0) break;
    draw->AddText(ImVec2(x, at.y), colour, p, p + n);
    x += ImGui::CalcTextSize(p, p + n).x + 2.2f;
    p += n;
  }
  // Drawing into the draw list does not move the cursor; the Dummy claims the space. Two letters 8
  // units wide give 10 + 2 * (8 + 2.2) = 30.4, with the spacing after the last letter included.
  ImGui::Dummy(ImVec2(x - at.x, line));
  ImGui::Spacing();
}

void state_mark(bool ok, const LauncherTheme* theme) {
  const LauncherTheme& th = theme ? *theme : g_th;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight();
  const float cy = at.y + h * 0.5f;
  const ImU32 colour = ui_col(ok ? th.ok : th.warn);
  if (ok) {
    // The points are fractions of the line height, so the mark scales with the font. At a height
    // of 20 the tick runs through (3.2, 10), (8, 15.2) and (16.8, 4.8) from the top left corner.
    const ImVec2 tick[] = {ImVec2(at.x + 0.16f * h, cy), ImVec2(at.x + 0.40f * h, cy + 0.26f * h),
                           ImVec2(at.x + 0.84f * h, cy - 0.26f * h)};
    draw->AddPolyline(tick, 3, colour, ImDrawFlags_None, 2.f);
  } else {
    draw->AddLine(ImVec2(at.x + 0.22f * h, cy - 0.24f * h), ImVec2(at.x + 0.78f * h, cy + 0.24f * h), colour, 2.f);
    draw->AddLine(ImVec2(at.x + 0.78f * h, cy - 0.24f * h), ImVec2(at.x + 0.22f * h, cy + 0.24f * h), colour, 2.f);
  }
  ImGui::Dummy(ImVec2(h, h));
}

void kv_row(const char* key, const char* value, const LauncherTheme* theme, bool show_mark, bool ok) {
  const LauncherTheme& th = theme ? *theme : g_th;
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  // The translated text goes through "%s" so that a percent sign in it is not read as a format.
  ImGui::TextColored(ui_vec4(th.text_dim), "%s", launcher_i18n_text(key));
  ImGui::TableSetColumnIndex(1);
  ImGui::TextUnformatted(value ? value : "");
  // Without a mark the third column is never selected, so a table of two columns is enough for
  // such rows.
  if (!show_mark) return;
  ImGui::TableSetColumnIndex(2);
  state_mark(ok, theme);
}

const char* elide_left(const char* text, float width, char* out, size_t size) {
  // With no room even for a terminator nothing is written, and the caller gets its own pointer
  // back.
  if (!out || size == 0) return out;
  if (!text) text = "";
  if (ImGui::CalcTextSize(text).x <= width) {
    snprintf(out, size, "%s", text);
    return out;
  }
  // Drop one more leading character (a whole UTF-8 sequence) until the tail fits.
  for (const char* tail = text; *tail;) {
    // Steps over the first byte, then over continuation bytes (10xxxxxx), so the tail starts on a
    // whole character and the ellipsis never precedes half of one.
    tail++;
    while ((*tail & 0xC0) == 0x80) tail++;
    snprintf(out, size, "\u2026%s", tail);
    if (*tail && ImGui::CalcTextSize(out).x <= width) return out;
  }
  snprintf(out, size, "\u2026");
  return out;
}

bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool arrow) {
  if (!label) label = "";
  ImGui::BeginDisabled(!enabled);
  // The invisible button supplies the id, input and layout; everything after it is paint over its
  // rectangle. It must come first, because the hover, focus and rectangle queries refer to the
  // last item.
  const bool pressed = ImGui::InvisibleButton(id, size) && enabled;
  const bool hovered = enabled && ImGui::IsItemHovered();
  const bool focused = enabled && ImGui::IsItemFocused() && ImGui::GetIO().NavVisible;
  ImGui::EndDisabled();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float r = g_th.radius_s;
  const float glow = hovered ? 0.16f : 0.10f;
  const float alpha = enabled ? 1.f : 0.45f;
  // Six rings of glow, outermost first.
  for (int k = 1; k <= 6; k++) {
    // The reach shrinks from 12 units at k = 1 to 2 at k = 6 while the opacity rises from a sixth
    // of glow to all of it. The rings overlap, so the light builds up towards the button's edge.
    const float reach = 14.f - 2.f * k;
    draw->AddRectFilled(ImVec2(a.x - reach, a.y - reach), ImVec2(b.x + reach, b.y + reach),
                        ui_col(g_th.accent, alpha * k * glow / 6.f), r + reach);
  }
  draw->AddRectFilled(a, b, ui_col(g_th.accent_pressed, alpha), r);
  draw->PushClipRect(a, b, true);
  // The corners go clockwise from the top left, so the accent colour is at the top and the pressed
  // shade at the bottom.
  draw->AddRectFilledMultiColor(a, b, ui_col(g_th.accent, alpha), ui_col(g_th.accent, alpha),
                                ui_col(g_th.accent_pressed, alpha), ui_col(g_th.accent_pressed, alpha));
  draw->PopClipRect();
  draw->AddRect(a, b, ui_col(g_th.accent, alpha * (hovered ? 0.9f : 0.5f)), r, 0, 1.f);
  if (focused)
    draw->AddRect(ImVec2(a.x - 2.f, a.y - 2.f), ImVec2(b.x + 2.f, b.y + 2.f), ui_col(g_th.focus), r + 2.f, 0, 2.f);

  // Measured without a "##" suffix, as FindRenderedTextEnd also cuts it when drawing, so the
  // centring matches the visible text.
  const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
  const float arrow_w = arrow ? 11.f + 10.f : 0.f;
  // Triangle and label are centred as one block: in a button 200 wide, a 79 wide label with the 21
  // for the arrow starts 50 in, and its text 71 in. size.x is used as given, so it has to be the
  // real width, not ImGui's negative fill width.
  const float left = a.x + (size.x - text.x - arrow_w) * 0.5f;
  const float mid = (a.y + b.y) * 0.5f;
  const ImU32 ink = ui_col(g_th.on_accent, enabled ? 1.f : 0.6f);
  if (arrow)
    draw->AddTriangleFilled(ImVec2(left, mid - 6.f), ImVec2(left, mid + 6.f), ImVec2(left + 11.f, mid), ink);
  draw->AddText(ImVec2(left + arrow_w, mid - text.y * 0.5f), ink, label, ImGui::FindRenderedTextEnd(label));
  return pressed;
}

bool begin_flag_modal(const char* title, bool flag, float width) {
  // Opened only while it is not open yet, since this runs in each frame the flag stays set.
  if (flag && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Placed only when it appears, so a dialog the user has moved stays where it was put.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  // Fitted to the content every frame; a fixed width holds the fit to it.
  if (width > 0.f) ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.f), ImVec2(width, FLT_MAX));
  return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
}

void end_flag_modal(bool flag) {
  // CloseCurrentPopup acts on the popup being built, so it has to come before EndPopup. Call this
  // function only when begin_flag_modal returned true.
  if (!flag) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void wrapped_text(const char* text, float width, const LauncherColor* colour) {
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(*colour));
  // The wrap position is local to the window, as the cursor position is, so the width counts from
  // where the text starts.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(text ? text : "");
  ImGui::PopTextWrapPos();
  if (colour) ImGui::PopStyleColor();
}
