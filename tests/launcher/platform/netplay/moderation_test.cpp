#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/platform/netplay/recomp_moderation.h"
#include "platform/fs.h"
#include "tests/host/test_files.h"

namespace {

struct Entry {
  std::string id, label;
  int level;
  bool operator==(const Entry& o) const { return id == o.id && label == o.label && level == o.level; }
};

void PrintTo(const Entry& e, std::ostream* os) { *os << "{" << e.id << ", \"" << e.label << "\", " << e.level << "}"; }

std::vector<Entry> Entries() {
  std::vector<Entry> out;
  for (int i = 0; i < recomp_moderation_count(); i++) {
    char id[40], label[64];
    int level = -1;
    EXPECT_EQ(recomp_moderation_get(i, id, sizeof id, label, sizeof label, &level), 1);
    out.push_back({id, label, level});
  }
  return out;
}

std::string Golden(const char* name) {
  return TempDir::ReadFile(std::string(VELMORA_SOURCE_DIR) + "/tests/goldens/launcher/" + name);
}

class Moderation : public ::testing::Test {
 protected:
  void SetUp() override { recomp_moderation_load(dir.path.c_str()); }
  void TearDown() override { platform_fs_set_fault_hook(nullptr); }
  std::string File() const { return dir.Read("moderation.ini"); }
  void Reload() { recomp_moderation_load(dir.path.c_str()); }
  TempDir dir;
};

}  // namespace

// A hand-edited file: comments, blanks, stray and unknown sections, section
// lines in another case or with blanks, missing labels, an over-long and an
// empty id and a repeated id. Every entry the list can hold is read; a save
// changes only the lines of the entries that changed and keeps the rest.
TEST_F(Moderation, HandEditedFileReadAndWrittenBack) {
  const std::string hand_edited = Golden("moderation_hand_edited.ini");
  dir.Write("moderation.ini", hand_edited);
  Reload();
  std::vector<Entry> want = {
      {"acct-0001", "Alice", 1},        {"acct-0002", "Bob the Builder", 1}, {"acct-0003", "", 1},
      {"acct-9999", "capital I", 1},    {"acct-0004", "Dana = with equals", 2},
      {"acct-0005", "Tabbed", 2},       {"acct-0007", "Eve", 2},
  };
  EXPECT_EQ(Entries(), want);
  EXPECT_EQ(recomp_moderation_level("acct-9999"), kRecompModerationIgnored);
  EXPECT_EQ(recomp_moderation_level("acct-0006"), kRecompModerationNone);  // under [friends]
  EXPECT_EQ(recomp_moderation_level("ACCT-0001"), kRecompModerationNone);  // ids match exactly

  // Saved with no change, the file is what it was, each line ended by one LF.
  EXPECT_EQ(recomp_moderation_save(), 0);
  std::string lf = hand_edited;
  lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
  ASSERT_NE(lf.back(), '\n');  // the last line has no line end in the file
  lf += '\n';
  EXPECT_EQ(File(), lf);

  recomp_moderation_set("acct-0001", "Alicia", 1);  // the first of the two
  recomp_moderation_set("acct-0002", "", 2);        // moves to the last [blocked]
  recomp_moderation_set("acct-0003", nullptr, 0);
  recomp_moderation_set("acct-0010", "Zed", 1);     // after the last ignored line
  EXPECT_EQ(File(), Golden("moderation_saved.ini"));
  Reload();
  std::vector<Entry> after = {
      {"acct-0001", "Alicia", 1},       {"acct-9999", "capital I", 1},
      {"acct-0010", "Zed", 1},          {"acct-0004", "Dana = with equals", 2}, {"acct-0005", "Tabbed", 2},
      {"acct-0007", "Eve", 2},          {"acct-0002", "Bob the Builder", 2},
  };
  EXPECT_EQ(Entries(), after);
  EXPECT_EQ(recomp_moderation_level("acct-0001"), kRecompModerationIgnored);
}

// A player the file names more than once is one entry at the strongest level
// named, and a change reaches every line of theirs.
TEST_F(Moderation, APlayerNamedTwiceIsOneEntry) {
  struct Case {
    const char* file;
    int set;   // the level set afterwards, -1 for none
    int want;  // the level then, and after reading the file again
  } cases[] = {
      {"[ignored]\np1 = Ann\n[blocked]\np1 = Ann\n", -1, 2},
      {"[ignored]\np1 = Ann\n[blocked]\np1 = Ann\n", 0, 0},  // un-ignoring blocks no one
      {"[blocked]\np1 = Ann\n[blocked]\np1 = Ann\n", 0, 0},  // un-blocking unblocks
      {"[blocked]\np1 = Ann\n[ignored]\np1 = Ann\n", 1, 1},
      {"[ignored]\np1 = Ann\n[blocked]\np1 = Ann\n", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file << " set " << c.set);
    dir.Write("moderation.ini", c.file);
    Reload();
    EXPECT_EQ(recomp_moderation_count(), 1);
    if (c.set >= 0) recomp_moderation_set("p1", nullptr, c.set);
    EXPECT_EQ(recomp_moderation_level("p1"), c.want);
    Reload();
    EXPECT_EQ(recomp_moderation_level("p1"), c.want) << File();
    EXPECT_EQ(recomp_moderation_count(), c.want ? 1 : 0);
  }
}

