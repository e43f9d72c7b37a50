/*
 * Draws the lobby's seat tables and turns drags, kicks and memory-card clicks into provider calls.
 * draw_lobby_seats walks the rows of a LobbySeatGroup, a view into the frame's LobbySnapshot, and
 * draw_row asks the lobby_row_*, lobby_card_* and lobby_kick_cell functions what to show, which
 * keeps those decisions apart from the drawing. A drag carries a seat number from one row's handle
 * to the row it is dropped on, where lobby_seat_drop picks a direct move, a move request or a swap
 * request. The snapshot is only read here; a refused move or swap leaves its message in
 * m->np.status.
 */
#include "launcher/ui/netplay/lobby_seats.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/emoji_display.h"
#include "launcher/ui/netplay/lobby_mods.h"
#include "launcher/ui/netplay/netplay_chat.h"
#include "launcher/ui/netplay/netplay_moderation.h"
#include "launcher/ui/netplay/netplay_pages.h"
#include "launcher/ui/shell/panel_drawing.h"

namespace {

// Also the height of the drop area and the drag handle; cell contents are centred against it.
constexpr float kRowH = 42.f;
constexpr float kKickSize = 34.f;
constexpr const char kBoot[] = "\xF0\x9F\xA5\xBE";  // U+1F97E
// The theme has no error colour; status errors take the red of "Leave Lobby".
constexpr LauncherColor kErrorRed = {0.84f, 0.28f, 0.32f, 1.f};

// A model with no profile, or a profile with no key, counts as not PlayStation.
bool profile_is_psx(const LauncherModel* m) {
  return m->profile && m->profile->key && strcmp(m->profile->key, "psx") == 0;
}

// The upper bound is exclusive: with base 4 and count 2, seats 4 and 5 are in and 6 is not.
bool in_range(const LobbySeatGroup& g, int seat) { return seat >= g.base && seat < g.base + g.count; }

// Returns untranslated text; draw_row and draw_kick translate it when they draw.
const char* empty_row_text(const LobbySeatGroup& g) { return g.spectator ? "Open seat" : "Open slot"; }

// The shared lookup from a row to its member: null for a row outside the group as well as for an
// empty one. The bounds test comes first so that occupied is not read out of range.
const RecompLauncherCNetplayMember* member_at(const LobbySeatGroup& g, int row) {
  return row >= 0 && row < g.count && g.occupied[row] ? &g.members[row] : nullptr;
}

// The arguments go in as a string and then an int, so a format, translated ones included, has to
// use %s before %d. A format without %d ignores b, and text longer than the status buffer is cut.
void set_status(LauncherModel* m, const char* format, const char* a, int b = 0) {
  snprintf(m->np.status, sizeof m->np.status, launcher_i18n_text(format), a, b);
}

// The move request: an empty seat asked of the host.
void request_move(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t, const LobbySeatGroup& g, int row) {
  const int seat = g.base + row;
  // A provider without the call and a nonzero result end in the same message. The provider gets
  // the seat number, while the player reads a label that counts from 1: row 2 of the players is
  // seat 2 and shows as P3.
  if (!t->seat_request_move || t->seat_request_move(t->user_data, seat) != 0)
    set_status(m, "Could not move to %s%d (seat refused by the host).", g.prefix, row + 1);
}

// The swap request: the occupant is asked to swap seats.
void request_swap(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t, const LobbySeatGroup& g, int row) {
  if (!t->seat_request_swap) {
    set_status(m, "%s%d is taken.", g.prefix, row + 1);
    return;
  }
  const RecompLauncherCNetplayMember* occupant = member_at(g, row);
  if (t->seat_request_swap(t->user_data, g.base + row) != 0)
    set_status(m, "Could not ask %s to swap seats.", occupant ? occupant->name : "");
}

// Occupancy comes from this frame's snapshot: an occupied row leads to a swap request, an empty
// one to a move request.
void request_target(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t, const LobbySeatGroup& g, int row) {
  if (member_at(g, row))
    request_swap(m, t, g, row);
  else
    request_move(m, t, g, row);
}

void draw_handle(ImVec2 at, bool active) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 colour = ui_col(active ? g_th.text : g_th.text_dim);
  // 14 is half the 28-pixel width of the handle button in draw_row. In a 42-pixel row the three
  // lines fall 16, 21 and 26 pixels below the top.
  const float cx = at.x + 14.f, cy = at.y + kRowH * 0.5f;
  for (int i = -1; i <= 1; i++) draw->AddLine(ImVec2(cx - 6.f, cy + i * 5.f), ImVec2(cx + 6.f, cy + i * 5.f), colour, 1.5f);
}

