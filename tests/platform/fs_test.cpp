// Writing files under long paths: folders and atomic replacement work up to
// the system's path limit, and a write that cannot be made says so.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "tests/host/test_files.h"
#include "tests/child_limit.h"
#include "tests/file_kinds.h"
#include "tests/platform/fs_fault.h"
#include "tests/platform/stopped_writer.h"

using std::string;

namespace {

// A folder below `root` whose path is `length` characters long, made of
// components of at most 200 characters.
string LongFolder(const string& root, size_t length) {
  string path = root;
  while (path.size() < length) {
    size_t part = std::min<size_t>(200, length - path.size() - 1);
    if (part == 0) part = 1;
    path += "/" + string(part, 'd');
  }
  return path;
}

}  // namespace

TEST(PlatformFs, LongPathsAreWrittenWhole) {
  for (size_t length : {(size_t)600, (size_t)1100, (size_t)2500, (size_t)kPlatformPathMax - 40}) {
    TempDir dir;
    string folder = LongFolder(dir.path, length);
    ASSERT_TRUE(platform_mkdirs(folder.c_str())) << length;
    EXPECT_TRUE(platform_is_directory(folder.c_str())) << length;
    string file = folder + "/saved.bin";
    ASSERT_TRUE(platform_write_file_atomic(file.c_str(), "first", 5)) << length;
    ASSERT_TRUE(platform_write_file_atomic(file.c_str(), "second", 6)) << length;
    EXPECT_EQ(TempDir::ReadFile(file), "second") << length;
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp")) << length;

    PlatformAtomicFile af;
    string copy = folder + "/copy.bin";
    ASSERT_TRUE(platform_atomic_open(&af, copy.c_str())) << length;
    fputs("streamed", af.file);
    ASSERT_TRUE(platform_atomic_commit(&af)) << length;
    EXPECT_EQ(TempDir::ReadFile(copy), "streamed") << length;
  }
}

TEST(PlatformFs, APathWithNoRoomForItsTemporaryNameIsRefused) {
  TempDir dir;
  // The file's own path fits the system; "<path>.tmp" does not.
  string folder = LongFolder(dir.path, kPlatformPathMax - 60);
  ASSERT_TRUE(platform_mkdirs(folder.c_str()));
  string file = folder + "/" + string(kPlatformPathMax - 3 - folder.size() - 1, 'f');
  ASSERT_LT(file.size(), (size_t)kPlatformPathMax);
  ASSERT_GE(file.size() + 4, (size_t)kPlatformPathMax);
  std::ofstream(file) << "old";
  ASSERT_EQ(TempDir::ReadFile(file), "old");
  EXPECT_FALSE(platform_write_file_atomic(file.c_str(), "new", 3));
  EXPECT_EQ(TempDir::ReadFile(file), "old");
  string too_long(kPlatformPathMax + 10, 'x');
  EXPECT_FALSE(platform_write_file_atomic(too_long.c_str(), "new", 3));
  EXPECT_FALSE(platform_mkdirs((dir.path + "/" + too_long).c_str()));
}

