// The frozen-game overlay loops: while the save-state menu, the choice menu
// or the rewind filmstrip is open the host runs a small loop of its own
// instead of the main loop's frame step. It keeps the game frozen and its
// audio paused, pumps input into the overlay about every 8 ms and presents
// the last game frame, doubled, with the overlay and the OSD over it; when
// the overlay closes it restores audio, hides the buttons still held from
// the game and returns to the main loop. Main thread only.
#pragma once
#include <SDL3/SDL_keycode.h>

#include "base/types.h"

// Start of every overlay loop: the overlay-modal flag, audio paused.
void OverlayFreeze();
// End of every overlay loop: audio resumed without its stale queue, held
// buttons added to the overlay release mask.
void OverlayResume();

// One frozen presentation with the open overlay; once per loop pass.
void PresentFrozenWithOverlay();

// A key receiver of an overlay loop: keycode and the key event's repeat flag.
typedef void (*OverlayKeyFn)(SDL_Keycode key, bool repeat);
// The menus' key receivers (pad commands of keys are pressed first for them).
void OverlayChoiceMenuKey(SDL_Keycode key, bool repeat);
void OverlayStateMenuKey(SDL_Keycode key, bool repeat);
// Drains the SDL event queue for an overlay loop; a quit event clears
// *running.
void PumpOverlayEvents(bool* running, OverlayKeyFn receiver);

void RunRewindLoop(bool* running);
void RunChoiceMenuLoop(bool* running);
void RunSavestateMenuLoop(bool* running);

// The main loop's overlay step before a due frame, after the in-game
// launcher: the rewind view (when requested), the save-state menu's chord
// and hotkey, then the save-state-menu or choice-menu loop followed by the
// after-jump steps. True when an overlay loop ran.
bool RunFrozenOverlays(u32 guest_input, bool rewind_request, bool state_menu_hotkey, bool* running);

// What one frozen presentation shows: the overlay picture (null for none)
// and whether it is a strip along the bottom rather than a centred panel.
struct FrozenOverlay {
  const u32* pixels;
  int width, height;
  bool strip;
};
// Composes a 2w x 2h target: the frozen frame doubled (black without one),
// the overlay and the OSD.
void ComposeFrozenTarget(u32* target, int pitch, int w, int h, const u32* frozen, int frozen_w, int frozen_h,
                         const FrozenOverlay& overlay);
// Writes the composed target as a binary PPM; false when the file did not open.
bool WriteOverlayPpm(const char* path, const u32* pixels, int pitch, int width, int height);
