// The automation script: parsing (buttons, hex bytes, bad lines and their
// messages, waits carried over skipped lines) and ticking frame by frame
// against work RAM and fake host services.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "host/startup/desktop_host.h"
#include "host/script/script.h"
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
