// Runs of the interpreter program loading slot 1 at the start (Autosave)
// where the slot's name holds no state it can read: what the player is told
// on screen (the toast, echoed in the log) and in the terminal.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/file_kinds.h"
#include "tests/host/startup/program_run.h"

namespace {

// A copy of the interpreter program with smoke.sfc as game.sfc and Autosave
// on, so that each start loads slot 1 and each exit saves it.
class SlotGame {
 public:
  SlotGame() : program_(BRAZENWING_INTERP_BIN) {
    fs::copy_file(TestRom("smoke.sfc"), program_.dir() / "game.sfc");
    host_test::WriteFile(program_.dir() / "config.ini",
                         "[General]\nDisableFrameDelay = 1\nAutosave = 1\n[Sound]\nEnableAudio = 0\n");
    fs::create_directories(saves());
  }
  std::string Path(const std::string& name) const { return program_.dir() / name; }
  fs::path saves() const { return fs::path(program_.dir().path()) / "saves/game"; }
  std::string slot() const { return saves() / "save0.sav"; }
  ProgramResult Play(std::vector<std::string> env = {}) const {
    env.push_back("VELMORA_RUN_FRAMES=3");
    return program_.Start({"--no-launcher", Path("game.sfc")}, env, 120);
  }

 private:
  ProgramDir program_;
};

}  // namespace

// Only a slot with nothing at its name is empty: a folder, a pipe, a socket,
// a link to a device, a link that leads nowhere or round in a loop, and a
// file whose read fails each say so (before, all but the last were "Slot 1
// empty" and the last "not this ROM's state"). The nodes are made in the
// test's own folder.
TEST(ProgramRunSlotWords, ASlotLoadSaysWhatStandsAtTheSlot) {
  using namespace file_kinds;
  enum Plant { kNothing, kKind, kLinkToKind, kDanglingLink, kLinkLoop, kUnreadableState };
  const struct Case {
    const char* what;
    Plant plant;
    Kind kind;
    const char* toast;
    const char* said;  // after "[saves] saves/game/save0.sav was not loaded: "; @ is the node
  } cases[] = {
      {"nothing", kNothing, kFolder, "Slot 1 empty", nullptr},
      {"a folder", kKind, kFolder, "Slot 1: it is a folder", "it is a folder, not a state file; nothing changed"},
      {"a FIFO", kKind, kFifo, "Slot 1: it is a pipe (FIFO)", "it is a pipe (FIFO), not a state file; nothing changed"},
      {"a socket", kKind, kSocket, "Slot 1: it is a socket", "it is a socket, not a state file; nothing changed"},
      {"a dangling link", kDanglingLink, kFolder, "Slot 1: it is a broken link",
       "it is a link to saves/game/gone.sav, where there is no file; nothing changed"},
      {"a link loop", kLinkLoop, kFolder, "Slot 1: it is a link in a loop",
       "it is a link in a loop of links, which leads to no file; nothing changed"},
      {"a state whose read fails", kUnreadableState, kFolder, "Slot 1: it cannot be read (Input/output error)",
       "it cannot be read (Input/output error); nothing changed"},
      // The device node last: where it cannot be made, only it is skipped.
      {"a link to a device", kLinkToKind, kNullDevice, "Slot 1: it leads to a device",
       "it leads to @, which is a device, not a state file; nothing changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SlotGame game;
    const std::string node = game.Path("node");
    std::vector<std::string> env;
    bool made = true;
    switch (c.plant) {
      case kNothing: break;
      case kKind: made = Make(game.slot(), c.kind); break;
      case kLinkToKind: made = Make(node, c.kind) && symlink(node.c_str(), game.slot().c_str()) == 0; break;
      case kDanglingLink: made = symlink("gone.sav", game.slot().c_str()) == 0; break;
      case kLinkLoop: made = symlink("save0.sav", game.slot().c_str()) == 0; break;
      case kUnreadableState: {
        // A state of this very game, whose reads fail past its first bytes
        // (a failing drive put in front of the program).
        ASSERT_EQ(game.Play().status, 0);
        ASSERT_TRUE(fs::is_regular_file(game.slot()));
        const char* asan = getenv("ASAN_OPTIONS");
        env = {std::string("LD_PRELOAD=") + READ_FAULT_PRELOAD,
               std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0",
               "READ_FAULT_FILE=" + fs::canonical(game.slot()).string(), "READ_FAULT_AFTER=16",
               "READ_FAULT_ERRNO=" + std::to_string(EIO)};
        break;
      }
    }
    if (!made) {
      if (errno == EPERM) GTEST_SKIP() << "device nodes cannot be made here (not root): not checked";
      FAIL() << "cannot make " << c.what << ": " << strerror(errno);
    }
    const ProgramResult r = game.Play(env);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, std::string("] toast: ") + c.toast + "\n")) << r.output;
    if (c.said) {
      std::string said = c.said;
      if (const size_t i = said.find('@'); i != std::string::npos) said.replace(i, 1, node);
      EXPECT_TRUE(Has(r, "[saves] saves/game/save0.sav was not loaded: " + said + "\n")) << r.output;
      EXPECT_FALSE(Has(r, "Slot 1 empty")) << r.output;
    }
    EXPECT_FALSE(Has(r, "not this ROM's state")) << r.output;
  }
}

// A state the exit cannot save, refused by what stands at the slot, is told
// at the next start with the writer's own reason (before: "Operation not
// permitted").
TEST(ProgramRunSlotWords, AStateRefusedAtExitIsToldWithTheWritersReason) {
  SlotGame game;
  ASSERT_EQ(mkfifo(game.slot().c_str(), 0600), 0) << strerror(errno);
  ProgramResult r = game.Play();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(host_test::ReadFile(game.Path("not_saved_at_exit.txt")), "saves/game/save0.sav: it is a pipe (FIFO)\n");
  r = game.Play();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r, "[saves] Not saved at the last exit: saves/game/save0.sav: it is a pipe (FIFO)\n")) << r.output;
  EXPECT_TRUE(Has(r, "] caption: Not saved at the last exit: save0.sav: it is a pipe (FIFO)\n")) << r.output;
  EXPECT_FALSE(Has(r, "Operation not permitted")) << r.output;
}
