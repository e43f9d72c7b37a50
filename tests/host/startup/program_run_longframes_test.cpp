// Black-box runs of a game whose frames last several nominal frames
// (gsu_long_frames.sfc: a whole-screen GSU plot and a six-frame copy between
// two vblanks), in copies of both programs: a quick load of its own state and
// run-ahead, each as a player meets them.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/host/startup/program_run.h"

namespace {

struct Program {
  const char* what;
  const char* binary;
};
const Program kPrograms[] = {{"rebuilt game", BRAZENWING_GAME_BIN}, {"interpreted host", BRAZENWING_INTERP_BIN}};

constexpr const char* kRomName = "gsu_long_frames";

std::string TestRom() { return std::string(VELMORA_TEST_ROM_DIR) + "/" + kRomName + ".sfc"; }

// A copy of one program in a folder of its own, for runs that dump their
// frames as pictures.
class LongFrameProgram {
 public:
  explicit LongFrameProgram(const char* binary) : program_(binary) {}
  const host_test::TempDir& dir() const { return program_.dir(); }

  // Runs the game for `frames` frames with `config` under [General], dumping
  // the frames from `first_dump` on into the folder `name`. Returns the log.
  std::string Run(const std::string& name, const std::string& config, int frames, int first_dump,
                  std::vector<std::string> args = {}) const {
    host_test::WriteFile(dir() / "config.ini",
                         "[General]\nDisableFrameDelay = 1\n" + config + "[Sound]\nEnableAudio = 0\n");
    const std::string folder = dir() / name;
    fs::create_directories(folder);
    const std::vector<std::string> env = {"VELMORA_RUN_FRAMES=" + std::to_string(frames),
                                          "VELMORA_FRAME_BMP_DIR=" + folder,
                                          "VELMORA_FRAME_BMP_START=" + std::to_string(first_dump),
                                          "VELMORA_FRAME_BMP_STEP=1"};
    args.insert(args.begin(), "--no-launcher");
    args.push_back(TestRom());
    const ProgramResult r = program_.Start(std::move(args), env);
    EXPECT_EQ(r.status, 0) << name << ": " << r.output;
    return r.output;
  }

  // The pictures of frames first to last that the run `name` dumped.
  std::vector<std::string> Pictures(const std::string& name, int first, int last) const {
    std::vector<std::string> out;
    for (int frame = first; frame <= last; frame++) {
      char file[32];
      snprintf(file, sizeof file, "/frame_%06d.bmp", frame);
      out.push_back(host_test::ReadFile(dir() / name + file));
    }
    return out;
  }

 private:
  ProgramDir program_;
};

bool Has(const std::string& output, const char* text) { return output.find(text) != std::string::npos; }

}  // namespace

// The game's own state, saved at the exit after frame kSaved, comes back as a
// quick load a few frames into the next start (the script's "loadstate"), and
// the frames after it are the unbroken run's. With run-ahead 2 the program
// rolls back every frame and stays on: each frame shown is the one the
// unbroken run draws two frames later.
TEST(ProgramRunLongFrames, QuickLoadAndRunAheadTakeTheGamesOwnStates) {
  if (!fs::is_regular_file(TestRom())) GTEST_SKIP() << TestRom() << " not built";
  constexpr int kSaved = 24, kAfter = 10, kLast = kSaved + kAfter;
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.what);
    // Each road from a folder of its own, as the unbroken run: the game's
    // battery RAM, which a run leaves behind, is part of what it draws.
    LongFrameProgram unbroken(program.binary), p(program.binary), ahead_run(program.binary);
    unbroken.Run("unbroken", "", kLast, 1);
    const std::vector<std::string> want = unbroken.Pictures("unbroken", 1, kLast);
    for (const std::string& picture : want) ASSERT_FALSE(picture.empty());
    std::vector<std::string> kinds(want.begin() + kSaved, want.end());
    std::sort(kinds.begin(), kinds.end());
    ASSERT_GE(std::unique(kinds.begin(), kinds.end()) - kinds.begin(), 2) << "the backdrop never changes";

    const std::string saved = p.Run("saved", "Autosave = 1\n", kSaved, 1 << 30);
    ASSERT_TRUE(Has(saved, "] toast: Slot 1 saved\n")) << saved;
    host_test::WriteFile(p.dir() / "load.script", "wait 3\nloadstate 0\nwait " + std::to_string(kAfter + 2) + "\nquit\n");
    const std::string loaded = p.Run("loaded", "", kAfter + 20, kSaved + 1, {"--script", "load.script"});
    EXPECT_TRUE(Has(loaded, "*** Loading slot 1: saves/gsu_long_frames/save0.sav\n")) << loaded;
    EXPECT_FALSE(Has(loaded, "not loaded")) << loaded;
    EXPECT_FALSE(Has(loaded, "refused")) << loaded;
    const std::vector<std::string> after_load = p.Pictures("loaded", kSaved + 1, kLast);
    for (int i = 0; i < kAfter; i++)
      EXPECT_TRUE(after_load[i] == want[kSaved + i]) << "frame " << kSaved + 1 + i << " after the quick load";

    const std::string ahead = ahead_run.Run("ahead", "RunAhead = 2\n", kLast - 2, 1);
    EXPECT_TRUE(Has(ahead, "[runahead] 2 frame(s)")) << ahead;
    EXPECT_FALSE(Has(ahead, "disabling run-ahead")) << ahead;
    EXPECT_FALSE(Has(ahead, "refused")) << ahead;
    const std::vector<std::string> shown = ahead_run.Pictures("ahead", 1, kLast - 2);
    std::string differs;
    for (int frame = 1; frame <= kLast - 2; frame++)
      if (shown[frame - 1] != want[frame + 1]) differs += " " + std::to_string(frame);
    EXPECT_EQ(differs, "") << "frames run-ahead shows that the unbroken run draws otherwise";
  }
}
