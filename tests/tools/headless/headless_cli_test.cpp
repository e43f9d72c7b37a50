#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
extern char** environ;

struct CliResult {
  int status;
  std::string out;
  std::string err;
};

// Runs snes-headless with the arguments and extra environment entries.
static CliResult run_cli(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  fs::path dir = fs::temp_directory_path() / ("headless_cli_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
  std::vector<std::string> argv_s = {SNES_HEADLESS_BIN};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (char** e = environ; *e; e++) env_s.push_back(*e);
  env_s.insert(env_s.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  CliResult r{-1, "", ""};
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  std::ifstream o(out), e(err);
  r.out.assign(std::istreambuf_iterator<char>(o), {});
  r.err.assign(std::istreambuf_iterator<char>(e), {});
  fs::remove_all(dir);
  return r;
}

static std::string rom(const char* name) { return std::string(VELMORA_TEST_ROM_DIR) + "/" + name; }

TEST(HeadlessCli, RunsFramesAndPrintsTheSummaryLine) {
  CliResult r = run_cli({rom("frame_nmi.sfc"), "--frames", "30"}, {});
  ASSERT_EQ(r.status, 0) << r.err;
  unsigned frames = 0, crc = 0;
  double seconds = 0, fps = 0;
  std::string line = r.out.substr(r.out.find("frames="));
  ASSERT_EQ(sscanf(line.c_str(), "frames=%u seconds=%lf fps=%lf wram_crc32=%X", &frames, &seconds, &fps, &crc), 4)
      << r.out;
  EXPECT_EQ(frames, 30u);
  EXPECT_EQ(line.find('\n'), line.size() - 1);  // the summary is one line
  // The same run twice gives the same machine state.
  CliResult again = run_cli({rom("frame_nmi.sfc"), "--frames", "30"}, {});
  EXPECT_EQ(again.out.substr(again.out.find("wram_crc32=")), r.out.substr(r.out.find("wram_crc32=")));
}

TEST(HeadlessCli, PadFileChangesTheGuestState) {
  fs::path pads = fs::temp_directory_path() / ("pads_" + std::to_string(getpid()) + ".txt");
  std::ofstream(pads) << "# frame pad1 pad2\n0 001\n20 000\n";
  CliResult with = run_cli({rom("frame_nmi.sfc"), "--frames", "30", "--pads", pads.string()}, {});
  CliResult without = run_cli({rom("frame_nmi.sfc"), "--frames", "30"}, {});
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_NE(with.out.substr(with.out.find("wram_crc32=")), without.out.substr(without.out.find("wram_crc32=")));
  std::ofstream(pads) << "0 zz\n";
  CliResult bad = run_cli({rom("frame_nmi.sfc"), "--pads", pads.string()}, {});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("bad pad line 1"), std::string::npos) << bad.err;
  fs::remove(pads);
}

TEST(HeadlessCli, BadInputsFailWithOneLine) {
  CliResult missing = run_cli({"/nonexistent/rom.sfc"}, {});
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("cannot open ROM file"), std::string::npos) << missing.err;
  fs::path junk = fs::temp_directory_path() / ("junk_" + std::to_string(getpid()) + ".sfc");
  std::ofstream(junk) << "not a rom";
  CliResult bad = run_cli({junk.string()}, {});
  EXPECT_NE(bad.status, 0);
  EXPECT_FALSE(bad.err.empty());
  fs::remove(junk);
}

