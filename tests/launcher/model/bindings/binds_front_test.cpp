// The binding front over the SNES-family stores: key and pad captures, the
// hotkeys of [KeyMap], the [GamepadMap] pad order and the pad profiles.
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keycode.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/bindings/launcher_binds_snes.h"
#include "launcher/model/bindings/launcher_binds_store.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/model/binding_files/lumbra_keybinds.h"
#include "launcher/model/launcher_ini.h"
#include "tests/launcher/model/model_fixture.h"
#include "platform/fs.h"

using std::string;

namespace {

class BindsTest : public ModelTest {
 protected:
  // A model of the console `label` with its stores loaded; stdout of the
  // keyboard store is swallowed.
  void Load(const char* label = "SUPER NINTENDO") {
    desc.system_label = label;
    Init(&desc);
    lumbra_keybinds_reset_player(1);
    lumbra_keybinds_reset_player(2);
    ::testing::internal::CaptureStdout();
    launcher_binds_load(model.get(), "config.ini", nullptr);
    ::testing::internal::GetCapturedStdout();
  }
  LauncherModel* m() { return model.get(); }
  const char* key_label(int player, int input) { return model->labels.key[player - 1][input]; }
  const char* pad_label(int player, int input) { return model->labels.pad[player - 1][input]; }
  // Runs `fn` with the keyboard store's messages swallowed.
  template <typename Fn>
  void Quiet(Fn fn) {
    ::testing::internal::CaptureStdout();
    fn();
    ::testing::internal::GetCapturedStdout();
  }
  string Order(int player_index) {
    SnesPadOrder order;
    snes_gamepad_read_config_order(player_index, &order);
    string text;
    for (int i = 0; i < kSnesPadOrderCount; i++) text += string(i ? "," : "") + order.name[i];
    return text;
  }
};

const char* const kDefaultOrder = "DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb";

}  // namespace

TEST_F(BindsTest, FamiliesFollowTheProfile) {
  const struct {
    const char* label;
    LauncherBindFamily family;
    const LauncherBindStore* store;
  } cases[] = {{"SUPER NINTENDO", kBindFamilySnes, &kSnesFamilyBindStore},
               {"GAME BOY ADVANCE", kBindFamilyGba, &kSnesFamilyBindStore},
               {"NINTENDO DS", kBindFamilyOther, &kSnesFamilyBindStore},
               {"PLAYSTATION", kBindFamilyPsx, &kPsxBindStore},
               {"NINTENDO 64", kBindFamilyN64, &kN64BindStore},
               {"NINTENDO", kBindFamilyNes, &kNesBindStore},
               {"SEGA GENESIS", kBindFamilyGenesis, &kGenesisBindStore},
               {"GAME BOY", kBindFamilyGb, &kGbBindStore},
               {"GAME BOY COLOR", kBindFamilyGb, &kGbBindStore}};
  for (const auto& c : cases) {
    desc.system_label = c.label;
    Init(&desc);
    EXPECT_EQ(launcher_binds_family(m()), c.family) << c.label;
    EXPECT_EQ(launcher_binds_store(c.family), c.store) << c.label;
  }
  EXPECT_EQ(launcher_binds_store(kBindFamilyCount), nullptr);
  model->profile = nullptr;  // no profile: the SNES keyboard store without pads
  EXPECT_EQ(launcher_binds_family(m()), kBindFamilyOther);
  EXPECT_EQ(launcher_binds_family(nullptr), kBindFamilyOther);
}

TEST_F(BindsTest, LoadFillsKeyPadAndHotkeyLabels) {
  Load();
  const char* keys[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "C", "V", "Return", "Right Shift"};
  const char* pads[12] = {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B", "A",
                          "Y",        "X",          "L1",         "R1",          "Start", "Back"};
  for (int i = 0; i < 12; i++) {
    EXPECT_STREQ(key_label(1, i), keys[i]) << i;
    EXPECT_STREQ(key_label(2, i), keys[i]) << i;
    EXPECT_STREQ(pad_label(1, i), pads[i]) << i;
  }
  const char* hotkeys[18] = {"Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab", "",   "",   "Keypad +", "Keypad -",
                             "F",          "R",      "",        "",   "",    "F8", "F7", "Ctrl+L",   "F9"};
  for (int i = 0; i < 18; i++) EXPECT_STREQ(m()->labels.hotkey[i], hotkeys[i]) << i;
  EXPECT_TRUE(std::filesystem::exists(dir.Path("keybinds.ini")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("config.ini")));  // reading never creates it
}

