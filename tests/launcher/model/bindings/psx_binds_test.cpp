// The PlayStation bindings: the keyboard store's keybinds.ini (primary and
// alternate keys) and, through the binding front, the pads of input.ini.
#include <SDL3/SDL_scancode.h>


#include <filesystem>
#include <string>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/bindings/launcher_binds_psx.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/model/binding_files/lum_pad_binds.h"
#include "launcher/model/binding_files/lum_psx_binds.h"
#include "tests/launcher/model/model_fixture.h"
#include "store_fixture.h"

using std::string;

namespace {

constexpr char kPath[] = "keybinds.ini";

class PsxKeyStore : public StoreFileTest<kPath, lum_psx_binds_init> {
 protected:
  int32_t Get(int player, int input, int slot = 0) { return lum_psx_binds_get_slot(kPath, player, input, slot); }
};

}  // namespace

TEST_F(PsxKeyStore, WritesTheDefaultFileAndEveryChangeWhole) {
  lum_psx_binds_init(kPath);
  ExpectGolden(dir.Read(kPath), "psx_keybinds_default.ini");

  lum_psx_binds_set_slot(kPath, 0, kLumPsxCross, 1, 513);  // alternate: mouse button 1
  lum_psx_binds_set(kPath, 0, kLumPsxCircle, 0);
  lum_psx_binds_set(kPath, 2, kLumPsxRsUp, SDL_SCANCODE_KP_8);
  lum_psx_binds_set_slot(kPath, 4, kLumPsxStart, 1, SDL_SCANCODE_SPACE);
  ExpectGolden(dir.Read(kPath), "psx_keybinds_changed.ini");

  string written = dir.Read(kPath);
  lum_psx_binds_init(kPath);  // reads back the same, and leaves the file alone
  EXPECT_EQ(Get(0, kLumPsxCross), SDL_SCANCODE_X);
  EXPECT_EQ(Get(0, kLumPsxCross, 1), 513);
  EXPECT_EQ(Get(0, kLumPsxCircle), 0);
  EXPECT_EQ(Get(2, kLumPsxRsUp), SDL_SCANCODE_KP_8);
  EXPECT_EQ(Get(4, kLumPsxStart, 1), SDL_SCANCODE_SPACE);
  EXPECT_EQ(dir.Read(kPath), written);
}

TEST_F(PsxKeyStore, ReaderAliasesAndLimits) {
  const struct {
    const char* value;
    int32_t primary, alternate;
  } cases[] = {
      {"Q", SDL_SCANCODE_Q, 0},          {"Enter", SDL_SCANCODE_RETURN, 0},   {"lalt", SDL_SCANCODE_LALT, 0},
      {"RALT", SDL_SCANCODE_RALT, 0},    {"rshift", SDL_SCANCODE_RSHIFT, 0},  {"Keypad 8", SDL_SCANCODE_KP_8, 0},
      {"Mouse1", 513, 0},                {"mouse5", 517, 0},                  {"Mouse6", 0, 0},
      {"LMB", 513, 0},                   {"mmb", 514, 0},                     {"rmb", 515, 0},
      {"None", 0, 0},                    {"", 0, 0},                          {"NoSuchKey", 0, 0},
      {"Q, Mouse2", SDL_SCANCODE_Q, 514}, {"  Q ,\tE  ", SDL_SCANCODE_Q, SDL_SCANCODE_E},
      {", E", 0, SDL_SCANCODE_E},        {"Q,", SDL_SCANCODE_Q, 0},           {"Q, E, R", SDL_SCANCODE_Q, 0},
  };
  for (const auto& c : cases) {
    Load(string("[player1]\ncross = ") + c.value + "\n");
    EXPECT_EQ(Get(0, kLumPsxCross), c.primary) << c.value;
    EXPECT_EQ(Get(0, kLumPsxCross, 1), c.alternate) << c.value;
    EXPECT_EQ(Get(0, kLumPsxUp), SDL_SCANCODE_UP) << c.value;  // what the file does not name keeps its default
  }
  // Players are "player1".."player5" exactly; keys are matched in any case.
  Load("[player0]\ncross = A\n[player6]\ncross = A\n[Player2]\ncross = A\n[player3x]\ncross = A\n"
       "[player 4]\ncross = A\n[player5]\nCROSS = B\nbogus = C\ncross\n# cross = D\n; cross = D\n");
  for (int p = 0; p < 4; p++) EXPECT_EQ(Get(p, kLumPsxCross), SDL_SCANCODE_X) << p;
  EXPECT_EQ(Get(4, kLumPsxCross), SDL_SCANCODE_B);
  // A later line without a comma clears the alternate an earlier one gave.
  Load("[player1]\ncross = X, Mouse1\ncross = Z\n");
  EXPECT_EQ(Get(0, kLumPsxCross), SDL_SCANCODE_Z);
  EXPECT_EQ(Get(0, kLumPsxCross, 1), 0);
  // Out of range.
  EXPECT_EQ(Get(5, 0), 0);
  EXPECT_EQ(Get(0, 24), 0);
  EXPECT_EQ(Get(-1, 0), 0);
  EXPECT_EQ(psx_kb_name_to_scancode(nullptr), 0);
}

