#include <gtest/gtest.h>

#include <SDL3/SDL_keyboard.h>
#include <string>

#include "host/config/config.h"
#include "host/input/keymap.h"
#include "tests/host/test_files.h"

using std::string;

namespace {

constexpr SDL_Keymod kNone = SDL_KMOD_NONE;
constexpr SDL_Keymod kShift = SDL_KMOD_LSHIFT;
constexpr SDL_Keymod kCtrl = SDL_KMOD_RCTRL;
constexpr SDL_Keymod kAlt = SDL_KMOD_LALT;

class KeyMap : public ::testing::Test {
 protected:
  void SetUp() override { ConfigReset(); }
  void TearDown() override { ConfigReset(); }
  // Reads `text` as config.ini; returns what was printed on stderr.
  string Parse(const string& text) {
    string path = dir.Write("config.ini", text);
    ::testing::internal::CaptureStderr();
    ParseConfigFile(path.c_str());
    return ::testing::internal::GetCapturedStderr();
  }
  TempDir dir;
};

TEST_F(KeyMap, DefaultKeys) {
  Parse("[KeyMap]\n");
  struct {
    SDL_Keycode key;
    SDL_Keymod mod;
    int command;
  } cases[] = {
      {SDLK_UP, kNone, 1},          {SDLK_RSHIFT, kNone, 5},        {SDLK_RETURN, kNone, 6},
      {SDLK_X, kNone, 7},           {SDLK_Z, kNone, 8},              {SDLK_V, kNone, 12},
      {SDLK_F1, kNone, 25},         {SDLK_F10, kNone, 34},           {SDLK_F1, kShift, 45},
      {SDLK_F10, SDL_KMOD_RSHIFT, 54}, {SDLK_RETURN, kAlt, kCmd_Fullscreen}, {SDLK_R, kCtrl, kCmd_Reset},
      {SDLK_P, kShift, kCmd_Pause}, {SDLK_P, kNone, kCmd_PauseDimmed}, {SDLK_TAB, kNone, kCmd_Turbo},
      {SDLK_F, kNone, kCmd_DisplayPerf}, {SDLK_R, kNone, kCmd_ToggleRenderer}, {SDLK_W, kAlt, kCmd_ToggleWidescreen},
      {SDLK_KP_PLUS, kNone, kCmd_VolumeUp}, {SDLK_KP_MINUS, kNone, kCmd_VolumeDown},
      {SDLK_F11, kNone, kCmd_SaveStateMenu}, {SDLK_F12, kNone, kCmd_Rewind},
      // Modifiers must match exactly; other modifiers are ignored.
      {SDLK_P, SDL_Keymod(kShift | kCtrl), 0}, {SDLK_R, kShift, 0}, {SDLK_X, SDL_KMOD_CAPS, 7},
      {SDLK_L, kCtrl, 0}, {SDLK_EQUALS, kShift, 0},
      // A Shift key does not count itself as a modifier.
      {SDLK_RSHIFT, SDL_KMOD_RSHIFT, 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindCmdForSdlKey(c.key, c.mod), c.command) << SDL_GetKeyName(c.key) << " mod " << c.mod;
}

TEST_F(KeyMap, GameSwitchesMoveDefaults) {
  ConfigUseStateMenuDefaults();
  ConfigUseInGameLauncherDefaults();
  Parse("[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8\n");
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F7, kNone), kCmd_SaveStateMenu);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F8, kNone), kCmd_Rewind);
  // Load 7 and 8 read as F7 and F8 are moved to F11 and F12.
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F11, kNone), kCmd_Load + 6);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F12, kNone), kCmd_Load + 7);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_L, kCtrl), kCmd_OpenLauncher);
}

const char kNoSlot13[] =
    "No slot 13 to load: the slots are 1-12 (the quick slot is in the save-state menu); 'F9' is not bound\n";
const char kNoSlot20[] =
    "No slot 20 to save: the slots are 1-12 (the quick slot is in the save-state menu); 'Shift+F9' is not bound\n";

