#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/ini_text.h"
#include "tests/file_kinds.h"
#include "tests/host/test_files.h"

using std::string;
using std::vector;

// Runs a tokenizer over `text` until it returns null; "<cursor>" marks where
// the cursor was left after each token ("" for a null cursor).
template <class Next>
static vector<string> Tokens(const char* text, Next next) {
  string buf = text;
  char* cursor = buf.data();
  vector<string> out;
  while (char* t = next(&cursor)) {
    out.push_back(t);
    if (out.size() > 20) break;
  }
  return out;
}

TEST(NextLineStripComments, CutsCommentsBlanksAndCarriageReturns) {
  auto lines = Tokens("  Key = Value \t# note\r\n# only a comment\n\n\tIndented\nlast # x", NextLineStripComments);
  EXPECT_EQ(lines, (vector<string>{"Key = Value", "", "", "Indented", "last"}));
  // Comments are cut even inside quotes.
  EXPECT_EQ(Tokens("Shader = \"a#b.glsl\"", NextLineStripComments), (vector<string>{"Shader = \"a"}));
  // A text ending in LF has an empty last line.
  EXPECT_EQ(Tokens("a\n", NextLineStripComments), (vector<string>{"a", ""}));
  char* null_cursor = nullptr;
  EXPECT_EQ(NextLineStripComments(&null_cursor), nullptr);
}

TEST(NextDelim, SplitsKeepingTrailingBlanks) {
  auto comma = [](char** c) { return NextDelim(c, ','); };
  EXPECT_EQ(Tokens("F1,   F2  ,F3", comma), (vector<string>{"F1", "F2  ", "F3"}));
  EXPECT_EQ(Tokens("F1,,F3", comma), (vector<string>{"F1", "", "F3"}));
  EXPECT_EQ(Tokens("a,", comma), (vector<string>{"a", ""}));
  EXPECT_EQ(Tokens("", comma), (vector<string>{""}));
}

TEST(NextPossiblyQuotedString, QuotedNamesAndCursorPosition) {
  struct Case {
    const char* text;
    const char* token;
    const char* rest;
  } cases[] = {
      {"  \"my shader.glslp\"  more text", "my shader.glslp", "more text"},
      {"plain.ini\tnext", "plain.ini", "next"},
      {"\"unterminated name", "unterminated name", ""},
      {"last", "last", ""},
      {"\"\" after", "", "after"},
  };
  for (const Case& c : cases) {
    string buf = c.text;
    char* cursor = buf.data();
    char* token = NextPossiblyQuotedString(&cursor);
    ASSERT_NE(token, nullptr) << c.text;
    EXPECT_STREQ(token, c.token) << c.text;
    ASSERT_NE(cursor, nullptr) << c.text;
    EXPECT_STREQ(cursor, c.rest) << c.text;
  }
}

TEST(SplitKeyValue, BareKeyAndValue) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;  // null: no '='
  } cases[] = {
      {"Volume \t=\t 80", "Volume", "80"},
      {"Load=F1, F2", "Load", "F1, F2"},
      {"Expr = a=b", "Expr", "a=b"},
      {"Empty =", "Empty", ""},
      {"= value", "", "value"},
      {"NoEquals here", "NoEquals here", nullptr},
  };
  for (const Case& c : cases) {
    string buf = c.line;
    char* value = SplitKeyValue(buf.data());
    if (!c.value) {
      EXPECT_EQ(value, nullptr) << c.line;
      continue;
    }
    ASSERT_NE(value, nullptr) << c.line;
    EXPECT_STREQ(buf.c_str(), c.key) << c.line;
    EXPECT_STREQ(value, c.value) << c.line;
  }
}

