// Services of the netplay layer, the input layer, the audio stream and the
// presenter that the overlays use, declared as those modules declare them.
#pragma once
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_keycode.h>

#include "base/types.h"

extern "C" {
int snes_netplay_active();
int snes_netplay_is_host();
int snes_netplay_menu_open();
int snes_netplay_menu_paused();
int snes_netplay_menu_ready();
void snes_netplay_menu_cursor(int entry);
int snes_netplay_menu_save(int entry);
int snes_netplay_menu_load(int entry);
int snes_netplay_menu_close();
}

// Main loop: the turbo switch and the state generation it saw last.
extern u8 g_turbo;
extern u64 g_state_generation;
// Commands: after the machine state was replaced (the game's reset hook,
// frame-blend reset, a clock reset).
void GameReset();
// Input: the keyboard and gamepad pad words, player 1's stick directions, the
// overlay-modal flag, device events, key commands and the rewind keys.
extern u8 g_frozen_overlay_open;
extern u32 g_overlay_release_mask;
// Every button held now: gamepads, keyboard and player 1's stick.
u32 InputHeldButtons();
bool HandleDeviceEvent(const SDL_Event* event);
void HandleCommand(int command, bool pressed);
int FindCmdForSdlKey(SDL_Keycode key, SDL_Keymod modifiers);
void RewindKeyDown(SDL_Keycode key);
// Audio stream: pause or resume the device; drop what is queued.
void SetAudioPaused(bool paused);
void ResetAudioTimeline();
