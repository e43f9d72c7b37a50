/*
 * Turns SDL keyboard, gamepad and raw joystick input into host commands and one controller word,
 * with player 2's buttons 12 bits above player 1's. HandleDeviceEvent assigns pads to two slots
 * and feeds their buttons and triggers to PadButton, while PollKeyboardControls samples the
 * keyboard. InputControllerWord merges both with the stick directions and the connected flags. Pad
 * gestures are configured from text first, then polled against the same held state.
 */
#include "host/input/input.h"

#include <SDL3/SDL.h>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/loop/commands.h"
#include "host/config/config.h"
#include "host/input/keybinds.h"
#include "host/input/keymap.h"
#include "host/loop/main_loop.h"

// Keyboard part of the controller word, replaced whole by each PollKeyboardControls call.
u32 g_input_state;
// Controls held on the pads of both slots. PadButton edits it on transitions, so a bit stays set
// until its release comes through.
u32 g_pad_buttons;
u8 g_frozen_overlay_open;
GamepadSlot g_gamepad_slots[2] = {{0, -1, nullptr, 0, 0, 0, {}, 0, 0}, {0, -1, nullptr, 0, 1, 0, {}, 0, 0}};
HostInputServices g_input_services;
PadGesture RewindGesture, LauncherGesture;

// An instance of -1 marks a slot empty, and PadButton uses the player number for its lookup, so
// both are set again after the wipe. The joystick handle is forgotten here, not closed.
static void ClearSlot(int index) {
  GamepadSlot& s = g_gamepad_slots[index];
  s = GamepadSlot{};
  s.instance = -1;
  s.player = (u8)index;
}

// Unlike RemoveSlot, this sends no release commands: the pad word is simply zeroed.
void InputResetSlots() {
  for (int i = 0; i < 2; i++) {
    if (g_gamepad_slots[i].joystick) SDL_CloseJoystick(g_gamepad_slots[i].joystick);
    ClearSlot(i);
  }
  g_pad_buttons = 0;
}

static int FindSlot(SDL_JoystickID id) {
  for (int i = 0; i < 2; i++)
    if (g_gamepad_slots[i].instance == (i32)id) return i;
  return -1;
}

static bool SlotEmpty(int i) { return g_gamepad_slots[i].instance == -1; }

// A pad button (0-14) or trigger (15, 16) changed state.
static void PadButton(int index, int button, bool pressed) {
  GamepadSlot& s = g_gamepad_slots[index];
  u32 bit = 1u << button;
  // Only changes count. A trigger sends a stream of axis values, and without this test each one
  // would toggle the bit below.
  if (((s.buttons & bit) != 0) == pressed) return;
  s.buttons ^= bit;
  int command;
  if (pressed) {
    // The new button is already in s.buttons, so the lookup can match combinations. Indexes run
    // per player: button 3 of player 2 is kPadButtonCount + 3.
    command = FindCmdForGamepadButton(s.player * kPadButtonCount + button, s.buttons);
    s.held_command[button] = (u16)command;
  } else {
    // A release ends the command its press started instead of looking one up again. If L and A
    // together gave a command and L is let go first, releasing A still reaches that command.
    command = s.held_command[button];
  }
  // Commands in this range are held controls and change the pad word even while the overlay is
  // open. Other commands are dropped while it is.
  if (command >= kCmd_Controls && command < kCmd_Load) {
    u32 word = KeyMapButtonBit(command);
    if (pressed)
      g_pad_buttons |= word;
    else
      g_pad_buttons &= ~word;
  } else if (command != 0 && !g_frozen_overlay_open) {
    HandleCommand(command, pressed);
  }
}

// Releases whatever the slot holds, then empties it.
static void RemoveSlot(int index) {
  // PadButton needs the slot's buttons and held_command, so the releases must come before
  // ClearSlot. Otherwise a pad unplugged with a button down would leave that control stuck on.
  for (int b = 0; b < kPadButtonCount; b++)
    if (g_gamepad_slots[index].buttons & (1u << b)) PadButton(index, b, false);
  ClearSlot(index);
}