TEST(ParseBool, AcceptedWordsInAnyCase) {
  struct Case {
    const char* text;
    bool accepted;
    bool value;
  } cases[] = {
      {"1", true, true},      {"true", true, true},    {"TRUE", true, true},   {"yes", true, true},
      {"YES", true, true},    {"On", true, true},      {"0", true, false},     {"false", true, false},
      {"No", true, false},    {"oFF", true, false},    {"2", false, false},    {"", false, false},
      {" true", false, false}, {"true ", false, false}, {"10", false, false},  {"o", false, false},
      {"onn", false, false},  {"t", false, false},     {"y", false, false},    {"01", false, false},
  };
  for (const Case& c : cases) {
    bool out = !c.value;
    bool sentinel = true;
    EXPECT_EQ(ParseBool(c.text, &out), c.accepted) << c.text;
    if (c.accepted) EXPECT_EQ(out, c.value) << c.text;
    else {
      bool untouched = sentinel;
      EXPECT_FALSE(ParseBool(c.text, &untouched)) << c.text;
      EXPECT_EQ(untouched, sentinel) << "rejected word changed the out byte: " << c.text;
    }
    EXPECT_EQ(ParseBool(c.text, nullptr), c.accepted && c.value) << c.text;
  }
}

TEST(StringCompare, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(StringEqualsNoCase("KeyMap", "keymap"));
  EXPECT_FALSE(StringEqualsNoCase("KeyMap", "KeyMaps"));
  EXPECT_FALSE(StringEqualsNoCase("[", "{"));  // '[' + 32 is '{'
  EXPECT_FALSE(StringEqualsNoCase("\xc4", "\xe4"));
  const char* s = "Shift+F1";
  EXPECT_EQ(StringStartsWithNoCase(s, "SHIFT+"), s + 6);
  EXPECT_EQ(StringStartsWithNoCase(s, ""), s);
  EXPECT_EQ(StringStartsWithNoCase(s, "Shift+F1+"), nullptr);
  EXPECT_EQ(SkipPrefix(s, "Shift"), s + 5);
  EXPECT_EQ(SkipPrefix(s, "shift"), nullptr);
}

TEST(ReplaceFilenameWithNewPath, KeepsDirectoryUpToLastSeparator) {
  struct Case {
    const char* path;
    const char* name;
    const char* want;
  } cases[] = {
      {"dir/sub/config.ini", "extra.ini", "dir/sub/extra.ini"},
      {"dir\\sub/x.ini", "y.ini", "dir\\sub/y.ini"},
      {"dir/sub\\x.ini", "y.ini", "dir/sub\\y.ini"},
      {"config.ini", "extra.ini", "extra.ini"},
      {"dir/", "a", "dir/a"},
      // An absolute name stands as it is.
      {"cfg/c.ini", "/abs/path.ini", "/abs/path.ini"},
      {"/etc/x.ini", "/y.ini", "/y.ini"},
  };
  for (const Case& c : cases) {
    char* got = ReplaceFilenameWithNewPath(c.path, c.name);
    EXPECT_STREQ(got, c.want);
    free(got);
  }
  char* s = nullptr;
  StrSet(&s, "first");
  StrSet(&s, "second");
  EXPECT_STREQ(s, "second");
  free(s);
}

TEST(ReadWholeFile, ReadsBytesAndRefusesWhatIsNotAFile) {
  TempDir dir;
  string path = dir.Write("data.bin", string("a\0b\r\n", 5));
  size_t len = 0;
  u8* data = ReadWholeFile(path.c_str(), &len);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(len, 5u);
  EXPECT_EQ(memcmp(data, "a\0b\r\n", 5), 0);
  EXPECT_EQ(data[5], 0);
  free(data);

  string empty = dir.Write("empty", "");
  data = ReadWholeFile(empty.c_str(), nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[0], 0);
  free(data);

  EXPECT_EQ(ReadWholeFile(dir.Path("missing").c_str(), &len), nullptr);
  EXPECT_EQ(ReadWholeFile(dir.path.c_str(), &len), nullptr);  // a folder
  string fifo = dir.Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReadWholeFile(fifo.c_str(), &len), nullptr);  // returns at once, no writer needed
  const string device = dir.Path("null");
  NODE_OR_SKIP(device, file_kinds::kNullDevice);
  EXPECT_EQ(ReadWholeFile(device.c_str(), &len), nullptr);  // a device
}