TEST_F(PsxKeyStore, AFileWithoutPlayStationKeysIsReplaced) {
  const string snes = "[player1]\na = Q\nup = W\nl2 = T\n";
  Load(snes);  // a SNES-family keybinds.ini under the same name
  EXPECT_EQ(Get(0, kLumPsxUp), SDL_SCANCODE_UP);
  ExpectGolden(dir.Read(kPath), "psx_keybinds_default.ini");
  Load("");
  ExpectGolden(dir.Read(kPath), "psx_keybinds_default.ini");

  // A PlayStation file: read as it stands and left alone; a player whose keys
  // are all "None" gets the default primaries back.
  string text = "[player3]\nrs_up = I\n[player2]\n";
  for (const char* key : {"up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1",
                          "r2", "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",
                          "rs_down", "rs_left", "rs_right"})
    text += string(key) + " = None, Mouse3\n";
  Load(text);
  EXPECT_EQ(Get(2, kLumPsxRsUp), SDL_SCANCODE_I);
  EXPECT_EQ(Get(2, kLumPsxCross), SDL_SCANCODE_X);
  EXPECT_EQ(Get(1, kLumPsxTriangle), SDL_SCANCODE_A);
  EXPECT_EQ(Get(1, kLumPsxTriangle, 1), 515);  // the alternates stay
  EXPECT_EQ(Get(1, kLumPsxRsUp), 0);
  EXPECT_EQ(dir.Read(kPath), text);
}

// A change rewrites the players' key lines and keeps every other line of a
// PlayStation file: comments, unknown keys and sections stay where they were.
TEST_F(PsxKeyStore, ASaveKeepsWhatTheUserWrote) {
  const string text =
      "# my layout\n"
      "[player1]\n"
      "; left hand on WASD\n"
      "cross = J\n"
      "turbo = Tab\n"
      "\n"
      "[hotkeys]\n"
      "screenshot = F12\n"
      "[player2]\n"
      "triangle = I\n";
  Load(text);
  lum_psx_binds_set(kPath, 0, kLumPsxCross, SDL_SCANCODE_K);
  string saved = Text();
  for (const char* kept : {"# my layout\n[player1]\n; left hand on WASD\ncross     = K\nturbo = Tab\n",
                           "\n[hotkeys]\nscreenshot = F12\n[player2]\ntriangle  = I\n"})
    EXPECT_NE(saved.find(kept), string::npos) << kept << "\n" << saved;

  lum_psx_binds_init(kPath);
  EXPECT_EQ(Get(0, kLumPsxCross), SDL_SCANCODE_K);
  EXPECT_EQ(Get(1, kLumPsxTriangle), SDL_SCANCODE_I);
  for (int p = 0; p < kLumPsxPlayers; p++) EXPECT_EQ(Get(p, kLumPsxSquare), SDL_SCANCODE_Z) << p;
  // Every player's inputs are in the file: players 3 to 5 in sections of their own.
  EXPECT_NE(saved.find("[player5]\n"), string::npos) << saved;
  lum_psx_binds_save(kPath);
  EXPECT_EQ(Text(), saved);
}

