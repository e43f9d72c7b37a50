// The least bodies of services other host modules provide, until they land:
// no netplay, no input, no audio device.
#include "host/overlay_pending.h"

extern "C" {
int snes_netplay_active() { return 0; }
int snes_netplay_is_host() { return 0; }
int snes_netplay_menu_open() { return 0; }
int snes_netplay_menu_paused() { return 0; }
int snes_netplay_menu_ready() { return 0; }
void snes_netplay_menu_cursor(int) {}
int snes_netplay_menu_save(int) { return 0; }
int snes_netplay_menu_load(int) { return 0; }
int snes_netplay_menu_close() { return 0; }
}

u8 g_turbo;
u64 g_state_generation;
void GameReset() {}
u8 g_frozen_overlay_open;
u32 g_overlay_release_mask;
u32 InputHeldButtons() { return 0; }
bool HandleDeviceEvent(const SDL_Event*) { return false; }
void HandleCommand(int, bool) {}
int FindCmdForSdlKey(SDL_Keycode, SDL_Keymod) { return 0; }
void RewindKeyDown(SDL_Keycode) {}
void SetAudioPaused(bool) {}
void ResetAudioTimeline() {}
