/*
 * Feeds made-up stick values, key and pad events, commands and gesture texts to the input code and
 * checks the globals and the controller word that come out. No SDL device is opened: the Input
 * fixture puts a made-up instance number in the first slot, and pad events find the slot by that
 * number. Keyboard buttons gather in g_input_state and pad buttons in g_pad_buttons, with player
 * 2's bits 12 above player 1's. This state is global, so the fixture sets it up afresh before each
 * of its tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/desktop_game_host.h"
#include "host/loop/commands.h"
#include "host/config/config.h"
#include "host/startup/desktop_host.h"
#include "host/input/input.h"
#include "host/input/keybinds.h"
#include "host/input/keymap.h"
#include "host/loop/main_loop.h"
#include "tests/host/test_files.h"

namespace {

// The direction bits StickDirections returns. They have the same places as in player 1's part of
// the controller word, so u32(U) << 12 is player 2's Up.
enum : u8 { U = 0x10, D = 0x20, L = 0x40, R = 0x80 };

TEST(Stick, CardinalPointsExtremesAndDeadZone) {
  // The dead zone is a circle and its edge counts as pushed. (3277, 0) gives Right, but (2317,
  // -2317) gives nothing, as 2 * 2317^2 = 10736978 is just under 3277^2 = 10738729. With a dead
  // zone of 0 even the centre passes, and its angle of 0 reads as Right. Both corner cases near
  // 46341 are decided by sums close to 2^31.
  struct {
    int x, y, deadzone;
    u8 dirs;
  } cases[] = {
      {0, -32768, 3277, U},        {32767, 0, 3277, R},         {0, 32767, 3277, D},
      {-32768, 0, 3277, L},        {-32768, -32768, 3277, U | L}, {32767, 32767, 3277, D | R},
      {32767, -32768, 3277, U | R}, {-32768, 32767, 3277, D | L}, {0, 0, 3277, 0},
      {3000, 1000, 3277, 0},       {3277, 0, 3277, R},          {2317, -2317, 3277, 0},
      {0, -3277, 3277, U},         {0, 0, 0, R},
      // Squares of the extremes need more than 32 bits.
      {32767, 32767, 46341, 0},    {-32768, -32768, 46340, U | L}, {-32768, 0, 32768, L},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StickDirections(c.x, c.y, c.deadzone), c.dirs) << c.x << "," << c.y << " dz " << c.deadzone;
}

TEST(Stick, EightSectorsAroundTheCircle) {
  // Angles measured with y growing downwards; each sector spans 45 degrees
  // around its direction.
  struct {
    // The samples lie 7.5 degrees to either side of the sector edges: 15 and 30 around 22.5, 60
    // and 75 around 67.5, and so on.
    double degrees;
    u8 dirs;
  } cases[] = {{0, R},    {15, R},    {30, D | R}, {60, D | R}, {75, D},    {105, D},   {120, D | L},
               {150, D | L}, {165, L}, {195, L},    {210, U | L}, {240, U | L}, {255, U}, {285, U},
               {300, U | R}, {330, U | R}, {345, R}};
  // How far the stick is pushed must not change the sector. The three radii are all outside the
  // dead zone of 3277 and within the range of an axis.
  for (double radius : {6000.0, 20000.0, 32000.0}) {
    for (const auto& c : cases) {
      double a = c.degrees * M_PI / 180;
      int x = (int)std::lround(radius * std::cos(a)), y = (int)std::lround(radius * std::sin(a));
      EXPECT_EQ(StickDirections(x, y, 3277), c.dirs) << c.degrees << " degrees at " << radius;
    }
  }
}

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigReset();
    // An empty section leaves the default pad bindings in place; PadCommandsWaitWhileAnOverlayRuns
    // counts on button 11 being Up without adding it.
    ParseConfigFile(dir.Write("config.ini", "[GamepadMap]\n").c_str());
    InputResetSlots();
    g_input_state = 0;
    g_frozen_overlay_open = 0;
    g_turbo = g_paused = g_reset_clock = 0;
    g_savestate_menu_hotkey = g_rewind_hotkey = g_open_launcher_hotkey = 0;
    g_overlay_release_mask = 0;
    // Pad events in these tests carry which = 7 to match this slot.
    g_gamepad_slots[0].instance = 7;  // a gamepad in player 1's slot
  }
  void TearDown() override {
    InputResetSlots();
    ConfigReset();
    // HostCommands points g_game at a local variable, so the pointer must not outlive the test.
    g_game = nullptr;
    g_command_services = saved_services;
  }
  TempDir dir;
  // Taken when the fixture is built, before a test body can replace the services, and put back in
  // TearDown.
  HostCommandServices saved_services = g_command_services;
};

TEST_F(Input, TriggerHysteresis) {
  GamepadMap_Add(kPadButtonTriggerL, 0, 11);  // left trigger: player 1's L
  // A trigger is pressed from 16000 up and let go below 12000; in between it keeps its state. So
  // 13000 counts as held after 20000 but as released after 11999. The order of the steps matters.
  struct {
    int value;
    bool held;
  } steps[] = {{20000, true}, {15000, true}, {13000, true},  {12000, true},  {11999, false},
               {13000, false}, {15999, false}, {16000, true}, {32767, true}, {0, false}};
  for (const auto& s : steps) {
    HandleGamepadAxisInput(0, 4, s.value);
    EXPECT_EQ((g_pad_buttons & kPadL) != 0, s.held) << s.value;
    EXPECT_EQ((g_gamepad_slots[0].buttons >> kPadButtonTriggerL) & 1, s.held ? 1u : 0u) << s.value;
  }
  // The right trigger is button 16; other axes are ignored.
  HandleGamepadAxisInput(0, 5, 30000);
  // The left trigger ended at 0 in the steps above, so the right one's bit stands alone.
  EXPECT_EQ(g_gamepad_slots[0].buttons, 1u << kPadButtonTriggerR);
  HandleGamepadAxisInput(0, 2, 30000);
  HandleGamepadAxisInput(0, 3, -30000);
  EXPECT_EQ(g_gamepad_slots[0].stick_dirs, 0);
}

TEST_F(Input, StickReachesTheControllerWord) {
  HandleGamepadAxisInput(0, 0, -30000);
  EXPECT_EQ(InputControllerWord(), u32(L) | kPadPlayer1Connected);
  // The slot keeps its last x, so this y makes a diagonal with the -30000 set before.
  HandleGamepadAxisInput(0, 1, 30000);
  EXPECT_EQ(InputStickDirs(0), u32(D | L));
  g_gamepad_slots[1].instance = 8;
  HandleGamepadAxisInput(1, 1, -30000);
  EXPECT_EQ(InputControllerWord(), u32(D | L) | u32(U) << 12 | kPadPlayer1Connected | kPadPlayer2Connected);
}

// A keyboard direction wins over the same player's stick pushed the other way.
TEST_F(Input, KeyboardDirectionWinsOverTheStick) {
  g_gamepad_slots[1].instance = 8;
  HandleGamepadAxisInput(0, 0, 30000);  // player 1 stick: Right
  HandleGamepadAxisInput(1, 0, 30000);  // player 2 stick: Right
  g_input_state = L;                    // player 1 holds Left on the keyboard
  u32 both = kPadPlayer1Connected | kPadPlayer2Connected;
  EXPECT_EQ(InputControllerWord(), u32(L) | u32(R) << 12 | both);
  g_input_state = u32(L) << 12;  // now player 2 holds Left on the keyboard
  EXPECT_EQ(InputControllerWord(), u32(R) | u32(L) << 12 | both);
  // Only a keyboard direction overrides the stick, and only for the player who holds it.
  g_input_state = kPadA;  // a button is no direction: the stick stays
  EXPECT_EQ(InputControllerWord(), u32(R) | kPadA | u32(R) << 12 | both);
}

// Key repeats press the volume and window-size commands again, never a toggle.
TEST_F(Input, KeyRepeatsRepeatOnlyStepCommands) {
  ParseConfigFile(dir.Write("config.ini", "[KeyMap]\nVolumeUp = i\nWindowBigger = o\nPause = u\n").c_str());
  // Static because the lambdas below capture nothing; set to 0 on each run since statics keep
  // their value between runs.
  static int volume, scales;
  volume = scales = 0;
  g_command_services = {};
  g_command_services.adjust_volume = [](int d) { volume += d; };
  g_command_services.change_window_scale = [](int d) { scales += d; };
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  for (SDL_Keycode key : {SDLK_I, SDLK_O, SDLK_U}) {
    e.key.key = key;
    e.key.repeat = false;
    HandleInputEvent(&e);
    // One press and two repeats, so each step command is counted three times.
    e.key.repeat = true;
    HandleInputEvent(&e);
    HandleInputEvent(&e);
  }
  EXPECT_EQ(volume, 3);
  EXPECT_EQ(scales, 3);
  EXPECT_EQ(g_paused, 1);
}

TEST_F(Input, CommandsSetTheirButtonBits) {
  // Commands 1 to 12 are player 1's buttons and 13 to 24 are player 2's in the same order, 12 bits
  // higher: 20 is 8 + 12, player 2's B.
  struct {
    int command;
    u32 bit;
  } cases[] = {{1, kPadUp},     {2, kPadDown},   {3, kPadLeft},      {4, kPadRight},       {5, kPadSelect},
               {6, kPadStart},  {7, kPadA},      {8, kPadB},         {9, kPadX},           {10, kPadY},
               {11, kPadL},     {12, kPadR},     {13, kPadUp << 12}, {20, kPadB << 12},    {24, kPadR << 12}};
  for (const auto& c : cases) {
    HandleCommand(c.command, true);
    EXPECT_EQ(g_input_state, c.bit) << c.command;
    HandleCommand(c.command, false);
    EXPECT_EQ(g_input_state, 0u) << c.command;
  }
}

TEST_F(Input, HostCommands) {
  DesktopGameHost game;
  game.display_name = "Test";
  static int resets;
  resets = 0;
  game.on_reset = [] { resets++; };
  g_game = &game;
  static int blends, scales, volume;
  blends = scales = volume = 0;
  g_command_services = {};
  g_command_services.reset_frame_blend = [] { blends++; };
  g_command_services.change_window_scale = [](int d) { scales += d; };
  g_command_services.adjust_volume = [](int d) { volume += d; };

  // Turbo lasts as long as its command is held, while Pause flips on each press and ignores the
  // release.
  HandleCommand(kCmd_Turbo, true);
  EXPECT_EQ(g_turbo, 1);
  HandleCommand(kCmd_Turbo, false);
  EXPECT_EQ(g_turbo, 0);
  HandleCommand(kCmd_Pause, true);
  HandleCommand(kCmd_Pause, false);  // releases do nothing
  EXPECT_EQ(g_paused, 1);
  HandleCommand(kCmd_Pause, true);
  EXPECT_EQ(g_paused, 0);
  HandleCommand(kCmd_WindowBigger, true);
  HandleCommand(kCmd_WindowBigger, true);
  HandleCommand(kCmd_WindowSmaller, true);
  // Two steps up and one down leave 1.
  EXPECT_EQ(scales, 1);
  HandleCommand(kCmd_VolumeDown, true);
  EXPECT_EQ(volume, -1);
  HandleCommand(kCmd_SaveStateMenu, true);
  HandleCommand(kCmd_Rewind, true);
  EXPECT_EQ(g_savestate_menu_hotkey, 1);
  EXPECT_EQ(g_rewind_hotkey, 1);
  HandleCommand(kCmd_OpenLauncher, true);
  EXPECT_EQ(g_open_launcher_hotkey, 0);  // the game has no in-game launcher
  game.in_game_launcher = 1;
  HandleCommand(kCmd_OpenLauncher, true);
  EXPECT_EQ(g_open_launcher_hotkey, 1);

  // Loading a slot also resets the game, the frame blender and the clock.
  ScopedCwd cwd(dir.path);
  ::testing::internal::CaptureStdout();
  // The command counts slots from 0 and the message from 1, so kCmd_Load + 3 is slot 4.
  HandleCommand(kCmd_Load + 3, true);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Loading slot 4"), std::string::npos) << "numbered from 1";
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(blends, 1);
  EXPECT_EQ(g_reset_clock, 1);
}

TEST_F(Input, KeysEndTurboAndButtons) {
  // An empty [KeyMap] leaves the default keys, among them Tab for turbo and X for player 1's A.
  ParseConfigFile(dir.Write("config.ini", "[KeyMap]\n").c_str());
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.key = SDLK_TAB;
  EXPECT_TRUE(HandleInputEvent(&e));
  EXPECT_EQ(g_turbo, 1);
  // Turbo also held on a pad: releasing the key still ends it.
  GamepadMap_Add(2, 0, kCmd_Turbo);
  SDL_Event pad{};
  pad.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
  pad.gbutton.which = 7;
  pad.gbutton.button = 2;
  // The pad now holds turbo as well, so the key's release below has to end it despite that second
  // hold.
  EXPECT_TRUE(HandleDeviceEvent(&pad));
  e.type = SDL_EVENT_KEY_UP;
  HandleInputEvent(&e);
  EXPECT_EQ(g_turbo, 0);

  e.type = SDL_EVENT_KEY_DOWN;
  e.key.key = SDLK_X;  // player 1's A
  HandleInputEvent(&e);
  EXPECT_EQ(g_input_state, u32(kPadA));
  e.type = SDL_EVENT_KEY_UP;
  HandleInputEvent(&e);
  EXPECT_EQ(g_input_state, 0u);
  // The result tells whether the event was one for the input code; mouse motion is not.
  e.type = SDL_EVENT_MOUSE_MOTION;
  EXPECT_FALSE(HandleInputEvent(&e));
}

TEST_F(Input, PadCommandsWaitWhileAnOverlayRuns) {
  GamepadMap_Add(4, 0, kCmd_Pause);  // Back
  SDL_Event pad{};
  pad.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
  pad.gbutton.which = 7;
  pad.gbutton.button = 4;
  // The overlay flag holds back the command bound to the button, not the button itself: Back does
  // not pause here, but button 11 still sets Up.
  g_frozen_overlay_open = 1;
  HandleDeviceEvent(&pad);
  EXPECT_EQ(g_paused, 0);
  pad.gbutton.button = 11;  // buttons still reach the pad word
  HandleDeviceEvent(&pad);
  EXPECT_EQ(g_pad_buttons, u32(kPadUp));
  // A press already held is not pressed again; unknown pads are consumed.
  HandleDeviceEvent(&pad);
  pad.type = SDL_EVENT_GAMEPAD_BUTTON_UP;
  HandleDeviceEvent(&pad);
  EXPECT_EQ(g_pad_buttons, 0u);
  // No slot has this instance number. The event still counts as handled, so it returns true, but
  // sets no button.
  pad.gbutton.which = 99;
  pad.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
  EXPECT_TRUE(HandleDeviceEvent(&pad));
  EXPECT_EQ(g_pad_buttons, 0u);
}

TEST_F(Input, ActiveControllers) {
  g_gamepad_slots[0].instance = -1;
  // Source 0 is no controller, 1 the keyboard and 2 a gamepad, as the cases of
  // KeyboardPlaysForAPlayerWithoutHisPad show.
  g_config.source_p1 = 0;
  g_config.source_p2 = 0;
  EXPECT_EQ(GetActiveControllers(), 0u);
  g_config.source_p2 = 1;
  EXPECT_EQ(GetActiveControllers(), u32(kPadPlayer2Connected));
  // A pad in the slot makes player 1 connected even though his source is 0.
  g_gamepad_slots[0].instance = 3;
  EXPECT_EQ(GetActiveControllers(), kPadPlayer1Connected | kPadPlayer2Connected);
  g_config.source_p2 = 2;
  // Players are numbered from 0 here, so this script drives player 2, who has no pad in his slot.
  g_input_services.script_drives_player = [](int player) { return player == 1; };
  EXPECT_EQ(GetActiveControllers(), kPadPlayer1Connected | kPadPlayer2Connected);
  // TearDown does not put these services back, so the test clears them itself.
  g_input_services = {};
}

// Which players the keys of keybinds.ini drive: the keyboard players, and a
// gamepad player while no pad is in his slot, never with a key a player
// before him reads.
TEST_F(Input, KeyboardPlaysForAPlayerWithoutHisPad) {
  keybinds_reset_player(1);
  keybinds_reset_player(2);
  static bool keys[SDL_SCANCODE_COUNT];
  const u32 p1_right = kPadRight, p2_right = kPadRight << 12, p2_start = kPadStart << 12;
  // Right is bound for both players, Space only for player 2 and only with p2_own_start. So with
  // two absent pads Right goes to player 1 alone, while Space still reaches player 2. Two players
  // who both chose the keyboard (1,1) share the key.
  struct Case {
    int source_p1, source_p2;
    bool pad1, pad2;
    bool p2_own_start;  // player 2's Start moved to Space
    u32 word;           // with Right and Space held
  } cases[] = {
      {1, 0, false, false, false, p1_right},
      {2, 0, false, false, false, p1_right},            // no pad: the keyboard plays
      {2, 0, true, false, false, 0},                    // the pad plays
      {0, 0, false, false, false, 0},
      {2, 2, false, false, false, p1_right},            // the same keys go to player 1 only
      {2, 2, false, false, true, p1_right | p2_start},  // player 2's own key is his
      {2, 2, true, false, true, p2_right | p2_start},   // player 1 has his pad
      {1, 2, false, false, false, p1_right},
      {2, 1, false, false, false, p2_right},            // player 2 chose the keyboard
      {1, 1, false, false, false, p1_right | p2_right},
      {2, 2, false, true, true, p1_right},
  };
  memset(keys, 0, sizeof keys);
  keys[SDL_SCANCODE_RIGHT] = true;
  keys[SDL_SCANCODE_SPACE] = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.source_p1 << "," << c.source_p2 << " pads " << c.pad1 << c.pad2
                                      << " own start " << c.p2_own_start);
    g_config.source_p1 = c.source_p1;
    g_config.source_p2 = c.source_p2;
    g_gamepad_slots[0].instance = c.pad1 ? 7 : -1;
    g_gamepad_slots[1].instance = c.pad2 ? 8 : -1;
    // Set in every case, since a binding stays until it is changed; row 6 is Start and Return is
    // its usual key.
    keybinds_set_button(2, 6, c.p2_own_start ? SDL_SCANCODE_SPACE : SDL_SCANCODE_RETURN);
    PollKeyboardControls(keys);
    EXPECT_EQ(g_input_state, c.word);
    // True even in the case 2,1, where player 2 has the keys and player 1 gets none of them.
    EXPECT_EQ(InputKeyboardStandsInForPad(0), c.source_p1 == 2 && !c.pad1);
  }
  // Without a key state all held keys are let go.
  PollKeyboardControls(nullptr);
  EXPECT_EQ(g_input_state, 0u);
  g_gamepad_slots[1].instance = -1;
}

TEST(PadGesture, Parse) {
  // The result is the number of names found, or -1 if one is unknown. An unknown name does not
  // stop the parsing: the known ones before and after it are still collected. Stick clicks are
  // kept apart from the buttons, bit 7 for L3 and bit 8 for R3. An overlong name is cut to 23
  // characters in the message.
  struct {
    const char* text;
    int result;
    u32 buttons, clicks;
    const char* printed;
  } cases[] = {
      {"select+r3", 2, kPadSelect, 1u << 8, ""},
      {"back + l3", 2, kPadSelect, 1u << 7, ""},
      {"l+r+x+a", 4, kPadL | kPadR | kPadX | kPadA, 0, ""},
      {"start", 1, kPadStart, 0, ""},
      {"select r3", 1, kPadSelect, 0, ""},  // one name: the rest up to '+' is ignored
      {"  up+  down", 2, kPadUp | kPadDown, 0, ""},
      {"select+bogus", -1, kPadSelect, 0, "[rewind] unknown button \"bogus\" in [Controller] RewindGesture\n"},
      {"selectselectselectselectselect+a", -1, kPadA, 0,
       "[rewind] unknown button \"selectselectselectselec\" in [Controller] RewindGesture\n"},
  };
  for (const auto& c : cases) {
    PadGesture g{};
    u32 clicks = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(PadGestureParse(c.text, &g, &clicks, "rewind", "RewindGesture"), c.result) << c.text;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed) << c.text;
    EXPECT_EQ(g.buttons, c.buttons) << c.text;
    EXPECT_EQ(clicks, c.clicks) << c.text;
  }
}

TEST(PadGesture, ConfigureFallsBackToTheDefault) {
  // A gesture needs at least two names, so a lone Start falls back to the default with a message.
  // An empty text takes the default without one, and "none" in any case of letters turns the
  // gesture off.
  struct {
    const char* text;
    bool configured;
    u32 buttons, clicks;
    const char* printed;
  } cases[] = {
      {"L+R", true, kPadL | kPadR, 0, ""},
      {"", true, kPadSelect, 1u << 8, ""},
      {"Start", true, kPadSelect, 1u << 8, "[rewind] \"start\" is not a usable gesture; using Select+R3\n"},
      {"Select R3", true, kPadSelect, 1u << 8, "[rewind] \"select r3\" is not a usable gesture; using Select+R3\n"},
      {"NONE", false, 0, 0, "[rewind] pad gesture disabled ([Controller] RewindGesture = none)\n"},
  };
  for (const auto& c : cases) {
    PadGesture g{};
    ::testing::internal::CaptureStdout();
    PadGestureConfigure(&g, c.text, "Select+R3", "rewind", "RewindGesture");
    std::string printed = ::testing::internal::GetCapturedStdout();
    // If there is a message that quotes the text, only the last such one on is compared; otherwise
    // the whole output is.
    EXPECT_EQ(printed.substr(printed.find("[rewind] \"") == std::string::npos ? 0 : printed.rfind("[rewind] \"")),
              c.printed)
        << c.text;
    EXPECT_EQ(g.configured != 0, c.configured) << c.text;
    EXPECT_EQ(g.buttons, c.buttons) << c.text;
    EXPECT_EQ(g.clicks, c.clicks) << c.text;
  }
}

TEST_F(Input, GesturePressedOncePerHold) {
  PadGesture g{};
  ::testing::internal::CaptureStdout();
  PadGestureConfigure(&g, "Select+R3", "Select+R3", "rewind", "RewindGesture");
  ::testing::internal::GetCapturedStdout();
  // Select may come from the keyboard or a pad, R3 from the raw buttons of the slot. The second
  // step completes the gesture and reports it once. Moving Select from keyboard to pad in the
  // fourth keeps it held, so nothing is reported; letting Select go in the fifth arms it again for
  // the sixth. L3 in the last step does not stand in for R3.
  struct {
    u32 keyboard, pad, slot_buttons;
    bool pressed;
  } steps[] = {
      {kPadSelect, 0, 0, false},       {kPadSelect, 0, 1u << 8, true}, {kPadSelect, 0, 1u << 8, false},
      {0, kPadSelect, 1u << 8, false}, {0, 0, 1u << 8, false},         {0, kPadSelect, 1u << 8, true},
      {kPadSelect, 0, 1u << 7, false},
  };
  for (const auto& s : steps) {
    g_input_state = s.keyboard;
    g_pad_buttons = s.pad;
    g_gamepad_slots[0].buttons = s.slot_buttons;
    EXPECT_EQ(PadGesturePressed(&g), s.pressed) << &s - steps;
  }
  // A gesture that was not configured is never pressed, although its empty masks would match any
  // state.
  PadGesture off{};
  EXPECT_FALSE(PadGesturePressed(&off));
}

}  // namespace
