// The netplay browser (view 3), where the player finds a lobby: the lobby
// list of the chosen mode (LAN / Direct IP or online), and for online play
// the players online for this game and the server-wide chat; and its footer
// with Host Lobby, Network Settings, Refresh and either Join Direct (LAN) or
// automatch (online). What the page shows and what its clicks do are plain
// functions; nothing is drawn or called while netplay is off.
#pragma once
#include "launcher/model/launcher_netplay_records.h"

struct LauncherModel;
struct LauncherTheme;

// The page's work before drawing, each frame: the network settings file on
// the run's first frame, the automatic name prompt, the first lobby-list
// request, the provider's poll, its error and a waiting launch, and the
// connection's status line.
void np_browser_frame(LauncherModel* m);

struct NpBrowserLayout {
  bool online;         // online mode (else LAN / Direct IP)
  bool online_column;  // the players-online column at the right
  bool chat;           // the server chat below
  float list_w;        // 0: the whole width
  float list_h;        // 0: the whole height
  float chat_h;
};
// The page's parts for a content area of `width` x `height`.
NpBrowserLayout np_browser_layout(const LauncherModel* m, float width, float height, float item_spacing_y);

// One row of the lobby list as shown.
struct NpLobbyRow {
  char name[96];        // the name (or "Unnamed lobby") with its "[Farrowby]" / "[locked]" tags
  char players[24];
  char spectators[24];  // "No" (dim) without spectator slots
  bool spectators_dim;
  char latency[24];     // "—" (dim) without a measurement, "~N ms" (dim) for an estimate
  bool latency_dim;
};
NpLobbyRow np_lobby_row(const RecompLauncherCNetplayLobby& lobby);
// A click on a row selects it; a double click also joins.
void np_lobby_select(LauncherModel* m, int index);
// The row's "Join" button.
void np_lobby_join(LauncherModel* m, int index);

// One player of the players-online list as shown.
enum NpWhere { kNpWhereBrowsing = 0, kNpWhereHosting = 1, kNpWhereInLobby = 2 };
struct NpOnlineRow {
  bool shown;     // blocked players are not listed (the local player always is)
  const char* name;  // "Player" when empty
  bool self;
  bool ignored;
  NpWhere where;
  const char* where_text;
};
NpOnlineRow np_online_row(const RecompLauncherCNetplayOnlinePlayer& p);

// The footer's "Host Lobby": checks the media and the player name, connects
// when hosting online, fills the host addresses and a default lobby name, and
// opens the Host Lobby dialog.
void np_host_action(LauncherModel* m);

void draw_netplay(LauncherModel* m, const LauncherTheme* theme);
// The footer items of view 3 on the row that starts at (left, top) and is
// `width` wide; narrower than 708 units they move into an "Actions" menu.
void draw_netplay_footer(LauncherModel* m, const LauncherTheme* theme, float left, float top, float width);
