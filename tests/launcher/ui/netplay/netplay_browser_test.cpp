// The netplay browser as a player uses it with the fake provider: the lobby
// list of each mode, joining from the list, the players online, the
// connection's status line, the footer's host action, and nothing at all
// while netplay is off.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/ui/netplay/netplay_browser.h"
#include "launcher/ui/netplay/netplay_dialogs.h"
#include "tests/launcher/ui/netplay/netplay_pages_fixture.h"

namespace {

class Browser : public NetplayPagesTest {
 protected:
  void SetUp() override {
    NetplayPagesTest::SetUp();
    strcpy(settings.netplay_name, "Ash");
  }
  std::vector<std::string> Buttons() const {
    std::vector<std::string> labels;
    for (const UiItem& item : ui.Items())
      if (item.kind == "button" || item.kind == "selectable" || item.kind == "input") labels.push_back(item.label);
    return labels;
  }
  static RecompLauncherCNetplayLobby Lobby(const char* address, const char* name, int kind, int locked, int latency,
                                           int estimated) {
    RecompLauncherCNetplayLobby l = FakeNetplay::Lobby(address, name, 1, 2, locked);
    l.kind = kind;
    l.latency_ms = latency;
    l.latency_estimated = estimated;
    return l;
  }
};

}  // namespace

TEST_F(Browser, LobbyRowsReadAsTheListShowsThem) {
  struct Case {
    RecompLauncherCNetplayLobby lobby;
    const char* name;
    const char* latency;
    bool latency_dim;
  } cases[] = {
      {Lobby("lan:10.0.0.2:7777", "Ash's Lobby", 0, 0, 12, 0), "Ash's Lobby", "12 ms", false},
      {Lobby("room-1", "Quad", 1, 1, 40, 1), "Quad  [Farrowby] [locked]", "~40 ms", true},
      {Lobby("room-2", "Pair", 1, 0, 0, 0), "Pair  [Farrowby]", "0 ms", false},
      {Lobby("room-3", "Secret", 0, 1, -1, 1), "Secret  [locked]", "—", true},
      {Lobby("room-4", "", 0, 0, -1, 0), "Unnamed lobby", "—", true},
  };
  for (const Case& c : cases) {
    const NpLobbyRow row = np_lobby_row(c.lobby);
    EXPECT_STREQ(row.name, c.name);
    EXPECT_STREQ(row.latency, c.latency) << c.name;
    EXPECT_EQ(row.latency_dim, c.latency_dim) << c.name;
    EXPECT_STREQ(row.players, "1/2");
    EXPECT_STREQ(row.spectators, "No");
  }
  RecompLauncherCNetplayLobby watched = cases[0].lobby;
  watched.spectators_enabled = 1;
  watched.spectator_max = 4;
  watched.spectator_count = 1;
  EXPECT_STREQ(np_lobby_row(watched).spectators, "1/4");
  watched.spectator_max = 0;
  EXPECT_STREQ(np_lobby_row(watched).spectators, "No");
  // A name that fills its field still fits the row's text, cut at its end.
  RecompLauncherCNetplayLobby long_name = cases[1].lobby;
  memset(long_name.name, 'n', sizeof long_name.name - 1);
  EXPECT_EQ(strlen(np_lobby_row(long_name).name), 95u);
}

// The LAN list: the browser's first frame reads the network settings, starts
// the provider, asks for the LAN list and shows it.
TEST_F(Browser, TheLanListIsAskedForAndShown) {
  fake.lobbies = {Lobby("lan:192.168.1.20:7777", "Birch's Lobby", 0, 0, 3, 0),
                  Lobby("lan:192.168.1.30:7777", "Quad", 1, 1, -1, 0)};
  fake.host_addresses = {FakeNetplay::Address("192.168.1.5", "eth0")};
  EnterBrowser(1);
  Step();
  EXPECT_EQ(CallsOf({"init_toggle_b", "init_toggle_a", "host_address_get", "list_mode_set", "lobby_list_refresh",
                     "server_poll", "last_error_get", "launch_pending"}),
            (std::vector<std::string>{"init_toggle_b", "init_toggle_a", "host_address_get", "host_address_get",
                                      "list_mode_set", "lobby_list_refresh", "server_poll", "last_error_get",
                                      "launch_pending", "list_mode_set"}));
  EXPECT_EQ(fake.list_mode, 1);
  EXPECT_FALSE(fake.Called("server_connect"));
  EXPECT_TRUE(ui.HasText("LOBBIES"));
  EXPECT_TRUE(ui.HasText("Birch's Lobby"));
  EXPECT_TRUE(ui.HasText("Quad  [Farrowby] [locked]"));
  EXPECT_TRUE(ui.HasText("3 ms"));
  EXPECT_EQ(ui.FindAll("##lobby_row").size(), 2u);
  EXPECT_STREQ(np().public_address, "192.168.1.5");
  // The footer of the LAN list: Join Direct, no automatch.
  EXPECT_NE(ui.Find("Join Direct"), nullptr);
  EXPECT_EQ(ui.Find("##np_automatch"), nullptr);

  fake.calls.clear();
  Step();
  EXPECT_FALSE(fake.Called("lobby_list_refresh"));  // asked once, kept current by the provider
  EXPECT_FALSE(fake.Called("init_toggle_a"));       // once per run
  ASSERT_TRUE(Click("Refresh"));
  EXPECT_EQ(fake.Count("lobby_list_refresh"), 1);

  fake.lobbies.clear();
  Step();
  EXPECT_TRUE(ui.HasText("No lobbies yet - host one."));
}

