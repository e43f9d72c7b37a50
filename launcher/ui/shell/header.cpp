/*
 * draw_header lays out one strip: the brand and title from the left, then the navigation back up
 * at the same top edge but aligned right, then the accent line below whichever reached lower. The
 * navigation depends on the model's view: the dashboard gets the buttons listed by
 * header_nav_buttons, the lobby a text label, and other views a back button that leads to
 * header_back_target. Presses change the view through launcher_model_set_view; the player-name
 * button instead fills the name editor's buffer and raises its flag.
 */
#include "launcher/ui/shell/header.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/mods/launcher_mod_filters.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/emoji_display.h"
#include "launcher/ui/shell/front_end.h"
#include "launcher/ui/shell/panel_drawing.h"

namespace {

// Right alignment is computed from these sizes before anything is drawn, so the buttons must
// really have them.
constexpr float kNavW = 110.f, kNavH = 34.f, kNavGap = 6.f;

bool has_text(const char* s) { return s && s[0]; }

// The picture scaled into a box, keeping its aspect.
void draw_fitted(const LauncherTexture& t, ImVec2 box) {
  // The smaller ratio wins, so neither side leaves the box: a 200x100 picture in a 240x20 box gets
  // min(1.2, 0.2) = 0.2 and becomes 40x20. Callers check the height first, as it is a divisor.
  const float s = std::min(box.x / (float)t.width, box.y / (float)t.height);
  const ImVec2 size((float)t.width * s, (float)t.height * s);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Left-aligned and centred vertically: a picture 12 high in a box of 20 runs from 4 to 16.
  ImGui::GetWindowDrawList()->AddImage((ImTextureID)(uintptr_t)t.id, ImVec2(at.x, at.y + (box.y - size.y) * 0.5f),
                                       ImVec2(at.x + size.x, at.y + (box.y + size.y) * 0.5f));
  // Drawing through the draw list does not move the cursor. Reserving the full box keeps the
  // layout the same whatever the picture's shape.
  ImGui::Dummy(box);
}

void draw_title_block(const LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  // The group makes the second line start under the title instead of at the window's left edge,
  // and lets both count as one item.
  ImGui::BeginGroup();
  // A null font keeps the current one and changes only its size. The factor 1.55 is used again in
  // draw_brand to estimate this block's height.
  ImGui::PushFont(nullptr, ImGui::GetStyle().FontSizeBase * 1.55f);
  ImGui::TextUnformatted(d.title ? d.title : "(null)");
  ImGui::PopFont();
  if (g_wordmark.id) {
    ImGui::Dummy(ImVec2(0, 2));
    if (g_wordmark.height > 0)
      draw_fitted(g_wordmark, ImVec2(240, 20));
    else
      ImGui::Dummy(ImVec2(240, 20));
  } else if (has_text(d.system_label)) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(g_th.text_dim));
    ImGui::TextUnformatted(d.system_label);
    ImGui::PopStyleColor();
  }
  ImGui::EndGroup();
}

void draw_brand(const LauncherModel* m) {
  // Without a picture the SameLine below is skipped too, so the title starts at the left edge.
  if (!g_brand.id || g_brand.width <= 0) return;
  const bool named = m->profile && has_text(m->profile->brand_image);
  ImVec2 box(44, 33);
  // A profile's own picture gets a height of 32 and a width by its aspect, at most 130: 256x64
  // gives 128x32, while 512x64 would give 256 and is cut to 130, where draw_fitted shrinks it to
  // 130x16.25.
  if (named && g_brand.height > 0) box = ImVec2(std::min((float)g_brand.width * 32.f / (float)g_brand.height, 130.f), 32);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float line = ImGui::GetTextLineHeight();
  // The title block is drawn after the brand and cannot be measured yet, so its height is
  // estimated as the large title line, the spacing and one normal line.
  const float block = 1.55f * line + style.ItemSpacing.y + line;
  const ImVec2 at = ImGui::GetCursorPos();
  ImGui::SetCursorPos(ImVec2(at.x, at.y + std::max(0.f, (block - box.y) * 0.5f)));
  if (g_brand.height > 0)
    draw_fitted(g_brand, box);
  else
    ImGui::Dummy(box);
  ImGui::SameLine(0, 12);
  // SameLine continues at the lowered position of the centred picture; the title has to start at
  // the original top.
  ImGui::SetCursorPosY(at.y);
}

bool nav_button(const char* label) {
  return ImGui::Button(launcher_i18n_text(label), ImVec2(kNavW, kNavH));
}

