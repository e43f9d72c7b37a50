#include <gtest/gtest.h>

#include "codegen/codegen_host.h"

TEST(CodegenHostDeathTest, RelaunchWithoutARebuildFailsWithStatusOne) {
  EXPECT_EXIT(velmora_codegen_host_relaunch_or_exit("/roms/game.sfc"), testing::ExitedWithCode(1),
              "codegen: no rebuilt executable to start for '/roms/game.sfc'; start the game again.");
  EXPECT_EXIT(velmora_codegen_host_relaunch_or_exit(nullptr), testing::ExitedWithCode(1), "\\(no ROM\\)");
}