// Whatever stands at the temporary name (planted or left by a crash) is
// never written through: the file a link names and a file's second name keep
// their bytes, the final file is a new regular file, and no temporary stays.
// A folder there cannot be taken away: the write fails and changes nothing.
TEST(PlatformFs, AnEntryAtTheTemporaryNameIsNeverWrittenThrough) {
  namespace fs = std::filesystem;
  enum Planted { kLink, kDanglingLink, kSecondName, kLeftover, kFolder };
  const struct {
    const char* what;
    Planted planted;
  } cases[] = {{"a link to another file", kLink},
               {"a link to no file", kDanglingLink},
               {"a second name of another file", kSecondName},
               {"a file left by a crash", kLeftover},
               {"a folder", kFolder}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const string victim = dir.Write("victim.txt", "keep me");
    const string file = dir.Write("config.ini", "old");
    const string temp = file + ".tmp";
    switch (c.planted) {
      case kLink: fs::create_symlink(victim, temp); break;
      case kDanglingLink: fs::create_symlink(dir.Path("made.txt"), temp); break;
      case kSecondName: fs::create_hard_link(victim, temp); break;
      case kLeftover: dir.Write("config.ini.tmp", "half a write"); break;
      case kFolder: fs::create_directory(temp); break;
    }
    for (int streamed = 0; streamed < 2; streamed++) {
      bool written;
      if (streamed) {
        PlatformAtomicFile af;
        written = platform_atomic_open(&af, file.c_str());
        if (written) {
          fputs("new", af.file);
          written = platform_atomic_commit(&af);
        }
      } else {
        written = platform_write_file_atomic(file.c_str(), "new", 3);
      }
      EXPECT_EQ(TempDir::ReadFile(victim), "keep me");
      EXPECT_FALSE(fs::exists(dir.Path("made.txt")));
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
      if (c.planted == kFolder) {
        EXPECT_FALSE(written);
        EXPECT_EQ(TempDir::ReadFile(file), "old");
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(temp)));
      } else {
        EXPECT_TRUE(written);
        EXPECT_EQ(TempDir::ReadFile(file), "new");
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
      }
    }
  }
}

// Only a regular file (or a link at the name, which the write replaces) is
// ever replaced. A character device is written into, without waiting, and
// stays the device; a FIFO, a socket or a block device is refused at once,
// says why, and no temporary file is made beside it; a folder stays, as the
// rename over it fails.
// A copy reads only a regular file: a FIFO with no writer would hold the
// copy for ever, a zero device never ends; both fail at once and the file the
// copy would replace stays as it was.
TEST(PlatformFs, ACopyOfWhatIsNoFileFailsAtOnceAndReplacesNothing) {
  using namespace file_kinds;
  const Kind kinds[] = {kFifo, kFolder, kZeroDevice};  // the device node last: skipped where it cannot be made
  for (Kind kind : kinds) {
    SCOPED_TRACE(Name(kind));
    TempDir dir;
    const string from = dir.Path("save.srm");
    const string to = dir.Write("save.srm.bak", "the backup");
    NODE_OR_SKIP(from, kind);
    EXPECT_FALSE(platform_copy_file_atomic(from.c_str(), to.c_str()));
    EXPECT_EQ(TempDir::ReadFile(to), "the backup");
    EXPECT_TRUE(Intact(from, kind));
  }
  TempDir dir;
  const string from = dir.Write("save.srm", "the save");
  ASSERT_TRUE(platform_copy_file_atomic(from.c_str(), dir.Path("copy.srm").c_str()));
  EXPECT_EQ(TempDir::ReadFile(dir.Path("copy.srm")), "the save");
}

TEST(PlatformFs, WhatIsNoFileAtTheNameIsWrittenIntoOrRefusedButNeverReplaced) {
  namespace fs = std::filesystem;
  using namespace file_kinds;
  const struct {
    Kind kind;
    bool written;
    const char* refused;  // by the open
    const char* why;      // platform_write_refusal
  } cases[] = {
      {kFolder, false, nullptr, "it is a folder"},
      {kFifo, false, "it is a pipe (FIFO)", "it is a pipe (FIFO)"},
      {kSocket, false, "it is a socket", "it is a socket"},
      {kNullDevice, true, nullptr, nullptr},
      {kZeroDevice, true, nullptr, nullptr},
      {kBlockDevice, false, "it is a block device", "it is a block device"},
      {kOtherDevice, false, "it is a device that is not written into", "it is a device that is not written into"},
  };  // the device nodes last: where they cannot be made, only they are skipped
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.kind));
    TempDir dir;
    const string node = dir.Path("save.srm");
    NODE_OR_SKIP(node, c.kind);
    const char* why = platform_write_refusal(node.c_str());
    EXPECT_EQ(why ? string(why) : "", c.why ? c.why : "");
    for (int streamed = 0; streamed < 2; streamed++) {
      bool written;
      if (streamed) {
        PlatformAtomicFile af;
        written = platform_atomic_open(&af, node.c_str());
        EXPECT_EQ(written, c.refused == nullptr);
        EXPECT_EQ(af.device, c.written);
        if (written) {
          fputs(string(8192, 'S').c_str(), af.file);
          written = platform_atomic_commit(&af);
        } else {
          EXPECT_STREQ(af.refused, c.refused);
          EXPECT_EQ(errno, EPERM);
        }
      } else {
        written = platform_write_file_atomic(node.c_str(), string(8192, 'S').data(), 8192);
      }
      EXPECT_EQ(written, c.written) << streamed;
      EXPECT_TRUE(Intact(node, c.kind)) << streamed;
      EXPECT_FALSE(fs::exists(fs::symlink_status(node + ".tmp"))) << streamed;
    }
  }
}