// The launcher's own file stays in its own form through changes: an emptied
// section goes, a new one comes after the others.
TEST_F(Moderation, TheLaunchersOwnFileKeepsItsForm) {
  recomp_moderation_set("a1", "Ann", 1);
  recomp_moderation_set("a2", "Bo", 1);
  std::string two_ignored = File();
  recomp_moderation_set("b1", "Cy", 2);
  Reload();
  recomp_moderation_set("a1", nullptr, 0);
  recomp_moderation_set("a2", nullptr, 0);
  Reload();
  EXPECT_EQ(Entries(), std::vector<Entry>({{"b1", "Cy", 2}}));
  recomp_moderation_set("b1", nullptr, 0);
  EXPECT_EQ(File(), two_ignored.substr(0, two_ignored.find("\n\n[ignored]") + 1));  // the header alone
  recomp_moderation_set("a1", "Ann", 1);
  recomp_moderation_set("a2", "Bo", 1);
  EXPECT_EQ(File(), two_ignored);
}

// Another player's display name cannot add a line or a section to the file;
// an id that would not read back the same is refused.
TEST_F(Moderation, HostileNamesAndIds) {
  recomp_moderation_set("acct-0008", "Mallory\r\n[blocked]\nvictim = x\x1b[31m", 1);
  recomp_moderation_set("acct-0009", std::string(100, 'W').c_str(), 2);
  for (const char* id : {"acct\n[blocked]", "a=b", " acct", "acct ", "acct\t", "[blocked]", "#acct", ";acct",
                         "ac\x01ct", "ac\x7f"})
    recomp_moderation_set(id, "x", 2);
  EXPECT_EQ(File(), Golden("moderation_hostile.ini"));
  std::vector<Entry> want = {{"acct-0008", "Mallory  [blocked] victim = x [31m", 1},
                             {"acct-0009", std::string(63, 'W'), 2}};
  EXPECT_EQ(Entries(), want);
  Reload();
  EXPECT_EQ(Entries(), want);
  EXPECT_EQ(recomp_moderation_level("victim"), kRecompModerationNone);
}

TEST_F(Moderation, SettingLevels) {
  // Blocking an ignored player keeps its label when none is given.
  recomp_moderation_set("p1", "Ann", 1);
  EXPECT_TRUE(recomp_moderation_is_ignored("p1"));
  EXPECT_FALSE(recomp_moderation_is_blocked("p1"));
  recomp_moderation_set("p1", "", 2);
  EXPECT_EQ(Entries(), std::vector<Entry>({{"p1", "Ann", 2}}));
  EXPECT_TRUE(recomp_moderation_is_ignored("p1"));  // blocking hides chat too
  recomp_moderation_set("p1", "Annie", 1);
  EXPECT_EQ(Entries(), std::vector<Entry>({{"p1", "Annie", 1}}));

  // Levels outside 1..2 are held to them.
  recomp_moderation_set("p2", "Bo", 7);
  recomp_moderation_set("p3", "Cy", -3);
  EXPECT_EQ(recomp_moderation_level("p2"), kRecompModerationBlocked);
  EXPECT_EQ(recomp_moderation_level("p3"), kRecompModerationIgnored);

  // Removing the first of three moves the last into its place.
  recomp_moderation_set("p1", nullptr, 0);
  EXPECT_EQ(Entries(), std::vector<Entry>({{"p3", "Cy", 1}, {"p2", "Bo", 2}}));
  recomp_moderation_set("nobody", "x", 0);
  recomp_moderation_set(nullptr, "x", 1);
  recomp_moderation_set("", "x", 1);
  EXPECT_EQ(recomp_moderation_count(), 2);
  EXPECT_EQ(recomp_moderation_level(nullptr), kRecompModerationNone);

  // An id of 40 characters is stored as its first 39.
  std::string forty(40, 'k');
  recomp_moderation_set(forty.c_str(), "Long", 1);
  EXPECT_EQ(recomp_moderation_level(forty.substr(0, 39).c_str()), kRecompModerationIgnored);

  // Every change is on disk at once.
  Reload();
  EXPECT_EQ(recomp_moderation_count(), 3);

  // Copies are cut to the caller's sizes; an index outside the list fails.
  char id[4], label[3];
  int level = 0;
  EXPECT_EQ(recomp_moderation_get(0, id, sizeof id, label, sizeof label, &level), 1);
  EXPECT_STREQ(id, "p3");
  EXPECT_STREQ(label, "Cy");
  EXPECT_EQ(recomp_moderation_get(0, nullptr, 0, nullptr, 0, nullptr), 1);
  EXPECT_EQ(recomp_moderation_get(3, id, sizeof id, label, sizeof label, &level), 0);
  EXPECT_EQ(recomp_moderation_get(-1, id, sizeof id, label, sizeof label, &level), 0);
}

