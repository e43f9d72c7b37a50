// A ROM that starts an MSU-1 track: the track reaches the mixed audio output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/msu1/msu1.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;

TEST(Msu1Rom, TrackStartedByTheGameIsMixedIntoTheOutput) {
  fs::path dir = fs::temp_directory_path() / ("msu1_rom_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path rom = dir / "game.sfc";
  fs::copy_file(std::string(VELMORA_TEST_ROM_DIR) + "/msu1_play.sfc", rom);
  {
    std::ofstream t(dir / "game-1.pcm", std::ios::binary);
    t.write("MSU1", 4);
    const char loop[4] = {0, 0, 0, 0};
    t.write(loop, 4);
    for (int i = 0; i < 44100; i++) {
      i16 s[2] = {6000, -6000};
      t.write((const char*)s, sizeof s);
    }
  }
  setenv("VELMORA_MSU1", "1", 1);
  std::string error;
  ASSERT_TRUE(headless_boot_file(rom.c_str(), &error)) << error;
  ASSERT_TRUE(msu1_enabled());
  RtlSetAudioOutputRate(44100);
  for (int i = 0; i < 30; i++) RtlRunFrame(0);
  EXPECT_EQ(g_ram[0], 1) << "the ROM did not see the MSU-1 identity";
  EXPECT_TRUE(g_msu1.playing);
  std::vector<i16> out(2 * 735);
  RtlRenderAudio(out.data(), 735, 2);
  int carried = 0;
  for (int i = 0; i < 735; i++)
    if (out[2 * i] > 5000 && out[2 * i + 1] < -5000) carried++;
  EXPECT_GT(carried, 700);  // the S-DSP is silent: the track dominates every frame

  rtl_machine_destroy();
  unsetenv("VELMORA_MSU1");
  msu1_init();
  fs::remove_all(dir);
}
