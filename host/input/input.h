// Input devices: the keyboard and gamepad controller words, up to two
// gamepads or plain joysticks in player slots (hot-plugged), the left stick
// as an eight-way pad with a dead zone, trigger hysteresis, and the two pad
// gestures.
#pragma once
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_joystick.h>

#include "base/types.h"

// Controller word bits of one player (SNES serial order).
enum {
  kPadB = 0x1, kPadY = 0x2, kPadSelect = 0x4, kPadStart = 0x8,
  kPadUp = 0x10, kPadDown = 0x20, kPadLeft = 0x40, kPadRight = 0x80,
  kPadA = 0x100, kPadX = 0x200, kPadL = 0x400, kPadR = 0x800,
  kPadPlayer1Connected = 1u << 30,
  kPadPlayer2Connected = 1u << 31,
};

// Keyboard word (keybinds.ini buttons and commands 1-24 from keys) and the
// gamepads' word, both players.
extern u32 g_input_state;
extern u32 g_pad_buttons;
// Set while a frozen-game overlay runs: pad commands other than buttons wait.
extern u8 g_frozen_overlay_open;

struct GamepadSlot {
  u32 buttons;  // bits 0-14 pad buttons, 15 left trigger, 16 right trigger
  i32 instance;  // -1 empty
  SDL_Joystick* joystick;  // plain joysticks only
  u8 raw;
  u8 player;
  u8 stick_dirs;
  u16 held_command[17];
  i16 stick_x, stick_y;
};
extern GamepadSlot g_gamepad_slots[2];

// Services of the automation script; null entries mean no script.
struct HostInputServices {
  bool (*script_drives_player)(int player);  // 0 or 1
  SDL_JoystickID (*selftest_pad)();  // 0 when the self-test pad is absent
};
extern HostInputServices g_input_services;

// Empties both slots (instance -1) and the gamepad word.
void InputResetSlots();
// True when the event was a controller event (consumed).
bool HandleDeviceEvent(const SDL_Event* event);
// Device events, then keys: the commands bound to a key and its modifiers.
// True when the event was consumed.
bool HandleInputEvent(const SDL_Event* event);
// The keyboard word from the keys held: the keybinds.ini keys of each player
// on the keyboard source, and of each player on the gamepad source while no
// pad is in his slot (keys a player before him reads excepted).
void PollKeyboardControls(const bool* keyboard_state);
// Whether the keyboard plays for `player` (0 or 1) in place of his pad: his
// source is the gamepad and no pad is in his slot.
bool InputKeyboardStandsInForPad(int player);
u32 GetActiveControllers();
void OpenAllGamepads();
void OpenOneGamepad(SDL_JoystickID id);
void OpenOneJoystick(SDL_JoystickID id);
void HandleGamepadAxisInput(int slot, int axis, int value);

// The eight-way direction bits of a stick position (0 inside the dead zone).
u8 StickDirections(int x, int y, int deadzone);
// A player's stick direction bits in his own bit positions (0..11).
u32 InputStickDirs(int player);
// Whether a key repeat of a held key presses the command again: the window
// size, the volume and the controller buttons do; toggles and one-shot
// actions (pause, fullscreen, reset, saves) do not.
bool CommandRepeatsWhileHeld(int command);
// Every button held now: gamepads, keyboard and player 1's stick (dropped
// while a keyboard direction of player 1 is held).
u32 InputHeldButtons();
// The word the game gets this frame: both players' buttons and sticks and the
// connected bits; buttons in g_overlay_release_mask stay off until released.
u32 InputControllerWord();

struct PadGesture {
  u32 buttons;  // controller-word bits
  u32 clicks;   // bit 7 left stick click, bit 8 right stick click
  u8 configured;
  u8 latched;
};
extern PadGesture RewindGesture, LauncherGesture;

void PadGestureConfigure(PadGesture* gesture, const char* text, const char* default_text, const char* label,
                         const char* key_name);
// Number of buttons named, or -1 after an unknown name.
int PadGestureParse(const char* text, PadGesture* gesture, u32* clicks, const char* label, const char* key_name);
// True once per press of a configured gesture.
bool PadGesturePressed(PadGesture* gesture);
