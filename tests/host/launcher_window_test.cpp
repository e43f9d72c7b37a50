#include <gtest/gtest.h>

#include "launcher/platform/launcher_window.h"

TEST(LauncherWindow, WithoutAWindowAnswersNoWindowAndNoRom) {
  char rom[64] = "stale";
  EXPECT_EQ(recomp_launcher_run_window("Brazenwing \xE2\x80\x94 Launcher", nullptr, nullptr, ".", "/r/a.sfc", rom,
                                       sizeof rom),
            kLauncherNoWindow);
  EXPECT_STREQ(rom, "");
}
