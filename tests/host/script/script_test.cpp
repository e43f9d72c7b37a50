// The automation script: parsing (buttons, hex bytes, bad lines and their
// messages, waits carried over skipped lines) and ticking frame by frame
// against work RAM and fake host services.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/ini_text.h"
#include "base/runtime_globals.h"
#include "host/startup/desktop_host.h"
#include "host/script/script.h"
#include "tests/file_kinds.h"
#include "tests/host/host_test_util.h"

namespace {

std::vector<std::string> g_calls;
int g_dump_result;

void fake_turbo(int on) { g_calls.push_back(on ? "turbo on" : "turbo off"); }
void fake_load(int slot) { g_calls.push_back("load " + std::to_string(slot)); }
void fake_reset() { g_calls.push_back("reset"); }
int fake_dump(const char* name) {
  g_calls.push_back(std::string("dump ") + name);
  return g_dump_result;
}

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const ScriptServices services = {fake_turbo, fake_load, fake_reset, fake_dump};
    ScriptSetServices(&services);
    g_calls.clear();
    g_dump_result = 0;
    memset(g_ram, 0, sizeof g_ram);
    snes_frame_counter = 0;
  }
  void TearDown() override {
    Load("");
    ScriptSetServices(nullptr);
    ScriptSetReadBounds(nullptr);
  }
  // Loads the text as a script; returns what it printed.
  std::string Load(const std::string& text) {
    host_test::WriteFile(dir_ / "test.script", text);
    testing::internal::CaptureStderr();
    LoadScript((dir_ / "test.script").c_str());
    return testing::internal::GetCapturedStderr();
  }
  // The buttons of the next n ticks.
  std::vector<u32> Ticks(int n) {
    std::vector<u32> out;
    for (int i = 0; i < n; i++) {
      out.push_back(TickScript());
      snes_frame_counter++;
    }
    return out;
  }
  std::string TickOutput() {
    testing::internal::CaptureStderr();
    TickScript();
    snes_frame_counter++;
    return testing::internal::GetCapturedStderr();
  }
  host_test::TempDir dir_;
};

constexpr u32 A = 0x100, B = 0x001;

}  // namespace