// Files that read other than the size they report: the bytes are what the
// reads gave, a failed read is an error with its reason (or the bytes before
// it, when asked for), and a file that reads on without end stops at the cap.
TEST(ReadWholeFile, TakesWhatTheReadsGive) {
  // A /proc file reports size 0 and holds more.
  const string cmdline = TempDir::ReadFile("/proc/self/cmdline");
  ASSERT_FALSE(cmdline.empty());
  size_t len = 0;
  u8* data = ReadWholeFile("/proc/self/cmdline", &len);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(string((const char*)data, len), cmdline);
  free(data);

  // Reading this process's memory at address 0 fails (EIO), for root too.
  errno = 0;
  EXPECT_EQ(ReadWholeFile("/proc/self/mem", &len), nullptr);
  EXPECT_EQ(errno, EIO);
  FileReadOutcome how;
  data = ReadWholeFileWithOutcome("/proc/self/mem", &len, &how);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(how.error, EIO);
  EXPECT_EQ(how.size_reported, 0);
  free(data);

  // The page map of this process reads on for far more than the cap.
  errno = 0;
  EXPECT_EQ(ReadWholeFile("/proc/self/pagemap", &len), nullptr);
  EXPECT_EQ(errno, EFBIG);

  // Refusals before a read say why.
  TempDir dir;
  const string fifo = dir.Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const string zero = dir.Path("zero");
  string unavailable;
  const bool have_zero = file_kinds::MakeOrNote(zero, file_kinds::kZeroDevice, &unavailable);
  const struct {
    string path;
    int error;
  } refused[] = {{dir.Path("missing"), ENOENT}, {dir.path, EISDIR}, {fifo, ENODEV}, {zero, ENODEV}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path);
    if (r.path == zero && !have_zero) continue;
    EXPECT_EQ(ReadWholeFileWithOutcome(r.path.c_str(), &len, &how), nullptr);
    EXPECT_EQ(how.error, r.error);
  }
  if (!have_zero) GTEST_SKIP() << "the zero device is not checked here: " << unavailable;
}

// Every reader opens by one rule: a regular file opens (and then reads as
// usual), anything else is refused at once with its kind, never waited on
// or read: a FIFO without a writer, a device (here one of the zero device's
// numbers, made in the test's folder) and a link to one, a folder, a file
// past the bound.
TEST(OpenRegularFile, RefusesWhatIsNotARegularFileWithItsKind) {
  TempDir dir;
  const string fifo = dir.Path("pipe"), zero = dir.Path("zero"), link = dir.Path("link");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  string unavailable;
  const bool have_zero = file_kinds::MakeOrNote(zero, file_kinds::kZeroDevice, &unavailable);
  ASSERT_EQ(symlink(zero.c_str(), link.c_str()), 0);
  const string file = dir.Write("keys.ini", "[player1]\n");
  const string large = dir.Write("large", string(11, 'x'));
  const struct {
    string path;
    u64 bound;
    int error;
    const char* says;  // null: no refusal of the rule
  } cases[] = {
      {file, kReadWholeFileMax, 0, nullptr},
      {fifo, kReadWholeFileMax, ENODEV, "is not a regular file (a FIFO)"},
      {zero, kReadWholeFileMax, ENODEV, "is not a regular file (a character device)"},
      {link, kReadWholeFileMax, ENODEV, "is not a regular file (a character device)"},
      {dir.path, kReadWholeFileMax, EISDIR, "is a folder"},
      {large, 10, EFBIG, "is too large to be read"},
      {large, 0, 0, nullptr},
      {dir.Path("missing"), kReadWholeFileMax, ENOENT, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " bound " + std::to_string(c.bound));
    if ((c.path == zero || c.path == link) && !have_zero) continue;
    FileReadOutcome how;
    FILE* f = OpenRegularFile(c.path.c_str(), "r", &how, c.bound);
    EXPECT_EQ(how.error, c.error);
    EXPECT_EQ(f != nullptr, c.error == 0);
    const char* says = FileReadRefusal(how);
    EXPECT_EQ(says ? string(says) : "(none)", c.says ? string(c.says) : "(none)");
    if (!f) continue;
    char line[32] = {};
    EXPECT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_EQ(string(line), TempDir::ReadFile(c.path).substr(0, strlen(line)));
    EXPECT_EQ(fcntl(fileno(f), F_GETFL) & O_NONBLOCK, 0) << "reads of the file wait as usual";
    EXPECT_EQ(how.size_reported, (long long)TempDir::ReadFile(c.path).size());
    fclose(f);
  }
  if (!have_zero) GTEST_SKIP() << "the zero device is not checked here: " << unavailable;
}

