// The least bodies of services other host modules provide, until they land:
// no netplay.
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