TEST(ScriptParse, ButtonMasks) {
  struct Case {
    const char* text;
    u32 mask;
    const char* message;  // printed, or null
  } cases[] = {
      {"a", A, nullptr},
      {"a+b", A | B, nullptr},
      {"up,down|left", 0x70, nullptr},
      {"select+start+x+y+l+r+right", 0xE8E, nullptr},
      {"p1:r", 0x800, nullptr},
      {"p2:start", 0x8000, nullptr},
      {"p2:a+p2:b", (A | B) << 12, nullptr},
      {"p2:a+b", (A << 12) | B, nullptr},
      {"a++b", 0, nullptr},
      {"+a", 0, nullptr},
      {"a,", 0, nullptr},
      {"", 0, nullptr},
      {"abcdefghijklmnopqrstuvwxyzabcdef+a", 0, nullptr},
      {"A", 0, "script: unknown button 'A'\n"},
      {"a+jump", A, "script: unknown button 'jump'\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ParseButtonMask(c.text), c.mask) << c.text;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message ? c.message : "") << c.text;
  }
}

TEST(ScriptParse, HexBytes) {
  struct Case {
    u32 address;
    const char* hex;
    std::vector<u8> bytes;  // empty: refused
  } cases[] = {
      {0x100, "42", {0x42}},
      {0x100, "0a0B", {0x0A, 0x0B}},
      {0x1FFFF, "ff", {0xFF}},
      {0x1FFFF, "ff00", {}},
      {0x100, "", {}},
      {0x100, "abc", {}},
      {0x100, "zz", {}},
      {0x100, "0x12", {}},
      {0x20000, "00", {}},
  };
  for (const Case& c : cases) {
    int count = -1;
    u8* bytes = ParseHexBytes(c.address, c.hex, &count);
    if (c.bytes.empty()) {
      EXPECT_EQ(bytes, nullptr) << c.hex;
    } else {
      ASSERT_NE(bytes, nullptr) << c.hex;
      EXPECT_EQ(std::vector<u8>(bytes, bytes + count), c.bytes) << c.hex;
    }
    free(bytes);
  }
}

TEST_F(ScriptTest, WaitThenPress) {
  EXPECT_EQ(Load("wait 10\npress a 3\n"), "script: loaded 1 entries from '" + (dir_ / "test.script") + "'\n");
  std::vector<u32> want(10, 0);
  want.insert(want.end(), {A, A, A, 0, 0});
  EXPECT_EQ(Ticks(15), want);
  EXPECT_EQ(ScriptQuitRequested(), 0);
}

TEST_F(ScriptTest, PressesBackToBackAndControllersUsed) {
  Load("press p2:start\npress a++b 2 # nothing for two frames\n  # a comment line\n\npress p2:b\n");
  EXPECT_EQ(Ticks(7), (std::vector<u32>{0x8000, 0, 0, 0, 0, B << 12, 0}));
  EXPECT_EQ(ScriptControllersUsed(), 2u);
  Load("press a+p2:b\n");
  EXPECT_EQ(ScriptControllersUsed(), 3u);
}

TEST_F(ScriptTest, BadLinesAreReportedAndSkippedKeepingTheirWait) {
  const std::string out = Load(
      "wait 2\n"
      "until 7E0100 == 1\n"
      "until16 1FFFF == 0\n"
      "until 100 >= 1\n"
      "until 100 ==\n"
      "poke 100 abc\n"
      "pokefor 1FFFF 0000 3\n"
      "dump\n"
      "jump 3\n"
      "wait 1\n"
      "press x\n"
      "wait 50\n");
  EXPECT_EQ(out,
            "script: bad until line: until 7E0100 == 1\n"
            "script: bad until16 line: until16 1FFFF == 0\n"
            "script: bad until line: until 100 >= 1\n"
            "script: bad until line: until 100 ==\n"
            "script: unknown command 'jump'\n"
            "script: loaded 1 entries from '" +
                (dir_ / "test.script") + "'\n");
  // Both waits count for the press; the trailing wait is dropped.
  EXPECT_EQ(Ticks(6), (std::vector<u32>{0, 0, 0, 0x200, 0, 0}));
}

TEST_F(ScriptTest, UntilWaitsForWorkRam) {
  Load("until 100 == 42 600\npress a\nuntil16 1FFFE != 1234\nquit\npress b\n");
  EXPECT_EQ(Ticks(5), std::vector<u32>(5, 0));
  g_ram[0x100] = 0x42;
  snes_frame_counter = 77;
  testing::internal::CaptureStderr();
  EXPECT_EQ(TickScript(), A) << "the until passes and the press acts in the same tick";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "script f=77 until 00100 ok after 5 frames\n");
  EXPECT_EQ(TickScript(), 0u);
  g_ram[0x1FFFE] = 0x34;
  g_ram[0x1FFFF] = 0x12;
  EXPECT_EQ(Ticks(3), std::vector<u32>(3, 0));
  g_ram[0x1FFFF] = 0x13;
  snes_frame_counter = 90;
  EXPECT_EQ(TickOutput(), "script f=90 until 1FFFE ok after 3 frames\nscript f=90 quit\n");
  EXPECT_EQ(ScriptQuitRequested(), 1);
  EXPECT_EQ(ScriptFailed(), 0);
  EXPECT_EQ(Ticks(3), std::vector<u32>(3, 0)) << "nothing runs after quit";
}