// A link planted again and again at the temporary name (the name is known,
// and the folder may be one others can write) is never published: a write
// that reports success has put its own bytes in place as a file, one whose
// temporary was taken away fails and says so, and the file the link leads to
// is never touched.
TEST(PlatformFs, ALinkPlantedAtTheTemporaryNameInALoopIsNeverPublished) {
  namespace fs = std::filesystem;
  TempDir dir;
  const string victim = dir.Write("victim.txt", "keep me");
  const string file = dir.Path("save.srm");
  const string temp = file + ".tmp";
  std::atomic<bool> stop{false};
  std::thread planter([&] {
    const string fresh = dir.Path("planted");
    for (long i = 0; !stop && i < 20000000; i++) {
      unlink(fresh.c_str());
      if (symlink(victim.c_str(), fresh.c_str()) == 0) rename(fresh.c_str(), temp.c_str());
    }
  });
  int succeeded = 0, failed = 0, wrong = 0;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 1000; i++) {
    const string data = "write " + std::to_string(i) + string(4096, 'w');
    if (!platform_write_file_atomic(file.c_str(), data.data(), data.size())) {
      failed++;
      continue;
    }
    succeeded++;
    if (!fs::is_regular_file(fs::symlink_status(file)) || TempDir::ReadFile(file) != data) wrong++;
  }
  stop = true;
  planter.join();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(wrong, 0) << "of " << succeeded << " writes that reported success";
  EXPECT_EQ(TempDir::ReadFile(victim), "keep me");
  // No temporary of a write's own is left behind.
  for (const auto& e : fs::directory_iterator(dir.path)) {
    const string name = e.path().filename().string();
    EXPECT_TRUE(name == "victim.txt" || name == "save.srm" || name == "save.srm.tmp" || name == "planted") << name;
  }
  std::cout << succeeded << " writes succeeded, " << failed << " failed under the planted link\n";
}

namespace {

// One write of a racing writer: "<writer> <n>" and then a byte of the pair's
// own, to 64 KiB, written in pieces so that the file grows while it is made.
string Record(int writer, int n) {
  string head = std::to_string(writer) + " " + std::to_string(n) + "\n";
  return head + string(65536 - head.size(), (char)('A' + (writer * 7 + n) % 26));
}

// The record the bytes are, or -1 when they are no whole record.
long long RecordOf(const string& bytes) {
  int writer = -1, n = -1;
  if (bytes.size() != 65536 || sscanf(bytes.c_str(), "%d %d", &writer, &n) != 2 || writer < 0 || n < 0) return -1;
  return bytes == Record(writer, n) ? writer * 100000LL + n : -1;
}

}  // namespace

