#include <gtest/gtest.h>

#include "launcher/platform/recomp_launcher.h"

// The host's real launcher entry: with no launcher window in this build it
// answers "no window" and leaves the ROM buffer as the host gave it.
TEST(LauncherWindow, WithoutAWindowAnswersNoWindow) {
  char rom[64] = "kept";
  EXPECT_EQ(recomp_launcher_run_window("Brazenwing \xE2\x80\x94 Launcher", nullptr, nullptr, ".", "/r/a.sfc", rom,
                                       sizeof rom),
            kLauncherNoWindow);
  EXPECT_STREQ(rom, "kept");
  char exe[16];
  EXPECT_EQ(recomp_launcher_relaunch_exe(exe, sizeof exe), 0);
}
