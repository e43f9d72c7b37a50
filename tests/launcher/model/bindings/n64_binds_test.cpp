// The N64 bindings: input.cfg's keyboard and pad devices, and through the
// binding front the per-pad sources of the N64 input.ini.
#include <SDL3/SDL_scancode.h>

#include <filesystem>
#include <string>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/bindings/launcher_binds_n64.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/model/binding_files/lum_n64_binds.h"
#include "launcher/model/binding_files/lum_pad_binds.h"
#include "tests/launcher/model/model_fixture.h"
#include "store_fixture.h"

using std::string;

namespace {

// Checks the N64 bindings at two levels. The N64Cfg tests call the store directly: they load or
// write input.cfg, change bindings, and compare the (kind, value) pairs and the file text, partly
// against golden files. The N64Front tests put an N64 profile into a launcher model and change
// bindings through the front, then check that the change shows up in the labels, in input.cfg and
// in the pad profiles of input.ini. Several store tests call init again before reading back, so a
// value has to survive the round trip through the file.
constexpr char kPath[] = "input.cfg";

// The path is a named constant because a string literal cannot be a template argument; the init
// function goes in beside it.
class N64Cfg : public StoreFileTest<kPath, lum_n64_binds_init> {
 protected:
  // The kinds are compared as plain numbers: 0 none, 1 key, 2 button, 3 and 4 axis plus and minus,
  // 5 joystick button, 6 and 7 joystick axis plus and minus. The two variables start unset, so the
  // tests rely on the store writing both, also for an index out of range, where {0, -1} is
  // expected.
  std::pair<int, int> Get(int device, int input, int binding) {
    int kind, value;
    lum_n64_binds_get(kPath, device, input, binding, &kind, &value);
    return {kind, value};
  }
  string Label(int kind, int value) {
    char out[32];
    lum_n64_binds_label(kind, value, out, sizeof out);
    return out;
  }
};

// Positions in the store's list of 18 inputs. The bare 1 used in some checks is the input the file
// calls B.
enum { kA = 0, kZ = 2, kStart = 3, kCUp = 10 };

}  // namespace

TEST_F(N64Cfg, WritesEveryBoundBindingOfBothDevices) {
  lum_n64_binds_init(kPath);
  EXPECT_FALSE(std::filesystem::exists(dir.Path(kPath)));  // loading never writes
  // Resetting the keyboard alone must write the pad's lines too: the same golden file is expected
  // at the end, after both devices are reset.
  lum_n64_binds_reset_device(kPath, kLumN64Keyboard);
  ExpectGolden(dir.Read(kPath), "n64_input_default.cfg");

  lum_n64_binds_set(kPath, kLumN64Keyboard, kZ, 1, kLumN64None, -1);
  lum_n64_binds_set(kPath, kLumN64Keyboard, kStart, 0, kLumN64JoyButton, 3);
  lum_n64_binds_set(kPath, kLumN64Pad, kA, 1, kLumN64JoyAxisNeg, 2);
  lum_n64_binds_set(kPath, kLumN64Pad, kCUp, 0, 9, 1);  // no such kind: "none"
  ExpectGolden(dir.Read(kPath), "n64_input_changed.cfg");

  lum_n64_binds_init(kPath);
  EXPECT_EQ(Get(kLumN64Keyboard, kZ, 1), std::make_pair(0, -1));
  EXPECT_EQ(Get(kLumN64Keyboard, kStart, 0), std::make_pair(5, 3));
  EXPECT_EQ(Get(kLumN64Keyboard, kStart, 1), std::make_pair(1, (int)SDL_SCANCODE_KP_ENTER));  // listed after binding 0
  EXPECT_EQ(Get(kLumN64Pad, kA, 1), std::make_pair(7, 2));
  EXPECT_EQ(Get(kLumN64Pad, kCUp, 0), std::make_pair(0, -1));

  // The edits above touched both devices and each call restores one, so it takes both to get back
  // to the default file.
  lum_n64_binds_reset_device(kPath, kLumN64Pad);
  lum_n64_binds_reset_device(kPath, kLumN64Keyboard);
  ExpectGolden(dir.Read(kPath), "n64_input_default.cfg");
}

