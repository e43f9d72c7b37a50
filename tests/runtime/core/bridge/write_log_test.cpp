// The scope log and the address watch, through the guest bus accessors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "base/runtime_globals.h"
#include "runtime/core/bridge/call_stack.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/bridge/write_log.h"

namespace fs = std::filesystem;

namespace {
const char* kEnv[] = {"VELMORA_WLOG", "VELMORA_WLOG_MAXCALLS", "VELMORA_WLOG_ADDR", "VELMORA_WLOG_ADDR_CAP",
                      "VELMORA_WLOG_STATE", "VELMORA_WLOG_ADDR_HALT"};

// Log state, work RAM and CPU are put back to their start before each test, so counters can be
// compared with absolute numbers.
struct WriteLogTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("wlog_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    for (const char* e : kEnv) unsetenv(e);
    wlog_reset_for_test();
    memset(g_ram, 0, sizeof g_ram);
    cpu_state_init(&g_cpu, g_ram);
  }
  void TearDown() override {
    wlog_reset_for_test();
    for (const char* e : kEnv) unsetenv(e);
    fs::remove_all(dir);
  }
  // A missing log reads as an empty string: checks that a line is present then fail, but checks
  // that one is absent pass.
  std::string read(const char* name) {
    std::ifstream in(dir / name);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // Builds the range:file form of the setting. The tests make no configure call, so this and the
  // related variables have to be set before the first guest write.
  void watch(const char* range, const char* file) {
    setenv("VELMORA_WLOG_ADDR", (std::string(range) + ":" + (dir / file).string()).c_str(), 1);
  }
};
}  // namespace

TEST_F(WriteLogTest, AddressWatchMatchesTheAddressInAnyBank) {
  watch("0100:01FF", "w.txt");
  cpu_write8(&g_cpu, 0x7E, 0x0150, 0x11);
  cpu_write8(&g_cpu, 0x00, 0x0150, 0x22);
  cpu_write8(&g_cpu, 0x80, 0x0150, 0x33);
  cpu_write8(&g_cpu, 0x05, 0x0150, 0x44);
  cpu_write8(&g_cpu, 0x7E, 0x0200, 0x55);  // outside the range
  // A 16-bit write is one event: one line marked w2 and one count. With the four byte writes that
  // matched, this gives the total of 5.
  cpu_write16(&g_cpu, 0x7E, 0x01F0, 0xBEEF);
  std::string log = read("w.txt");
  for (const char* line : {" 7E:0150=11 w1 ", " 00:0150=22 w1 ", " 80:0150=33 w1 ", " 05:0150=44 w1 ",
                           " 7E:01F0=BEEF w2 "})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("0200"), std::string::npos);
  EXPECT_EQ(g_wlog_addr_n, 5);
}

TEST_F(WriteLogTest, StateSuffixReadsDirectPageFromWorkRamOnly) {
  watch("0000:FFFF", "w.txt");
  setenv("VELMORA_WLOG_STATE", "1", 1);
  g_cpu.D = 0x0100;
  // The three bytes at D + $34, here $0134 to $0136, are printed highest first, so 34 12 56 in
  // memory appears as 561234.
  g_ram[0x0134] = 0x34;
  g_ram[0x0135] = 0x12;
  g_ram[0x0136] = 0x56;
  cpu_write8(&g_cpu, 0x7E, 0x0010, 0x01);
  // D + $34 is now $2134, outside work RAM, so the field shows zeros.
  g_cpu.D = 0x2100;  // direct page over the PPU registers: never read through the bus
  cpu_write8(&g_cpu, 0x7E, 0x0011, 0x02);
  std::string log = read("w.txt");
  EXPECT_NE(log.find("D=0100 DB=00"), std::string::npos) << log;
  EXPECT_NE(log.find("p34=561234"), std::string::npos) << log;
  EXPECT_NE(log.find("D=2100 DB=00 M=1 Xf=1 IPC=000000 p34=000000"), std::string::npos) << log;
}