// Two programs saving the same file at once (two copies of the game in one
// folder) never take each other's temporary file: every write of both
// reports success, what either finds in place after its write is a whole
// record, and each record ever found in place is one whose write reported
// success.
TEST(PlatformFs, TwoWritersRacingOneFileEachPutTheirOwnFileInPlace) {
  TempDir dir;
  const string file = dir.Path("save.srm");
  constexpr int kWrites = 300;
  pid_t writers[2];
  for (int w = 0; w < 2; w++) {
    writers[w] = fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] != 0) continue;
    FILE* log = fopen(dir.Path("writer" + std::to_string(w)).c_str(), "w");
    if (!freopen(dir.Path("messages" + std::to_string(w)).c_str(), "w", stderr)) _exit(2);
    for (int n = 0; n < kWrites; n++) {
      const string data = Record(w, n);
      PlatformAtomicFile af;
      bool ok = platform_atomic_open(&af, file.c_str());
      for (size_t at = 0; ok && at < data.size(); at += 4096) {
        ok = fwrite(data.data() + at, 1, 4096, af.file) == 4096 && fflush(af.file) == 0;
      }
      if (!ok && af.file) platform_atomic_abort(&af);
      ok = ok && platform_atomic_commit(&af);
      fprintf(log, "%s %lld\n", ok ? "saved" : "failed", w * 100000LL + n);
      if (ok) fprintf(log, "found %lld\n", RecordOf(TempDir::ReadFile(file)));
      fflush(log);
    }
    _exit(0);
  }
  for (pid_t pid : writers) {
    int status = 0;
    test_child::WaitWithLimit(pid, &status, 120);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<long long> saved, found;
  int failures = 0, broken = 0;
  for (int w = 0; w < 2; w++) {
    std::istringstream lines(TempDir::ReadFile(dir.Path("writer" + std::to_string(w))));
    string word;
    long long id;
    while (lines >> word >> id) {
      if (word == "saved") saved.insert(id);
      else if (word == "failed") failures++;
      else if (id < 0) broken++;
      else found.insert(id);
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(saved.size(), 2u * kWrites);
  EXPECT_EQ(broken, 0) << "files found in place that were no whole record";
  for (long long id : found) EXPECT_TRUE(saved.count(id)) << "record " << id << " was in place, its write said it failed";
  EXPECT_GE(RecordOf(TempDir::ReadFile(file)), 0);
}

namespace {

// The names in a folder, sorted.
std::set<string> Names(const string& folder) {
  std::set<string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// The names in a folder that a write of `file` takes for its own temporary:
// "<file>.tmp-" and 8 hex digits.
std::set<string> OwnTemporaries(const string& folder, const string& file) {
  std::set<string> found;
  for (const string& name : Names(folder)) {
    const string head = file + ".tmp-";
    if (name.size() == head.size() + 8 && name.compare(0, head.size(), head) == 0 &&
        name.find_first_not_of("0123456789abcdef", head.size()) == string::npos)
      found.insert(name);
  }
  return found;
}

struct StoppedBetweenRenames {};

bool StopBeforePublish(const char* op, const char*) {
  if (strcmp(op, "publish") == 0) throw StoppedBetweenRenames{};
  return false;
}

}  // namespace

// What writes of a file left behind (a crash between the two renames, a
// temporary a killed write never put in place) is removed by the next
// write of that file that succeeds, and only that: names of other files,
// names that only look alike and what is no regular file stay, and a write
// that fails removes nothing.
TEST(PlatformFs, ASuccessfulWriteClearsWhatEarlierWritesLeftBehind) {
  namespace fs = std::filesystem;
  TempDir dir;
  const string file = dir.Write("save.srm", "old");
  const string victim = dir.Write("victim.txt", "keep me");
  // A write stopped between its two renames: its file is under a name of
  // its own, the old file is in place. The process ending closes it.
  PlatformAtomicFile af;
  ASSERT_TRUE(platform_atomic_open(&af, file.c_str()));
  fputs("the stopped write", af.file);
  platform_fs_set_fault_hook(StopBeforePublish);
  testing::internal::CaptureStderr();
  EXPECT_THROW(platform_atomic_commit(&af), StoppedBetweenRenames);
  platform_fs_set_fault_hook(nullptr);
  testing::internal::GetCapturedStderr();
  if (af.file) fclose(af.file);
  const std::set<string> crashed = OwnTemporaries(dir.path, "save.srm");
  ASSERT_EQ(crashed.size(), 1u) << "the stopped write's file is under a name of its own";
  EXPECT_EQ(TempDir::ReadFile(dir.Path(*crashed.begin())), "the stopped write");
  EXPECT_EQ(TempDir::ReadFile(file), "old");

  dir.Write("save.srm.tmp-0badf00d", "a killed write");
  const std::set<string> kept = {"victim.txt", "save.srm.tmp-notahex!", "save.srm.tmp-0123456", "save.srm.tmp-0123abcd.bak",
                                 "other.srm.tmp-0123abcd", "save.srm.tmp-89abcdef", "save.srm.tmp-fedcba98"};
  dir.Write("save.srm.tmp-notahex!", "x");
  dir.Write("save.srm.tmp-0123456", "x");
  dir.Write("save.srm.tmp-0123abcd.bak", "x");
  dir.Write("other.srm.tmp-0123abcd", "x");
  fs::create_directory(dir.Path("save.srm.tmp-89abcdef"));
  fs::create_symlink(victim, dir.Path("save.srm.tmp-fedcba98"));

  // A write that fails leaves them.
  fs_fault::refuse_at("rename");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(platform_write_file_atomic(file.c_str(), "refused", 7));
  testing::internal::GetCapturedStderr();
  platform_fs_set_fault_hook(nullptr);
  EXPECT_EQ(OwnTemporaries(dir.path, "save.srm").size(), 4u);  // with 89abcdef and fedcba98

  dir.Write("save.srm.tmp", "a stale temporary");
  ASSERT_TRUE(platform_write_file_atomic(file.c_str(), "new", 3));
  EXPECT_EQ(TempDir::ReadFile(file), "new");
  std::set<string> expected = kept;
  expected.insert("save.srm");
  EXPECT_EQ(Names(dir.path), expected);
  EXPECT_EQ(TempDir::ReadFile(victim), "keep me");
}

// A temporary another program is still writing is never taken for a
// leftover: not while it is being written, nor while it waits between its
// two renames under a name of its own. Both writes then put their own whole
// file in place, and the leftover of a crashed write beside them is removed.
TEST(PlatformFs, ALiveWritersTemporaryIsNeverCleared) {
  TempDir dir;
  const string file = dir.Write("config.ini", "old");
  const string first(20000, '1'), second(20000, '2');
  test_writer::StoppedWriter publishing(file, test_writer::StoppedWriter::kBetweenRenames, first);
  ASSERT_TRUE(publishing.started());
  const std::set<string> waiting = OwnTemporaries(dir.path, "config.ini");
  ASSERT_EQ(waiting.size(), 1u);
  test_writer::StoppedWriter writing(file, test_writer::StoppedWriter::kMidWrite, second);
  ASSERT_TRUE(writing.started());
  ASSERT_TRUE(std::filesystem::exists(dir.Path("config.ini.tmp")));
  dir.Write("config.ini.tmp-0badf00d", "a crashed write");

  ASSERT_TRUE(platform_write_file_atomic(file.c_str(), "third", 5));
  EXPECT_EQ(TempDir::ReadFile(file), "third");
  EXPECT_EQ(TempDir::ReadFile(dir.Path("config.ini.tmp")), second.substr(0, 10000)) << "the write in progress";
  EXPECT_EQ(OwnTemporaries(dir.path, "config.ini"), waiting) << "the crashed write's file is gone, the waiting one stays";
  EXPECT_EQ(TempDir::ReadFile(dir.Path(*waiting.begin())), first);

  EXPECT_TRUE(publishing.Finish());
  EXPECT_EQ(TempDir::ReadFile(file), first);
  EXPECT_TRUE(writing.Finish());
  EXPECT_EQ(TempDir::ReadFile(file), second);
  EXPECT_EQ(Names(dir.path), std::set<string>{"config.ini"});
}
