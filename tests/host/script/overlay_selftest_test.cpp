// The in-game launcher's self-test asks for the launcher once, at its frame,
// and only for a game that has an in-game launcher.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/desktop_game_host.h"
#include "host/startup/desktop_host.h"
#include "host/loop/main_loop.h"

TEST(OverlaySelftest, InGameLauncherIsRequestedOnceAtItsFrame) {
  setenv("VELMORA_INGAME_LAUNCHER_SELFTEST", "7", 1);
  static DesktopGameHost game;
  game = DesktopGameHost{};
  game.display_name = "Test";
  const DesktopGameHost* saved = g_game;
  g_game = &game;
  g_open_launcher_hotkey = 0;
  HostLoopOverlaySelftests(7);  // no in-game launcher: nothing, and the request stays for later
  EXPECT_EQ(g_open_launcher_hotkey, 0);
  game.in_game_launcher = 1;
  HostLoopOverlaySelftests(6);
  EXPECT_EQ(g_open_launcher_hotkey, 0);
  testing::internal::CaptureStderr();
  HostLoopOverlaySelftests(7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ingame_launcher_selftest] opening the launcher at frame 7\n");
  EXPECT_EQ(g_open_launcher_hotkey, 1);
  g_open_launcher_hotkey = 0;
  HostLoopOverlaySelftests(7);
  EXPECT_EQ(g_open_launcher_hotkey, 0);
  g_game = saved;
  unsetenv("VELMORA_INGAME_LAUNCHER_SELFTEST");
}
