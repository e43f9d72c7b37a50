// The save-state menu ("save-state browser"): twelve numbered save slots and
// the quick slot, three cards at a time with a thumbnail of the saved picture
// and the save time, saved and loaded while the game is frozen. Opened by the
// pad chord Select+R or the host's hotkey; the main loop then runs the
// save-state-menu loop. Each save (from the menu or the slot keys) writes a
// 128 x 112 thumbnail file ("STHB") beside the slot file. Main thread only.
#pragma once
#include <cstddef>

#include "base/types.h"
#include "runtime/core/state/save_files.h"

// An entry is the runtime's slot index: the numbered slots, then the quick one.
enum {
  kStateMenuEntries = kNumberedSaveSlots + 1,
  kStateMenuQuickEntry = kQuickSaveSlot,
  kStateThumbW = 128,
  kStateThumbH = 112,
  kStateThumbFileSize = 12 + 4 * kStateThumbW * kStateThumbH,
  kStateMenuChord = 0x804,  // Select + R
};

// Renders the current game picture at its own size into `pixels` (stride =
// width, at most `capacity` pixels); nonzero with the size on success.
typedef int (*snes_savestate_compose_fn)(u32* pixels, int capacity, int* width, int* height);

int snes_savestate_menu_is_open();
int snes_savestate_menu_selected();
// Opens on a fresh Select+R chord; 1 when it opened.
int snes_savestate_menu_poll_open(u32 pad);
// Pad navigation and actions, once per loop pass.
void snes_savestate_menu_poll_nav(u32 pad, u32 now_ms);
void snes_savestate_menu_handle_key(int keycode, int repeat);
void snes_savestate_menu_close();
// Removes from the player pad word the buttons held when the menu closed,
// each until it has been released once.
u32 snes_savestate_menu_filter_guest_input(u32 pad);
void snes_savestate_menu_set_compose(snes_savestate_compose_fn compose);
// Every presented game frame (stride = width), for the live thumbnail.
void snes_savestate_menu_note_frame(const u32* pixels, int width, int height);
// Writes the live thumbnail beside the entry's slot file and rescans.
void snes_savestate_menu_note_slot_saved(int entry);
// After any write of the entry's slot file (the menu's or the slot keys'):
// the current game picture, or else the last presented frame, becomes the
// entry's thumbnail.
void snes_savestate_menu_write_thumbnail(int entry);
// What the player is told of a failed save of the entry, with the writer's
// reason when it gave one: "SAVE FAILED: SLOT 1: No space left on device",
// or "QUICK SAVE FAILED: ..." for the quick slot. The menu and the slot keys
// show it as a toast of kSaveFailedToastMs.
void snes_savestate_save_failed_text(int entry, char* text, size_t size);
enum { kSaveFailedToastMs = 4000 };
// The largest centred 4:3 rectangle inside width x height.
void snes_savestate_menu_viewport(int width, int height, int* x, int* y, int* w, int* h);
// The 512 x 448 picture; 0 (null, 0, 0) when closed.
int snes_savestate_menu_overlay_image(const u32** pixels, int* width, int* height);

// Entry points of a netplay layer.
void snes_savestate_menu_netplay_show();
void snes_savestate_menu_netplay_hide();
void snes_savestate_menu_netplay_cursor(int entry);
void snes_savestate_menu_netplay_status(const char* format, int slot);
int snes_savestate_menu_netplay_write_slot(int slot);

// Thumbnail files: the slot file's path with ".thumb" appended; 128 x 112
// XRGB pixels after the header "STHB", width, height (little-endian).
bool snes_savestate_thumb_write(const char* path, const u32* pixels);
// True only for a complete file with the right header.
bool snes_savestate_thumb_read(const char* path, u32* pixels);
// Point-sampled reduction of a picture to a thumbnail, top byte forced to FF.
void snes_savestate_thumb_reduce(const u32* src, int width, int height, u32* thumb);

// How the menu saves and loads a slot snapshot; null members fall back to
// the runtime's snapshot files. Tests give their own.
struct SavestateMenuStorage {
  bool (*save)(const char* path);
  bool (*load)(const char* path);
};
void snes_savestate_menu_set_storage(const SavestateMenuStorage* storage);
