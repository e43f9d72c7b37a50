/*
 * Draws the four modal dialogs that change the lobby server, create a lobby and join one, and
 * carries out their buttons through the provider's callbacks. Text fields edit buffers in m->np
 * directly; a button calls an np_ function that checks them, calls the provider and clears the
 * dialog's flag on success. Failures leave the dialog open, their texts going to np.status,
 * lobby_name_error or host_create_status. Hosting needs its order: name and disc checks, a usable
 * port, the play settings, then lobby_host, after which target and room size are stored. Both join
 * dialogs share one password buffer and prepare guest_bind before lobby_join.
 */
#include "launcher/ui/netplay/netplay_dialogs.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/platform/netplay/launcher_udp.h"
#include "launcher/ui/netplay/netplay_pages.h"
#include "launcher/ui/shell/panel_drawing.h"

namespace {

constexpr float kWideDialog = 520.f;
// claim_port receives the endpoint as a bare pointer and passes this on as its capacity, so a
// buffer handed to it must have this size, as the one in np_host_create does.
constexpr int kEndpointSize = 96;
constexpr const char kLanPrefix[] = "lan:";

constexpr const char kJoinDirectHelp[] =
    "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh — hosts announce via UDP "
    "broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting room open. Use their LAN "
    "IP on the same network, or their Public IP with UDP port-forwarded to the host PC. Online (Quov) lobbies: join "
    "from the server list instead.";

const char* kind_label(int kind) {
  return kind == 1 ? "Farrowby — 2 consoles, 4 players" : "Standard — 1 console, 2 players";
}

// Most players a room of the hosting mode takes.
int host_cap(const LauncherModel* m, bool lan) {
  // The result can be below 2 if the model reports that, so callers raise the upper bound to 2
  // before std::clamp. A model limit of 16 gives 8.
  return std::min(8, launcher_model_netplay_room_max_players(m, lan ? 1 : 0));
}

// A port field takes digits alone (ImGui's decimal filter would also let
// ". + - * /" in).
int port_digit_filter(ImGuiInputTextCallbackData* data) {
  return data->EventChar >= '0' && data->EventChar <= '9' ? 0 : 1;
}

// Hosting could not use the endpoint's port.
void port_refused(LauncherModel* m, bool lan) {
  char* status = g_np_pages.host_create_status;
  const size_t size = sizeof g_np_pages.host_create_status;
  if (lan)
    snprintf(status, size, "Port %s is already in use. Choose a different port for this LAN lobby.", m->np.port);
  else
    snprintf(status, size, "No free UDP port near %s. Try again.", m->np.port);
}

// The port of the endpoint to host on: free on a LAN, else the first free
// one from it (written into the endpoint). False with the dialog's status set.
bool claim_port(LauncherModel* m, bool lan, char* endpoint) {
  // With 7777 in the endpoint and in use, a LAN lobby is refused and the player has to pick
  // another port, while an online one with 7779 as the first free port goes on with the endpoint
  // rewritten to host:7779. np.port is left alone here; np_host_create copies the new port back
  // once the lobby exists.
  const int port = launcher_endpoint_port(endpoint);
  if (lan) {
    if (launcher_udp_port_available(port)) return true;
    port_refused(m, true);
    return false;
  }
  const int free_port = launcher_udp_find_free_port(port, 32);
  // A negative result means no free port was found. The endpoint is rewritten just when the port
  // moved, and a failed rewrite counts as a refusal.
  if (free_port < 0 || (free_port != port && launcher_endpoint_set_port(endpoint, kEndpointSize, free_port) != 0)) {
    port_refused(m, false);
    return false;
  }
  return true;
}

void label(const char* text) { ImGui::TextUnformatted(launcher_i18n_text(text)); }

void status_line(const LauncherModel* m) {
  if (m->np.status[0]) wrapped_text(m->np.status, kWideDialog - 40.f, &g_th.warn);
}

}  // namespace