TEST_F(ScriptTest, UntilTimesOutAndFailsTheRun) {
  g_script_failed = 0;
  Load("until 100 == 43 30\nquit\n");
  g_ram[0x100] = 0x42;
  for (int i = 0; i < 30; i++) {
    TickScript();
    ASSERT_EQ(ScriptQuitRequested(), 0) << i;
  }
  snes_frame_counter = 31;
  EXPECT_EQ(TickOutput(), "script f=31 until 00100 timed out after 30 frames\n");
  EXPECT_EQ(ScriptQuitRequested(), 1);
  EXPECT_EQ(ScriptFailed(), 1);
  EXPECT_EQ(g_script_failed, 1);
  g_script_failed = 0;
  // An 8-bit value never equals a VALUE above FF.
  Load("until 100 == 142 2\n");
  g_ram[0x100] = 0x42;
  snes_frame_counter = 0;
  Ticks(2);
  EXPECT_EQ(TickOutput(), "script f=2 until 00100 timed out after 2 frames\n");
  g_script_failed = 0;
}

TEST_F(ScriptTest, BadTurboFailsBeforeTheFirstFrame) {
  g_script_failed = 0;
  EXPECT_EQ(Load("press a\nturbo maybe\n"),
            "script: expected 'turbo on' or 'turbo off': turbo maybe\nscript: loaded 1 entries from '" +
                (dir_ / "test.script") + "'\n");
  EXPECT_EQ(ScriptQuitRequested(), 1);
  EXPECT_EQ(ScriptFailed(), 1);
  EXPECT_EQ(TickScript(), 0u);
  EXPECT_EQ(g_script_failed, 1);
  g_script_failed = 0;
}

TEST_F(ScriptTest, PokesWriteOnceForFramesOrForever) {
  Load("poke 10 aabb\npokefor 20 cc 3\nforcepoke 19 01\npokefor 30 dd 0\n");
  TickScript();
  EXPECT_EQ(g_ram[0x10], 0xAA);
  EXPECT_EQ(g_ram[0x11], 0xBB);
  g_ram[0x10] = 0;
  TickScript();  // the poke's idle frame
  EXPECT_EQ(g_ram[0x10], 0);
  for (int i = 0; i < 3; i++) {
    g_ram[0x20] = 0;
    TickScript();
    EXPECT_EQ(g_ram[0x20], 0xCC) << i;
  }
  g_ram[0x20] = 0;
  TickScript();
  EXPECT_EQ(g_ram[0x20], 0);
  TickScript();  // forcepoke registers
  EXPECT_EQ(g_ram[0x19], 0x00) << "written from the next pass on";
  g_ram[0x19] = 0x7F;
  ApplyScriptForcePokes();
  EXPECT_EQ(g_ram[0x19], 0x01);
  // Kept before and after every frame, long after the script ran out.
  for (int i = 0; i < 5; i++) {
    g_ram[0x19] = 0x55;
    TickScript();
    EXPECT_EQ(g_ram[0x19], 0x01);
  }
  EXPECT_EQ(g_ram[0x30], 0xDD) << "pokefor with 0 frames writes once";
}

TEST_F(ScriptTest, HostActions) {
  g_dump_result = -1;
  Load("turbo on\nloadstate 19\nreset\ndump here\nturbo off\nloadstate\n");
  snes_frame_counter = 5;
  EXPECT_EQ(TickOutput(), "script f=5 turbo on\n");  // and the load acts
  Ticks(3);  // the load's idle frame, the reset, its idle frame
  EXPECT_EQ(TickOutput(), "script f=9 dump here partial\nscript f=9 turbo off\n");
  Ticks(3);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"turbo on", "load 3", "reset", "dump here", "turbo off", "load 0"}));
}

TEST_F(ScriptTest, MissingFileRunsNoScript) {
  testing::internal::CaptureStderr();
  LoadScript((dir_ / "none.script").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "script: cannot open '" + (dir_ / "none.script") + "'\n");
  EXPECT_EQ(TickScript(), 0u);
  EXPECT_EQ(ScriptQuitRequested(), 0);
}

