// The lobby's decisions without a window: the snapshot built from the
// provider, where a dropped row goes and what it asks, the rows' status and
// kick cells, the match settings PLAY sets, the labels of missing mod files,
// the local player's missing files and when their dialog reopens, and the
// rows of the host's mod plan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/ui/netplay/lobby_mods.h"
#include "launcher/ui/netplay/lobby_page.h"
#include "launcher/ui/netplay/lobby_seats.h"
#include "launcher/ui/netplay/netplay_pages.h"
#include "tests/launcher/ui/netplay/lobby_fixture.h"
#include "tests/launcher/ui/netplay/netplay_fixture.h"

namespace {

// A test describes the room in fake and the mods in mods, calls Start, and then passes a snapshot
// to the lobby functions. What they ask of the provider is recorded in fake, and what they tell
// the player goes to np().status or the model's error. A slot of table can be set to null after
// Start to act as a provider that lacks it.
class LobbyDecisions : public NetplayTest {
 protected:
  void SetUp() override {
    NetplayTest::SetUp();
    // The lobby functions keep state between calls, such as that behind np(), so every test begins
    // from a reset.
    netplay_pages_reset();
    fake.in_lobby = 1;
  }
  // Call this before Start, so that desc already names the mod provider. Features may still be
  // added to mods afterwards.
  void WithMods() {
    mods_table = mods.Table();
    desc.mod_provider = &mods_table;
  }
  // A snapshot is a copy of the moment. After changing fake, take a new one wherever the change is
  // meant to show in it.
  LobbySnapshot Snap() {
    LobbySnapshot s;
    np_lobby_snapshot(model.get(), &s);
    return s;
  }
  // A guest (Ash, local) in seat 1 beside the host Birch in seat 0, and
  // Cedar in seat 2 of a room of 4 with two spectator slots from seat 8.
  void Room(bool viewer_is_host = false) {
    fake.room_size = 4;
    fake.spectators_enabled = 1;
    fake.spectator_capacity = 2;
    fake.spectator_seat_base = 8;
    fake.is_host = viewer_is_host;
    fake.members = {LobbyMember(0, "Birch", true, viewer_is_host), LobbyMember(1, "Ash", false, !viewer_is_host),
                    LobbyMember(2, "Cedar")};
  }
  // The group exists only when the snapshot has spectator slots, so asking for it in a room
  // without them fails the test.
  LobbySeatGroup Watchers(const LobbySnapshot& s) {
    LobbySeatGroup g{};
    EXPECT_TRUE(lobby_spectator_group(s, &g));
    return g;
  }

  LobbyFakeMods mods;
  RecompLauncherCModProvider mods_table{};
};

}  // namespace

TEST_F(LobbyDecisions, TheSnapshotSeatsMembersAndCountsWhoHoldsTheMatchUp) {
  WithMods();
  mods.Add("pack", "voices", "Voices", {LobbyFakeMods::Resource("donor", "Donor ROM", true)});
  fake.room_size = 4;
  fake.spectators_enabled = 1;
  fake.spectator_capacity = 6;  // more than the table holds
  fake.spectator_seat_base = 8;
  const RecompLauncherCNetplayMember files = LobbyNeedsFiles(LobbyMember(2, "Cedar"), "pack/voices");
  // Dune lacks mods as well as a file. Such a member belongs to the not-ready names and must not
  // be listed a second time under files.
  RecompLauncherCNetplayMember lacks_mods = LobbyMember(3, "Dune");
  lacks_mods.mods_reported = 1;
  lacks_mods.missing_mods = 2;
  lacks_mods.missing_files = 1;  // counted as lacking mods, not files
  // Ash is the local player, not ready and short of a file, and is likewise counted once, as not
  // ready.
  RecompLauncherCNetplayMember local_files = LobbyMember(1, "Ash", false, true, false);
  local_files.mods_reported = 1;
  local_files.missing_files = 1;
  // The host is not ready here either, yet the expected names leave Birch out: the host does not
  // hold up the match.
  RecompLauncherCNetplayMember host_not_ready = LobbyMember(0, "Birch", true, false, false);
  // With base 8 and four slots kept, spectator seats 8 to 11 are valid. Elm at 8 lands in slot 0
  // and Fir at 11 in slot 3, while 7 and 12 fall outside and are dropped.
  fake.members = {host_not_ready, local_files, files, lacks_mods,
                  LobbyMember(5, "Outside the room"), LobbyMember(9, "Beyond the seats"), LobbyMember(4, ""),
                  LobbySpectator(8, "Elm"), LobbySpectator(11, "Fir"), LobbySpectator(7, "Below"),
                  LobbySpectator(12, "Past the end")};
  Start();
  const LobbySnapshot s = Snap();
  EXPECT_EQ(s.room_size, 4);
  // The provider offers 6 slots, and the snapshot cuts this to the 4 it can hold.
  EXPECT_EQ(s.spectator_capacity, 4);
  EXPECT_EQ(s.spectator_base, 8);
  EXPECT_STREQ(s.seats[2].name, "Cedar");
  EXPECT_TRUE(s.seat_occupied[5]) << "a seat outside the room is kept but not counted";
  EXPECT_FALSE(s.seat_occupied[4]) << "a member without a name leaves the seat open";
  EXPECT_STREQ(s.spectators[0].name, "Elm");
  EXPECT_STREQ(s.spectators[3].name, "Fir");
  EXPECT_FALSE(s.spectator_occupied[1] || s.spectator_occupied[2]);
  // Seats 0 to 3 are counted. Seat 5 is occupied but lies beyond the room of 4.
  EXPECT_EQ(s.seated, 4);
  EXPECT_EQ(s.not_ready, 2);
  EXPECT_STREQ(s.not_ready_names, "Ash, Dune");
  EXPECT_EQ(s.missing_files, 1);
  EXPECT_STREQ(s.missing_files_text, "Cedar (Donor ROM)");
  EXPECT_TRUE(s.needs_rom);
  EXPECT_FALSE(s.is_host);
  EXPECT_FALSE(s.two_console) << "a room of 4 without lobby_kind_get asks link_lobby_available (0)";
  // Taking a snapshot therefore also changes the page state, which the next snapshot may fall back
  // on.
  EXPECT_EQ(np().room_size, 4) << "the provider's room size is remembered";
}

