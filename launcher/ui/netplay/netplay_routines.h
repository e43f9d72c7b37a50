// The routines every netplay page shares: the provider's table as the pages
// may use it, the list of host addresses, lobby-list refresh and server
// connection, joining the selected lobby, the launch handshake that turns a
// provider's launch record into a launch, the provider's error codes turned
// into messages, and the network settings file that remembers the lobby
// server and the preferred host address and port between runs. UI thread
// only; every routine returns at once while netplay is off.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_netplay_table.h"

struct LauncherModel;

// The text last_error_get reports (for example "need_players").
using NetplayErrorCode = const char*;

// Copies a text into a fixed field, cut at its size; null gives "".
template <size_t N>
void np_put(char (&dst)[N], const char* text) {
  const size_t n = text ? strnlen(text, N - 1) : 0;
  if (n) memmove(dst, text, n);
  dst[n] = 0;
}
inline bool np_empty(const char* s) { return !s || !s[0]; }
// Ends a text field a provider filled at its last byte, whatever it wrote.
template <size_t N>
void np_terminate(char (&field)[N]) {
  field[N - 1] = 0;
}

// The status line while the lobby server is being reached.
constexpr const char kNpConnecting[] = "Connecting to lobby server…";

// Relative to the working folder.
constexpr const char kNpNetworkSettingsPath[] = "saves/netplay/network settings";

// The network settings file's values; an empty text was not given.
struct NetplayNetworkSettings {
  char lobby_url[256];
  char preferred_ip[64];
  char preferred_port[16];
};

// The provider's table, or null while netplay is off (no table, or the game
// does not enable it).
const RecompLauncherCNetplayCallbacks* np_callbacks(const LauncherModel* m);

// Reads "key=value" lines; unknown keys, lines without '=' and empty values
// are ignored. False (and `out` emptied) when the file cannot be opened.
bool np_read_network_settings(const char* path, NetplayNetworkSettings* out);
// The browser's first frame: the network settings file into the model (the
// lobby server handed to the provider), the provider's two start-up calls,
// then the host addresses.
void np_load_network_settings(LauncherModel* m);
// Writes the lobby URL, the preferred (else advertised) address and the host
// port; a file that cannot be written is left alone without a message.
void np_save_network_settings(LauncherModel* m);

// Rebuilds the host addresses and picks the advertised one: the preferred
// address when listed, else the first; "Unavailable" without any.
void np_refresh_host_ip(LauncherModel* m);
// Asks for a fresh lobby list of the current mode (connecting first when
// online) and drops the selection.
void np_refresh_lobby_list(LauncherModel* m);
// Pushes the player name, connects unless connected or connecting, and asks
// for the lobby list.
void np_connect_and_list(LauncherModel* m);
// The guest's UDP bind text for a join (from port 7778 on), or false with
// the status line saying no port is free.
bool np_prepare_guest_bind(LauncherModel* m);
// Joins the selected lobby, or opens the password dialog for a locked one.
void np_join_selected(LauncherModel* m);
// After a successful join of `row`: the LAN lobby flag and address, and the
// lobby's room size.
void np_note_joined_lobby(LauncherModel* m, const RecompLauncherCNetplayLobby* row);
// The launch handshake, run while the provider reports a pending launch
// record: refuses without a verified game, waits while the game's mods are
// not ready, else copies the record into the settings and ends the launcher
// with a launch.
void np_try_launch(LauncherModel* m);
// Turns the provider's last error code into the status, player-name or
// lobby-name error line, then clears it at the provider.
void np_ingest_last_error(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t);