// A cleared binding stays cleared once read again, and a change keeps the
// file's comments and the lines of keys this store does not know.
TEST_F(N64Cfg, ASaveKeepsWhatTheUserWrote) {
  // Two known keys among a comment, an unknown key and a blank line. There is no pad line at all,
  // so the pad binding set below has no old line to replace.
  const string text =
      "# my pad notes\n"
      "kb.A.0=key:4\n"
      "turbo.A=on\n"
      "\n"
      "kb.B.0=key:5\n"
      "# end\n";
  Load(text);
  lum_n64_binds_set(kPath, kLumN64Keyboard, kA, 0, kLumN64None, -1);
  lum_n64_binds_set(kPath, kLumN64Pad, kStart, 1, kLumN64Button, 7);
  string saved = Text();
  // The turbo.A text includes the blank line after it, so blank lines have to stay in place as
  // well.
  for (const char* kept : {"# my pad notes\n", "turbo.A=on\n\n", "# end\n"})
    EXPECT_NE(saved.find(kept), string::npos) << kept << "\n" << saved;
  EXPECT_EQ(saved.find("# Quillfen"), string::npos) << "an existing file gets no second header";
  EXPECT_LT(saved.find("# my pad notes"), saved.find("kb.A.0=")) << saved;

  lum_n64_binds_init(kPath);
  EXPECT_EQ(Get(kLumN64Keyboard, kA, 0), std::make_pair(0, -1));  // not the default key X
  EXPECT_EQ(Get(kLumN64Keyboard, 1, 0), std::make_pair(1, 5));
  EXPECT_EQ(Get(kLumN64Pad, kStart, 1), std::make_pair(2, 7));
  // The file says nothing about Z, so its second binding keeps the default, Space.
  EXPECT_EQ(Get(kLumN64Keyboard, kZ, 1), std::make_pair(1, (int)SDL_SCANCODE_SPACE));
  // Saved again with nothing changed, the file stays as it is.
  lum_n64_binds_set(kPath, kLumN64Pad, kStart, 1, kLumN64Button, 7);
  EXPECT_EQ(Text(), saved);
}

TEST_F(N64Cfg, ReaderAliasesAndLimits) {
  // Each row is a whole file of one line, the binding to look up and the pair expected. Z's second
  // binding defaults to Space, so {0, -1} there shows that a line for binding 0 drops the default
  // of binding 1, while a line for binding 1 leaves binding 0 as it was. The number 12345678901
  // does not fit a 32-bit int and makes the whole line void instead of being cut down.
  const struct {
    const char* line;
    int device, input, binding;
    std::pair<int, int> bind;
  } cases[] = {
      {"kb.Z.0=key:29", kLumN64Keyboard, kZ, 0, {1, 29}},
      {"kb.Z.0=key:29", kLumN64Keyboard, kZ, 1, {0, -1}},  // the second binding goes with it
      {"pad.C_UP.1=axis-:3", kLumN64Pad, kCUp, 1, {4, 3}},
      {"pad.C_UP.1=axis-:3", kLumN64Pad, kCUp, 0, {4, 3}},  // binding 1 leaves binding 0
      {"pad.START.0=none", kLumN64Pad, kStart, 0, {0, -1}},
      {"kb.A.0=joyaxis+:7", kLumN64Keyboard, kA, 0, {6, 7}},
      {"kb.A.0=button:4\r", kLumN64Keyboard, kA, 0, {2, 4}},
      // Skipped: the default key X stays.
      {"kb.A.2=key:5", kLumN64Keyboard, kA, 0, {1, SDL_SCANCODE_X}},
      {"KB.A.0=key:5", kLumN64Keyboard, kA, 0, {1, SDL_SCANCODE_X}},
      {"kb.a.0=key:5", kLumN64Keyboard, kA, 0, {1, SDL_SCANCODE_X}},
      {"kb.A.0 = key:5", kLumN64Keyboard, kA, 0, {1, SDL_SCANCODE_X}},
      {"kb.A.0=key: 5", kLumN64Keyboard, kA, 0, {1, SDL_SCANCODE_X}},
      {"kb.A.0=Key:5", kLumN64Keyboard, kA, 0, {1, SDL_SCANCODE_X}},
      {"kb.A.0=key:", kLumN64Keyboard, kA, 0, {1, SDL_SCANCODE_X}},
      {"kb.A.0=key:-3", kLumN64Keyboard, kA, 0, {1, SDL_SCANCODE_X}},
      {"kb.A.0=key:12345678901", kLumN64Keyboard, kA, 0, {1, SDL_SCANCODE_X}},
      {"kb.A.0=axis:3", kLumN64Keyboard, kA, 0, {1, SDL_SCANCODE_X}},
      {"kb.A=key:5", kLumN64Keyboard, kA, 0, {1, SDL_SCANCODE_X}},
      {"kb.A.0.=key:5", kLumN64Keyboard, kA, 0, {1, SDL_SCANCODE_X}},
      {"# kb.A.0=key:5", kLumN64Keyboard, kA, 0, {1, SDL_SCANCODE_X}},
      {" kb.A.0=key:5", kLumN64Keyboard, kA, 0, {1, SDL_SCANCODE_X}},
  };
  for (const auto& c : cases) {
    Load(string(c.line) + "\n");
    EXPECT_EQ(Get(c.device, c.input, c.binding), c.bind) << c.line << " binding " << c.binding;
    // No row names B, so its default Z must come through every load, whether the row's line was
    // taken or skipped.
    EXPECT_EQ(Get(kLumN64Keyboard, 1, 0), std::make_pair(1, (int)SDL_SCANCODE_Z)) << c.line;
  }
  EXPECT_EQ(Get(2, 0, 0), std::make_pair(0, -1));
  EXPECT_EQ(Get(0, 18, 0), std::make_pair(0, -1));
  EXPECT_EQ(Get(0, 0, 2), std::make_pair(0, -1));
  // Comparing the file text and not just the bindings also catches a rejected call that still
  // saves.
  string before = dir.Read(kPath);
  lum_n64_binds_set(kPath, 0, 0, 2, 1, 4);
  lum_n64_binds_set(kPath, 0, -1, 0, 1, 4);
  lum_n64_binds_reset_device(kPath, 2);
  EXPECT_EQ(dir.Read(kPath), before);
}