TEST_F(BindsTest, HotkeyLabelsComeFromKeyMap) {
  dir.Write("config.ini",
            "[keymap]\n"
            "pause = none\n"
            "Reset = Shift+P # old habit\n"
            "  Turbo\t=\n"
            "Rewind = (UNBOUND)\n"
            "SaveStateMenu = Ctrl+A_Long_Key_Name_That_Goes_On_And_On\n"
            "# Fullscreen = F11\n"
            "[Sound]\n"
            "FPS = x\n"
            "DisplayPerf = F2\n");
  Load();
  EXPECT_STREQ(m()->labels.hotkey[2], "(unbound)");
  EXPECT_STREQ(m()->labels.hotkey[1], "Shift+P");
  EXPECT_STREQ(m()->labels.hotkey[4], "(unbound)");
  EXPECT_STREQ(m()->labels.hotkey[14], "(unbound)");
  EXPECT_STREQ(m()->labels.hotkey[15], "Ctrl+A_Long_Key_Name_That_Goes_");  // 31 characters
  EXPECT_STREQ(m()->labels.hotkey[0], "Alt+Return");
  EXPECT_STREQ(m()->labels.hotkey[9], "F");  // outside [KeyMap]
}

TEST_F(BindsTest, SetHotkeyWritesKeyMapWithCtrlBeforeShift) {
  dir.Write("config.ini", "[KeyMap]\nReset = Ctrl+R\n\n[Sound]\nVolume = 100\n");
  Load();
  launcher_binds_set_hotkey(m(), 1, SDLK_F5, SDL_KMOD_LSHIFT | SDL_KMOD_RCTRL);
  EXPECT_STREQ(m()->labels.hotkey[1], "Ctrl+Shift+F5");
  launcher_binds_set_hotkey(m(), 2, 0, SDL_KMOD_CTRL);
  EXPECT_STREQ(m()->labels.hotkey[2], "(unbound)");
  launcher_binds_set_hotkey(m(), 3, 0x40000FFF, SDL_KMOD_ALT);  // a key SDL has no name for
  EXPECT_STREQ(m()->labels.hotkey[3], "(unbound)");
  launcher_binds_set_hotkey(nullptr, 16, SDLK_L, SDL_KMOD_CTRL | SDL_KMOD_ALT);  // no model: the file only
  launcher_binds_set_hotkey(m(), 18, SDLK_A, 0);                                 // no such hotkey
  EXPECT_EQ(dir.Read("config.ini"),
            "[KeyMap]\nReset = Ctrl+Shift+F5\nPause = None\nPauseDimmed = None\nOpenLauncher = Ctrl+Alt+L\n\n"
            "[Sound]\nVolume = 100\n");
}

TEST_F(BindsTest, KeyCaptureGoesToTheMappedKeybindsRow) {
  Load();
  Quiet([&] { launcher_binds_set_button(m(), 1, 4, 44); });  // page input "a" -> row a
  EXPECT_EQ(lumbra_keybinds_get_button(1, kLumbraRowA), 44);
  EXPECT_STREQ(key_label(1, 4), "Space");
  EXPECT_NE(dir.Read("keybinds.ini").find("[player1]\na       = Space\n"), string::npos);
  Quiet([&] { launcher_binds_set_button(m(), 2, 11, 0); });  // page input "select", cleared
  EXPECT_EQ(lumbra_keybinds_get_button(2, kLumbraRowSelect), 0);
  EXPECT_STREQ(key_label(2, 11), "(unbound)");
  string before = dir.Read("keybinds.ini");
  launcher_binds_set_button(m(), 3, 0, 44);   // a third player has no keys here
  launcher_binds_set_button(m(), 1, 12, 44);  // past the 12 inputs
  launcher_binds_set_button(m(), 0, 0, 44);
  EXPECT_EQ(dir.Read("keybinds.ini"), before);
  EXPECT_STREQ(scancode_label(514), "Mouse2");
  EXPECT_STREQ(scancode_label(518), "(unbound)");

  Quiet([&] { launcher_binds_reset_player(m(), 1); });
  EXPECT_EQ(lumbra_keybinds_get_button(1, kLumbraRowA), 27);
  EXPECT_STREQ(key_label(1, 4), "X");
  EXPECT_EQ(lumbra_keybinds_get_button(2, kLumbraRowSelect), 0);  // player 2 untouched
}