// --- Network Settings ---

void np_network_open(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  np_put(m->np.lobby_server, t->lobby_server_get ? t->lobby_server_get(t->user_data) : "");
  m->np.network_modal = true;
}

void np_network_cancel(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  np_put(m->np.lobby_server, t && t->lobby_server_get ? t->lobby_server_get(t->user_data) : "");
  m->np.network_modal = false;
}

void np_network_save(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  // Enter in the text field gets here without passing the greyed-out Save button, so an empty
  // address has to be turned away here too. The dialog then stays open.
  if (!t || !m->np.lobby_server[0]) return;
  // The provider takes the new address before np_connect_and_list runs; in the other order the
  // reconnect would start with the old one still set.
  if (t->lobby_server_set) t->lobby_server_set(t->user_data, m->np.lobby_server);
  np_save_network_settings(m);
  np_connect_and_list(m);
  m->np.network_modal = false;
}

void draw_netplay_network_modal(LauncherModel* m, const LauncherTheme*) {
  if (!np_callbacks(m)) return;
  LauncherNetplayPage& np = m->np;
  if (!begin_flag_modal("Network Settings", np.network_modal, kWideDialog)) return;
  np_text(g_th.text_dim, launcher_i18n_text("Lobby server URL"));
  ImGui::SetNextItemWidth(-FLT_MIN);
  const bool enter = ImGui::InputText("##lobby_server_url", np.lobby_server, sizeof np.lobby_server,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120, 0))) np_network_cancel(m);
  ImGui::SameLine();
  const bool save = np_button(launcher_i18n_text("Save"), ImVec2(120, 0), np.lobby_server[0] != 0);
  if (save || enter) np_network_save(m);
  // Comes after the buttons so that it sees the flag they may have cleared in this same frame.
  end_flag_modal(np.network_modal);
}

// --- Host Lobby ---

NpHostForm np_host_form(LauncherModel* m) {
  // More than a getter: it also writes np.host_room_size, so the size row drawn afterwards shows a
  // value within bounds. Without callbacks the form is all zeroes and the room size is untouched.
  NpHostForm f{};
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return f;
  LauncherNetplayPage& np = m->np;
  f.kind_row = t->link_lobby_available && t->link_lobby_available(t->user_data);
  if (f.kind_row) {
    f.kind = t->lobby_kind_get ? t->lobby_kind_get(t->user_data) : 0;
    np.host_room_size = f.kind == 1 ? 4 : 2;
  }
  f.cap = host_cap(m, np.host_on_lan);
  // std::clamp needs a lower bound that is not above the upper one, hence the max with 2 for a cap
  // of 0 or 1. With a cap of 4, a size of 6 left from another mode becomes 4.
  np.host_room_size = std::clamp(np.host_room_size, 2, std::max(2, f.cap));
  f.size_choosable = f.cap >= 3 && !f.kind_row;
  f.lan_cap = host_cap(m, true);
  f.online_cap = host_cap(m, false);
  // The LAN note wins over a size note, which then stays null. With lan_cap 2 and online_cap 4 the
  // size is fixed, yet the row tells the player that online rooms take 4 instead of calling the
  // game 2-player.
  if (np.host_on_lan && !f.kind_row && f.lan_cap < f.online_cap)
    f.lan_note = true;
  else if (!f.size_choosable)
    f.size_note = !f.kind_row ? "(this game is 2-player)" : f.kind == 1 ? "(set by lobby type)" : "(one console seats 2)";
  // Both slots are required here, and draw_netplay_host_modal relies on that when it calls them
  // without a null test.
  f.spectators_row = t->spectators_allowed_get && t->spectators_allowed_set && !np.host_on_lan;
  return f;
}

void np_host_choose_kind(LauncherModel* m, int kind) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  // The kind is kept by the provider, not in the model. np_host_form reads it back on the next
  // frame and sets the room size to match.
  if (t && t->lobby_kind_set) t->lobby_kind_set(t->user_data, kind == 1 ? 1 : 0);
}

