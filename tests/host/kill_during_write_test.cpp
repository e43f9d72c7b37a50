// rom.cfg, brazenwing.ini and a save-state thumbnail written over and over by
// a child process that is killed (SIGKILL) at random moments, the first
// write included: after every kill each file is whole, either as it was
// before a write or as that write made it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "game/game_frame.h"
#include "host/startup/rom_resolve.h"
#include "host/overlays/state_menu.h"
#include "host_test_util.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace {

const char kRomA[] = "/games/first/brazenwing.sfc";
const char kRomB[] = "/games/second copy/brazenwing (1).sfc";
const char kNoDeclick[] = "[Game]\nReduceSlowdown = 1\n";

constexpr int kThumbPixels = 128 * 112;

void FillThumb(u32* pixels, u32 value) {
  for (int i = 0; i < kThumbPixels; i++) pixels[i] = 0xFF000000u | value;
}

// The writers in turn, for ever: the parent ends it. The alarm ends it too,
// should the parent not.
[[noreturn]] void WriteForEver(const std::string& ini, const std::string& thumb) {
  alarm(20);
  static u32 a[kThumbPixels], b[kThumbPixels];
  FillThumb(a, 0x00A0A0A0u);
  FillThumb(b, 0x00123456u);
  for (unsigned i = 0;; i++) {
    velmora_rom_cache_write(i & 1 ? kRomB : kRomA);
    if (i & 1) {
      platform_write_file_atomic(ini.c_str(), kNoDeclick, strlen(kNoDeclick));
    } else {
      unlink(ini.c_str());
    }
    game_options_load(ini.c_str());  // creates the file, or adds the declick block
    snes_savestate_thumb_write(thumb.c_str(), i & 1 ? b : a);
  }
}

// What each file may hold after a kill; a message naming what is wrong, or "".
std::string CheckWhole(const host_test::TempDir& dir) {
  std::string rom = host_test::ReadFile(dir / "rom.cfg");
  if (rom != std::string(kRomA) + "\n" && rom != std::string(kRomB) + "\n") return "rom.cfg holds '" + rom + "'";

  std::string ini_path = dir / "brazenwing.ini";
  if (std::filesystem::exists(ini_path)) {
    std::string ini = host_test::ReadFile(ini_path);
    std::string created = std::string(kGameOptionsSlowdownBlock) + kGameOptionsDeclickBlock;
    std::string appended = std::string(kNoDeclick) + kGameOptionsDeclickBlock;
    if (ini != created && ini != kNoDeclick && ini != appended) return "brazenwing.ini holds '" + ini + "'";
  }

  u32 pixels[kThumbPixels];
  std::string thumb = dir / "slot01.sav.thumb";
  if (!snes_savestate_thumb_read(thumb.c_str(), pixels)) return "the thumbnail does not read back";
  if (pixels[0] != 0xFFA0A0A0u && pixels[0] != 0xFF123456u) return "the thumbnail holds another picture";
  for (int i = 1; i < kThumbPixels; i++)
    if (pixels[i] != pixels[0]) return "the thumbnail is half one picture, half another";
  return "";
}

}  // namespace

TEST(KillDuringWrite, EveryFileStaysWhole) {
  host_test::TempDir dir;
  platform_exe_path_override((dir / "brazenwing").c_str());
  const std::string ini = dir / "brazenwing.ini";
  const std::string thumb = dir / "slot01.sav.thumb";
  // The files as a first run leaves them.
  ASSERT_EQ(velmora_rom_cache_write(kRomA), 1);
  game_options_load(ini.c_str());
  u32 first[kThumbPixels];
  FillThumb(first, 0x00A0A0A0u);
  ASSERT_TRUE(snes_savestate_thumb_write(thumb.c_str(), first));
  ASSERT_EQ(CheckWhole(dir), "");

  std::mt19937 random(70);
  std::uniform_int_distribution<int> delay_us(0, 12000);
  const int kRounds = 60;
  for (int round = 0; round < kRounds; round++) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) WriteForEver(ini, thumb);
    // Round 0 kills before the child's first write has ended.
    if (round > 0) usleep((useconds_t)delay_us(random));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round;
    ASSERT_EQ(CheckWhole(dir), "") << "after the kill of round " << round;
  }
  platform_exe_path_override(nullptr);
}