// Maps a stick position to one of eight sectors of about 45 degrees, or to 0 inside the deadzone
// circle. For (10000, 10000), t is 0.5 and q is 0, so 32 + 80 = 112, shifted right by 5 is 3, and
// kDirs[3] is 0xA0, right and down together.
u8 StickDirections(int x, int y, int deadzone) {
  static const u8 kDirs[8] = {0x10, 0x90, 0x80, 0xA0, 0x20, 0x60, 0x40, 0x50};
  // 64-bit: two int16 extremes square to 2^31.
  if ((i64)x * x + (i64)y * y < (i64)deadzone * deadzone) return 0;
  double dx = x, dy = y;
  // A cheap replacement for an arctangent: t runs from 0 on the x axis through 0.5 on the diagonal
  // to 1 on the y axis. The tiny constant prevents 0 / 0.
  double k = std::fabs(0.596227 * dx * dy);
  double t = (dy * dy + k) / (dx * dx + k + dy * dy + k + 0.000001);
  if ((x < 0) != (y < 0)) t = -t;
  double q = x < 0 ? 2 : y < 0 ? 4 : 0;
  // A full turn is 4 units or 256 steps, 32 per sector. Of the 80 added, 16 centres the sectors on
  // their directions and 64 starts at entry 2, because angle 0 is right. The mask wraps the end:
  // straight up gives 3 * 64 + 80 = 272, index 8, which becomes 0.
  int index = (((int)((t + q) * 64 + 0.5) + 80) >> 5) & 7;
  return kDirs[index];
}

void HandleGamepadAxisInput(int index, int axis, int value) {
  if (index < 0 || index > 1) return;
  GamepadSlot& s = g_gamepad_slots[index];
  if (axis == 0 || axis == 1) {
    (axis == 0 ? s.stick_x : s.stick_y) = (i16)value;
    // The two axes arrive in separate events, so the direction is worked out again from the stored
    // pair.
    s.stick_dirs = StickDirections(s.stick_x, s.stick_y, g_config.gamepad_deadzone);
  } else if (axis == 4 || axis == 5) {
    // Between the two thresholds the trigger keeps its state, so a finger resting near one does
    // not make it flicker. A pull to 17000 that eases to 14000 is still pressed; it releases below
    // 12000.
    if (value >= 12000 && value < 16000) return;
    PadButton(index, axis == 4 ? kPadButtonTriggerL : kPadButtonTriggerR, value >= 16000);
  }
}

static SDL_JoystickID SelftestPad() { return g_input_services.selftest_pad ? g_input_services.selftest_pad() : 0; }

static void TakeSlot(int index, SDL_JoystickID id) {
  ClearSlot(index);
  g_gamepad_slots[index].instance = (i32)id;
}

void OpenOneJoystick(SDL_JoystickID id) {
  SDL_Joystick* joy = SDL_OpenJoystick(id);
  if (!joy) {
    printf("Could not open raw joystick %d: %s\n", (int)id, SDL_GetError());
    return;
  }
  SDL_JoystickID self = SelftestPad();
  int index = -1;
  // Refuses a device that already has a slot and, while a self-test pad is set, any other device.
  // SDL counts opens, so closing the refused handle drops only this extra one.
  if (FindSlot(id) < 0 && !(self && id != self)) {
    if (g_config.enable_gamepad1 && SlotEmpty(0))
      index = 0;
    else if (g_config.enable_gamepad2 && SlotEmpty(1))
      index = 1;
  }
  if (index < 0) {
    SDL_CloseJoystick(joy);
    return;
  }
  TakeSlot(index, id);
  g_gamepad_slots[index].joystick = joy;
  g_gamepad_slots[index].raw = 1;
  const char* name = SDL_GetJoystickName(joy);
  printf("Found unmapped raw joystick '%s' assigning to player %d\n", name ? name : "", index + 1);
}

void OpenOneGamepad(SDL_JoystickID id) {
  if (!SDL_IsGamepad(id)) {
    OpenOneJoystick(id);
    return;
  }
  SDL_Gamepad* pad = SDL_OpenGamepad(id);
  if (!pad) {
    printf("Could not open gamepad %d: %s\n", (int)id, SDL_GetError());
    return;
  }
  SDL_JoystickID self = SelftestPad();
  if (FindSlot(id) >= 0 || (self && id != self)) {
    SDL_CloseGamepad(pad);
    return;
  }
  int preferred = self ? 0 : SDL_GetGamepadPlayerIndex(pad);
  bool enabled[2] = {g_config.enable_gamepad1, g_config.enable_gamepad2};
  int index = -1;
  // The pad's own player number wins even over an occupied slot, whose pad is released further
  // down. A pad without a number (-1) takes the first enabled empty slot.
  if (preferred >= 0 && preferred < 2 && enabled[preferred])
    index = preferred;
  else if (enabled[0] && SlotEmpty(0))
    index = 0;
  else if (enabled[1] && SlotEmpty(1))
    index = 1;
  if (index < 0) return;  // left open but unassigned
  const char* name = SDL_GetGamepadName(pad);
  printf("Found controller '%s' assigning to player %d\n", name ? name : "", index + 1);
  if (!SlotEmpty(index)) RemoveSlot(index);
  TakeSlot(index, id);
}