TEST_F(LobbyDecisions, RoomSizeComesFromTheProviderThenTheJoinedLobbyThenTheModeLimit) {
  Start();
  fake.room_max_players[0] = 6;
  struct Case {
    int provider, stored, expected;
  } cases[] = {{5, 0, 5}, {1, 3, 3}, {0, 0, 6}, {12, 0, 8}, {0, 1, 2}, {2, 0, 2}};
  for (const Case& c : cases) {
    // The stored size is set on every pass because the snapshot before it has overwritten it.
    np().room_size = c.stored;
    fake.room_size = c.provider;
    EXPECT_EQ(Snap().room_size, c.expected) << c.provider << " " << c.stored;
  }
  fake.spectators_enabled = 1;
  fake.spectator_capacity = 3;
  fake.spectator_seat_base = 0;
  EXPECT_EQ(Snap().spectator_capacity, 0) << "spectator slots need a base above 0";
}

TEST_F(LobbyDecisions, ATwoConsoleLobbyNeedsARoomAboveThree) {
  Start();
  fake.lobby_kind = 1;
  // The lobby kind alone is not enough: at 3 seats the room still counts as a single console.
  fake.room_size = 3;
  EXPECT_FALSE(Snap().two_console);
  fake.room_size = 4;
  EXPECT_TRUE(Snap().two_console);
  // Without lobby_kind_get the answer comes from link_lobby_available, and with neither slot the
  // room is not a two-console one.
  table.lobby_kind_get = nullptr;
  fake.link_lobby_available = 1;
  EXPECT_TRUE(Snap().two_console);
  table.link_lobby_available = nullptr;
  EXPECT_FALSE(Snap().two_console);
}

// All the reasons hold at first and are removed one at a time, so each text shows which reason
// ranks next. A null result means that nothing blocks PLAY.
TEST_F(LobbyDecisions, PlayWaitsForTheFirstReasonThatHolds) {
  // The snapshot is filled by hand, as the reason depends on nothing but its fields, and no model
  // has to be started.
  LobbySnapshot s{};
  s.seated = 1;
  s.needs_rom = true;
  s.local_missing = 1;
  s.not_ready = 1;
  s.missing_files = 1;
  EXPECT_STREQ(lobby_play_blocked_reason(s), "Waiting for another player to join");
  s.seated = 2;
  EXPECT_STREQ(lobby_play_blocked_reason(s), "Select your copy of the game first");
  s.needs_rom = false;
  EXPECT_STREQ(lobby_play_blocked_reason(s), "Select the files this lobby's mods need first");
  s.local_missing = 0;
  EXPECT_STREQ(lobby_play_blocked_reason(s),
               "Waiting for every player to be ready (their copy of the game, or this lobby's mods)");
  s.not_ready = 0;
  EXPECT_STREQ(lobby_play_blocked_reason(s), "Waiting for every player to select the files this lobby's mods need");
  s.missing_files = 0;
  EXPECT_EQ(lobby_play_blocked_reason(s), nullptr);
}

