// What the launcher writes into keybinds.ini and config.ini ([GamepadMap],
// [KeyMap], [Controller.<GUID>]) the host reads back as the same bindings.
#include <gtest/gtest.h>

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keycode.h>
#include <SDL3/SDL_scancode.h>

#include <map>
#include <memory>
#include <string>

#include "bindings/pad_names.h"
#include "host/config/config.h"
#include "host/input/keybinds.h"
#include "host/input/keymap.h"
#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/bindings/launcher_binds_snes.h"
#include "launcher/model/launcher_ini.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/model/binding_files/lumbra_keybinds.h"
#include "launcher/platform/files/launcher_settings_file.h"
#include "platform/process.h"
#include "tests/host/test_files.h"

using std::string;

namespace {

class LauncherHostRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd = std::make_unique<ScopedCwd>(dir.path);
    platform_exe_path_override(dir.Path("brazenwing").c_str());
    // The file the host writes at its first start.
    dir.Write("config.ini", ConfigDefaultIniText(false));
    RecompLauncherCSettings settings{};
    settings.source[0] = settings.source[1] = kLauncherSourceGamepad;
    RecompLauncherCGameDesc desc{};
    desc.system_label = "SUPER NINTENDO";
    model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), &settings, &desc, nullptr);
    lumbra_keybinds_reset_player(1);
    lumbra_keybinds_reset_player(2);
    Quiet([&] { launcher_binds_load(model.get(), "config.ini", nullptr); });
  }
  void TearDown() override {
    ConfigReset();
    platform_exe_path_override(nullptr);
    cwd.reset();
  }
  template <typename Fn>
  static void Quiet(Fn fn) {
    ::testing::internal::CaptureStdout();
    fn();
    ::testing::internal::GetCapturedStdout();
  }

  // Command -> [GamepadMap] button id of one player, as the launcher reads its
  // order and as the host's map answers for each unmodified button.
  static std::map<int, int> LauncherPadMap(int pad) {
    SnesPadOrder order;
    snes_gamepad_read_config_order(pad, &order);
    std::map<int, int> map;
    int first = pad ? kCmd_ControlsP2 : kCmd_Controls;
    for (int n = 0; n < kSnesPadOrderCount; n++) {
      const char* name = order.name[n];
      int id = pad_config_name_parse(&name);
      if (id >= 0) map[first + n] = id;
    }
    return map;
  }
  static std::map<int, int> HostPadMap(int pad) {
    std::map<int, int> map;
    for (int id = 0; id < kPadButtonCount; id++)
      if (int cmd = FindCmdForGamepadButton(pad * kPadButtonCount + id, 0)) map[cmd] = id;
    return map;
  }
  void HostReads() {
    ConfigReset();
    ConfigReloadKeyMap("config.ini");
    ConfigReloadGamepadMap("config.ini");
    Quiet([&] { keybinds_init(dir.Path("brazenwing").c_str()); });
  }
  void ExpectSameMaps() {
    for (int player = 1; player <= 2; player++)
      for (int row = 0; row < 12; row++)
        EXPECT_EQ((int32_t)keybinds_get_button(player, row), lumbra_keybinds_get_button(player, row))
            << "player " << player << " row " << keybinds_button_name(row);
    for (int pad = 0; pad < 2; pad++) EXPECT_EQ(HostPadMap(pad), LauncherPadMap(pad)) << "pad " << pad;
  }

  TempDir dir;
  std::unique_ptr<ScopedCwd> cwd;
  std::unique_ptr<LauncherModel> model;
};

}  // namespace