void OpenAllGamepads() {
  int count = 0;
  // The caller owns the id array, hence the SDL_free at the end.
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  printf("[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d]\n", count, g_config.enable_gamepad1,
         g_config.enable_gamepad2);
  for (int i = 0; i < count; i++) {
    const char* name = SDL_GetJoystickNameForID(ids[i]);
    printf("[Gamepad]   #%d name=%s is_game_controller=%d\n", i, name ? name : "(null)", SDL_IsGamepad(ids[i]) ? 1 : 0);
    OpenOneGamepad(ids[i]);
  }
  // Pads arriving later are taken up by their device events (HandleDeviceEvent).
  if (count == 0)
    printf(
        "[Gamepad] No joysticks detected. A controller plugged in later is picked up while the game runs; one "
        "plugged in already but not seen is usually one this user may not read (/dev/input/event*).\n");
  SDL_free(ids);
}

// Returns true for the device event types listed here even if the device has no slot. The raw
// tests matter because a gamepad sends joystick events too: without them one press would be
// handled twice, once under raw numbering.
bool HandleDeviceEvent(const SDL_Event* e) {
  switch (e->type) {
    case SDL_EVENT_JOYSTICK_ADDED:
      // A gamepad also arrives as a joystick: its gamepad event assigns it.
      if (!SDL_IsGamepad(e->jdevice.which)) OpenOneJoystick(e->jdevice.which);
      return true;
    case SDL_EVENT_GAMEPAD_ADDED: OpenOneGamepad(e->gdevice.which); return true;
    case SDL_EVENT_JOYSTICK_REMOVED: {
      int i = FindSlot(e->jdevice.which);
      if (i >= 0 && g_gamepad_slots[i].raw) {
        // Copied first because RemoveSlot wipes the handle.
        SDL_Joystick* joy = g_gamepad_slots[i].joystick;
        RemoveSlot(i);
        if (joy) SDL_CloseJoystick(joy);
      }
      return true;
    }
    case SDL_EVENT_GAMEPAD_REMOVED: {
      int i = FindSlot(e->gdevice.which);
      if (i >= 0 && !g_gamepad_slots[i].raw) RemoveSlot(i);
      // Looked up by id, not by slot, so that a pad left open without a slot is closed too.
      if (SDL_Gamepad* pad = SDL_GetGamepadFromID(e->gdevice.which)) SDL_CloseGamepad(pad);
      return true;
    }
    case SDL_EVENT_JOYSTICK_AXIS_MOTION: {
      int i = FindSlot(e->jaxis.which);
      if (i >= 0 && g_gamepad_slots[i].raw) HandleGamepadAxisInput(i, e->jaxis.axis, e->jaxis.value);
      return true;
    }
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: {
      int i = FindSlot(e->gaxis.which);
      if (i >= 0 && !g_gamepad_slots[i].raw) HandleGamepadAxisInput(i, e->gaxis.axis, e->gaxis.value);
      return true;
    }
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_JOYSTICK_BUTTON_UP: {
      int i = FindSlot(e->jbutton.which);
      // Bits 15 and 16 belong to the triggers, so higher-numbered joystick buttons must not reach
      // PadButton.
      if (i >= 0 && g_gamepad_slots[i].raw && e->jbutton.button < 15)
        PadButton(i, e->jbutton.button, e->type == SDL_EVENT_JOYSTICK_BUTTON_DOWN);
      return true;
    }
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP: {
      int i = FindSlot(e->gbutton.which);
      if (i >= 0 && !g_gamepad_slots[i].raw && e->gbutton.button < 15)
        PadButton(i, e->gbutton.button, e->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN);
      return true;
    }
    default: return false;
  }
}

bool HandleInputEvent(const SDL_Event* e) {
  if (HandleDeviceEvent(e)) return true;
  if (e->type == SDL_EVENT_KEY_DOWN) {
    int command = FindCmdForSdlKey(e->key.key, e->key.mod);
    if (command && (!e->key.repeat || CommandRepeatsWhileHeld(command))) HandleCommand(command, true);
    return true;
  }
  if (e->type == SDL_EVENT_KEY_UP) {
    int command = FindCmdForSdlKey(e->key.key, e->key.mod);
    // Other commands are sent on key down only.
    if ((command >= kCmd_Controls && command < kCmd_Load) || command == kCmd_Turbo) HandleCommand(command, false);
    return true;
  }
  return false;
}