TEST_F(LobbyDecisions, InputDelayFollowsTheHighestLatency) {
  struct Case {
    int latency;
    bool rollback;
    int delay;
  } cases[] = {{0, false, 4},   {33, false, 4},  {34, false, 5},  {100, false, 7}, {2000, false, 20},
               {0, true, 4},    {49, true, 4},   {50, true, 5},   {79, true, 5},   {80, true, 7},
               {119, true, 7},  {120, true, 8},  {159, true, 8},  {160, true, 9},  {199, true, 9},
               {200, true, 10}, {250, true, 10}};
  for (const Case& c : cases)
    EXPECT_EQ(lobby_auto_input_delay(c.latency, c.rollback), c.delay) << c.latency << " ms, rollback " << c.rollback;
  // The results fit a delay plus 4, held between 6 and 16: 10 gives 14, 13 would give 17 but stops
  // at 16, and 0 would give 4 but is raised to 6.
  EXPECT_EQ(lobby_auto_prediction(10), 14);
  EXPECT_EQ(lobby_auto_prediction(13), 16);
  EXPECT_EQ(lobby_auto_prediction(0), 6);
}

TEST_F(LobbyDecisions, PlaySetsTheMatchSettingsFromTheOtherPlayersLatency) {
  Start();
  fake.is_host = 1;
  // Birch's 250 ms is the highest that counts, since Cedar's -1 cannot raise it. With rollback,
  // 250 ms gives a delay of 10, and from that a prediction of 14.
  fake.members = {LobbyMember(0, "Ash", true, true, true, 400), LobbyMember(1, "Birch", false, false, true, 250),
                  LobbyMember(2, "Cedar", false, false, true, -1)};
  np().rollback = true;
  lobby_start_match(model.get());
  EXPECT_EQ(fake.input_delay, 10) << "the host's own 400 ms never counts";
  EXPECT_EQ(fake.input_prediction, 14);
  EXPECT_EQ(fake.rollback, 1);
  EXPECT_EQ(fake.mods_ready, 1);
  // The provider gets the address of the model's own settings, not of a copy.
  EXPECT_EQ(fake.match_settings, &model->settings);
  EXPECT_STREQ(np().status, "Starting match…");

  // The recorded calls are cleared so that the check for input_prediction_set speaks of the second
  // start alone.
  fake.calls.clear();
  fake.members[1].latency_ms = 100;
  np().rollback = false;
  lobby_start_match(model.get());
  // 100 ms without rollback gives 7. The prediction is left unsent, as it matters to rollback
  // only.
  EXPECT_EQ(fake.input_delay, 7);
  EXPECT_FALSE(fake.Called("input_prediction_set"));
  EXPECT_EQ(fake.rollback, 0);

  np().input_delay_manual = true;
  // The 12 does not reach the provider at the start, so fake still holds the 7 of the start
  // before.
  np().input_delay = 12;
  // A missing mod is reported as mods not ready, but the start is still attempted. Its nonzero
  // result is what brings up the message.
  fake.mod_missing_count = 1;
  fake.match_start_result = 1;
  lobby_start_match(model.get());
  EXPECT_EQ(fake.input_delay, 7) << "a manual delay is not sent again";
  EXPECT_EQ(fake.mods_ready, 0);
  EXPECT_STREQ(np().status, "Could not start lobby (need at least two players, or server rejected start).");
}

// Where a row dragged from one seat and dropped on another goes, and what
// each viewer's drop asks of the provider.
TEST_F(LobbyDecisions, AGuestDragsOnlyTheirOwnRowAndAsksForSeats) {
  Room();
  Start();
  LobbySnapshot s = Snap();
  const LobbySeatGroup players = lobby_player_group(s);
  EXPECT_TRUE(lobby_row_draggable(model.get(), s, players, 1));
  EXPECT_FALSE(lobby_row_draggable(model.get(), s, players, 0));
  EXPECT_FALSE(lobby_row_draggable(model.get(), s, players, 3)) << "an open seat has nothing to drag";

  // The source is a lobby seat number, while the target is a row within a group. The two agree for
  // players, but row 0 of the spectators is seat 8.
  lobby_seat_drop(model.get(), s, 1, players, 1);
  lobby_seat_drop(model.get(), s, 2, players, 3);  // somebody else's row
  EXPECT_TRUE(fake.seat_requests.empty()) << "a drop on itself or of another's row asks nothing";
  lobby_seat_drop(model.get(), s, 1, players, 3);
  lobby_seat_drop(model.get(), s, 1, players, 2);
  lobby_seat_drop(model.get(), s, 1, Watchers(s), 0);
  // The fake records a move as the seat itself and a swap as minus the seat minus 1. Asking Cedar
  // in seat 2 is thus -3, and can't be confused with a move, even for seat 0.
  EXPECT_EQ(fake.seat_requests, (std::vector<int>{3, -2 - 1, 8})) << "move to P4, swap with P3, move to S1";
  // A guest asks for a seat and leaves the decision to others; member_move belongs to the host.
  EXPECT_FALSE(fake.Called("member_move"));

  fake.seat_move_result = 1;
  lobby_seat_drop(model.get(), s, 1, players, 3);
  EXPECT_STREQ(np().status, "Could not move to P4 (seat refused by the host).");
  fake.seat_swap_result = 1;
  lobby_seat_drop(model.get(), s, 1, players, 2);
  EXPECT_STREQ(np().status, "Could not ask Cedar to swap seats.");

  // From the spectator table onto a taken seat: the occupant is asked to swap;
  // without the swap slot that seat is simply taken.
  fake.members = {LobbyMember(0, "Birch", true), LobbyMember(1, "Cedar"), LobbySpectator(9, "Ash", true)};
  s = Snap();
  fake.seat_requests.clear();
  fake.seat_swap_result = 0;
  lobby_seat_drop(model.get(), s, 9, lobby_player_group(s), 1);
  EXPECT_EQ(fake.seat_requests, std::vector<int>{-1 - 1});
  table.seat_request_swap = nullptr;
  lobby_seat_drop(model.get(), s, 9, lobby_player_group(s), 1);
  EXPECT_STREQ(np().status, "P2 is taken.");
  // The status is emptied first, so that the last check proves the drop of a row on itself writes
  // nothing.
  np().status[0] = 0;
  lobby_seat_drop(model.get(), s, 1, lobby_player_group(s), 1);
  EXPECT_STREQ(np().status, "");
}

