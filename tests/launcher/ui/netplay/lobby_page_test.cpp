// The lobby as players use it, drawn headless with the fake netplay
// provider: taking a seat and moving to the spectators by dragging one's own
// row, getting ready by selecting the game, a mod's missing file asked for
// by name, a swap request declined, the host starting the match until the
// launcher ends with the launch, and leaving.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/platform/window/recomp_launcher.h"
#include "launcher/ui/netplay/lobby_page.h"
#include "tests/launcher/fake_dialog.h"
#include "tests/launcher/ui/netplay/lobby_fixture.h"
#include "tests/launcher/ui/netplay/netplay_pages_fixture.h"

namespace {

// Each test sets the fake provider's state, enters the lobby, draws frames with Step and then
// checks both what is on screen and what the fake was asked for. The using lines make `fake` and
// `np` public, so that a callback given a plain `Lobby*`, as in the launch test, can reach them.
class Lobby : public NetplayPagesTest {
 public:
  using NetplayPagesTest::fake;
  using NetplayPagesTest::np;

  // The base goes first so that these values have the last word. Players sit in seats 0 to 3 and
  // the two spectator slots are seats 8 and 9. "Ash" is also the name the tests give the local
  // member.
  void SetUp() override {
    NetplayPagesTest::SetUp();
    strcpy(settings.netplay_name, "Ash");
    fake.in_lobby = 1;
    fake.room_size = 4;
    fake.spectators_enabled = 1;
    fake.spectator_capacity = 2;
    fake.spectator_seat_base = 8;
  }
  // In the lobby with the game's file chosen (or none), on the page since
  // the first frame.
  void Enter(const std::string& rom) {
    // Starts on the browser on purpose: the switch to the lobby has to come from the provider
    // saying that we are in one. A failed ASSERT here only leaves Enter, not the test that called
    // it.
    StartOn(kLauncherViewNetplay, rom.empty() ? nullptr : rom.c_str());
    Step();
    ASSERT_EQ(m()->view, kLauncherViewLobby) << "being in a lobby shows the lobby";
  }
  static ImVec2 Centre(const UiItem& item) {
    return ImVec2((item.min.x + item.max.x) * 0.5f, (item.min.y + item.max.y) * 0.5f);
  }
  // Presses on `from`, drags to `to` and lets go there, as a mouse does.
  void Drag(UiItem from, UiItem to) {
    // The items are taken by value, so their positions hold while the frames below are drawn. Each
    // event gets a frame of its own, because ImGui must see the press, the movement and the
    // release one after the other.
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 a = Centre(from), b = Centre(to);
    io.AddMousePosEvent(a.x, a.y);
    Step();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    Step();
    // A first short move, about 12.6 pixels, is past ImGui's default drag threshold of 6, so the
    // drag has begun on the source row before the pointer jumps to the target.
    io.AddMousePosEvent(a.x + 4.f, a.y + 12.f);
    Step();
    io.AddMousePosEvent(b.x, b.y);
    Step();
    Step();
    // Let go only after two frames over the target, so that it is already the hovered drop area
    // when the button comes up.
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    Step();
    Step();
  }
  // The drag handle and the drop area of each row, players first.
  UiItem Handle(int row) { return *ui.FindAll("##member_drag_handle").at(row); }
  // Empty seats have rows too, so with four seats row 4 is the first spectator slot. `at` throws
  // when fewer rows were drawn, which fails the test instead of reading past the end.
  UiItem Row(int row) { return *ui.FindAll("##member_row_drop").at(row); }
};

}  // namespace