TEST_F(BindsTest, GbaUsesItsOwnRowTable) {
  Load("GAME BOY ADVANCE");
  Quiet([&] { launcher_binds_set_button(m(), 1, 6, 20); });  // page input "l" -> row l
  EXPECT_EQ(lumbra_keybinds_get_button(1, kLumbraRowL), 20);
  EXPECT_EQ(lumbra_keybinds_get_button(1, kLumbraRowX), 22);
  EXPECT_STREQ(key_label(1, 6), "Q");
  EXPECT_STREQ(key_label(1, 8), "Return");  // page input "start"
  string before = dir.Read("keybinds.ini");
  launcher_binds_set_button(m(), 1, 10, 20);
  launcher_binds_set_button(m(), 1, 11, 20);
  EXPECT_EQ(dir.Read("keybinds.ini"), before);
  launcher_binds_set_pad_button(m(), 1, 0, 1, 0, 0);  // no pad store
  EXPECT_FALSE(std::filesystem::exists(dir.Path("config.ini")));
}

// Each console's captures reach its own file and no other: the key of the
// first input, the file's line for it, the label, and every file in the
// working folder afterwards.
TEST_F(BindsTest, EachProfileReachesItsOwnStore) {
  const struct {
    const char* label;
    const char* file;
    const char* line;    // what a capture of F1 for player 1's first input writes
    const char* files;   // the working folder afterwards
  } cases[] = {
      {"SUPER NINTENDO", "keybinds.ini", "\nup      = F1\n", "keybinds.ini"},
      {"GAME BOY ADVANCE", "keybinds.ini", "\nup      = F1\n", "keybinds.ini"},
      {"PLAYSTATION", "keybinds.ini", "\nup        = F1\n", "input.ini keybinds.ini"},
      {"NINTENDO 64", "input.cfg", "\nkb.A.0=key:58\n", "input.cfg input.ini"},
      {"NINTENDO", "keybinds.ini", "\nup = F1\n", "keybinds.ini"},
      {"SEGA GENESIS", "settings.ini", "\nkey.Up = 58\n", "settings.ini"},
      {"GAME BOY", "runtime_prefs.ini", "keyboard.up.0=key:58\n", "runtime_prefs.ini"},
      {"GAME BOY COLOR", "runtime_prefs.ini", "keyboard.up.0=key:58\n", "runtime_prefs.ini"},
  };
  for (const auto& c : cases) {
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
      if (e.path().filename() != "bin") std::filesystem::remove(e.path());
    Load(c.label);
    Quiet([&] { launcher_binds_set_button(m(), 1, 0, SDL_SCANCODE_F1); });
    EXPECT_NE(dir.Read(c.file).find(c.line), string::npos) << c.label << "\n" << dir.Read(c.file);
    EXPECT_STREQ(key_label(1, 0), "F1") << c.label;
    std::set<string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.insert(e.path().filename().string());
    string listed;
    for (const string& n : names)
      if (n != "bin") listed += (listed.empty() ? "" : " ") + n;
    EXPECT_EQ(listed, c.files) << c.label;
  }
}