// A /sys file reports 4096 bytes and holds a few.
TEST(ReadWholeFile, ASysFileGivesWhatItHolds) {
  for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online"}) {
    struct stat st;
    const string held = TempDir::ReadFile(path);
    if (stat(path, &st) != 0 || held.empty() || (size_t)st.st_size <= held.size()) continue;
    size_t len = 0;
    FileReadOutcome how;
    u8* data = ReadWholeFileWithOutcome(path, &len, &how);
    ASSERT_NE(data, nullptr) << path;
    EXPECT_EQ(string((const char*)data, len), held) << path;
    EXPECT_EQ(how.error, 0) << path;
    EXPECT_EQ(how.size_reported, (long long)st.st_size) << path;
    free(data);
    return;
  }
  GTEST_SKIP() << "no /sys file here that reports more than it holds";
}

// An INI text read whole keeps every line: its NUL bytes are dropped, so the
// line tokenizer reaches the last line.
TEST(ReadWholeIniText, NulBytesEndNoLine) {
  TempDir dir;
  const struct {
    string bytes;
    string text;
    string last_line;
  } cases[] = {
      {string("[a]\n# x\0y\nk = 1\n", 16), "[a]\n# xy\nk = 1\n", "k = 1"},
      {string("\0\0k = 2", 7), "k = 2", "k = 2"},
      {string("k = 3\0", 6), "k = 3", "k = 3"},
      {"plain\n", "plain\n", "plain"},
  };
  for (const auto& c : cases) {
    string path = dir.Write("t.ini", c.bytes);
    size_t len = 99;
    char* text = ReadWholeIniText(path.c_str(), &len);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(string(text), c.text);
    EXPECT_EQ(len, c.text.size());
    char* cursor = text;
    string last;
    while (char* line = NextLineStripComments(&cursor))
      if (*line) last = line;
    EXPECT_EQ(last, c.last_line);
    free(text);
  }
  EXPECT_EQ(ReadWholeIniText(dir.Path("missing").c_str(), nullptr), nullptr);
}

TEST(ByteArray, GrowsAndKeepsData) {
  ByteArray a = {};
  ByteArray_AppendData(&a, "abc", 3);
  EXPECT_EQ(a.size, 3u);
  EXPECT_GE(a.capacity, 8u);  // capacity/2 + 8 at the least
  string big(1000, 'x');
  ByteArray_AppendData(&a, big.data(), big.size());
  EXPECT_EQ(a.size, 1003u);
  EXPECT_GE(a.capacity, 1003u);
  EXPECT_EQ(memcmp(a.data, "abcxx", 5), 0);
  ByteArray_Resize(&a, 2);
  EXPECT_EQ(a.size, 2u);
  ByteArray_AppendData(&a, "Z", 1);
  EXPECT_EQ(memcmp(a.data, "abZ", 3), 0);
  ByteArray_Resize(&a, 5000);
  EXPECT_EQ(a.size, 5000u);
  ByteArray_Destroy(&a);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.size, 0u);
}

static void Put16(vector<u8>& v, u32 x) {
  v.push_back(x & 0xff);
  v.push_back(x >> 8 & 0xff);
}
static void Put24(vector<u8>& v, u32 x) {
  Put16(v, x);
  v.push_back(x >> 16 & 0xff);
}
static void Put32(vector<u8>& v, u32 x) {
  Put16(v, x);
  Put16(v, x >> 16);
}
static string ElementText(MemBlk m) { return m.ptr ? string((const char*)m.ptr, m.size) : "<none>"; }