void np_host_choose_size(LauncherModel* m, int size) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  m->np.host_room_size = size;
  // A negative answer, or no slot, means no preference for this size and leaves the player's
  // rollback setting alone; 0 turns it off, a positive number turns it on.
  const int rollback = t->rollback_default ? t->rollback_default(t->user_data, size) : -1;
  if (rollback >= 0) m->np.rollback = rollback != 0;
}

void np_host_choose_address(LauncherModel* m, int index) {
  LauncherNetplayPage& np = m->np;
  if (!np_callbacks(m) || index < 0 || index >= np.host_address_count) return;
  np_put(np.public_address, np.host_addresses[index].address);
  np_put(np.preferred_ip, np.host_addresses[index].address);
  np_save_network_settings(m);
}

bool np_host_can_create(const LauncherModel* m) {
  // The field can hold a progress text in place of an address. Both spellings are compared
  // exactly, so they must match the ones written to the field, or the text would become the host
  // part of the endpoint.
  const char* ip = m->np.public_address;
  return np_callbacks(m) && np_port_text_valid(m->np.port) && ip[0] && strcmp(ip, "Unavailable") != 0 &&
         strcmp(ip, "Detecting...") != 0 && launcher_model_netplay_disc_ok(m);
}

bool np_host_create(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return false;
  LauncherNetplayPage& np = m->np;
  // An empty name skips the check because "Netplay Lobby" replaces it below. A refusal goes to
  // lobby_name_error, drawn under the name field and cleared by the next edit, not to the dialog's
  // status.
  if (np.lobby_name[0] && t->name_rejected && t->name_rejected(t->user_data, np.lobby_name)) {
    np_put(np.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    return false;
  }
  if (!launcher_model_netplay_disc_ok(m)) {
    np_put(g_np_pages.host_create_status, np_disc_status_text(m, "Disc TOC not valid for netplay."));
    return false;
  }
  if (!t->lobby_host) return false;
  const bool lan = np.host_on_lan;
  if (!lan) np_connect_and_list(m);
  char endpoint[kEndpointSize];
  snprintf(endpoint, sizeof endpoint, "%s:%s", np.public_address[0] ? np.public_address : "127.0.0.1",
           np.port[0] ? np.port : "7777");
  if (!claim_port(m, lan, endpoint)) return false;
  const char* name = np.lobby_name[0] ? np.lobby_name : "Netplay Lobby";
  // Clamped again for the mode being hosted, so the result does not depend on np_host_form having
  // run just before.
  const int room = std::clamp(np.host_room_size, 2, std::max(2, host_cap(m, lan)));
  np.host_room_size = room;
  if (t->rollback_set) t->rollback_set(t->user_data, np.rollback ? 1 : 0);
  if (t->input_prediction_set) t->input_prediction_set(t->user_data, np.input_prediction);
  if (t->input_delay_set) t->input_delay_set(t->user_data, np.input_delay);
  const int result = t->lobby_host(t->user_data, name, endpoint, np.host_password, &m->settings, lan ? 1 : 0, room);
  // -4 gets the same message as a failed claim_port, and the dialog stays open so that another
  // port can be tried.
  if (result == -4) {
    port_refused(m, lan);
    return false;
  }
  if (result != 0) {
    np_put(g_np_pages.host_create_status, "Could not create lobby.");
    return false;
  }
  // endpoint is read back instead of the typed fields because claim_port may have moved the port.
  // Typed 7777 with 7779 claimed: the part after the last colon, 7779, goes to np.port, and
  // join_target gets the full text. Searching from the right keeps colons inside the host out of
  // the way.
  np_terminate(endpoint);
  const char* colon = strrchr(endpoint, ':');
  if (colon) np_put(np.port, colon + 1);
  np_put(np.join_target, endpoint);
  np_put(np.preferred_ip, np.public_address);
  np_save_network_settings(m);
  np.room_size = room;
  g_np_pages.host_create_status[0] = 0;
  // An online lobby gets a join target just when the provider reports that the server is not
  // connected; without the server_connected slot it gets none.
  np.has_join_target = lan || (t->server_connected && !t->server_connected(t->user_data));
  np.host_modal = false;
  return true;
}

void np_host_cancel(LauncherModel* m) {
  g_np_pages.host_create_status[0] = 0;
  m->np.host_modal = false;
}

namespace {

void draw_kind_row(LauncherModel* m, const NpHostForm& f) {
  label("Lobby Type");
  ImGui::SetNextItemWidth(300);
  if (ImGui::BeginCombo("##host_lobby_kind", launcher_i18n_text(kind_label(f.kind)))) {
    for (int kind = 0; kind < 2; kind++)
      if (ImGui::Selectable(launcher_i18n_text(kind_label(kind)), f.kind == kind)) np_host_choose_kind(m, kind);
    ImGui::EndCombo();
  }
  if (f.kind == 1) {
    ImGui::SameLine();
    np_text(g_th.text_dim, launcher_i18n_text("P1/P2 on console A, P3/P4 on console B"));
  }
}

void draw_size_row(LauncherModel* m, const NpHostForm& f) {
  label("Max Players");
  char shown[12];
  // The buffer serves twice: BeginCombo draws the preview at once, so the loop may then overwrite
  // it with the item texts.
  snprintf(shown, sizeof shown, "%d", m->np.host_room_size);
  ImGui::SetNextItemWidth(120);
  ImGui::BeginDisabled(!f.size_choosable);
  if (ImGui::BeginCombo("##host_max_players", shown)) {
    for (int n = 2; n <= f.cap; n++) {
      snprintf(shown, sizeof shown, "%d", n);
      if (ImGui::Selectable(shown, m->np.host_room_size == n)) np_host_choose_size(m, n);
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  if (f.lan_note) {
    ImGui::SameLine();
    ImGui::TextColored(ui_vec4(g_th.text_dim), launcher_i18n_text("(LAN / Direct IP rooms are %d-player)"), f.lan_cap);
    ImGui::TextColored(ui_vec4(g_th.text_dim), launcher_i18n_text("Host online for up to %d players."), f.online_cap);
  } else if (f.size_note) {
    ImGui::SameLine();
    np_text(g_th.text_dim, launcher_i18n_text(f.size_note));
  }
}

void draw_address_and_port(LauncherModel* m) {
  LauncherNetplayPage& np = m->np;
  if (!ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) return;
  ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
  ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  label("Advertised IP Address");
  ImGui::TableSetColumnIndex(1);
  label("Port");
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (np.host_address_count < 2) {
    ImGui::InputText("##host_ip", np.public_address, sizeof np.public_address, ImGuiInputTextFlags_ReadOnly);
  } else {
    int shown = 0;
    for (int i = 0; i < np.host_address_count; i++)
      if (strcmp(np.host_addresses[i].address, np.public_address) == 0) shown = i;
    char item[160];
    // Returns the one shared buffer, so a result holds until the next call; ImGui is done with a
    // label when the widget call returns. The label is added in brackets if there is one.
    auto text = [&](int i) {
      const LauncherNetplayHostAddress& a = np.host_addresses[i];
      if (a.label[0])
        snprintf(item, sizeof item, "%s (%s)", a.address, a.label);
      else
        snprintf(item, sizeof item, "%s", a.address);
      return item;
    };
    if (ImGui::BeginCombo("##host_ip", text(shown))) {
      for (int i = 0; i < np.host_address_count; i++) {
        ImGui::PushID(i);
        if (ImGui::Selectable(text(i), i == shown)) np_host_choose_address(m, i);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  ImGui::TableSetColumnIndex(1);
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::InputText("##host_port", np.port, sizeof np.port, ImGuiInputTextFlags_CallbackCharFilter, port_digit_filter);
  // True once the field is left after a change, so the settings are saved once per edit and not
  // per keystroke.
  if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
  ImGui::EndTable();
}

}  // namespace

void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme*) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  LauncherNetplayPage& np = m->np;
  // Clearing on frames with the dialog closed keeps an old refusal from showing on reopening,
  // however the dialog was closed.
  if (!np.host_modal) g_np_pages.host_create_status[0] = 0;
  if (!begin_flag_modal("Host Lobby", np.host_modal, kWideDialog)) return;
  const NpHostForm f = np_host_form(m);

  label("Lobby name");
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::InputText("##host_lobby_name", np.lobby_name, sizeof np.lobby_name);
  // IsItemEdited asks about the item drawn last, so it must follow the name field directly. Typing
  // removes the error at once.
  if (ImGui::IsItemEdited())
    np.lobby_name_error[0] = 0;
  else if (np.lobby_name_error[0])
    np_text(g_th.warn, np.lobby_name_error);
  if (f.kind_row) draw_kind_row(m, f);
  draw_size_row(m, f);
  if (f.spectators_row) {
    bool allowed = t->spectators_allowed_get(t->user_data) != 0;
    if (ImGui::Checkbox(launcher_i18n_text("Allow Spectators"), &allowed))
      t->spectators_allowed_set(t->user_data, allowed ? 1 : 0);
    ImGui::SameLine();
    ImGui::TextColored(ui_vec4(g_th.text_dim), launcher_i18n_text("up to %d, on top of the players"), 4);
  }
  ImGui::Spacing();
  draw_address_and_port(m);
  label("Password (optional)");
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::InputText("##host_password", np.host_password, sizeof np.host_password, ImGuiInputTextFlags_Password);
  ImGui::Spacing();

  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120, 0))) np_host_cancel(m);
  ImGui::SameLine();
  if (np_button(launcher_i18n_text("Create Lobby"), ImVec2(150, 0), np_host_can_create(m))) np_host_create(m);
  // Refers to the Create Lobby button just above. An unaccepted disc disables that button, and a
  // disabled item does not count as hovered without the flag, so the tooltip would not appear.
  if (!launcher_model_netplay_disc_ok(m) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", np_disc_status_text(m, "Mount the supported .cue dump for netplay."));
  if (g_np_pages.host_create_status[0]) wrapped_text(g_np_pages.host_create_status, kWideDialog - 40.f, &g_th.warn);
  end_flag_modal(np.host_modal);
}

// --- Join Lobby and Join Direct ---

bool np_join_with_password(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  LauncherNetplayPage& np = m->np;
  if (!t || !t->lobby_get || !t->lobby_join || np.selected_lobby < 0) return false;
  RecompLauncherCNetplayLobby row{};
  // The row is fetched by its list index at the moment of joining. Its texts are then terminated
  // so that a field filled to its last byte is not read past its end.
  if (!t->lobby_get(t->user_data, (unsigned)np.selected_lobby, &row)) return false;
  np_terminate(row.address);
  np_terminate(row.name);
  if (!np_prepare_guest_bind(m)) return false;
  const int result = t->lobby_join(t->user_data, &row, np.join_password, np.guest_bind);
  if (result != 0) {
    np_put(np.status, result == -3   ? "No LAN/Direct IP lobby at that address."
                      : result == -2 ? "Incorrect password."
                                     : "Could not join lobby.");
    return false;
  }
  np_note_joined_lobby(m, &row);
  np.status[0] = 0;
  np.join_modal = false;
  return true;
}

bool np_join_direct_address(const LauncherModel* m, char* out, int size) {
  const LauncherNetplayPage& np = m->np;
  // snprintf returns the length the full text needs even when it cuts it, so n < size means
  // nothing was lost. Host myhost with port 7777 gives "lan:myhost:7777", 15 characters, which
  // needs a size of 16.
  const int n = snprintf(out, (size_t)size, "%s%s:%s", kLanPrefix, np.join_host[0] ? np.join_host : "127.0.0.1",
                         np.join_port[0] ? np.join_port : "7777");
  return n >= 0 && n < size;
}

bool np_join_direct_ready(const LauncherModel* m) {
  // The buffer has the size of a lobby row's address, so a yes here means the row in
  // np_join_direct fits as well. An empty host is refused although np_join_direct_address has a
  // default for it.
  char address[sizeof(RecompLauncherCNetplayLobby::address)];
  return m->np.join_host[0] && np_port_text_valid(m->np.join_port) &&
         np_join_direct_address(m, address, (int)sizeof address);
}

bool np_join_direct(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  LauncherNetplayPage& np = m->np;
  if (!t || !t->lobby_join) return false;
  RecompLauncherCNetplayLobby row{};
  if (!np_join_direct_address(m, row.address, (int)sizeof row.address)) return false;
  if (!np_prepare_guest_bind(m)) return false;
  const int result = t->lobby_join(t->user_data, &row, np.join_password, np.guest_bind);
  if (result != 0) {
    np_put(np.status, result == -3 ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP "
                                     "is forwarded, and the firewall allows the game port."
                      : result == -2 ? "Incorrect password."
                                     : "Could not join (lobby full, already started, or game/version mismatch).");
    return false;
  }
  np.has_join_target = true;
  // Skips the prefix: "lan:myhost:7777" is kept as "myhost:7777", the same plain form
  // np_host_create stores.
  np_put(np.join_target, row.address + strlen(kLanPrefix));
  np.room_size = launcher_model_netplay_room_max_players(m, 1);
  np.status[0] = 0;
  np.join_direct_modal = false;
  return true;
}

void draw_netplay_join_modal(LauncherModel* m, const LauncherTheme*) {
  if (!np_callbacks(m)) return;
  LauncherNetplayPage& np = m->np;
  if (!begin_flag_modal("Join Lobby", np.join_modal)) return;
  ImGui::InputText(launcher_i18n_text("Password"), np.join_password, sizeof np.join_password,
                   ImGuiInputTextFlags_Password);
  status_line(m);
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120, 0))) np.join_modal = false;
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Join"), ImVec2(120, 0))) np_join_with_password(m);
  end_flag_modal(np.join_modal);
}