// A script from a pipe (a shell's "<(...)", a redirected standard input) is
// read once, whole, until its writer closes it; LoadScript then parses what
// was read, line by line as a file's (a line past 255 characters comes in
// pieces), and does not read the drained pipe again.
TEST_F(ScriptTest, AScriptFromAPipeIsReadOnceUntilItsWriterClosesIt) {
  const std::string text = std::string(255, 'x') + "press a 2\nwait 1\npress b\n";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], text.data(), text.size()), (ssize_t)text.size());
  close(fds[1]);
  const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ScriptFileRead(path.c_str()));
  LoadScript(path.c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  close(fds[0]);
  EXPECT_EQ(err, "script: unknown command '" + std::string(63, 'x') + "'\nscript: loaded 2 entries from '" + path +
                     "'\n");
  EXPECT_EQ(Ticks(6), (std::vector<u32>{A, A, 0, 0, B, 0}));

  // A FIFO whose writer comes after the start opened it: its text is
  // waited for, not taken for an empty script.
  const std::string fifo = dir_ / "late.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&fifo] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int tries = 0; tries < 2000; tries++) {  // until the reader is there, for at most 20 s
      const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        const char line[] = "press a\n";
        EXPECT_EQ(write(fd, line, sizeof line - 1), (ssize_t)(sizeof line - 1));
        close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the FIFO was never opened for reading";
  });
  testing::internal::CaptureStderr();
  const bool read = ScriptFileRead(fifo.c_str());
  writer.join();
  LoadScript(fifo.c_str());
  EXPECT_TRUE(read);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "script: loaded 1 entries from '" + fifo + "'\n");
  EXPECT_EQ(Ticks(2), (std::vector<u32>{A, 0}));
}

// What cannot be a script is refused with its reason, and so is a script
// past the bounds: a pipe whose writer keeps it open (the start would wait
// on it for ever) and a text too large, from a pipe or a file.
TEST_F(ScriptTest, WhatCannotBeAScriptOrPassesTheBoundsIsRefused) {
  using namespace file_kinds;
  const ScriptReadBounds small = {16, 100};
  ScriptSetReadBounds(&small);
  int open_pipe[2], large_pipe[2];
  ASSERT_EQ(pipe(open_pipe), 0);
  ASSERT_EQ(pipe(large_pipe), 0);
  ASSERT_EQ(write(open_pipe[1], "press a\n", 8), 8);  // and the writer stays
  ASSERT_EQ(write(large_pipe[1], "press a\npress b\nquit\n", 21), 21);
  close(large_pipe[1]);
  host_test::WriteFile(dir_ / "large.script", "press a\npress b\nquit\n");
  ASSERT_TRUE(Make(dir_ / "socket", kSocket));
  std::filesystem::create_directory(dir_ / "folder");
  const std::string fd_path = "/proc/self/fd/";
  struct Case {
    std::string path;
    const char* says;  // after "script: "
  } cases[] = {
      {fd_path + std::to_string(open_pipe[0]), "cannot read '@': its writer did not close it within 0.1 seconds"},
      {fd_path + std::to_string(large_pipe[0]), "cannot open '@': it is too large to be read"},
      {dir_ / "large.script", "cannot open '@': it is too large to be read"},
      {dir_ / "folder", "cannot open '@': Is a directory"},
      {dir_ / "missing", "cannot open '@': No such file or directory"},
      {dir_ / "socket", "cannot open '@': No such device or address"},  // a socket does not open
      {dir_ / "null", "cannot open '@': it is not a regular file (a character device)"},
  };  // the device node last: where it cannot be made, only it is skipped
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.path == dir_ / "null") NODE_OR_SKIP(c.path, kNullDevice);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ScriptFileRead(c.path.c_str()));
    std::string says = std::string("script: ") + c.says + "\n";
    says.replace(says.find('@'), 1, c.path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), says);
  }
  for (int fd : {open_pipe[0], open_pipe[1], large_pipe[0]}) close(fd);
}