TEST_F(Lobby, AGuestTakesASeatAndMovesBackToTheSpectatorsByDraggingTheirRow) {
  fake.members = {LobbyMember(0, "Birch", true), LobbySpectator(8, "Ash", true)};
  Enter(VerifiedRom());
  EXPECT_TRUE(ui.HasText("  1 / 4 seated"));
  EXPECT_EQ(ui.FindAll("##member_row_drop").size(), 6u) << "four seats and two spectator slots";
  EXPECT_TRUE(ui.HasText("Open slot"));
  EXPECT_TRUE(ui.HasText("Open seat"));

  // Ash watches from seat 8, the first spectator slot, which is row 4. For the player table row
  // and seat agree, so dropping on row 2 asks for seat 2.
  Drag(Handle(4), Row(2));
  EXPECT_EQ(fake.seat_requests, std::vector<int>{2}) << "an empty seat is asked for";
  EXPECT_FALSE(fake.Called("member_move"));

  // The provider seats Ash in P3; dragging the row into the spectator table
  // asks for the spectator slot.
  fake.members = {LobbyMember(0, "Birch", true), LobbyMember(2, "Ash", false, true)};
  // The fake records a seat request without acting on it, so the test has replaced the member list
  // by hand; this frame lets the page take it up.
  Step();
  EXPECT_TRUE(ui.HasText("  2 / 4 seated"));
  // Row 5 is the second spectator slot: seat 9, the base 8 plus 5 - 4. The earlier request for
  // seat 2 is still in the list, hence {2, 9}.
  Drag(Handle(2), Row(5));
  EXPECT_EQ(fake.seat_requests, (std::vector<int>{2, 9}));

  // Somebody else's row does not move.
  fake.seat_requests.clear();
  // Row 0 is Birch's. Seat requests and member moves are both checked, since either would mean
  // that the drag had done something.
  Drag(Handle(0), Row(3));
  EXPECT_TRUE(fake.seat_requests.empty());
  EXPECT_TRUE(fake.moves.empty());
}

TEST_F(Lobby, AGuestWithoutTheGameIsAskedForItAndIsReadyOnceItIsChosen) {
  fake.members = {LobbyMember(0, "Birch", true), LobbyMember(1, "Ash", false, true, false)};
  // The file is made ready before entering but not given to the launcher, which starts without a
  // game; it serves as the file dialog's answer later on.
  const std::string rom = VerifiedRom();
  Enter("");
  Step();
  EXPECT_TRUE(DialogOpen("Game ROM needed"));
  EXPECT_TRUE(ui.HasText("Every player runs the match from their own copy of Brazenwing. Select your ROM so the "
                         "match can start."));
  EXPECT_EQ(fake.local_ready, 0);
  ASSERT_TRUE(ClickLast("Later"));
  Step();
  EXPECT_FALSE(DialogOpen("Game ROM needed")) << "Later keeps it closed";
  const UiItem* select = ui.Find("##lobby_select_rom");
  ASSERT_NE(select, nullptr) << "the footer still offers the game's file";
  EXPECT_FALSE(select->disabled);

  // The desktop's dialog answers with the game's file; the next frame tells
  // the lobby.
  FakeDialogProgram dialog;
  // The answer must be in place before the click, because the click itself runs the dialog
  // program: its call and the chosen path are checked with no further frame.
  dialog.Answer(rom);
  ASSERT_TRUE(Click("##lobby_select_rom"));
  const auto calls = dialog.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), "--title=Select ROM"), calls[0].end());
  EXPECT_STREQ(launcher_model_rom_path(m()), rom.c_str());
  // Choosing the file changes the launcher's model at once, but the lobby hears that this player
  // is ready only when the next frame is drawn.
  Step();
  EXPECT_EQ(fake.local_ready, 1);
  EXPECT_EQ(ui.Find("##lobby_select_rom"), nullptr);
  EXPECT_TRUE(ui.HasText("Waiting for the host to start…"));
  EXPECT_FALSE(DialogOpen("Game ROM needed"));
}

