/*
 * Draws the netplay lobby and its footer, and holds the rules behind them. In each frame
 * draw_lobby polls the netplay provider, reports the local player's readiness and gathers the
 * members into a LobbySnapshot, which the seat column, dialogs and footer read. The rules for
 * starting, automatic delay, seat swaps, BIOS and memory cards are functions without drawing that
 * take the model or the snapshot. Statics keep what has to last between frames, such as dismissed
 * dialogs and the time for declining swaps, and lobby_page_reset clears them for the next lobby.
 */
#include "launcher/ui/netplay/lobby_page.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/media/launcher_model_media.h"
#include "launcher/model/launcher_model_netplay.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/file_browser.h"
#include "launcher/ui/netplay/lobby_mods.h"
#include "launcher/ui/shell/pickers.h"
#include "launcher/ui/netplay/lobby_seats.h"
#include "launcher/ui/netplay/netplay_chat.h"
#include "launcher/ui/netplay/netplay_mode_page.h"
#include "launcher/ui/netplay/netplay_pages.h"
#include "launcher/ui/shell/panel_drawing.h"

// Set once the match settings have been read from the provider. For the host it stops further
// reads, until the settings are opened again or the page is reset.
bool g_lobby_settings_synced = false;

namespace {

// The page clock's time up to which swap requests are declined without asking; 0 means no such
// period.
double s_swap_decline_until = 0;
bool s_lobby_rom_dismissed = false;
// "Swap seats?": the request on show.
bool s_swap_open = false;
char s_swap_name[64];
int s_swap_seat = -1;
// The snapshot the page built this frame, for the footer drawn after it.
LobbySnapshot s_frame;
// True only from the moment draw_lobby has filled the snapshot until the footer uses it.
bool s_frame_ready = false;

constexpr float kDialogW = 520.f;
constexpr float kFooterH = 46.f;
constexpr double kDeclineSeconds = 30.0;
constexpr const char kSaveStateNote[] =
    "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";

// The profile and its key may both be missing; such a game does not count as PSX.
bool profile_is_psx(const LauncherModel* m) {
  return m->profile && m->profile->key && strcmp(m->profile->key, "psx") == 0;
}

// A file is set as the game but its check refused it.
bool lobby_rom_check_refused(const LauncherModel* m) {
  if (!m->rom.set || !m->rom.display_name[0]) return false;
  // A disc game is judged by its disc verdict alone; the hashes below apply to other games.
  if (m->profile && m->profile->disc_based) return m->disc.info.verdict == 3;
  const RecompLauncherCGameDesc& d = m->info.desc;
  // Without an expected hash there is nothing to compare with, so an unverified file is not called
  // refused.
  const bool expects = d.has_expected_crc32 || d.expected_sha256_count || d.expected_sha1_count;
  return expects && !launcher_model_rom_verified(m);
}

bool in_lobby(const LauncherModel* m, const RecompLauncherCNetplayCallbacks* t) {
  // A provider that cannot tell is replaced by the model: a join target then stands for being in a
  // lobby.
  return t->in_lobby ? t->in_lobby(t->user_data) != 0 : m->np.has_join_target;
}

// Appends `text` to a list joined by ", ", cut at the field's end.
template <size_t N>
void append_listed(char (&list)[N], const char* text) {
  // The list is terminated, so at most N - 1 bytes are used and the size passed on is at least 1.
  // A full list therefore stays as it is and keeps its terminator.
  const size_t used = strlen(list);
  snprintf(list + used, N - used, "%s%s", used ? ", " : "", text);
}

void terminate_member(RecompLauncherCNetplayMember& p) {
  np_terminate(p.name);
  np_terminate(p.account_key);
  np_terminate(p.country);
  np_terminate(p.needed_files);
}

// A wrapped tooltip on the last item, also while it is disabled.
void tooltip_on_hover(const char* text, float wrap = 0.f) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  // A width given by the caller counts from the cursor; without one the text wraps at 30 times the
  // font size.
  ImGui::PushTextWrapPos(wrap > 0.f ? ImGui::GetCursorPosX() + wrap : ImGui::GetFontSize() * 30.f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void help_marker(const char* id, const char* text) {
  ImGui::SameLine();
  // The button's press is ignored: it is there only as something to hover.
  ImGui::SmallButton(id);
  tooltip_on_hover(text);
}

}  // namespace

// Each static that affects a later lobby has to be cleared here, or the next one would inherit a
// decline period or a dismissed dialog. The old snapshot may stay, because with its flag cleared
// the footer builds a new one.
void lobby_page_reset() {
  g_lobby_settings_synced = false;
  s_swap_decline_until = 0;
  s_lobby_rom_dismissed = false;
  s_swap_open = false;
  s_swap_name[0] = 0;
  s_swap_seat = -1;
  s_frame_ready = false;
  lobby_mods_reset();
}

// --- Snapshot ---

void np_lobby_snapshot(LauncherModel* m, LobbySnapshot* out) {
  *out = LobbySnapshot{};
  LobbySnapshot& s = *out;
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  // Without a netplay provider the snapshot keeps its defaults, so callers need no check of their
  // own.
  if (!t) return;
  void* u = t->user_data;
  s.is_host = t->is_host && t->is_host(u);
  const int count = t->member_count ? t->member_count(u) : 0;

  // The room size has three sources in turn: the provider's if above 1, the size remembered in the
  // model, and the model's maximum for this kind of room. A usable size from the provider is
  // remembered, so the table keeps its rows if the provider later reports none.
  int room = t->room_size_get ? t->room_size_get(u) : 0;
  if (room > 1) {
    m->np.room_size = room;
  } else {
    room = m->np.room_size;
    if (room <= 0) room = launcher_model_netplay_room_max_players(m, m->np.has_join_target ? 1 : 0);
  }
  // Kept between 2 and the length of the seat arrays, which the loops below index up to this size.
  // A room of 0 becomes 2.
  s.room_size = room < 3 ? 2 : std::min(room, kLobbySeats);

  if (t->spectators_enabled && t->spectators_enabled(u)) {
    // Clamped to the length of the spectator arrays, and 0 if the provider does not say.
    s.spectator_capacity = std::clamp(t->spectator_capacity ? t->spectator_capacity(u) : 0, 0, kLobbySpectatorSlots);
    s.spectator_base = t->spectator_seat_base ? t->spectator_seat_base(u, 0) : 0;
    // Seat 0 belongs to a player, so a base of 0 or below could not tell spectators from players;
    // the spectator table is dropped instead.
    if (s.spectator_base <= 0) s.spectator_capacity = 0;
  }

  for (int i = 0; i < count && t->member_get; i++) {
    RecompLauncherCNetplayMember p{};
    if (!t->member_get(u, (unsigned)i, &p)) continue;
    terminate_member(p);
    if (p.spectator) {
      // Spectator seats count on from the base: with base 8, seat 9 is slot 1. One outside the
      // table is skipped, since the slot indexes an array.
      const int slot = p.seat - s.spectator_base;
      if (slot < 0 || slot >= s.spectator_capacity) continue;
      s.spectators[slot] = p;
      // A seat counts as taken only when its member has a name; a nameless entry is stored but its
      // seat is drawn and counted as free.
      s.spectator_occupied[slot] = p.name[0] != 0;
    } else if (p.seat >= 0 && p.seat < kLobbySeats) {
      s.seats[p.seat] = p;
      s.seat_occupied[p.seat] = p.name[0] != 0;
    }
  }

  // Only player seats are counted from here on, so a spectator who lacks something does not hold
  // up PLAY.
  for (int seat = 0; seat < s.room_size; seat++) {
    if (!s.seat_occupied[seat]) continue;
    s.seated++;
    const RecompLauncherCNetplayMember& p = s.seats[seat];
    // The host is counted as seated but not as someone to wait for; what this computer lacks is
    // gathered separately below.
    if (p.is_host) continue;
    // Files matter only once the member has reported their mods and has them all; before that,
    // missing mods count as not ready. The local player is left out because their files are
    // counted in local_missing.
    if (!p.is_local && p.mods_reported && p.missing_mods <= 0 && p.missing_files > 0) {
      s.missing_files++;
      const size_t used = strlen(s.missing_files_text);
      snprintf(s.missing_files_text + used, sizeof s.missing_files_text - used, "%s%s (%s)", used ? ", " : "",
               p.name, lobby_files_labels(m, p.needed_files).c_str());
    }
    // A count of missing mods is believed only after the member reported it; until then the ready
    // flag alone decides.
    if (!p.ready || (p.mods_reported && p.missing_mods > 0)) {
      s.not_ready++;
      append_listed(s.not_ready_names, p.name);
    }
  }

  // Looks at this computer's own files, so it is filled for the host as well as for a guest.
  const std::vector<LobbyMissingFile> local = lobby_local_missing_files(m, t);
  s.local_missing = (int)local.size();
  for (const LobbyMissingFile& f : local) append_listed(s.local_missing_names, f.resource.label);
  s.needs_rom = !launcher_model_can_launch(m);
  // Two linked consoles need more than 3 seats. The lobby's own kind decides if the provider can
  // tell it; otherwise the availability of link lobbies does.
  if (s.room_size > 3) {
    if (t->lobby_kind_get)
      s.two_console = t->lobby_kind_get(u) == 1;
    else if (t->link_lobby_available)
      s.two_console = t->link_lobby_available(u) != 0;
  }
}

// --- Footer decisions ---

const char* lobby_play_blocked_reason(const LobbySnapshot& s) {
  // The first reason that holds is the one shown: first an opponent, then what this player can
  // settle, then what others still lack. The texts are untranslated, and null means that PLAY is
  // allowed.
  if (s.seated < 2) return "Waiting for another player to join";
  if (s.needs_rom) return "Select your copy of the game first";
  if (s.local_missing > 0) return "Select the files this lobby's mods need first";
  if (s.not_ready > 0) return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
  if (s.missing_files > 0) return "Waiting for every player to select the files this lobby's mods need";
  return nullptr;
}

// Turns the highest latency into frames of input delay. Without rollback it counts started steps
// of 33 ms, at most 17, and adds 3: 100 ms gives (100 + 32) / 33 = 4, so 7 frames, and the largest
// result is 20. An unknown latency of 0 gives 4, the same as the shortest real one.
int lobby_auto_input_delay(int latency_ms, bool rollback) {
  if (!rollback) {
    if (latency_ms <= 0) return 4;
    return std::min(17, (latency_ms + 32) / 33) + 3;
  }
  // Each limit belongs to the next step: 49 ms gives 4 frames and 50 ms gives 5.
  if (latency_ms < 50) return 4;
  if (latency_ms < 80) return 5;
  if (latency_ms < 120) return 7;
  if (latency_ms < 160) return 8;
  if (latency_ms < 200) return 9;
  return 10;
}

// Four frames more than the delay, within 6 to 16: a delay of 4 gives 8, and from 12 on the result
// stays at 16.
int lobby_auto_prediction(int delay) { return std::min(16, std::max(2, delay) + 4); }

// Takes the largest latency among the other members, spectators included. It is 0 when nobody else
// is there or none is known, which leads to the smallest automatic delay.
int lobby_highest_latency(const LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t || !t->member_count || !t->member_get) return 0;
  int highest = 0;
  const int count = t->member_count(t->user_data);
  for (int i = 0; i < count; i++) {
    RecompLauncherCNetplayMember p{};
    if (!t->member_get(t->user_data, (unsigned)i, &p) || p.is_local) continue;
    highest = std::max(highest, p.latency_ms);
  }
  return highest;
}

