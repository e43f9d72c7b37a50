/*
 * Turns the provider's callback answers into the lobby page, redrawn from scratch each frame.
 * draw_netplay lets the mode combo run, then np_browser_frame for polling and status, and only
 * then asks np_browser_layout which panes exist and how large they are. The draw functions fetch
 * one record at a time into a local, pass it through np_lobby_row or np_online_row for its texts
 * and dimming, and send clicks to np_lobby_select, np_lobby_join or np_host_action. The selection,
 * status text and dialog flags they share live in m->np, where list_mode 1 is LAN and other values
 * count as online.
 */
#include "launcher/ui/netplay/netplay_browser.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/platform/netplay/recomp_moderation.h"
#include "launcher/ui/netplay/netplay_automatch.h"
#include "launcher/ui/netplay/netplay_chat.h"
#include "launcher/ui/netplay/netplay_dialogs.h"
#include "launcher/ui/netplay/netplay_mode_page.h"
#include "launcher/ui/netplay/netplay_pages.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/shell/emoji_display.h"

namespace {

constexpr float kOnlineColumnW = 300.f;
constexpr float kLobbyRowH = 32.f;
constexpr float kOnlineRowH = 26.f;
constexpr float kFooterButtonH = 46.f;
// At 708 units the fixed buttons on the left end at 380 + 120 = 500 and the right-hand one starts
// at 708 - 190 = 518, so the row still has an 18 unit gap.
constexpr float kWideFooter = 708.f;
constexpr const char kRefreshTip[] = "Reload server lobbies and rescan LAN/Direct IP";

// A fixed column's width: its usual size, or more when one of the texts it
// shows (translated) is wider in the current font.
float fitted(float width, std::initializer_list<const char*> texts) {
  // The texts are passed untranslated and looked up here, so a longer translation widens the
  // column. The result is never below `width`.
  for (const char* text : texts) width = std::max(width, ImGui::CalcTextSize(launcher_i18n_text(text)).x);
  return width;
}

// A provider without server_connected counts as not connected, which also keeps the server chat
// off the page.
bool connected(const RecompLauncherCNetplayCallbacks* t) {
  return t->server_connected && t->server_connected(t->user_data);
}

// Puts the cursor so that a line of text sits in the middle of a row.
void centre_in_row(float row_top, float row_h) {
  ImGui::SetCursorPosY(row_top + (row_h - ImGui::GetTextLineHeight()) * 0.5f);
}

// Moves the cursor itself, so callers pass the row's top as it was before anything was drawn in
// the row.
void cell_text(const char* text, bool dim, float row_top) {
  centre_in_row(row_top, kLobbyRowH);
  if (dim)
    np_text(g_th.text_dim, text);
  else
    ImGui::TextUnformatted(text);
}

void draw_lobby_table(LauncherModel* m, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* t) {
  if (!ImGui::BeginTable("netplay_lobby_table", 5,
                         ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY))
    return;
  // Keeps the header row in view while the lobby rows scroll.
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableSetupColumn(launcher_i18n_text("Lobby"), ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn(launcher_i18n_text("Players"), ImGuiTableColumnFlags_WidthFixed, fitted(64, {"Players"}));
  ImGui::TableSetupColumn(launcher_i18n_text("Spectators"), ImGuiTableColumnFlags_WidthFixed,
                          fitted(82, {"Spectators"}));
  ImGui::TableSetupColumn(launcher_i18n_text("Latency"), ImGuiTableColumnFlags_WidthFixed, fitted(64, {"Latency"}));
  ImGui::TableSetupColumn(launcher_i18n_text("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
  ImGui::TableHeadersRow();
  const int count = t->lobby_count ? t->lobby_count(t->user_data) : 0;
  // The placeholder is an ordinary row without a Selectable, so it cannot be clicked or selected.
  if (count < 1) {
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kLobbyRowH);
    ImGui::TableSetColumnIndex(0);
    cell_text(launcher_i18n_text("No lobbies yet - host one."), false, ImGui::GetCursorPosY());
  }
  // Asked once for the whole table, since the answer holds for every row of this frame.
  const bool media_ok = launcher_model_netplay_disc_ok(m);
  for (int i = 0; i < count && t->lobby_get; i++) {
    RecompLauncherCNetplayLobby lobby{};
    // The skip comes before TableNextRow, so a lobby that can't be fetched leaves no blank row.
    // The index still counts it, which keeps `i` equal to the provider's index used for selecting
    // and joining.
    if (!t->lobby_get(t->user_data, (unsigned)i, &lobby)) continue;
    np_terminate(lobby.country);
    const NpLobbyRow row = np_lobby_row(lobby);
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kLobbyRowH);
    ImGui::PushID(i);
    ImGui::TableSetColumnIndex(0);
    // Both positions are taken before the Selectable moves the cursor; the row's other cells are
    // placed from `top`.
    const float top = ImGui::GetCursorPosY(), left = ImGui::GetCursorPosX();
    // The Selectable spans all columns to make the whole row clickable. AllowOverlap is what lets
    // the Join button drawn over it later still take the mouse.
    if (ImGui::Selectable("##lobby_row", m->np.selected_lobby == i,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap |
                              ImGuiSelectableFlags_AllowDoubleClick,
                          ImVec2(0, kLobbyRowH))) {
      // Selecting comes first because np_join_selected gets no index and works from the stored
      // selection.
      np_lobby_select(m, i);
      if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) np_join_selected(m);
    }
    // Goes back to the start of the cell, so that the flag and name are drawn over the Selectable
    // instead of below it.
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(left);
    centre_in_row(top, kLobbyRowH);
    np_draw_country_flag(theme, lobby.country);
    // Centred again because the flag helper may have drawn an item and called SameLine, or may
    // have drawn nothing at all.
    centre_in_row(top, kLobbyRowH);
    ImGui::TextUnformatted(row.name);
    ImGui::TableSetColumnIndex(1);
    cell_text(row.players, false, top);
    ImGui::TableSetColumnIndex(2);
    cell_text(row.spectators, row.spectators_dim, top);
    ImGui::TableSetColumnIndex(3);
    cell_text(row.latency, row.latency_dim, top);
    ImGui::TableSetColumnIndex(4);
    // The button is 24 high in a 32 high row, so it starts 4 units below the top.
    ImGui::SetCursorPosY(top + (kLobbyRowH - 24.f) * 0.5f);
    if (np_button(launcher_i18n_text("Join"), ImVec2(64, 24), media_ok)) np_lobby_join(m, i);
    ImGui::PopID();
  }
  ImGui::EndTable();
}

// Calls online_count and online_get without testing them. That is allowed only because
// np_browser_layout turns the column on when both exist, so callers must check online_column
// first.
void draw_online_players(LauncherModel* m, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* t) {
  np_text(g_th.link, launcher_i18n_text("PLAYERS ONLINE"));
  const int count = t->online_count(t->user_data);
  ImGui::SameLine();
  ImGui::TextColored(ui_vec4(g_th.text_dim), "%d", count);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text("Players on the lobby server for this game."));
  if (count <= 0) {
    np_text(g_th.text_dim, launcher_i18n_text("Nobody else is online for this game."), true);
    return;
  }
  if (!ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY)) return;
  ImGui::TableSetupColumn(launcher_i18n_text("Player"), ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn(launcher_i18n_text("Where"), ImGuiTableColumnFlags_WidthFixed,
                          fitted(72, {"Hosting", "In lobby", "Browsing"}));
  for (int i = 0; i < count; i++) {
    RecompLauncherCNetplayOnlinePlayer p{};
    if (!t->online_get(t->user_data, (unsigned)i, &p)) continue;
    // The record's texts are used as C strings from here on, by the moderation lookups among
    // others, so this has to come before np_online_row.
    np_terminate(p.name);
    np_terminate(p.account_key);
    np_terminate(p.country);
    np_terminate(p.lobby);
    const NpOnlineRow row = np_online_row(p);
    // Tested before the row is begun, so a blocked player leaves no gap. The number in the heading
    // is the provider's count and still includes such players.
    if (!row.shown) continue;
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kOnlineRowH);
    ImGui::PushID(i);
    ImGui::TableSetColumnIndex(0);
    const float top = ImGui::GetCursorPosY();
    centre_in_row(top, kOnlineRowH);
    np_draw_country_flag(theme, p.country);
    if (row.self) {
      np_emoji_text(g_th.link, row.name, 96);
      ImGui::SameLine();
      np_text(g_th.text_dim, launcher_i18n_text("(you)"));
    } else {
      np_emoji_text(g_th.text, row.name, 96);
      // Other players get the menu, the local player doesn't. It follows the name directly, ahead
      // of the "(ignored)" tag.
      np_player_menu(m, theme, p.account_key, p.name, nullptr);
      if (row.ignored) {
        ImGui::SameLine();
        np_text(g_th.text_dim, launcher_i18n_text("(ignored)"));
      }
    }
    ImGui::TableSetColumnIndex(1);
    centre_in_row(top, kOnlineRowH);
    const char* where = launcher_i18n_text(row.where_text);
    if (row.where == kNpWhereHosting)
      np_text(g_th.ok, where);
    else if (row.where == kNpWhereInLobby)
      np_text(g_th.text, where);
    else
      np_text(g_th.text_dim, where);
    // IsItemHovered asks about the last item drawn, which is the text just above, so nothing may
    // be drawn in between. The lobby's name is offered only for a player who is in one and whose
    // record names it.
    if (row.where != kNpWhereBrowsing && p.lobby[0] && ImGui::IsItemHovered()) {
      char lobby[96];
      emoji_display(p.lobby, lobby, sizeof lobby);
      ImGui::SetTooltip("%s", lobby);
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
}

void draw_server_chat(LauncherModel* m, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* t) {
  // The members are filled by position: user data, send, count, get. The input buffer, last seen
  // sequence and refocus flag stay in m->np, so a half-typed message outlives the frame.
  const ChatPanelIo io{t->user_data, t->server_chat_send, t->server_chat_count, t->server_chat_get};
  LauncherNetplayChatInput& chat = m->np.server_chat;
  draw_chat_panel(m, theme, io, "server_chat", launcher_i18n_text("SERVER CHAT"),
                  launcher_i18n_text("Everyone online for this game sees this — no history, only what is said while "
                                     "you are here."),
                  launcher_i18n_text("Message everyone playing this game…"),
                  launcher_i18n_text("Server chat is not available right now."), chat.input, sizeof chat.input,
                  &chat.last_seen, &chat.refocus);
}

// The footer's actions, shared by its wide row and its narrow menu.
void open_join_direct(LauncherModel* m) { m->np.join_direct_modal = true; }

void draw_footer_menu(LauncherModel* m) {
  if (ImGui::Button(launcher_i18n_text("Actions##np_footer"), ImVec2(160, kFooterButtonH)))
    ImGui::OpenPopup("##netplay_footer_menu");
  // EndPopup may be called only when BeginPopup returned true, hence the early return while the
  // menu is closed.
  if (!ImGui::BeginPopup("##netplay_footer_menu")) return;
  ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168));
  if (ImGui::Selectable(launcher_i18n_text("Host Lobby"))) np_host_action(m);
  if (ImGui::Selectable(launcher_i18n_text("Network Settings"))) np_network_open(m);
  if (ImGui::Selectable(launcher_i18n_text("Refresh"))) np_refresh_lobby_list(m);
  // Belongs to the Refresh entry, the last item drawn, and so has to stay right behind it.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text(kRefreshTip));
  if (m->np.list_mode == 1) {
    if (ImGui::Selectable(launcher_i18n_text("Join Direct"))) open_join_direct(m);
  } else {
    draw_automatch_menu_entry(m);
  }
  ImGui::EndChild();
  ImGui::EndPopup();
}

}  // namespace

