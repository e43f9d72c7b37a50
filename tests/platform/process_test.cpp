/*
 * Checks the platform layer for child processes, the file picker, thread priority and crash dumps
 * by using the real system instead of mocks. Children are ordinary shell commands, and the picker
 * meets a fake dialog script placed first in PATH. Dumps are written to a temporary directory and
 * parsed back byte by byte. The helper classes undo their changes to disk and environment in their
 * destructors, so their order of declaration matters.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/crash.h"
#include "platform/process.h"

namespace {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string and holds
    // the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "bw_plat_XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteScript(const std::string& path, const std::string& body) {
  // The temporary stream is closed at the end of this statement, so the script is fully on disk
  // before it is made executable and run.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), 0755);
}

// PATH with `dir` first, restored afterwards.
class PathFirst {
 public:
  explicit PathFirst(const std::string& dir) : saved_(getenv("PATH") ? getenv("PATH") : "") {
    setenv("PATH", (dir + ":" + saved_).c_str(), 1);
  }
  ~PathFirst() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

}  // namespace

TEST(PlatformProcess, ArgumentsReachTheChildIntact) {
  // printf reuses its format for each remaining argument, so four arguments give four bars. A
  // shell in between would have expanded $HOME and the backticks.
  const char* argv[] = {"printf", "%s|", "two words", "quote\"s", "back\\slash", "$HOME;`x`", nullptr};
  char out[256];
  EXPECT_EQ(platform_run_capture(argv, out, sizeof out), 0);
  EXPECT_STREQ(out, "two words|quote\"s|back\\slash|$HOME;`x`|");

  const char* fail[] = {"sh", "-c", "exit 7", nullptr};
  EXPECT_EQ(platform_wait(platform_spawn(fail)), 7);
  const char* killed[] = {"sh", "-c", "kill -9 $$", nullptr};
  // Death by a signal is reported as 128 plus its number, here 137, which keeps it apart from the
  // plain exit code 7 above.
  EXPECT_EQ(platform_wait(platform_spawn(killed)), 128 + 9);
  const char* missing[] = {"/nonexistent/program", nullptr};
  EXPECT_EQ(platform_spawn(missing), -1);
  // Four bytes hold three characters and the terminator: longer output is cut, and the call still
  // returns 0.
  char small[4];
  const char* lots[] = {"printf", "abcdefgh", nullptr};
  EXPECT_EQ(platform_run_capture(lots, small, sizeof small), 0);
  EXPECT_STREQ(small, "abc");
}

TEST(PlatformProcess, PickerRunsZenityWithFiltersAndChecksTheAnswer) {
  TempDir dir;
  std::string rom = dir / "my rom.sfc";
  std::ofstream(rom) << "x";
  // The fake dialog records its arguments one per line and answers with $ANSWER.
  WriteScript(dir / "zenity", "for a in \"$@\"; do echo \"$a\" >> \"$LOG\"; done\n"
                              "[ -n \"$ANSWER\" ] || exit 1\necho \"$ANSWER\"\n");
  // Declared after dir, so PATH is restored before the directory it names is deleted.
  PathFirst path(dir.path());
  setenv("LOG", (dir / "args.txt").c_str(), 1);
  const PlatformFileFilter filters[] = {{"SNES ROMs (*.sfc;*.smc)", "*.sfc;*.smc"}, {"All Files (*.*)", "*.*"}};
  // An empty answer makes the script exit 1, like a cancelled dialog. The last two answers exit 0
  // but name a missing file and a directory, which the picker must refuse itself.
  struct Case {
    std::string answer;
    bool ok;
  } cases[] = {{rom, true}, {"", false}, {dir / "absent.sfc", false}, {dir.path(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    setenv("ANSWER", c.answer.c_str(), 1);
    // The junk shows that a refusal empties the buffer rather than leaving it untouched.
    char out[1024] = "junk";
    EXPECT_EQ(platform_pick_file("Select SNES ROM", filters, 2, out, sizeof out), c.ok);
    EXPECT_STREQ(out, c.ok ? rom.c_str() : "");
  }
  std::string args = Slurp(dir / "args.txt");
  // The script appends on all four runs, so the log is cut after the first "All Files" line,
  // newline included.
  EXPECT_EQ(args.substr(0, args.find("\n", args.find("All Files")) + 1),
            "--file-selection\n--title=Select SNES ROM\n--file-filter=SNES ROMs (*.sfc;*.smc) | *.sfc *.smc\n"
            "--file-filter=All Files (*.*) | *\n");
  unsetenv("ANSWER");
  unsetenv("LOG");
}

// A background thread is lowered as ordinary work, on its own: an idle-class
// thread would wait behind every busy core, and lowering the process would
// slow the game's own thread.
TEST(PlatformProcess, LoweredThreadStaysOrdinaryAndAlone) {
  // Linux keeps a nice value for each thread, so the thread id is passed to read this thread's
  // alone.
  const int main_nice = getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid));
  bool lowered = false;
  int policy = -1, nice_value = 0;
  std::thread worker([&] {
    const int before = getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid));
    lowered = platform_lower_thread_priority();
    policy = sched_getscheduler(0);
    nice_value = getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid)) - before;
  });
  worker.join();
  EXPECT_TRUE(lowered);
  EXPECT_EQ(policy, SCHED_OTHER);
  // Nice stops at 19: starting from 0 the worker rises by 10, starting from 15 only by 4.
  EXPECT_EQ(nice_value, std::min(10, 19 - main_nice));
  EXPECT_EQ(getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid)), main_nice) << "the calling process was lowered";
}

TEST(PlatformCrash, MinidumpSections) {
  TempDir dir;
  PlatformCrashInfo info = {};
  info.signal = 11;
  info.code = 1;
  info.access = 1;
  info.fault_addr = 0x10;
  // A local's address serves as the stack pointer, so the dump has live stack memory to save.
  volatile char stack_marker[64] = {1};
  info.sp = (uint64_t)(uintptr_t)stack_marker;
  ASSERT_TRUE(platform_write_minidump((dir / "a.dmp").c_str(), &info));
  ASSERT_TRUE(platform_write_minidump((dir / "b.dmp").c_str(), nullptr));
  EXPECT_FALSE(platform_write_minidump((dir / "missing/c.dmp").c_str(), nullptr));

  for (const char* name : {"a.dmp", "b.dmp"}) {
    SCOPED_TRACE(name);
    std::string d = Slurp(dir / name);
    ASSERT_GE(d.size(), 32u);
    EXPECT_EQ(d.substr(0, 8), "BWDUMP01");
    uint32_t sig;
    memcpy(&sig, d.data() + 8, 4);
    EXPECT_EQ(sig, name[0] == 'a' ? 11u : 0u);
    std::string tags;
    // Sections follow a 32-byte header, each with a 4-byte tag, an 8-byte length and its data.
    // With 100 bytes of data, the first section ends at 32 + 12 + 100 = 144.
    size_t at = 32;
    while (at + 12 <= d.size()) {
      uint64_t len;
      memcpy(&len, d.data() + at + 4, 8);
      tags += d.substr(at, 4) + " ";
      if (d.compare(at, 4, "MAPS") == 0) {
        EXPECT_NE(d.substr(at + 12, len).find("[stack]"), std::string::npos);
      }
      at += 12 + len;
    }
    // Ending exactly at the file size rules out stray trailing bytes and a length that overruns
    // the file.
    EXPECT_EQ(at, d.size());
    EXPECT_EQ(tags, name[0] == 'a' ? "STAK MAPS " : "MAPS ");
  }
}

TEST(PlatformCrash, ThreadsAreSampledThroughTheSignal) {
  ASSERT_TRUE(platform_crash_install(nullptr));
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  PlatformThreadStack threads[8];
  int n = platform_capture_threads(threads, 8, nullptr);
  // The worker is joined before the first ASSERT that follows its start: a failed ASSERT returns
  // at once, and destroying a joinable thread would terminate the program.
  stop = true;
  worker.join();
  ASSERT_GE(n, 2);
  for (int i = 0; i < n; i++) {
    EXPECT_GT(threads[i].tid, 0);
    EXPECT_GT(threads[i].frame_count, 0);
    EXPECT_NE(threads[i].sp, 0u);
  }
}
