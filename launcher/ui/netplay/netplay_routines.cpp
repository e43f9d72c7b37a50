/*
 * Connects the netplay pages to the provider's callback table, with the model's np block holding
 * what the pages show. np_callbacks is the gate: a null table makes a routine return early, and
 * each slot is tested before it is called because a provider may leave it out. Loading settings
 * fills the address fields first, then the host list is rebuilt and one entry chosen from them. A
 * join runs from the selected row through the UDP bind to lobby_join, and only a successful one is
 * noted. A launch record is polled, checked, copied and acknowledged before the play action is
 * set.
 */
#include "launcher/ui/netplay/netplay_routines.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/ini_text.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_netplay.h"
#include "launcher/platform/text/launcher_text_file.h"
#include "launcher/platform/netplay/launcher_udp.h"
#include "mods/launcher_mod_provider.h"
#include "platform/fs.h"

namespace {

constexpr const char kLanPrefix[] = "lan:";

// Codes answered with a status line, in the order they are compared; the
// relay's own codes are asked between the two lists.
struct CodeText {
  const char* code;
  const char* status;
};
constexpr CodeText kStatusBeforeRelay[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
};
// A code gets here only when the relay lookup gave null, so a code both know is shown with the
// relay's wording.
constexpr CodeText kStatusAfterRelay[] = {
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy fennoch main."},
    {"connect_timeout_ice",
     "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch",
     "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods",
     "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// Exact, case-sensitive search where the first match wins. Null means "not in this table" and lets
// the caller try its next source, so a row must never carry a null status. The table's length
// comes from its type, so a new row needs no count changed.
template <size_t N>
const char* status_for(const CodeText (&table)[N], const char* code) {
  for (const CodeText& c : table) {
    if (strcmp(c.code, code) == 0) return c.status;
  }
  return nullptr;
}

// Appends without a bounds check. The caller must keep the count below the array's size: the
// listing loop makes at most kNpMaxHostAddresses passes and adds at most one entry in each, and
// the fallback adds one to an empty list.
void add_host_address(LauncherNetplayPage& np, const char* address, const char* label) {
  LauncherNetplayHostAddress& e = np.host_addresses[np.host_address_count++];
  np_put(e.address, address);
  np_put(e.label, label);
}

bool host_address_listed(const LauncherNetplayPage& np, const char* address) {
  for (int i = 0; i < np.host_address_count; i++) {
    if (strcmp(np.host_addresses[i].address, address) == 0) return true;
  }
  return false;
}

const char* media_label(const LauncherModel* m) {
  const char* label = m->profile ? m->profile->media_label : nullptr;
  return np_empty(label) ? "ROM" : label;
}

}  // namespace

// A null model is accepted and gives null, the same answer as netplay being off.
const RecompLauncherCNetplayCallbacks* np_callbacks(const LauncherModel* m) {
  return m && m->info.netplay_on ? m->info.desc.netplay : nullptr;
}

bool np_read_network_settings(const char* path, NetplayNetworkSettings* out) {
  if (!out) return false;
  *out = NetplayNetworkSettings{};
  // The output is emptied before the open, so a failed read never leaves values from an earlier
  // call in it.
  FILE* f = OpenRegularFile(path, "rb");
  if (!f) return false;
  char line[320];
  while (launcher_read_line(f, line, sizeof line)) {
    // The newline goes first and then a carriage return, so a file with Windows line ends gives
    // the same values as one without.
    line[strcspn(line, "\n")] = 0;
    line[strcspn(line, "\r")] = 0;
    char* eq = strchr(line, '=');
    // Only the first '=' splits the line, so a value may hold more of them: "lobby_url=a?b=c"
    // gives the key "lobby_url" and the value "a?b=c". An empty value is skipped, so it does not
    // wipe one read from an earlier line; of several non-empty lines with the same key the last
    // one wins.
    if (!eq || !eq[1]) continue;
    *eq = 0;
    const char* value = eq + 1;
    if (strcmp(line, "lobby_url") == 0) {
      np_put(out->lobby_url, value);
    } else if (strcmp(line, "preferred_ip") == 0) {
      np_put(out->preferred_ip, value);
    } else if (strcmp(line, "preferred_port") == 0) {
      np_put(out->preferred_port, value);
    }
  }
  fclose(f);
  return true;
}

void np_load_network_settings(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  LauncherNetplayPage& np = m->np;
  NetplayNetworkSettings file;
  if (np_read_network_settings(kNpNetworkSettingsPath, &file)) {
    // An empty text was not given in the file, so the model keeps the value it already has.
    if (file.lobby_url[0]) np_put(np.lobby_server, file.lobby_url);
    // Both fields are set: preferred_ip is the choice the host list is searched for, and
    // public_address is the one shown and advertised.
    if (file.preferred_ip[0]) {
      np_put(np.public_address, file.preferred_ip);
      np_put(np.preferred_ip, file.preferred_ip);
    }
    if (file.preferred_port[0]) np_put(np.port, file.preferred_port);
    // This tests the model's field and not the file's, so a server already in the model is also
    // handed over when the file exists but names none.
    if (np.lobby_server[0] && t->lobby_server_set) t->lobby_server_set(t->user_data, np.lobby_server);
  }
  if (t->init_toggle_b) t->init_toggle_b(t->user_data, 1);
  if (t->init_toggle_a) t->init_toggle_a(t->user_data, 1);
  // Must come after the file's values are in the model, because the refresh looks for preferred_ip
  // in the list and then overwrites it with its pick.
  np_refresh_host_ip(m);
}

void np_save_network_settings(LauncherModel* m) {
  if (!np_callbacks(m)) return;
  const LauncherNetplayPage& np = m->np;
  std::error_code ec;
  // The error code overload keeps a failure here from throwing; the write that follows then has no
  // folder to go to and the settings stay unsaved.
  std::filesystem::create_directories(std::filesystem::path(kNpNetworkSettingsPath).parent_path(), ec);
  // Written whole under a temporary name and renamed over the old file, so a
  // crash part way keeps the player's previous settings.
  std::string text = "lobby_url=";
  text += np.lobby_server;
  text += "\npreferred_ip=";
  text += np.preferred_ip[0] ? np.preferred_ip : np.public_address;
  text += "\npreferred_port=";
  text += np.port;
  text += "\n";
  WriteWholeFileReplacing(kNpNetworkSettingsPath, text.data(), text.size());
}

void np_refresh_host_ip(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  LauncherNetplayPage& np = m->np;
  np.host_address_count = 0;
  // Index i counts the provider's entries, not the ones kept. With entries A, A, B the second A is
  // skipped and the list ends as A, B with a count of 2. The first index the provider refuses ends
  // the loop.
  for (unsigned i = 0; t->host_address_get && i < kNpMaxHostAddresses; i++) {
    RecompLauncherCNetplayAddress a{};
    if (!t->host_address_get(t->user_data, i, &a)) break;
    np_terminate(a.address);
    np_terminate(a.label);
    if (!a.address[0] || host_address_listed(np, a.address)) continue;
    add_host_address(np, a.address, a.label);
  }
  // Fallback for a provider that lists nothing usable: its single primary address becomes the only
  // entry, under a fixed label.
  if (np.host_address_count == 0 && t->host_address_primary) {
    char address[64] = {};
    if (t->host_address_primary(t->user_data, address, (int)sizeof address)) {
      np_terminate(address);
      if (address[0]) add_host_address(np, address, "Local network");
    }
  }
  if (np.host_address_count == 0) {
    // preferred_ip is left alone here, so a later refresh can still find the player's choice once
    // the address is listed again.
    np_put(np.public_address, "Unavailable");
    return;
  }
  // Without a preferred address the one now advertised is looked for, which keeps the choice
  // steady over repeated refreshes even if the provider's order changes.
  std::string wanted = np.preferred_ip[0] ? np.preferred_ip : np.public_address;
  int chosen = 0;
  for (int i = 0; i < np.host_address_count; i++) {
    if (wanted == np.host_addresses[i].address) {
      chosen = i;
      break;
    }
  }
  // The pick is written to both fields, so an address that is no longer listed is replaced by
  // entry 0 as the preference too, and that is what a later save stores.
  np_put(np.public_address, np.host_addresses[chosen].address);
  np_put(np.preferred_ip, np.host_addresses[chosen].address);
}

void np_connect_and_list(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  const char* name = m->settings.netplay_name;
  // The name is handed over before the connection is started. An empty name is not pushed.
  if (name[0] && t->player_name_set) t->player_name_set(t->user_data, name);
  bool connected = t->server_connected && t->server_connected(t->user_data);
  bool connecting = t->server_connecting && t->server_connecting(t->user_data);
  if (!connected && !connecting && t->server_connect) t->server_connect(t->user_data);
  if (t->lobby_list_refresh) t->lobby_list_refresh(t->user_data);
  m->np.refresh_started = true;
  // Uses the state read before server_connect was called, so the status line shows the connecting
  // text even on the call that starts the connection.
  if (!connected) np_put(m->np.status, kNpConnecting);
}

void np_refresh_lobby_list(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  // List mode 1 needs no server connection: the provider is switched to it and asked for the list
  // directly, and any old status text is cleared. Other modes go through np_connect_and_list.
  if (m->np.list_mode == 1) {
    if (t->list_mode_set) t->list_mode_set(t->user_data, 1);
    if (t->lobby_list_refresh) t->lobby_list_refresh(t->user_data);
    m->np.refresh_started = true;
    m->np.status[0] = 0;
  } else {
    np_connect_and_list(m);
  }
  // The selection is an index into the provider's list, which the refresh may reorder or shorten,
  // so it cannot be kept.
  m->np.selected_lobby = -1;
}

// The row's address tells the kind of lobby: "lan:host" sets the flag and stores "host" as the
// join target, and anything else clears both.
void np_note_joined_lobby(LauncherModel* m, const RecompLauncherCNetplayLobby* row) {
  if (!m || !row) return;
  LauncherNetplayPage& np = m->np;
  bool lan = strncmp(row->address, kLanPrefix, strlen(kLanPrefix)) == 0;
  np.has_join_target = lan;
  if (lan) {
    // The precision is the field's size less the four prefix characters, so the copy cannot read
    // past the row's address even if that text has no terminator.
    snprintf(np.join_target, sizeof np.join_target, "%.*s", (int)(sizeof row->address - strlen(kLanPrefix)),
             row->address + strlen(kLanPrefix));
  } else {
    np.join_target[0] = 0;
  }
  // A maximum of 0 or 1 is not a usable room size, so the model's limit for this kind of lobby is
  // used instead.
  np.room_size = row->max_players > 1 ? row->max_players : launcher_model_netplay_room_max_players(m, lan);
}

bool np_prepare_guest_bind(LauncherModel* m) {
  LauncherNetplayPage& np = m->np;
  // The helper returns 0 on success. On failure the bind text is emptied so that no half-written
  // value is left for a later join.
  if (launcher_udp_prepare_guest_bind(np.guest_bind, (int)sizeof np.guest_bind) == 0) return true;
  np.guest_bind[0] = 0;
  np_put(np.status, "No free UDP port near 7778. Try again.");
  return false;
}

void np_join_selected(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  LauncherNetplayPage& np = m->np;
  if (np.selected_lobby < 0) {
    np_put(np.status, "Select a lobby from the server list.");
    return;
  }
  RecompLauncherCNetplayLobby row{};
  if (!t->lobby_get || !t->lobby_get(t->user_data, (unsigned)np.selected_lobby, &row)) {
    np_put(np.status, "Selected lobby is no longer available.");
    return;
  }
  // The row is used as C strings from here on, by the provider and by np_note_joined_lobby, so its
  // texts are closed first.
  np_terminate(row.address);
  np_terminate(row.name);
  // A locked lobby is not joined here: the dialog opens with an empty password field and no port
  // is prepared yet.
  if (row.locked) {
    np.join_password[0] = 0;
    np.join_modal = true;
    return;
  }
  if (!t->lobby_join) return;
  if (!np_prepare_guest_bind(m)) return;
  int result = t->lobby_join(t->user_data, &row, "", np.guest_bind);
  // Result -3 has its own message; every other non-zero result shares the general one. Neither
  // records a join target or room size.
  if (result == -3) {
    np_put(np.status, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    return;
  }
  if (result != 0) {
    np_put(np.status, "Could not join lobby.");
    return;
  }
  np_note_joined_lobby(m, &row);
}

// Meant to be called again and again while a record may be pending. Whether the record is
// acknowledged decides what happens next: the missing-game refusal and the launch acknowledge it,
// while a mod failure leaves it pending.
void np_try_launch(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t || !t->launch_get) return;
  RecompLauncherCNetplayLaunch record{};
  if (!t->launch_get(t->user_data, &record) || record.valid == 0) return;
  LauncherNetplayPage& np = m->np;
  // Checked before the mods, so clear_for_match is only asked when there is a verified game whose
  // path it can be given.
  if (!launcher_model_can_launch(m)) {
    const char* media = media_label(m);
    fprintf(stderr, "netplay: launch refused: no verified %s selected\n", media);
    snprintf(np.status, sizeof np.status, "Cannot start: select your %s first.", media);
    if (t->launch_ack) t->launch_ack(t->user_data);
    return;
  }
  const RecompLauncherCModProvider* mods = m->info.desc.mod_provider;
  if (mods && mods->clear_for_match &&
      !mods->clear_for_match(mods->user_data, launcher_model_effective_rom_path(m))) {
    // Not acknowledged: the same record is tried again next frame.
    const char* why = mods->error ? mods->error(mods->user_data) : nullptr;
    np_put(m->error, np_empty(why) ? "The mod operation failed." : why);
    std::string status = "Cannot start: ";
    status += m->error[0] ? m->error : "this lobby's mods could not be applied on this machine.";
    np_put(np.status, status.c_str());
    return;
  }
  // The record is copied into the settings before the acknowledgement, after which the provider
  // need not keep it.
  m->settings.netplay_launch = record;
  if (t->launch_ack) t->launch_ack(t->user_data);
  m->action = kLauncherActionPlay;
}

// Tries the sources in a fixed order: the two name errors, the first table, the relay's texts, the
// second table, the cooldown, and last the raw code itself. An unknown code "abc" shows as "Lobby
// error: abc", so no reported code passes silently.
void np_ingest_last_error(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t) {
  if (!m || !t || !t->last_error_get) return;
  NetplayErrorCode reported = t->last_error_get(t->user_data);
  if (np_empty(reported)) return;
  const std::string code = reported;  // the provider's text may change with the next call
  LauncherNetplayPage& np = m->np;
  const char* status = nullptr;
  // The refused name is removed from the settings, so np_connect_and_list will not push it again,
  // and the name dialog is opened with the reason.
  if (code == "name_rejected") {
    np_put(np.name_error, "That name can't be used. Please pick another one.");
    m->settings.netplay_name[0] = 0;
    np.name_modal = true;
    np.name_prompt_done = true;
  } else if (code == "lobby_name_rejected") {
    np_put(np.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    np.host_modal = true;
  } else if ((status = status_for(kStatusBeforeRelay, code.c_str()))) {
    np_put(np.status, status);
  } else if ((status = launcher_model_relay_error_text(
                  code.c_str(), t->relay_in_use ? t->relay_in_use(t->user_data) : 0))) {
    np_put(np.status, status);
  } else if ((status = status_for(kStatusAfterRelay, code.c_str()))) {
    np_put(np.status, status);
  } else if (code == "cooldown") {
    const char* message = t->automatch_message ? t->automatch_message(t->user_data) : nullptr;
    snprintf(np.status, sizeof np.status, "Matchmaking: %s", np_empty(message) ? "Cooldown For Declining" : message);
  } else {
    snprintf(np.status, sizeof np.status, "Lobby error: %s", code.c_str());
  }
  // Reached by every branch above, so a code is turned into a message once and does not reopen a
  // dialog on the next call.
  if (t->last_error_clear) t->last_error_clear(t->user_data);
}