void np_browser_frame(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  LauncherNetplayPage& np = m->np;
  // The flag is set before the load, so the file is read once per run even if loading fails.
  if (!g_np_pages.network_settings_loaded) {
    g_np_pages.network_settings_loaded = true;
    np_load_network_settings(m);
  }
  np_name_prompt(m);
  if (!np.refresh_started) np_refresh_lobby_list(m);
  // Polled before the error, the pending launch and the connection are read, so that those checks
  // see what this poll brought in.
  if (t->server_poll) t->server_poll(t->user_data);
  np_ingest_last_error(m, t);
  if (t->launch_pending && t->launch_pending(t->user_data)) np_try_launch(m);
  if (connected(t)) {
    // Only the connecting text is cleared here; any other message, such as a refused join, stays
    // on the status line.
    if (np_status_connecting(m)) np.status[0] = 0;
  } else if (!(t->server_connecting && t->server_connecting(t->user_data)) && np.refresh_started &&
             np_status_connecting(m)) {
    // Reached when the provider is neither connected nor connecting. The text replaces a
    // connecting status only, and only after a refresh has started, so it neither shows before the
    // first attempt nor overwrites another message.
    np_put(np.status, "Could not reach lobby server.");
  }
}

NpBrowserLayout np_browser_layout(const LauncherModel* m, float width, float height, float item_spacing_y) {
  NpBrowserLayout l{};
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return l;
  l.online = m->np.list_mode != 1;
  // Needs both callbacks and 880 units of width; below that the list keeps the full width.
  l.online_column = l.online && t->online_count && t->online_get && width >= 880.f;
  l.chat = l.online && t->server_chat_send && t->server_chat_count && t->server_chat_get && connected(t);
  // A width of 1000 gives the list 680, which with the 20 unit gap and the 300 unit column adds up
  // to 1000 again. draw_netplay's SameLine uses the same 20, so change both together.
  if (l.online_column) l.list_w = width - kOnlineColumnW - 20.f;
  if (l.chat) {
    const float spacing = std::max(2.f * item_spacing_y, 10.f);
    // With height 600 and item spacing 8, the spacing is 16 and the list gets 600 - 230 - 16 - 2 =
    // 352. At height 400 the chat's fixed 230 is dropped and the two share the room: (400 - 16) /
    // 2 = 192 for the list, which never goes below 80.
    if (height > 430.f) {
      l.list_h = height - 230.f - spacing - 2.f;
      l.chat_h = 230.f;
    } else {
      l.list_h = std::max(80.f, (height - spacing) * 0.5f);
      l.chat_h = 0.f;  // the rest
    }
  }
  return l;
}

