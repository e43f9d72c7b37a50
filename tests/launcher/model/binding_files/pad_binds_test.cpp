// The pad-binding store (input.ini) over its three console specs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/model/binding_files/lum_pad_binds.h"
#include "platform/fs.h"
#include "tests/host/test_files.h"

using std::string;

namespace {

class PadStore : public ::testing::Test {
 protected:
  void TearDown() override { platform_fs_set_fault_hook(nullptr); }
  string Label(const LumPadSpec& layout, const char* guid, int input) {
    char out[64];
    lum_pad_binds_label(&layout, path.c_str(), guid, input, out, sizeof out);
    return out;
  }
  TempDir dir;
  string path = dir.Path("input.ini");
};

const char kSnesFresh[] =
    "; velmora input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[mapping]\n"
    "up          = dpup\n"
    "down        = dpdown\n"
    "left        = dpleft\n"
    "right       = dpright\n"
    "select      = back\n"
    "start       = start\n"
    "a           = b\n"
    "b           = a\n"
    "x           = y\n"
    "y           = x\n"
    "l           = leftshoulder\n"
    "r           = rightshoulder\n"
    "\n";

}  // namespace

TEST_F(PadStore, AFreshFileHoldsTheHeaderAndTheDefaults) {
  lum_snes_pad_binds_init(path.c_str());
  EXPECT_EQ(dir.Read("input.ini"), kSnesFresh);

  // A captured source makes a record of the pad; the header stays, without
  // its empty lines.
  lum_snes_pad_binds_set(path.c_str(), "03ab", 6, 1, 0, 0);       // a <- south
  lum_snes_pad_binds_set(path.c_str(), "03ab", 10, 2, 4, 1);      // l <- left trigger
  lum_snes_pad_binds_set(path.c_str(), "03ab", 0, 2, 1, -1);      // up <- left stick up
  lum_snes_pad_binds_set(path.c_str(), "03ab", 11, 2, 17, 1);     // an axis SDL has no name for
  lum_snes_pad_binds_set(path.c_str(), "03ab", 4, 0, 0, 0);       // select unbound
  lum_snes_pad_binds_remember(path.c_str(), "03ab", "Arcade\n[mapping]\nup = x", 30);
  string want = string(kSnesFresh).substr(0, string(kSnesFresh).find("\n\n[mapping]") + 1) +
                "[gamepads]\n"
                "03ab = Arcade[mapping]up = x\n"
                "\n" +
                string(kSnesFresh).substr(string(kSnesFresh).find("[mapping]")) +
                "[mapping.03ab]\n"
                "deadzone    = 30\n"
                "name_custom = 0\n"
                "up          = lefty-\n"
                "down        = dpdown\n"
                "left        = dpleft\n"
                "right       = dpright\n"
                "select      = none\n"
                "start       = start\n"
                "a           = a\n"
                "b           = a\n"
                "x           = y\n"
                "y           = x\n"
                "l           = lefttrigger+\n"
                "r           = axis+\n"
                "\n";
  EXPECT_EQ(dir.Read("input.ini"), want);

  // Read back by a fresh load, it gives the same file and labels.
  lum_snes_pad_binds_init(path.c_str());
  EXPECT_EQ(Label(kSnesPadSpec, "03ab", 0), "lefty-");
  EXPECT_EQ(Label(kSnesPadSpec, "03ab", 4), "back");  // unbound: the [mapping] default shows
  EXPECT_EQ(lum_snes_pad_binds_deadzone(path.c_str(), "03ab"), 30);
  lum_snes_pad_binds_set(path.c_str(), "03ab", 11, 2, 17, 1);
  EXPECT_EQ(dir.Read("input.ini"), want);
}