// Works from the row's top, not the current cursor, so the text of different columns lines up:
// with a 16-pixel line height it starts 13 pixels down.
void centre_in_row(float top) { ImGui::SetCursorPosY(top + (kRowH - ImGui::GetTextLineHeight()) * 0.5f); }

void draw_card_icon(LauncherModel* m, const LobbySnapshot& s, const RecompLauncherCNetplayMember& p2) {
  const LobbyCardIcon icon = lobby_card_icon(m, s, p2);
  const ImVec2 size(26.f, 18.f);
  // The invisible button supplies the hit area and the layout space, and the card is painted over
  // it. Hover, click and rectangle are read straight after it because ImGui reports them for the
  // last item.
  ImGui::InvisibleButton("##p2_memcard", size);
  const bool hovered = ImGui::IsItemHovered();
  const bool clicked = ImGui::IsItemClicked();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float rounding = size.y * 0.18f;
  ImU32 outline;
  // Three looks: filled with an accent outline when the card is in, a dim outline when P2 has a
  // card or could bring one but for the host's refusal, and the plain border colour otherwise. The
  // dim outline brightens under the mouse only when a click would do something.
  if (icon.card_in) {
    draw->AddRectFilled(a, b, ui_col(g_th.accent, hovered ? 0.55f : 0.35f), rounding);
    outline = ui_col(g_th.accent);
  } else if ((p2.memcard_capable && p2.memcard_present) || (icon.refused && p2.memcard_capable)) {
    outline = ui_col(icon.clickable && hovered ? g_th.text : g_th.text_dim);
  } else {
    outline = ui_col(g_th.border);
  }
  draw->AddRect(a, b, outline, rounding, 0, 1.f);
  // Two contact strips along the card's lower edge.
  draw->AddRectFilled(ImVec2(a.x + 5.f, b.y - 7.f), ImVec2(a.x + 11.f, b.y - 3.f), outline);
  draw->AddRectFilled(ImVec2(a.x + 14.f, b.y - 7.f), ImVec2(a.x + 20.f, b.y - 3.f), outline);
  if (hovered) {
    if (icon.clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", icon.tooltip);
  }
  if (clicked && icon.clickable) lobby_card_icon_click(m, p2, icon);
}

void draw_kick(LauncherModel* m, const LobbySnapshot& s, const LobbySeatGroup& g, int row) {
  const LobbyKickCell cell = lobby_kick_cell(m, s, g, row);
  char glyph[16];
  emoji_display(kBoot, glyph, sizeof glyph);
  const ImVec2 size(kKickSize, kKickSize);
  // Taken before the button is submitted, since that moves the cursor; the border and the glyph
  // are placed from it.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  bool pressed = false;
  if (cell.enabled) {
    pressed = ImGui::Button("##kick", size);
  } else {
    ImGui::BeginDisabled();
    // An invisible button draws nothing, so the border is added by hand. It still has to be an
    // item, or the tooltip below would have nothing to hover.
    ImGui::InvisibleButton("##kick", size);
    ImGui::EndDisabled();
    ImGui::GetWindowDrawList()->AddRect(at, ImVec2(at.x + size.x, at.y + size.y), ui_col(g_th.border),
                                        g_th.radius_s);
  }
  const ImVec2 text = ImGui::CalcTextSize(glyph);
  const ImU32 colour = cell.enabled ? ui_col(g_th.text) : ImGui::GetColorU32(ImGuiCol_TextDisabled);
  ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + (size.x - text.x) * 0.5f, at.y + (size.y - text.y) * 0.5f), colour,
                                      glyph);
  // Without this flag ImGui reports a disabled item as not hovered, and the reason for a blocked
  // kick would not show. The draw-list calls above add no items, so this still asks about the
  // button.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", launcher_i18n_text(cell.tooltip));
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (pressed && t && t->member_kick) t->member_kick(t->user_data, g.base + row);
}