TEST_F(Lobby, AMissingModFileIsAskedForByNameAndShownOnThePlayersRow) {
  LobbyFakeMods mods;
  mods.Add("voices", "dub", "Dub", {LobbyFakeMods::Resource("donor", "Donor ROM", true)});
  mods.Find("voices", "dub")->resources[0].description[0] = 0;
  // `desc` only points at this table, and the table at `mods`, so both are locals that last as
  // long as the test and are set up before Enter.
  const RecompLauncherCModProvider mods_table = mods.Table();
  desc.mod_provider = &mods_table;
  // One entry for each kind of trouble: Voice Pack is installed but its feature lacks an outside
  // file, while Map Pack is not installed at all. The missing count of 1 stands for Map Pack
  // alone.
  fake.mod_plan = {LobbyPlanEntry("voices", "Voice Pack", true, "dub"), LobbyPlanEntry("maps", "Map Pack", false)};
  fake.mod_missing_count = 1;
  // Cedar's state comes from the member record the provider reports, not from this machine's
  // resources, so the row can show it whatever files Ash has.
  const RecompLauncherCNetplayMember cedar = LobbyNeedsFiles(LobbyMember(2, "Cedar"), "voices/dub");
  fake.members = {LobbyMember(0, "Birch", true), LobbyMember(1, "Ash", false, true), cedar};
  Enter(VerifiedRom());
  Step();
  ASSERT_TRUE(DialogOpen("Mod files needed"));
  EXPECT_TRUE(ui.HasText("The host enabled mods that use files from your own copy of other games."));
  EXPECT_TRUE(ui.HasText("Donor ROM"));
  EXPECT_TRUE(ui.HasText("(Voice Pack)"));
  EXPECT_TRUE(ui.HasText("Not selected"));
  EXPECT_NE(Last("Select file"), nullptr);
  EXPECT_TRUE(ui.HasText("Needs files")) << "Cedar's row";

  ASSERT_TRUE(ClickLast("Later"));
  // Two frames with the file still missing give the dialog its chance to come back; it must not,
  // as nothing new is needed.
  Step();
  Step();
  EXPECT_FALSE(DialogOpen("Mod files needed")) << "the same set does not reopen it";

  // The guest's view of the host's mods: what is here and what is missing.
  ASSERT_TRUE(Click("View Mods"));
  Step();
  ASSERT_TRUE(DialogOpen("Lobby Mods"));
  // "OK" goes with the installed Voice Pack and "--" with Map Pack, whose version 1.0 is
  // LobbyPlanEntry's default.
  EXPECT_TRUE(ui.HasText("OK"));
  EXPECT_TRUE(ui.HasText("--"));
  EXPECT_TRUE(ui.HasText("Map Pack"));
  EXPECT_TRUE(ui.HasText("1.0  — not installed"));
  EXPECT_TRUE(ui.HasText("1 mod(s) unavailable. The match cannot start until they are."));
  ASSERT_TRUE(ClickLast("Download"));
  EXPECT_TRUE(fake.Called("mod_download_all"));
  ASSERT_TRUE(ClickLast("Close"));
  Step();
  EXPECT_FALSE(DialogOpen("Lobby Mods"));
  // The flag must fall together with the dialog, or the next frame could open it again.
  EXPECT_FALSE(np().lobby_mods_modal);
}

TEST_F(Lobby, TheHostSwitchesAModOnForTheLobbyAndIsAskedForItsFile) {
  LobbyFakeMods mods;
  mods.Add("voices", "dub", "Dub", {LobbyFakeMods::Resource("donor", "Donor ROM", true)});
  // The option is built by hand and `option_count` set to match, since Add leaves the count at
  // zero.
  RecompLauncherCModOption loud{};
  FakeNetplay::Put(loud.id, "loud");
  FakeNetplay::Put(loud.label, "Loud voices");
  FakeNetplay::Put(loud.value, "false");
  mods.Find("voices", "dub")->options = {loud};
  mods.Find("voices", "dub")->record.option_count = 1;
  FakeNetplay::Put(mods.Find("voices", "dub")->record.package_name, "Voice Pack");
  const RecompLauncherCModProvider mods_table = mods.Table();
  desc.mod_provider = &mods_table;
  fake.is_host = 1;
  fake.members = {LobbyMember(0, "Ash", true, true), LobbyMember(1, "Birch")};
  // A real file on disk, so that the path the dialog answers with exists.
  const std::string donor = WriteImage("donor.sfc", 64);
  Enter(VerifiedRom());
  ASSERT_TRUE(Click("Mods"));
  Step();
  ASSERT_TRUE(DialogOpen("Lobby Mods"));
  EXPECT_TRUE(ui.HasText("Everyone in this lobby runs the mods you pick here."));
  EXPECT_TRUE(ui.HasText("(Voice Pack )"));
  EXPECT_EQ(Last("Loud voices"), nullptr) << "a feature's options show once it is on";

  FakeDialogProgram dialog;
  // Queued before the click, as a single click goes through the whole chain: it switches the
  // feature on, finds its required file missing, asks for it and passes the answer on.
  dialog.Answer(donor);
  ASSERT_TRUE(ClickLast("##en"));
  // Comparing the whole list also fixes the order: the feature is switched on first and the path
  // set after it, with no other recorded call in between.
  EXPECT_EQ(mods.calls, (std::vector<std::string>{"enable voices/dub 1", "path voices/dub/donor " + donor}));
  EXPECT_TRUE(fake.Called("lobby_mods_changed"));
  // The model's `error` text carries good news as well, here that the chosen file was accepted.
  EXPECT_STREQ(m()->error, "Donor ROM verified. Changes apply on PLAY.");
  // The options depend on `record.enabled`, which the click has just changed, so they appear with
  // the next drawn frame.
  Step();
  EXPECT_NE(Last("Loud voices"), nullptr);

  // The table was made earlier, but it reads these two fields through `user_data`, so the next
  // click meets the refusal. The provider's own words must then replace the message from before.
  mods.enable_result = 0;
  mods.error_text = "Dub needs a newer game version.";
  ASSERT_TRUE(ClickLast("##en"));
  EXPECT_STREQ(m()->error, "Dub needs a newer game version.");
}