TEST_F(LobbyDecisions, AGuestTakesTheHostsSeatOnlyWhenTheRoomRunsWithASpectatingHost) {
  Room();
  fake.members = {LobbyMember(0, "Birch", true), LobbySpectator(8, "Ash", true)};
  Start();
  const LobbySnapshot s = Snap();
  // The swap would send the host to Ash's spectator seat, so the room's permission is checked
  // before anything is asked of Birch.
  lobby_seat_drop(model.get(), s, 8, lobby_player_group(s), 0);
  EXPECT_STREQ(np().status, "This room cannot run the match with the host in the spectator table.");
  EXPECT_TRUE(fake.seat_requests.empty());
  fake.host_spectate_allowed = 1;
  // The same snapshot now gets through, so the permission is read at the drop and not when the
  // snapshot is taken. The recorded -1 is a swap with seat 0.
  lobby_seat_drop(model.get(), s, 8, lobby_player_group(s), 0);
  EXPECT_EQ(fake.seat_requests, std::vector<int>{-0 - 1});
}

TEST_F(LobbyDecisions, TheHostMovesAnyoneButTakesTheSpectatorTableOnlyWhereTheRoomAllows) {
  Room(true);
  Start();
  const LobbySnapshot s = Snap();
  const LobbySeatGroup players = lobby_player_group(s);
  EXPECT_TRUE(lobby_row_draggable(model.get(), s, players, 2));
  lobby_seat_drop(model.get(), s, 2, players, 3);
  // The host's move is a pair of source and target seats, carried out directly without asking the
  // occupant of the row.
  EXPECT_EQ(fake.moves, (std::vector<std::pair<int, int>>{{2, 3}}));
  fake.move_result = 1;
  lobby_seat_drop(model.get(), s, 1, Watchers(s), 1);
  EXPECT_STREQ(np().status, "Could not move Ash to S2.");

  fake.moves.clear();
  lobby_seat_drop(model.get(), s, 0, Watchers(s), 0);
  EXPECT_STREQ(np().status, "This room cannot run the match with the host in the spectator table.");
  EXPECT_TRUE(fake.moves.empty());
  EXPECT_TRUE(fake.seat_requests.empty());
  // Three drops have been made by now, yet the count is 1: moving other members does not ask about
  // a spectating host.
  EXPECT_EQ(fake.Count("host_spectate_allowed"), 1) << "the room is asked once per drop";

  fake.host_spectate_allowed = 1;
  fake.move_result = 0;
  lobby_seat_drop(model.get(), s, 0, Watchers(s), 0);
  // Row 0 of the spectator table becomes seat 8, the base of that table.
  EXPECT_EQ(fake.moves, (std::vector<std::pair<int, int>>{{0, 8}}));
  // The host's own row within the players asks like a guest.
  lobby_seat_drop(model.get(), s, 0, players, 3);
  EXPECT_EQ(fake.seat_requests, std::vector<int>{3});
}