NpLobbyRow np_lobby_row(const RecompLauncherCNetplayLobby& lobby) {
  NpLobbyRow r{};
  char name[sizeof lobby.name];
  // Works on a local copy because the lobby is const and an empty name has to be told from a
  // filled one.
  np_put(name, lobby.name);
  // A locked lobby of kind 1 named "Arena" becomes "Arena  [Farrowby] [locked]"; of another kind,
  // "Arena  [locked]".
  const char* suffix = lobby.kind == 1 ? (lobby.locked ? "  [Farrowby] [locked]" : "  [Farrowby]")
                                       : (lobby.locked ? "  [locked]" : "");
  np_put(r.name, (std::string(name[0] ? name : "Unnamed lobby") + suffix).c_str());
  snprintf(r.players, sizeof r.players, "%d/%d", lobby.players, lobby.max_players);
  // Both conditions are needed: a lobby that enables spectators but has a maximum of 0 shows "No"
  // rather than "0/0".
  if (lobby.spectators_enabled && lobby.spectator_max > 0) {
    snprintf(r.spectators, sizeof r.spectators, "%d/%d", lobby.spectator_count, lobby.spectator_max);
  } else {
    snprintf(r.spectators, sizeof r.spectators, "No");
    r.spectators_dim = true;
  }
  // A negative latency means there is no measurement, and is tested before the estimate flag. A
  // value of 48 shows as "48 ms", or "~48 ms" when estimated.
  if (lobby.latency_ms < 0) {
    snprintf(r.latency, sizeof r.latency, "—");
    r.latency_dim = true;
  } else if (lobby.latency_estimated) {
    snprintf(r.latency, sizeof r.latency, "~%d ms", lobby.latency_ms);
    r.latency_dim = true;
  } else {
    snprintf(r.latency, sizeof r.latency, "%d ms", lobby.latency_ms);
  }
  return r;
}