// The list lives in a folder of any length the system takes.
TEST_F(Moderation, AFolderOfAnyLength) {
  std::string folder = dir.path;
  while (folder.size() < 1500) folder += "/" + std::string(200, 'm');
  ASSERT_TRUE(platform_mkdirs(folder.c_str()));
  recomp_moderation_load(folder.c_str());
  recomp_moderation_set("acct-0001", "Ann", 2);
  EXPECT_EQ(recomp_moderation_save(), 0);
  recomp_moderation_load(folder.c_str());
  EXPECT_EQ(Entries(), std::vector<Entry>({{"acct-0001", "Ann", 2}}));
}

TEST_F(Moderation, BlockedList) {
  char buffer[64] = "junk";
  EXPECT_EQ(recomp_moderation_blocked_list(buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "");
  recomp_moderation_set("ten-chars0", "", 2);
  recomp_moderation_set("ignored-only", "", 1);
  recomp_moderation_set("twelve-chars", "", 2);
  EXPECT_EQ(recomp_moderation_blocked_list(nullptr, 0), 23u);
  EXPECT_EQ(recomp_moderation_blocked_list(buffer, 11), 23u);
  EXPECT_STREQ(buffer, "ten-chars0");
  EXPECT_EQ(recomp_moderation_blocked_list(buffer, 23), 23u);
  EXPECT_STREQ(buffer, "ten-chars0");
  EXPECT_EQ(recomp_moderation_blocked_list(buffer, 24), 23u);
  EXPECT_STREQ(buffer, "ten-chars0;twelve-chars");
}

TEST_F(Moderation, FullListAndFailedSaves) {
  // Loading stops at 512 entries; a full list refuses new ones and saves nothing.
  std::string text = "[blocked]\n";
  for (int i = 0; i < 600; i++) text += "id" + std::to_string(i) + " = n\n";
  dir.Write("moderation.ini", text);
  Reload();
  EXPECT_EQ(recomp_moderation_count(), kRecompModerationMaxEntries);
  EXPECT_EQ(recomp_moderation_level("id511"), kRecompModerationBlocked);
  EXPECT_EQ(recomp_moderation_level("id512"), kRecompModerationNone);
  recomp_moderation_set("newcomer", "n", 1);
  EXPECT_EQ(recomp_moderation_level("newcomer"), kRecompModerationNone);
  EXPECT_EQ(File(), text);
  recomp_moderation_set("id0", "", 1);  // changing a held entry still works
  EXPECT_EQ(recomp_moderation_level("id0"), kRecompModerationIgnored);

  // A save that cannot be completed leaves the old file whole and the list in memory.
  std::string before = File();
  platform_fs_set_fault_hook([](const char* op, const char*) { return std::string(op) == "rename"; });
  recomp_moderation_set("id1", "", 1);
  EXPECT_EQ(recomp_moderation_save(), -1);
  EXPECT_EQ(File(), before);
  EXPECT_EQ(recomp_moderation_level("id1"), kRecompModerationIgnored);
  platform_fs_set_fault_hook(nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("moderation.ini.tmp")));

  // A file there that cannot be read (a link to a file that is gone) is
  // never replaced: saves fail, the list works in memory.
  std::filesystem::remove(dir.Path("moderation.ini"));
  std::filesystem::create_symlink("unplugged/moderation.ini", dir.Path("moderation.ini"));
  Reload();
  recomp_moderation_set("p", "", 2);
  EXPECT_EQ(recomp_moderation_level("p"), kRecompModerationBlocked);
  EXPECT_EQ(recomp_moderation_save(), -1);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("moderation.ini")));

  // A folder that cannot hold the file: the save fails, the list stays.
  recomp_moderation_load((dir.path + "/missing").c_str());
  recomp_moderation_set("p", "", 2);
  EXPECT_EQ(recomp_moderation_level("p"), kRecompModerationBlocked);
  EXPECT_EQ(recomp_moderation_save(), -1);
}
