// Writing files under long paths: folders and atomic replacement work up to
// the system's path limit, and a write that cannot be made says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/fs.h"
#include "tests/host/test_files.h"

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