TEST_F(Lobby, KeepMySeatDeclinesTheRequestAndTheNextOnesForAWhile) {
  fake.members = {LobbyMember(0, "Birch", true), LobbyMember(1, "Ash", false, true), LobbyMember(2, "Cedar")};
  Enter(VerifiedRom());
  // The request arrives when the lobby is already on screen, and two frames go by before the
  // dialog is expected. Seat 2 is shown as P3, since players are counted from one.
  fake.swap_request_name = "Cedar";
  fake.swap_request_seat = 2;
  Step();
  Step();
  ASSERT_TRUE(DialogOpen("Swap seats?"));
  EXPECT_TRUE(ui.HasText("Cedar wants to swap seats with you."));
  EXPECT_TRUE(ui.HasText("They are in P3; you would move there."));
  ASSERT_TRUE(ClickLast("Keep my seat"));
  // The answer is 0 for keeping the seat and 1 for swapping, as the next test shows.
  EXPECT_EQ(fake.swap_answers, std::vector<int>{0});
  Step();
  EXPECT_FALSE(DialogOpen("Swap seats?"));
  EXPECT_TRUE(ui.HasText("Declining seat requests for another 30 s."));
  // A second request within the 30 seconds is declined by the page itself: no dialog opens and no
  // button is pressed, yet another 0 joins the answers.
  fake.swap_request_name = "Cedar";
  Step();
  Step();
  EXPECT_FALSE(DialogOpen("Swap seats?"));
  EXPECT_EQ(fake.swap_answers, (std::vector<int>{0, 0}));
}

TEST_F(Lobby, ASwapRequestWaitsForTheDialogOnShow) {
  fake.members = {LobbyMember(0, "Birch", true), LobbyMember(1, "Ash", false, true), LobbyMember(2, "Cedar")};
  // Entering without a game puts the ROM dialog on screen first, which is what the swap request
  // has to wait behind.
  Enter("");
  Step();
  ASSERT_TRUE(DialogOpen("Game ROM needed"));
  fake.swap_request_name = "Cedar";
  fake.swap_request_seat = 2;
  Step();
  Step();
  // The request is held back, neither shown on top nor declined. It comes up once "Later" has
  // closed the first dialog.
  EXPECT_TRUE(DialogOpen("Game ROM needed"));
  EXPECT_FALSE(DialogOpen("Swap seats?"));
  ASSERT_TRUE(ClickLast("Later"));
  Step();
  Step();
  EXPECT_FALSE(DialogOpen("Game ROM needed"));
  EXPECT_TRUE(DialogOpen("Swap seats?"));
  ASSERT_TRUE(ClickLast("Swap"));
  // A single 1 also proves that nothing was answered on the player's behalf while the request was
  // waiting.
  EXPECT_EQ(fake.swap_answers, std::vector<int>{1});
}