TEST_F(WriteLogTest, CapStopsLinesAndHaltChecks) {
  watch("0000:0FFF", "w.txt");
  // The cap accepts a hexadecimal prefix.
  setenv("VELMORA_WLOG_ADDR_CAP", "0x2", 1);
  setenv("VELMORA_WLOG_ADDR_HALT", "0010:80", 1);
  cpu_write8(&g_cpu, 0x7E, 0x0001, 1);
  cpu_write8(&g_cpu, 0x7E, 0x0002, 2);
  cpu_write8(&g_cpu, 0x7E, 0x0010, 0xFF);  // past the cap: no line, no halt
  std::string log = read("w.txt");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  // The counter goes on past the cap: three writes matched, though only two were logged.
  EXPECT_EQ(g_wlog_addr_n, 3);
}

TEST_F(WriteLogTest, HaltEndsTheProcessOnTheWatchedByte) {
  watch("1000:1FFF", "w.txt");
  setenv("VELMORA_WLOG_ADDR_HALT", "1234:80", 1);
  // The word covers $1233 and $1234, so its high byte is the one tested. 0x7FFF puts $7F there and
  // the process goes on, while 0x8000 puts $80 there and ends it.
  cpu_write16(&g_cpu, 0x7E, 0x1233, 0x7FFF);  // high byte $7F: below the threshold
  EXPECT_EQ(g_ram[0x1234], 0x7F);
  // EXPECT_EXIT runs the write in a child process, so the exit with code 42 does not take the test
  // program with it.
  EXPECT_EXIT(cpu_write16(&g_cpu, 0x7E, 0x1233, 0x8000), ::testing::ExitedWithCode(42),
              "HALT: write of 80 to g_ram\\[1234\\]");
}

TEST_F(WriteLogTest, ScopesLogWritesUpToTheCallLimit) {
  setenv("VELMORA_WLOG", (dir / "s.txt").c_str(), 1);
  ASSERT_EQ(wlog_scope_available(), 1);
  wlog_scope_enter("silent");
  wlog_scope_exit();
  EXPECT_EQ(g_wlog_calls, 0);  // no writes: not counted
  std::string tag(100, 'x');
  // With no limit set in the environment, three scopes are logged, numbered 0 to 2. The fourth
  // pass writes to memory but leaves no entry. A differs on each pass, which ties an entry to its
  // scope.
  for (int i = 0; i < 4; i++) {
    g_cpu.A = (u16)(0x1000 + i);
    wlog_scope_enter(tag.c_str());
    cpu_write8(&g_cpu, 0x7E, (u16)(0x0100 + i), (u8)i);
    cpu_write16(&g_cpu, 0x00, 0x0200, 0xABCD);
    wlog_scope_exit();
  }
  EXPECT_EQ(g_wlog_calls, 3);
  EXPECT_EQ(wlog_scope_available(), 0);
  std::string log = read("s.txt");
  // The 100-character tag is cut to 79; the last check makes sure that no run of 80 got through.
  std::string call0 = "# CALL 0 " + std::string(79, 'x') + " A=1000 X=";
  EXPECT_NE(log.find(call0), std::string::npos) << log;
  EXPECT_NE(log.find("7E:0100=00 w1\n00:0200=ABCD w2\n# EXIT 0 A=1000"), std::string::npos) << log;
  EXPECT_EQ(log.find("# CALL 3"), std::string::npos);
  EXPECT_EQ(log.find(std::string(80, 'x')), std::string::npos);
}

TEST_F(WriteLogTest, NoFileMeansNoLog) {
  EXPECT_EQ(wlog_scope_available(), 0);
  // Without a file no scope becomes active, so no matching exit follows.
  wlog_scope_enter("x");
  EXPECT_EQ(g_wlog_active, 0);
  cpu_write8(&g_cpu, 0x7E, 0x0100, 1);
  EXPECT_EQ(g_wlog_addr_enabled, 0);
  wlog_addr_note_direct(0x10150, 7, "gen");  // stays off without a watch
  EXPECT_EQ(g_wlog_addr_n, 0);
}