TEST_F(LobbyDecisions, RowsShowStatusLatencyAndWhyTheyCannotBeKicked) {
  WithMods();
  mods.Add("pack", "voices", "Voices", {LobbyFakeMods::Resource("donor", "Donor ROM", true)});
  Room();
  const RecompLauncherCNetplayMember files = LobbyNeedsFiles(LobbyMember(2, "Cedar"), "pack/voices");
  RecompLauncherCNetplayMember bios = LobbyMember(3, "Dune");
  // Dune's BIOS report appears in the tooltip alone, and the status stays Connected.
  bios.bios_reported = 1;
  RecompLauncherCNetplayMember unready = LobbyMember(1, "Ash", false, true, false);
  fake.members = {LobbyMember(0, "Birch", true), unready, files, bios, LobbySpectator(8, "Elm")};
  Start();
  LobbySnapshot s = Snap();
  const LobbySeatGroup players = lobby_player_group(s), watchers = Watchers(s);
  struct Case {
    const LobbySeatGroup* group;
    int row;
    const char* status;
    LobbyTone tone;
    const char* tooltip;
    // The dash stands both for the viewer's own row, Ash here, and for an open seat, since neither
    // has a latency to show.
    const char* latency;
  } cases[] = {
      {&players, 0, "Host", kLobbyToneOk, "", "20 ms"},
      {&players, 1, "Not ready", kLobbyToneError, "Has not selected their copy of the game yet.", "—"},
      {&players, 2, "Needs files", kLobbyToneError, "Has to select: Donor ROM", "20 ms"},
      {&players, 3, "Connected", kLobbyToneOk, "BIOS: SCPH-1001 (no SCPH dump)", "20 ms"},
      {&watchers, 0, "Watching", kLobbyToneDim, "Runs the match in sync. Its controllers do not reach the game.",
       "20 ms"},
      {&watchers, 1, "Waiting", kLobbyToneDim, "", "—"},
  };
  for (const Case& c : cases) {
    const LobbyRowStatus r = lobby_row_status(model.get(), s, *c.group, c.row);
    EXPECT_STREQ(r.text, c.status);
    EXPECT_EQ(r.tone, c.tone) << c.status;
    EXPECT_STREQ(r.tooltip, c.tooltip) << c.status;
    char latency[24];
    bool dim = false;
    lobby_row_latency(*c.group, c.row, latency, &dim);
    EXPECT_STREQ(latency, c.latency) << c.status;
  }
  char label[16];
  // Labels count from 1 while rows count from 0, so row 1 of the spectators reads S2.
  lobby_row_label(watchers, 1, label);
  EXPECT_STREQ(label, "S2");

  // The reasons are tried against different rows: a guest is refused on any kickable row, and for
  // the host it then depends on whether the seat is the host's own, open or taken.
  EXPECT_STREQ(lobby_kick_cell(model.get(), s, players, 2).tooltip, "Only the host can kick");
  fake.is_host = 1;
  // Whether the viewer is the host is part of the snapshot, so the old one would still refuse.
  s = Snap();
  EXPECT_STREQ(lobby_kick_cell(model.get(), s, players, 0).tooltip, "Cannot kick the host");
  EXPECT_STREQ(lobby_kick_cell(model.get(), s, players, 3).tooltip, "Kick player");
  EXPECT_TRUE(lobby_kick_cell(model.get(), s, players, 3).enabled);
  EXPECT_STREQ(lobby_kick_cell(model.get(), s, Watchers(s), 1).tooltip, "Open seat");
  // Without the slot, the same seat that could be kicked a moment ago is refused.
  table.member_kick = nullptr;
  EXPECT_STREQ(lobby_kick_cell(model.get(), s, players, 3).tooltip, "Kick unavailable");
}

// The member is changed step by step: able to bring a card, having one, offering it. Each step has
// its own tooltip or state, and the host can click only from the offer on.
TEST_F(LobbyDecisions, PlayerTwosMemoryCardIsInOnlyWhenOfferedAndAllowed) {
  Room(true);
  Start();
  const LobbySnapshot s = Snap();
  RecompLauncherCNetplayMember p2 = LobbyMember(1, "Ash");
  EXPECT_STREQ(lobby_card_icon(model.get(), s, p2).tooltip, "Ash's launcher cannot bring a memory card (older build).");
  p2.memcard_capable = 1;
  EXPECT_STREQ(lobby_card_icon(model.get(), s, p2).tooltip, "Ash has no slot-1 memory card to bring.");
  p2.memcard_present = 1;
  EXPECT_FALSE(lobby_card_icon(model.get(), s, p2).clickable) << "only Ash can offer it";
  p2.memcard_offered = 1;
  LobbyCardIcon icon = lobby_card_icon(model.get(), s, p2);
  EXPECT_TRUE(icon.card_in);
  EXPECT_TRUE(icon.clickable);
  EXPECT_NE(std::string(icon.tooltip).find("Click to turn it off."), std::string::npos);
  // The click acts on the icon it is given. A card that is in gets switched off, a refused one
  // gets allowed again, so a fresh icon is taken after every change.
  lobby_card_icon_click(model.get(), p2, icon);
  EXPECT_EQ(fake.memcard_allow_p2, 0);
  fake.memcard_share = 0;
  icon = lobby_card_icon(model.get(), s, p2);
  EXPECT_FALSE(icon.card_in);
  EXPECT_TRUE(icon.refused);
  lobby_card_icon_click(model.get(), p2, icon);
  EXPECT_EQ(fake.memcard_allow_p2, 1);

  // P2's own launcher offers the card: the usable slot-1 card and the new offer.
  p2.is_local = 1;
  p2.memcard_offered = 0;
  fake.memcard_share = 1;
  model->settings.memcard_enabled[0] = 1;
  icon = lobby_card_icon(model.get(), s, p2);
  EXPECT_TRUE(icon.clickable);
  lobby_card_icon_click(model.get(), p2, icon);
  // The last pair recorded must be the new offer, made although the member had memcard_offered at
  // 0.
  EXPECT_EQ(fake.memcard_share_sets.back(), std::make_pair(1, 1));
}