TEST_F(Lobby, TheHostStartsTheMatchAndTheLauncherEndsWithTheLaunch) {
  fake.is_host = 1;
  fake.rollback = 1;
  // Birch's 90 ms is the latency that the delay of 7 and the prediction of 11 below are worked out
  // from; Ash's own row has -1 in place of a measured value.
  fake.members = {LobbyMember(0, "Ash", true, true, true, -1), LobbyMember(1, "Birch", false, false, true, 90)};
  const std::string rom = VerifiedRom();
  // RunWindow returns only when the launcher ends, so the steps inside the lobby are passed as a
  // callback. It captures nothing and reaches the fixture through `t`; a failed ASSERT leaves the
  // callback before the launch is set pending.
  const RecompLauncherRunResult r = RunWindow(rom.c_str(), [](Lobby* t) {
    launcher_model_set_view(t->m(), kLauncherViewNetplay);
    t->Step();
    ASSERT_EQ(t->m()->view, kLauncherViewLobby);
    EXPECT_TRUE(t->ui.HasText(
        "Drag a row to move a player; drag between the tables to move somebody in or out of play."));
    const UiItem* play = t->ui.Find("##lobby_play");
    ASSERT_NE(play, nullptr);
    EXPECT_FALSE(play->disabled);
    // Pressing play only asks for the match: the launcher stays open with its status line until a
    // launch record comes in.
    ASSERT_TRUE(t->Click("##lobby_play"));
    EXPECT_TRUE(t->fake.Called("match_start"));
    EXPECT_EQ(t->fake.input_delay, 7) << "rollback from 90 ms";
    EXPECT_EQ(t->fake.input_prediction, 11);
    EXPECT_STREQ(t->np().status, "Starting match…");
    // The server hands both launchers the launch record.
    t->fake.launch.valid = 1;
    t->fake.launch.match_number = 41;
    // Set after the record is filled in, so that the launcher finds a complete record when it sees
    // that one is pending.
    t->fake.launch_pending = 1;
  });
  // The run ends as a launch, with the game's path in `out_rom` and the match record copied into
  // the settings for whoever starts the game. The provider must also have been told that the
  // record was received.
  EXPECT_EQ(r, kLauncherLaunch);
  EXPECT_EQ(std::string(out_rom), rom);
  EXPECT_EQ(settings.netplay_launch.valid, 1u);
  EXPECT_EQ(settings.netplay_launch.match_number, 41u);
  EXPECT_TRUE(fake.Called("launch_ack"));
}

TEST_F(Lobby, PlayWaitsForTheHostsOwnModFilesEvenWhenEveryGuestIsReady) {
  LobbyFakeMods mods;
  mods.Add("voices", "dub", "Dub", {LobbyFakeMods::Resource("donor", "Donor ROM", true)});
  const RecompLauncherCModProvider mods_table = mods.Table();
  desc.mod_provider = &mods_table;
  // The package is installed and no missing count is set, so the one thing lacking is the donor
  // file on the host's own machine.
  fake.mod_plan = {LobbyPlanEntry("voices", "Voice Pack", true, "dub")};
  fake.is_host = 1;
  // Both members are ready by LobbyMember's default, so readiness cannot be what holds the match
  // back.
  fake.members = {LobbyMember(0, "Ash", true, true), LobbyMember(1, "Birch")};
  Enter(VerifiedRom());
  Step();
  EXPECT_TRUE(DialogOpen("Mod files needed"));
  EXPECT_TRUE(ui.HasText("Mods enabled for this lobby use files from your own copy of other games."));
  ASSERT_TRUE(ClickLast("Later"));
  // "Later" closes the dialog but does not lift the block. The reason is looked for with the mouse
  // resting on the disabled button.
  ui.MoveMouse(Centre(*ui.Find("##lobby_play")), Drawer());
  const UiItem* play = ui.Find("##lobby_play");
  ASSERT_NE(play, nullptr);
  EXPECT_TRUE(play->disabled);
  EXPECT_TRUE(ui.HasText("Select the files this lobby's mods need first"));
  // The result of the click is left unchecked, as the button is disabled; what counts is that no
  // match start reaches the provider.
  Click("##lobby_play");
  EXPECT_FALSE(fake.Called("match_start"));
}

TEST_F(Lobby, RoomInfoShowsTheHostsSettingsToAGuestWithoutLettingThemChange) {
  fake.members = {LobbyMember(0, "Birch", true), LobbyMember(1, "Ash", false, true)};
  // The delay is above the top of its range, so the page's copy becomes 20, while the prediction
  // of 9 is within its own range and passes unchanged.
  fake.input_delay = 25;
  fake.input_prediction = 9;
  // With a server address and no join target the dialog shows the server field; the LAN test below
  // has the opposite case.
  fake.lobby_server = "wss://lobby.example.net";
  Enter(VerifiedRom());
  ASSERT_TRUE(Click("Room Info"));
  Step();
  ASSERT_TRUE(DialogOpen("Lobby Settings"));
  EXPECT_TRUE(ui.HasText(" (set by the host)"));
  EXPECT_EQ(np().input_delay, 20) << "kept within 2..20";
  EXPECT_EQ(np().input_prediction, 9);
  const UiItem* manual = Last("##manual_input_delay");
  ASSERT_NE(manual, nullptr);
  // The switch is drawn so that a guest can read the setting, but disabled, since only the host
  // may change it.
  EXPECT_TRUE(manual->disabled);
  const UiItem* server = Last("##lobby_server");
  ASSERT_NE(server, nullptr);
  ASSERT_TRUE(ClickLast("Close"));
  Step();
  EXPECT_FALSE(DialogOpen("Lobby Settings"));
}