TEST(FindIndexInMemblk, OffsetTablesOfBothWidthsAndRemapping) {
  // 32-bit table of two offsets: three elements, the last runs to the end of the body.
  vector<u8> b32;
  Put32(b32, 3);
  Put32(b32, 5);
  for (char c : string("abcdeXYZW")) b32.push_back(c);
  Put16(b32, 2);
  MemBlk blk32 = {b32.data(), b32.size()};
  EXPECT_EQ(ElementText(FindIndexInMemblk(blk32, 0)), "abc");
  EXPECT_EQ(ElementText(FindIndexInMemblk(blk32, 1)), "de");
  EXPECT_EQ(ElementText(FindIndexInMemblk(blk32, 2)), "XYZW");
  EXPECT_EQ(FindIndexInMemblk(blk32, 3).ptr, nullptr);
  EXPECT_EQ(FindIndexInMemblk(blk32, 3).size, 0u);

  // 16-bit table with a byte remapping table: index i maps to element remap[i].
  vector<u8> b16;
  Put16(b16, 1);
  Put16(b16, 3);
  for (char c : string("pqrs")) b16.push_back(c);
  size_t body = b16.size();
  for (u8 r : {2, 0, 1}) b16.push_back(r);  // C+1 = 3 entries
  Put16(b16, 2);                             // R: the element table's count
  Put16(b16, 0x8000 | 0x4000 | 2);
  MemBlk blk16 = {b16.data(), b16.size()};
  EXPECT_EQ(ElementText(FindIndexInMemblk(blk16, 0)), "s");  // element 2 runs to the body end
  EXPECT_EQ(ElementText(FindIndexInMemblk(blk16, 1)), "p");
  EXPECT_EQ(ElementText(FindIndexInMemblk(blk16, 2)), "qr");
  EXPECT_EQ(FindIndexInMemblk(blk16, 3).ptr, nullptr);
  (void)body;

  // Damaged blocks give the empty view, never a read outside the block.
  vector<u8> bad = {0xff, 0x00, 0x01, 0x80};  // offset 255 beyond the body
  EXPECT_EQ(FindIndexInMemblk({bad.data(), bad.size()}, 0).ptr, nullptr);
  vector<u8> tiny = {0x09};
  EXPECT_EQ(FindIndexInMemblk({tiny.data(), tiny.size()}, 0).ptr, nullptr);
  vector<u8> table_too_big = {0x00, 0x00, 0x10, 0x80};  // 16 entries in a 2-byte body
  EXPECT_EQ(FindIndexInMemblk({table_too_big.data(), table_too_big.size()}, 0).ptr, nullptr);
}

TEST(FindAddrInMemblk, ExactAndPrecedingEntries) {
  vector<u8> b;
  Put16(b, 2);
  Put24(b, 0x808000);
  Put24(b, 0x818000);
  Put24(b, 20);
  Put24(b, 40);
  b.resize(64, 0);
  MemBlk m = {b.data(), b.size()};
  EXPECT_EQ(FindAddrInMemblk(m, 0x808000), b.data() + 20);
  EXPECT_EQ(FindAddrInMemblk(m, 0x808005), b.data() + 25);
  EXPECT_EQ(FindAddrInMemblk(m, 0x818000), b.data() + 40);
  EXPECT_EQ(FindAddrInMemblk(m, 0x818017), b.data() + 63);
  EXPECT_EQ(FindAddrInMemblk(m, 0x818018), nullptr);  // past the block
  EXPECT_EQ(FindAddrInMemblk(m, 0x7fffff), nullptr);  // below the first entry
  MemBlk short_blk = {b.data(), 13};                  // needs 2 + 6n = 14 bytes
  EXPECT_EQ(FindAddrInMemblk(short_blk, 0x808000), nullptr);
  vector<u8> empty = {0, 0};
  EXPECT_EQ(FindAddrInMemblk({empty.data(), empty.size()}, 0), nullptr);
}

TEST(WriteWholeFileReplacing, FollowsLinksAndKeepsPermissions) {
  TempDir dir;
  string target = dir.Write("real.ini", "old");
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  string link = dir.Path("config.ini");
  ASSERT_EQ(symlink("real.ini", link.c_str()), 0);
  ASSERT_TRUE(WriteWholeFileReplacing(link.c_str(), "new text", 8));
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(TempDir::ReadFile(target), "new text");
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  string fresh = dir.Path("fresh.ini");
  ASSERT_TRUE(WriteWholeFileReplacing(fresh.c_str(), "", 0));
  EXPECT_EQ(TempDir::ReadFile(fresh), "");
  EXPECT_FALSE(WriteWholeFileReplacing(dir.Path("no/such/folder.ini").c_str(), "x", 1));

  // Links that lead round in a loop lead to no file: nothing replaces them.
  string loop = dir.Path("loop.ini");
  ASSERT_EQ(symlink("loop.ini", loop.c_str()), 0);
  errno = 0;
  EXPECT_FALSE(WriteWholeFileReplacing(loop.c_str(), "x", 1));
  EXPECT_EQ(errno, ELOOP);
  ASSERT_EQ(lstat(loop.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}