// Given a keyboard file in a folder, the consoles with a pad file keep it
// beside that file: the pad store, its labels and its known pads all use the
// folder's input.ini.
TEST_F(BindsTest, APadFileLivesBesideAKeybindsPathInAFolder) {
  const struct {
    const char* label;
    const char* keybinds;
  } cases[] = {{"PLAYSTATION", "cfg/keybinds.ini"}, {"NINTENDO 64", "cfg/input.cfg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(dir.Path("cfg"));
    std::filesystem::remove(dir.Path("input.ini"));
    std::filesystem::create_directory(dir.Path("cfg"));
    dir.Write("cfg/input.ini", "[mapping.0f0f]\nname_custom = 0\n");
    desc.system_label = c.label;
    Init(&desc);
    launcher_binds_load(m(), "config.ini", c.keybinds);
    launcher_model_set_source(m(), 0, kLauncherSourceGamepad, 1, "Pad", "0f0f");
    launcher_binds_set_pad_button(m(), 1, 0, 1, SDL_GAMEPAD_BUTTON_NORTH, 0);
    EXPECT_STREQ(pad_label(1, 0), "y");
    EXPECT_NE(dir.Read("cfg/input.ini").find("[mapping.0f0f]"), string::npos);
    EXPECT_NE(dir.Read("cfg/input.ini").find("= y\n"), string::npos) << dir.Read("cfg/input.ini");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("input.ini")));
  }
  launcher_binds_load(nullptr, nullptr, nullptr);
}

// A write that fails (here the rename over the old file) leaves every file of
// every store as it was, with no temporary file behind.
TEST_F(BindsTest, AFailedWriteLeavesEveryStoresFileWhole) {
  for (const char* label : {"SUPER NINTENDO", "PLAYSTATION", "NINTENDO 64", "NINTENDO", "SEGA GENESIS", "GAME BOY"}) {
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
      if (e.path().filename() != "bin") std::filesystem::remove(e.path());
    dir.Write("input.cfg", "kb.A.0=key:4\n");
    dir.Write("settings.ini", "[input.p1]\n");
    dir.Write("runtime_prefs.ini", "volume=1\n");
    Load(label);
    launcher_model_set_source(m(), 0, kLauncherSourceGamepad, 1, "Pad", "0f0f");
    std::map<string, string> before;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
      if (e.is_regular_file()) before[e.path().filename().string()] = dir.Read(e.path().filename().string());
    platform_fs_set_fault_hook([](const char* op, const char*) { return string(op) == "rename"; });
    Quiet([&] {
      launcher_binds_set_button(m(), 1, 0, SDL_SCANCODE_F1);
      launcher_binds_set_pad_button(m(), 1, 0, 1, 2, 0);
      launcher_binds_set_camera(m(), 0, SDL_SCANCODE_F1);
      launcher_binds_set_zapper(0, 0);
    });
    platform_fs_set_fault_hook(nullptr);
    std::map<string, string> after;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
      if (e.is_regular_file()) after[e.path().filename().string()] = dir.Read(e.path().filename().string());
    EXPECT_EQ(after, before) << label;
  }
}

TEST_F(BindsTest, NesBindingsInTheModelTakeTheZapperFlagsFromTheSettings) {
  desc.binds_in_model = 1;
  settings.zapper_mouse = 0;
  settings.zapper_crosshair = -1;
  desc.system_label = "NINTENDO";
  Init(&desc, nullptr, &settings);
  launcher_binds_load(m(), "config.ini", nullptr);
  EXPECT_TRUE(m()->info.zapper_mouse);
  EXPECT_FALSE(m()->info.zapper_crosshair);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("keybinds.ini")));
}