TEST_F(PadStore, PlayStationFileKeepsItsControllerSectionAndGetsItsStickKeys) {
  lum_psx_pad_binds_init(path.c_str());
  string fresh = dir.Read("input.ini");
  EXPECT_EQ(fresh.rfind("; Dunmere input mapping.", 0), 0u);
  EXPECT_NE(fresh.find("\n\n[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n[mapping]\nup        = dpup\n"),
            string::npos);
  lum_psx_pad_binds_remember(path.c_str(), "0123456789abcdef0123456789abcdef", "", -1);
  string text = dir.Read("input.ini");
  EXPECT_NE(text.find("(guid = display name).\n[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n[mapping]\n"),
            string::npos);
  EXPECT_NE(text.find("[mapping.0123456789abcdef0123456789abcdef]\ndeadzone  = 10\n"), string::npos);

  // An older file without any stick key is rewritten at load with them.
  dir.Write("input.ini", "[controller]\nenabled = true\n[mapping]\ncross = x\n");
  lum_psx_pad_binds_init(path.c_str());
  text = dir.Read("input.ini");
  EXPECT_EQ(text.rfind("[controller]\nenabled = true\n[mapping]\n", 0), 0u);
  EXPECT_NE(text.find("[mapping]\ncross = x\nup        = dpup\n"), string::npos);  // unchanged lines stay as written
  EXPECT_NE(text.find("ls_up     = lefty-\n"), string::npos);
}

TEST_F(PadStore, LoadRepairsDuplicatedDirectionsAndHoldsOnlyFirstSources) {
  string n64 = dir.Write("input.ini",
                         "[mapping]\n"
                         "dpad_up = dpdown\n"  // while dpad_down is still dpdown
                         "A = X, Y\n"          // only the first source counts
                         "bogus = a\n"
                         "[gamepads]\n"
                         "03AB = Named Pad\n"
                         "[mapping.03ab]\n"
                         "name = Not This\n"
                         "deadzone = 400\n"
                         "name_custom = 7\n"
                         "b = disabled\n"
                         "z = NONE\n");
  lum_n64_pad_binds_init(path.c_str());
  string text = dir.Read("input.ini");
  // A repaired line is written anew; the others stay as written, the whole
  // list of sources and the key the store does not know included.
  EXPECT_NE(text.find("[mapping]\ndpad_up     = dpup\nA = X, Y\nbogus = a\nb           = b\n"), string::npos);
  EXPECT_NE(text.find("[mapping.03ab]\nname = Not This\ndeadzone    = 100\nname_custom = 1\nb = disabled\nz = NONE\n"),
            string::npos);
  EXPECT_NE(text.find("dpad_up     = dpup\n"), string::npos);  // repaired and written back
  EXPECT_NE(text.find("[gamepads]\n03ab = Named Pad\n"), string::npos);
  EXPECT_EQ(Label(kN64PadSpec, "03ab", 1), "b");       // disabled: the default shows
  EXPECT_EQ(Label(kN64PadSpec, "03ab", 0), "x");       // from the file's [mapping]
  EXPECT_EQ(Label(kN64PadSpec, "unknown", 2), "lefttrigger+");
  EXPECT_EQ(Label(kN64PadSpec, "03ab", 18), "(unbound)");
  EXPECT_EQ(Label(kN64PadSpec, "03ab", -1), "(unbound)");
  EXPECT_EQ(lum_n64_pad_binds_deadzone(path.c_str(), "03ab"), 100);
  EXPECT_EQ(lum_n64_pad_binds_deadzone(path.c_str(), "03AB"), 15);  // GUIDs are exact: another pad
  EXPECT_EQ(lum_n64_pad_binds_name_is_custom(path.c_str(), "03ab"), 1);
  char name[64];
  lum_n64_pad_binds_name(path.c_str(), "03ab", name, sizeof name);
  EXPECT_STREQ(name, "Named Pad");

  // A file that needs no change is not written at load.
  dir.Write("input.ini", "[mapping]\ndpad_up = dpup\n");
  lum_n64_pad_binds_init(path.c_str());
  EXPECT_EQ(dir.Read("input.ini"), "[mapping]\ndpad_up = dpup\n");
}

