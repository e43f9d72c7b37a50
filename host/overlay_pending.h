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
