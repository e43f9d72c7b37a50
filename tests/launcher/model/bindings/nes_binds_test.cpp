// The NES keybinds.ini: keys of four players, the Zapper options and the 3D
// camera keys, each change written as one key of the file.
#include <SDL3/SDL_scancode.h>

#include <filesystem>
#include <string>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/binding_files/lum_nes_binds.h"
#include "tests/launcher/model/model_fixture.h"
#include "store_fixture.h"

using std::string;

namespace {

// Checks the NES bindings in keybinds.ini, first through the store's own functions and then
// through the binding front. The NesStore tests load or create the file, change one key at a time
// and compare the values and the exact text. The NesFront tests load a NES profile into a launcher
// model and follow a change to the label shown and to the line written. Loading can itself write
// here: it creates a file that is not there and adds camera keys that are lacking, except when the
// profile keeps its bindings in the model.
constexpr char kPath[] = "keybinds.ini";

class NesStore : public StoreFileTest<kPath, lum_nes_binds_init> {
 protected:
  // Both start at -1, which no expected pair contains, so a get that writes nothing fails the
  // comparison.
  std::pair<int, int> Zapper() {
    int mouse = -1, crosshair = -1;
    lum_nes_zapper_get(kPath, &mouse, &crosshair);
    return {mouse, crosshair};
  }
};

// The order is the camera index: 0 is look_up, 6 zoom_in, 10 reset and 11 toggle. Tests append
// these lines under [camera] so that a load finds nothing to add.
const char* const kCameraLines =
    "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
    "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n";

}  // namespace

TEST_F(NesStore, WritesTheDefaultFileAndThenOneKeyAtATime) {
  // Unlike the N64 store, init writes the default file when there is none.
  lum_nes_binds_init(kPath);
  ExpectGolden(dir.Read(kPath), "nes_keybinds_default.ini");
  EXPECT_EQ(lum_nes_binds_get(kPath, 1, kLumNesStart), SDL_SCANCODE_BACKSLASH);
  EXPECT_EQ(Zapper(), std::make_pair(1, 1));

  lum_nes_binds_set(kPath, 0, kLumNesA, SDL_SCANCODE_F1);
  lum_nes_binds_set(kPath, 2, kLumNesA, SDL_SCANCODE_SPACE);  // no [player3] yet
  lum_nes_binds_set(kPath, 1, kLumNesSelect, 0);
  // The options are on or off: the crosshair value 5 reads back as 1.
  lum_nes_zapper_set(kPath, 0, 5);
  lum_nes_camera_bind_set(kPath, 10, SDL_SCANCODE_HOME);
  ExpectGolden(dir.Read(kPath), "nes_keybinds_changed.ini");

  lum_nes_binds_init(kPath);
  EXPECT_EQ(lum_nes_binds_get(kPath, 0, kLumNesA), SDL_SCANCODE_F1);
  EXPECT_EQ(lum_nes_binds_get(kPath, 2, kLumNesA), SDL_SCANCODE_SPACE);
  EXPECT_EQ(lum_nes_binds_get(kPath, 1, kLumNesSelect), 0);
  EXPECT_EQ(Zapper(), std::make_pair(0, 1));
  EXPECT_EQ(lum_nes_camera_bind_get(kPath, 10), SDL_SCANCODE_HOME);

  // Resets write the player's eight keys and the twelve camera keys.
  lum_nes_binds_reset(kPath, 0);
  lum_nes_binds_reset(kPath, 1);
  lum_nes_binds_reset(kPath, 2);
  lum_nes_camera_bind_reset(kPath);
  // Player 3 has no default keys, so a reset leaves A unbound, which is 0.
  EXPECT_EQ(lum_nes_binds_get(kPath, 2, kLumNesA), 0);
  ExpectGolden(dir.Read(kPath), "nes_keybinds_reset.ini");
}

