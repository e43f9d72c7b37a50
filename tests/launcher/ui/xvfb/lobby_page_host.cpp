// The lobby in a real window with the fake netplay provider already in a
// lobby: the host and three players in the four seats, one spectator and
// the lobby chat. An LNG_SCRIPT screenshots the lobby, presses the footer's
// "Settings", screenshots the Lobby Settings dialog and quits. The host then
// checks that the run ended with "quit", that the page read the lobby from
// the provider and told it this player is ready, and that the screenshots
// show two different screens. They stay in the folder for a person to look
// at.
//
// Usage: launcher_lobby_page_host <folder>   (on an X display, e.g. Xvfb)
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/launcher/host_run.h"
#include "tests/launcher/ui/netplay/lobby_fixture.h"
#include "tests/launcher/ui/xvfb/netplay_host.h"

namespace {

HostRun run;

void check(bool ok, const std::string& what) { run.check(ok, what); }

FakeNetplay provider() {
  FakeNetplay f;
  f.lobby_server = "wss://lobby.example.net";
  f.in_lobby = 1;
  f.is_host = 1;
  f.room_size = 4;
  f.spectators_enabled = 1;
  f.spectator_capacity = 2;
  f.spectator_seat_base = 8;
  f.relay_text = "Relay in Frankfurt (eu-central)";
  RecompLauncherCNetplayMember ash = LobbyMember(0, "Ash", true, true);
  FakeNetplay::Put(ash.country, "NL");
  RecompLauncherCNetplayMember birch = LobbyMember(1, "Birch", false, false, true, 34);
  FakeNetplay::Put(birch.country, "GB");
  RecompLauncherCNetplayMember cedar =
      LobbyNeedsFiles(LobbyMember(2, "Cedar 🌲", false, false, true, 61), "voices/dub");
  FakeNetplay::Put(cedar.country, "DE");
  RecompLauncherCNetplayMember dune = LobbyMember(3, "Dune", false, false, false, 118);
  FakeNetplay::Put(dune.country, "JP");
  RecompLauncherCNetplayMember elm = LobbySpectator(8, "Elm");
  elm.latency_ms = 45;
  FakeNetplay::Put(elm.country, "SE");
  f.members = {ash, birch, cedar, dune, elm};
  RecompLauncherCNetplayChatMessage notice = FakeNetplay::Chat("", "Birch joined the lobby.", "m0", "", 1);
  notice.system = 1;
  RecompLauncherCNetplayChatMessage own = FakeNetplay::Chat("Ash", "two minutes, then we start 🏁", "m3", "", 4);
  own.own = 1;
  f.lobby_chat = {notice, FakeNetplay::Chat("Birch", "ready when you are 👍", "m1", "acct-Birch", 2),
                  FakeNetplay::Chat("Dune", "picking my ROM", "m2", "acct-Dune", 3), own};
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = host_run_folder(argc, argv);
  if (dir.empty()) return 2;
  const std::string config = host_run_launcher_files(dir);
  const std::string rom = dir + "/game.sfc";
  std::ofstream(rom, std::ios::binary) << std::string(0x8000, '\x5A');

  const std::string lobby = dir + "/lobby.png", room = dir + "/lobby_settings.png";
  // "Settings" sits in the footer right of "Leave Lobby".
  const std::string script = "wait:4;shot:" + lobby + ";click:249,816;wait:4;shot:" + room + ";quit";
  FakeNetplay fake = provider();
  const RecompLauncherRunResult result = run_netplay_host("Launcher lobby host", fake, config, rom.c_str(), script);

  check(result == kLauncherQuit, "the script's quit ends the launcher with the quit result (1)");
  check(fake.Count("member_get") >= 5, "the page read the lobby's members");
  check(fake.local_ready == 1, "the page told the provider this player has the game");
  check(fake.Count("lobby_chat_get") > 0, "the page read the lobby chat");
  check(fake.Called("input_delay_get"), "Lobby Settings pulled the match settings");
  check(!fake.Called("match_start") && !fake.Called("lobby_leave"), "nothing started or left the lobby");

  const LauncherShot a = load_launcher_shot(lobby), b = load_launcher_shot(room);
  check_launcher_screenshot(run, lobby, "lobby", 1100, 880);
  check_launcher_screenshot(run, room, "Lobby Settings", 1100, 880);
  check(launcher_shots_differ(a, b, 300, 250, 800, 600) > 0.2, "the Lobby Settings dialog covers the middle of the lobby");
  printf("screenshots: %s %s\n", lobby.c_str(), room.c_str());
  return run.finish();
}