void np_lobby_select(LauncherModel* m, int index) {
  m->np.selected_lobby = index;
  // Clears the old message, so whatever appears after a selection belongs to that selection.
  m->np.status[0] = 0;
}

void np_lobby_join(LauncherModel* m, int index) {
  // Selects before the disc check, because selecting empties the status line and would otherwise
  // wipe the disc message.
  np_lobby_select(m, index);
  if (!launcher_model_netplay_disc_ok(m)) {
    np_put(m->np.status, np_disc_status_text(m, "Mount the supported .cue dump before joining."));
    return;
  }
  np_join_selected(m);
}

NpOnlineRow np_online_row(const RecompLauncherCNetplayOnlinePlayer& p) {
  NpOnlineRow r{};
  r.self = p.is_self != 0;
  // The local player is accepted before the block list is asked, so an entry for their own key
  // can't hide them.
  r.shown = r.self || !recomp_moderation_is_blocked(p.account_key);
  // May point into `p`, so the row must not be used after the player record is gone.
  r.name = p.name[0] ? p.name : "Player";
  r.ignored = !r.self && recomp_moderation_is_ignored(p.account_key);
  // in_lobby decides first: a record with hosting set but in_lobby clear still reads "Browsing".
  r.where = !p.in_lobby ? kNpWhereBrowsing : p.hosting ? kNpWhereHosting : kNpWhereInLobby;
  r.where_text = r.where == kNpWhereHosting ? "Hosting" : r.where == kNpWhereInLobby ? "In lobby" : "Browsing";
  return r;
}

