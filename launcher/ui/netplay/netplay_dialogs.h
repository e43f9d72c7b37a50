// The dialogs through which a player reaches a lobby: "Network Settings"
// (the lobby-server address), "Host Lobby" (name, kind, size, spectators,
// advertised address and port, password), "Join Lobby" (the password of a
// locked lobby from the list) and "Join Direct" (address, port and password
// of a LAN / Direct IP host). Each is open while its model flag is set; what
// it offers and what its buttons do are plain functions.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// --- Network Settings ---

// The footer's "Network Settings": the editor takes the provider's current
// lobby server and the dialog opens.
void np_network_open(LauncherModel* m);
void np_network_cancel(LauncherModel* m);
// Hands the edited address to the provider, remembers it and reconnects.
void np_network_save(LauncherModel* m);

// --- Host Lobby ---

struct NpHostForm {
  bool kind_row;        // the provider offers the two-console link lobby
  int kind;             // 0 standard, 1 link lobby
  int cap;              // most players the hosting mode allows, 2..8
  bool size_choosable;  // "Max Players" can be changed
  // Beside "Max Players": the LAN room's limit with the online one under it,
  // or why the size is fixed; null for none.
  const char* size_note;
  int lan_cap, online_cap;  // filled in size_note's "%d"s when it is the LAN note
  bool lan_note;
  bool spectators_row;  // "Allow Spectators" (online hosting with the two slots)
};
// The form as this frame shows it; keeps the host room size within its
// bounds (a link lobby's kind fixes it).
NpHostForm np_host_form(LauncherModel* m);
void np_host_choose_kind(LauncherModel* m, int kind);
void np_host_choose_size(LauncherModel* m, int size);
// Advertises the host address at `index` and remembers it.
void np_host_choose_address(LauncherModel* m, int index);
// "Create Lobby" can be pressed.
bool np_host_can_create(const LauncherModel* m);
// "Create Lobby": true when the lobby exists and the dialog closed; otherwise
// the lobby-name error or the dialog's status says why.
bool np_host_create(LauncherModel* m);
void np_host_cancel(LauncherModel* m);
void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme* theme);

// --- Join Lobby and Join Direct ---

// "Join" with the password: true when joined (the dialog closed).
bool np_join_with_password(LauncherModel* m);
// The Direct IP lobby's address "lan:<host>:<port>" from the dialog's fields
// (defaults for empty ones); false when it does not fit a lobby row.
bool np_join_direct_address(const LauncherModel* m, char* out, int size);
// "Join Direct" can be pressed: a host, a port of 1..65535, an address that
// fits a lobby row.
bool np_join_direct_ready(const LauncherModel* m);
// "Join Direct": true when joined (the dialog closed).
bool np_join_direct(LauncherModel* m);

void draw_netplay_network_modal(LauncherModel* m, const LauncherTheme* theme);
void draw_netplay_join_modal(LauncherModel* m, const LauncherTheme* theme);
void draw_netplay_join_direct_modal(LauncherModel* m, const LauncherTheme* theme);
