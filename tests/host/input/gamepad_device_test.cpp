// Gamepads through SDL's virtual joystick driver: presses reach the pad word
// and the commands, and a pad that is unplugged and plugged in again keeps
// its player slot.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <string>

#include "host/config/config.h"
#include "host/input/input.h"
#include "host/input/keymap.h"
#include "host/loop/main_loop.h"
#include "tests/host/test_files.h"

namespace {

// A test attaches a pad with Plug and drives it with Button and Axis. Each of these ends in Pump,
// which hands the new events to the host before the test looks at the globals.
class VirtualPads : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigReset();
    ParseConfigFile(dir.Write("config.ini", "[GamepadMap]\nPause = L1+Start\nSaveStateMenu = L1+Back\nTurbo = R2\n").c_str());
    // GTEST_SKIP returns from SetUp here and the test body is not run, but TearDown still is, with
    // no pads to close.
    if (!SDL_Init(SDL_INIT_GAMEPAD)) GTEST_SKIP() << "no SDL gamepad subsystem: " << SDL_GetError();
    InputResetSlots();
    g_paused = g_savestate_menu_hotkey = g_turbo = 0;
    OpenAllGamepads();
  }
  void TearDown() override {
    for (auto& [id, joy] : pads) {
      SDL_CloseJoystick(joy);
      SDL_DetachVirtualJoystick(id);
    }
    // The removal events have to reach the host while SDL still runs, so the slots are cleared and
    // SDL is shut down only after this.
    Pump();
    InputResetSlots();
    SDL_Quit();
    ConfigReset();
  }

  SDL_JoystickID Plug(const char* name) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = 15;
    // Bits 0 to 14 are set without a gap, as are the low axis bits below, so a raw button or axis
    // number equals the SDL_GAMEPAD constant the tests pass.
    desc.button_mask = (1u << 15) - 1;
    desc.axis_mask = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1;
    desc.name = name;
    SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    EXPECT_NE(id, 0u) << SDL_GetError();
    pads.emplace_back(id, SDL_OpenJoystick(id));
    Pump();
    return id;
  }
  void Unplug(SDL_JoystickID id) {
    for (size_t i = 0; i < pads.size(); i++) {
      if (pads[i].first != id) continue;
      SDL_CloseJoystick(pads[i].second);
      SDL_DetachVirtualJoystick(id);
      pads.erase(pads.begin() + i);
      break;
    }
    Pump();
  }
  SDL_Joystick* Handle(SDL_JoystickID id) {
    for (auto& p : pads)
      if (p.first == id) return p.second;
    return nullptr;
  }
  void Button(SDL_JoystickID id, int button, bool down) {
    SDL_SetJoystickVirtualButton(Handle(id), button, down);
    Pump();
  }
  void Axis(SDL_JoystickID id, int axis, int value) {
    SDL_SetJoystickVirtualAxis(Handle(id), axis, (Sint16)value);
    Pump();
  }
  void Pump() {
    // Setting a virtual button or axis makes no event until the joysticks are updated, so this
    // comes before the polling.
    SDL_UpdateJoysticks();
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleInputEvent(&e);
  }
  int SlotOf(SDL_JoystickID id) {
    for (int i = 0; i < 2; i++)
      if (g_gamepad_slots[i].instance == (i32)id) return i;
    return -1;
  }

  TempDir dir;
  // Handles opened by Plug, through which Button and Axis set the pad's state. Each is closed in
  // Unplug or, if still plugged in, in TearDown.
  std::vector<std::pair<SDL_JoystickID, SDL_Joystick*>> pads;
};