TEST_F(KeyMap, EdgeList) {
  struct {
    const char* text;
    const char* stderr_text;
    SDL_Keycode key;
    SDL_Keymod mod;
    int command;
  } cases[] = {
      // Empty items keep their place.
      {"[KeyMap]\nLoad = F1,,F3\n", "", SDLK_F3, kNone, 27},
      {"[KeyMap]\nLoad = F1,,F3\n", "", SDLK_F2, kNone, 0},
      // Several keys on one command, modifiers in any case.
      {"[KeyMap]\nReset = Ctrl+r, F5\n", "", SDLK_R, kCtrl, kCmd_Reset},
      {"[KeyMap]\nReset = Ctrl+r, F5\n", "", SDLK_F5, kNone, kCmd_Reset},
      {"[KeyMap]\nReset = alt+SHIFT+ctrl+Home\n", "", SDLK_HOME, SDL_Keymod(kAlt | kShift | kCtrl), kCmd_Reset},
      // The second binding of a key is refused.
      {"[KeyMap]\nFullscreen = Alt+Return\nLoad = Alt+Return\n", "Duplicate key: 'Alt+Return'\n", SDLK_RETURN, kAlt,
       kCmd_Fullscreen},
      // The state menu takes a slot's key, in either order, silently.
      {"[KeyMap]\nLoad = F1\nSaveStateMenu = F1\n", "", SDLK_F1, kNone, kCmd_SaveStateMenu},
      {"[KeyMap]\nSaveStateMenu = F1\nLoad = F1\n", "", SDLK_F1, kNone, kCmd_SaveStateMenu},
      {"[KeyMap]\nRewind = Shift+F2\nSave = F9, Shift+F2\n", "", SDLK_F2, kShift, kCmd_Rewind},
      // No Controls line: the default player keys stay.
      {"[KeyMap]\nReset = F5\n", "", SDLK_UP, kNone, 1},
      // A Controls line of None leaves player 1 without keys.
      {"[KeyMap]\nControls = None\n", "", SDLK_UP, kNone, 0},
      {"[KeyMap]\nControls = None\n", "", SDLK_X, kNone, 0},
      {"[KeyMap]\nControlsP2 = (unbound), w\n", "", SDLK_W, kNone, 14},
      // Null reserves a key: the default Turbo key is refused silently.
      {"[KeyMap]\nNull = Tab\n", "", SDLK_TAB, kNone, 0},
      {"[KeyMap]\nNull = Tab\nTurbo = Tab\n", "Duplicate key: 'Tab'\n", SDLK_TAB, kNone, 0},
      // Keypad plus is not the main-keyboard plus.
      {"[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = +\n", "", SDL_GetKeyFromName("+"), kNone, kCmd_VolumeDown},
      {"[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = +\n", "", SDLK_KP_PLUS, kNone, kCmd_VolumeUp},
      // The old volume keys move to the keypad.
      {"[KeyMap]\nVolumeUp = Shift+=\n", "", SDLK_KP_PLUS, kNone, kCmd_VolumeUp},
      {"[KeyMap]\nVolumeUp = Shift+=\n", "", SDLK_EQUALS, kShift, 0},
      // Unknown names are reported, the other items still apply.
      {"[KeyMap]\nReset = Bogus Key, F6\n", "Unknown key: 'Bogus Key'\n", SDLK_F6, kNone, kCmd_Reset},
      // A single-command row binds every item; a slot row at most its count.
      {"[KeyMap]\nPause = a, b, c, d\n", "", SDLK_D, kNone, kCmd_Pause},
      {"[KeyMap]\nControls = 1,2,3,4,5,6,7,8,9,0,q,w,e\n", "", SDLK_W, kNone, 12},
      {"[KeyMap]\nControls = 1,2,3,4,5,6,7,8,9,0,q,w,e\n", "", SDLK_E, kNone, 0},
      // Load and Save reach the numbered slots 1-12 only: a key past them is
      // refused (it would reach the quick slot's file, or files no menu shows).
      {"[KeyMap]\nLoad = ,,,,,,,,,,,F7,F9\n", kNoSlot13, SDLK_F7, kNone, kCmd_Load + 11},
      {"[KeyMap]\nLoad = ,,,,,,,,,,,F7,F9\n", kNoSlot13, SDLK_F9, kNone, 0},
      {"[KeyMap]\nSave = ,,,,,,,,,,,,,,,,,,,Shift+F9\n", kNoSlot20, SDLK_F9, kShift, 0},
      {"[KeyMap]\nSave = ,,,,,,,,,,,,None,(unbound)\n", "", SDLK_F1, kShift, 0},
  };
  for (const auto& c : cases) {
    ConfigReset();
    EXPECT_EQ(Parse(c.text), c.stderr_text) << c.text;
    EXPECT_EQ(FindCmdForSdlKey(c.key, c.mod), c.command) << c.text << " key " << SDL_GetKeyName(c.key);
  }
}

TEST_F(KeyMap, UnrepresentableKeys) {
  Parse("[KeyMap]\n");
  EXPECT_EQ(KeyMapEncode(0x12345, 0), 0);
  EXPECT_EQ(FindCmdForSdlKey(0x12345, kNone), 0);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_UP | 0x1000, kNone), 0);
  EXPECT_FALSE(KeyMapHash_Add(0, 5));
}