TEST_F(N64Cfg, Labels) {
  // Values without a name fall back by kind: key 600 lies past SDL's scancodes and shows its
  // number, while buttons 20 and -1 show just "Button". Kind 0 and the unknown kind 8 both give a
  // dash, written here as its UTF-8 bytes.
  const struct {
    int kind, value;
    const char* label;
  } cases[] = {
      {1, SDL_SCANCODE_Z, "Z"},   {1, 600, "Key 600"},          {2, 11, "D-Pad Up"},  {2, 14, "D-Pad Right"},
      {2, 20, "Button"},          {2, -1, "Button"},            {3, 0, "L-Stick Right"}, {4, 1, "L-Stick Up"},
      {3, 5, "RT"},               {4, 9, "Axis-"},              {3, 6, "Axis+"},      {5, 3, "Btn 3"},
      {6, 2, "Axis 2+"},          {7, 2, "Axis 2-"},            {0, -1, "\xe2\x80\x94"}, {8, 1, "\xe2\x80\x94"},
  };
  for (const auto& c : cases) EXPECT_EQ(Label(c.kind, c.value), c.label) << c.kind << " " << c.value;
  // Four bytes hold three characters and the terminator, so "D-Pad Up" is cut to "D-P".
  char small[4];
  lum_n64_binds_label(2, 11, small, sizeof small);
  EXPECT_STREQ(small, "D-P");
}

// --- the binding front on an N64 profile ---

namespace {

class N64Front : public ModelTest {
 protected:
  // The profile fields go into desc before Init builds the model, and the bindings load last
  // because they need that model. A test that wants another starting state changes settings before
  // calling this.
  void Load() {
    desc.system_label = "NINTENDO 64";
    desc.player_count = 4;
    Init(&desc, nullptr, &settings);
    launcher_binds_load(m(), "config.ini", nullptr);
  }
  LauncherModel* m() { return model.get(); }
  // Asks the store itself, not the model, so a check sees what the front passed on.
  std::pair<int, int> Cfg(int device, int input, int binding) {
    int kind, value;
    lum_n64_binds_get("input.cfg", device, input, binding, &kind, &value);
    return {kind, value};
  }
};

}  // namespace