// A hand-edited PlayStation input.ini from before the stick keys existed:
// the load adds them, and every line the store does not change stays.
TEST_F(PadStore, ARewriteKeepsWhatItDoesNotChange) {
  dir.Write("input.ini",
            "; my own notes\n"
            "[controller]\n"
            "enabled = true\n"
            "[mapping]\n"
            "# cross also on the right stick click\n"
            "cross = a, rightstick\n"
            "turbo_speed = 3\n"
            "[mapping.03ab]\n"
            "deadzone = 20\n"
            "name_custom = 0\n"
            "circle = b, x\n"
            "macro = start+select\n");
  lum_psx_pad_binds_init(path.c_str());
  string text = dir.Read("input.ini");
  for (const char* kept : {"; my own notes\n[controller]\nenabled = true\n[mapping]\n",
                           "\n# cross also on the right stick click\ncross = a, rightstick\nturbo_speed = 3\n",
                           "[mapping.03ab]\ndeadzone  = 20\nname_custom = 0\ncircle = b, x\nmacro = start+select\n",
                           "ls_up     = lefty-\n"})
    EXPECT_NE(text.find(kept), string::npos) << kept << " in\n" << text;
  EXPECT_EQ(Label(kPsxPadSpec, "03ab", 5), "b");  // the first source is the one shown

  // Capturing one input changes that line only; the list of another input stays.
  lum_psx_pad_binds_set(path.c_str(), "03ab", 5, 1, 3, 0);  // circle <- north
  text = dir.Read("input.ini");
  EXPECT_NE(text.find("[mapping.03ab]\ndeadzone  = 20\nname_custom = 0\ncircle    = y\nmacro = start+select\n"),
            string::npos) << text;
  EXPECT_NE(text.find("cross = a, rightstick\n"), string::npos);
  EXPECT_EQ(Label(kPsxPadSpec, "03ab", 5), "y");
}

// The store holds 16 pads; the file may know more. Those it holds no record
// of stay in the file as they were, names included; a pad the user forgets
// leaves it.
TEST_F(PadStore, PadsPastTheStoresRoomStayInTheFile) {
  string text = "[gamepads]\n";
  for (int i = 0; i < 18; i++) text += "pad" + std::to_string(i) + " = Pad number " + std::to_string(i) + "\n";
  text += "[mapping]\nup = dpup\n";
  for (int i = 0; i < 18; i++)
    text += "[mapping.pad" + std::to_string(i) + "]\ndeadzone = " + std::to_string(i) + "\na = x, y\n";
  dir.Write("input.ini", text);
  lum_snes_pad_binds_init(path.c_str());
  EXPECT_EQ(lum_snes_pad_binds_known_count(path.c_str()), 16);
  lum_snes_pad_binds_set(path.c_str(), "pad0", 0, 1, 1, 0);  // up <- east
  lum_snes_pad_binds_delete(path.c_str(), "pad1");
  string after = dir.Read("input.ini");
  for (const char* kept : {"pad16 = Pad number 16\npad17 = Pad number 17\n", "[mapping.pad16]\ndeadzone = 16\na = x, y\n",
                           "[mapping.pad17]\ndeadzone = 17\na = x, y\n", "[mapping.pad15]\ndeadzone    = 15\n"})
    EXPECT_NE(after.find(kept), string::npos) << kept << " in\n" << after;
  EXPECT_NE(after.find("[mapping.pad0]\ndeadzone    = 0\nname_custom = 0\na = x, y\nup          = b\n"), string::npos)
      << after;
  EXPECT_EQ(after.find("pad1 = "), string::npos);
  EXPECT_EQ(after.find("[mapping.pad1]"), string::npos);

  // Read again, the freed record takes the first pad it had no room for.
  lum_snes_pad_binds_init(path.c_str());
  EXPECT_EQ(lum_snes_pad_binds_known_count(path.c_str()), 16);
  EXPECT_EQ(lum_snes_pad_binds_deadzone(path.c_str(), "pad16"), 16);
  EXPECT_EQ(Label(kSnesPadSpec, "pad0", 0), "b");
  EXPECT_EQ(Label(kSnesPadSpec, "pad0", 6), "x");
}