TEST_F(KeyMap, ReloadRebuildsFromTheFile) {
  ScopedCwd cwd(dir.path);
  Parse("[KeyMap]\nReset = Home\n");
  EXPECT_EQ(FindCmdForSdlKey(SDLK_HOME, kNone), kCmd_Reset);
  dir.Write("config.ini", "[KeyMap]\nReset = End\n[GamepadMap]\nReset = L1+R1\nEnableGamepad1 = false\n");
  dir.Write("config.local.ini", "[KeyMap]\nPause = Insert\n");
  g_config.enable_gamepad1 = true;
  ConfigReloadKeyMap(nullptr);
  ConfigReloadGamepadMap(nullptr);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_HOME, kNone), 0);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_END, kNone), kCmd_Reset);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_INSERT, kNone), kCmd_Pause);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_UP, kNone), 1);  // defaults completed again
  EXPECT_EQ(FindCmdForGamepadButton(10, 1u << 9), kCmd_Reset);
  EXPECT_EQ(FindCmdForGamepadButton(11, 0), 1);  // default DpadUp
  EXPECT_TRUE(g_config.enable_gamepad1);  // pad settings are the launcher's
}

// Button index of player `pad`'s button `id`.
int Pad(int pad, int id) { return pad * kPadButtonCount + id; }
constexpr u32 kL1 = 1u << 9, kR1 = 1u << 10, kStart = 1u << 6;

TEST_F(KeyMap, GamepadDefaultsFollowPosition) {
  Parse("[GamepadMap]\n");
  struct {
    int index;
    int command;
  } cases[] = {{Pad(0, 11), 1}, {Pad(0, 14), 4},  {Pad(0, 4), 5},   {Pad(0, 6), 6},   {Pad(0, 1), 7},
               {Pad(0, 0), 8},  {Pad(0, 3), 9},   {Pad(0, 2), 10},  {Pad(0, 9), 11},  {Pad(0, 10), 12},
               {Pad(1, 11), 13}, {Pad(1, 1), 19}, {Pad(1, 10), 24}, {Pad(0, 15), 0},  {Pad(0, 5), 0}};
  for (const auto& c : cases) EXPECT_EQ(FindCmdForGamepadButton(c.index, 0), c.command) << c.index;
}

TEST_F(KeyMap, GamepadChordsAndRows) {
  struct {
    const char* text;
    const char* stderr_text;
    int index;
    u32 held;
    int command;
  } cases[] = {
      // A chord wins while its modifier is held; the button alone keeps its own command.
      {"[GamepadMap]\nReset = L1+Start\n", "", Pad(0, 6), kL1 | kStart, kCmd_Reset},
      {"[GamepadMap]\nReset = L1+Start\n", "", Pad(0, 6), kStart, 6},
      {"[GamepadMap]\nReset = L1 + R1 + Start, Back\n", "", Pad(0, 6), kL1 | kR1 | kStart, kCmd_Reset},
      {"[GamepadMap]\nReset = L1 + R1 + Start, Back\n", "", Pad(0, 6), kL1 | kStart, 6},
      {"[GamepadMap]\nReset = L1 + R1 + Start, Back\n", "", Pad(0, 4), 0, 5},  // Back ignored: one command
      // Slot rows advance per item, on player 1's pad. (Without a Controls
      // line the defaults, added last, would come first on Start and Back.)
      {"[GamepadMap]\nControls = Y\nLoad = Start, Back\n", "", Pad(0, 6), kStart, kCmd_Load},
      {"[GamepadMap]\nControls = Y\nLoad = Start, Back\n", "", Pad(0, 4), 0, kCmd_Load + 1},
      {"[GamepadMap]\nLoad = Start, Back\n", "", Pad(0, 6), kStart, 6},
      // More modifiers first; among equal chords the newest first.
      {"[GamepadMap]\nPause = L1+A\nReset = L1+R1+A\nTurbo = R1+A\n", "", Pad(0, 0), kL1 | kR1, kCmd_Reset},
      {"[GamepadMap]\nPause = L1+A\nTurbo = R1+A\n", "", Pad(0, 0), kL1 | kR1, kCmd_Turbo},
      // ControlsP2 binds the second pad; bad items are reported but keep their place.
      {"[GamepadMap]\nControlsP2 = Dpadup, Bogus, lb\n", "Unknown gamepad button: 'Bogus'\n", Pad(1, 9), 0, 15},
      {"[GamepadMap]\nControlsP2 = Dpadup, Bogus, lb\n", "Unknown gamepad button: 'Bogus'\n", Pad(1, 11), 0, 13},
      {"[GamepadMap]\nControls = L2, R2\n", "", Pad(0, kPadButtonTriggerR), 0, 2},
      {"[GamepadMap]\nReset = Start+\n", "Unknown gamepad button: 'Start+'\n", Pad(0, 6), kStart, 6},
      // No slot past the twelfth, as on the keyboard.
      {"[GamepadMap]\nControls = Y\nLoad = ,,,,,,,,,,,,Start\n",
       "No slot 13 to load: the slots are 1-12 (the quick slot is in the save-state menu); 'Start' is not bound\n",
       Pad(0, 6), kStart, 0},
      {"[GamepadMap]\nControls = Y\nSave = ,,,,,,,,,,,Back\n", "", Pad(0, 4), 0, kCmd_Save + 11},
  };
  for (const auto& c : cases) {
    ConfigReset();
    EXPECT_EQ(Parse(c.text), c.stderr_text) << c.text;
    EXPECT_EQ(FindCmdForGamepadButton(c.index, c.held), c.command) << c.text;
  }
  // A Controls line replaces player 1's defaults only.
  ConfigReset();
  Parse("[GamepadMap]\nControls = A\n");
  EXPECT_EQ(FindCmdForGamepadButton(Pad(0, 11), 0), 0);
  EXPECT_EQ(FindCmdForGamepadButton(Pad(1, 11), 0), 13);
}