// Hands the provider the final match settings and then asks it to start. The settings have to go
// first, as the start call ends this function's part in them.
void lobby_start_match(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  void* u = t->user_data;
  LauncherNetplayPage& np = m->np;
  if (t->rollback_set) t->rollback_set(u, np.rollback ? 1 : 0);
  const int latency = lobby_highest_latency(m);
  // A manual value is not sent here, because lobby_set_input_delay sends it at each edit.
  if (!np.input_delay_manual && t->input_delay_set) {
    np.input_delay = lobby_auto_input_delay(latency, np.rollback);
    t->input_delay_set(u, np.input_delay);
  }
  // Comes after the delay because it is worked out from it, whether that delay is automatic or
  // manual. Without rollback no prediction is sent.
  if (np.rollback && !np.input_prediction_manual && t->input_prediction_set) {
    np.input_prediction = lobby_auto_prediction(np.input_delay);
    t->input_prediction_set(u, np.input_prediction);
  }
  // A provider that cannot count missing mods is taken to have none.
  if (t->mods_ready_set) t->mods_ready_set(u, !t->mod_missing_count || t->mod_missing_count(u) == 0 ? 1 : 0);
  if (!t->match_start || t->match_start(u, &m->settings) != 0) {
    np_put(np.status, "Could not start lobby (need at least two players, or server rejected start).");
    return;
  }
  np.status[0] = 0;
  // If the launch is ready at once it is tried here; otherwise draw_lobby tries it in a later
  // frame, and the status line says so until then.
  if (t->launch_pending && t->launch_pending(u))
    np_try_launch(m);
  else
    np_put(np.status, "Starting match…");
}