TEST_F(NesStore, ReaderAliasesAndLimits) {
  // Names match in any case and a few have aliases, such as Enter for Return. An empty value,
  // "None" and names this store does not know, here lalt and Mouse1, read as 0.
  const struct {
    const char* value;
    int32_t code;
  } keys[] = {{"Z", SDL_SCANCODE_Z},          {"z", SDL_SCANCODE_Z},         {"Enter", SDL_SCANCODE_RETURN},
              {"lshift", SDL_SCANCODE_LSHIFT}, {"ESC", SDL_SCANCODE_ESCAPE}, {"Keypad 8", SDL_SCANCODE_KP_8},
              {"\\", SDL_SCANCODE_BACKSLASH},  {"None", 0},                  {"", 0},
              {"lalt", 0},                     {"Mouse1", 0}};
  for (const auto& k : keys) {
    Load(string("[player4]\nSTART = ") + k.value + "\n[camera]\n" + kCameraLines);
    EXPECT_EQ(lum_nes_binds_get(kPath, 3, kLumNesStart), k.code) << k.value;
  }
  // Only "true", "yes" and "1" turn the option on among these, in any case. An empty or unknown
  // value turns it off and does not fall back to the default, which is on; the crosshair, which
  // has no line, keeps that default.
  const struct {
    const char* value;
    int on;
  } zapper[] = {{"true", 1}, {"Yes", 1}, {"1", 1}, {"TRUE", 1}, {"on", 0}, {"false", 0}, {"", 0}, {"yes please", 0}};
  for (const auto& z : zapper) {
    Load(string("[zapper]\nmouse = ") + z.value + "\n[camera]\n" + kCameraLines);
    EXPECT_EQ(Zapper(), std::make_pair(z.on, 1)) << z.value;
  }
  // Section names are exact; only players 1-4.
  Load(string("[Player1]\na = F5\n[player5]\na = F5\n[ player2]\na = F5\n[camera]\n") + kCameraLines);
  // Z and K are the defaults of players 1 and 2. F5 here would mean that "[Player1]" or "[
  // player2]" had been matched.
  EXPECT_EQ(lum_nes_binds_get(kPath, 0, kLumNesA), SDL_SCANCODE_Z);
  EXPECT_EQ(lum_nes_binds_get(kPath, 1, kLumNesA), SDL_SCANCODE_K);
  EXPECT_EQ(lum_nes_binds_get(kPath, 4, kLumNesA), 0);
  EXPECT_EQ(lum_nes_binds_get(kPath, 0, 8), 0);
  EXPECT_EQ(lum_nes_camera_bind_get(kPath, 12), 0);
  // Each call below has one index out of range: the fifth player, a ninth button or camera key -1.
  // None may change the file.
  string before = dir.Read(kPath);
  lum_nes_binds_set(kPath, 4, 0, SDL_SCANCODE_F5);
  lum_nes_binds_set(kPath, 0, 8, SDL_SCANCODE_F5);
  lum_nes_camera_bind_set(kPath, -1, SDL_SCANCODE_F5);
  lum_nes_binds_reset(kPath, 4);
  EXPECT_EQ(dir.Read(kPath), before);
}

TEST_F(NesStore, CameraKeysTheFileLacksAreAddedAtLoad) {
  // With no [camera] section, one is added at the end after a blank line, and the unknown
  // [gamepad1] section stays.
  Load("[player1]\na = Q\n\n[gamepad1]\na = a\n");
  EXPECT_EQ(dir.Read(kPath), string("[player1]\na = Q\n\n[gamepad1]\na = a\n\n[camera]\n") + kCameraLines);
  // With a partial section, the eleven missing keys go after its last line that is not blank, here
  // the comment, and before the blank lines that part it from [gamepad1]. The expected text takes
  // the camera lines from look_down on, because look_up is already there as F1.
  Load("[camera]\nlook_up = F1\n# keep me\n\n\n[gamepad1]\na = a\n");
  string lines = kCameraLines;
  EXPECT_EQ(dir.Read(kPath), "[camera]\nlook_up = F1\n# keep me\n" + lines.substr(lines.find("look_down")) +
                                 "\n\n[gamepad1]\na = a\n");
  EXPECT_EQ(lum_nes_camera_bind_get(kPath, 0), SDL_SCANCODE_F1);
  string complete = dir.Read(kPath);
  lum_nes_binds_init(kPath);  // nothing lacks now: the file stays
  EXPECT_EQ(dir.Read(kPath), complete);
}