TEST_F(VirtualPads, PressesReachThePadWordAndCommands) {
  SDL_JoystickID id = Plug("Pad One");
  ASSERT_EQ(SlotOf(id), 0);
  EXPECT_EQ(GetActiveControllers() & kPadPlayer1Connected, kPadPlayer1Connected);
  Button(id, SDL_GAMEPAD_BUTTON_START, true);
  EXPECT_EQ(g_pad_buttons, u32(kPadStart));
  Button(id, SDL_GAMEPAD_BUTTON_START, false);
  Button(id, SDL_GAMEPAD_BUTTON_SOUTH, true);  // the bottom face button is the SNES B
  EXPECT_EQ(g_pad_buttons, u32(kPadB));
  Button(id, SDL_GAMEPAD_BUTTON_SOUTH, false);
  EXPECT_EQ(g_pad_buttons, 0u);

  // L1+Start is Pause; Start alone stays the Start button.
  Button(id, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
  EXPECT_EQ(g_pad_buttons, u32(kPadL));
  Button(id, SDL_GAMEPAD_BUTTON_START, true);
  EXPECT_EQ(g_paused, 1);
  // The chord takes the press: Start's own bit stays out of the pad word while L's stays in.
  EXPECT_EQ(g_pad_buttons, u32(kPadL));
  Button(id, SDL_GAMEPAD_BUTTON_START, false);
  Button(id, SDL_GAMEPAD_BUTTON_BACK, true);
  EXPECT_EQ(g_savestate_menu_hotkey, 1);
  Button(id, SDL_GAMEPAD_BUTTON_BACK, false);
  Button(id, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, false);
  EXPECT_EQ(g_pad_buttons, 0u);

  Axis(id, SDL_GAMEPAD_AXIS_LEFTY, -32768);
  EXPECT_EQ(InputStickDirs(0), u32(kPadUp));
  Axis(id, SDL_GAMEPAD_AXIS_LEFTY, 0);
  // A trigger's raw axis runs over the whole range; the gamepad reports 0..32767.
  Axis(id, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
  EXPECT_EQ(g_turbo, 1);
  // The gamepad value is (raw + 32768) / 2, here 14000: under the 16000 that presses a trigger but
  // above the 12000 that keeps it held, so turbo stays on.
  Axis(id, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 2 * 14000 - 32768);
  EXPECT_EQ(g_turbo, 1);
  Axis(id, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);
  EXPECT_EQ(g_turbo, 0);
}

TEST_F(VirtualPads, ReplugKeepsThePlayerSlot) {
  SDL_JoystickID one = Plug("Pad One");
  SDL_JoystickID two = Plug("Pad Two");
  ASSERT_EQ(SlotOf(one), 0);
  ASSERT_EQ(SlotOf(two), 1);
  Button(two, SDL_GAMEPAD_BUTTON_DPAD_UP, true);
  // Player 2's buttons sit 12 bits above player 1's.
  EXPECT_EQ(g_pad_buttons, u32(kPadUp) << 12);

  // Unplugged while held: the button is let go and the slot empties.
  Unplug(two);
  EXPECT_EQ(g_gamepad_slots[1].instance, -1);
  EXPECT_EQ(g_pad_buttons, 0u);
  EXPECT_EQ(GetActiveControllers() & kPadPlayer2Connected, 0u);
  // A replugged pad gets a new instance id, so its slot is looked up with the id from this Plug.
  SDL_JoystickID again = Plug("Pad Two");
  EXPECT_EQ(SlotOf(again), 1);
  EXPECT_EQ(SlotOf(one), 0);

  Unplug(one);
  SDL_JoystickID first_again = Plug("Pad One");
  EXPECT_EQ(SlotOf(first_again), 0);
  Button(first_again, SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
  EXPECT_EQ(g_pad_buttons, u32(kPadDown));
}

TEST_F(VirtualPads, DisabledSlotsTakeNoPad) {
  g_config.enable_gamepad1 = false;
  SDL_JoystickID id = Plug("Pad One");
  EXPECT_EQ(SlotOf(id), 1);
  g_config.enable_gamepad2 = false;
  // Slot 0 is disabled, and slot 1 is both disabled and taken, so this pad gets none and its Start
  // reaches nobody.
  SDL_JoystickID other = Plug("Pad Two");
  EXPECT_EQ(SlotOf(other), -1);
  Button(other, SDL_GAMEPAD_BUTTON_START, true);
  EXPECT_EQ(g_pad_buttons, 0u);
}

}  // namespace
