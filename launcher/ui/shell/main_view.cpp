/*
 * Builds one frame of the launcher. draw_ui opens a window over the whole viewport, lets
 * main_view_follow_lobby correct the view, and then draws the header, the body chosen by
 * main_view_body, the footer and the dialogs. The view is corrected first so that the header and
 * the body both show a lobby change in the same frame. The globals carry layout facts between the
 * panels.
 */
#include "launcher/ui/shell/main_view.h"

#include <imgui.h>

#include <algorithm>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/panels/assist_tools_page.h"
#include "launcher/ui/panels/credits_page.h"
#include "launcher/ui/shell/crt_background.h"
#include "launcher/ui/panels/dashboard.h"
#include "launcher/ui/shell/file_browser.h"
#include "launcher/ui/shell/footer.h"
#include "launcher/ui/shell/general_modals.h"
#include "launcher/ui/shell/header.h"
#include "launcher/ui/netplay/lobby_page.h"
#include "launcher/ui/mods/mod_preparation.h"
#include "launcher/ui/mods/mods_page.h"
#include "launcher/ui/netplay/netplay_automatch.h"
#include "launcher/ui/netplay/netplay_browser.h"
#include "launcher/ui/netplay/netplay_dialogs.h"
#include "launcher/ui/netplay/netplay_mode_page.h"
#include "launcher/ui/netplay/netplay_moderation.h"
#include "launcher/ui/shell/panel_registry.h"
#include "launcher/ui/panels/settings_page.h"
#include "launcher/ui/setup/setup_wizard.h"

float g_game_visible_h = 0.f;
bool g_game_fill_h = false;
bool g_save_fill_h = false;
bool g_settings_two_col = false;

void main_view_follow_lobby(LauncherModel* m) {
  if (!m->info.netplay_on) return;
  const RecompLauncherCNetplayCallbacks* t = m->info.desc.netplay;
  // The provider's own answer counts when it has an in_lobby callback; otherwise a join target
  // stands for being in a lobby. Without a callback table the answer is no.
  const bool in_lobby = t && (t->in_lobby ? t->in_lobby(t->user_data) != 0 : m->np.has_join_target);
  if (in_lobby) {
    // Only the change of view resets the sync flag. Doing it in every frame would discard the
    // synced state continually.
    if (m->view != kLauncherViewLobby) {
      launcher_model_set_view(m, kLauncherViewLobby);
      g_lobby_settings_synced = false;
    }
  } else if (m->view == kLauncherViewLobby) {
    // Leaving clears what belonged to the lobby: a leftover join target, and the dialog flags that
    // would otherwise still be set on the next entry.
    m->np.has_join_target = false;
    m->np.lobby_settings_modal = false;
    m->np.lobby_mods_modal = false;
    g_lobby_settings_synced = false;
    launcher_model_set_view(m, kLauncherViewNetplay);
    m->np.refresh_started = false;
  }
}

void main_view_body(LauncherModel* m, const LauncherTheme* theme, int logical_width) {
  switch (m->view) {
    case kLauncherViewDashboard: draw_dashboard(m, theme, logical_width); break;
    case kLauncherViewSettings: draw_settings_page(m, theme); break;
    case kLauncherViewController:
      // The controller page comes from the panel registry; when no panel is found, the body stays
      // empty.
      if (const LauncherPanel* p = launcher_panel_for_screen(m, kPanelScreenController, "controller_config"))
        p->draw(m, theme);
      break;
    case kLauncherViewNetplay: draw_netplay(m, theme); break;
    case kLauncherViewMods: draw_mods_page(m, theme); break;
    case kLauncherViewAssistTools: draw_assist_tools_page(m, theme); break;
    case kLauncherViewCredits: draw_credits_page(m, theme); break;
    case kLauncherViewLobby: draw_lobby(m, theme); break;
    case kLauncherViewNetplayMode: draw_netplay_mode_page(m, theme); break;
    case kLauncherViewSignIn: draw_netplay_signin_page(m, theme); break;
  }
}

void draw_ui(LauncherModel* m, const LauncherTheme* theme, int logical_width, int) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Position and size apply to the next Begin, so they must be set before it, in every frame, to
  // follow a resized viewport.
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  draw_crt_background(vp->Pos, vp->Size);
  // The window has no background of its own, as it would cover the one just drawn, and a click
  // does not raise it above other windows.
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoSavedSettings);
  main_view_follow_lobby(m);
  draw_header(m, theme);

  // Keeps 92 free below the body for the footer: 700 available gives 608. In a very low window the
  // body still gets 80, even if the footer is then pushed down.
  const float body_h = std::max(80.f, ImGui::GetContentRegionAvail().y - 92.f);
  ImGui::BeginChild("body", ImVec2(0, body_h), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
  main_view_body(m, theme, logical_width);
  // ImGui requires this call whatever BeginChild returned.
  ImGui::EndChild();
  draw_footer(m, theme);

  // No dialog competes with a running mod commit; they come back after it.
  const bool committing = s_launch_commit && s_launch_commit->job.running;
  // Skipping only stops the drawing; no prompt flag is changed here, so a raised prompt is still
  // pending afterwards.
  if (!committing) {
    // In submission order: the setup wizard first, "Restore default
    // settings?" last.
    draw_setup_wizard_modal(m, theme);
    draw_bios_switch_modal(m);
    draw_bios_play_modal(m);
    draw_pgo_modal(m);
    draw_fmv_timing_modal(m);
    draw_builtin_picker_modal(m, theme);
    draw_skip_launcher_modal(m);
    draw_player_name_modal(m, theme);
    draw_netplay_network_modal(m, theme);
    draw_netplay_host_modal(m, theme);
    draw_netplay_join_modal(m, theme);
    draw_netplay_join_direct_modal(m, theme);
    draw_automatch_queue_picker(m, theme);
    draw_automatch_offer(m, theme);
    draw_netplay_moderation_modal(m);
    draw_netplay_report_modal(m);
    draw_restore_defaults_modal(m);
  }
  // The dialogs are submitted before this, inside the main window, because ImGui derives popup IDs
  // from the window being built.
  ImGui::End();
}