void draw_netplay_join_direct_modal(LauncherModel* m, const LauncherTheme*) {
  if (!np_callbacks(m)) return;
  LauncherNetplayPage& np = m->np;
  if (!begin_flag_modal("Join Direct", np.join_direct_modal, kWideDialog)) return;
  wrapped_text(launcher_i18n_text(kJoinDirectHelp), kWideDialog - 20.f);
  ImGui::Spacing();
  ImGui::InputText(launcher_i18n_text("Host IP"), np.join_host, sizeof np.join_host);
  ImGui::InputText(launcher_i18n_text("Port"), np.join_port, sizeof np.join_port, ImGuiInputTextFlags_CallbackCharFilter,
                   port_digit_filter);
  ImGui::InputText(launcher_i18n_text("Password (optional)"), np.join_password, sizeof np.join_password,
                   ImGuiInputTextFlags_Password);
  status_line(m);
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120, 0))) np.join_direct_modal = false;
  ImGui::SameLine();
  const bool ready = np_join_direct_ready(m);
  if (np_button(launcher_i18n_text("Join Direct"), ImVec2(140, 0), ready)) np_join_direct(m);
  // With a host and a valid port given, the one condition of np_join_direct_ready left to fail is
  // the length, so the tooltip can name it.
  if (!ready && np.join_host[0] && np_port_text_valid(np.join_port) &&
      ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", launcher_i18n_text("That address is too long to join."));
  end_flag_modal(np.join_direct_modal);
}
