/*
 * Runs the routines behind the netplay pages directly on a model and checks the provider calls
 * they make, the fields they leave and the settings file they write. A test usually fills the fake
 * provider first, then starts a model, sets the few fields a page would have set and calls one
 * routine. The order of the recorded calls is compared as well as their presence. The tests go
 * from netplay off and a provider without slots through settings, addresses, the lobby list and
 * joining to the launch handshake, where a match record from the provider turns into a launch of
 * the game.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/platform/netplay/recomp_moderation.h"
#include "launcher/ui/netplay/netplay_moderation.h"
#include "mods/launcher_mod_provider.h"
#include "platform/fs.h"
#include "netplay_fixture.h"

namespace {

using Calls = std::vector<std::string>;

// State that would make every routine reach the provider.
void Prime(LauncherModel* m) {
  // Joining needs a selected row and reporting needs a message id. Without them both routines
  // would stop before they got near the provider.
  m->np.selected_lobby = 0;
  snprintf(m->np.report_message_id, sizeof m->np.report_message_id, "msg-1");
}

// Every routine a page may run in a frame.
void RunEveryRoutine(LauncherModel* m) {
  np_load_network_settings(m);
  np_save_network_settings(m);
  np_refresh_host_ip(m);
  np_refresh_lobby_list(m);
  np_connect_and_list(m);
  // The refreshes above reset the selection to -1, so it is set again here; otherwise the join
  // would end at asking for a selection.
  m->np.selected_lobby = 0;
  np_join_selected(m);
  np_try_launch(m);
  np_ingest_last_error(m, np_callbacks(m));
  np_report_send(m);
  // A fresh state has seen no connection, so a connected provider would get the block list on this
  // call.
  NpBlockPushState push;
  np_push_blocks(m, &push);
}

}  // namespace

// With netplay off (no table, or the game not enabling it) no slot is ever
// called and nothing is written.
TEST_F(NetplayTest, NetplayOffCallsNothingAndWritesNothing) {
  // Everything the routines look for is on offer here: a lobby, a pending launch, an error, a
  // connection, an address and a blocked player. A routine that skipped its check would show up in
  // the recorded calls.
  fake.lobbies = {FakeNetplay::Lobby("lan:10.0.0.2:7777", "Open")};
  fake.launch.valid = 1;
  fake.launch_pending = 1;
  fake.last_error = "need_players";
  fake.connected = 1;
  fake.host_addresses = {FakeNetplay::Address("10.0.0.2")};
  dir.Write("moderation.ini", "[blocked]\nacct = x\n");
  recomp_moderation_load(dir.path.c_str());
  // Variant 0 has the table but the game does not enable netplay; variant 1 enables it with no
  // table.
  for (int variant = 0; variant < 2; variant++) {
    SCOPED_TRACE(variant);
    desc.netplay_enabled = variant == 0 ? 0 : 1;
    desc.netplay = variant == 0 ? &table : nullptr;
    Init(&desc);
    fake.calls.clear();
    Prime(model.get());
    // The whole model is compared byte by byte. That works because the copy is taken after Prime,
    // and the selection of 0 that RunEveryRoutine writes is the value already there.
    std::vector<unsigned char> before(sizeof(LauncherModel));
    memcpy(before.data(), model.get(), before.size());
    RunEveryRoutine(model.get());
    // The error routine takes its table as an argument, so a null one is tried directly too.
    np_ingest_last_error(model.get(), nullptr);
    EXPECT_EQ(fake.calls, Calls{});
    EXPECT_FALSE(std::filesystem::exists(dir.Path("saves")));
    EXPECT_EQ(memcmp(before.data(), model.get(), before.size()), 0);
  }
}

// A provider that fills no slot at all behaves as an idle one.
TEST_F(NetplayTest, ProviderWithoutSlotsIsIdle) {
  table = RecompLauncherCNetplayCallbacks{};
  Start();
  Prime(model.get());
  RunEveryRoutine(model.get());
  EXPECT_STREQ(np().public_address, "Unavailable");
  EXPECT_EQ(np().host_address_count, 0);
  // Left by the join: with no slot to read row 0 from, the row counts as gone.
  EXPECT_STREQ(np().status, "Selected lobby is no longer available.");
  // The refresh is marked as started even though there was no slot to call.
  EXPECT_TRUE(np().refresh_started);
  EXPECT_EQ(model->action, kLauncherActionNone);
  // The settings file is the launcher's own, so it is written whatever the provider offers.
  EXPECT_TRUE(std::filesystem::exists(kNpNetworkSettingsPath));
}

TEST_F(NetplayTest, NetworkSettingsRoundTrip) {
  Start();
  snprintf(np().lobby_server, sizeof np().lobby_server, "wss://lobby.example/np");
  // preferred_ip has not been chosen yet, so the first save writes the advertised address in its
  // place.
  snprintf(np().public_address, sizeof np().public_address, "10.0.0.5");
  snprintf(np().port, sizeof np().port, "7790");
  np_save_network_settings(model.get());
  EXPECT_EQ(dir.Read(kNpNetworkSettingsPath),
            "lobby_url=wss://lobby.example/np\npreferred_ip=10.0.0.5\npreferred_port=7790\n");
  snprintf(np().preferred_ip, sizeof np().preferred_ip, "10.0.0.7");
  np_save_network_settings(model.get());
  EXPECT_EQ(dir.Read(kNpNetworkSettingsPath),
            "lobby_url=wss://lobby.example/np\npreferred_ip=10.0.0.7\npreferred_port=7790\n");

  // The next run: the remembered server goes to the provider, the two
  // start-up calls follow, then the addresses (listed once each) are read and
  // the remembered one is advertised again.
  fake.host_addresses = {FakeNetplay::Address("10.0.0.5"), FakeNetplay::Address("10.0.0.7", "eth0"),
                         FakeNetplay::Address("10.0.0.7", "eth0 again"), FakeNetplay::Address("")};
  // Starts over, so the values checked below come from the file and not from the fields filled in
  // above.
  Start();
  np_load_network_settings(model.get());
  EXPECT_STREQ(np().lobby_server, "wss://lobby.example/np");
  EXPECT_EQ(fake.lobby_server, "wss://lobby.example/np");
  EXPECT_STREQ(np().port, "7790");
  EXPECT_STREQ(np().public_address, "10.0.0.7");
  EXPECT_STREQ(np().preferred_ip, "10.0.0.7");
  ASSERT_EQ(np().host_address_count, 2);
  EXPECT_STREQ(np().host_addresses[1].label, "eth0");
  // Five reads for four addresses: the routine keeps asking until the provider has no more, and
  // the fifth call is the one that ends the list.
  EXPECT_EQ(fake.calls, (Calls{"lobby_server_set", "init_toggle_b", "init_toggle_a", "host_address_get",
                               "host_address_get", "host_address_get", "host_address_get", "host_address_get"}));
  EXPECT_EQ(fake.init_toggle_a, std::vector<int>{1});
  EXPECT_EQ(fake.init_toggle_b, std::vector<int>{1});
}

// A save that fails or is cut short at any step (the fault hook refuses the
// step, or throws as a crash would) leaves the previous file whole and no
// temporary behind.
TEST_F(NetplayTest, NetworkSettingsSurviveASaveThatDoesNotFinish) {
  // A type of its own, so EXPECT_THROW cannot be satisfied by some other exception.
  struct CrashHere {};
  // Static because the hook below captures nothing and can still read these two.
  static const char* s_step;
  static bool s_crash;
  Start();
  snprintf(np().lobby_server, sizeof np().lobby_server, "wss://old.example");
  snprintf(np().port, sizeof np().port, "7000");
  np_save_network_settings(model.get());
  const std::string before = dir.Read(kNpNetworkSettingsPath);
  // No address refresh has run, so the advertised address still holds its starting text, and that
  // is what gets saved.
  ASSERT_EQ(before, "lobby_url=wss://old.example\npreferred_ip=Detecting...\npreferred_port=7000\n");
  snprintf(np().lobby_server, sizeof np().lobby_server, "wss://new.example");
  // Three steps, each refused once and crashed once, give six runs. Steps before the chosen one go
  // through, so a failing rename comes after a complete temporary file.
  for (const char* step : {"write", "fsync", "rename"}) {
    for (bool crash : {false, true}) {
      SCOPED_TRACE(std::string(step) + (crash ? " crash" : " refused"));
      s_step = step;
      s_crash = crash;
      platform_fs_set_fault_hook([](const char* op, const char*) {
        // False lets a step go ahead and true makes it fail, so everything but the chosen step
        // works normally.
        if (strcmp(op, s_step) != 0) return false;
        if (s_crash) throw CrashHere{};
        return true;
      });
      if (crash)
        EXPECT_THROW(np_save_network_settings(model.get()), CrashHere);
      else
        np_save_network_settings(model.get());
      // The hook stays in force until it is removed, so it comes off before the results are read
      // and the next round starts.
      platform_fs_set_fault_hook(nullptr);
      EXPECT_EQ(dir.Read(kNpNetworkSettingsPath), before);
      // The temporary is looked for after a refusal, where the save could run to its end. After a
      // throw only the settings file itself is compared.
      if (!crash) EXPECT_FALSE(std::filesystem::exists(std::string(kNpNetworkSettingsPath) + ".tmp"));
    }
  }
  // The same values now go through, which shows that the failed attempts do not stand in the way
  // of a later save.
  np_save_network_settings(model.get());
  EXPECT_EQ(dir.Read(kNpNetworkSettingsPath),
            "lobby_url=wss://new.example\npreferred_ip=Detecting...\npreferred_port=7000\n");
}

// Empty values, unknown keys, lines without '=', CR line ends and the rest
// of an over-long line are not taken.
TEST_F(NetplayTest, NetworkSettingsFileEdges) {
  fake.lobby_server = "wss://from-provider";
  fake.host_addresses = {FakeNetplay::Address("192.168.1.20"), FakeNetplay::Address("192.168.1.21")};
  std::filesystem::create_directories(dir.Path("saves/netplay"));
  dir.Write(kNpNetworkSettingsPath,
            "lobby_url=\nno equals sign\nother=1\npreferred_ip=172.16.0.1\r\npreferred_port=8000\r\n");
  Start();
  np_load_network_settings(model.get());
  // The empty lobby_url line does not wipe the server the provider already had, and that one is
  // handed back to it.
  EXPECT_STREQ(np().lobby_server, "wss://from-provider");
  EXPECT_EQ(fake.lobby_server, "wss://from-provider");
  EXPECT_TRUE(fake.Called("lobby_server_set"));
  // The line ended in CR LF. With the CR left on, this would not compare equal to "8000".
  EXPECT_STREQ(np().port, "8000");
  // A remembered address no longer present: the first one is advertised.
  EXPECT_STREQ(np().public_address, "192.168.1.20");
  EXPECT_STREQ(np().preferred_ip, "192.168.1.20");

  // The key and 309 letters put "preferred_port" 319 characters into the line. If the rest of a
  // long line were read as a line of its own, the port would become 1234.
  dir.Write(kNpNetworkSettingsPath, "lobby_url=" + std::string(309, 'u') + "preferred_port=1234\n");
  Start();
  np_load_network_settings(model.get());
  // The value is cut to 255 characters, and the port keeps its default.
  EXPECT_EQ(std::string(np().lobby_server), std::string(255, 'u'));
  EXPECT_STREQ(np().port, "7777");

  // No file: the provider's start-up calls and the addresses still happen.
  std::filesystem::remove(kNpNetworkSettingsPath);
  // With neither a file nor a server of the provider's own there is no name to hand over, so the
  // server slot is left alone below.
  fake.lobby_server.clear();
  Start();
  np_load_network_settings(model.get());
  EXPECT_FALSE(fake.Called("lobby_server_set"));
  EXPECT_EQ(fake.Count("init_toggle_a"), 1);
  EXPECT_STREQ(np().public_address, "192.168.1.20");
}

TEST_F(NetplayTest, HostAddressFallbacks) {
  // The address list is empty, so the primary address is asked for and becomes the single entry,
  // with a label made up for it.
  fake.primary_address = "192.168.0.2";
  Start();
  np_refresh_host_ip(model.get());
  ASSERT_EQ(np().host_address_count, 1);
  EXPECT_STREQ(np().host_addresses[0].address, "192.168.0.2");
  EXPECT_STREQ(np().host_addresses[0].label, "Local network");
  EXPECT_STREQ(np().public_address, "192.168.0.2");

  fake.primary_address.clear();
  np_refresh_host_ip(model.get());
  EXPECT_EQ(np().host_address_count, 0);
  EXPECT_STREQ(np().public_address, "Unavailable");

  // More than eight addresses: the first eight are asked for.
  for (int i = 0; i < 10; i++) fake.host_addresses.push_back(FakeNetplay::Address(("10.1.0." + std::to_string(i)).c_str()));
  fake.calls.clear();
  np().preferred_ip[0] = 0;
  snprintf(np().public_address, sizeof np().public_address, "10.1.0.3");
  np_refresh_host_ip(model.get());
  EXPECT_EQ(np().host_address_count, 8);
  // Eight reads and not nine: a full table ends the loop without asking for more.
  EXPECT_EQ(fake.Count("host_address_get"), 8);
  EXPECT_FALSE(fake.Called("host_address_primary"));
  EXPECT_STREQ(np().public_address, "10.1.0.3");
  EXPECT_STREQ(np().preferred_ip, "10.1.0.3");
}

TEST_F(NetplayTest, LobbyListRefreshPerMode) {
  snprintf(settings.netplay_name, sizeof settings.netplay_name, "Ada");
  Init(&desc, nullptr, &settings);
  // A row gives the mode and connection state, then the exact calls and the status expected. Mode
  // 1 goes straight to the list. Modes 2 and 0 push the name first and ask for a connection only
  // when there is none and none is under way.
  struct Case {
    int mode, connected, connecting;
    Calls calls;
    const char* status;
  } cases[] = {
      {1, 0, 0, {"list_mode_set", "lobby_list_refresh"}, ""},
      {2, 0, 0,
       {"player_name_set", "server_connected", "server_connecting", "server_connect", "lobby_list_refresh"},
       "Connecting to lobby server…"},
      {2, 0, 1, {"player_name_set", "server_connected", "server_connecting", "lobby_list_refresh"},
       "Connecting to lobby server…"},
      {2, 1, 0, {"player_name_set", "server_connected", "server_connecting", "lobby_list_refresh"}, "earlier"},
      {0, 1, 0, {"player_name_set", "server_connected", "server_connecting", "lobby_list_refresh"}, "earlier"},
  };
  for (const Case& c : cases) {
    // The digits spell the case: mode 2, connected and not connecting is traced as 210.
    SCOPED_TRACE(c.mode * 100 + c.connected * 10 + c.connecting);
    fake.calls.clear();
    fake.connected = c.connected;
    fake.connecting = c.connecting;
    np().list_mode = c.mode;
    // Stale values to be replaced. A row index means nothing once the list is read anew, and
    // "earlier" shows whether the status was touched.
    np().selected_lobby = 3;
    np().refresh_started = false;
    snprintf(np().status, sizeof np().status, "earlier");
    np_refresh_lobby_list(model.get());
    EXPECT_EQ(fake.calls, c.calls);
    EXPECT_STREQ(np().status, c.status);
    EXPECT_TRUE(np().refresh_started);
    EXPECT_EQ(np().selected_lobby, -1);
  }
  // The first case is the only one that sets the list mode, so its value is still the recorded one
  // after the others.
  EXPECT_EQ(fake.list_mode, 1);
  EXPECT_EQ(fake.player_name, "Ada");

  // No saved name (and none from the provider): none is pushed.
  fake.player_name.clear();
  // The last case left this at 1, and with a standing connection no connect call would follow.
  fake.connected = 0;
  Start();
  np_connect_and_list(model.get());
  EXPECT_FALSE(fake.Called("player_name_set"));
  EXPECT_TRUE(fake.Called("server_connect"));
}

TEST_F(NetplayTest, JoiningTheSelectedLobby) {
  desc.player_count = 2;
  fake.room_max_players[0] = 6;
  fake.room_max_players[1] = 3;
  fake.lobbies = {
      FakeNetplay::Lobby("lan:192.168.1.5:7000", "Den", 1, 4),
      FakeNetplay::Lobby("lobby-abc", "Online", 1, 0),
      FakeNetplay::Lobby("lan:10.0.0.9:7777", "Small", 1, 1),
      FakeNetplay::Lobby("lobby-locked", "Locked", 1, 2, 1),
  };
  // A room size of 4 comes from the lobby itself. The lobbies giving 0 and 1 take theirs from
  // room_max_players instead, hence 6 and 3.
  struct Case {
    int selected;
    int join_result;
    const char* status;       // null: joined
    bool lan;
    const char* lan_address;
    int room_size;
  } cases[] = {
      {-1, 0, "Select a lobby from the server list.", false, "", 0},
      {9, 0, "Selected lobby is no longer available.", false, "", 0},
      {0, 0, nullptr, true, "192.168.1.5:7000", 4},
      {1, 0, nullptr, false, "", 6},
      {2, 0, nullptr, true, "10.0.0.9:7777", 3},
      {0, -3, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.", false,
       "", 0},
      {0, -2, "Could not join lobby.", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected * 10 + c.join_result);
    Start();
    np().selected_lobby = c.selected;
    fake.join_result = c.join_result;
    np_join_selected(model.get());
    EXPECT_STREQ(np().status, c.status ? c.status : "");
    EXPECT_EQ(np().has_join_target, c.lan);
    EXPECT_STREQ(np().join_target, c.lan_address);
    if (c.room_size) {
      EXPECT_EQ(np().room_size, c.room_size);
    }
    // There are four lobbies, so -1 and 9 must stop before the join slot.
    if (c.selected >= 0 && c.selected < 4) {
      ASSERT_TRUE(fake.Called("lobby_join"));
      EXPECT_STREQ(fake.joined.address, fake.lobbies[c.selected].address);
      EXPECT_EQ(fake.join_password, "");
      int port = 0;
      // The guest port is probed, so which of the 32 ports from 7778 to 7809 it is depends on what
      // is free on the machine.
      ASSERT_EQ(sscanf(fake.join_bind.c_str(), "0.0.0.0:%d", &port), 1) << fake.join_bind;
      EXPECT_GE(port, 7778);
      EXPECT_LE(port, 7809);
      // The model has to remember the same address the provider was given, or the two would
      // disagree about the guest's port.
      EXPECT_EQ(fake.join_bind, np().guest_bind);
    } else {
      EXPECT_FALSE(fake.Called("lobby_join"));
    }
  }

  // A locked lobby asks for its password first.
  Start();
  np().selected_lobby = 3;
  // A password left from another lobby, which must be wiped before the dialog asks for a new one.
  snprintf(np().join_password, sizeof np().join_password, "old");
  np_join_selected(model.get());
  EXPECT_TRUE(np().join_modal);
  EXPECT_STREQ(np().join_password, "");
  EXPECT_FALSE(fake.Called("lobby_join"));

  // Without a join slot nothing happens after the row was read.
  table.lobby_join = nullptr;
  Start();
  np().selected_lobby = 0;
  np_join_selected(model.get());
  // The row is read first, then the routine gives up without a message.
  EXPECT_EQ(fake.calls, Calls{"lobby_get"});
  EXPECT_STREQ(np().status, "");
}

TEST_F(NetplayTest, JoinWithoutAFreeGuestPort) {
  // Its own loopback address, so the ports it takes are not taken from tests
  // that probe 127.0.0.1 in other processes at the same time.
  launcher_udp_set_probe_address("127.0.0.2");
  std::vector<int> fds;
  for (int port = 7778; port <= 7809; port++) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    // A port that cannot be bound is in use already, which serves just as well; its socket is
    // closed and the loop goes on.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      fds.push_back(fd);
    } else if (fd >= 0) {
      close(fd);
    }
  }
  fake.lobbies = {FakeNetplay::Lobby("lan:192.168.1.5:7000", "Den")};
  Start();
  np().selected_lobby = 0;
  np_join_selected(model.get());
  // The sockets are held until the join has run, since closing one sooner would free a port for it
  // to find.
  for (int fd : fds) close(fd);
  EXPECT_STREQ(np().status, "No free UDP port near 7778. Try again.");
  EXPECT_FALSE(fake.Called("lobby_join"));
}

namespace {

// A mods runtime that answers whether the game's mods are ready for a match.
struct FakeMods {
  int accept = 1;
  std::string error;
  std::string rom;
};
// Reached through the table's user_data, so a test can change the answer between two calls without
// building the table again.
FakeMods g_mods;

RecompLauncherCModProvider ModsTable() {
  RecompLauncherCModProvider p{};
  p.user_data = &g_mods;
  p.clear_for_match = [](void* u, const char* rom) {
    auto* m = static_cast<FakeMods*>(u);
    m->rom = rom ? rom : "";
    return m->accept;
  };
  // The pointer leads into the string itself, so it is good only until the error is changed.
  p.error = [](void* u) { return static_cast<FakeMods*>(u)->error.c_str(); };
  return p;
}

}  // namespace

TEST_F(NetplayTest, LaunchHandshake) {
  fake.launch.valid = 1;
  fake.launch.local_seat = 1;
  fake.launch.match_number = 77;
  // A mark in the body, so the comparison further down covers more than the named fields.
  fake.launch.body[0] = 0x5A;
  fake.launch_pending = 1;

  // No game selected: the record is acknowledged and dropped.
  Start();
  testing::internal::CaptureStderr();
  np_try_launch(model.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "netplay: launch refused: no verified ROM selected\n");
  EXPECT_STREQ(np().status, "Cannot start: select your ROM first.");
  // The refused record is acknowledged as well, so it does not come back on the next frame.
  EXPECT_EQ(fake.calls, (Calls{"launch_get", "launch_ack"}));
  EXPECT_EQ(model->action, kLauncherActionNone);
  EXPECT_EQ(model->settings.netplay_launch.valid, 0u);

  // The game's mods are not ready: no acknowledgement, so the same record is
  // tried again on the next frame.
  std::string rom = WriteImage("game.sfc", 4096);
  g_mods = FakeMods{};
  g_mods.accept = 0;
  g_mods.error = "Feature X needs its files.";
  RecompLauncherCModProvider mods = ModsTable();
  desc.mod_provider = &mods;
  // The acknowledgement above cleared this, so the record is made pending again.
  fake.launch_pending = 1;
  Start(rom.c_str());
  np_try_launch(model.get());
  EXPECT_STREQ(np().status, "Cannot start: Feature X needs its files.");
  EXPECT_STREQ(model->error, "Feature X needs its files.");
  EXPECT_EQ(g_mods.rom, rom);
  EXPECT_FALSE(fake.Called("launch_ack"));
  EXPECT_EQ(model->action, kLauncherActionNone);
  g_mods.error.clear();
  // The record was not acknowledged and is still pending, so calling again is enough. With no
  // error text from the mods, a general sentence takes its place.
  np_try_launch(model.get());
  EXPECT_STREQ(np().status, "Cannot start: The mod operation failed.");
  EXPECT_STREQ(model->error, "The mod operation failed.");

  // Ready: the record goes to the game and the launcher ends with a launch.
  g_mods.accept = 1;
  fake.calls.clear();
  np_try_launch(model.get());
  EXPECT_EQ(fake.calls, (Calls{"launch_get", "launch_ack"}));
  EXPECT_EQ(memcmp(&model->settings.netplay_launch, &fake.launch, sizeof fake.launch), 0);
  EXPECT_EQ(model->action, kLauncherActionPlay);
  EXPECT_EQ(fake.launch_pending, 0);

  // A record that is not valid, or not handed over, changes nothing.
  for (int variant = 0; variant < 2; variant++) {
    // Variant 0 hands over a record marked not valid; variant 1 has a valid record but the slot
    // reports that none was given. Neither may be acknowledged.
    fake.launch.valid = variant == 0 ? 0 : 1;
    fake.launch_get_result = variant == 0 ? 1 : 0;
    Start(rom.c_str());
    np_try_launch(model.get());
    EXPECT_EQ(fake.calls, Calls{"launch_get"});
    EXPECT_EQ(model->action, kLauncherActionNone);
  }
}

TEST_F(NetplayTest, LaunchRefusedNamesTheConsolesMedia) {
  // The system label decides the word for the game's medium, in the log line as well as in the
  // status.
  desc.system_label = "PLAYSTATION";
  fake.launch.valid = 1;
  Start();
  testing::internal::CaptureStderr();
  np_try_launch(model.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "netplay: launch refused: no verified Disc selected\n");
  EXPECT_STREQ(np().status, "Cannot start: select your Disc first.");
}