// Fills the six columns that draw_lobby_seats sets up, by index. The drop area goes in first and
// the handle, card icon and kick button are laid over it; top is kept from the first cell to place
// the contents of the later ones.
void draw_row(LauncherModel* m, const LauncherTheme* theme, const LobbySnapshot& s, const LobbySeatGroup& g, int row) {
  const RecompLauncherCNetplayMember* p = member_at(g, row);
  char label[16];
  lobby_row_label(g, row, label);
  ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowH);
  // The widget ids below are the same in each row, so the row index keeps them apart.
  ImGui::PushID(row);
  ImGui::TableSetColumnIndex(0);
  const float top = ImGui::GetCursorPosY(), left = ImGui::GetCursorPosX();

  // The whole row takes drops; it does not light up under the mouse.
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImVec4(0, 0, 0, 0));
  // AllowOverlap lets widgets submitted later on top of this one take the mouse; without it the
  // row-wide item would compete with the handle and the kick button. The return value is dropped
  // because clicking a row does nothing.
  ImGui::Selectable("##member_row_drop", false,
                    ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap, ImVec2(0, kRowH));
  ImGui::PopStyleColor(2);
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kLobbySeatPayload)) {
      int from = 0;
      // A payload of another size is ignored, so the copy into from cannot run past it.
      if (payload->DataSize == (int)sizeof from) {
        memcpy(&from, payload->Data, sizeof from);
        lobby_seat_drop(m, s, from, g, row);
      }
    }
    ImGui::EndDragDropTarget();
  }

  // Goes back to the row's corner so that the handle covers the start of the drop area instead of
  // landing after it.
  ImGui::SetCursorPos(ImVec2(left, top));
  const bool draggable = lobby_row_draggable(m, s, g, row);
  const ImVec2 handle_at = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##member_drag_handle", ImVec2(28.f, kRowH));
  if (draggable && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  draw_handle(handle_at, draggable);
  // lobby_row_draggable is false for an empty row, so p is not null inside this block. ImGui
  // copies the payload, which is why a local seat variable will do.
  if (draggable && ImGui::BeginDragDropSource(ImGuiDragDropFlags_None)) {
    const int seat = g.base + row;
    ImGui::SetDragDropPayload(kLobbySeatPayload, &seat, sizeof seat);
    const char* role = p->is_host ? "Host" : g.spectator ? "Watching" : "Connected";
    char preview[128];
    snprintf(preview, sizeof preview, "%s  %s  %s", label, p->name, launcher_i18n_text(role));
    np_emoji_text(g_th.text, preview, sizeof preview);
    ImGui::EndDragDropSource();
  }

  ImGui::TableSetColumnIndex(1);
  centre_in_row(top);
  ImGui::TextUnformatted(label);

  ImGui::TableSetColumnIndex(2);
  centre_in_row(top);
  if (!p) {
    np_text(g_th.text_dim, launcher_i18n_text(empty_row_text(g)));
  } else {
    np_draw_country_flag(theme, p->country);
    centre_in_row(top);
    np_emoji_text(g_th.text, p->name, sizeof p->name + 32);
    if (!p->is_local) np_player_menu(m, theme, p->account_key, p->name, nullptr);
  }
  // lobby_card_icon_shown does not look at occupancy, so an empty P2 row can pass it; the test on
  // p guards the dereference below.
  if (lobby_card_icon_shown(m, g, row) && p) {
    ImGui::SameLine(0, 10);
    ImGui::SetCursorPosY(top + (kRowH - 18.f) * 0.5f);
    draw_card_icon(m, s, *p);
  }

  ImGui::TableSetColumnIndex(3);
  centre_in_row(top);
  // The status text arrives untranslated and is translated below; the tooltip is already
  // translated.
  const LobbyRowStatus status = lobby_row_status(m, s, g, row);
  np_text(lobby_tone_colour(status.tone), launcher_i18n_text(status.text));
  if (status.tooltip[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", status.tooltip);

  ImGui::TableSetColumnIndex(4);
  centre_in_row(top);
  char latency[24];
  bool dim = false;
  lobby_row_latency(g, row, latency, &dim);
  if (dim)
    np_text(g_th.text_dim, latency);
  else
    ImGui::TextUnformatted(latency);

  ImGui::TableSetColumnIndex(5);
  ImGui::SetCursorPosY(top + (kRowH - kKickSize) * 0.5f);
  draw_kick(m, s, g, row);
  ImGui::PopID();
}

}  // namespace

// The group points into s and owns nothing, so it must not outlive the snapshot. Player seats
// count from 0, so row and seat number are equal here.
LobbySeatGroup lobby_player_group(const LobbySnapshot& s) {
  return LobbySeatGroup{s.seats, s.seat_occupied, s.room_size, 0, false, "P"};
}

bool lobby_spectator_group(const LobbySnapshot& s, LobbySeatGroup* out) {
  // out is left untouched when there are no spectator slots.
  if (s.spectator_capacity <= 0) return false;
  *out = LobbySeatGroup{s.spectators, s.spectator_occupied, s.spectator_capacity, s.spectator_base, true, "S"};
  return true;
}

void lobby_row_label(const LobbySeatGroup& g, int row, char (&out)[16]) {
  snprintf(out, sizeof out, "%s%d", g.prefix, row + 1);
}

// A host may drag any member when the provider can move members. Anyone else, and a host without
// that call, may drag only their own row, and only if a move or swap request exists.
bool lobby_row_draggable(const LauncherModel* m, const LobbySnapshot& s, const LobbySeatGroup& g, int row) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  const RecompLauncherCNetplayMember* p = member_at(g, row);
  if (!t || !p) return false;
  if (s.is_host && t->member_move) return true;
  return p->is_local && (t->seat_request_move || t->seat_request_swap);
}