// Clears a player's keybinds.ini keys from a keyboard state.
static void ForgetPlayerKeys(bool* state, int player) {
  for (int row = 0; row < kKeybindButtonCount; row++) {
    // Players count from 1 here but from 0 in InputKeyboardStandsInForPad. The range test skips
    // scancode 0 and keeps the index inside the array.
    u32 sc = keybinds_get_button(player, row);
    if (sc > 0 && sc < SDL_SCANCODE_COUNT) state[sc] = false;
  }
}

bool InputKeyboardStandsInForPad(int player) {
  int source = player == 0 ? g_config.source_p1 : player == 1 ? g_config.source_p2 : 0;
  return source == 2 && SlotEmpty(player);
}

void PollKeyboardControls(const bool* keyboard_state) {
  u32 word = 0;
  if (g_config.source_p1 == 1) word |= keybinds_read_player_runner(keyboard_state, 1);
  if (g_config.source_p2 == 1) word |= keybinds_read_player_runner(keyboard_state, 2) << 12;
  // A player on the gamepad source with no pad in the slot plays on his
  // keybinds.ini keys until a pad arrives, so a keyboard always works. Keys
  // another player already reads are left to that player (both players
  // start on the same keys): a key never presses two players' buttons unless
  // both chose the keyboard.
  if (keyboard_state && (InputKeyboardStandsInForPad(0) || InputKeyboardStandsInForPad(1))) {
    // Keys are struck out as players claim them, so this works on a copy. The caller's array must
    // hold SDL_SCANCODE_COUNT entries.
    static bool free_keys[SDL_SCANCODE_COUNT];
    memcpy(free_keys, keyboard_state, sizeof free_keys);
    if (g_config.source_p1 == 1) ForgetPlayerKeys(free_keys, 1);
    if (g_config.source_p2 == 1) ForgetPlayerKeys(free_keys, 2);
    for (int p = 0; p < 2; p++) {
      if (!InputKeyboardStandsInForPad(p)) continue;
      word |= keybinds_read_player_runner(free_keys, p + 1) << (12 * p);
      // If both players stand in on the same keys, player 1 reads first and takes them, and player
      // 2 gets only keys not shared.
      ForgetPlayerKeys(free_keys, p + 1);
    }
  }
  g_input_state = word;
}

u32 GetActiveControllers() {
  const HostInputServices& s = g_input_services;
  u32 word = 0;
  if (!SlotEmpty(0) || g_config.source_p1 == 1 || (s.script_drives_player && s.script_drives_player(0)))
    word |= kPadPlayer1Connected;
  if (!SlotEmpty(1) || g_config.source_p2 == 1 || (s.script_drives_player && s.script_drives_player(1)))
    word |= kPadPlayer2Connected;
  return word;
}

u32 InputStickDirs(int player) {
  return player >= 0 && player < 2 && !SlotEmpty(player) ? g_gamepad_slots[player].stick_dirs : 0;
}

// A direction held on the keyboard wins over the same player's stick: the
// stick's directions are dropped while a keyboard direction is held.
static u32 stick_unless_keyboard(int player) {
  u32 keyboard_dirs = g_input_state >> (12 * player) & (kPadUp | kPadDown | kPadLeft | kPadRight);
  return keyboard_dirs ? 0 : InputStickDirs(player);
}

bool CommandRepeatsWhileHeld(int command) {
  switch (command) {
    case kCmd_WindowBigger:
    case kCmd_WindowSmaller:
    case kCmd_VolumeUp:
    case kCmd_VolumeDown: return true;
    default: return command >= kCmd_Controls && command < kCmd_Load;  // button bits: a repeat sets them again
  }
}

// Player 2's stick joins later, in InputControllerWord, so the overlay release mask does not act
// on it.
u32 InputHeldButtons() { return g_pad_buttons | g_input_state | stick_unless_keyboard(0); }

u32 InputControllerWord() {
  u32 held = InputHeldButtons();
  // A masked button stays hidden until it is let go. With mask and held both 0x100 the result
  // lacks that bit; on release the mask drops to 0, and the next press gets through.
  g_overlay_release_mask &= held;
  return stick_unless_keyboard(1) << 12 | GetActiveControllers() | (held & ~g_overlay_release_mask);
}