TEST_F(Browser, JoiningFromTheListEntersTheLobby) {
  fake.lobbies = {Lobby("lan:192.168.1.20:7777", "Birch's Lobby", 0, 0, 3, 0)};
  fake.lobbies[0].max_players = 4;
  EnterBrowser(1);
  Step();
  const auto joins = ui.FindAll("Join");
  ASSERT_EQ(joins.size(), 1u);  // the row's button (the column heading is no widget)
  const UiItem row_join = *joins[0];
  EXPECT_FALSE(row_join.disabled);
  fake.calls.clear();
  ui.Click(row_join, Drawer());
  ASSERT_EQ(fake.Count("lobby_join"), 1);
  EXPECT_STREQ(fake.joined.address, "lan:192.168.1.20:7777");
  EXPECT_EQ(fake.join_password, "");
  EXPECT_EQ(fake.join_bind.rfind("0.0.0.0:", 0), 0u) << fake.join_bind;
  EXPECT_TRUE(np().has_join_target);
  EXPECT_STREQ(np().join_target, "192.168.1.20:7777");
  EXPECT_EQ(np().room_size, 4);
  Step();
  EXPECT_EQ(m()->view, kLauncherViewLobby);  // the provider says we are in a lobby
}

TEST_F(Browser, ALockedLobbyAsksForItsPassword) {
  fake.lobbies = {Lobby("room-9", "Vault", 0, 1, 20, 0)};
  EnterBrowser(2);
  Step();
  // A double click on the row joins, here by asking for the password.
  const UiItem row = *ui.Find("##lobby_row");
  const ImVec2 at((row.min.x + row.max.x) / 2, (row.min.y + row.max.y) / 2);
  ui.MoveMouse(at, Drawer());
  for (int i = 0; i < 2; i++) {
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    Step();
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    Step();
  }
  EXPECT_EQ(np().selected_lobby, 0);
  EXPECT_TRUE(np().join_modal);
  EXPECT_FALSE(fake.Called("lobby_join"));
  Step();
  ASSERT_TRUE(DialogOpen("Join Lobby"));

  fake.join_result = -2;
  ASSERT_TRUE(Type("Password", "hunter1"));
  ASSERT_TRUE(ClickLast("Join"));
  EXPECT_EQ(fake.join_password, "hunter1");
  EXPECT_STREQ(fake.joined.address, "room-9");
  Step();
  EXPECT_TRUE(DialogOpen("Join Lobby"));
  EXPECT_TRUE(ui.HasText("Incorrect password."));

  fake.join_result = 0;
  ASSERT_TRUE(Type("Password", "hunter2"));
  ASSERT_TRUE(ClickLast("Join"));
  EXPECT_EQ(fake.join_password, "hunter2");
  EXPECT_FALSE(np().join_modal);
  EXPECT_FALSE(np().has_join_target);  // an online lobby
  EXPECT_STREQ(np().status, "");
}

TEST_F(Browser, TheStatusLineFollowsTheConnection) {
  fake.connect_succeeds = false;  // stays connecting
  EnterBrowser(2);
  Step();
  EXPECT_EQ(fake.Count("server_connect"), 1);
  EXPECT_EQ(fake.list_mode, 2);
  EXPECT_TRUE(ui.HasText("Connecting to lobby server…"));
  fake.connecting = 0;  // the attempt gave up
  Step();
  EXPECT_STREQ(np().status, "Could not reach lobby server.");

  fake.connect_succeeds = true;  // a new attempt gets through
  np_connect_and_list(m());
  EXPECT_STREQ(np().status, "Connecting to lobby server…");
  Step();
  EXPECT_STREQ(np().status, "");
}