TEST_F(LauncherHostRoundTrip, KeysPadsAndHotkeysReadBackAsWritten) {
  LauncherModel* m = model.get();
  // Keys: page inputs up..select of both players, one cleared.
  const int keys[2][12] = {
      {SDL_SCANCODE_W, SDL_SCANCODE_S, SDL_SCANCODE_A, SDL_SCANCODE_D, SDL_SCANCODE_J, SDL_SCANCODE_K,
       SDL_SCANCODE_U, SDL_SCANCODE_I, SDL_SCANCODE_Q, SDL_SCANCODE_E, SDL_SCANCODE_SPACE, SDL_SCANCODE_LSHIFT},
      {SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_PLUS, 0,
       SDL_SCANCODE_SEMICOLON, SDL_SCANCODE_APOSTROPHE, SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_RIGHTBRACKET,
       SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_BACKSLASH}};
  Quiet([&] {
    for (int p = 0; p < 2; p++)
      for (int i = 0; i < 12; i++) launcher_binds_set_button(m, p + 1, i, keys[p][i]);
  });
  // Pads: player 1 swaps the face buttons and moves L to the trigger; player
  // 2 loses Start and takes R on the right stick click.
  launcher_binds_set_pad_button(m, 1, 4, 1, SDL_GAMEPAD_BUTTON_SOUTH, 0);
  launcher_binds_set_pad_button(m, 1, 5, 1, SDL_GAMEPAD_BUTTON_EAST, 0);
  launcher_binds_set_pad_button(m, 1, 8, 2, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 1);
  launcher_binds_set_pad_button(m, 1, 9, 2, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 1);
  launcher_binds_set_pad_button(m, 2, 10, 0, 0, 0);
  launcher_binds_set_pad_button(m, 2, 9, 1, SDL_GAMEPAD_BUTTON_RIGHT_STICK, 0);
  launcher_binds_set_pad_button(m, 2, 0, 1, SDL_GAMEPAD_BUTTON_GUIDE, 0);

  // Hotkeys: the launcher's key names resolve to the host's command rows.
  const struct {
    int hotkey;
    SDL_Keycode key;
    int sdl_mods;
  } hotkeys[] = {{1, SDLK_F5, SDL_KMOD_LCTRL | SDL_KMOD_RSHIFT},
                 {2, 0, 0},  // cleared
                 {4, SDLK_KP_MULTIPLY, 0},
                 {7, SDLK_EQUALS, SDL_KMOD_LALT},
                 {0, SDLK_RETURN, SDL_KMOD_RALT | SDL_KMOD_LCTRL},
                 {15, SDLK_F3, 0},
                 {16, SDLK_HOME, SDL_KMOD_LSHIFT}};
  for (const auto& h : hotkeys) launcher_binds_set_hotkey(m, h.hotkey, (int)h.key, h.sdl_mods);

  HostReads();
  ExpectSameMaps();
  EXPECT_EQ(HostPadMap(0).at(kCmd_Controls + 10), kPadButtonTriggerL);  // the SNES L
  EXPECT_EQ(HostPadMap(1).count(kCmd_ControlsP2 + 5), 0u);              // player 2's Start is unbound

  for (const auto& h : hotkeys) {
    int row = KeyMapRowByName(launcher_binds_hotkey_key(h.hotkey));
    ASSERT_GE(row, 0) << launcher_binds_hotkey_key(h.hotkey);
    int command = kKeyNameId[row].first;
    if (h.key == 0) {
      // A cleared hotkey has no key in the host, not even its default.
      EXPECT_NE(FindCmdForSdlKey(SDLK_P, SDL_KMOD_LSHIFT), command);
      continue;
    }
    EXPECT_EQ(FindCmdForSdlKey(h.key, (SDL_Keymod)h.sdl_mods), command) << model->labels.hotkey[h.hotkey];
  }

  // The keyboard masks agree for the same keys held.
  bool state[SDL_SCANCODE_COUNT] = {};
  state[SDL_SCANCODE_W] = state[SDL_SCANCODE_J] = state[SDL_SCANCODE_LSHIFT] = true;
  EXPECT_EQ(lumbra_keybinds_read_player(state, 1), keybinds_read_player(state, 1));
  EXPECT_NE(keybinds_read_player(state, 1), 0u);
}