// ---- pad gestures ------------------------------------------------------------------

int PadGestureParse(const char* text, PadGesture* gesture, u32* clicks, const char* label, const char* key_name) {
  // Stick clicks are kept apart as pad button bits 7 and 8, which PadGesturePressed tests against
  // the slot's buttons, not the controller word.
  static const struct {
    const char* name;
    u32 bit;
    bool click;
  } kNames[] = {{"b", kPadB, false},     {"y", kPadY, false},         {"select", kPadSelect, false},
                {"back", kPadSelect, false}, {"start", kPadStart, false}, {"up", kPadUp, false},
                {"down", kPadDown, false}, {"left", kPadLeft, false},   {"right", kPadRight, false},
                {"a", kPadA, false},     {"x", kPadX, false},         {"l", kPadL, false},
                {"r", kPadR, false},     {"l3", 1u << 7, true},       {"r3", 1u << 8, true}};
  // Names match in lower case only, and bits are ORed in, so callers pass cleared masks. "select +
  // r" counts 2; "l r" counts 1, because text after a name is skipped up to the next '+'.
  int count = 0;
  bool unknown = false;
  const char* p = text;
  while (*p) {
    while (*p == ' ' || *p == '\t') p++;
    char name[24];
    size_t n = 0;
    while (*p && *p != ' ' && *p != '\t' && *p != '+') {
      // A long name is cut to 23 characters but still consumed whole, so its tail is not read as
      // another name.
      if (n < sizeof name - 1) name[n++] = *p;
      p++;
    }
    name[n] = 0;
    while (*p && *p != '+') p++;  // whatever follows the name up to the next '+'
    if (*p == '+') p++;
    bool found = false;
    for (const auto& k : kNames) {
      if (strcmp(name, k.name) != 0) continue;
      if (k.click)
        *clicks |= k.bit;
      else
        gesture->buttons |= k.bit;
      found = true;
      break;
    }
    if (!found) {
      printf("[%s] unknown button \"%s\" in [Controller] %s\n", label, name, key_name);
      // Parsing goes on so that each unknown name is reported; the result is -1 all the same.
      unknown = true;
    }
    count++;
  }
  return unknown ? -1 : count;
}

static void LowerCopy(char* out, size_t size, const char* text) {
  size_t n = 0;
  // The cast matters because tolower is undefined for negative char values. Text that does not fit
  // is cut.
  for (; text[n] && n < size - 1; n++) out[n] = (char)tolower((unsigned char)text[n]);
  out[n] = 0;
}

void PadGestureConfigure(PadGesture* gesture, const char* text, const char* default_text, const char* label,
                         const char* key_name) {
  *gesture = PadGesture{};
  if (!text || !text[0]) text = default_text;
  char lower[64];
  LowerCopy(lower, sizeof lower, text);
  if (strcmp(lower, "none") == 0) {
    printf("[%s] pad gesture disabled ([Controller] %s = none)\n", label, key_name);
    // Leaves configured at 0, which keeps PadGesturePressed returning false.
    return;
  }
  u32 clicks = 0;
  // Below 2 covers both a single button and the -1 for an unknown name. The failed parse may have
  // set some bits, so the gesture and clicks are cleared before the default is parsed.
  if (PadGestureParse(lower, gesture, &clicks, label, key_name) < 2) {
    printf("[%s] \"%s\" is not a usable gesture; using %s\n", label, lower, default_text);
    *gesture = PadGesture{};
    clicks = 0;
    LowerCopy(lower, sizeof lower, default_text);
    PadGestureParse(lower, gesture, &clicks, label, key_name);
  }
  gesture->clicks = clicks;
  gesture->configured = 1;
}

// Returns true once per hold. The latch clears only when a call finds the combination incomplete,
// so this must be polled regularly. Extra buttons do not spoil a match, and the stick counts even
// while a keyboard direction is held.
bool PadGesturePressed(PadGesture* gesture) {
  if (!gesture->configured) return false;
  u32 held = g_pad_buttons | g_input_state | InputStickDirs(0);
  u32 clicks = SlotEmpty(0) ? 0 : g_gamepad_slots[0].buttons;
  bool down = (held & gesture->buttons) == gesture->buttons && (clicks & gesture->clicks) == gesture->clicks;
  if (!down) {
    gesture->latched = 0;
    return false;
  }
  if (gesture->latched) return false;
  gesture->latched = 1;
  return true;
}