// Picks one status by priority: empty, host, spectator, missing mods, missing files, not ready,
// connected. A host in the spectator table therefore reads Host, and a player short of both mods
// and files reads Needs mods. The missing counts are ignored until the member has reported them.
LobbyRowStatus lobby_row_status(const LauncherModel* m, const LobbySnapshot&, const LobbySeatGroup& g, int row) {
  LobbyRowStatus r{};
  const RecompLauncherCNetplayMember* p = member_at(g, row);
  if (!p) {
    r.text = "Waiting";
    r.tone = kLobbyToneDim;
    return r;
  }
  const bool lacks_mods = p->mods_reported && p->missing_mods > 0;
  const bool lacks_files = p->mods_reported && p->missing_files > 0;
  if (p->is_host) {
    r = {"Host", kLobbyToneOk, {}};
  } else if (g.spectator) {
    r = {"Watching", kLobbyToneDim, {}};
  } else if (lacks_mods) {
    r = {"Needs mods", kLobbyToneError, {}};
  } else if (lacks_files) {
    r = {"Needs files", kLobbyToneError, {}};
  } else if (!p->ready) {
    r = {"Not ready", kLobbyToneError, {}};
  } else {
    r = {"Connected", kLobbyToneOk, {}};
  }
  // The tooltip is chosen separately from the status. A host in the spectator table reads Host but
  // gets the spectator hint, and a Needs mods row falls through to the BIOS line if a BIOS was
  // reported.
  if (!p->is_host && !g.spectator && !p->ready && !lacks_mods && !lacks_files) {
    snprintf(r.tooltip, sizeof r.tooltip, "%s", launcher_i18n_text("Has not selected their copy of the game yet."));
  } else if (strcmp(r.text, "Needs files") == 0) {
    // The comparison above works in any language because r.text still holds the untranslated key.
    snprintf(r.tooltip, sizeof r.tooltip, launcher_i18n_text("Has to select: %s"),
             lobby_files_labels(m, p->needed_files).c_str());
  } else if (g.spectator) {
    snprintf(r.tooltip, sizeof r.tooltip, "%s",
             launcher_i18n_text("Runs the match in sync. Its controllers do not reach the game."));
  } else if (p->bios_reported) {
    snprintf(r.tooltip, sizeof r.tooltip, launcher_i18n_text("BIOS: %s%s"),
             p->host_uses_openbios ? "OpenBIOS" : "SCPH-1001",
             p->has_retail_bios ? "" : launcher_i18n_text(" (no SCPH dump)"));
  }
  return r;
}

// Only a negative latency counts as unmeasured, so a value of 0 prints as "0 ms".
void lobby_row_latency(const LobbySeatGroup& g, int row, char (&out)[24], bool* dim) {
  const RecompLauncherCNetplayMember* p = member_at(g, row);
  *dim = !p || p->is_local || p->latency_ms < 0;
  if (*dim)
    snprintf(out, sizeof out, "—");
  else
    snprintf(out, sizeof out, "%d ms", p->latency_ms);
}