// A row given again replaces what the earlier line bound, so a file that
// repeats a row (by hand or by a tool that appended to it) binds it once.
TEST_F(KeyMap, ARepeatedGamepadRowReplacesTheEarlierOne) {
  const struct {
    const char* what;
    const char* text;
    int index;
    u32 held;
    int command;
  } cases[] = {
      {"the later chord binds", "[GamepadMap]\nReset = L1+Start\nReset = R1+Start\n", Pad(0, 6), kR1 | kStart,
       kCmd_Reset},
      {"the earlier chord is gone", "[GamepadMap]\nReset = L1+Start\nReset = R1+Start\n", Pad(0, 6), kL1 | kStart,
       6},
      {"a later Controls line replaces every button of the earlier one",
       "[GamepadMap]\nControls = A, B\nControls = X\n", Pad(0, 0), 0, 0},
      {"a later Controls line binds its own", "[GamepadMap]\nControls = A, B\nControls = X\n", Pad(0, 2), 0, 1},
      {"other rows stay", "[GamepadMap]\nControls = Y\nPause = Back\nReset = L1+Start\nReset = R1+Start\n", Pad(0, 4),
       0, kCmd_Pause},
      {"player 2's row is its own", "[GamepadMap]\nControlsP2 = A\nControls = B\nControls = Y\n", Pad(1, 0), 0, 13},
  };
  for (const auto& c : cases) {
    ConfigReset();
    EXPECT_EQ(Parse(c.text), "") << c.what;
    EXPECT_EQ(FindCmdForGamepadButton(c.index, c.held), c.command) << c.what;
  }

  // A thousand repeated rows start the program as one row does.
  ConfigReset();
  string text = "[GamepadMap]\n";
  for (int i = 0; i < 1000; i++) text += "Reset = L1+R1\n";
  EXPECT_EQ(Parse(text), "");
  EXPECT_EQ(FindCmdForGamepadButton(Pad(0, 10), kL1 | kR1), kCmd_Reset);
  EXPECT_EQ(FindCmdForGamepadButton(Pad(0, 11), 0), 1);  // the defaults are there too
}

// Bindings past the map's room are left out with one warning; the rest work.
TEST_F(KeyMap, GamepadBindingsPastTheLimitAreDropped) {
  string text = "[GamepadMap]\nControls = DpadUp, DpadDown\nNull = A";
  for (int i = 1; i < 1200; i++) text += ", A";
  text += "\nReset = L1+R1\n";
  string err = Parse(text);
  EXPECT_EQ(err, "Too many gamepad bindings: 'A' and any later ones are ignored\n");
  EXPECT_EQ(FindCmdForGamepadButton(Pad(0, 11), 0), 1);  // bound before the map filled
  EXPECT_EQ(FindCmdForGamepadButton(Pad(0, 10), kL1 | kR1), 0);
  // Reloading after the launcher wrote the file builds the map afresh.
  ScopedCwd cwd(dir.path);
  dir.Write("config.ini", "[GamepadMap]\nReset = L1+R1\n");
  ConfigReloadGamepadMap(nullptr);
  EXPECT_EQ(FindCmdForGamepadButton(Pad(0, 10), kL1 | kR1), kCmd_Reset);
}

}  // namespace
