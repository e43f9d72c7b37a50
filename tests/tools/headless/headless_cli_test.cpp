/*
 * Starts the headless emulator as a child process and judges it from outside, by exit status,
 * captured stdout and stderr, and the files it leaves behind. Most checks compare two runs through
 * the checksums on the summary line, so they need no stored reference values. The sound test also
 * repeats the child's run inside this process, where a frame-dump hook copies the machine's sound
 * memories for comparison with the child's trace files. Scratch paths carry the process id, so
 * test processes running side by side do not share files.
 */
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
#include "base/runtime_globals.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/snes.h"
#include "tests/child_limit.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;
// POSIX leaves it to the program to declare this variable.
extern char** environ;

// What a finished child left behind. The status is its exit code, or -1 when it could not be
// started or did not exit normally, so a crash never passes for an expected code of 0, 1 or 2.
struct CliResult {
  int status;
  std::string out;
  std::string err;
};

// Runs snes-headless with the arguments and extra environment entries.
static CliResult run_cli(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  // The folder name is the same for each call in this process and the folder is deleted at the
  // end, so two calls must not overlap.
  fs::path dir = fs::temp_directory_path() / ("headless_cli_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
  std::vector<std::string> argv_s = {SNES_HEADLESS_BIN};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in argv_s, which must not grow or change from here until the
  // child is started. The same holds for env_s and envp below.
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
  // Output goes to files instead of pipes, so the child cannot block on a full pipe while this
  // process only waits for it.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  CliResult r{-1, "", ""};
  // posix_spawn takes a path and does not search PATH, so the program started is exactly the one
  // the build names.
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    test_child::WaitWithLimit(pid, &status);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  // The files are read only after the wait, when the child has written everything. A file that was
  // never created reads as an empty string.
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
  // When the summary is missing, find gives npos and substr throws, which ends the test as a
  // failure.
  std::string line = r.out.substr(r.out.find("frames="));
  ASSERT_EQ(sscanf(line.c_str(), "frames=%u seconds=%lf fps=%lf wram_crc32=%X", &frames, &seconds, &fps, &crc), 4)
      << r.out;
  EXPECT_EQ(frames, 30u);
  EXPECT_EQ(line.find('\n'), line.size() - 1);  // the summary is one line
  // The same run twice gives the same machine state.
  CliResult again = run_cli({rom("frame_nmi.sfc"), "--frames", "30"}, {});
  // Seconds and fps differ from run to run, so the comparison starts at the checksum behind them.
  EXPECT_EQ(again.out.substr(again.out.find("wram_crc32=")), r.out.substr(r.out.find("wram_crc32=")));
}

// The frame digest covers every drawn frame: the same run repeats it, one
// frame more changes it, and it is printed only when asked for.
TEST(HeadlessCli, FrameCrcCoversEveryFrame) {
  // The label "frames_crc32=" has 13 characters and the checksum 8 hex digits, which makes 21. A
  // run that prints no digest gives an empty string.
  auto digest = [](const CliResult& r) {
    size_t at = r.out.find("frames_crc32=");
    return at == std::string::npos ? std::string() : r.out.substr(at, 21);
  };
  CliResult a = run_cli({rom("render_windows.sfc"), "--frames", "20", "--frame-crc"}, {});
  CliResult again = run_cli({rom("render_windows.sfc"), "--frames", "20", "--frame-crc"}, {});
  CliResult longer = run_cli({rom("render_windows.sfc"), "--frames", "21", "--frame-crc"}, {});
  CliResult plain = run_cli({rom("render_windows.sfc"), "--frames", "20"}, {});
  ASSERT_EQ(a.status, 0) << a.err;
  // Without this length check two runs that both lack the digest would compare as equal.
  ASSERT_EQ(digest(a).size(), 21u) << a.out;
  EXPECT_EQ(digest(a), digest(again));
  EXPECT_NE(digest(a), digest(longer));
  EXPECT_EQ(digest(plain), "");
  // Asking for the digest must not disturb the guest. The cut at 19 characters, 11 for the label
  // and 8 for the digits, leaves out whatever else the line holds.
  EXPECT_EQ(a.out.substr(a.out.find("wram_crc32="), 19), plain.out.substr(plain.out.find("wram_crc32="), 19));
}

TEST(HeadlessCli, HelpPrintsTheUsage) {
  for (const char* flag : {"--help", "-h"}) {
    CliResult r = run_cli({flag}, {});
    EXPECT_EQ(r.status, 0) << flag << r.err;
    // Searching backwards from position 0 can only match at the start, so the usage has to be the
    // first thing printed.
    EXPECT_EQ(r.out.rfind("usage: snes-headless ROM [--frames N]", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--pads FILE"), std::string::npos);
  }
}

TEST(HeadlessCli, PadFileChangesTheGuestState) {
  fs::path pads = fs::temp_directory_path() / ("pads_" + std::to_string(getpid()) + ".txt");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // child opens the file.
  std::ofstream(pads) << "# frame pad1 pad2\n0 001\n20 000\n";
  CliResult with = run_cli({rom("frame_nmi.sfc"), "--frames", "30", "--pads", pads.string()}, {});
  CliResult without = run_cli({rom("frame_nmi.sfc"), "--frames", "30"}, {});
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_NE(with.out.substr(with.out.find("wram_crc32=")), without.out.substr(without.out.find("wram_crc32=")));
  std::ofstream(pads) << "0 zz\n";
  CliResult bad = run_cli({rom("frame_nmi.sfc"), "--pads", pads.string()}, {});
  // The same path now holds a word that is not hexadecimal, and the message has to name the line,
  // counted from 1.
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
  // A folder left by an earlier process with the same id could satisfy the existence checks below,
  // so it goes first.
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string stem = (dir / "end").string();
  CliResult r = run_cli({rom("frame_nmi.sfc"), "--frames", "40", "--dump-state", stem},
                        {"VELMORA_FRAME_BMP_DIR=" + dir.string(), "VELMORA_FRAME_BMP_START=10",
                         "VELMORA_FRAME_BMP_STEP=10", "VELMORA_FRAME_BMP_END=30"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* n : {"frame_000010.bmp", "frame_000020.bmp", "frame_000030.bmp"}) {
    ASSERT_TRUE(fs::exists(dir / n)) << n;
    // A BMP has 54 bytes of headers (14 + 40), then four bytes per pixel: 54 + 256 x 224 x 4 =
    // 229430.
    EXPECT_EQ(fs::file_size(dir / n), 54u + 256 * 224 * 4);
  }
  // Frame 40 is run and falls on the step of 10, so only the end setting of 30 keeps it from being
  // written.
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
  // The checks below index up to 0x107, so a short dump must stop the test here.
  ASSERT_GE(wram.size(), 0x110u);
  EXPECT_EQ(wram[0x10], 1) << "the SA-1's IRQ arrived once";
  // Two little-endian words: the quotient 0xD555 is -10923 and the remainder is 1, since -10923 x
  // 3 + 1 = -32768. The division rounds down and keeps the remainder positive; rounding towards
  // zero would give -10922 and -2.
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
  // Little-endian again: 0xB504F3 is sin(pi/4) = 0.70711 scaled by 2^24, 0x02BC is 700, and the
  // last byte is the sum 55.
  const unsigned char results[] = {0xF3, 0x04, 0xB5, 0xBC, 0x02, 55};  // sin(pi/4), 100 x 7, 1 + ... + 10
  for (int i = 0; i < 6; i++) EXPECT_EQ(wram[0x100 + i], results[i]) << i;
  fs::remove_all(dir);
}

// The value 8 turns on both ports although the rejection message does not list it. A value that is
// not understood is no fatal error: the run still exits with 0, but no multitap line may appear.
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
    // The comma belongs to the pattern: without it frames 10 to 19 would count as frame 1 in a
    // longer run.
    if (line.rfind("{\"f\":1,", 0) == 0)
      first++;
    else
      later++;
  }
  EXPECT_EQ(first, 8192);
  // Later frames list only the bytes that changed: the frame counter and a few more.
  EXPECT_GT(later, 0);
  // The limit is loose on purpose of the check: it only has to tell a list of changes from a
  // second full dump of 8192 lines.
  EXPECT_LT(later, 64);
  fs::remove(trace);
}

// Replays a memory trace's lines ("adr" and "val" of each changed byte) onto
// an image of `size` bytes; false on a line that does not parse or an address
// out of range.
static bool replay_trace(const fs::path& path, std::vector<u8>* image, u32 size, int* lines) {
  // The image starts at zero, so the first line for an address must give 0 as its old value. A
  // missing or empty file returns true with no lines counted, which is why callers also check the
  // line count.
  image->assign(size, 0);
  *lines = 0;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    unsigned frame = 0, adr = 0, old = 0, val = 0;
    // The old value must match what the earlier lines left, so a lost or reordered change is
    // noticed at the next write to that address. The range test comes before the comparison
    // because that one indexes the image.
    if (sscanf(line.c_str(), "{\"f\":%u,\"adr\":\"0x%x\",\"old\":\"0x%x\",\"val\":\"0x%x\"}", &frame, &adr, &old,
               &val) != 4 ||
        adr >= size || old != (*image)[adr])
      return false;
    (*image)[adr] = (u8)val;
    (*lines)++;
  }
  return true;
}

// What the sound side looks like at the moment of the frame's traces: the
// frame-dump hook runs just before them, after the game's frame and before the
// frame's APU boundary.
struct SoundAtTrace {
  // The two memories are replaced at each call and end up as the last frame left them, while the
  // output grows from call to call.
  std::vector<u8> apuram, dspregs, output;
  // Ring position up to which the output has been taken. It is not reduced to the ring size; the
  // modulo is applied on reading.
  u32 last = 0;
  // False until the first call, which only notes the ring position and takes no samples. That is
  // why the collected output begins with the second frame.
  bool primed = false;
};
// The hook is a plain function without a user pointer, so its target is passed here. It must be
// set before the hook is installed, and the object it points to must outlive the hook.
static SoundAtTrace* s_sound_at_trace;

static void note_sound_at_trace(u32, const u8*) {
  SoundAtTrace& t = *s_sound_at_trace;
  const Apu* apu = g_snes->apu;
  t.apuram.assign(apu->audioRam, apu->audioRam + 65536);
  t.dspregs.assign(apu->dsp->registers, apu->dsp->registers + 128);
  const Dsp* dsp = apu->dsp;
  if (t.primed) {
    // Takes the stereo frames produced since the last call, left before right and low byte first,
    // as in the raw capture: a sample of -2 becomes FE FF. The hook has to run before the ring has
    // gone round once, or older frames are already overwritten.
    for (u32 n = t.last; n != dsp->ringWrite; n++) {
      const DspFrame& f = dsp->outputRing[n % kDspRingFrames];
      for (i16 v : {f.left, f.right}) {
        t.output.push_back((u8)v);
        t.output.push_back((u8)((u16)v >> 8));
      }
    }
  }
  t.last = dsp->ringWrite;
  t.primed = true;
}

// The sound side's diagnostic files, written while the benchmark workload
// uploads its sound program and plays a note, hold what the machine produced:
// the audio RAM and S-DSP register traces replay to the memories of the last
// frame, and the output capture holds the S-DSP's stereo output from the
// second frame on, as the same run in this process gives them.
TEST(HeadlessCli, SoundTracesAndOutputCaptureHoldWhatTheMachineProduced) {
  fs::path dir = fs::temp_directory_path() / ("sound_traces_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const int kFrames = 12;
  CliResult r = run_cli({rom("bench_game.sfc"), "--frames", std::to_string(kFrames)},
                        {"VELMORA_APURAM_TRACE_FILE=" + (dir / "apuram.jsonl").string(),
                         "VELMORA_DSPREG_TRACE_FILE=" + (dir / "dspreg.jsonl").string(),
                         "VELMORA_DSPOUT=" + (dir / "dspout.raw").string()});
  ASSERT_EQ(r.status, 0) << r.err;

  SoundAtTrace seen;
  s_sound_at_trace = &seen;
  std::string error;
  // The machine must exist before the hook can run, because the hook reads it through g_snes. The
  // hook is taken out again before the machine is destroyed.
  ASSERT_TRUE(headless_boot_file(rom("bench_game.sfc").c_str(), &error)) << error;
  g_framedump_callback = note_sound_at_trace;
  // No buttons are pressed, matching the child, which gets no pad file.
  for (int i = 0; i < kFrames; i++) RtlRunFrame(0);
  g_framedump_callback = nullptr;
  rtl_machine_destroy();

  std::vector<u8> replayed;
  int lines = 0;
  ASSERT_TRUE(replay_trace(dir / "apuram.jsonl", &replayed, 65536, &lines));
  // The first frame lists all 65536 addresses, so only a larger count proves that later changes
  // were traced too.
  EXPECT_GT(lines, 65536) << "every byte once, then the changes";
  EXPECT_TRUE(replayed == seen.apuram) << "the audio RAM trace replays to the audio RAM";
  ASSERT_TRUE(replay_trace(dir / "dspreg.jsonl", &replayed, 128, &lines));
  EXPECT_GT(lines, 128);
  EXPECT_TRUE(replayed == seen.dspregs) << "the register trace replays to the registers";

  std::ifstream raw(dir / "dspout.raw", std::ios::binary);
  std::vector<u8> captured((std::istreambuf_iterator<char>(raw)), {});
  // Twelve frames without the first leave eleven, about 11 x 534 x 4 = 23496 bytes. The bound of
  // 20000 allows for some variation in the frame length.
  EXPECT_GT(captured.size(), (size_t)(kFrames - 2) * 500 * 4) << "about 534 stereo frames a frame";
  EXPECT_TRUE(captured == seen.output) << captured.size() << " bytes captured, " << seen.output.size() << " produced";
  size_t loud = 0;
  // Counts 16-bit samples that are not zero. Two silent streams would also be equal, so the
  // comparison above is not enough.
  for (size_t i = 0; i + 1 < captured.size(); i += 2) loud += (captured[i] | captured[i + 1]) != 0;
  EXPECT_GT(loud, 0u) << "the note is in the capture";
  fs::remove_all(dir);
}

// Mistyped switches and damaged pad files are refused with one line on stderr;
// a pad file is read by whole lines, so a long comment never turns into input.
TEST(HeadlessCli, ArgumentAndPadFileTable) {
  fs::path dir = fs::temp_directory_path() / ("headless_args_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  fs::path pads = dir / "pads.txt";
  // The hash and the spaces fill 255 characters, and what follows resembles input for frame 0. A
  // reader taking the line in pieces of that length would start a new piece exactly there.
  std::string comment = "#" + std::string(254, ' ') + " 0 800 tail of a long comment\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "PADS" stands for the pad file, "DIR" for the scratch folder
    const char* pad_text;           // nullptr: no pad file written
    // The rows expect 2 for a bad switch or dump path and 1 for a bad pad file.
    int status;
    const char* err;  // expected in the one stderr line
  } cases[] = {
      {"empty frame count", {"--frames", ""}, nullptr, 2, "--frames takes a whole number"},
      {"huge frame count", {"--frames", "99999999999999999999"}, nullptr, 2, "--frames takes a whole number"},
      {"negative frame count", {"--frames", "-1"}, nullptr, 2, "--frames takes a whole number"},
      {"frame count with junk", {"--frames", "12abc"}, nullptr, 2, "--frames takes a whole number"},
      {"frame count missing", {"--frames"}, nullptr, 2, "--frames needs a value"},
      {"dump stem missing", {"--frames", "1", "--dump-state", "DIR/"}, nullptr, 2, "names a folder"},
      {"dump folder missing", {"--frames", "1", "--dump-state", "DIR/none/stem"}, nullptr, 2, "does not exist"},
      {"pad file is a folder", {"--pads", "DIR/folder"}, nullptr, 1, "is not a regular file"},
      {"pad line with junk", {"--pads", "PADS"}, "0 001 002 junk\n", 1, "bad pad line 1"},
      {"pad frame overflows", {"--pads", "PADS"}, "# header\n99999999999999999999 001\n", 1, "bad pad line 2"},
      {"pad frame negative", {"--pads", "PADS"}, "-5 001\n", 1, "bad pad line 1"},
      {"pad word with prefix", {"--pads", "PADS"}, "0 0x1\n", 1, "bad pad line 1"},
      {"pad word too wide", {"--pads", "PADS"}, "0 1000\n", 1, "bad pad line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows without text leave the previous file in place, which is harmless because they do not
    // name it.
    if (c.pad_text) std::ofstream(pads) << c.pad_text;
    std::vector<std::string> args = {rom("frame_nmi.sfc")};
    for (std::string a : c.args) {
      if (a == "PADS") a = pads.string();
      if (a.rfind("DIR", 0) == 0) a = dir.string() + a.substr(3);
      args.push_back(a);
    }
    CliResult r = run_cli(args, {});
    EXPECT_EQ(r.status, c.status) << r.err;
    // Cuts out the last line. The search starts before the final newline: in "a\nbad\n" it begins
    // at index 4, finds the newline at 1 and leaves "bad\n". With a single line rfind gives npos,
    // and adding 1 wraps to 0, the start of the text.
    std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_NE(last.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(last.find('\n'), last.size() - 1) << "one line";
    // A refused command line or pad file must stop the program before it reports a run.
    EXPECT_EQ(r.out.find("frames="), std::string::npos);
  }

  // Accepted: comments (long ones too), blank lines, trailing comments.
  std::ofstream(pads) << comment << "\n   \n5 001 # right\n";
  CliResult commented = run_cli({rom("frame_nmi.sfc"), "--frames", "30", "--pads", pads.string()}, {});
  std::ofstream(pads) << "5 001\n";
  CliResult plain = run_cli({rom("frame_nmi.sfc"), "--frames", "30", "--pads", pads.string()}, {});
  ASSERT_EQ(commented.status, 0) << commented.err;
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Both files hold the same single input, so equal checksums show that the comments and blank
  // lines added nothing.
  EXPECT_EQ(commented.out.substr(commented.out.find("wram_crc32=")), plain.out.substr(plain.out.find("wram_crc32=")));
  fs::remove_all(dir);
}

// Numeric switches out of range are reported and replaced by their default
// instead of overflowing.
TEST(HeadlessCli, NumericSwitchesAreRangeChecked) {
  fs::path dir = fs::temp_directory_path() / ("headless_env_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The step is the largest signed 64-bit value, so adding it to a frame number would overflow.
  // For the second switch, inf, the test only requires that the run still succeeds.
  CliResult r = run_cli({rom("frame_nmi.sfc"), "--frames", "3"},
                        {"VELMORA_FRAME_BMP_DIR=" + dir.string(), "VELMORA_FRAME_BMP_START=1",
                         "VELMORA_FRAME_BMP_STEP=9223372036854775807", "VELMORA_APU_TOUCH_CYCLES=inf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[env] VELMORA_FRAME_BMP_STEP=9223372036854775807 is not a whole number"), std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(dir / "frame_000001.bmp"));
  // Starting at frame 1 with a step of 60, the next picture would be frame 61, far beyond the
  // three frames run.
  EXPECT_FALSE(fs::exists(dir / "frame_000002.bmp")) << "the default step of 60 applies";
  fs::remove_all(dir);
}