// Returns the first reason that blocks a kick, so a guest reads the host-only text even on an
// empty row. An enabled cell implies a host viewer, an occupied row and a provider that can kick.
LobbyKickCell lobby_kick_cell(const LauncherModel* m, const LobbySnapshot& s, const LobbySeatGroup& g, int row) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  const RecompLauncherCNetplayMember* p = member_at(g, row);
  if (!s.is_host) return {false, "Only the host can kick"};
  if (!p) return {false, empty_row_text(g)};
  if (p->is_host) return {false, "Cannot kick the host"};
  if (!t || !t->member_kick) return {false, "Kick unavailable"};
  return {true, "Kick player"};
}

// Decides in two stages. A host with a move call moves other members at once, and their own row
// too if a spectator slot is involved and the room allows it. What remains is the local player's
// own drag, which becomes a move or swap request; a drag of anyone else ends without a call.
void lobby_seat_drop(LauncherModel* m, const LobbySnapshot& s, int from, const LobbySeatGroup& target, int row) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  const int to = target.base + row;
  if (!t || from == to) return;
  // The source row: the first group whose seat range holds it.
  const LobbySeatGroup players = lobby_player_group(s);
  LobbySeatGroup watchers{};
  const bool has_watchers = lobby_spectator_group(s, &watchers);
  const LobbySeatGroup* source = in_range(players, from) ? &players
                                 : has_watchers && in_range(watchers, from) ? &watchers
                                                                           : nullptr;
  // The lobby can change during a drag. A seat that has left the ranges, or that nobody holds any
  // more, ends the drop.
  if (!source) return;
  const RecompLauncherCNetplayMember* src = member_at(*source, from - source->base);
  if (!src) return;
  // True when either end is a spectator slot, so a drag from S1 to S2 counts as well.
  const bool crossing = source->spectator || target.spectator;
  const bool self = src->is_local != 0;

  // Whether the room runs with the host in the spectator table: asked once.
  int allows = -1;
  // -1 means not asked yet. A provider without the call counts as a no.
  auto room_allows = [&] {
    if (allows < 0) allows = t->host_spectate_allowed && t->host_spectate_allowed(t->user_data) ? 1 : 0;
    return allows == 1;
  };

  if (s.is_host && t->member_move) {
    // A host's own drag from P1 to P3 is not direct and goes on to the requests below; P1 to S1 is
    // direct only if the room allows it.
    const bool direct = !self || (crossing && room_allows());
    if (direct) {
      if (t->member_move(t->user_data, from, to) != 0) {
        char where[16];
        snprintf(where, sizeof where, "%s%d", target.prefix, row + 1);
        snprintf(m->np.status, sizeof m->np.status, launcher_i18n_text("Could not move %s to %s."), src->name, where);
      }
      return;
    }
  }

  if (!self) return;
  const RecompLauncherCNetplayMember* occupant = member_at(target, row);
  if (crossing) {
    const bool host_to_watchers = s.is_host && target.spectator;
    // A spectator who swaps with the seated host would put the host in the spectator table, so
    // this needs the same permission as the host moving there.
    const bool guest_onto_host = !s.is_host && source->spectator && !target.spectator && occupant && occupant->is_host;
    if (host_to_watchers || guest_onto_host) {
      if (!room_allows()) {
        np_put(m->np.status, launcher_i18n_text("This room cannot run the match with the host in the spectator table."));
        return;
      }
      request_target(m, t, target, row);
    } else if (s.is_host || !occupant) {
      // Also reached by a host returning from the spectator table, whom a no from the room does
      // not stop.
      request_target(m, t, target, row);
    } else {
      request_swap(m, t, target, row);
    }
    return;
  }
  if (occupant) {
    if (t->seat_request_swap) request_swap(m, t, target, row);
  } else {
    request_move(m, t, target, row);
  }
}

// Tests the seat number, where 1 is the second player. Without the share call P2 could not offer a
// card, so no icon is shown.
bool lobby_card_icon_shown(const LauncherModel* m, const LobbySeatGroup& g, int row) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  return t && !g.spectator && g.base + row == 1 && t->memcard_share_set && profile_is_psx(m);
}