TEST_F(PsxKeyStore, APrimaryAndItsAlternateNeverHoldTheSameKey) {
  lum_psx_binds_init(kPath);
  lum_psx_binds_set_slot(kPath, 1, kLumPsxCircle, 1, SDL_SCANCODE_S);  // the primary's own key
  EXPECT_EQ(Get(1, kLumPsxCircle), 0);
  EXPECT_EQ(Get(1, kLumPsxCircle, 1), SDL_SCANCODE_S);
  lum_psx_binds_set_slot(kPath, 1, kLumPsxCircle, 0, SDL_SCANCODE_S);
  EXPECT_EQ(Get(1, kLumPsxCircle), SDL_SCANCODE_S);
  EXPECT_EQ(Get(1, kLumPsxCircle, 1), 0);
  lum_psx_binds_set_slot(kPath, 1, kLumPsxCircle, 1, 0);  // clearing never clears the other slot
  EXPECT_EQ(Get(1, kLumPsxCircle), SDL_SCANCODE_S);
  lum_psx_binds_set(kPath, 1, kLumPsxSquare, SDL_SCANCODE_S);  // another input may share it
  EXPECT_EQ(Get(1, kLumPsxCircle), SDL_SCANCODE_S);

  string before = dir.Read(kPath);
  lum_psx_binds_set(kPath, 5, 0, SDL_SCANCODE_S);
  lum_psx_binds_set(kPath, 0, 24, SDL_SCANCODE_S);
  lum_psx_binds_reset(kPath, 5);
  EXPECT_EQ(dir.Read(kPath), before);

  lum_psx_binds_set_slot(kPath, 1, kLumPsxL1, 1, SDL_SCANCODE_F1);
  lum_psx_binds_reset(kPath, 1);
  EXPECT_EQ(Get(1, kLumPsxSquare), SDL_SCANCODE_Z);
  EXPECT_EQ(Get(1, kLumPsxL1, 1), 0);
  ExpectGolden(dir.Read(kPath), "psx_keybinds_default.ini");
}

// --- the binding front on a PlayStation profile ---

namespace {

class PsxFront : public ModelTest {
 protected:
  void Load(int players = 4, int multitap = 1) {
    desc.system_label = "PLAYSTATION";
    desc.player_count = players;
    settings.multitap = multitap;
    Init(&desc, nullptr, &settings);
    launcher_binds_load(m(), "config.ini", nullptr);
  }
  LauncherModel* m() { return model.get(); }
  void Gamepad(int index, const char* guid, const char* name = nullptr, int id = 0) {
    launcher_model_set_source(m(), index, kLauncherSourceGamepad, id, name, guid);
  }
  string StoredName(const char* guid) {
    char name[64];
    lum_psx_pad_binds_name("input.ini", guid, name, sizeof name);
    return name;
  }
};

}  // namespace

TEST_F(PsxFront, KeysGoToTheirSlotAndPadsToThePlayersPad) {
  Load();
  EXPECT_STREQ(m()->labels.key[0][kLumPsxCross], "X");
  EXPECT_STREQ(m()->labels.alt_key[0][kLumPsxCross], "(unbound)");
  EXPECT_STREQ(m()->labels.pad[0][kLumPsxCross], "a");
  EXPECT_STREQ(m()->labels.key[5][kLumPsxCross], "(unbound)");  // players 6-8 have no keys
  EXPECT_TRUE(std::filesystem::exists(dir.Path("input.ini")));

  launcher_binds_set_button(m(), 1, kLumPsxCross, SDL_SCANCODE_SPACE);
  launcher_binds_set_button_slot(m(), 1, kLumPsxCross, 1, 514);
  EXPECT_STREQ(m()->labels.key[0][kLumPsxCross], "Space");
  EXPECT_STREQ(m()->labels.alt_key[0][kLumPsxCross], "Mouse2");
  EXPECT_NE(dir.Read("keybinds.ini").find("cross     = Space, Mouse2\n"), string::npos);
  string keys = dir.Read("keybinds.ini");
  launcher_binds_set_button(m(), 6, kLumPsxCross, SDL_SCANCODE_SPACE);
  launcher_binds_set_button_slot(m(), 1, 24, 0, SDL_SCANCODE_SPACE);
  launcher_binds_set_button_slot(m(), 1, 0, 2, SDL_SCANCODE_SPACE);
  EXPECT_EQ(dir.Read("keybinds.ini"), keys);
  EXPECT_STREQ(m()->labels.key[5][kLumPsxCross], "(unbound)");

  string pads = dir.Read("input.ini");
  launcher_binds_set_pad_button(m(), 1, kLumPsxTriangle, 1, 3, 0);  // no pad yet: nothing
  EXPECT_EQ(dir.Read("input.ini"), pads);
  Gamepad(0, "03aa", "DualShock 4", 7);
  launcher_binds_set_pad_button(m(), 1, kLumPsxTriangle, 1, 0, 0);   // south button
  launcher_binds_set_pad_button(m(), 1, kLumPsxRsUp, 2, 3, -1);      // right stick up
  EXPECT_STREQ(m()->labels.pad[0][kLumPsxTriangle], "a");
  EXPECT_STREQ(m()->labels.pad[0][kLumPsxRsUp], "righty-");
  EXPECT_EQ(StoredName("03aa"), "DualShock 4");
  string text = dir.Read("input.ini");
  EXPECT_NE(text.find("[mapping.03aa]\ndeadzone  = 10\nname_custom = 0\nup        = dpup\n"), string::npos);
  EXPECT_NE(text.find("triangle  = a\n"), string::npos);

  // A player with a pad resets the pad; one without resets the keys.
  launcher_binds_reset_player(m(), 1);
  EXPECT_STREQ(m()->labels.pad[0][kLumPsxTriangle], "y");
  EXPECT_STREQ(m()->labels.key[0][kLumPsxCross], "Space");
  launcher_binds_set_button(m(), 2, kLumPsxCross, SDL_SCANCODE_F2);
  launcher_binds_reset_player(m(), 2);
  EXPECT_STREQ(m()->labels.key[1][kLumPsxCross], "X");
}