TEST_F(Lobby, LeavingEndsOnTheBrowserAndADroppedLobbyDoesToo) {
  fake.members = {LobbyMember(0, "Birch", true), LobbyMember(1, "Ash", false, true)};
  Enter(VerifiedRom());
  ASSERT_TRUE(Click("Leave Lobby"));
  EXPECT_TRUE(fake.Called("lobby_leave"));
  EXPECT_EQ(m()->view, kLauncherViewNetplay);
  // Leaving also clears the room the model kept, so the browser does not start with the old
  // lobby's size.
  EXPECT_EQ(np().room_size, 0);

  // The second way out: the provider brings the lobby back, then drops it without the player
  // pressing anything. One frame is enough for the page to follow each change.
  fake.in_lobby = 1;
  Step();
  ASSERT_EQ(m()->view, kLauncherViewLobby);
  fake.in_lobby = 0;
  Step();
  EXPECT_EQ(m()->view, kLauncherViewNetplay);
  EXPECT_TRUE(fake.Called("lobby_list_refresh")) << "the browser lists the lobbies again";
}

TEST_F(Lobby, TheHostSeesTwoConsoleTablesAndKicksAGuest) {
  fake.is_host = 1;
  // Kind 1 with a room of four splits the seats into two consoles of two: seats 0 and 1 on A, 2
  // and 3 on B. With the spectators off, only those four rows are left.
  fake.lobby_kind = 1;
  fake.spectators_enabled = 0;
  fake.members = {LobbyMember(0, "Ash", true, true), LobbyMember(1, "Birch"), LobbyMember(2, "Cedar")};
  Enter(VerifiedRom());
  EXPECT_TRUE(ui.HasText("Console A — Players 1 & 2"));
  EXPECT_TRUE(ui.HasText("Console B — Players 3 & 4"));
  EXPECT_EQ(ui.FindAll("##member_row_drop").size(), 4u);
  // Console B counts as empty until both its seats are taken: Cedar alone in seat 2 keeps the
  // note, and Dune in seat 3 makes it go away.
  EXPECT_TRUE(ui.HasText("Console B is empty — the match will start as a standard 2-player race."))
      << "P4 is still open";

  fake.members.push_back(LobbyMember(3, "Dune"));
  Step();
  EXPECT_FALSE(ui.HasText("Console B is empty — the match will start as a standard 2-player race."));

  // One kick cell a row; the host's own cannot be pressed.
  const auto kicks = ui.FindAll("##kick");
  // Stops the test before the cells are indexed if the table was drawn differently.
  ASSERT_EQ(kicks.size(), 4u);
  ui.Click(*kicks[0], Drawer());
  EXPECT_TRUE(fake.kicked.empty());
  // The cells are looked up afresh, since the click before has drawn new frames. The provider gets
  // the seat number, 2 for Cedar.
  ui.Click(*ui.FindAll("##kick").at(2), Drawer());
  EXPECT_EQ(fake.kicked, std::vector<int>{2});

  // A room of 3 is one console whatever the kind says.
  fake.room_size = 3;
  // Takes Dune out, whose seat 3 does not exist in a room with seats 0 to 2. Cedar is still in the
  // list, because the fake only records a kick.
  fake.members.pop_back();
  Step();
  EXPECT_FALSE(ui.HasText("Console B — Players 3 & 4"));
  EXPECT_FALSE(ui.HasText("Console B is empty — the match will start as a standard 2-player race."));
  EXPECT_EQ(ui.FindAll("##member_row_drop").size(), 3u);
}