TEST_F(LobbyDecisions, KeepingMySeatDeclinesFurtherRequestsForThirtySeconds) {
  Room();
  Start();
  fake.swap_request_name = "Cedar";
  fake.swap_request_seat = 2;
  char name[64];
  int seat = 0;
  // The time is passed in as seconds, so the half minute is checked without waiting.
  ASSERT_TRUE(lobby_take_swap_request(model.get(), 100.0, name, sizeof name, &seat));
  EXPECT_STREQ(name, "Cedar");
  EXPECT_EQ(seat, 2);
  char where[160];
  lobby_swap_where(Snap(), seat, where, sizeof where);
  EXPECT_STREQ(where, "They are in P3; you would move there.");
  // With the spectator base at 8, seat 9 is the second watcher. The text differs because the
  // player would give up a place in the match.
  lobby_swap_where(Snap(), 9, where, sizeof where);
  EXPECT_STREQ(where, "They are watching from S2; you would move there and they would take your seat.");

  lobby_answer_swap(model.get(), false, 100.0);
  EXPECT_EQ(fake.swap_answers, std::vector<int>{0});
  // The window closes at 130. The 29.99 seconds left are rounded up to 30, so a running window
  // does not show 0.
  EXPECT_EQ(lobby_decline_seconds_left(100.01), 30);
  fake.swap_request_name = "Cedar";
  EXPECT_FALSE(lobby_take_swap_request(model.get(), 129.5, name, sizeof name, &seat));
  EXPECT_EQ(fake.swap_answers, (std::vector<int>{0, 0})) << "answered at once, without the dialog";
  // At exactly 130.0 the window is over, and the request that follows reaches the player again.
  EXPECT_EQ(lobby_decline_seconds_left(130.0), 0);
  fake.swap_request_name = "Cedar";
  EXPECT_TRUE(lobby_take_swap_request(model.get(), 130.0, name, sizeof name, &seat));
}

TEST_F(LobbyDecisions, MissingFileLabelsNameTheRequiredFilesOrElseTheFeature) {
  WithMods();
  mods.Add("pack", "voices", "Voices",
           {LobbyFakeMods::Resource("donor", "Donor ROM", true), LobbyFakeMods::Resource("art", "Artwork", false),
            LobbyFakeMods::Resource("music", "Music disc", true)});
  mods.Add("pack", "hud", "HUD");
  mods.Add("other", "voices", "Other voices", {LobbyFakeMods::Resource("donor", "Donor ROM", true)});
  Start();
  // The entries of pack/voices give its two required files and leave out the optional artwork. The
  // hud has no files and falls back to its own name. The empty entry and the one without a slash
  // give nothing, and a label already listed, such as Donor ROM of other/voices, is not repeated.
  EXPECT_EQ(lobby_files_labels(model.get(), "pack/voices;pack/hud;;nothing;other/voices;pack/voices"),
            "Donor ROM, Music disc, hud");
  // For an unknown feature, everything after the first slash is the name.
  EXPECT_EQ(lobby_files_labels(model.get(), "unknown/sub/part"), "sub/part");
  EXPECT_EQ(lobby_files_labels(model.get(), ""), "");
  // Without a way to read resources, even a feature that needs files is shown by its own name.
  mods_table.feature_resource_get = nullptr;
  EXPECT_EQ(lobby_files_labels(model.get(), "pack/voices"), "voices");
}

