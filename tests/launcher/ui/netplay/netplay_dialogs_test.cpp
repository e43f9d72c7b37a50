// Hosting, joining by address and the lobby server, through the dialogs of
// the netplay browser with the fake provider: what reaches the provider, the
// ports and endpoint texts, and what the dialogs say when it refuses.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/ui/netplay/netplay_browser.h"
#include "launcher/ui/netplay/netplay_dialogs.h"
#include "tests/host/test_files.h"
#include "tests/launcher/ui/netplay/netplay_pages_fixture.h"

namespace {

// A UDP port held for the test's life, on a loopback address of its own
// that the launcher's port probe is pointed at, so that tests running at the
// same time neither take it nor lose theirs to it.
class BusyPort {
 public:
  // Tries up to 200 ports from the given one and keeps the first that binds; the loop ends as soon
  // as fd_ holds a socket. If none can be bound, port() stays 0, which the tests check before they
  // go on.
  explicit BusyPort(int from) {
    launcher_udp_set_probe_address("127.0.0.3");
    for (int port = from; port < from + 200 && fd_ < 0; port++) {
      const int fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons((uint16_t)port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 2);
      if (bind(fd, (sockaddr*)&a, sizeof a) == 0) {
        fd_ = fd;
        port_ = port;
      } else {
        // A socket that did not get its port is closed here, so the object never owns more than
        // one.
        close(fd);
      }
    }
  }
  // Closing the socket frees the port, so the object has to live as long as the test needs the
  // port to be busy.
  ~BusyPort() {
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class Dialogs : public NetplayPagesTest {
 protected:
  void SetUp() override {
    NetplayPagesTest::SetUp();
    strcpy(settings.netplay_name, "Ash");
  }
  void OpenBrowser(int mode) {
    EnterBrowser(mode);
    Step();
  }
  // Reads the file from the test's own directory, so the checks see what was really written to
  // disk and not the page's memory.
  std::string SettingsFile() { return TempDir::ReadFile(dir.Path("saves/netplay/network settings")); }
  static std::string Text(int n) { return std::to_string(n); }
  // Host Lobby opened from the browser of a list mode, set to host on `port`.
  void OpenHostLobby(int mode, int port) {
    // The dialog needs a usable address before a lobby can be created, so one is provided before
    // the browser opens.
    fake.primary_address = "127.0.0.1";
    OpenBrowser(mode);
    np_host_action(m());
    // Written after the dialog's opening action, so that this port stands whatever the action left
    // in the field.
    strcpy(np().port, Text(port).c_str());
  }
};

}  // namespace

// A player hosts an online lobby with a name, three seats, spectators, the
// second of two addresses, a port and a password.
TEST_F(Dialogs, HostingAnOnlineLobbyHandsTheSettingsToTheProvider) {
  // Two addresses turn the address field into a combo box; with a single one it is a read-only
  // input.
  fake.host_addresses = {FakeNetplay::Address("192.168.1.5", "eth0"), FakeNetplay::Address("10.0.0.7")};
  fake.room_max_players[0] = 4;
  fake.rollback_default = 0;
  // The searches in this file start at different bases and span 200 ports each, so their ranges do
  // not overlap. A free port matters here because online hosting would move away from a busy one,
  // and the endpoint below would not match.
  const int port = launcher_udp_find_free_port(41000, 200);
  ASSERT_GT(port, 0);
  OpenBrowser(2);
  ASSERT_TRUE(Click("##np_host"));
  Step();
  ASSERT_TRUE(DialogOpen("Host Lobby"));
  EXPECT_NE(ui.FindKind("##host_ip", "combo"), nullptr);  // two addresses: a choice
  EXPECT_STREQ(np().public_address, "192.168.1.5");
  const UiItem* create = Last("Create Lobby");
  ASSERT_NE(create, nullptr);
  EXPECT_FALSE(create->disabled);

  ASSERT_TRUE(Type("##host_lobby_name", "Friday Night"));
  ASSERT_TRUE(Type("##host_password", "pw"));
  ASSERT_TRUE(Type("##host_port", Text(port)));
  ASSERT_TRUE(ClickLast("Allow Spectators"));
  EXPECT_EQ(fake.spectators_allowed, 1);
  // The cap of 4 comes from room_max_players[0], the limit for online rooms; index 1 holds the one
  // for LAN rooms.
  const NpHostForm form = np_host_form(m());
  EXPECT_TRUE(form.size_choosable);
  EXPECT_EQ(form.cap, 4);
  // Choosing a size also takes over the provider's rollback default, set to 0 above.
  np_host_choose_size(m(), 3);
  EXPECT_FALSE(np().rollback);  // the provider's default for three players
  // Index 1 is the second address. The choice is saved at once, before any lobby is created.
  np_host_choose_address(m(), 1);
  EXPECT_NE(SettingsFile().find("preferred_ip=10.0.0.7\n"), std::string::npos);

  fake.calls.clear();
  ASSERT_TRUE(ClickLast("Create Lobby"));
  ASSERT_EQ(fake.Count("lobby_host"), 1);
  EXPECT_EQ(fake.hosted.name, "Friday Night");
  EXPECT_EQ(fake.hosted.endpoint, "10.0.0.7:" + Text(port));
  EXPECT_EQ(fake.hosted.password, "pw");
  // Compares pointers: the provider is handed the model's own settings, not a copy of them.
  EXPECT_EQ(fake.hosted.settings, &m()->settings);
  EXPECT_EQ(fake.hosted.lan, 0);
  EXPECT_EQ(fake.hosted.room_size, 3);
  // Rollback, prediction and delay have to reach the provider before lobby_host, so that the lobby
  // is created with them already set.
  EXPECT_EQ(CallsOf({"rollback_set", "input_prediction_set", "input_delay_set", "lobby_host"}),
            (std::vector<std::string>{"rollback_set", "input_prediction_set", "input_delay_set", "lobby_host"}));
  EXPECT_EQ(fake.rollback, 0);
  EXPECT_EQ(fake.input_prediction, 10);
  EXPECT_EQ(fake.input_delay, 6);
  EXPECT_FALSE(np().host_modal);
  EXPECT_EQ(np().room_size, 3);
  // The endpoint is recorded for an online lobby too; has_join_target, checked next, is what tells
  // whether it is a target to join by address.
  EXPECT_STREQ(np().join_target, ("10.0.0.7:" + Text(port)).c_str());
  EXPECT_FALSE(np().has_join_target);  // an online lobby on a connected server
  EXPECT_NE(SettingsFile().find("preferred_port=" + Text(port) + "\n"), std::string::npos);
  Step();
  EXPECT_EQ(m()->view, kLauncherViewLobby);
}

TEST_F(Dialogs, PortTextsAndAddressesDecideWhetherCreateLobbyCanBePressed) {
  struct Case {
    const char* port;
    bool valid;
  } ports[] = {{"1", true},      {"7777", true}, {"65535", true}, {"00080", true}, {"0", false},
               {"65536", false}, {"77a7", false}, {"", false},     {"-1", false},   {"9999999999", false}};
  // The whole text has to be digits with a value from 1 to 65535. Leading zeros are fine, so
  // "00080" counts as 80, and a number too large for 32 bits is refused instead of wrapping into
  // the range.
  for (const Case& c : ports) EXPECT_EQ(np_port_text_valid(c.port), c.valid) << c.port;

  OpenBrowser(1);
  // A real address is put in first, so that only the port decides the result in the loop below.
  strcpy(np().public_address, "192.168.1.5");
  for (const Case& c : ports) {
    strcpy(np().port, c.port);
    EXPECT_EQ(np_host_can_create(m()), c.valid) << c.port;
  }
  // Now the port is good and the address is at fault: empty, or one of the placeholder texts that
  // can stand in the field in place of an address.
  strcpy(np().port, "7777");
  for (const char* address : {"", "Unavailable", "Detecting..."}) {
    strcpy(np().public_address, address);
    EXPECT_FALSE(np_host_can_create(m())) << address;
  }

  // In the dialog: one address is shown read-only, a bad port disables the button.
  fake.host_addresses = {FakeNetplay::Address("192.168.1.5", "eth0")};
  ASSERT_TRUE(Click("##np_host"));
  Step();
  EXPECT_NE(ui.FindKind("##host_ip", "input"), nullptr);
  EXPECT_EQ(ui.FindKind("##host_ip", "combo"), nullptr);
  ASSERT_TRUE(Type("##host_port", "0"));
  EXPECT_TRUE(Last("Create Lobby")->disabled);
}

// Typed into either port field, only the digits are taken.
TEST_F(Dialogs, PortFieldsTakeDigitsAlone) {
  fake.host_addresses = {FakeNetplay::Address("192.168.1.5", "eth0")};
  OpenBrowser(1);
  ASSERT_TRUE(Click("##np_host"));
  Step();
  // Apart from the letter, the extra characters are ones that ImGui's own decimal filter lets
  // through, so the field needs a stricter rule. Only the four sevens remain.
  ASSERT_TRUE(Type("##host_port", "7.7+7-7*/e"));
  EXPECT_STREQ(np().port, "7777");
  // The host dialog has to be closed before the footer behind it can be clicked again.
  ASSERT_TRUE(ClickLast("Cancel"));

  ASSERT_TRUE(Click("Join Direct"));
  Step();
  ASSERT_TRUE(DialogOpen("Join Direct"));
  // The same rule in the other dialog: dropping the signs, the dot and the slash from "-80.9/0+"
  // leaves 8090.
  ASSERT_TRUE(Type("Port", "-80.9/0+"));
  EXPECT_STREQ(np().join_port, "8090");
}

TEST_F(Dialogs, HostingOnlineFromABusyPortMovesToTheNextFreeOne) {
  BusyPort busy(42000);
  ASSERT_GT(busy.port(), 0);
  OpenHostLobby(2, busy.port());
  ASSERT_TRUE(np_host_create(m()));
  const std::string moved = fake.hosted.endpoint.substr(fake.hosted.endpoint.rfind(':') + 1);
  EXPECT_GT(std::stoi(moved), busy.port());
  // The port field and the saved preference both follow the move, so the page does not go on
  // showing a port that is not in use.
  EXPECT_STREQ(np().port, moved.c_str());
  EXPECT_NE(SettingsFile().find("preferred_port=" + moved + "\n"), std::string::npos);

  // The provider may move it again: its endpoint text is what counts.
  fake.host_port_rewrite = 43999;
  // The first lobby closed the dialog, so it is opened again for a second one. This time the fake
  // changes the port in the endpoint it was handed, and the field must take 43999 from there.
  np_host_action(m());
  ASSERT_TRUE(np_host_create(m()));
  EXPECT_STREQ(np().port, "43999");
}

TEST_F(Dialogs, HostingRefusalsStayInTheDialog) {
  BusyPort busy(42200);
  ASSERT_GT(busy.port(), 0);
  OpenHostLobby(1, busy.port());
  ASSERT_TRUE(np().host_on_lan);
  // A LAN lobby is refused on a busy port, where the online lobby of the test before moves on to
  // the next one. The refusal comes before the provider is asked.
  EXPECT_FALSE(np_host_create(m()));
  EXPECT_EQ(std::string(g_np_pages.host_create_status),
            "Port " + Text(busy.port()) + " is already in use. Choose a different port for this LAN lobby.");
  EXPECT_FALSE(fake.Called("lobby_host"));

  // With a free port the launcher's own check passes, so the refusals that follow come from the
  // provider. Its result -4 gives the same busy-port text, while -1 gives the general one.
  strcpy(np().port, Text(launcher_udp_find_free_port(42400, 200)).c_str());
  struct Case {
    int result;
    std::string status;
  } cases[] = {{-4, "Port " + std::string(np().port) + " is already in use. Choose a different port for this LAN lobby."},
               {-1, "Could not create lobby."}};
  for (const Case& c : cases) {
    fake.host_result = c.result;
    EXPECT_FALSE(np_host_create(m()));
    EXPECT_EQ(std::string(g_np_pages.host_create_status), c.status);
    EXPECT_TRUE(np().host_modal);
  }

  // The name is checked before lobby_host is called, and its error has a text of its own. The
  // status left by the last refusal is not cleared, so the dialog shows both below.
  fake.rejected_names = {"Ash's Lobby"};
  fake.calls.clear();
  EXPECT_FALSE(np_host_create(m()));
  EXPECT_STREQ(np().lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
  EXPECT_FALSE(fake.Called("lobby_host"));

  // Shown in the dialog, and gone once it is cancelled.
  Step();
  Step();
  EXPECT_TRUE(ui.HasText("Could not create lobby."));
  EXPECT_TRUE(ui.HasText("That lobby name can't be used. Please rename the lobby."));
  ASSERT_TRUE(ClickLast("Cancel"));
  EXPECT_FALSE(np().host_modal);
  // Cancelling clears the message, so it does not greet the player when the dialog is next opened.
  EXPECT_STREQ(g_np_pages.host_create_status, "");
}

TEST_F(Dialogs, HostingOnlineWithoutAConnectionMakesALanLobby) {
  fake.connect_succeeds = false;
  OpenHostLobby(2, launcher_udp_find_free_port(42600, 200));
  ASSERT_TRUE(np_host_create(m()));
  // The flag stays 0 because the dialog was opened from the online list. Without a connection the
  // lobby is nevertheless marked as one to join by address, unlike the connected case further up.
  EXPECT_EQ(fake.hosted.lan, 0);
  EXPECT_TRUE(np().has_join_target);
}

TEST_F(Dialogs, TheLobbyKindAndTheRoomCapsFixTheSize) {
  // Index 0 is the online cap and index 1 the LAN cap. A LAN room of 2 leaves no size to choose,
  // and since online allows 4, a note points the player there.
  fake.room_max_players[0] = 4;
  fake.room_max_players[1] = 2;
  OpenBrowser(1);
  np_host_action(m());
  NpHostForm f = np_host_form(m());  // LAN room smaller than an online one
  EXPECT_FALSE(f.size_choosable);
  EXPECT_TRUE(f.lan_note);
  EXPECT_EQ(f.lan_cap, 2);
  EXPECT_EQ(f.online_cap, 4);
  EXPECT_FALSE(f.spectators_row);
  Step();
  Step();
  EXPECT_TRUE(ui.HasText("(LAN / Direct IP rooms are 2-player)"));
  EXPECT_TRUE(ui.HasText("Host online for up to 4 players."));

  // With both caps at 2, hosting online would gain nothing, so the LAN note goes and the plain one
  // takes its place.
  fake.room_max_players[0] = 2;
  f = np_host_form(m());
  EXPECT_FALSE(f.lan_note);
  EXPECT_STREQ(f.size_note, "(this game is 2-player)");

  fake.link_lobby_available = 1;
  fake.lobby_kind = 0;
  // The dialog was opened from the LAN list, so it is switched to online by hand for the lobby
  // kinds.
  np().host_on_lan = false;
  fake.room_max_players[0] = 8;
  f = np_host_form(m());
  EXPECT_TRUE(f.kind_row);
  EXPECT_FALSE(f.size_choosable);
  // The lobby kind fixes the size, not the cap: kind 0 seats 2 although online rooms may hold 8,
  // and kind 1 seats 4.
  EXPECT_EQ(np().host_room_size, 2);
  EXPECT_STREQ(f.size_note, "(one console seats 2)");
  np_host_choose_kind(m(), 1);
  EXPECT_EQ(fake.lobby_kind, 1);
  f = np_host_form(m());
  EXPECT_EQ(np().host_room_size, 4);
  EXPECT_STREQ(f.size_note, "(set by lobby type)");
  EXPECT_TRUE(f.spectators_row);
}

// Join Direct turns the typed address and port into a LAN / Direct IP lobby
// row; the button waits for a usable address.
TEST_F(Dialogs, JoinDirectEndpointTexts) {
  // The expected address is "lan:", the host, a colon and the port, each as typed, so "00080"
  // keeps its zeros. The long host name is refused because its 32 characters become 41 with the
  // prefix and port.
  struct Case {
    const char* host;
    const char* port;
    bool ready;
    const char* address;
  } cases[] = {
      {"192.168.1.20", "7777", true, "lan:192.168.1.20:7777"},
      {"10.0.0.5", "65535", true, "lan:10.0.0.5:65535"},
      {"203.0.113.9", "00080", true, "lan:203.0.113.9:00080"},
      {"fe80::1", "7777", true, "lan:fe80::1:7777"},
      {"", "7777", false, nullptr},
      {"10.0.0.5", "", false, nullptr},
      {"10.0.0.5", "0", false, nullptr},
      {"10.0.0.5", "65536", false, nullptr},
      {"10.0.0.5", "77a7", false, nullptr},
      {"a-rather-longer-host.example.org", "7777", false, nullptr},  // would not fit a lobby row
  };
  OpenBrowser(1);
  for (const Case& c : cases) {
    strcpy(np().join_host, c.host);
    strcpy(np().join_port, c.port);
    EXPECT_EQ(np_join_direct_ready(m()), c.ready) << c.host << " " << c.port;
    if (!c.ready) continue;
    // Set for each case, so that a successful join can be seen to close the dialog.
    np().join_direct_modal = true;
    ASSERT_TRUE(np_join_direct(m())) << c.host;
    EXPECT_STREQ(fake.joined.address, c.address);
    // The join target is the same endpoint without its four-character "lan:" prefix.
    EXPECT_STREQ(np().join_target, c.address + 4);
    EXPECT_TRUE(np().has_join_target);
    EXPECT_FALSE(np().join_direct_modal);
  }

  struct Refusal {
    int result;
    const char* status;
  } refusals[] = {
      {-3, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
           "firewall allows the game port."},
      {-2, "Incorrect password."},
      {7, "Could not join (lobby full, already started, or game/version mismatch)."},
  };
  // The loop above ended on a host that is not accepted. A good one is needed here, or the join
  // would not get as far as the provider's answer.
  strcpy(np().join_host, "192.168.1.20");
  strcpy(np().join_port, "7777");
  // Results -3 and -2 have texts of their own, and 7 stands for a code without one. The dialog
  // stays open each time, so the player can correct the entry and try again.
  for (const Refusal& r : refusals) {
    fake.join_result = r.result;
    np().join_direct_modal = true;
    EXPECT_FALSE(np_join_direct(m()));
    EXPECT_STREQ(np().status, r.status);
    EXPECT_TRUE(np().join_direct_modal);
  }
}

TEST_F(Dialogs, JoiningByAddressFromTheFooter) {
  // A typed address says nothing about the number of seats, so the room size comes from the LAN
  // cap, 3 here. A join from the lobby list uses the row's own maximum instead.
  fake.room_max_players[1] = 3;
  OpenBrowser(1);
  ASSERT_TRUE(Click("Join Direct"));
  Step();
  ASSERT_TRUE(DialogOpen("Join Direct"));
  ASSERT_TRUE(Type("Host IP", "192.168.1.44"));
  ASSERT_TRUE(Type("Port", "7790"));
  ASSERT_TRUE(Type("Password (optional)", "secret"));
  fake.calls.clear();
  const UiItem* join = ui.FindKind("Join Direct", "button");
  ASSERT_NE(join, nullptr);
  // The footer and the dialog both have a button with this label; the last one drawn is the
  // dialog's.
  ASSERT_TRUE(ClickLast("Join Direct"));
  ASSERT_EQ(fake.Count("lobby_join"), 1);
  EXPECT_STREQ(fake.joined.address, "lan:192.168.1.44:7790");
  EXPECT_EQ(fake.join_password, "secret");
  // Searching with rfind from position 0 is a prefix test: the local side binds to every
  // interface, on a port this test leaves open.
  EXPECT_EQ(fake.join_bind.rfind("0.0.0.0:", 0), 0u);
  EXPECT_EQ(np().room_size, 3);
  EXPECT_STREQ(np().join_target, "192.168.1.44:7790");
  Step();
  EXPECT_EQ(m()->view, kLauncherViewLobby);
}

TEST_F(Dialogs, NetworkSettingsSwitchTheLobbyServer) {
  fake.lobby_server = "wss://old.example.net";
  fake.connected = 0;
  // The connection attempt made on entering the browser never succeeds, so the status can still
  // read as connecting after the switch.
  fake.connect_succeeds = false;
  OpenBrowser(2);
  ASSERT_TRUE(Click("Network Settings"));
  EXPECT_STREQ(np().lobby_server, "wss://old.example.net");
  Step();
  ASSERT_TRUE(DialogOpen("Network Settings"));
  ASSERT_TRUE(Type("##lobby_server_url", "wss://typo"));
  ASSERT_TRUE(ClickLast("Cancel"));
  // What was typed is dropped on Cancel, and the page holds the server's old address again.
  EXPECT_STREQ(np().lobby_server, "wss://old.example.net");
  EXPECT_FALSE(np().network_modal);

  ASSERT_TRUE(Click("Network Settings"));
  Step();
  ASSERT_TRUE(Type("##lobby_server_url", ""));
  // An empty address cannot be saved.
  EXPECT_TRUE(Last("Save")->disabled);
  ASSERT_TRUE(Type("##lobby_server_url", "wss://lobby.example.net"));
  fake.calls.clear();
  // Ends the attempt still pending from the old server, so that saving starts a new one and
  // server_connect shows up in the calls.
  fake.connecting = 0;
  // Enter in the field does the same as pressing Save.
  PressEnter();
  EXPECT_FALSE(np().network_modal);
  EXPECT_EQ(fake.lobby_server, "wss://lobby.example.net");
  // The new address has to be set before the connection is made, or the launcher would connect to
  // the old server again.
  EXPECT_EQ(CallsOf({"lobby_server_set", "player_name_set", "server_connect", "lobby_list_refresh"}),
            (std::vector<std::string>{"lobby_server_set", "player_name_set", "server_connect", "lobby_list_refresh"}));
  EXPECT_STREQ(np().status, "Connecting to lobby server…");
  // Another prefix test: the address is the first line of the settings file.
  EXPECT_EQ(SettingsFile().rfind("lobby_url=wss://lobby.example.net\n", 0), 0u);
}

namespace {

// The host's disc check: a dump whose audio tracks do not match says why.
int TracksMissing(const char*, LauncherDiscInfo* out) {
  // Ignores the path and reports the same mismatch for any disc. The detail text is the reason
  // that joining, hosting and creating all have to repeat.
  out->verdict = 2;
  out->tracks_ok = 0;
  snprintf(out->title, sizeof out->title, "Brazenwing");
  snprintf(out->detail, sizeof out->detail, "Track 3 is not the dump's audio.");
  return 1;
}

}  // namespace

// A disc that does not suit netplay stops joining, hosting and creating a
// lobby, each with the disc check's own reason, or its fallback text when the
// check gave none (here: no disc at all).
TEST_F(Dialogs, MediaThatDoNotSuitNetplayStopJoiningHostingAndCreating) {
  // The content of the image plays no part in the result, since the check used with it never opens
  // the file.
  const std::string disc = WriteImage("game.cue", 64);
  desc.system_label = "PLAYSTATION";
  fake.lobbies = {FakeNetplay::Lobby("lan:10.0.0.2:7777", "Open")};
  fake.primary_address = "10.0.0.9";
  struct Case {
    const char* name;
    int (*check)(const char*, LauncherDiscInfo*);
    const char* rom;
    // One text for each place that refuses: joining, opening the host dialog, creating the lobby,
    // and the tooltip on the disabled button. Without a check's own reason all four differ; with
    // one they are the same.
    const char* join, *host, *create, *hover;
  } cases[] = {
      {"no disc", nullptr, nullptr, "Mount the supported .cue dump before joining.",
       "Mount the supported .cue dump before hosting.", "Disc TOC not valid for netplay.",
       "Mount the supported .cue dump for netplay."},
      {"tracks that do not match", TracksMissing, disc.c_str(), "Track 3 is not the dump's audio.",
       "Track 3 is not the dump's audio.", "Track 3 is not the dump's audio.", "Track 3 is not the dump's audio."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The check is set before the launcher starts on the image, so the start already works with
    // this case's check.
    desc.disc_info = c.check;
    StartOn(kLauncherViewNetplay, c.rom);
    np().list_mode = 1;
    // Makes sure the case begins with an unsuitable disc; otherwise the refusals below would prove
    // nothing.
    ASSERT_FALSE(launcher_model_netplay_disc_ok(m()));

    np_lobby_join(m(), 0);
    EXPECT_STREQ(np().status, c.join);
    np_host_action(m());
    EXPECT_STREQ(np().status, c.host);
    EXPECT_FALSE(np().host_modal);

    // The dialog itself, should it be open: Create Lobby is disabled and
    // says why, and pressed anyway it refuses with the reason.
    np().host_modal = true;
    // A usable address, so that a missing one cannot be what disables the button.
    strcpy(np().public_address, "10.0.0.9");
    Step();
    Step();
    const UiItem* create = Last("Create Lobby");
    ASSERT_NE(create, nullptr);
    EXPECT_TRUE(create->disabled);
    // Moves the mouse to the middle of the button, since the reason is shown only as a tooltip
    // there.
    ui.MoveMouse(ImVec2((create->min.x + create->max.x) / 2, (create->min.y + create->max.y) / 2), Drawer());
    Step();
    EXPECT_TRUE(ui.HasText(c.hover));
    // Called directly because the disabled button cannot be clicked: creating has to check the
    // disc itself and not rely on the button's state.
    EXPECT_FALSE(np_host_create(m()));
    Step();
    EXPECT_TRUE(ui.HasText(c.create));
    EXPECT_FALSE(fake.Called("lobby_join"));
    EXPECT_FALSE(fake.Called("lobby_host"));
    // Closes the dialog and draws one more frame, so that it is gone before the next case starts.
    np().host_modal = false;
    Step();
  }
}