// A section line as editors leave it (a blank or a CR around it, no closing
// bracket, white space before it, a NUL byte) names one section to the load
// and to the rewrite alike: an edit of one pad changes no other pad's name or
// binding, a forgotten pad stays forgotten, and another section keeps its
// lines. A GUID the file could not give back as itself makes no pad.
TEST_F(PadStore, SectionLinesMeanTheSameToTheLoadAndToTheRewrite) {
  const string long_guid = "030000005e0400008e02000010010000aabbccddee";  // past the 39 the store keeps
  const char nul[] = "[gamepads]\n03ab = Arcade\n[mapping.03ab]\na = x\n[no\0tes]\nb = y\n";
  struct Case {
    const char* why;
    string file;
    string guid;  // the pad as the store keys it
    const char* kept;  // a line of another section that stays
  };
  const Case cases[] = {
      {"a blank after the name and no ]", "[gamepads \n03ab = Arcade\n[mapping.03ab]\na = x\n", "03ab", nullptr},
      {"CRs before the line end", "[gamepads\r\r\n03ab = Arcade\n[mapping.03ab \r\na = x\n", "03ab", nullptr},
      {"a CR before the bracket", "[gamepads]\n\r[\n[gamepads]\n03ab = Arcade\n[mapping.03ab]\na = x\n", "03ab",
       nullptr},
      {"a vertical tab before another section",
       "[mapping.03ab]\na = x\n\v[notes]\nb = y\n[gamepads]\n03ab = Arcade\n", "03ab", "b = y\n"},
      {"a form feed and blanks around a header", "\f [Gamepads] \t\n03ab = Arcade\n[mapping.03ab]\na = x\n", "03ab",
       nullptr},
      {"a NUL inside a header", string(nul, sizeof nul - 1), "03ab", "b = y\n"},
      {"a section whose GUID the file cannot give back",
       "[gamepads]\n03ab = Arcade\n[mapping.03ab]\na = x\n[mapping.03ab = 60]\nname = Pad\n", "03ab",
       "[mapping.03ab = 60]\nname = Pad\n"},
      {"a GUID longer than the store keeps",
       "[gamepads]\n" + long_guid + " = Arcade\n[mapping." + long_guid + "]\na = x\n", long_guid.substr(0, 39),
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    dir.Write("input.ini", c.file);
    lum_snes_pad_binds_init(path.c_str());
    char name[64];
    lum_snes_pad_binds_name(path.c_str(), c.guid.c_str(), name, sizeof name);
    ASSERT_STREQ(name, "Arcade");
    ASSERT_EQ(Label(kSnesPadSpec, c.guid.c_str(), 6), "x");

    // Another pad's edit, then one of this pad's own inputs.
    lum_snes_pad_binds_set(path.c_str(), "ffff", 0, 1, 3, 0);  // up <- north
    lum_snes_pad_binds_set(path.c_str(), c.guid.c_str(), 7, 1, 3, 0);  // b <- north
    lum_snes_pad_binds_init(path.c_str());
    lum_snes_pad_binds_name(path.c_str(), c.guid.c_str(), name, sizeof name);
    EXPECT_STREQ(name, "Arcade") << dir.Read("input.ini");
    EXPECT_EQ(Label(kSnesPadSpec, c.guid.c_str(), 6), "x") << dir.Read("input.ini");
    EXPECT_EQ(Label(kSnesPadSpec, c.guid.c_str(), 7), "y") << dir.Read("input.ini");
    EXPECT_EQ(Label(kSnesPadSpec, "ffff", 0), "y");
    EXPECT_EQ(lum_snes_pad_binds_known_count(path.c_str()), 2);

    lum_snes_pad_binds_delete(path.c_str(), c.guid.c_str());
    lum_snes_pad_binds_init(path.c_str());
    EXPECT_EQ(lum_snes_pad_binds_known_count(path.c_str()), 1) << dir.Read("input.ini");
    EXPECT_EQ(Label(kSnesPadSpec, c.guid.c_str(), 6), "b") << "the default";
    if (c.kept) EXPECT_NE(dir.Read("input.ini").find(c.kept), string::npos) << dir.Read("input.ini");
  }
}

TEST_F(PadStore, KnownPadsNamesAndDeadzones) {
  lum_snes_pad_binds_init(path.c_str());
  const char* guid32 = "030000005e0400008e02000010010000";
  lum_snes_pad_binds_remember(path.c_str(), guid32, "Gamepad", 25);
  lum_snes_pad_binds_remember(path.c_str(), "short", nullptr, -1);
  EXPECT_EQ(lum_snes_pad_binds_known_count(path.c_str()), 2);
  char guid[40], name[64];
  ASSERT_EQ(lum_snes_pad_binds_known_at(path.c_str(), 0, guid, sizeof guid, name, sizeof name), 1);
  EXPECT_STREQ(guid, guid32);
  EXPECT_STREQ(name, "Controller \xe2\x80\xa6" "10010000");
  ASSERT_EQ(lum_snes_pad_binds_known_at(path.c_str(), 1, guid, sizeof guid, name, sizeof name), 1);
  EXPECT_STREQ(name, "Controller");
  EXPECT_EQ(lum_snes_pad_binds_known_at(path.c_str(), 2, guid, sizeof guid, name, sizeof name), 0);

  lum_snes_pad_binds_rename(path.c_str(), guid32, "Living Room");
  lum_snes_pad_binds_remember(path.c_str(), guid32, "Xbox Controller", -1);  // a chosen name stays
  lum_snes_pad_binds_name(path.c_str(), guid32, name, sizeof name);
  EXPECT_STREQ(name, "Living Room");
  EXPECT_EQ(lum_snes_pad_binds_deadzone(path.c_str(), guid32), 25);
  lum_snes_pad_binds_save_profile(path.c_str(), guid32, "", 0, -1);
  EXPECT_EQ(lum_snes_pad_binds_deadzone(path.c_str(), guid32), 10);
  EXPECT_EQ(lum_snes_pad_binds_name_is_custom(path.c_str(), guid32), 0);
  lum_snes_pad_binds_remember(path.c_str(), guid32, "Xbox Controller", 250);
  lum_snes_pad_binds_name(path.c_str(), guid32, name, sizeof name);
  EXPECT_STREQ(name, "Xbox Controller");
  EXPECT_EQ(lum_snes_pad_binds_deadzone(path.c_str(), guid32), 100);

  lum_snes_pad_binds_delete(path.c_str(), "short");
  EXPECT_EQ(lum_snes_pad_binds_known_count(path.c_str()), 1);
  EXPECT_EQ(dir.Read("input.ini").find("[mapping.short]"), string::npos);
  lum_snes_pad_binds_rename(path.c_str(), "", "Name");
  EXPECT_EQ(lum_snes_pad_binds_known_count(path.c_str()), 1);

  // Reset gives the layout's sources, not the file's [mapping].
  dir.Write("input.ini", "[mapping]\na = x\n");
  lum_snes_pad_binds_init(path.c_str());
  lum_snes_pad_binds_reset(path.c_str(), "05cd");
  EXPECT_EQ(Label(kSnesPadSpec, "05cd", 6), "b");
  EXPECT_EQ(Label(kSnesPadSpec, "other", 6), "x");
}

TEST_F(PadStore, AFailedWriteLeavesTheFileWhole) {
  lum_snes_pad_binds_init(path.c_str());
  string before = dir.Read("input.ini");
  platform_fs_set_fault_hook([](const char* op, const char*) { return string(op) == "rename"; });
  lum_snes_pad_binds_set(path.c_str(), "03ab", 0, 1, 0, 0);
  platform_fs_set_fault_hook(nullptr);
  EXPECT_EQ(dir.Read("input.ini"), before);
  {
    ScopedFileSizeLimit full_disk(64);
    lum_snes_pad_binds_set(path.c_str(), "03ab", 1, 1, 0, 0);
  }
  EXPECT_EQ(dir.Read("input.ini"), before);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

// A file in the store's place that cannot be read now (here a link to a
// file that is not there) is never replaced, neither at load nor after a
// change; the change is kept in memory.
TEST_F(PadStore, AFileThatCannotBeReadIsNeverReplaced) {
  std::filesystem::create_directory(dir.Path("elsewhere"));
  const string target = dir.Path("elsewhere/input.ini");
  std::filesystem::create_symlink(target, path);
  lum_snes_pad_binds_init(path.c_str());
  lum_snes_pad_binds_set(path.c_str(), "03ab", 6, 1, 0, 0);  // a <- south
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  EXPECT_EQ(Label(kSnesPadSpec, "03ab", 6), "a");
}

TEST(PadStoreTable, OnlyFourSpecsFindAStore) {
  TempDir dir;
  string path = dir.Path("input.ini");
  static const char* const kKeys[] = {"fire"};
  static const char* const kSources[] = {"a"};
  static const LumPadSpec kFourth = {kKeys, kSources, 1, 0, 5, 0, "", nullptr, 0};
  static const LumPadSpec kFifth = {kKeys, kSources, 1, 0, 5, 0, "", nullptr, 0};
  lum_psx_pad_binds_init(dir.Path("psx.ini").c_str());
  lum_snes_pad_binds_init(dir.Path("snes.ini").c_str());
  lum_n64_pad_binds_init(dir.Path("n64.ini").c_str());
  lum_pad_binds_init(&kFourth, path.c_str());
  EXPECT_NE(lum_pad_binds_store(&kFourth), nullptr);
  ::testing::internal::CaptureStderr();
  lum_pad_binds_init(&kFifth, path.c_str());
  string err = ::testing::internal::GetCapturedStderr();
  char said[128];
  snprintf(said, sizeof said, "[pad_binds] no free store for spec %p \xe2\x80\x94 raise LUM_PAD_MAX_STORES\n",
           (const void*)&kFifth);
  EXPECT_EQ(err, said);
  EXPECT_EQ(lum_pad_binds_store(&kFifth), nullptr);
  char out[16];
  lum_pad_binds_label(&kFifth, path.c_str(), "g", 0, out, sizeof out);
  EXPECT_STREQ(out, "(unbound)");
  EXPECT_EQ(lum_pad_binds_deadzone(&kFifth, path.c_str(), "g"), 5);
}

TEST(PadStoreHelpers, SiblingPathsUiIndicesAndLegacyNames) {
  const struct {
    const char* path;
    const char* name;
    const char* want;
  } cases[] = {{"dir/sub/input.cfg", "input.ini", "dir/sub/input.ini"}, {"a\\b/c\\input.cfg", "x", "a\\b/c\\x"},
               {"input.cfg", "input.ini", "input.ini"},                {nullptr, "input.ini", "input.ini"},
               {"dir/input.cfg", "", ""}};
  for (const auto& c : cases) {
    char out[64] = "junk";
    lum_pad_binds_sibling_path(c.path, c.name, out, sizeof out);
    EXPECT_STREQ(out, c.want) << (c.path ? c.path : "(null)");
  }
  char cut[8];
  lum_pad_binds_sibling_path("folder/x", "input.ini", cut, sizeof cut);
  EXPECT_STREQ(cut, "folder/");
  char n64[64];
  lum_n64_pad_binds_path("runner/input.cfg", n64, sizeof n64);
  EXPECT_STREQ(n64, "runner/input.ini");

  EXPECT_EQ(lum_snes_pad_binds_index_from_ui(4), 6);
  EXPECT_EQ(lum_snes_pad_binds_index_from_ui(11), 4);
  EXPECT_EQ(lum_snes_pad_binds_index_from_ui(12), -1);
  EXPECT_STREQ(lum_snes_pad_binds_legacy_token("Lb"), "leftshoulder");
  EXPECT_STREQ(lum_snes_pad_binds_legacy_token("DPADLEFT"), "dpleft");
  EXPECT_STREQ(lum_snes_pad_binds_legacy_token("R2"), "righttrigger");
  EXPECT_EQ(lum_snes_pad_binds_legacy_token("Paddle"), nullptr);
  EXPECT_EQ(lum_snes_pad_binds_legacy_token(""), nullptr);
  EXPECT_EQ(lum_snes_pad_binds_legacy_token(string(24, 'a').c_str()), nullptr);
}