TEST_F(BindsTest, PadOrderReadsDefaultsAndWhatConfigGives) {
  Load();
  EXPECT_EQ(Order(0), kDefaultOrder);
  // A later line of the key wins, as in the host, and starts from the
  // default order again.
  dir.Write("config.ini",
            "[GamepadMap]\n"
            "# Controls = A, A, A\n"
            "Controls = A, B, X, Y, Lb\n"
            "ControlsP2 = X, Y\n"
            "Controls =   DpadLeft ,\tDpadRight, DpadUp,DpadDown  # only four\r\n"
            "[gamepadmap\n"
            "ControlsP2 = Lb, Rb, A, B, X, Y, Start, Back, L2, R2, L3, R3, Guide\n");
  EXPECT_EQ(Order(0), "DpadLeft,DpadRight,DpadUp,DpadDown,Back,Start,B,A,Y,X,Lb,Rb");
  // "[gamepadmap" lacks its ']': the host reads no section there, nor does the launcher.
  EXPECT_EQ(Order(1), "X,Y,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb");
  SnesPadOrder controls;
  snes_gamepad_read_controls(0, &controls);
  EXPECT_STREQ(controls.name[0], "DpadLeft");
  EXPECT_STREQ(controls.name[4], "B");      // page "a" is order position 6
  EXPECT_STREQ(controls.name[11], "Back");  // page "select" is order position 4
  launcher_binds_refresh(m());
  EXPECT_STREQ(pad_label(1, 0), "D-Pad Left");

  const struct {
    const char* name;
    const char* label;
  } labels[] = {{"dpadup", "D-Pad Up"}, {"LB", "L1"}, {"L1", "L1"}, {"rb", "R1"}, {"Guide", "Guide"},
                {"", "(unbound)"},      {"A", "A"},   {"Paddle1", "Paddle1"}};
  for (const auto& l : labels) EXPECT_STREQ(snes_gamepad_label(l.name), l.label) << l.name;
}

TEST_F(BindsTest, PadCaptureRewritesOnePositionOfTheOrder) {
  Load();
  launcher_binds_set_pad_button(m(), 1, 4, 1, 0, 0);  // page "a" <- south button
  EXPECT_EQ(Order(0), "DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,A,A,Y,X,Lb,Rb");
  EXPECT_STREQ(pad_label(1, 4), "A");
  launcher_binds_set_pad_button(m(), 2, 8, 2, 4, 1);  // page "l" <- left trigger
  EXPECT_STREQ(pad_label(2, 8), "L2");
  launcher_binds_set_pad_button(m(), 2, 9, 1, 10, 0);  // page "r" <- right shoulder
  EXPECT_STREQ(pad_label(2, 9), "R1");
  launcher_binds_set_pad_button(m(), 2, 10, 0, 0, 0);  // page "start" cleared
  EXPECT_STREQ(pad_label(2, 10), "(unbound)");
  EXPECT_EQ(dir.Read("config.ini"),
            "[GamepadMap]\n"
            "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, A, Y, X, Lb, Rb\n"
            "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, , B, A, Y, X, L2, Rb\n");
  string before = dir.Read("config.ini");
  launcher_binds_set_pad_button(m(), 1, 0, 2, 3, 1);   // right stick vertical: not a SNES button
  launcher_binds_set_pad_button(m(), 1, 0, 2, 5, -1);  // a trigger's negative side
  launcher_binds_set_pad_button(m(), 1, 0, 1, 15, 0);  // past SDL's 15 named buttons
  launcher_binds_set_pad_button(m(), 3, 0, 1, 0, 0);   // a third player
  launcher_binds_set_pad_button(m(), 1, 12, 1, 0, 0);  // past the 12 inputs
  EXPECT_EQ(dir.Read("config.ini"), before);

  Quiet([&] { launcher_binds_reset_player(m(), 2); });
  EXPECT_EQ(Order(1), kDefaultOrder);
  EXPECT_STREQ(pad_label(2, 8), "L1");
}