TEST(HeadlessCli, WritesBmpRangeAndStateDump) {
  fs::path dir = fs::temp_directory_path() / ("headless_bmp_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string stem = (dir / "end").string();
  CliResult r = run_cli({rom("frame_nmi.sfc"), "--frames", "40", "--dump-state", stem},
                        {"VELMORA_FRAME_BMP_DIR=" + dir.string(), "VELMORA_FRAME_BMP_START=10",
                         "VELMORA_FRAME_BMP_STEP=10", "VELMORA_FRAME_BMP_END=30"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* n : {"frame_000010.bmp", "frame_000020.bmp", "frame_000030.bmp"}) {
    ASSERT_TRUE(fs::exists(dir / n)) << n;
    EXPECT_EQ(fs::file_size(dir / n), 54u + 256 * 224 * 4);
  }
  EXPECT_FALSE(fs::exists(dir / "frame_000040.bmp"));
  std::ifstream info(dir / "end.info.json");
  std::string text((std::istreambuf_iterator<char>(info)), {});
  EXPECT_NE(text.find("\"frame\": 40,"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(dir / "end.wram.bin"));
  fs::remove_all(dir);
}

TEST(HeadlessCli, RunsAnSa1Cartridge) {
  fs::path dir = fs::temp_directory_path() / ("headless_sa1_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  CliResult r = run_cli({rom("sa1_arith.sfc"), "--frames", "10", "--dump-state", (dir / "end").string()}, {});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(dir / "end.wram.bin", std::ios::binary);
  std::vector<unsigned char> wram((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(wram.size(), 0x110u);
  EXPECT_EQ(wram[0x10], 1) << "the SA-1's IRQ arrived once";
  const unsigned char quotient[] = {0x55, 0xD5, 0x01, 0x00};  // -32768 / 3 from the SA-1
  for (int i = 0; i < 4; i++) EXPECT_EQ(wram[0x104 + i], quotient[i]) << i;
  fs::remove_all(dir);
}

TEST(HeadlessCli, RunsACx4Cartridge) {
  fs::path dir = fs::temp_directory_path() / ("headless_cx4_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  CliResult r = run_cli({rom("cx4_program.sfc"), "--frames", "5", "--dump-state", (dir / "end").string()}, {});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(dir / "end.wram.bin", std::ios::binary);
  std::vector<unsigned char> wram((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(wram.size(), 0x110u);
  EXPECT_EQ(wram[0x10], 1) << "the HG51B's halt raised one IRQ";
  const unsigned char results[] = {0xF3, 0x04, 0xB5, 0xBC, 0x02, 55};  // sin(pi/4), 100 x 7, 1 + ... + 10
  for (int i = 0; i < 6; i++) EXPECT_EQ(wram[0x100 + i], results[i]) << i;
  fs::remove_all(dir);
}

TEST(HeadlessCli, MultitapSwitchIsAppliedOnceOrRejected) {
  CliResult both = run_cli({rom("frame_nmi.sfc"), "--frames", "2"}, {"SNES_MULTITAP=8"});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_NE(both.err.find("velmora: multitap port1=1 port2=1 (8 seats)"), std::string::npos) << both.err;
  CliResult bad = run_cli({rom("frame_nmi.sfc"), "--frames", "2"}, {"SNES_MULTITAP=3"});
  ASSERT_EQ(bad.status, 0) << bad.err;
  EXPECT_NE(bad.err.find("SNES_MULTITAP=3 not understood (expected port1, port2, both, or off)"), std::string::npos)
      << bad.err;
  EXPECT_EQ(bad.err.find("velmora: multitap"), std::string::npos);
}

TEST(HeadlessCli, WramTraceWritesEveryByteOnceThenOnlyChanges) {
  fs::path trace = fs::temp_directory_path() / ("wram_trace_" + std::to_string(getpid()) + ".jsonl");
  fs::remove(trace);
  CliResult r = run_cli({rom("frame_nmi.sfc"), "--frames", "3"}, {"VELMORA_WRAM_TRACE_FILE=" + trace.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(trace);
  std::string line;
  int first = 0, later = 0;
  while (std::getline(in, line)) {
    if (line.rfind("{\"f\":1,", 0) == 0)
      first++;
    else
      later++;
  }
  EXPECT_EQ(first, 8192);
  // Later frames list only the bytes that changed: the frame counter and a few more.
  EXPECT_GT(later, 0);
  EXPECT_LT(later, 64);
  fs::remove(trace);
}