TEST_F(N64Front, KeysAndPadsReachInputCfgAndInputIni) {
  // Settings, labels and set_source count players from 0, the binding calls from 1: source[1],
  // labels.pad[1] and player 2 are the same player.
  settings.source[1] = kLauncherSourceGamepad;
  Load();
  EXPECT_STREQ(m()->labels.key[0][kA], "X");
  EXPECT_STREQ(m()->labels.pad[0][kZ], "lefttrigger+");
  EXPECT_TRUE(std::filesystem::exists(dir.Path("input.ini")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("input.cfg")));

  // One keyboard device for everybody: every player's label follows.
  launcher_binds_set_button(m(), 3, kZ, SDL_SCANCODE_F1);
  EXPECT_EQ(Cfg(kLumN64Keyboard, kZ, 0), std::make_pair(1, (int)SDL_SCANCODE_F1));
  EXPECT_STREQ(m()->labels.key[0][kZ], "F1");
  // Row 7 lies past the four players of this profile and still follows the shared keyboard.
  EXPECT_STREQ(m()->labels.key[7][kZ], "F1");
  // A binding that is no key goes to the pad device for a gamepad player.
  launcher_binds_set_field(m(), 2, kStart, 1, kLumN64Button, 7);
  EXPECT_EQ(Cfg(kLumN64Pad, kStart, 1), std::make_pair(2, 7));
  // Player 1 is on the keyboard, so the same call that reached the pad device for player 2 lands
  // in the keyboard device.
  launcher_binds_set_field(m(), 1, kStart, 1, kLumN64Button, 8);
  EXPECT_EQ(Cfg(kLumN64Keyboard, kStart, 1), std::make_pair(2, 8));
  launcher_binds_set_field(m(), 1, 18, 0, 1, 4);  // past the 18 inputs
  launcher_binds_set_field(m(), 9, 0, 0, 1, 4);
  // Had player 9 been accepted, A would now be (1, 4).
  EXPECT_EQ(Cfg(kLumN64Keyboard, kA, 0), std::make_pair(1, (int)SDL_SCANCODE_X));

  // A pad capture: the pad's input.ini section, mirrored into the pad device.
  launcher_model_set_source(m(), 1, kLauncherSourceGamepad, 4, "Pad 64", "0n64");
  // The last three arguments are type, index and direction. Here 2, 1, -1 is axis 1 pushed
  // negative: kind 4, value 1 in input.cfg and "lefty-" as the label. Type 1 below is a button and
  // type 0 clears the binding.
  launcher_binds_set_pad_button(m(), 2, kCUp, 2, 1, -1);
  EXPECT_EQ(Cfg(kLumN64Pad, kCUp, 0), std::make_pair(4, 1));
  EXPECT_STREQ(m()->labels.pad[1][kCUp], "lefty-");
  launcher_binds_set_pad_button(m(), 2, kA, 1, 3, 0);
  EXPECT_EQ(Cfg(kLumN64Pad, kA, 0), std::make_pair(2, 3));
  launcher_binds_set_pad_button(m(), 2, kZ, 0, 0, 0);
  EXPECT_EQ(Cfg(kLumN64Pad, kZ, 0), std::make_pair(0, -1));
  EXPECT_STREQ(m()->labels.pad[1][kZ], "lefttrigger+");  // unbound for the pad: the file's default shows
  EXPECT_STREQ(m()->labels.pad[0][kCUp], "righty-");     // another player's pad is untouched
  // The name given to set_source must be in the pad's profile by now, without a separate save.
  char name[64];
  lum_n64_pad_binds_name("input.ini", "0n64", name, sizeof name);
  EXPECT_STREQ(name, "Pad 64");

  // Reset: the pad player's pad and pad device; a keyboard player's keys.
  launcher_binds_reset_player(m(), 2);
  EXPECT_EQ(Cfg(kLumN64Pad, kA, 0), std::make_pair(2, 0));
  EXPECT_STREQ(m()->labels.pad[1][kCUp], "righty-");
  // Player 2's reset touched only the pad, so F1 is still there. Player 1's reset then brings back
  // Left Shift, and player 4's label changes with it.
  EXPECT_EQ(Cfg(kLumN64Keyboard, kZ, 0), std::make_pair(1, (int)SDL_SCANCODE_F1));
  launcher_binds_reset_player(m(), 1);
  EXPECT_EQ(Cfg(kLumN64Keyboard, kZ, 0), std::make_pair(1, (int)SDL_SCANCODE_LSHIFT));
  EXPECT_STREQ(m()->labels.key[3][kZ], "Left Shift");
}

TEST_F(N64Front, PadProfilesAreSavedRenamedAndDeleted) {
  Load();
  // Players 1 and 3 hold different joysticks with one GUID and so share one profile, which is why
  // the delete below sends both back to the keyboard.
  launcher_model_set_source(m(), 0, kLauncherSourceGamepad, 2, "Gamepad", "0abc");
  launcher_model_set_source(m(), 2, kLauncherSourceGamepad, 3, "Gamepad", "0abc");
  m()->settings.deadzone[0] = 250;
  // "Gamepad" does not count as a name, so the save makes one from the GUID. The deadzone of 250
  // is stored as 100.
  launcher_binds_save_n64_gamepad(m(), 1);
  EXPECT_STREQ(m()->pads.pad_name[0], "Controller 0abc");
  EXPECT_EQ(lum_n64_pad_binds_deadzone("input.ini", "0abc"), 100);
  launcher_binds_rename_n64_gamepad(m(), 1, "");
  // The tab is dropped, not replaced by a space, and the rename marks the name as custom.
  launcher_binds_rename_n64_gamepad(m(), 1, "Left\tHand");
  EXPECT_STREQ(m()->pads.pad_name[0], "LeftHand");
  EXPECT_EQ(lum_n64_pad_binds_name_is_custom("input.ini", "0abc"), 1);
  launcher_binds_save_n64_gamepad(m(), 1);  // a custom name stays custom
  EXPECT_EQ(lum_n64_pad_binds_name_is_custom("input.ini", "0abc"), 1);

  launcher_binds_delete_n64_gamepad(m(), 1);
  EXPECT_EQ(m()->settings.source[0], kLauncherSourceKeyboard);
  EXPECT_EQ(m()->settings.source[2], kLauncherSourceKeyboard);
  EXPECT_EQ(lum_n64_pad_binds_known_count("input.ini"), 0);
}
