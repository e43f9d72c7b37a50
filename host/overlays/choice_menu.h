// The choice menu: a modal list picker that game code and mods open while the
// game runs. Opening records the request; the main loop then runs the
// choice-menu loop with the game frozen until the user chooses or cancels,
// and the opener's callback runs once, on the main thread. One menu at a
// time. Main thread only.
#pragma once
#include "base/types.h"

// choice: the chosen item, or negative when the menu was cancelled.
typedef void (*snes_choice_menu_fn)(int choice, void* user);

enum { kChoiceMenuItemsMax = 16, kChoiceMenuTextMax = 39 };

// 1 when the menu opened; 0 without effect for a null callback or item list,
// a count of 0 or less, or a menu already open.
int snes_choice_menu_open(const char* title, const char* const* items, int count, int initial, int cancel_allowed,
                          snes_choice_menu_fn done, void* user);
int snes_choice_menu_is_open();
// Ends the menu from outside: `choice` when below the item count (negative
// passes unchanged, and only when cancelling is allowed), else -1.
void snes_choice_menu_finish(int choice);
// Return, Space and keypad Enter choose; Escape cancels when allowed.
void snes_choice_menu_handle_key(int keycode, int repeat);
// Pad navigation once per loop pass: pad is the player-1 pad word, now_ms
// the tick clock.
void snes_choice_menu_poll_nav(u32 pad, u32 now_ms);
// The 512 x 448 picture; 0 when closed (outputs untouched).
int snes_choice_menu_overlay_image(const u32** pixels, int* width, int* height);
// The selected item while open.
int snes_choice_menu_selected();