TEST_F(Browser, TheOnlineColumnAndServerChatNeedRoomAndAConnection) {
  EnterBrowser(2);
  fake.connected = 1;
  NpBrowserLayout l = np_browser_layout(m(), 880, 600, 4);
  EXPECT_TRUE(l.online_column);
  EXPECT_TRUE(l.chat);
  EXPECT_FLOAT_EQ(l.list_h, 600 - 230 - 10 - 2);
  EXPECT_FLOAT_EQ(l.chat_h, 230);
  EXPECT_FLOAT_EQ(np_browser_layout(m(), 880, 600, 8).list_h, 600 - 230 - 16 - 2);
  EXPECT_FALSE(np_browser_layout(m(), 879, 600, 4).online_column);
  fake.connected = 0;
  l = np_browser_layout(m(), 1000, 600, 4);
  EXPECT_FALSE(l.chat);
  EXPECT_FLOAT_EQ(l.list_h, 0);  // the whole height
  np().list_mode = 1;
  fake.connected = 1;
  l = np_browser_layout(m(), 1000, 600, 4);
  EXPECT_FALSE(l.online_column || l.chat);
  np().list_mode = 2;
  table.online_get = nullptr;
  EXPECT_FALSE(np_browser_layout(m(), 1000, 600, 4).online_column);
}

TEST_F(Browser, PlayersOnlineLeaveOutBlockedPlayersButNeverTheLocalOne) {
  RecompLauncherCNetplayOnlinePlayer me = FakeNetplay::Online("Ash", "acct-a");
  me.is_self = 1;
  me.in_lobby = 1;
  me.hosting = 1;
  snprintf(me.lobby, sizeof me.lobby, "Ash's Lobby");
  RecompLauncherCNetplayOnlinePlayer noisy = FakeNetplay::Online("Noisy", "acct-n");
  RecompLauncherCNetplayOnlinePlayer rude = FakeNetplay::Online("Rude", "acct-r");
  RecompLauncherCNetplayOnlinePlayer guest = FakeNetplay::Online("", "");
  guest.in_lobby = 1;
  fake.online = {me, noisy, rude, guest};
  recomp_moderation_set("acct-n", "Noisy", 1);
  recomp_moderation_set("acct-r", "Rude", 2);
  recomp_moderation_set("acct-a", "Ash", 2);  // even a block of one's own account

  NpOnlineRow r = np_online_row(me);
  EXPECT_TRUE(r.shown && r.self);
  EXPECT_STREQ(r.where_text, "Hosting");
  r = np_online_row(noisy);
  EXPECT_TRUE(r.shown && r.ignored);
  EXPECT_STREQ(r.where_text, "Browsing");
  EXPECT_FALSE(np_online_row(rude).shown);
  r = np_online_row(guest);
  EXPECT_STREQ(r.name, "Player");
  EXPECT_STREQ(r.where_text, "In lobby");

  fake.connected = 1;
  EnterBrowser(2);
  Step();
  EXPECT_TRUE(ui.HasText("PLAYERS ONLINE"));
  EXPECT_TRUE(ui.HasText("(you)"));
  EXPECT_TRUE(ui.HasText("Noisy"));
  EXPECT_TRUE(ui.HasText("(ignored)"));
  EXPECT_FALSE(ui.HasText("Rude"));
  // The block list went to the provider on this connection.
  ASSERT_EQ(fake.blocklist_pushes.size(), 1u);
  EXPECT_NE(fake.blocklist_pushes[0].find("acct-r"), std::string::npos);

  // Blocking from the player menu: the player leaves the list and the new
  // list goes out; a reconnection sends the list again.
  np_player_menu_block("acct-n", "Noisy");
  Step();
  EXPECT_FALSE(ui.HasText("Noisy"));
  ASSERT_EQ(fake.blocklist_pushes.size(), 2u);
  EXPECT_NE(fake.blocklist_pushes[1].find("acct-n"), std::string::npos);
  Step();
  EXPECT_EQ(fake.blocklist_pushes.size(), 2u);
  fake.connected = 0;
  Step();
  fake.connected = 1;
  Step();
  ASSERT_EQ(fake.blocklist_pushes.size(), 3u);
  EXPECT_EQ(fake.blocklist_pushes[2], fake.blocklist_pushes[1]);
}

