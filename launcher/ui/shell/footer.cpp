/*
 * Draws the row under a view and decides what its buttons do to the model. The draw function
 * places the left items, then leaves the rest of the row to the netplay or lobby page when one
 * owns it, or draws the secondary button and PLAY. Pressing PLAY goes through the BIOS, the ROM
 * patch and the mods in that order. The play action is set once they have passed, either at once
 * or later by the frame loop when a mod job is still working.
 */
#include "launcher/ui/shell/footer.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/model/media/launcher_model_media.h"
#include "launcher/model/settings/launcher_model_settings.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/netplay/lobby_page.h"
#include "launcher/ui/mods/mod_preparation.h"
#include "launcher/ui/netplay/netplay_browser.h"
#include "launcher/ui/shell/panel_drawing.h"

namespace {

const char* media_label(const LauncherModel* m) {
  const char* label = m->info.desc.media_label;
  return label && label[0] ? label : "ROM";
}

// A path of "--" counts as nothing selected, like an empty one.
bool media_selected(const LauncherModel* m) { return m->rom.set && m->rom.path[0] && strcmp(m->rom.path, "--") != 0; }

// A disc console whose game inspects its discs, with the disc refused or unread.
bool disc_not_accepted(const LauncherModel* m) {
  const bool verifies = m->profile && m->profile->disc_based && m->info.desc.disc_info;
  return verifies && (m->disc.info.verdict == 0 || m->disc.info.verdict == 3);
}

// Guards the Backspace shortcut: while text is edited or a popup is open at any level, the key
// belongs there and must not move the focus.
bool text_input_or_popup() {
  return ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive() ||
         ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// The row's left items: "Restore Defaults" on the settings screen, the skip
// switch on the dashboard.
void draw_left_items(LauncherModel* m, float row_top) {
  if (m->view == kLauncherViewSettings && launcher_model_can_restore_defaults(m)) {
    // 6 centres the 34 high button in the 46 high row, (46 - 34) / 2.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetWindowPos().x + ImGui::GetStyle().WindowPadding.x, row_top + 6.f));
    if (ImGui::Button(launcher_i18n_text("Restore Defaults"), ImVec2(150, 34)))
      launcher_model_request_restore_defaults(m);
  } else if (m->view == kLauncherViewDashboard) {
    const float h = ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos(
        ImVec2(ImGui::GetWindowPos().x + ImGui::GetStyle().WindowPadding.x, row_top + (46.f - h) * 0.5f));
    bool skip = m->settings.skip_launcher != 0;
    if (ImGui::Checkbox(launcher_i18n_text("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
  }
}

}  // namespace

int footer_secondary(const LauncherModel* m) {
  // In-game comes first, so a running game offers QUIT GAME even where netplay is on.
  if (m->info.desc.in_game) return kFooterSecondaryQuitGame;
  const int v = m->view;
  if (m->info.netplay_on && (v == kLauncherViewDashboard || v == kLauncherViewSettings || v == kLauncherViewController))
    return kFooterSecondaryNetplay;
  return kFooterSecondaryNone;
}

const char* footer_play_label(const LauncherModel* m) { return m->info.desc.in_game ? "RESUME" : "PLAY"; }

bool footer_play_enabled(const LauncherModel* m) {
  // A BIOS that blocks play leaves the button enabled, because footer_play is what opens the BIOS
  // prompt.
  return launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
}

// The first matching reason wins: a missing BIOS that has a name, then the media or the running
// job when the BIOS is no obstacle, else the general BIOS text. The result is cut to fit size.
void footer_play_tooltip(const LauncherModel* m, char* out, size_t size) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  const char* media = media_label(m);
  if (d.bios_name && d.bios_name[0] && launcher_model_bios_missing(m)) {
    snprintf(out, size, "Select the %s first", d.bios_name);
  } else if (!launcher_model_bios_applies(m) || m->bios.usable) {
    if (!media_selected(m))
      snprintf(out, size, "Select a valid %s first", media);
    else if (m->rom.problem[0])
      snprintf(out, size, "Not a usable %s (%s): select another", media, m->rom.problem);
    else if (disc_not_accepted(m))
      snprintf(out, size, "Select a verified %s first", media);
    else if (m->job.running)
      snprintf(out, size, "Wait for the current setup job to finish");
    else
      snprintf(out, size, "Select a valid %s first", media);
  } else {
    snprintf(out, size, "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
  }
}

void footer_play(LauncherModel* m) {
  if (launcher_model_bios_blocks_play(m)) {
    launcher_model_bios_play_prompt(m);
    return;
  }
  const RecompLauncherCGameDesc& d = m->info.desc;
  // Comes before the effective ROM path is read, so the mods are handed the path as it stands
  // after the patch step.
  if (!launcher_model_prepare_rom_patch(m)) {
    // The ROM patch box on the Mods page tells why.
    if (d.rom_patch_offered && m->settings.rom_patch_enabled) launcher_model_set_view(m, kLauncherViewMods);
    return;
  }
  const RecompLauncherCModProvider* mods = d.mod_provider;
  const char* rom = launcher_model_effective_rom_path(m);
  // A result other than ready or failed leaves the action and the error alone; the frame loop
  // keeps running and sets the play action itself once the job has succeeded.
  if (LauncherModPreparation* prep = s_launch_commit) {
    const int r = prep->launch(mods, d.in_game != 0, rom);
    if (r == kModPrepReady) {
      m->error[0] = 0;
      m->action = kLauncherActionPlay;
    } else if (r == kModPrepFailed) {
      mod_preparation_show_failure(m, prep->failure_text());
    }
    return;
  }
  // Without a preparation the commit runs right here and holds up the frame until it returns. A
  // refusal stores the provider's text, or a general one when it gives none, and no launch
  // follows.
  if (mods && mods->commit && !mods->commit(mods->user_data, rom)) {
    const char* why = mods->error ? mods->error(mods->user_data) : nullptr;
    snprintf(m->error, sizeof m->error, "%s", why && why[0] ? why : kModOperationFailed);
    return;
  }
  m->action = kLauncherActionPlay;
}

void footer_play_disabled_click(LauncherModel* m) {
  if (m->info.desc.setup_enabled) m->setup.wizard_open = true;
}

void draw_footer(LauncherModel* m, const LauncherTheme* theme) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  draw->AddRectFilledMultiColor(at, ImVec2(at.x + w, at.y + 1.5f), ui_col(g_th.border, 0.2f),
                                ui_col(g_th.link, 0.7f), ui_col(g_th.link, 0.7f), ui_col(g_th.border, 0.2f));
  const float row_top = at.y + 1.5f + 22.25f;
  const float right = at.x + w;

  draw_left_items(m, row_top);
  if (m->view == kLauncherViewNetplay || (m->view == kLauncherViewLobby && m->info.netplay_on)) {
    // The browser's and the lobby's own footer items belong to their pages.
    if (m->view == kLauncherViewNetplay) draw_netplay_footer(m, theme, at.x, row_top, w);
    if (m->view == kLauncherViewLobby) draw_lobby_footer(m, theme, at.x, row_top, w);
    ImGui::SetCursorScreenPos(ImVec2(at.x, row_top + 46.f));
    ImGui::Dummy(ImVec2(0, 0));  // the row keeps its height when the page drew nothing in it
    return;
  }

  // Backspace or the pad's Start or right face button jumps to the footer.
  if (!text_input_or_popup() && (ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false) ||
                                 ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false) ||
                                 ImGui::IsKeyPressed(ImGuiKey_Backspace, false)))
    ImGui::SetKeyboardFocusHere();

  // The focus request above aims at the next item submitted, so no other widget may come between
  // it and these buttons.
  const int secondary = footer_secondary(m);
  if (secondary != kFooterSecondaryNone) {
    // The 170 wide button ends 12 left of the 210 wide PLAY: with right at 1000 it spans 608 to
    // 778 and PLAY starts at 790.
    ImGui::SetCursorScreenPos(ImVec2(right - 210.f - 12.f - 170.f, row_top));
    const char* label = secondary == kFooterSecondaryQuitGame ? "QUIT GAME" : "NETPLAY";
    if (ImGui::Button(launcher_i18n_text(label), ImVec2(170, 46))) {
      if (secondary == kFooterSecondaryQuitGame)
        m->action = kLauncherActionQuit;
      else
        launcher_model_set_view(m, kLauncherViewNetplayMode);
    }
  }
  if (m->view == kLauncherViewNetplayMode) return;

  ImGui::SetCursorScreenPos(ImVec2(right - 210.f, row_top));
  const bool enabled = footer_play_enabled(m);
  if (neon_cta("##play", launcher_i18n_text(footer_play_label(m)), ImVec2(210, 46), enabled, true)) footer_play(m);
  // Applies to the item submitted last, so it has to follow the PLAY button directly.
  ImGui::SetItemDefaultFocus();
  // ImGui reports a disabled item as not hovered unless told otherwise, and the tooltip is needed
  // just then.
  if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    char why[192];
    footer_play_tooltip(m, why, sizeof why);
    ImGui::SetTooltip("%s", why);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) footer_play_disabled_click(m);
  }
}