TEST_F(PsxFront, EveryFramePadsAreAttachedAndNamed) {
  dir.Write("input.ini",
            "[gamepads]\n0aaa = Stored Pad\n0bbb = Gamepad\n"
            "[mapping.0ccc]\nname = Custom Stick\nname_custom = 1\n"
            "[mapping.0ddd]\n");
  settings.source[0] = settings.source[1] = settings.source[2] = kLauncherSourceGamepad;
  Load(3, 0);  // three players, no multitap: two are shown
  EXPECT_STREQ(m()->pads.pad_name[0], "");  // no GUID yet

  // No pad connected: known pads no other player holds, with no joystick.
  launcher_binds_sync_psx_pad_sources(m(), nullptr, 0);
  EXPECT_STREQ(m()->settings.pad_guid[0], "0aaa");
  EXPECT_STREQ(m()->pads.pad_name[0], "Stored Pad");
  EXPECT_STREQ(m()->settings.pad_guid[1], "0bbb");
  EXPECT_STREQ(m()->pads.pad_name[1], "Controller");  // "Gamepad" is no name: the known list's
  EXPECT_EQ(m()->pads.pad_id[1], 0);
  EXPECT_EQ(m()->settings.pad_index[1], 0);
  EXPECT_STREQ(m()->settings.pad_guid[2], "");  // not shown: left alone

  // Connected pads: a custom name stays; a pad's own name replaces the
  // display name and is remembered.
  Gamepad(0, "0ccc", "Whatever", 0);
  LauncherPadInfo pads[3] = {TestPad(4, "No GUID", ""), TestPad(5, "Cheap Pad", "0ccc"), TestPad(6, "Arcade Stick", "0bbb")};
  launcher_binds_sync_psx_pad_sources(m(), pads, 3);
  EXPECT_STREQ(m()->pads.pad_name[0], "Custom Stick");
  EXPECT_EQ(m()->pads.pad_id[0], 5);
  EXPECT_EQ(m()->settings.pad_index[0], 6);
  EXPECT_STREQ(m()->pads.pad_name[1], "Arcade Stick");
  EXPECT_EQ(StoredName("0bbb"), "Arcade Stick");
  EXPECT_EQ(StoredName("0ccc"), "Custom Stick");

  // A gamepad player without a pad takes the first connected pad with a GUID
  // that nobody holds.
  launcher_model_set_source(m(), 1, kLauncherSourceGamepad, 0, nullptr, "");
  LauncherPadInfo more[3] = {TestPad(5, "Cheap Pad", "0ccc"), TestPad(8, "No GUID", ""), TestPad(9, "Fresh", "0eee")};
  launcher_binds_sync_psx_pad_sources(m(), more, 3);
  EXPECT_STREQ(m()->settings.pad_guid[1], "0eee");
  EXPECT_EQ(m()->pads.pad_id[1], 9);

  // Hydrating fills only missing names.
  launcher_model_set_source(m(), 0, kLauncherSourceGamepad, 0, "Gamepad", "0aaa");
  launcher_binds_hydrate_psx_pad_names(m());
  EXPECT_STREQ(m()->pads.pad_name[0], "Stored Pad");
  EXPECT_STREQ(m()->pads.pad_name[1], "Fresh");
}