TEST_F(Browser, HostLobbyAsksForANameFirstThenOpensTheDialog) {
  settings.netplay_name[0] = 0;
  EnterBrowser(2);
  np().name_prompt_done = true;  // the automatic prompt was dismissed before
  Step();
  ASSERT_TRUE(Click("##np_host"));
  EXPECT_TRUE(np().name_modal);
  EXPECT_FALSE(np().host_modal);

  np().name_modal = false;
  strcpy(m()->settings.netplay_name, "Ash");
  np().lobby_name[0] = 0;
  strcpy(np().host_password, "old");
  fake.primary_address = "10.1.1.1";
  fake.calls.clear();
  np_host_action(m());
  EXPECT_TRUE(np().host_modal);
  EXPECT_FALSE(np().host_on_lan);
  EXPECT_STREQ(np().lobby_name, "Ash's Lobby");
  EXPECT_STREQ(np().host_password, "");
  EXPECT_STREQ(np().public_address, "10.1.1.1");
  EXPECT_EQ(CallsOf({"player_name_set", "lobby_list_refresh", "host_address_primary"}),
            (std::vector<std::string>{"player_name_set", "lobby_list_refresh", "host_address_primary"}));
}

TEST_F(Browser, TheNarrowFooterGathersTheActionsInAMenu) {
  EnterBrowser(1);
  auto footer = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(640, 200));
    ImGui::Begin("footer");
    draw_netplay_footer(m(), &g_th, 10, 20, 600);
    ImGui::End();
  };
  ui.Frame(footer);
  EXPECT_EQ(ui.Find("##np_host"), nullptr);
  const UiItem actions = *ui.Find("Actions##np_footer");
  ui.Click(actions, footer);
  ui.Frame(footer);
  for (const char* entry : {"Host Lobby", "Network Settings", "Refresh", "Join Direct"})
    EXPECT_NE(ui.FindKind(entry, "selectable"), nullptr) << entry;
  const UiItem join = *ui.FindKind("Join Direct", "selectable");
  ui.Click(join, footer);
  EXPECT_TRUE(np().join_direct_modal);
}

// Netplay switched off by the game (or no provider at all): the netplay
// views show only the way back and never reach the provider.
TEST_F(Browser, WithoutNetplayTheViewsDrawOnlyBackAndCallNothing) {
  for (int enabled : {0, 1}) {
    desc.netplay_enabled = enabled;
    desc.netplay = enabled ? nullptr : &table;
    Start();
    for (int view : {kLauncherViewNetplay, kLauncherViewNetplayMode, kLauncherViewSignIn}) {
      launcher_model_set_view(m(), view);
      np().name_modal = true;  // no dialog of netplay opens either
      np().host_modal = true;
      Step();
      std::vector<std::string> expected = {"< Back"};
      if (view == kLauncherViewSignIn) expected.push_back("##play");  // the footer's own, as on every page
      EXPECT_EQ(Buttons(), expected) << "view " << view;
      EXPECT_FALSE(DialogOpen("Player Name"));
      EXPECT_FALSE(DialogOpen("Host Lobby"));
    }
  }
  EXPECT_TRUE(fake.calls.empty());
}

// A provider that fills no slot at all behaves like an idle one: every page
// and dialog draws, with empty lists and no chat, and nothing is called.
TEST_F(Browser, AProviderWithoutSlotsIsIdle) {
  table = RecompLauncherCNetplayCallbacks{};
  table.user_data = &fake;
  for (int mode : {1, 2}) {
    EnterBrowser(mode);
    Step();
    EXPECT_TRUE(ui.HasText("No lobbies yet - host one.")) << mode;
    EXPECT_FALSE(ui.HasText("SERVER CHAT"));
    EXPECT_FALSE(ui.HasText("PLAYERS ONLINE"));
  }
  const UiItem automatch = *ui.Find("##np_automatch");
  EXPECT_TRUE(automatch.disabled);
  ui.MoveMouse(ImVec2((automatch.min.x + automatch.max.x) / 2, (automatch.min.y + automatch.max.y) / 2), Drawer());
  EXPECT_TRUE(ui.HasText("This build has no automatch support yet"));

  LauncherNetplayPage& page = np();
  for (bool* dialog : {&page.name_modal, &page.network_modal, &page.host_modal, &page.join_modal,
                       &page.join_direct_modal, &page.queue_picker_modal}) {
    *dialog = true;
    Step();
    Step();
  }
  np_host_action(m());
  EXPECT_FALSE(np_host_create(m()));
  for (int view : {kLauncherViewNetplayMode, kLauncherViewSignIn, kLauncherViewNetplay}) {
    launcher_model_set_view(m(), view);
    Step();
  }
  EXPECT_TRUE(fake.calls.empty());
}
