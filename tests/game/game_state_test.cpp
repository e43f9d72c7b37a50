// The game's save-state records: the "VSK1" resume record in snapshots and as
// the execution-state record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/hash.h"
#include "base/runtime_globals.h"
#include "game/desktop_game_host.h"
#include "game/game_frame.h"
#include "game/game_state.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "runtime/core/state/snapshot.h"
#include "runtime/core/state/state_stream.h"
#include "runtime/machine/snes.h"
#include "base/runtime_hooks.h"
#include "game/mods_gameplay.h"
#include "mods/mod_runtime_services.h"
#include "runtime/core/state/rewind.h"
#include "tests/game/mods_fixture.h"
#include "tests/host/host_test_util.h"

namespace {

TEST(VeskExecState, RecordBytesAndLoadRules) {
  game_frame_set_resume(0x12ABCD, 1, 4);
  u8 buffer[20];
  EXPECT_EQ(VeskExecStateBound(), 16u);
  EXPECT_EQ(VeskExecStateSave(buffer, 15), 0u);
  ASSERT_EQ(VeskExecStateSave(buffer, sizeof buffer), 16u);
  const u8 expected[16] = {'1', 'K', 'S', 'V', 0xCD, 0xAB, 0x12, 0x00, 1, 0, 0, 0, 4, 0, 0, 0};
  EXPECT_EQ(memcmp(buffer, expected, 16), 0);

  struct Case {
    const char* what;
    std::vector<u8> bytes;
    int result;
    u32 resume_pc;
    u8 wai, phase;
  } cases[] = {
      {"wai flag 5 means waiting", {'1', 'K', 'S', 'V', 0x00, 0x80, 0x00, 0x00, 5, 0, 0, 0, 2, 0, 0, 0}, 1, 0x008000, 1, 2},
      {"a phase past the cycle", {'1', 'K', 'S', 'V', 0x00, 0x80, 0x00, 0x00, 1, 0, 0, 0, 9, 0, 0, 0}, 1, 0x008000, 1, 3},
      {"17 bytes", {'1', 'K', 'S', 'V', 0x00, 0x90, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0x12ABCD, 1, 5},
      {"15 bytes", {'1', 'K', 'S', 'V', 0x00, 0x90, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0}, 0, 0x12ABCD, 1, 5},
      {"tag in the wrong byte order", {'V', 'S', 'K', '1', 0x00, 0x90, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0x12ABCD, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    game_frame_set_resume(0x12ABCD, 1, 5);
    EXPECT_EQ(VeskExecStateLoad(c.bytes.data(), c.bytes.size()), c.result);
    EXPECT_EQ(game_frame_resume_pc(), c.resume_pc);
    EXPECT_EQ(game_frame_wai_halted(), c.wai);
    EXPECT_EQ(game_frame_wai_phase(), c.phase);
  }
}

std::vector<u8> ReadRom(const char* name) {
  std::ifstream f(std::string(VELMORA_TEST_ROM_DIR) + "/" + name, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class GameSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::current_path(dir_.path());
    rom_ = ReadRom("frame_nmi.sfc");
    RtlRegisterGame(&kGameInfo);
    std::string error;
    ASSERT_TRUE(rtl_machine_create(rom_.data(), rom_.size(), &error)) << error;
    GameSessionReset();
    RtlReset(0);
  }
  void TearDown() override {
    RtlRegisterGame(nullptr);
    rtl_machine_destroy();
  }
  static void Run(int frames) {
    for (int i = 0; i < frames; i++) RtlRunFrame(0);
  }
  static std::vector<u8> Save() {
    std::vector<u8> image(RtlSaveSnapshotToMemory(nullptr, 0));
    image.resize(RtlSaveSnapshotToMemory(image.data(), image.size()));
    return image;
  }

  host_test::CwdGuard cwd_;
  host_test::TempDir dir_;
  std::vector<u8> rom_;
};

TEST_F(GameSnapshot, LoadResumesWhereTheGameWas) {
  Run(30);
  u32 resume_pc = game_frame_resume_pc();
  ASSERT_NE(resume_pc, 0u);
  std::vector<u8> image = Save();
  ASSERT_FALSE(image.empty());
  // The record follows the machine state: tag stored "1KSV", then the PC.
  const u8 tag[4] = {'1', 'K', 'S', 'V'};
  auto at = std::search(image.begin(), image.end(), tag, tag + 4);
  ASSERT_NE(at, image.end());
  u32 stored_pc;
  memcpy(&stored_pc, &*(at + 4), 4);
  EXPECT_EQ(stored_pc, resume_pc);

  Run(20);
  u32 crc_continued = crc32_compute(g_ram, sizeof g_ram);
  u16 frames_continued = (u16)(g_ram[0x10] | g_ram[0x11] << 8);
  Run(5);
  GameSessionReset();  // the resume point must come from the state
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(image.data(), image.size()));
  EXPECT_EQ(game_frame_resume_pc(), resume_pc);
  Run(20);
  EXPECT_EQ((u16)(g_ram[0x10] | g_ram[0x11] << 8), frames_continued);
  EXPECT_EQ(crc32_compute(g_ram, sizeof g_ram), crc_continued);
}

// The phase of the WAI the CPU waits in travels with the state; a state of
// version 10, whose record ends after the WAI flag, resumes on phase 0.
TEST_F(GameSnapshot, WaiPhaseTravelsWithTheStateAndOlderStatesTakePhaseZero) {
  // Its WAIs begin on changing phases.
  rom_ = ReadRom("wai_wake_phase.sfc");
  rtl_machine_destroy();
  std::string error;
  ASSERT_TRUE(rtl_machine_create(rom_.data(), rom_.size(), &error)) << error;
  GameSessionReset();
  RtlReset(0);
  Run(2);
  for (int i = 0; i < 12 && !(game_frame_wai_halted() && game_frame_wai_phase() != 0); i++) Run(1);
  ASSERT_TRUE(game_frame_wai_halted());
  const u8 phase = game_frame_wai_phase();
  ASSERT_NE(phase, 0) << "no frame ended in a WAI of a phase other than 0";
  const u32 resume_pc = game_frame_resume_pc();
  std::vector<u8> image = Save();
  const u8 tag[4] = {'1', 'K', 'S', 'V'};
  auto at = std::search(image.begin(), image.end(), tag, tag + 4);
  ASSERT_NE(at, image.end());
  const size_t record = (size_t)(at - image.begin());
  EXPECT_EQ(image[record + 12], phase);

  // What an earlier build wrote: version 10, its machine stream as that
  // version lays it out and the record without its phase.
  const size_t guest = RtlSnapshotGuestSize(nullptr);
  ASSERT_GE(record, guest);
  std::vector<u8> v10(image.begin(), image.begin() + kSnapshotHeaderSize);
  v10[4] = 10;
  const u8 e = g_snes->cpu->e;
  SaveLoadMem machine;
  state_stream_mem_init(&machine, nullptr, 0, 0, true);
  snes_saveload_set_version(10);
  snes_saveload(g_snes, &machine.head);
  v10.resize(kSnapshotHeaderSize + (size_t)machine.position);
  state_stream_mem_init(&machine, v10.data() + kSnapshotHeaderSize, machine.position, 0, true);
  snes_saveload(g_snes, &machine.head);
  snes_saveload_set_version(kSnapshotVersion);
  g_snes->cpu->e = e;
  ASSERT_FALSE(machine.failed);
  v10.insert(v10.end(), image.begin() + (long)guest, image.begin() + (long)record + 12);
  v10.insert(v10.end(), image.begin() + (long)record + 16, image.end());

  struct Case {
    const char* what;
    const std::vector<u8>* image;
    u8 phase;
  } cases[] = {{"version 11", &image, phase}, {"version 10", &v10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run(3);
    GameSessionReset();
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(c.image->data(), c.image->size()));
    EXPECT_EQ(game_frame_resume_pc(), resume_pc);
    EXPECT_EQ(game_frame_wai_halted(), 1);
    EXPECT_EQ(game_frame_wai_phase(), c.phase);
  }
}

// The desktop host's frame timing, as the programs run it; the test turns it
// off again for the tests after it.
class GameSnapshotExtendedTiming : public GameSnapshot {
 protected:
  void SetUp() override {
    GameSnapshot::SetUp();
    RtlEnableExtendedFrameTiming();
  }
  void TearDown() override {
    g_extended_frame_timing = 0;
    GameSnapshot::TearDown();
  }
};

// A program that idles for frames (the driver moves the CPU clock on by
// itself) and one reset long after the start: the states they save load, and
// the game runs on from them as it did.
TEST_F(GameSnapshotExtendedTiming, StatesOfAnIdleGameAndAfterAResetLoad) {
  const struct {
    const char* what;
    bool reset;
  } cases[] = {{"an idle game", false}, {"after a console reset", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rom_ = ReadRom("smoke.sfc");
    rtl_machine_destroy();
    std::string error;
    ASSERT_TRUE(rtl_machine_create(rom_.data(), rom_.size(), &error)) << error;
    GameSessionReset();
    RtlReset(0);
    Run(200);
    if (c.reset) {
      RtlReset(1);
      Run(60);
    }
    std::vector<u8> image = Save();
    ASSERT_FALSE(image.empty());
    Run(20);
    const u32 crc_continued = crc32_compute(g_ram, sizeof g_ram);
    Run(5);
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(image.data(), image.size())) << RtlSnapshotRefusedBecause();
    Run(20);
    EXPECT_EQ(crc32_compute(g_ram, sizeof g_ram), crc_continued);
  }
}

TEST_F(GameSnapshot, StateWithoutTheRecordRebootsTheGame) {
  Run(10);
  RtlGameInfo without_extras = kGameInfo;
  without_extras.state_save_extra = nullptr;
  RtlRegisterGame(&without_extras);
  std::vector<u8> image = Save();
  RtlRegisterGame(&kGameInfo);
  Run(5);
  ASSERT_NE(game_frame_resume_pc(), 0u);
  testing::internal::CaptureStderr();
  bool loaded = RtlLoadSnapshotFromMemory(image.data(), image.size());
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded) << err;
  EXPECT_NE(err.find("[vesk] save state has no resume point; rebooting\n"), std::string::npos) << err;
  EXPECT_EQ(game_frame_resume_pc(), 0u);
  EXPECT_EQ(game_frame_wai_halted(), 0);
}

// A rewind loads an older snapshot: with infinite lives on, the count of the
// frame rewound to stays, where the mod's memory of the later frames (one
// life more) would write that back.
TEST_F(GameSnapshot, RewindKeepsTheLifeCountOfTheFrameRewoundTo) {
  vesk_test::activate_mods("rewind", {{"infinite_lives", {}}});
  RuntimeHooks hooks = g_runtime_hooks;
  g_runtime_hooks.mod_frame_tick = snes_mod_runtime_frame_tick_c;  // as the host sets it
  snes_rewind_set_defaults(1, 8, 1);
  snes_rewind_configure();
  auto frames = [](int n) {
    for (int i = 0; i < n; i++) {
      RtlRunFrame(0);
      snes_rewind_note_frame();
    }
  };
  g_ram[0x23A] = 3;
  frames(2);
  g_ram[0x23A] = 2;
  frames(1);
  ASSERT_EQ(g_ram[0x23A], 3) << "the mod gives a lost life back";
  g_ram[0x23A] = 1;  // a fall by two, accepted
  frames(3);
  g_ram[0x23A] = 2;  // a rise, accepted
  frames(3);
  ASSERT_EQ(g_ram[0x23A], 2);
  ASSERT_TRUE(snes_rewind_open());
  for (int i = 0; i < 4; i++) snes_rewind_step(-1);
  snes_rewind_commit();
  ASSERT_EQ(g_ram[0x23A], 1);
  frames(2);
  EXPECT_EQ(g_ram[0x23A], 1);
  snes_rewind_shutdown();
  g_runtime_hooks = hooks;
  ResetInfiniteLives();
  vesk_test::remove_temp_dirs();
}

}  // namespace