TEST_F(PsxFront, LaunchPreparationGivesEveryGamepadPlayerAPadAndSavesIt) {
  for (int i = 0; i < 4; i++) settings.source[i] = kLauncherSourceGamepad;
  settings.deadzone[2] = 140;
  settings.deadzone[3] = 25;
  Load(4);
  LauncherPadInfo pads[2] = {TestPad(3, "Pad One", "0111"), TestPad(4, "Gamepad", "0222")};
  launcher_binds_prepare_psx_launch(m(), pads, 2);
  EXPECT_STREQ(m()->settings.pad_guid[0], "0111");
  EXPECT_STREQ(m()->settings.pad_guid[1], "0222");
  EXPECT_STREQ(m()->settings.pad_guid[2], "0111");  // every pad held: the first one
  EXPECT_STREQ(m()->settings.pad_guid[3], "0111");
  EXPECT_STREQ(m()->pads.pad_name[1], "Gamepad");
  EXPECT_EQ(StoredName("0111"), "Pad One");
  EXPECT_EQ(StoredName("0222"), "Gamepad");  // the name the pad reports, whatever it is

  // A pad that reports "Gamepad" names the player's pad at launch over an
  // older display name, and its joystick id is taken.
  snprintf(m()->pads.pad_name[1], sizeof m()->pads.pad_name[1], "Older Name");
  LauncherPadInfo replugged[2] = {TestPad(3, "Pad One", "0111"), TestPad(9, "Gamepad", "0222")};
  launcher_binds_prepare_psx_launch(m(), replugged, 2);
  EXPECT_STREQ(m()->pads.pad_name[1], "Gamepad");
  EXPECT_EQ(m()->pads.pad_id[1], 9);
  EXPECT_EQ(StoredName("0222"), "Gamepad");
  EXPECT_EQ(lum_psx_pad_binds_deadzone("input.ini", "0111"), 25);  // the last of its players wins
  EXPECT_EQ(launcher_binds_psx_known_count(), 2);

  // A custom name is kept at launch.
  launcher_binds_rename_psx_gamepad(m(), 1, "My\nPad");
  EXPECT_STREQ(m()->pads.pad_name[0], "MyPad");
  launcher_binds_prepare_psx_launch(m(), pads, 2);
  EXPECT_EQ(StoredName("0111"), "MyPad");
  EXPECT_EQ(launcher_binds_psx_name_is_custom("0111"), 1);
  EXPECT_EQ(launcher_binds_psx_name_is_custom(""), 0);
  char guid[40], name[64];
  ASSERT_EQ(launcher_binds_psx_known_at(1, guid, sizeof guid, name, sizeof name), 1);
  EXPECT_STREQ(guid, "0222");
  EXPECT_EQ(launcher_binds_psx_known_at(2, guid, sizeof guid, name, sizeof name), 0);
}

TEST_F(PsxFront, ProfilesAreAppliedSavedAndDeleted) {
  dir.Write("input.ini", "[mapping.0abcdef0123456789]\ndeadzone = 35\nname = Stored\n");
  settings.source[0] = settings.source[2] = kLauncherSourceGamepad;
  Load(4);
  Gamepad(0, "0abcdef0123456789", "Gamepad");
  launcher_binds_apply_psx_pad_profile(m(), -3);  // clamped to player 1
  EXPECT_STREQ(m()->pads.pad_name[0], "Stored");
  EXPECT_EQ(m()->settings.deadzone[0], 35);

  Gamepad(2, "0abcdef0123456789", "Gamepad");
  m()->settings.deadzone[2] = -4;
  launcher_binds_save_psx_gamepad(m(), 3);  // its display name is no name: the fallback
  EXPECT_STREQ(m()->pads.pad_name[2], "Controller \xe2\x80\xa6""23456789");
  EXPECT_EQ(lum_psx_pad_binds_deadzone("input.ini", "0abcdef0123456789"), 0);

  launcher_binds_delete_psx_gamepad(m(), 1);
  EXPECT_EQ(m()->settings.source[0], kLauncherSourceKeyboard);
  EXPECT_EQ(m()->settings.source[2], kLauncherSourceKeyboard);
  EXPECT_EQ(launcher_binds_psx_known_count(), 0);
  EXPECT_STREQ(m()->labels.pad[2][0], "dpup");
}

// A link whose file is not there now cannot be read: loading keeps the
// defaults and neither replaces the link nor writes a file through it.
TEST_F(PsxKeyStore, AFileThatCannotBeReadIsNotReplaced) {
  std::filesystem::create_directory(dir.Path("elsewhere"));
  const string target = dir.Path("elsewhere/keybinds.ini");
  std::filesystem::create_symlink(target, dir.Path(kPath));
  lum_psx_binds_init(kPath);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path(kPath)));
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(Get(0, kLumPsxUp), SDL_SCANCODE_UP);
}
