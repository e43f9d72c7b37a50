// The lobby's seat tables: the players' seats (one table, or one per console
// in a two-console lobby) and the spectator table. A row shows a seat and its
// member: name and country, status, latency and a kick button; P2's row of a
// PlayStation lobby adds the memory-card icon. Rows are dragged onto rows to
// move members: the host moves anyone, a guest asks for an empty seat or asks
// the occupant to swap. The tables never change seats themselves; they ask
// the provider and redraw from the next snapshot. Refusals go to the status
// line.
#pragma once
#include <cstddef>

#include "launcher/platform/window/launcher_theme.h"
#include "launcher/ui/netplay/lobby_page.h"

// The drag payload: the seat number of the dragged row as one 32-bit int.
constexpr const char kLobbySeatPayload[] = "NETPLAY_MEMBER_SLOT";

// One table's rows: the snapshot's seats or its spectator slots.
struct LobbySeatGroup {
  const RecompLauncherCNetplayMember* members;
  const bool* occupied;
  int count;
  int base;  // seat number of row 0
  bool spectator;
  const char* prefix;  // "P" or "S"
};
LobbySeatGroup lobby_player_group(const LobbySnapshot& s);
// False when the room has no spectator slots.
bool lobby_spectator_group(const LobbySnapshot& s, LobbySeatGroup* out);

// A row's label, "P1" or "S2".
void lobby_row_label(const LobbySeatGroup& g, int row, char (&out)[16]);
bool lobby_row_draggable(const LauncherModel* m, const LobbySnapshot& s, const LobbySeatGroup& g, int row);

enum LobbyTone { kLobbyToneDim, kLobbyToneOk, kLobbyToneError, kLobbyToneText };
struct LobbyRowStatus {
  const char* text;
  LobbyTone tone;
  char tooltip[320];  // "" for none
};
LobbyRowStatus lobby_row_status(const LauncherModel* m, const LobbySnapshot& s, const LobbySeatGroup& g, int row);
// "—" (dim) for an empty row, the local player or no measurement.
void lobby_row_latency(const LobbySeatGroup& g, int row, char (&out)[24], bool* dim);

struct LobbyKickCell {
  bool enabled;
  const char* tooltip;  // "Kick player" when enabled
};
LobbyKickCell lobby_kick_cell(const LauncherModel* m, const LobbySnapshot& s, const LobbySeatGroup& g, int row);

// A row dragged from seat `from` dropped on `row` of `target`.
void lobby_seat_drop(LauncherModel* m, const LobbySnapshot& s, int from, const LobbySeatGroup& target, int row);

// P2's memory-card icon (PlayStation lobbies, seat 1).
struct LobbyCardIcon {
  bool card_in;    // P2 brings the card and the host lets them
  bool clickable;
  bool refused;    // the host turned guest cards off
  char tooltip[400];
};
bool lobby_card_icon_shown(const LauncherModel* m, const LobbySeatGroup& g, int row);
LobbyCardIcon lobby_card_icon(const LauncherModel* m, const LobbySnapshot& s, const RecompLauncherCNetplayMember& p2);
void lobby_card_icon_click(LauncherModel* m, const RecompLauncherCNetplayMember& p2, const LobbyCardIcon& icon);

// One table of rows first .. end - 1 of the group, under `id`; a non-empty
// title heads it.
void draw_lobby_seats(LauncherModel* m, const LauncherTheme* theme, const LobbySnapshot& s, const char* id,
                      const char* title, const LobbySeatGroup& g, int first, int end);

// The colour a tone is drawn in.
LauncherColor lobby_tone_colour(LobbyTone tone);