// A file the player made read-only by its mode (root could write it) is kept
// through a capture or a reset: the same file, inode and bytes; the labels
// show what the file holds, and the refusal is recorded for the launcher to
// tell as it closes.
TEST_F(BindsTest, AReadOnlyFileIsKeptAndTheLabelShowsWhatItHolds) {
  const struct Case {
    const char* what;
    const char* file;  // made read-only
    void (*act)(LauncherModel*);
    int player, input;
    bool pad;           // the pad label, else the key label
    const char* label;  // as the file has it
  } cases[] = {
      {"a key capture", "keybinds.ini", [](LauncherModel* m) { launcher_binds_set_button(m, 1, 4, SDL_SCANCODE_Q); },
       1, 4, false, "W"},
      {"a key reset", "keybinds.ini", [](LauncherModel* m) { launcher_binds_reset_player(m, 1); }, 1, 4, false, "W"},
      {"a pad capture", "config.ini", [](LauncherModel* m) { launcher_binds_set_pad_button(m, 1, 0, 1, 0, 0); }, 1,
       0, true, "D-Pad Down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("keybinds.ini", "[player1]\na = W\n");
    dir.Write("config.ini", "[GamepadMap]\nControls = DpadDown\n");
    Load();
    const string path = dir.Path(c.file);
    const string before = dir.Read(c.file);
    chmod(path.c_str(), 0444);
    struct stat old_file {};
    ASSERT_EQ(stat(path.c_str(), &old_file), 0);
    launcher_ini_forget_write_problem();
    Quiet([&] { c.act(m()); });
    struct stat now {};
    ASSERT_EQ(stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, old_file.st_ino);
    EXPECT_EQ(dir.Read(c.file), before);
    EXPECT_STREQ(c.pad ? pad_label(c.player, c.input) : key_label(c.player, c.input), c.label);
    EXPECT_EQ(string(launcher_ini_write_problem()), string(c.file) + ": the file is read-only");
    // The model says so at once, for the page; a second refusal of the same
    // file is said again.
    EXPECT_EQ(string(m()->binding_not_kept), string(c.file) + ": the file is read-only");
    m()->binding_not_kept[0] = 0;
    Quiet([&] { c.act(m()); });
    EXPECT_EQ(string(m()->binding_not_kept), string(c.file) + ": the file is read-only");
    // What is in memory is what the file holds: a later save writes no refused key.
    chmod(path.c_str(), 0644);
    if (!c.pad) EXPECT_EQ(lumbra_keybinds_get_button(1, kLumbraRowA), SDL_SCANCODE_W);
    // A change the file takes clears it.
    Quiet([&] { c.act(m()); });
    EXPECT_STREQ(m()->binding_not_kept, "");
    launcher_ini_forget_write_problem();
  }
}

TEST_F(BindsTest, PadProfilesAreAppliedSavedRenamedAndDeleted) {
  dir.Write("config.ini",
            "[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n\n"
            "[Controller.03aa]\n"
            "; a comment\n"
            "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, B, X, Y, L2, R2\n"
            "Deadzone = 140\n"
            "Name =  Arcade Stick  \n");
  settings.source[0] = kLauncherSourceGamepad;
  settings.source[1] = kLauncherSourceGamepad;
  desc.system_label = "SUPER NINTENDO";
  Init(&desc, nullptr, &settings);
  Quiet([&] { launcher_binds_load(m(), "config.ini", nullptr); });

  // Two pads of one model share a GUID; the first frame gives one to each player.
  LauncherPadInfo pads[3] = {TestPad(7, "No GUID", ""), TestPad(9, "Pad A", "03aa"), TestPad(11, "Pad B", "03aa")};
  launcher_binds_hydrate_snes_pad_names(m(), pads, 3);
  EXPECT_STREQ(m()->settings.pad_guid[0], "03aa");
  EXPECT_EQ(m()->pads.pad_id[0], 9);
  EXPECT_EQ(m()->settings.pad_index[0], 10);
  EXPECT_EQ(m()->pads.pad_id[1], 11);
  EXPECT_STREQ(m()->pads.pad_name[0], "Arcade Stick");  // the profile's name wins over the pad's
  EXPECT_EQ(m()->settings.deadzone[0], 100);
  EXPECT_EQ(Order(0), "DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,A,B,X,Y,L2,R2");
  EXPECT_EQ(Order(1), "DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,A,B,X,Y,L2,R2");
  EXPECT_STREQ(pad_label(1, 8), "L2");
  EXPECT_EQ(launcher_binds_snes_profile_exists(m(), 1), 1);

  // A pad without a profile: no name in the file, so the connected pad names it.
  launcher_model_set_source(m(), 1, kLauncherSourceGamepad, 0, nullptr, "05bb");
  LauncherPadInfo other[1] = {TestPad(12, "Fight Pad", "05bb")};
  launcher_binds_hydrate_snes_pad_names(m(), other, 1);
  EXPECT_STREQ(m()->pads.pad_name[1], "Fight Pad");
  EXPECT_EQ(m()->pads.pad_id[1], 12);
  EXPECT_EQ(launcher_binds_snes_profile_exists(m(), 2), 0);

  m()->settings.deadzone[1] = -5;
  launcher_binds_set_pad_button(m(), 2, 4, 1, 1, 0);
  launcher_binds_save_snes_gamepad(m(), 2);
  EXPECT_EQ(launcher_binds_snes_profile_exists(m(), 2), 1);
  char value[128];
  ASSERT_TRUE(snes_profile_get("05BB", "controls", value, sizeof value));  // any case
  EXPECT_STREQ(value, "DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, B, X, Y, L2, R2");
  ASSERT_TRUE(snes_profile_get("05bb", "Deadzone", value, sizeof value));
  EXPECT_STREQ(value, "0");
  ASSERT_TRUE(snes_profile_get("05bb", "Name", value, sizeof value));
  EXPECT_STREQ(value, "Fight Pad");

  launcher_binds_rename_snes_gamepad(m(), 2, "Couch Pad");
  EXPECT_STREQ(m()->pads.pad_name[1], "Couch Pad");
  ASSERT_TRUE(snes_profile_get("05bb", "NameCustom", value, sizeof value));
  EXPECT_STREQ(value, "1");
  launcher_binds_rename_snes_gamepad(m(), 2, "");  // an empty name changes nothing
  ASSERT_TRUE(snes_profile_get("05bb", "Name", value, sizeof value));
  EXPECT_STREQ(value, "Couch Pad");

  launcher_binds_delete_snes_gamepad(m(), 2);
  EXPECT_EQ(launcher_binds_snes_profile_exists(m(), 2), 0);
  EXPECT_FALSE(snes_profile_get("05bb", "Deadzone", value, sizeof value));
  ASSERT_TRUE(snes_profile_get("05bb", "NameCustom", value, sizeof value));
  EXPECT_STREQ(value, "0");
  EXPECT_NE(dir.Read("config.ini").find("[Controller.05bb]\nControls = \nDeadzone = \nName = \nNameCustom = 0\n"),
            string::npos);

  // Applying a profile with no Deadzone gives 10.
  launcher_binds_apply_snes_pad_profile(m(), 2);
  EXPECT_EQ(m()->settings.deadzone[1], 10);
}

TEST_F(BindsTest, ANameCannotForgeALineOrASection) {
  dir.Write("config.ini", "[KeyMap]\nPause = Shift+P\n");
  settings.source[0] = kLauncherSourceGamepad;
  desc.system_label = "SUPER NINTENDO";
  Init(&desc, nullptr, &settings);
  Quiet([&] { launcher_binds_load(m(), "config.ini", nullptr); });
  LauncherPadInfo pads[1] = {TestPad(3, "Evil\n[KeyMap]\nPause = x", "0c0c")};
  launcher_binds_hydrate_snes_pad_names(m(), pads, 1);
  launcher_binds_save_snes_gamepad(m(), 1);
  launcher_binds_rename_snes_gamepad(m(), 1, "\n[KeyMap]\nPause = x");
  string text = dir.Read("config.ini");
  EXPECT_EQ(text.find("\n[KeyMap]\nPause = x"), string::npos);
  EXPECT_NE(text.find("\nName = [KeyMap]Pause = x\n"), string::npos);

  Quiet([&] { launcher_binds_load(m(), "config.ini", nullptr); });
  EXPECT_STREQ(m()->labels.hotkey[2], "Shift+P");
  char name[64];
  ASSERT_TRUE(snes_profile_get("0c0c", "Name", name, sizeof name));
  EXPECT_STREQ(name, "[KeyMap]Pause = x");
}
