// Black-box runs of a state whose clocks were crafted (its integrity guard
// redone, as a downloaded state can be), in copies of both programs: the
// start refuses it with the player's words and the game plays on.
#include <cstdio>
#include <string>
#include <vector>

#include "base/hash.h"
#include "tests/host/startup/program_run.h"

namespace {

struct Program {
  const char* what;
  const char* binary;
};
const Program kPrograms[] = {{"rebuilt game", BRAZENWING_GAME_BIN}, {"interpreted host", BRAZENWING_INTERP_BIN}};

void put_le64(std::string& s, size_t at, u64 v) {
  for (int i = 0; i < 8; i++) s[at + i] = (char)(v >> (8 * i));
}
u64 get_le64(const std::string& s, size_t at) {
  u64 v = 0;
  for (int i = 0; i < 8; i++) v |= (u64)(u8)s[at + i] << (8 * i);
  return v;
}

std::vector<std::string> Pictures(const fs::path& folder, int first, int last) {
  std::vector<std::string> out;
  for (int frame = first; frame <= last; frame++) {
    char name[32];
    snprintf(name, sizeof name, "frame_%06d.bmp", frame);
    out.push_back(host_test::ReadFile(folder / name));
  }
  return out;
}

}  // namespace

// The game's own Autosave state with its APU frame clock made into one no
// frame could leave: a frame that starts at 2^64 - 1 and lasts 2^32 APU
// cycles, its boundaries a period apart. Loaded, the sound CPU would chase
// those cycles a boundary's run at a time (about a frame a second), every
// state saved afterwards would be refused and run-ahead would turn itself
// off. The start says it was not loaded and why, and plays the game from
// power-on as a fresh start does, with run-ahead on; the state the exit
// saves then loads at the next start.
TEST(ProgramRunCraftedState, AFrameClockNoFrameCouldLeaveIsRefusedAndTheGamePlaysOn) {
  const std::string rom = TestRom("state_script.sfc");  // talks to the sound CPU every frame
  constexpr int kFrames = 48;
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.what);
    ProgramDir p(program.binary);
    host_test::WriteFile(p.dir() / "config.ini", "[General]\nDisableFrameDelay = 1\nAutosave = 1\nRunAhead = 1\n");
    const fs::path frames = fs::path(p.dir().path()) / "frames";
    auto play = [&](int count) {
      fs::remove_all(frames);
      fs::create_directories(frames);
      return p.Start({"--no-launcher", rom}, {"VELMORA_RUN_FRAMES=" + std::to_string(count),
                                              "VELMORA_FRAME_BMP_DIR=" + frames.string(),
                                              "VELMORA_FRAME_BMP_START=1", "VELMORA_FRAME_BMP_STEP=1"});
    };

    const ProgramResult fresh = play(kFrames);
    ASSERT_EQ(fresh.status, 0) << fresh.output;
    ASSERT_TRUE(Has(fresh, "] toast: Slot 1 saved\n")) << fresh.output;
    const std::vector<std::string> want = Pictures(frames, 1, kFrames);
    for (const std::string& picture : want) ASSERT_FALSE(picture.empty());

    const fs::path slot = fs::path(p.dir().path()) / "saves/state_script/save0.sav";
    std::string state = host_test::ReadFile(slot);
    // The execution record, after its length (18,568 bytes).
    const size_t rec = state.find(std::string("\x88\x48\x00\x00RBRS", 8));
    ASSERT_NE(rec, std::string::npos);
    const size_t clock = rec + 4 + 0x4868;
    ASSERT_LE(clock + 32, state.size());
    // The boundary the exit's frame ended on becomes the previous one.
    const u64 previous = get_le64(state, clock + 16);
    put_le64(state, clock, ~0ull);
    put_le64(state, clock + 8, previous);
    put_le64(state, clock + 16, previous + (1ull << 32));
    put_le64(state, clock + 24, 1ull << 32);
    if (state.compare(0, 7, "RSGUARD") == 0) {
      const u32 crc = crc32_compute(state.data(), state.size() - 4);
      for (int i = 0; i < 4; i++) state[state.size() - 4 + i] = (char)(crc >> (8 * i));
    }
    host_test::WriteFile(slot, state);

    const ProgramResult refused = play(kFrames);
    ASSERT_EQ(refused.status, 0) << refused.output;
    EXPECT_TRUE(Has(refused, "[saves] saves/state_script/save0.sav was not loaded: a state of this ROM, but its "
                             "clocks disagree; nothing changed"))
        << refused.output;
    EXPECT_TRUE(Has(refused, "] toast: Slot 1: its clocks disagree\n")) << refused.output;
    EXPECT_FALSE(Has(refused, "Slot 1 loaded")) << refused.output;
    EXPECT_FALSE(Has(refused, "timed out")) << refused.output;
    EXPECT_FALSE(Has(refused, "disabling run-ahead")) << refused.output;
    EXPECT_TRUE(Has(refused, "] toast: Slot 1 saved\n")) << refused.output;
    // (Compared as truths: a state's or a picture's bytes make no readable message.)
    EXPECT_TRUE(host_test::ReadFile(slot.parent_path() / "save0.sav.refused") == state);
    const std::vector<std::string> got = Pictures(frames, 1, kFrames);
    for (int i = 0; i < kFrames; i++)
      EXPECT_TRUE(got[i] == want[i]) << "frame " << i + 1 << " is not the fresh start's";

    const ProgramResult again = play(4);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(Has(again, "] toast: Slot 1 loaded\n")) << again.output;
    EXPECT_FALSE(Has(again, "refused")) << again.output;
  }
}