// Without a provider nothing happens. Otherwise the join target, the room size and the dialog
// flags are cleared before the provider is told, so the next lobby does not open with this one's
// dialogs.
void lobby_leave(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  LauncherNetplayPage& np = m->np;
  s_lobby_rom_dismissed = false;
  np.has_join_target = false;
  np.lobby_settings_modal = false;
  np.lobby_mods_modal = false;
  np.room_size = 0;
  if (t->lobby_leave) t->lobby_leave(t->user_data);
  launcher_model_set_view(m, kLauncherViewNetplay);
  np.refresh_started = false;
}

void lobby_open_settings(LauncherModel* m) {
  // Makes the next lobby_settings_pull read the provider again, so the host opens the dialog with
  // the provider's current values.
  g_lobby_settings_synced = false;
  m->np.lobby_settings_modal = true;
}

// --- Seat swaps ---

bool lobby_take_swap_request(LauncherModel* m, double now, char* name, size_t size, int* seat) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  *seat = -1;
  // The outputs are set before the first return, so the caller finds an empty name and seat -1
  // when there is no provider to ask.
  if (size) name[0] = 0;
  if (!t || !t->swap_request_get) return false;
  if (!t->swap_request_get(t->user_data, name, (int)size, seat)) return false;
  if (size) name[size - 1] = 0;
  // During the decline period the request is answered with a no right here and the caller sees
  // none, so no dialog appears.
  if (now < s_swap_decline_until) {
    if (t->swap_request_answer) t->swap_request_answer(t->user_data, 0);
    return false;
  }
  return true;
}

void lobby_answer_swap(LauncherModel* m, bool accept, double now) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (t && t->swap_request_answer) t->swap_request_answer(t->user_data, accept ? 1 : 0);
  // A refusal starts the 30 seconds in which further requests are declined; accepting leaves the
  // time alone.
  if (!accept) s_swap_decline_until = now + kDeclineSeconds;
  s_swap_open = false;
}

int lobby_decline_seconds_left(double now) {
  if (now >= s_swap_decline_until) return 0;
  // Cutting off the fraction and adding 1 keeps the count above 0 while the period lasts: 29.2
  // seconds left reads 30, and 0.4 reads 1. Callers take 0 as the end of the period.
  return (int)(s_swap_decline_until - now) + 1;
}

void lobby_swap_where(const LobbySnapshot& s, int seat, char* out, size_t size) {
  if (!size) return;
  out[0] = 0;
  if (seat < 0) return;
  // Without a spectator table, where the base is below 1, each seat is a player's. With base 8,
  // seat 2 reads "P3" and seat 9 reads "S2". A negative seat has left the text empty above.
  if (s.spectator_base < 1 || seat < s.spectator_base)
    snprintf(out, size, launcher_i18n_text("They are in P%d; you would move there."), seat + 1);
  else
    snprintf(out, size,
             launcher_i18n_text("They are watching from S%d; you would move there and they would take your seat."),
             seat - s.spectator_base + 1);
}

// --- Agreements ---

LobbyBiosAgreement lobby_bios_agreement(const LauncherModel* m, const LobbySnapshot& s) {
  // Judges the seated players only, and only for PSX. The result chooses the line shown under the
  // seats.
  if (!profile_is_psx(m)) return kLobbyBiosNone;
  bool any = false, host_seen = false, open = false, all_retail = true;
  for (int seat = 0; seat < s.room_size; seat++) {
    if (!s.seat_occupied[seat]) continue;
    const RecompLauncherCNetplayMember& p = s.seats[seat];
    any = true;
    if (p.is_host) {
      host_seen = true;
      // The host's choice settles it for everybody: OpenBIOS, or a host who has not reported yet,
      // gives the open result whatever the others own.
      open = !p.bios_reported || p.host_uses_openbios;
    }
    // One seated player without a retail BIOS, or without a report, is enough to rule retail out.
    if (!p.bios_reported || !p.has_retail_bios) all_retail = false;
  }
  // A host who is watching has no player seat, so there is no agreement to show then.
  if (!any || !host_seen) return kLobbyBiosNone;
  if (open) return kLobbyBiosOpen;
  return all_retail ? kLobbyBiosRetail : kLobbyBiosLacking;
}

bool lobby_slot1_card_usable(const LauncherModel* m) {
  if (!m->settings.memcard_enabled[0]) return false;
  const LauncherMemcardSlot& slot = m->info.memcard[0];
  // A slot without a path and a card not inspected yet both count as usable; only a card that was
  // inspected and found unusable is turned down.
  return !m->settings.memcard_path[0][0] || !slot.inspected || slot.usable;
}

void lobby_p2_card_note(const LauncherModel* m, const LobbySnapshot& s, char* out, size_t size) {
  if (!size) return;
  out[0] = 0;
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  // The size is tested first, because seat 1 means something only in a room of at least two. An
  // empty text is the answer for no note.
  if (!t || s.room_size <= 1 || !s.seat_occupied[1] || !t->memcard_share_set || !profile_is_psx(m)) return;
  const RecompLauncherCNetplayMember& p2 = s.seats[1];
  if (!p2.memcard_capable || !p2.memcard_present || !p2.memcard_offered) return;
  // Only an explicit 0 from the provider hides the note; without this callback the card counts as
  // shared.
  if (t->memcard_share_get && t->memcard_share_get(t->user_data) == 0) return;
  snprintf(out, size, launcher_i18n_text("P2 (%s) brings their memory card — it is slot 2 for everyone this match."),
           p2.name);
}