void draw_navigation(LauncherModel* m, float top) {
  const float right = ImGui::GetWindowContentRegionMax().x;
  const int view = m->view;
  ImGui::SetCursorPosY(top + 6);
  if (view == kLauncherViewDashboard) {
    NavButton buttons[4];
    const int n = header_nav_buttons(m, buttons);
    // Four buttons take 4 * 110 + 3 * 6 = 458, so the row starts that far left of the right edge.
    ImGui::SetCursorPosX(right - ((float)n * kNavW + (float)(n - 1) * kNavGap));
    for (int i = 0; i < n; i++) {
      if (i) ImGui::SameLine(0, kNavGap);
      if (nav_button(buttons[i].label)) launcher_model_set_view(m, buttons[i].view);
    }
    return;
  }
  if (view == kLauncherViewLobby) {
    char label[192];
    header_lobby_label(m, label, sizeof label);
    const float w = ImGui::CalcTextSize(label).x;
    // Centres the text in the height a navigation button would have.
    ImGui::SetCursorPos(ImVec2(right - w, top + 6 + (kNavH - ImGui::GetTextLineHeight()) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(g_th.link));
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    return;
  }
  const bool netplay_page = view == kLauncherViewNetplay || view == kLauncherViewNetplayMode;
  if (netplay_page && m->info.netplay_on) {
    char name[96], shown[96];
    header_player_name_label(m, name, sizeof name);
    emoji_display(name, shown, sizeof shown);
    // Leaves room for the name button, the gap and the back button: 170 + 6 + 110.
    ImGui::SetCursorPosX(right - kNavW - kNavGap - 170.f);
    // The label is a player's name and would otherwise be the button's whole ID; a name equal to
    // another button's label would then clash with it.
    ImGui::PushID("player_name");
    if (ImGui::Button(shown, ImVec2(170, kNavH))) {
      // The editor starts from the name the button shows.
      snprintf(m->np.player_name, sizeof m->np.player_name, "%.63s", name);
      m->np.name_modal = true;
    }
    ImGui::PopID();
    ImGui::SameLine(0, kNavGap);
  } else {
    ImGui::SetCursorPosX(right - kNavW);
  }
  if (nav_button("< Back")) launcher_model_set_view(m, header_back_target(view));
}

void draw_accent_line() {
  ImGui::Dummy(ImVec2(0, 8));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  const ImVec2 a = at, b(at.x + w, at.y + 2.f);
  const float glows[3][2] = {{6.f, 1.f / 60.f}, {4.f, 1.f / 30.f}, {2.f, 0.05f}};
  // Each row holds a spread and an opacity. The rectangles overlap, so the glow is strongest close
  // to the line, and they cover only its brighter left half.
  for (const auto& g : glows)
    draw->AddRectFilled(ImVec2(a.x - g[0], a.y - g[0]), ImVec2(a.x + w * 0.5f + g[0], b.y + g[0]),
                        ui_col(g_th.link, g[1]), g[0]);
  // The colours go clockwise from the upper left corner, so the line fades from 0.9 at the left to
  // 0.15 at the right.
  draw->AddRectFilledMultiColor(a, b, ui_col(g_th.link, 0.9f), ui_col(g_th.link, 0.15f), ui_col(g_th.link, 0.15f),
                                ui_col(g_th.link, 0.9f));
  ImGui::Dummy(ImVec2(w, 2.f));
  ImGui::Dummy(ImVec2(0, 12));
}

}  // namespace

// Writes without a bounds check; a fifth button needs a larger array here and in draw_navigation.
int header_nav_buttons(const LauncherModel* m, NavButton out[4]) {
  int n = 0;
  out[n++] = {"Settings", kLauncherViewSettings};
  if (m->info.desc.mod_provider) out[n++] = {"Mods", kLauncherViewMods};
  if (m->info.desc.assist_tools_offered) out[n++] = {"Assist Tools", kLauncherViewAssistTools};
  if (has_text(m->info.desc.credits_text)) out[n++] = {"Credits", kLauncherViewCredits};
  return n;
}

// From the sign-in page two presses reach the dashboard, since the netplay mode page itself falls
// into the default.
int header_back_target(int view) {
  return view == kLauncherViewSignIn || view == kLauncherViewNetplay ? kLauncherViewNetplayMode
                                                                     : kLauncherViewDashboard;
}

// Must name the same two views for which draw_navigation returns early.
bool header_shows_back(int view) { return view != kLauncherViewDashboard && view != kLauncherViewLobby; }

void header_player_name_label(const LauncherModel* m, char* out, size_t size) {
  const RecompLauncherCNetplayCallbacks* t = m->info.netplay_on ? m->info.desc.netplay : nullptr;
  // The callback is optional, and an empty name from it falls through to the stored one just as
  // null does.
  const char* signed_in = t && t->signin_display_name ? t->signin_display_name(t->user_data) : nullptr;
  const char* name = has_text(signed_in)               ? signed_in
                     : has_text(m->settings.netplay_name) ? m->settings.netplay_name
                                                          : "Set player name";
  snprintf(out, size, "%s", name);
}

void header_lobby_label(const LauncherModel* m, char* out, size_t size) {
  const RecompLauncherCModProvider* mods = m->info.desc.mod_provider;
  if (!mods) {
    snprintf(out, size, "%s", launcher_i18n_text("LOBBY"));
    return;
  }
  int listed = 0;
  char first[128] = "";
  // Both callbacks are needed to list anything; without them the count is 0 and the label is the
  // vanilla one.
  const int count = mods->feature_count && mods->feature_get ? mods->feature_count(mods->user_data) : 0;
  for (int i = 0; i < count; i++) {
    RecompLauncherCModFeature f{};
    if (!mods->feature_get(mods->user_data, i, &f) || !f.enabled || !launcher_mod_feature_listed(mods, &f)) continue;
    if (listed++ == 0) snprintf(first, sizeof first, "%.127s", f.name);
  }
  // Three listed mods with "A" first give "Mods: A +2 more". The translated texts serve as
  // formats, so a translation must keep the same placeholders in the same order.
  if (listed == 0)
    snprintf(out, size, "%s", launcher_i18n_text("Mods: vanilla match"));
  else if (listed == 1)
    snprintf(out, size, launcher_i18n_text("Mods: %s"), first);
  else
    snprintf(out, size, launcher_i18n_text("Mods: %s +%d more"), first, listed - 1);
}

void draw_header(LauncherModel* m, const LauncherTheme*) {
  const float top = ImGui::GetCursorPosY();
  draw_brand(m);
  draw_title_block(m);
  const float below = ImGui::GetCursorPosY();
  draw_navigation(m, top);
  // The navigation moved the cursor back up, so the lower of the two ends decides where the line
  // goes.
  ImGui::SetCursorPosY(std::max(below, ImGui::GetCursorPosY()));
  draw_accent_line();
}