TEST_F(LobbyDecisions, LocalMissingFilesListEachRequiredFileOnceAndReopenOnlyWhenTheSetGrows) {
  WithMods();
  mods.Add("pack", "voices", "Voices",
           {LobbyFakeMods::Resource("donor", "Donor ROM", true), LobbyFakeMods::Resource("art", "Artwork", false),
            LobbyFakeMods::Resource("ok", "Checked", true, true)});
  mods.Add("pack", "music", "Music", {LobbyFakeMods::Resource("disc", "Music disc", true)});
  mods.Add("more", "voices", "More voices", {LobbyFakeMods::Resource("donor2", "Donor ROM", true)});
  // The empty item between the commas is skipped. The second package needs another resource with
  // the same label, Donor ROM, and adds no line. The third is not installed, so its files can't be
  // selected yet and are left out.
  fake.mod_plan = {LobbyPlanEntry("pack", "Voice Pack", true, "voices,,music"),
                   LobbyPlanEntry("more", "", true, "voices"),
                   LobbyPlanEntry("absent", "Absent", false, "voices")};
  Start();
  std::vector<LobbyMissingFile> files = lobby_local_missing_files(model.get(), &table);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].label, "Voice Pack");
  EXPECT_STREQ(files[0].resource.label, "Donor ROM");
  EXPECT_STREQ(files[1].resource.label, "Music disc");
  // The key joins package, feature and resource, with a semicolon after every file, so two sets
  // can be compared as text.
  EXPECT_EQ(lobby_missing_files_key(files), "pack/voices/donor;pack/music/disc;");
  EXPECT_EQ(Snap().local_missing, 2);
  EXPECT_STREQ(Snap().local_missing_names, "Donor ROM, Music disc");

  lobby_files_note(files);
  EXPECT_TRUE(lobby_files_requested());
  lobby_files_later();
  // The removed entry had added no file of its own, so the set stays the same.
  fake.mod_plan.erase(fake.mod_plan.begin() + 1);
  lobby_files_note(lobby_local_missing_files(model.get(), &table));
  EXPECT_FALSE(lobby_files_requested()) << "after Later the same set does not reopen it";

  // Selecting one of the two shortens the set: the dialog stays as it was,
  // open while the player works through it, closed after Later.
  mods.Find("pack", "voices")->resources[0].valid = 1;
  files = lobby_local_missing_files(model.get(), &table);
  ASSERT_EQ(files.size(), 1u);
  lobby_files_note(files);
  EXPECT_FALSE(lobby_files_requested());
  // The set is compared with the one noted last, which was the music disc alone. The donor file
  // therefore counts as new, although the player had put it off before.
  mods.Find("pack", "voices")->resources[0].valid = 0;
  lobby_files_note(lobby_local_missing_files(model.get(), &table));
  EXPECT_TRUE(lobby_files_requested()) << "a new file to select reopens it";
  mods.Find("pack", "music")->resources[0].valid = 1;
  lobby_files_note(lobby_local_missing_files(model.get(), &table));
  EXPECT_TRUE(lobby_files_requested());
  mods.Find("pack", "voices")->resources[0].valid = 1;
  lobby_files_note(lobby_local_missing_files(model.get(), &table));
  EXPECT_FALSE(lobby_files_requested()) << "nothing left to select";

  // A provider without a mod plan has no missing files, and that is not an error.
  table.mod_plan_get = nullptr;
  EXPECT_TRUE(lobby_local_missing_files(model.get(), &table).empty());
}