// --- Lobby Settings ---

void lobby_settings_pull(LauncherModel* m, bool is_host) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  // The host reads the provider once, so that later reads do not overwrite edits. A guest reads
  // again in each frame and so sees what the host changes.
  if (!t || (is_host && g_lobby_settings_synced)) return;
  void* u = t->user_data;
  LauncherNetplayPage& np = m->np;
  // The ranges are the same as in the two setters below and have to stay equal, or a value would
  // change just by being shown.
  if (t->input_delay_get) np.input_delay = std::clamp(t->input_delay_get(u), 2, 20);
  if (t->input_prediction_get) np.input_prediction = std::clamp(t->input_prediction_get(u), 2, 16);
  if (t->rollback_get) np.rollback = t->rollback_get(u) != 0;
  // With a join target both flags are off and the provider is not asked; otherwise a missing
  // callback reads as off.
  if (np.has_join_target) {
    np.match_flag_a = false;
    np.match_flag_b = false;
  } else {
    np.match_flag_a = t->match_flag_a_get && t->match_flag_a_get(u);
    np.match_flag_b = t->match_flag_b_get && t->match_flag_b_get(u);
  }
  g_lobby_settings_synced = true;
}

void lobby_set_input_delay(LauncherModel* m, int frames) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  // The model keeps the clamped value even without a provider, so the field shows what was
  // accepted: 25 becomes 20.
  m->np.input_delay = std::clamp(frames, 2, 20);
  if (t && t->input_delay_set) t->input_delay_set(t->user_data, m->np.input_delay);
}

void lobby_set_input_prediction(LauncherModel* m, int frames) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  m->np.input_prediction = std::clamp(frames, 2, 16);
  if (t && t->input_prediction_set) t->input_prediction_set(t->user_data, m->np.input_prediction);
}

void lobby_split_address(const char* address, char (&host)[64], char (&port)[16]) {
  const std::string a = address ? address : "";
  // Splits at the last colon, so earlier ones stay in the host part: "host:7000" gives "host" and
  // "7000". Without a colon the whole text is the host and the port is 7777.
  const size_t colon = a.rfind(':');
  if (colon == std::string::npos) {
    np_put(host, a.c_str());
    np_put(port, "7777");
  } else {
    np_put(host, a.substr(0, colon).c_str());
    np_put(port, a.substr(colon + 1).c_str());
  }
}

// --- Game ROM needed ---

void lobby_rom_needed_text(const LauncherModel* m, char* line, size_t line_size, char* warning, size_t warning_size) {
  const char* title = np_empty(m->info.desc.title) ? "this game" : m->info.desc.title;
  snprintf(line, line_size,
           launcher_i18n_text("Every player runs the match from their own copy of %s. Select your %s so the match "
                              "can start."),
           title, launcher_model_media_label(m));
  // Stays empty unless a file was chosen and refused; the dialog then shows only the request.
  if (warning_size) warning[0] = 0;
  if (lobby_rom_check_refused(m))
    snprintf(warning, warning_size, launcher_i18n_text("%s is not a recognized copy of %s."), m->rom.display_name,
             title);
}

void lobby_pick_game_rom(LauncherModel* m) {
  char title[96];
  snprintf(title, sizeof title, launcher_i18n_text("Select %s"), launcher_model_media_label(m));
  const RecompLauncherCGameDesc& d = m->info.desc;
  const char* const* patterns = nullptr;
  int count = 0;
  const char* description = nullptr;
  // The game's own patterns win over the profile's. The description is taken from the same source,
  // so that it matches them; with neither, the picker gets no patterns.
  if (d.rom_patterns && d.rom_pattern_count > 0) {
    patterns = d.rom_patterns;
    count = d.rom_pattern_count;
    description = d.rom_pattern_label;
  } else if (m->profile && m->profile->rom_patterns && m->profile->rom_pattern_count > 0) {
    patterns = m->profile->rom_patterns;
    count = m->profile->rom_pattern_count;
    description = m->profile->rom_pattern_label;
  }
  request_rom_picker(m, title, patterns, count, description, false);
}

// --- Drawing ---

bool lobby_begin_dialog(const char* title, bool wanted, bool* close_box, float width) {
  // Opens the dialog only while no popup is open at this level. Several may be wanted at once, and
  // the others wait until the open one has closed. Callers run this in each frame, which gives
  // them their turn.
  if (wanted && !ImGui::IsPopupOpen(title) && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
    ImGui::OpenPopup(title);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Centres the dialog when it appears; after that the player can move it.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  // Fixes the width and leaves the height to the content; 0 lets the content decide both.
  if (width > 0.f) ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.f), ImVec2(width, FLT_MAX));
  bool box = true;
  const bool shown = ImGui::BeginPopupModal(title, close_box ? &box : nullptr,
                                            ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  // ImGui clears the local copy when the close box is pressed. Passing that on to the caller's
  // flag makes the dialog unwanted in the next frame.
  if (close_box && !box) *close_box = false;
  // A dialog no longer wanted is closed and ended here. After false the caller must not end it
  // again; after true the caller has to.
  if (shown && !wanted) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return false;
  }
  return shown;
}

void np_copyable_readonly_input(const char* id, const char* text, float width, const LauncherTheme*) {
  // ImGui edits a buffer in place, so the text is copied, up to 255 bytes. Read-only still allows
  // selecting and copying.
  char buffer[256];
  snprintf(buffer, sizeof buffer, "%s", text ? text : "");
  ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(g_th.text_dim));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ui_vec4(g_th.control));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ui_vec4(g_th.control));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ui_vec4(g_th.control));
  ImGui::SetNextItemWidth(width);
  ImGui::InputText(id, buffer, sizeof buffer, ImGuiInputTextFlags_ReadOnly);
  ImGui::PopStyleColor(4);
}