TEST_F(LauncherHostRoundTrip, PadProfilesAndResetsKeepTheHostMapsInStep) {
  LauncherModel* m = model.get();
  LauncherPadInfo pads[2] = {};
  pads[0].joystick_id = 4;
  snprintf(pads[0].name, sizeof pads[0].name, "Pad\r\n[KeyMap]\nPause = F1");
  snprintf(pads[0].guid, sizeof pads[0].guid, "03aa");
  pads[1].joystick_id = 5;
  snprintf(pads[1].name, sizeof pads[1].name, "Second");
  snprintf(pads[1].guid, sizeof pads[1].guid, "05bb");
  launcher_binds_hydrate_snes_pad_names(m, pads, 2);
  launcher_binds_set_pad_button(m, 1, 6, 1, SDL_GAMEPAD_BUTTON_RIGHT_STICK, 0);
  launcher_binds_save_snes_gamepad(m, 1);
  launcher_binds_rename_snes_gamepad(m, 2, "\n[KeyMap]\nPause = F2\n[GamepadMap]\nControls = A");
  launcher_binds_save_snes_gamepad(m, 2);
  HostReads();
  ExpectSameMaps();
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F1, 0), kCmd_Load);  // the names forged no [KeyMap] line
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F2, 0), kCmd_Load + 1);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_P, SDL_KMOD_LSHIFT), kCmd_Pause);

  // Player 1's profile brought back after a reset restores its order.
  Quiet([&] { launcher_binds_reset_player(m, 1); });
  HostReads();
  ExpectSameMaps();
  EXPECT_EQ(HostPadMap(0).at(kCmd_Controls + 8), (int)SDL_GAMEPAD_BUTTON_NORTH);  // the default "Y"
  launcher_binds_apply_snes_pad_profile(m, 1);
  HostReads();
  ExpectSameMaps();
  EXPECT_EQ(HostPadMap(0).at(kCmd_Controls + 8), (int)SDL_GAMEPAD_BUTTON_RIGHT_STICK);
}

// A config.ini that gives a section or a key twice: the host takes the last
// line of a key, so that is the line the launcher changes, and the launcher
// reads its own change back from there too.
TEST_F(LauncherHostRoundTrip, ASectionOrKeyGivenTwiceTakesTheLaunchersChange) {
  dir.Write("config.ini",
            "[Graphics]\nWindowScale = 2\n\n"
            "[GamepadMap]\n"
            "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n\n"
            "[Graphics]\nWindowScale = 4\n"
            "[GamepadMap]\n"
            "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, B, X, Y, Lb, Rb\n");
  ASSERT_TRUE(launcher_ini_kv_write("config.ini", "Graphics", "WindowScale", "3"));
  launcher_binds_set_pad_button(model.get(), 1, 0, 1, SDL_GAMEPAD_BUTTON_GUIDE, 0);  // Up on Guide

  ConfigReset();
  ::testing::internal::CaptureStderr();
  ParseConfigFile("config.ini");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_config.window_scale, 3);
  HostReads();
  ExpectSameMaps();
  EXPECT_EQ(HostPadMap(0).at(kCmd_Controls), (int)SDL_GAMEPAD_BUTTON_GUIDE);
  EXPECT_EQ(HostPadMap(0).at(kCmd_Controls + 6), (int)SDL_GAMEPAD_BUTTON_SOUTH);  // the last line's A
}

// config.ini as the launcher's line editor and settings reader see it is the
// file the host reads: a header the host ignores ("[Sound] ; note") is no
// section to either, and a NUL byte is no character, so a value the launcher
// writes is the value the host uses.
TEST(LauncherHostConfig, TheLauncherAndTheHostReadOneFile) {
  const struct {
    const char* what;
    string text;
    bool write;  // the launcher sets Volume = 42 first
    int volume;  // what both then read
  } cases[] = {
      {"a header with a ';' note", "[Sound] ; note\nVolume = 80\n", true, 42},
      {"a header with a '#' comment", "[Sound] # note\nVolume = 80\n", true, 42},
      {"a header missing its ']'", "[Sound\nVolume = 80\n", true, 42},
      {"a header after a NUL byte", string("[Sound]\n\0[Graphics]\nWindowScale = 2\n", 36), true, 42},
      {"a key with a NUL byte", string("[Sound]\nVol\0ume = 80\n", 21), true, 42},
      {"a key with a NUL byte, read", string("[Sound]\nVol\0ume = 80\n", 21), false, 80},
      {"a header with a NUL byte, read", string("[So\0und]\nVolume = 80\n", 21), false, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    string path = dir.Write("config.ini", c.text);
    if (c.write) ASSERT_TRUE(launcher_ini_kv_write(path.c_str(), "Sound", "Volume", "42"));
    ConfigReset();
    ::testing::internal::CaptureStderr();
    ParseConfigFile(path.c_str());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_config.volume, c.volume) << dir.Read("config.ini");
    RecompLauncherCSettings settings{};
    settings.volume = 100;
    RecompLauncherCGameDesc desc{};
    desc.system_label = "SUPER NINTENDO";
    desc.config_path = path.c_str();
    launcher_settings_load(&settings, &desc);
    EXPECT_EQ(settings.volume, c.volume) << dir.Read("config.ini");
  }
  ConfigReset();
}