TEST_F(LobbyDecisions, PlanRowsShowWhatTheGuestHasAndHowToGetTheRest) {
  WithMods();
  mods.hide_concealed = 1;
  mods.Add("engine", "core", "Core").record.concealed = 1;
  // WithMods has stored a table made before hide_concealed was set, so it is taken again here.
  mods_table = mods.Table();
  Start();
  RecompLauncherCNetplayModPlanEntry missing = LobbyPlanEntry("pack", "Voice Pack", false);
  // The third argument is the state of the download: -1 for none, -2 for a failed one, and from 0
  // up its progress. The last argument tells whether downloads are possible.
  LobbyPlanRow row = lobby_plan_row(model.get(), missing, -1, true);
  EXPECT_TRUE(row.shown);
  EXPECT_STREQ(row.mark, "--");
  EXPECT_STREQ(row.detail, "1.0  — not installed");
  EXPECT_STREQ(row.tooltip, "Download Voice Pack 1.0 from the host");
  EXPECT_STREQ(lobby_plan_row(model.get(), missing, -2, true).detail, "1.0  — download failed");
  row = lobby_plan_row(model.get(), missing, 40, true);
  EXPECT_TRUE(row.downloading);
  EXPECT_EQ(row.progress, 40);
  EXPECT_STREQ(lobby_plan_row(model.get(), missing, -1, false).tooltip,
               "Voice Pack 1.0 cannot be downloaded from the host in this build");

  // An entry without a display name is shown by its package id, as the expected name "pack"
  // proves. An installed package still offers a download, as a way to replace a copy that does not
  // work.
  RecompLauncherCNetplayModPlanEntry built_in = LobbyPlanEntry("pack", "", true, "", "2.1");
  built_in.built_in = 1;
  row = lobby_plan_row(model.get(), built_in, -1, true);
  EXPECT_STREQ(row.mark, "OK");
  EXPECT_STREQ(row.name, "pack");
  EXPECT_STREQ(row.detail, "2.1  [built-in]");
  EXPECT_STREQ(row.tooltip,
               "Get pack 2.1 from the host again (replaces your copy — use this if the mod is not working)");
  EXPECT_FALSE(lobby_plan_row(model.get(), LobbyPlanEntry("engine", "Engine", true), -1, true).shown)
      << "a package the Mods page hides stays hidden";

  EXPECT_STREQ(lobby_download_all_label(1), "Download");
  EXPECT_STREQ(lobby_download_all_label(2), "Download All");
  // -2 is told apart from other failures because the player can wait for the running download. A
  // start that succeeds empties the error left by the attempt before it.
  fake.mod_download_start_result = -2;
  lobby_mod_download(model.get(), 0, "Voice Pack");
  EXPECT_STREQ(model->error, "Already downloading — let it finish, then get Voice Pack.");
  fake.mod_download_start_result = 1;
  lobby_mod_download(model.get(), 0, "Voice Pack");
  EXPECT_STREQ(model->error, "Could not start the download for Voice Pack.");
  fake.mod_download_start_result = 0;
  lobby_mod_download(model.get(), 0, "Voice Pack");
  EXPECT_STREQ(model->error, "");
  // All three attempts reached the provider, so the lobby leaves it to the provider to refuse a
  // second download.
  EXPECT_EQ(fake.downloads_started, (std::vector<unsigned>{0, 0, 0}));
  fake.mod_download_all_result = 3;
  lobby_mod_download_all(model.get());
  EXPECT_STREQ(model->error,
               "The download did not start. Leave and re-join to be offered these mods, or install them yourself.");
}

TEST_F(LobbyDecisions, BiosAgreementFollowsTheHostAndEverySeatedPlayer) {
  // The label has to be set before Start, which picks the profile. The assertion below stops the
  // test if the profile is not the one with a BIOS agreement.
  desc.system_label = "PLAYSTATION";
  Room();
  Start();
  ASSERT_STREQ(model->profile->key, "psx");
  auto bios = [&](bool reported, bool retail, bool open) {
    // The inner lambda copies the three flags, because the outer one's parameters are gone by the
    // time it is called.
    return [=](RecompLauncherCNetplayMember p) {
      p.bios_reported = reported;
      p.has_retail_bios = retail;
      p.host_uses_openbios = open;
      return p;
    };
  };
  fake.members = {bios(true, true, false)(LobbyMember(0, "Birch", true)),
                  bios(true, true, false)(LobbyMember(1, "Ash"))};
  EXPECT_EQ(lobby_bios_agreement(model.get(), Snap()), kLobbyBiosRetail);
  fake.members[1] = bios(false, false, false)(LobbyMember(1, "Ash"));
  // One seated player who reports no BIOS is enough to spoil the agreement on a retail one.
  EXPECT_EQ(lobby_bios_agreement(model.get(), Snap()), kLobbyBiosLacking);
  fake.members[0] = bios(true, true, true)(LobbyMember(0, "Birch", true));
  // Ash still reports nothing, but once the host uses OpenBIOS that no longer matters: the host's
  // choice is looked at first.
  EXPECT_EQ(lobby_bios_agreement(model.get(), Snap()), kLobbyBiosOpen);
  fake.members[0] = bios(false, true, false)(LobbyMember(0, "Birch", true));
  EXPECT_EQ(lobby_bios_agreement(model.get(), Snap()), kLobbyBiosOpen) << "a host that does not report uses OpenBIOS";
  // With no host in the room there is nobody to agree with.
  fake.members = {LobbyMember(1, "Ash")};
  EXPECT_EQ(lobby_bios_agreement(model.get(), Snap()), kLobbyBiosNone);
}

TEST_F(LobbyDecisions, ALanRoomsAddressSplitsAtItsLastColon) {
  struct Case {
    const char* address;
    const char* host;
    const char* port;
  } cases[] = {
      {"192.168.1.4:7790", "192.168.1.4", "7790"},
      {"10.0.0.3", "10.0.0.3", "7777"},
      {"fe80::1:7000", "fe80::1", "7000"},
      {"", "", "7777"},
      {nullptr, "", "7777"},
  };
  for (const Case& c : cases) {
    char host[64], port[16];
    lobby_split_address(c.address, host, port);
    EXPECT_STREQ(host, c.host) << (c.address ? c.address : "(null)");
    EXPECT_STREQ(port, c.port) << (c.address ? c.address : "(null)");
  }
}