namespace {

void draw_status_line(const LauncherModel* m) {
  if (m->np.status[0]) np_text(g_th.warn, m->np.status, true);
}

void draw_bios_agreement(const LauncherModel* m, const LobbySnapshot& s) {
  const char* text = nullptr;
  const LauncherColor* colour = &g_th.ok;
  switch (lobby_bios_agreement(m, s)) {
    case kLobbyBiosNone: return;
    case kLobbyBiosOpen: text = "Host has selected OpenBIOS for this session."; break;
    case kLobbyBiosRetail: text = "All users agree on proprietary BIOS SCPH1001.bin for this session."; break;
    case kLobbyBiosLacking:
      text = "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.";
      colour = &g_th.warn;
      break;
  }
  // The two parts are translated separately; the note brings its own line break.
  const std::string line = std::string(launcher_i18n_text(text)) + launcher_i18n_text(kSaveStateNote);
  np_text(*colour, line.c_str(), true);
}

void draw_swap_status(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t) {
  if (!t->swap_status_get) return;
  const int status = t->swap_status_get(t->user_data);
  // A refusal stays on show until the player presses OK, which clears it at the provider. Status 2
  // is cleared at once without a text, and 1 shows that the answer is still awaited.
  if (status == -1) {
    np_text(g_th.warn, launcher_i18n_text("That player kept their seat."));
    ImGui::SameLine();
    if (ImGui::SmallButton(launcher_i18n_text("OK##swapres")) && t->swap_status_clear)
      t->swap_status_clear(t->user_data);
  } else if (status == 2) {
    if (t->swap_status_clear) t->swap_status_clear(t->user_data);
  } else if (status == 1) {
    np_text(g_th.text_dim, launcher_i18n_text("Waiting for the other player to accept the seat swap…"));
  }
  (void)m;
}

void draw_seat_column(LauncherModel* m, const LauncherTheme* theme, const LobbySnapshot& s,
                      const RecompLauncherCNetplayCallbacks* t) {
  np_text(g_th.link, launcher_i18n_text("PLAYERS"));
  ImGui::SameLine(0, 0);
  char seated[48];
  snprintf(seated, sizeof seated, launcher_i18n_text("  %d / %d seated"), s.seated, s.room_size);
  np_text(g_th.text_dim, seated);
  draw_status_line(m);

  const LobbySeatGroup players = lobby_player_group(s);
  LobbySeatGroup watchers{};
  const bool spectators = lobby_spectator_group(s, &watchers);
  // Both tables show the one group of players, split by seat: 0 and 1 for console A, 2 and up to 3
  // for console B.
  if (s.two_console) {
    np_text(g_th.accent, launcher_i18n_text("Farrowby lobby"));
    ImGui::SameLine(0, 0);
    np_text(g_th.text_dim, launcher_i18n_text(" — two linked consoles, 2 players each"));
    draw_lobby_seats(m, theme, s, "lobby_players_a", launcher_i18n_text("Console A — Players 1 & 2"), players, 0, 2);
    draw_lobby_seats(m, theme, s, "lobby_players_b", launcher_i18n_text("Console B — Players 3 & 4"), players, 2,
                     std::min(s.room_size, 4));
    // A two-console room seats at least 4, so console B has both seats.
    if (!s.seat_occupied[2] || !s.seat_occupied[3])
      np_text(g_th.text_dim,
              launcher_i18n_text("Console B is empty — the match will start as a standard 2-player race."), true);
  } else {
    draw_lobby_seats(m, theme, s, "lobby_players", spectators ? launcher_i18n_text("Players") : "", players, 0,
                     s.room_size);
  }

  char note[256];
  lobby_p2_card_note(m, s, note, sizeof note);
  if (note[0]) np_text(g_th.text_dim, note, true);

  if (spectators) {
    ImGui::Spacing();
    draw_lobby_seats(m, theme, s, "lobby_spectators", launcher_i18n_text("Spectators"), watchers, 0,
                     s.spectator_capacity);
    // Looks for the host among the spectators and stops at the first; the text depends on whether
    // that is the local player.
    for (int i = 0; i < s.spectator_capacity; i++) {
      if (!s.spectator_occupied[i] || !s.spectators[i].is_host) continue;
      np_text(g_th.text_dim,
              launcher_i18n_text(s.is_host ? "You are hosting from the spectator table: you keep save states and the "
                                             "host controls; your controller is not in the game."
                                           : "The host is spectating and still runs the match."),
              true);
      break;
    }
  }

  draw_bios_agreement(m, s);
  draw_swap_status(m, t);
  const double now = netplay_pages_clock();
  if (const int left = lobby_decline_seconds_left(now)) {
    char text[96];
    snprintf(text, sizeof text, launcher_i18n_text("Declining seat requests for another %d s."), left);
    np_text(g_th.text_dim, text);
  }
  // The hint appears only for a host whose provider can move or remove members.
  if (s.is_host && (t->member_move || t->member_kick))
    np_text(g_th.text_dim,
            launcher_i18n_text(spectators ? "Drag a row to move a player; drag between the tables to move somebody "
                                            "in or out of play."
                                          : "Drag a row to move a player to another seat."),
            true);
}

void draw_side_column(LauncherModel* m, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* t) {
  // The panel needs all three callbacks; without one of them a short notice takes its place.
  // Input, last message seen and focus request live in the model and are passed by address, so
  // they last between frames.
  if (t->lobby_chat_send && t->lobby_chat_count && t->lobby_chat_get) {
    const ChatPanelIo io{t->user_data, t->lobby_chat_send, t->lobby_chat_count, t->lobby_chat_get};
    LauncherNetplayChatInput& chat = m->np.lobby_chat;
    draw_chat_panel(m, theme, io, "lobby_chat", launcher_i18n_text("CHAT"),
                    launcher_i18n_text("Say hello — everyone in the room sees this."),
                    launcher_i18n_text("Message the lobby…"), launcher_i18n_text("Chat is not available in this room."),
                    chat.input, sizeof chat.input, &chat.last_seen, &chat.refocus);
  } else {
    np_text(g_th.link, launcher_i18n_text("CHAT"));
    np_text(g_th.text_dim, launcher_i18n_text("This build does not have lobby chat."), true);
  }
}

constexpr const char kLanHelp[] =
    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
    "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with "
    "your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter "
    "menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.";
constexpr const char kDelayTip[] =
    "Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\nOn: use "
    "the frame value to the right for every player.";
// The rollback figures in this text repeat the steps of lobby_auto_input_delay, so a change there
// has to be made here too.
constexpr const char kDelayHelp[] =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer RTT "
    "(§59/§60 WAN-aware):\n  0–50 ms → 4, 50–80 → 5, 80–120 → 7,\n  120–160 → 8, 160–200 → 9, 200+ → 10.\nForced TURN "
    "floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), auto D covers "
    "one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo low "
    "stalls when packets arrive late. Too high adds input lag for everyone.";
constexpr const char kPredictionTip[] =
    "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame value to "
    "the right.\n\nLocked when Disable Rollback is on (delay-sync).";
// The formula and the range 6 to 16 repeat lobby_auto_prediction and have to follow it.
constexpr const char kPredictionHelp[] =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the buffer "
    "refills; sustained freezes raise delay.";
constexpr const char kMultitapTip[] =
    "Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). Off = faithful "
    "digital taps. Peers apply the host setting at launch.";

// A lobby with a join target shows the addresses others need to reach it; any other shows its
// lobby server and, if there is one, the relay.
void draw_room_section(LauncherModel* m, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* t) {
  LauncherNetplayPage& np = m->np;
  void* u = t->user_data;
  np_text(g_th.link, launcher_i18n_text("ROOM"));
  if (np.has_join_target) {
    char host[64], port[16];
    lobby_split_address(np.join_target, host, port);
    ImGui::TextUnformatted(launcher_i18n_text("LAN IP Address"));
    np_copyable_readonly_input("##lobby_ip", host, 240.f, theme);
    ImGui::TextUnformatted(launcher_i18n_text("Port"));
    np_copyable_readonly_input("##lobby_port", port, 120.f, theme);
    // The flag is set before the call, so the address is asked for once and a failure is not
    // repeated in each frame. The answer, or "Unavailable", stays in the model.
    if (!np.public_ip_fetched) {
      np.public_ip_fetched = true;
      char address[64] = {};
      // A provider that answers 0 has no address, whatever its buffer holds.
      if (t->public_address_get && t->public_address_get(u, address, (int)sizeof address))
        np_terminate(address);
      else
        address[0] = 0;
      np_put(np.public_ip, address[0] ? address : "Unavailable");
    }
    ImGui::TextUnformatted(launcher_i18n_text("Public IP Address"));
    np_copyable_readonly_input("##lobby_public_ip", np.public_ip, 240.f, theme);
    ImGui::SameLine();
    const float h = ImGui::GetFrameHeight();
    ImGui::Button("?", ImVec2(h, h));
    tooltip_on_hover(launcher_i18n_text(kLanHelp), 360.f);
  } else {
    const char* server = t->lobby_server_get ? t->lobby_server_get(u) : nullptr;
    // The provider's name comes first, then the one kept in the model, then a plain wording, so
    // the field is not blank.
    if (np_empty(server)) server = np.lobby_server[0] ? np.lobby_server : "lobby server";
    ImGui::TextUnformatted(launcher_i18n_text("Lobby Server"));
    np_copyable_readonly_input("##lobby_server", server, -FLT_MIN, theme);
    // Cleared and asked for again in each frame, so an old relay does not stay on show when the
    // provider has none.
    np.relay_text[0] = 0;
    if (t->relay_info_get && t->relay_info_get(u, np.relay_text, (int)sizeof np.relay_text)) {
      np_terminate(np.relay_text);
      if (np.relay_text[0]) {
        ImGui::TextUnformatted(launcher_i18n_text("Match Relay"));
        np_text(g_th.text_dim, np.relay_text, true);
      }
    }
  }
}

void draw_connection_type(const RecompLauncherCNetplayCallbacks* t) {
  // The list, its labels and the current choice are all needed. Only the setter may be missing,
  // and picking an entry then does nothing.
  if (!t->connection_type_count || !t->connection_type_get || !t->connection_type_current) return;
  void* u = t->user_data;
  const int count = t->connection_type_count(u);
  if (count <= 0) return;
  const int current = t->connection_type_current(u);
  // Stays in place when the current id matches no entry that has a label.
  std::string preview = launcher_i18n_text("Unsupported connection type");
  for (int i = 0; i < count; i++) {
    // Reset for each entry, so one whose id the provider leaves alone does not take over the id
    // before it.
    int id = -1;
    const char* label = t->connection_type_get(u, (unsigned)i, &id);
    if (id == current && label) preview = label;
  }
  ImGui::TextUnformatted(launcher_i18n_text("Connection type"));
  ImGui::SetNextItemWidth(260.f);
  if (ImGui::BeginCombo("##connection_type", preview.c_str())) {
    for (int i = 0; i < count; i++) {
      int id = -1;
      const char* label = t->connection_type_get(u, (unsigned)i, &id);
      if (!label) continue;
      // Two entries may have the same label, so the index tells them apart for ImGui; the choice
      // itself goes by the provider's id.
      ImGui::PushID(i);
      if (ImGui::Selectable(label, id == current) && t->connection_type_set) t->connection_type_set(u, id);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

// One "Manual ..." row: its switch, the frames field it unlocks and a help mark.
struct FramesRow {
  // Titles, tips and help are translated when drawn; the ids go to ImGui as they stand.
  const char* title;
  const char* switch_id;
  const char* switch_tip;
  const char* field_id;
  const char* help_id;
  const char* help;
};

// The value has to be the field that the setter writes: the row shows the one and stores through
// the other. The switch changes only the manual flag, which lobby_start_match reads.
void draw_frames_row(LauncherModel* m, const FramesRow& row, bool* manual, int* value,
                     void (*set)(LauncherModel*, int)) {
  ImGui::TextUnformatted(launcher_i18n_text(row.title));
  ImGui::SameLine();
  np_text(g_th.text_dim, launcher_i18n_text("(frames)"));
  ImGui::Checkbox(row.switch_id, manual);
  tooltip_on_hover(launcher_i18n_text(row.switch_tip));
  ImGui::SameLine();
  ImGui::BeginDisabled(!*manual);
  ImGui::SetNextItemWidth(140.f);
  // The edit goes to a copy, so that the stored value changes only through the setter and its
  // clamping.
  int edit = *value;
  if (ImGui::InputInt(row.field_id, &edit, 1, 1)) set(m, edit);
  // On leaving the field the stored value, already clamped, is sent once more.
  if (ImGui::IsItemDeactivatedAfterEdit()) set(m, *value);
  ImGui::EndDisabled();
  help_marker(row.help_id, launcher_i18n_text(row.help));
}

void draw_match_settings(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t, bool is_host) {
  LauncherNetplayPage& np = m->np;
  ImGui::Dummy(ImVec2(0, 14));
  np_text(g_th.link, launcher_i18n_text("MATCH SETTINGS"));
  if (!is_host) {
    ImGui::SameLine(0, 0);
    np_text(g_th.text_dim, launcher_i18n_text(" (set by the host)"));
  }
  // Comes before the fields, so that they show the values just read.
  lobby_settings_pull(m, is_host);
  // Guests see the same fields greyed out, with the host's values in them.
  ImGui::BeginDisabled(!is_host);
  draw_connection_type(t);

  draw_frames_row(m,
                  {"Manual Input Delay", "##manual_input_delay", kDelayTip, "##lobby_input_delay",
                   "?##input_delay_help", kDelayHelp},
                  &np.input_delay_manual, &np.input_delay, lobby_set_input_delay);
  // Prediction has no use without rollback. Nested disabling in ImGui can only add to the outer
  // one, so the row stays locked for a guest even with rollback on.
  ImGui::BeginDisabled(!np.rollback);
  draw_frames_row(m,
                  {"Manual Input Prediction", "##manual_input_prediction", kPredictionTip,
                   "##lobby_input_prediction", "?##input_prediction_help", kPredictionHelp},
                  &np.input_prediction_manual, &np.input_prediction, lobby_set_input_prediction);
  ImGui::EndDisabled();

  if (launcher_model_multitap_analog_available(m)) {
    // The provider's value wins and the model's is the substitute. A change is written to both, so
    // either source shows it in the next frame.
    bool on = t->multitap_analog_get ? t->multitap_analog_get(t->user_data) != 0 : np.multitap_analog;
    if (ImGui::Checkbox(launcher_i18n_text("Multitap analog (hack)"), &on)) {
      np.multitap_analog = on;
      if (t->multitap_analog_set) t->multitap_analog_set(t->user_data, on ? 1 : 0);
    }
    tooltip_on_hover(launcher_i18n_text(kMultitapTip));
  }
  ImGui::EndDisabled();
}

void draw_lobby_settings_modal(LauncherModel* m, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* t,
                               bool is_host) {
  bool& flag = m->np.lobby_settings_modal;
  if (!lobby_begin_dialog("Lobby Settings", flag, &flag, kDialogW)) return;
  draw_room_section(m, theme, t);
  draw_match_settings(m, t, is_host);
  ImGui::Spacing();
  if (ImGui::Button(launcher_i18n_text("Close"), ImVec2(120, 0))) flag = false;
  end_flag_modal(flag);
}

void draw_swap_modal(LauncherModel* m, const LobbySnapshot& s) {
  const double now = netplay_pages_clock();
  char name[64];
  int seat = -1;
  // Asked in each frame, so the dialog lasts only as long as the provider goes on reporting the
  // request. If it is withdrawn, the dialog closes by itself.
  if (lobby_take_swap_request(m, now, name, sizeof name, &seat)) {
    s_swap_open = true;
    np_put(s_swap_name, name);
    s_swap_seat = seat;
  } else {
    s_swap_open = false;
  }
  // Has no close box: the player has to answer one way or the other.
  if (!lobby_begin_dialog("Swap seats?", s_swap_open, nullptr, kDialogW)) return;
  char line[160];
  snprintf(line, sizeof line, launcher_i18n_text("%s wants to swap seats with you."),
           s_swap_name[0] ? s_swap_name : launcher_i18n_text("Another player"));
  np_emoji_text(g_th.text, line, sizeof line, true);
  char where[160];
  lobby_swap_where(s, s_swap_seat, where, sizeof where);
  if (where[0]) np_text(g_th.text_dim, where, true);
  if (ImGui::Button(launcher_i18n_text("Swap"), ImVec2(120, 0))) lobby_answer_swap(m, true, now);
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Keep my seat"), ImVec2(140, 0))) lobby_answer_swap(m, false, now);
  // lobby_answer_swap has cleared the flag by now if a button was pressed, so the dialog closes in
  // this frame.
  end_flag_modal(s_swap_open);
}

void draw_rom_modal(LauncherModel* m, const LobbySnapshot& s) {
  // Once the game is ready the "Later" is forgotten, so the dialog asks again if the game becomes
  // unavailable in the same lobby.
  if (!s.needs_rom) s_lobby_rom_dismissed = false;
  // Steps aside while the picker is open and returns afterwards if the game is still needed.
  const bool wanted = s.needs_rom && !s_lobby_rom_dismissed && !g_picker.open;
  if (!lobby_begin_dialog("Game ROM needed", wanted, nullptr, kDialogW)) return;
  char line[320], warning[320];
  lobby_rom_needed_text(m, line, sizeof line, warning, sizeof warning);
  wrapped_text(line, kDialogW - 40.f);
  if (warning[0]) wrapped_text(warning, kDialogW - 40.f, &g_th.warn);
  char select[64];
  snprintf(select, sizeof select, launcher_i18n_text("Select %s…"), launcher_model_media_label(m));
  bool open = wanted;
  if (ImGui::Button(select, ImVec2(180, 0))) lobby_pick_game_rom(m);
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Later"), ImVec2(120, 0))) {
    s_lobby_rom_dismissed = true;
    open = false;
  }
  // The picker is tested again because the Select button above may just have opened it.
  end_flag_modal(open && !g_picker.open);
}

}  // namespace

void draw_lobby(LauncherModel* m, const LauncherTheme* theme) {
  // Cleared before the early returns, so that the footer does not take a snapshot from an earlier
  // frame.
  s_frame_ready = false;
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  void* u = t->user_data;
  draw_netplay_view_combo(m);
  // Polling comes first, so that the launch test and the snapshot below see the provider's latest
  // state.
  if (t->server_poll) t->server_poll(u);
  np_ingest_last_error(m, t);
  // Card and game are reported in each frame, because the player can change either while in the
  // lobby.
  if (profile_is_psx(m) && t->memcard_share_set) t->memcard_share_set(u, lobby_slot1_card_usable(m) ? 1 : 0, -1);
  if (t->local_ready_set) t->local_ready_set(u, launcher_model_can_launch(m) ? 1 : 0);
  // Tried before the lobby test, so a pending launch goes ahead even when the provider no longer
  // reports a lobby.
  if (t->launch_pending && t->launch_pending(u)) np_try_launch(m);
  if (!in_lobby(m, t)) {
    np_text(g_th.text_dim, launcher_i18n_text("Leaving lobby…"));
    return;
  }

  LobbySnapshot& s = s_frame;
  np_lobby_snapshot(m, &s);
  s_frame_ready = true;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // From 920 wide the columns stand side by side: 380 for the side column, 20 for the gap, the
  // rest for the seats. Below that they are stacked, with 320 for the chat and the rest, at least
  // 160, for the seats; a height of 700 leaves them 368.
  const bool wide = avail.x >= 920.f;
  if (wide) {
    ImGui::BeginChild("lobby_seats", ImVec2(avail.x - 400.f, 0));
  } else {
    ImGui::BeginChild("lobby_seats", ImVec2(0, std::max(160.f, avail.y - 320.f - 12.f)), ImGuiChildFlags_Borders);
  }
  draw_seat_column(m, theme, s, t);
  ImGui::EndChild();
  if (wide) {
    ImGui::SameLine(0, 20);
    ImGui::BeginChild("lobby_side", ImVec2(380.f, 0));
  } else {
    ImGui::Dummy(ImVec2(0, 12.f - ImGui::GetStyle().ItemSpacing.y));
    ImGui::BeginChild("lobby_side", ImVec2(0, 320.f));
  }
  draw_side_column(m, theme, t);
  ImGui::EndChild();

  draw_lobby_settings_modal(m, theme, t, s.is_host);
  draw_swap_modal(m, s);
  draw_rom_modal(m, s);
  if (m->info.desc.mod_provider) draw_lobby_mods_modal(m, theme, s.is_host);
  // The request for files waits for the mods dialog and the game. lobby_files_note does not run
  // meanwhile, so files that became missing in that time open the request afterwards.
  if (!m->np.lobby_mods_modal && !s.needs_rom) {
    const std::vector<LobbyMissingFile> files = lobby_local_missing_files(m, t);
    lobby_files_note(files);
    draw_lobby_files_modal(m, theme, s.is_host, files);
  }
}

void draw_lobby_footer(LauncherModel* m, const LauncherTheme*, float left, float top, float width) {
  if (!np_callbacks(m)) return;
  // The page may have left early or not been drawn, so the footer then takes its own snapshot.
  if (!s_frame_ready) np_lobby_snapshot(m, &s_frame);
  // The snapshot serves one footer only; the next frame has to fill it anew.
  s_frame_ready = false;
  const LobbySnapshot& s = s_frame;
  const bool host = s.is_host;

  ImGui::SetCursorScreenPos(ImVec2(left, top));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.f));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.f, 1.f, 1.f, 1.f));
  const bool leave = ImGui::Button(launcher_i18n_text("Leave Lobby"), ImVec2(150, kFooterH));
  ImGui::PopStyleColor(4);
  if (leave) {
    lobby_leave(m);
    // The rest of the footer would act on a lobby that was just left.
    return;
  }

  // The buttons are 10 apart: 150 + 10 puts this one at 160, and 130 + 10 more puts the mods
  // button at 300.
  ImGui::SetCursorScreenPos(ImVec2(left + 160.f, top));
  if (ImGui::Button(launcher_i18n_text(host ? "Settings" : "Room Info"), ImVec2(130, kFooterH)))
    lobby_open_settings(m);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", launcher_i18n_text(host ? "Room address, match settings, and the mod plan"
                                                    : "Room address and the settings the host chose"));
  if (m->info.desc.mod_provider) {
    ImGui::SetCursorScreenPos(ImVec2(left + 300.f, top));
    if (ImGui::Button(launcher_i18n_text(host ? "Mods" : "View Mods"), ImVec2(130, kFooterH)))
      m->np.lobby_mods_modal = true;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", launcher_i18n_text(host ? "Pick the mods everyone in this lobby will run"
                                                      : "See the mods the host has enabled for this lobby"));
  }

  ImGui::SetCursorScreenPos(ImVec2(left + width - 210.f, top));
  if (host) {
    const char* reason = lobby_play_blocked_reason(s);
    // The same reason locks the button and fills its tooltip, so the two cannot disagree.
    if (neon_cta("##lobby_play", launcher_i18n_text("PLAY"), ImVec2(210, kFooterH), reason == nullptr, true))
      lobby_start_match(m);
    // ImGui reports no hover on a disabled item unless asked to, and a blocked PLAY is the one
    // that needs explaining.
    if (reason && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", launcher_i18n_text(reason));
  } else if (s.needs_rom) {
    char label[64];
    snprintf(label, sizeof label, launcher_i18n_text("Select %s…"), launcher_model_media_label(m));
    if (neon_cta("##lobby_select_rom", label, ImVec2(210, kFooterH), true, true)) lobby_pick_game_rom(m);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", launcher_i18n_text("The match cannot start until you select your copy of the game."));
  } else {
    // Centres the line of text in the height of the buttons beside it.
    ImGui::SetCursorScreenPos(ImVec2(left + width - 210.f, top + (kFooterH - ImGui::GetTextLineHeight()) * 0.5f));
    np_text(g_th.text_dim, launcher_i18n_text("Waiting for the host to start…"));
  }
}
