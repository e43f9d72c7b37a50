/*
 * Exercises the two ways the emulator writes its state to disk, and two edge cases of the frame
 * entry points. The per-frame dump is driven through its callback and present function with
 * made-up memory and pixels, while the state dump tests first boot a test ROM and run it so there
 * is a machine to dump. Files go into a scratch folder, are read back whole and are compared by
 * count, size or content. Environment variables, the current folder, the dump callback and the
 * game pointer are process-wide, so a test that changes one puts it back or clears it before it
 * ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/hash.h"
#include "base/runtime_globals.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/frame_drivers.h"
#include "runtime/core/frame/frame_dump.h"
#include "runtime/core/frame/machine.h"
#include "runtime/core/frame/rtl_game.h"
#include "tests/file_kinds.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;

// The process id keeps parallel runs apart, and removing leftovers keeps files of an earlier run
// out of the counts. The folder itself is not created: the state dump tests create it, while the
// frame dump test expects FrameDump_Init to do so.
static fs::path fresh_dir(const char* name) {
  fs::path p = fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(getpid()));
  fs::remove_all(p);
  return p;
}

// Binary mode keeps every byte as stored. A file that cannot be opened reads as an empty string,
// so a missing dump shows up as a failed comparison.
static std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(FrameDump, RangeAndPixelSwitchDecideTheFiles) {
  fs::path dir = fresh_dir("framedump");
  setenv("VELMORA_FRAMEDUMP_START", "10", 1);
  setenv("VELMORA_FRAMEDUMP_END", "12", 1);
  unsetenv("VELMORA_FRAMEDUMP_PIXELS");
  FrameDump_Init(dir.c_str());
  ASSERT_TRUE(fs::is_directory(dir));
  std::vector<u8> wram(131072);
  // i * 7 alone repeats every 256 bytes; the shifted term adds one per 512-byte block, so byte 0
  // is 0 and byte 512 is 1. A block written twice or out of order therefore changes the content.
  for (size_t i = 0; i < wram.size(); i++) wram[i] = (u8)(i * 7 + (i >> 9));
  std::vector<u32> picture(16 * 8, 0x00FF00FF);
  // Frames 8 to 14 go past both ends of the range. Both bounds are inclusive, so 10, 11 and 12
  // leave files, which gives the counts of 3 below.
  for (u32 f = 8; f <= 14; f++) {
    g_framedump_callback(f, wram.data());
    FrameDump_Present(f, picture.data(), 16 * 4, 16, 8);
  }
  int json = 0, bin = 0, bmp = 0;
  for (auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    json += n.size() > 5 && n.substr(n.size() - 5) == ".json";
    bin += n.find("_wram.bin") != std::string::npos;
    bmp += n.find(".bmp") != std::string::npos;
  }
  EXPECT_EQ(json, 3);
  EXPECT_EQ(bin, 3);
  EXPECT_EQ(bmp, 0);  // pictures only with VELMORA_FRAMEDUMP_PIXELS=1
  // The checksum here comes from the project's own crc32_compute, so this pins the layout of the
  // JSON and not the algorithm; the fixed value for the zero block below does that.
  char expect[160];
  snprintf(expect, sizeof expect, "{\n  \"frame\": 11,\n  \"wram_size\": 131072,\n  \"crc32_wram\": \"0x%08X\"\n}\n",
           crc32_compute(wram.data(), wram.size()));
  EXPECT_EQ(slurp(dir / "frame_000011.json"), expect);
  EXPECT_EQ(slurp(dir / "frame_000011_wram.bin"), std::string(wram.begin(), wram.end()));
  // A standard CRC-32 of 128 KiB of zeros, as any implementation gives it.
  std::vector<u8> zeros(131072, 0);
  // Frame 12 is still in range, so this second call replaces the JSON already written for it.
  g_framedump_callback(12, zeros.data());
  EXPECT_NE(slurp(dir / "frame_000012.json").find("\"crc32_wram\": \"0x7EE8CDCD\""), std::string::npos);

  setenv("VELMORA_FRAMEDUMP_PIXELS", "1", 1);
  FrameDump_Init(dir.c_str());
  FrameDump_Present(11, picture.data(), 16 * 4, 16, 8);
  // A row needs 16 * 4 = 64 bytes and this pitch is 8. The size check that follows also shows that
  // the refused call left the good picture in place: 54 header bytes plus 512 of pixels.
  FrameDump_Present(11, picture.data(), 8, 16, 8);  // pitch too small: nothing
  std::string bmpData = slurp(dir / "frame_000011.bmp");
  ASSERT_EQ(bmpData.size(), 54u + 16 * 8 * 4);
  EXPECT_EQ(bmpData.substr(0, 2), "BM");
  unsetenv("VELMORA_FRAMEDUMP_PIXELS");
  unsetenv("VELMORA_FRAMEDUMP_START");
  unsetenv("VELMORA_FRAMEDUMP_END");
  // Cleared so that the callback does not outlive the folder this test removes.
  g_framedump_callback = nullptr;
  fs::remove_all(dir);
}

TEST(StateDump, WritesTheNamedFilesIntoTheCurrentFolderWithoutDir) {
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/frame_nmi.sfc").c_str(), &error)) << error;
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  fs::path dir = fresh_dir("statedump");
  fs::create_directories(dir);
  fs::path old = fs::current_path();
  // An empty folder argument means the current folder, so the test moves into the scratch one. The
  // dump is checked with EXPECT, not ASSERT, so a failure still reaches the line that moves back.
  fs::current_path(dir);
  std::vector<u32> fb(256 * 224, 0x00123456);
  EXPECT_EQ(snes_state_dump("", "s", fb.data(), 256 * 4, 0, 224, 3), 0);
  fs::current_path(old);
  const char* suffixes[] = {".fb.bgrx", ".fb.bmp", ".wram.bin", ".vram.bin", ".cgram.bin", ".oam.bin",
                            ".regs.json", ".ppuw.tsv", ".dma.tsv", ".apu.tsv", ".info.json"};
  for (const char* s : suffixes) EXPECT_TRUE(fs::exists(dir / (std::string("s") + s))) << s;
  EXPECT_FALSE(fs::exists(dir / "s.gsu.tsv"));  // not a SuperFX cartridge
  EXPECT_EQ(fs::file_size(dir / "s.oam.bin"), 544u);
  // This BMP has three bytes a pixel: 256 * 3 = 768 per row, already a multiple of 4, so rows need
  // no padding.
  EXPECT_EQ(fs::file_size(dir / "s.fb.bmp"), 54u + 224 * 768);
  std::string info = slurp(dir / "s.info.json");
  EXPECT_NE(info.find("\"frame\": 3, \"fb_width\": 256, \"fb_height\": 224"), std::string::npos) << info;
  std::string regs = slurp(dir / "s.regs.json");
  EXPECT_NE(regs.find("\"dma\": ["), std::string::npos);
  // Channel 7 is the last of the eight DMA channels, so finding it shows the list runs to its end.
  EXPECT_NE(regs.find("{\"ch\": 7,"), std::string::npos);
  rtl_machine_destroy();
  fs::remove_all(dir);
}

// Every text file counts: one that cannot be opened (a folder in its place)
// or not be written whole (a full disk: a full device node made in the
// scratch folder) makes the dump report failure. Where device nodes cannot be
// made here the full-disk cases are skipped, with the reason, after the
// others have run.
TEST(StateDump, ATextFileThatFailsFailsTheDump) {
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/frame_nmi.sfc").c_str(), &error)) << error;
  RtlRunFrame(0);
  std::vector<u32> fb(256 * 224, 0x00123456);
  std::string no_nodes;
  for (const char* suffix : {".regs.json", ".ppuw.tsv", ".dma.tsv", ".apu.tsv", ".info.json"}) {
    for (file_kinds::Kind kind : {file_kinds::kFolder, file_kinds::kFullDevice}) {
      SCOPED_TRACE(std::string(suffix) + (kind == file_kinds::kFullDevice ? " on a full disk" : " not openable"));
      fs::path dir = fresh_dir("statedump_fail");
      fs::create_directories(dir);
      const fs::path target = dir / (std::string("s") + suffix);
      if (!file_kinds::MakeOrNote(target, kind, &no_nodes)) {
        fs::remove_all(dir);
        continue;
      }
      testing::internal::CaptureStderr();
      EXPECT_EQ(snes_state_dump(dir.c_str(), "s", fb.data(), 256 * 4, 0, 224, 1), -1);
      EXPECT_NE(testing::internal::GetCapturedStderr().find("state_dump:"), std::string::npos);
      EXPECT_TRUE(fs::exists(dir / "s.wram.bin")) << "the other files are still written";
      EXPECT_TRUE(file_kinds::Intact(target, kind)) << "the node is written into, not replaced";
      fs::remove_all(dir);
    }
  }
  rtl_machine_destroy();
  // GTEST_SKIP returns from the test, so the machine has to be destroyed before it.
  if (!no_nodes.empty()) GTEST_SKIP() << "a full disk is not checked here: " << no_nodes;
}

// The picture is read `xOffset` columns into rows `pitchBytes` apart: a pitch
// and offset that do not hold the 256 columns fail the picture only.
TEST(StateDump, ChecksThePicturePitchAndOffset) {
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/frame_nmi.sfc").c_str(), &error)) << error;
  RtlRunFrame(0);
  std::vector<u32> fb(288 * 4);
  // Each pixel holds its own index, so a value read back tells which source column and row it came
  // from.
  for (size_t i = 0; i < fb.size(); i++) fb[i] = (u32)i;
  // With 288-pixel rows, offset 32 just fits (32 + 256 = 288) and 33 runs one column over. A
  // 255-pixel pitch is too short even at offset 0, and a negative offset would start before the
  // row.
  struct Case {
    size_t pitch;
    int x_offset;
    bool ok;
  } cases[] = {{288 * 4, 32, true}, {288 * 4, 33, false}, {255 * 4, 0, false}, {288 * 4, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("pitch " + std::to_string(c.pitch) + " offset " + std::to_string(c.x_offset));
    fs::path dir = fresh_dir("statedump_pitch");
    fs::create_directories(dir);
    EXPECT_EQ(snes_state_dump(dir.c_str(), "s", fb.data(), c.pitch, c.x_offset, 4, 1), c.ok ? 0 : -1);
    EXPECT_EQ(fs::exists(dir / "s.fb.bgrx"), c.ok);
    EXPECT_TRUE(fs::exists(dir / "s.wram.bin"));
    if (c.ok) {
      std::string bgrx = slurp(dir / "s.fb.bgrx");
      ASSERT_EQ(bgrx.size(), 4u * 256 * 4);
      u32 last_of_row_2;
      memcpy(&last_of_row_2, bgrx.data() + 4 * (2 * 256 + 255), 4);
      // Output pixel 767 is the last of row 2 in packed 256-pixel rows. Its source is 2 * 288 + 32
      // + 255 = 863, which holds only if both the pitch and the offset were applied.
      EXPECT_EQ(last_of_row_2, 2u * 288 + 32 + 255);
    }
    fs::remove_all(dir);
  }
  rtl_machine_destroy();
}

TEST(WidescreenPresent, LeavesADestinationWithTooShortRowsUntouched) {
  std::vector<u32> src(8 * 2, 0x00ABCDEF);
  std::vector<u8> dst(8 * 4 * 2, 0);
  // Eight pixels need 32 bytes and the pitch gives 28, so nothing may be written, not even a
  // shortened row.
  RtlWidescreenPresent(dst.data(), 7 * 4, src.data(), 8, 2);
  EXPECT_EQ(std::count(dst.begin(), dst.end(), 0), (long)dst.size());
  RtlWidescreenPresent(dst.data(), 8 * 4, src.data(), 8, 2);
  EXPECT_EQ(memcmp(dst.data(), src.data(), dst.size()), 0);
}

TEST(RtlRunFrameDeathTest, WithoutAGameSaysSo) {
  const RtlGameInfo* saved = g_rtl_game_info;
  g_rtl_game_info = nullptr;
  // The death check runs the statement in a child process, so the parent survives with the pointer
  // still null and has to restore it for later tests.
  EXPECT_DEATH(RtlRunFrame(0), "No game is registered");
  g_rtl_game_info = saved;
}