void np_host_action(LauncherModel* m) {
  if (!np_callbacks(m)) return;
  LauncherNetplayPage& np = m->np;
  if (!launcher_model_netplay_disc_ok(m)) {
    np_put(np.status, np_disc_status_text(m, "Mount the supported .cue dump before hosting."));
    return;
  }
  const NpSignIn s = np_signin(m);
  // Either a signed-in account with a name or a saved player name is enough. Without both, the
  // name is asked for, starting from the account's display name when sign-in is offered and in
  // state 2, and the host dialog stays closed.
  if (!np_signed_in_with_name(s) && !m->settings.netplay_name[0]) {
    np_name_request(m, s.offered && s.state == 2 ? s.display_name : m->settings.netplay_name);
    return;
  }
  // The hosting mode is fixed from the list's mode at the moment of the press; a LAN host skips
  // the lobby server connection.
  np.host_on_lan = np.list_mode == 1;
  if (!np.host_on_lan) np_connect_and_list(m);
  np_refresh_host_ip(m);
  // A lobby name already entered is kept, while the password is emptied each time the dialog
  // opens.
  if (!np.lobby_name[0])
    np_default_lobby_name(np_lobby_owner_name(m, s), np.lobby_name);
  np.host_password[0] = 0;
  np.host_modal = true;
}

void draw_netplay(LauncherModel* m, const LauncherTheme* theme) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  draw_netplay_view_combo(m);
  // Has to run before the layout, since the poll can change the connection that decides whether
  // the chat is shown.
  np_browser_frame(m);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const NpBrowserLayout l = np_browser_layout(m, avail.x, avail.y, ImGui::GetStyle().ItemSpacing.y);

  // A size of 0 makes ImGui use the remaining space, which is how the layout's zeros come to mean
  // the whole width or height.
  ImGui::BeginChild("netplay_lobbies", ImVec2(l.list_w, l.list_h));
  np_text(g_th.link, launcher_i18n_text("LOBBIES"));
  if (m->np.status[0]) np_text(g_th.warn, m->np.status, true);
  ImGui::Spacing();
  // The block list and the list mode are handed to the provider ahead of the table, which reads
  // the lobbies right after. The provider's mode is 2 for online and 1 for LAN.
  np_push_blocks(m, &g_np_pages.blocks);
  if (t->list_mode_set) t->list_mode_set(t->user_data, l.online ? 2 : 1);
  draw_lobby_table(m, theme, t);
  ImGui::EndChild();

  if (l.online_column) {
    ImGui::SameLine(0, 20);
    ImGui::BeginChild("netplay_online", ImVec2(kOnlineColumnW, l.list_h));
    draw_online_players(m, theme, t);
    ImGui::EndChild();
  }
  if (l.chat) {
    ImGui::BeginChild("netplay_server_chat", ImVec2(0, l.chat_h));
    draw_server_chat(m, theme, t);
    ImGui::EndChild();
  }
}

void draw_netplay_footer(LauncherModel* m, const LauncherTheme* theme, float left, float top, float width) {
  if (!np_callbacks(m)) return;
  const bool lan = m->np.list_mode == 1;
  if (width < kWideFooter) {
    ImGui::SetCursorScreenPos(ImVec2(left, top));
    draw_footer_menu(m);
    return;
  }
  ImGui::SetCursorScreenPos(ImVec2(left, top));
  if (neon_cta("##np_host", launcher_i18n_text("Host Lobby"), ImVec2(190, kFooterButtonH), true, false))
    np_host_action(m);
  ImGui::SetCursorScreenPos(ImVec2(left + 200, top));
  if (ImGui::Button(launcher_i18n_text("Network Settings"), ImVec2(170, kFooterButtonH))) np_network_open(m);
  ImGui::SetCursorScreenPos(ImVec2(left + 380, top));
  if (ImGui::Button(launcher_i18n_text("Refresh"), ImVec2(120, kFooterButtonH))) np_refresh_lobby_list(m);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text(kRefreshTip));
  // Placed from the right edge, so this button follows the window's width while the other three
  // keep fixed offsets from the left.
  ImGui::SetCursorScreenPos(ImVec2(left + width - 190, top));
  if (lan) {
    if (ImGui::Button(launcher_i18n_text("Join Direct"), ImVec2(190, kFooterButtonH))) open_join_direct(m);
  } else {
    draw_automatch_button(m, theme);
  }
}