// The host's Lobby Settings in a LAN / Direct IP room of a PlayStation game:
// the room's address split into its fields, a public address the provider
// does not have, the connection type, the manual frame counts and the
// multitap switch all reach the provider.
TEST_F(Lobby, TheHostSetsTheMatchUpInTheLobbySettingsOfALanRoom) {
  // Set before Enter, so that the launcher starts with a four-player PlayStation game and the
  // dialog has its multitap switch.
  desc.system_label = "PLAYSTATION";
  desc.player_count = 4;
  desc.pad_mode_per_player = 1;
  // A provider that leaves text in the buffer while answering that it has
  // no public address.
  table.public_address_get = [](void*, char* buffer, int size) {
    // The text is a trap: the answer of 0 must win, so the page shows "Unavailable" and not this
    // address.
    snprintf(buffer, (size_t)size, "203.0.113.9");
    return 0;
  };
  fake.is_host = 1;
  fake.rollback = 0;
  fake.connection_types = {{1, "Direct"}, {2, "Relayed"}};
  // This is the type's id, not its place in the list: 2 is "Relayed", and picking "Direct" below
  // sends 1.
  fake.connection_type = 2;
  fake.members = {LobbyMember(0, "Ash", true, true), LobbyMember(1, "Birch")};
  Enter(VerifiedRom());
  // The join target belongs to the launcher's own netplay state, not to the provider, so it is
  // filled in after Enter has started the launcher.
  np().has_join_target = true;
  snprintf(np().join_target, sizeof np().join_target, "192.168.1.4:7790");
  ASSERT_TRUE(Click("Settings"));
  Step();
  ASSERT_TRUE(DialogOpen("Lobby Settings"));
  EXPECT_NE(Last("##lobby_ip"), nullptr);
  EXPECT_NE(Last("##lobby_port"), nullptr);
  EXPECT_EQ(Last("##lobby_server"), nullptr) << "a LAN room shows its own address, not a server";
  EXPECT_STREQ(np().public_ip, "Unavailable");

  // The connection type: the current one is shown and another chosen.
  EXPECT_TRUE(ui.HasText("Relayed"));
  ASSERT_TRUE(ClickLast("##connection_type"));
  ASSERT_TRUE(ClickLast("Direct"));
  EXPECT_EQ(fake.connection_type, 1);

  // Delay: locked until made manual, then held within 2..20.
  const UiItem* delay = Last("##lobby_input_delay");
  ASSERT_NE(delay, nullptr);
  EXPECT_TRUE(delay->disabled);
  ASSERT_TRUE(ClickLast("##manual_input_delay"));
  EXPECT_TRUE(np().input_delay_manual);
  // Its "-" step button, then a number typed over the field's text.
  Step();
  UiItem field = *Last("##lobby_input_delay");
  UiItem minus = field;
  // ImGui draws the "-" and "+" buttons as squares of one frame height at the field's right end.
  // With a right edge at 300 and a height of 20, x = 270 falls on "-", as "+" begins at 280.
  // Making both edges equal puts the click's centre exactly there.
  minus.min.x = minus.max.x = field.max.x - 1.5f * ImGui::GetFrameHeight();
  ui.Click(minus, Drawer());
  EXPECT_EQ(fake.input_delay, 5);
  // Only the leftmost 20 pixels are kept, so this click lands in the text and not on a step
  // button.
  field.max.x = field.min.x + 20.f;
  ui.Click(field, Drawer());
  ImGuiIO& io = ImGui::GetIO();
  // Ctrl+A selects the old number so that the typed one replaces it instead of being added to its
  // digits. The keys are let go before typing, because ImGui's text fields ignore characters while
  // Ctrl is held.
  io.AddKeyEvent(ImGuiMod_Ctrl, true);
  io.AddKeyEvent(ImGuiKey_A, true);
  Step();
  io.AddKeyEvent(ImGuiKey_A, false);
  io.AddKeyEvent(ImGuiMod_Ctrl, false);
  Step();
  io.AddInputCharactersUTF8("25");
  Step();
  EXPECT_EQ(np().input_delay, 20) << "held within 2..20";
  // The provider gets the limited value as well, not the 25 that was typed.
  EXPECT_EQ(fake.input_delay, 20);

  // Prediction belongs to rollback: locked while the host runs without it.
  EXPECT_FALSE(np().rollback);
  // The fake has rollback off, so even the host cannot switch prediction to manual, although the
  // same switch for the delay worked above.
  const UiItem* prediction = Last("##manual_input_prediction");
  ASSERT_NE(prediction, nullptr);
  EXPECT_TRUE(prediction->disabled);

  ASSERT_TRUE(ClickLast("Multitap analog (hack)"));
  // The choice has to reach both sides: the provider, which holds it for the room, and the
  // launcher's own copy.
  EXPECT_EQ(fake.multitap_analog, 1);
  EXPECT_TRUE(np().multitap_analog);
}
