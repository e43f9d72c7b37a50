// Gamepad polling against SDL's virtual gamepads: listing, opening and
// closing slots, held buttons, rest, and the gyroscope.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/platform/window/launcher_input.h"

namespace {

class Gamepads : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");  // only the virtual pads of this test
    SDL_SetHint(SDL_HINT_JOYSTICK_LINUX_CLASSIC, "0");
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) << SDL_GetError();
  }
  void TearDown() override {
    launcher_input_shutdown();
    for (auto& p : pads) Detach(&p);
    SDL_Quit();
  }

  struct Pad {
    SDL_JoystickID id;
    SDL_Joystick* joystick;  // the test's own handle, to move the controls
  };

  Pad* Attach(const char* name, bool gyro = false) {
    static const SDL_VirtualJoystickSensorDesc kGyro = {SDL_SENSOR_GYRO, 200.f};
    SDL_VirtualJoystickDesc d;
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    d.naxes = SDL_GAMEPAD_AXIS_COUNT;
    d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    d.name = name;
    d.vendor_id = 0x1234;
    d.product_id = (Uint16)(pads.size() + 1);
    if (gyro) {
      d.nsensors = 1;
      d.sensors = &kGyro;
    }
    Pad p{SDL_AttachVirtualJoystick(&d), nullptr};
    EXPECT_NE(p.id, 0u) << SDL_GetError();
    p.joystick = SDL_OpenJoystick(p.id);
    pads.push_back(p);
    return &pads.back();
  }
  static void Detach(Pad* p) {
    if (!p->id) return;
    SDL_CloseJoystick(p->joystick);
    SDL_DetachVirtualJoystick(p->id);
    p->id = 0;
  }
  static bool Open(const Pad& p) { return SDL_GetGamepadFromID(p.id) != nullptr; }

  int Poll(int capacity = 8, bool gyro = false) {
    SDL_UpdateJoysticks();
    records.assign(12, LauncherPadInfo{});
    for (LauncherPadInfo& r : records) r.gyro_z = -99.f;  // poll zeroes the records it may fill
    return launcher_input_poll(records.data(), capacity, gyro);
  }

  std::vector<Pad> pads;
  std::vector<LauncherPadInfo> records;
};

TEST_F(Gamepads, ListsOpensAndClosesPads) {
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(launcher_input_poll(nullptr, 8, false), 0);
  EXPECT_EQ(Poll(0), 0);
  pads.reserve(4);
  Pad* a = Attach("Pad A");
  Pad* b = Attach("");
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(Poll(), 2);
  std::string opened = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(records[0].joystick_id, a->id);
  EXPECT_STREQ(records[0].name, "Pad A");
  EXPECT_EQ(strlen(records[0].guid), 32u);
  EXPECT_EQ(records[1].joystick_id, b->id);
  EXPECT_STREQ(records[1].name, "Gamepad");  // a device without a name
  EXPECT_EQ(records[1].gyro_valid, 0);
  EXPECT_EQ(records[2].gyro_z, 0.f);  // zeroed though not filled
  EXPECT_EQ(records[8].gyro_z, -99.f);  // beyond the eight: untouched
  EXPECT_TRUE(Open(*a));
  EXPECT_TRUE(Open(*b));
  const std::string line_a = "[launcher] gamepad opened: id=" + std::to_string(a->id) + " name=\"Pad A\" guid=" +
                             records[0].guid + " mapping=\"";
  EXPECT_NE(opened.find(line_a), std::string::npos) << opened;
  EXPECT_NE(opened.find("name=\"Gamepad\""), std::string::npos) << opened;

  // Open pads stay open and are not announced again.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Poll(), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // An unplugged pad's slot is freed on the next poll.
  Detach(a);
  EXPECT_EQ(Poll(), 1);
  EXPECT_EQ(records[0].joystick_id, b->id);
  Pad* c = Attach("Pad C");
  EXPECT_EQ(Poll(), 2);
  EXPECT_TRUE(Open(*c));

  launcher_input_shutdown();
  EXPECT_FALSE(Open(*b));
  EXPECT_FALSE(Open(*c));
  Detach(b);
  Detach(c);
  EXPECT_EQ(Poll(), 0);
}