// --- the binding front on a NES profile ---

namespace {

class NesFront : public ModelTest {
 protected:
  // The label and any other desc field must be set before Init, and the test's own keybinds.ini
  // must be written before this call.
  void Load() {
    desc.system_label = "NINTENDO";
    Init(&desc, nullptr, &settings);
    launcher_binds_load(m(), "config.ini", nullptr);
  }
  LauncherModel* m() { return model.get(); }
};

}  // namespace

TEST_F(NesFront, KeysCameraAndZapper) {
  // The file leaves out the crosshair and player 1's keys, so those show their defaults, on and a
  // backslash for Select.
  dir.Write(kPath, "[zapper]\nmouse = false\n[player3]\nup = I\n");
  Load();
  EXPECT_FALSE(m()->info.zapper_mouse);
  EXPECT_TRUE(m()->info.zapper_crosshair);
  EXPECT_STREQ(m()->labels.key[0][kLumNesSelect], "\\");
  EXPECT_STREQ(m()->labels.key[2][kLumNesUp], "I");
  EXPECT_STREQ(m()->labels.camera[6], "Keypad +");

  launcher_binds_set_button(m(), 3, kLumNesA, SDL_SCANCODE_O);
  EXPECT_STREQ(m()->labels.key[2][kLumNesA], "O");
  // The new key goes into the existing [player3] section, right below its last line.
  EXPECT_NE(dir.Read(kPath).find("[player3]\nup = I\na = O\n"), string::npos);
  string before = dir.Read(kPath);
  // The file holds four players: player 5's capture shows at once but is not
  // kept, as the next refresh shows.
  launcher_binds_set_button(m(), 5, kLumNesA, SDL_SCANCODE_O);
  EXPECT_STREQ(m()->labels.key[4][kLumNesA], "O");
  // Button 8 is past the eight NES buttons, so this call must leave the file alone as well.
  launcher_binds_set_button(m(), 1, 8, SDL_SCANCODE_O);
  EXPECT_EQ(dir.Read(kPath), before);
  launcher_binds_refresh(m());
  EXPECT_STREQ(m()->labels.key[4][kLumNesA], "(unbound)");
  launcher_binds_reset_player(m(), 3);
  EXPECT_STREQ(m()->labels.key[2][kLumNesUp], "(unbound)");

  launcher_binds_set_camera(m(), 11, SDL_SCANCODE_F12);
  EXPECT_STREQ(m()->labels.camera[11], "F12");
  EXPECT_NE(dir.Read(kPath).find("toggle = F12\n"), string::npos);
  launcher_binds_reset_camera(m());
  EXPECT_STREQ(m()->labels.camera[11], "Keypad 0");
  // Mouse on and crosshair off: the mouse line is replaced and the crosshair, which had no line,
  // gets one below it.
  launcher_binds_set_zapper(1, 0);
  EXPECT_NE(dir.Read(kPath).find("[zapper]\nmouse = true\ncrosshair = false\n"), string::npos);
}

TEST_F(NesFront, BindingsInTheModelLeaveTheFileAndLabelsAlone) {
  // With the bindings in the model, the load must not create keybinds.ini, and the camera labels
  // stay empty even after a set and a reset.
  desc.binds_in_model = 1;
  Load();
  EXPECT_FALSE(std::filesystem::exists(dir.Path(kPath)));
  EXPECT_STREQ(m()->labels.camera[0], "");
  launcher_binds_set_camera(m(), 0, SDL_SCANCODE_F1);
  launcher_binds_reset_camera(m());
  EXPECT_STREQ(m()->labels.camera[0], "");
}