LobbyCardIcon lobby_card_icon(const LauncherModel* m, const LobbySnapshot& s, const RecompLauncherCNetplayMember& p2) {
  LobbyCardIcon icon{};
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  // Guest cards count as allowed unless the provider can answer and says no.
  const bool allowed = !t || !t->memcard_share_get || t->memcard_share_get(t->user_data) != 0;
  const bool capable = p2.memcard_capable != 0, present = p2.memcard_present != 0, offered = p2.memcard_offered != 0;
  const bool local = p2.is_local != 0;
  icon.refused = !allowed;
  icon.card_in = capable && present && offered && allowed;
  // P2 may click whenever they have a card to offer or withdraw. The host may click only to turn
  // off a card that is in or to lift a refusal; a card P2 has not offered is out of the host's
  // reach.
  icon.clickable = (local && capable && present) || (s.is_host && (icon.card_in || icon.refused));
  char* tip = icon.tooltip;
  const size_t size = sizeof icon.tooltip;
  if (icon.card_in) {
    snprintf(tip, size,
             launcher_i18n_text("P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for "
                                "everyone this match. The host's slot-2 card is not used.%s"),
             p2.name, icon.clickable ? launcher_i18n_text("\nClick to turn it off.") : "");
  } else if (icon.refused && capable) {
    // Refusal is tested before a missing card, so while guest cards are off this text shows even
    // if P2's slot 1 is empty.
    snprintf(tip, size,
             launcher_i18n_text("Guest memory cards are turned off by the host — the match uses the\nhost's slot "
                                "choices only.%s"),
             s.is_host ? launcher_i18n_text("\nClick to allow P2's card.") : "");
  } else if (!capable) {
    snprintf(tip, size, launcher_i18n_text("%s's launcher cannot bring a memory card (older build)."), p2.name);
  } else if (!present) {
    if (local)
      snprintf(tip, size, "%s",
               launcher_i18n_text("No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to "
                                  "the match."));
    else
      snprintf(tip, size, launcher_i18n_text("%s has no slot-1 memory card to bring."), p2.name);
  } else if (local) {
    snprintf(tip, size, "%s",
             launcher_i18n_text("Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match "
                                "(needed for games like Yu-Gi-Oh! where each\nplayer duels from their own card). Click "
                                "to turn it on."));
  } else {
    snprintf(tip, size, launcher_i18n_text("%s has a memory card but has not offered it. Only %s can turn\nthat on."),
             p2.name, p2.name);
  }
  return icon;
}

// A clickable icon for a P2 who is not local means the viewer is the host. The host's click
// changes the permission: 0 when the card is in, 1 when it was refused. P2's own click flips their
// offer and reports whether the slot-1 card is usable.
void lobby_card_icon_click(LauncherModel* m, const RecompLauncherCNetplayMember& p2, const LobbyCardIcon& icon) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t || !icon.clickable) return;
  if (!p2.is_local) {
    if (t->memcard_allow_p2_set) t->memcard_allow_p2_set(t->user_data, icon.card_in ? 0 : 1);
  } else if (t->memcard_share_set) {
    t->memcard_share_set(t->user_data, lobby_slot1_card_usable(m) ? 1 : 0, p2.memcard_offered ? 0 : 1);
  }
}

LauncherColor lobby_tone_colour(LobbyTone tone) {
  switch (tone) {
    case kLobbyToneDim: return g_th.text_dim;
    case kLobbyToneOk: return g_th.ok;
    case kLobbyToneError: return kErrorRed;
    case kLobbyToneText: break;
  }
  return g_th.text;
}

void draw_lobby_seats(LauncherModel* m, const LauncherTheme* theme, const LobbySnapshot& s, const char* id,
                      const char* title, const LobbySeatGroup& g, int first, int end) {
  if (title && title[0]) np_text(g_th.text_dim, title);
  // ImGui wants EndTable only after a BeginTable that returned true, hence the early return.
  if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
  ImGui::TableSetupColumn(launcher_i18n_text("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
  ImGui::TableSetupColumn(launcher_i18n_text(g.spectator ? "Spectator" : "Player"), ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn(launcher_i18n_text("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
  ImGui::TableSetupColumn(launcher_i18n_text("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
  ImGui::TableSetupColumn(launcher_i18n_text("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
  ImGui::TableHeadersRow();
  // Rows keep their index in the group, so a table that starts at row 4 begins with P5. With
  // room_size 6, the range 4 to 8 draws P5 and P6 and stops.
  for (int row = first; row < end && row < g.count; row++) draw_row(m, theme, s, g, row);
  ImGui::EndTable();
}