TEST_F(Gamepads, EightSlots) {
  pads.reserve(9);
  for (int i = 0; i < 9; i++) Attach(("Pad " + std::to_string(i)).c_str());
  // A capacity of 12 counts as 8: the ninth pad is neither listed nor opened.
  ASSERT_EQ(Poll(12), 8);
  for (int i = 0; i < 8; i++) EXPECT_TRUE(Open(pads[i])) << i;
  EXPECT_FALSE(Open(pads[8]));
  // With the first one gone the ninth is listed at once, and opened in the
  // freed slot on the poll after (the slot is freed at the end of a poll).
  Detach(&pads[0]);
  EXPECT_EQ(Poll(12), 8);
  EXPECT_EQ(records[7].joystick_id, pads[8].id);
  EXPECT_FALSE(Open(pads[8]));
  EXPECT_EQ(Poll(12), 8);
  EXPECT_TRUE(Open(pads[8]));
  // Pads no longer listed give their slots up.
  EXPECT_EQ(Poll(3), 3);
  for (int i = 1; i <= 3; i++) EXPECT_TRUE(Open(pads[i])) << i;
  for (int i = 4; i <= 8; i++) EXPECT_FALSE(Open(pads[i])) << i;
}

TEST_F(Gamepads, ButtonsAndRest) {
  Pad* a = Attach("Pad A");
  ASSERT_EQ(Poll(), 1);
  EXPECT_TRUE(launcher_input_gamepad_at_rest(a->id));
  EXPECT_EQ(launcher_input_gamepad_button_mask(a->id), 0u);

  SDL_SetJoystickVirtualButton(a->joystick, SDL_GAMEPAD_BUTTON_SOUTH, true);
  SDL_SetJoystickVirtualButton(a->joystick, SDL_GAMEPAD_BUTTON_DPAD_UP, true);
  SDL_SetJoystickVirtualButton(a->joystick, SDL_GAMEPAD_BUTTON_MISC6, true);
  SDL_UpdateJoysticks();
  EXPECT_EQ(launcher_input_gamepad_button_mask(a->id), 1u << 0 | 1u << 11 | 1u << 25);
  EXPECT_FALSE(launcher_input_gamepad_at_rest(a->id));
  for (int b : {0, 11, 25}) SDL_SetJoystickVirtualButton(a->joystick, b, false);
  SDL_UpdateJoysticks();
  EXPECT_TRUE(launcher_input_gamepad_at_rest(a->id));

  struct Case {
    int axis;
    Sint16 value;
    bool rest;
  } cases[] = {
      {SDL_GAMEPAD_AXIS_LEFTX, 8000, false},         {SDL_GAMEPAD_AXIS_LEFTX, 7999, true},
      {SDL_GAMEPAD_AXIS_LEFTY, -8000, false},        {SDL_GAMEPAD_AXIS_LEFTY, -7999, true},
      {SDL_GAMEPAD_AXIS_RIGHTY, 32767, false},       {SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767, false},
      {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 0, false},  // half pressed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << c.axis << " at " << c.value);
    SDL_SetJoystickVirtualAxis(a->joystick, c.axis, c.value);
    SDL_UpdateJoysticks();
    EXPECT_EQ(launcher_input_gamepad_at_rest(a->id), c.rest);
    SDL_SetJoystickVirtualAxis(a->joystick, c.axis, c.axis >= SDL_GAMEPAD_AXIS_LEFT_TRIGGER ? -32768 : 0);
    SDL_UpdateJoysticks();
  }
  // A pad that is not open: at rest, nothing held.
  EXPECT_TRUE(launcher_input_gamepad_at_rest(a->id + 1000));
  EXPECT_EQ(launcher_input_gamepad_button_mask(a->id + 1000), 0u);
}

TEST_F(Gamepads, Gyroscope) {
  pads.reserve(2);
  Pad* plain = Attach("No gyro");
  Pad* gyro = Attach("Gyro", true);
  ASSERT_EQ(Poll(8, true), 2);
  EXPECT_EQ(records[0].gyro_valid, 0);
  SDL_Gamepad* pad = SDL_GetGamepadFromID(gyro->id);
  ASSERT_NE(pad, nullptr);
  EXPECT_TRUE(SDL_GamepadSensorEnabled(pad, SDL_SENSOR_GYRO));
  const float reading[3] = {0.25f, -0.5f, 1.5f};
  SDL_SendJoystickVirtualSensorData(gyro->joystick, SDL_SENSOR_GYRO, SDL_GetTicksNS(), reading, 3);
  ASSERT_EQ(Poll(8, true), 2);
  EXPECT_EQ(records[0].joystick_id, plain->id);
  EXPECT_EQ(records[0].gyro_valid, 0);
  EXPECT_EQ(records[1].gyro_valid, 1);
  EXPECT_EQ(records[1].gyro_z, 1.5f);
  // Switched off in the model: the sensor is switched off on the next poll.
  ASSERT_EQ(Poll(8, false), 2);
  EXPECT_EQ(records[1].gyro_valid, 0);
  EXPECT_FALSE(SDL_GamepadSensorEnabled(pad, SDL_SENSOR_GYRO));
}

}  // namespace
