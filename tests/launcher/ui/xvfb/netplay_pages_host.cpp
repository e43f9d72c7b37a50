// The netplay pages in a real window with the fake netplay provider plugged
// into the game's description: an LNG_SCRIPT presses NETPLAY on the
// dashboard, screenshots the mode page, picks online play, screenshots the
// lobby browser (lobbies, players online, server chat), presses Host Lobby,
// screenshots the Host Lobby dialog and quits. The host then checks that the
// run ended with "quit", that the provider saw what a player's clicks ask
// for, and that the three screenshots show three different screens. They
// stay in the folder for a person to look at.
//
// Usage: launcher_netplay_pages_host <folder>   (on an X display, e.g. Xvfb)
#include <cstdio>
#include <string>

#include "tests/launcher/fake_netplay.h"
#include "tests/launcher/host_run.h"
#include "tests/launcher/ui/xvfb/netplay_host.h"

namespace {

HostRun run;

void check(bool ok, const std::string& what) { run.check(ok, what); }

FakeNetplay provider() {
  FakeNetplay f;
  f.lobby_server = "wss://lobby.example.net";
  f.signin_supported = 1;
  f.signin_state = 2;
  f.signin_display_name = "Ash";
  f.signin_handle = "ash";
  f.host_addresses = {FakeNetplay::Address("192.168.1.5", "Ethernet"), FakeNetplay::Address("10.0.0.7", "Wi-Fi")};
  f.room_max_players[0] = 4;
  f.link_lobby_available = 0;
  f.spectators_allowed = 1;
  RecompLauncherCNetplayLobby quick = FakeNetplay::Lobby("room-1", "Birch's Lobby", 1, 2);
  quick.latency_ms = 24;
  FakeNetplay::Put(quick.country, "GB");
  RecompLauncherCNetplayLobby quad = FakeNetplay::Lobby("room-2", "Friday Four", 3, 4, 1);
  quad.kind = 1;
  quad.latency_ms = 61;
  quad.latency_estimated = 1;
  quad.spectators_enabled = 1;
  quad.spectator_max = 4;
  quad.spectator_count = 1;
  FakeNetplay::Put(quad.country, "de");
  RecompLauncherCNetplayLobby far = FakeNetplay::Lobby("room-3", "", 1, 2);
  FakeNetplay::Put(far.country, "JP");
  f.lobbies = {quick, quad, far};
  RecompLauncherCNetplayOnlinePlayer me = FakeNetplay::Online("Ash", "acct-ash");
  me.is_self = 1;
  FakeNetplay::Put(me.country, "NL");
  RecompLauncherCNetplayOnlinePlayer birch = FakeNetplay::Online("Birch", "acct-birch");
  birch.in_lobby = 1;
  birch.hosting = 1;
  FakeNetplay::Put(birch.lobby, "Birch's Lobby");
  FakeNetplay::Put(birch.country, "GB");
  RecompLauncherCNetplayOnlinePlayer cedar = FakeNetplay::Online("Cedar", "acct-cedar");
  f.online = {me, birch, cedar};
  RecompLauncherCNetplayChatMessage notice = FakeNetplay::Chat("", "Welcome to the lobby server.", "m0", "", 1);
  notice.system = 1;
  RecompLauncherCNetplayChatMessage own = FakeNetplay::Chat("Ash", "anyone up for a race? 🏁", "m2", "acct-ash", 3);
  own.own = 1;
  f.server_chat = {notice, FakeNetplay::Chat("Birch", "gg 👍", "m1", "acct-birch", 2), own};
  f.automatch_available = 1;
  f.automatch_waiting_count = 2;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = host_run_folder(argc, argv);
  if (dir.empty()) return 2;
  const std::string config = host_run_launcher_files(dir);

  const std::string mode = dir + "/netplay_mode.png", browser = dir + "/netplay_browser.png",
                    host = dir + "/netplay_host_lobby.png";
  // NETPLAY sits left of PLAY in the footer; the online card right of the
  // LAN card; Host Lobby at the footer's left.
  const std::string script = "wait:3;click:769,816;wait:4;shot:" + mode + ";click:700,250;wait:6;shot:" + browser +
                             ";click:119,816;wait:6;shot:" + host + ";quit";
  FakeNetplay fake = provider();
  const RecompLauncherRunResult result = run_netplay_host("Launcher netplay host", fake, config, nullptr, script);

  check(result == kLauncherQuit, "the script's quit ends the launcher with the quit result (1)");
  check(fake.Called("server_poll"), "the mode page polled the provider");
  check(fake.list_mode == 2, "picking online play lists the online lobbies");
  check(fake.Called("server_connect") && fake.Called("lobby_list_refresh"),
        "the browser connected to the lobby server and asked for its lobbies");
  check(fake.Count("server_chat_get") > 0 && fake.Count("online_get") > 0,
        "the browser read the server chat and the players online");
  check(fake.Count("host_address_get") >= 3, "Host Lobby listed the host addresses again");
  check(!fake.Called("lobby_host"), "nothing was hosted without Create Lobby");

  const LauncherShot a = load_launcher_shot(mode), b = load_launcher_shot(browser), c = load_launcher_shot(host);
  check_launcher_screenshot(run, mode, "mode page", 1100, 880);
  check_launcher_screenshot(run, browser, "browser", 1100, 880);
  check_launcher_screenshot(run, host, "Host Lobby", 1100, 880);
  check(launcher_shots_differ(a, b, 24, 120, 1076, 760) > 0.05, "the browser is another screen than the mode page");
  check(launcher_shots_differ(b, c, 300, 250, 800, 600) > 0.2, "the Host Lobby dialog covers the middle of the browser");
  printf("screenshots: %s %s %s\n", mode.c_str(), browser.c_str(), host.c_str());
  return run.finish();
}
