/*
 * Runs the host while the game stands still under an overlay. RunFrozenOverlays picks the loop;
 * each loop drains SDL events, turns held buttons into overlay steps, presents the picture and
 * sleeps, until its overlay closes or the running flag is cleared. OverlayFreeze and OverlayResume
 * must bracket a loop, because they set and undo the modal flag and the audio pause and hide held
 * buttons from the game. GameReset follows every loop that RunFrozenOverlays starts: the rewind
 * loop calls it itself, the two menus leave it to their caller.
 */
#include "host/overlays/frozen_loops.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "base/overlay_draw.h"
#include "host/audio/audio_stream.h"
#include "host/overlays/choice_menu.h"
#include "host/loop/commands.h"
#include "host/startup/desktop_host.h"
#include "host/reports/host_report.h"
#include "host/input/input.h"
#include "host/input/keybinds.h"
#include "host/input/keymap.h"
#include "host/loop/main_loop.h"
#include "host/overlays/osd.h"
#include "host/present/present.h"
#include "host/present/renderer.h"
#include "host/script/script.h"
#include "host/overlays/state_menu.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/state/rewind.h"

namespace {

constexpr u32 kRepeatDelayMs = 350, kRepeatStepMs = 90;

// Each dump is written at most once per process.
bool s_panel_dumped, s_strip_dumped;

// Cut to 32 bits, the clock wraps after about 49.7 days; the repeat tests subtract unsigned
// values, which stays right across the wrap.
u32 now_ms() { return (u32)SDL_GetTicks(); }

// The kind of overlay picks both the flag and the setting, so the filmstrip and the panel are
// dumped independently. Without a path the flag stays clear.
void maybe_dump(bool strip, const u32* target, int pitch, int width, int height) {
  bool& done = strip ? s_strip_dumped : s_panel_dumped;
  if (done) return;
  const char* path = strip ? HostGetenv("REWIND_DUMP") : HostGetenv("OVERLAY_DUMP");
  if (!path || !path[0]) return;
  if (!WriteOverlayPpm(path, target, pitch, width, height)) return;  // tried again next pass
  done = true;
  fprintf(stderr, "[overlay_dump] wrote %s (%dx%d, %s)\n", path, width, height,
          strip ? "rewind filmstrip" : "save-state browser");
}

}  // namespace

void OverlayFreeze() {
  g_frozen_overlay_open = 1;
  SetAudioPaused(true);
}

void OverlayResume() {
  g_frozen_overlay_open = 0;
  // Drops what was queued before the freeze (under the audio lock) and
  // clears the device's stream, so the game resumes without a stale tail.
  ResetAudioTimeline();
  // A game that was already paused when the overlay opened stays silent.
  SetAudioPaused(g_paused != 0);
  // Or-ed in, so bits still waiting for their release are kept. Without this the button that
  // closed the overlay would act in the game as well.
  g_overlay_release_mask |= InputHeldButtons();
}

bool WriteOverlayPpm(const char* path, const u32* pixels, int pitch, int width, int height) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  std::vector<u8> row((size_t)width * 3);
  bool ok = true;
  for (int y = 0; y < height && ok; y++) {
    // The pitch is in bytes and may exceed the width in pixels times 4, so each row is found from
    // the byte address.
    const u32* src = (const u32*)((const u8*)pixels + (size_t)y * (size_t)pitch);
    for (int x = 0; x < width; x++) {
      // The red byte comes first in a PPM and the alpha is dropped: 0xFF2C4A78 is written as 2C 4A
      // 78.
      row[(size_t)x * 3] = (u8)(src[x] >> 16);
      row[(size_t)x * 3 + 1] = (u8)(src[x] >> 8);
      row[(size_t)x * 3 + 2] = (u8)src[x];
    }
    ok = fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too, since buffered bytes may reach the disk only then.
  return fclose(f) == 0 && ok;
}

// The target must hold 2w x 2h pixels with rows pitch bytes apart. Frame, overlay and OSD are laid
// over one another in that order.
void ComposeFrozenTarget(u32* target, int pitch, int w, int h, const u32* frozen, int frozen_w, int frozen_h,
                         const FrozenOverlay& overlay) {
  const int tw = 2 * w, th = 2 * h;
  if (frozen && frozen_w >= 1 && frozen_h >= 1) {
    snes_ovl_upscale_frame(target, pitch, tw, th, frozen, frozen_w * 4, frozen_w, frozen_h);
  } else {
    for (int y = 0; y < th; y++) memset((u8*)target + (size_t)y * (size_t)pitch, 0, (size_t)tw * 4);
  }
  if (overlay.pixels) {
    if (overlay.strip) {
      // A strip no higher than h keeps its own height, otherwise it gets a third of the target.
      // With h = 224 the target is 448 high: a strip of 100 stays 100, one of 300 is drawn 149
      // high. It sits on the bottom edge either way.
      const int s = overlay.height > 0 && overlay.height <= h ? overlay.height : th / 3;
      snes_ovl_blit_panel_rect(target, pitch, tw, th, overlay.pixels, overlay.width, overlay.height, 0, th - s, tw,
                               s);
    } else {
      snes_ovl_blit_panel(target, pitch, tw, th, overlay.pixels, overlay.width, overlay.height);
    }
  }
  // Last, so that messages stay visible over the overlay. Frames narrower than 256 get the OSD at
  // half size. The call also clears the OSD's mark that a picture is still due.
  ComposeOsd(target, pitch, tw, th, w < 256 ? 2 : 1);
}

void PresentFrozenWithOverlay() {
  FrozenOverlay overlay = {};
  const u32* px = nullptr;
  u32* strip_px = nullptr;
  int ow = 0, oh = 0;
  // The first source to give a picture wins: the save-state menu before the choice menu, and the
  // strip when neither has one.
  if (snes_savestate_menu_overlay_image(&px, &ow, &oh) || snes_choice_menu_overlay_image(&px, &ow, &oh)) {
    overlay = {px, ow, oh, false};
  } else if (snes_rewind_overlay_image(&strip_px, &ow, &oh)) {
    overlay = {strip_px, ow, oh, true};
  }
  // Without a frozen frame the desktop's frame size is used, so the overlay still shows, over
  // black.
  const bool have_frozen = g_frozen_w >= 1 && g_frozen_h >= 1;
  const int w = have_frozen ? g_frozen_w : velmora_desktop_frame_width();
  const int h = have_frozen ? g_frozen_h : velmora_desktop_frame_height();
  u8* pixels = nullptr;
  int pitch = 0;
  if (g_renderer_funcs.BeginDraw) g_renderer_funcs.BeginDraw(2 * w, 2 * h, &pixels, &pitch);
  // The pointer stays null when there is no BeginDraw or it hands out no buffer. Composing is then
  // skipped, but EndDraw is still called.
  if (pixels) {
    ComposeFrozenTarget((u32*)pixels, pitch, w, h, have_frozen ? g_frozen_frame : nullptr, g_frozen_w, g_frozen_h,
                        overlay);
    if (overlay.pixels) maybe_dump(overlay.strip, (const u32*)pixels, pitch, 2 * w, 2 * h);
  }
  if (g_renderer_funcs.EndDraw) g_renderer_funcs.EndDraw();
}

void OverlayChoiceMenuKey(SDL_Keycode key, bool repeat) { snes_choice_menu_handle_key((int)key, repeat ? 1 : 0); }

void OverlayStateMenuKey(SDL_Keycode key, bool repeat) { snes_savestate_menu_handle_key((int)key, repeat ? 1 : 0); }

void PumpOverlayEvents(bool* running, OverlayKeyFn receiver) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    // Device events are offered first; one that is handled there never reaches the overlay's keys.
    if (HandleDeviceEvent(&event)) continue;
    switch (event.type) {
      case SDL_EVENT_QUIT:
        *running = false;
        break;
      // Releases pass through whatever the receiver is. This loop takes the event off the queue,
      // so the main loop would never learn that a key pressed before the freeze was let go, and
      // its button or turbo would stay on.
      case SDL_EVENT_KEY_UP: {
        int cmd = FindCmdForSdlKey(event.key.key, event.key.mod);
        if (cmd >= 1 && cmd <= 24) {
          HandleCommand(cmd, false);
        } else if (cmd == kCmd_Turbo) {
          g_turbo = 0;
        }
        break;
      }
      case SDL_EVENT_KEY_DOWN:
        // The menus are steered by the pad word, so a key bound to commands 1 to 12 has to be
        // pressed there as well. The filmstrip is left out because its loop reads the player's
        // keys through rewind_keyboard_pad.
        if (receiver == OverlayChoiceMenuKey || receiver == OverlayStateMenuKey) {
          int cmd = FindCmdForSdlKey(event.key.key, event.key.mod);
          if (cmd >= 1 && cmd <= 12) HandleCommand(cmd, true);
        }
        if (receiver) receiver(event.key.key, event.key.repeat);
        break;
      default:
        break;
    }
  }
}

namespace {

// keybinds.ini rows of player 1's buttons that steer the strip.
enum { kRowA = 0, kRowB = 1, kRowLeft = 10, kRowRight = 11 };

// Player 1's keyboard keys, as keybinds.ini holds them, held now: the strip
// takes the keys the player plays with (X and Z for A and B by default),
// whichever source the player's pad is set to.
u32 rewind_keyboard_pad() { return keybinds_read_player_runner(SDL_GetKeyboardState(nullptr), 1); }

// An unbound row reads 0, which is also SDL's unknown scancode; the first test keeps such a key
// from matching it.
bool is_player_key(SDL_Keycode key, int row) {
  const u32 sc = keybinds_get_button(1, row);
  return sc != 0 && sc == (u32)SDL_GetScancodeFromKey(key, nullptr);
}

// The strip's own keys, except those that already act as player 1's A, B,
// Left or Right through the pad word (a key must not step twice).
void rewind_key(SDL_Keycode key, bool) {
  for (int row : {kRowA, kRowB, kRowLeft, kRowRight})
    if (is_player_key(key, row)) return;
  RewindKeyDown(key);
}

// "X / RETURN": the key of the player's button, then the strip's own key.
void key_hint(char* out, size_t size, int row, const char* own) {
  const u32 sc = keybinds_get_button(1, row);
  const char* name = sc ? SDL_GetScancodeName((SDL_Scancode)sc) : "";
  // With X bound the hint reads "X / RETURN"; with the Return key itself bound the names match
  // regardless of case, and "RETURN" appears once.
  if (name && name[0] && strcasecmp(name, own) != 0) {
    snprintf(out, size, "%s / %s", name, own);
  } else {
    snprintf(out, size, "%s", own);
  }
}

}  // namespace

void RunRewindLoop(bool* running) {
  host_report_breadcrumb(
      "rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter commits)");
  char select_keys[32], back_keys[32];
  key_hint(select_keys, sizeof select_keys, kRowA, "RETURN");
  key_hint(back_keys, sizeof back_keys, kRowB, "ESC");
  snes_rewind_set_key_hints(select_keys, back_keys);
  // Compared again after the loop: a changed generation means that a commit replaced the machine
  // state.
  const u32 generation = RtlStateGeneration();
  OverlayFreeze();
  // Buttons held as the strip opens (the player's jump on X, say) are no
  // press: they would commit or close it at once.
  u32 passes = 0, previous = InputHeldButtons() | rewind_keyboard_pad(), held = 0, held_since = 0, last_repeat = 0;
  while (snes_rewind_is_open() && *running) {
    PumpOverlayEvents(running, rewind_key);
    // Closes the strip on quit, so that it is not left open; the rest of this pass still runs.
    if (!*running) snes_rewind_close();
    OverlaySelftestPadTick(passes);
    const u32 pad = InputHeldButtons() | rewind_keyboard_pad();
    const u32 now = now_ms();
    const u32 pressed = pad & ~previous;
    // Steps come before the commit, so Right and A pressed in the same pass commit the picture
    // just stepped to.
    if (pressed & kPadLeft) snes_rewind_step(-1);
    if (pressed & kPadRight) snes_rewind_step(+1);
    if (pressed & kPadA) snes_rewind_commit();
    if (pressed & kPadB) snes_rewind_close();
    const u32 dir = pad & (kPadLeft | kPadRight);
    // Neither direction, or both at once, stops the repeat.
    if (dir != kPadLeft && dir != kPadRight) {
      held = 0;
    } else if (dir != held) {
      held = dir;
      held_since = now;
      // Passes are at least 8 ms apart, so a repeat falls on the first pass at or after its 350 or
      // 90 ms and drifts slightly later.
      last_repeat = now;
    } else if (now - held_since >= kRepeatDelayMs && now - last_repeat >= kRepeatStepMs) {
      snes_rewind_step(dir == kPadLeft ? -1 : +1);
      last_repeat = now;
    }
    PresentFrozenWithOverlay();
    SDL_Delay(8);
    passes++;
    previous = pad;
  }
  OverlayResume();
  // The key that closed the strip (Z for B, say) stays hidden from the game
  // until released, as a pad button does.
  g_overlay_release_mask |= rewind_keyboard_pad();
  const bool went_back = RtlStateGeneration() != generation;
  // Brings the main loop's last seen generation up to the one a commit may have produced.
  g_state_generation = RtlStateGeneration();
  host_report_breadcrumb("rewind filmstrip CLOSED after %u pumps - guest resuming", passes);
  host_report_breadcrumb(went_back ? "rewind: went back to the chosen moment" : "rewind: closed, nothing changed");
  GameReset();
}

void RunChoiceMenuLoop(bool* running) {
  const char* setting = HostGetenv("CHOICE_MENU_AUTO");
  const bool automatic = setting && setting[0];
  // Base 0 accepts decimal, 0x and octal forms; text without a number gives 0, the first item.
  const int auto_choice = automatic ? (int)strtol(setting, nullptr, 0) : 0;
  host_report_breadcrumb("choice menu OPEN - guest frozen until a choice is made");
  OverlayFreeze();
  u32 passes = 0;
  while (snes_choice_menu_is_open() && *running) {
    PumpOverlayEvents(running, OverlayChoiceMenuKey);
    if (!*running) {
      snes_choice_menu_finish(-1);
      // On a menu that may not be cancelled the call above has no effect, so the loop is left here
      // instead, before another poll or presentation.
      break;
    }
    snes_choice_menu_poll_nav(InputHeldButtons(), now_ms());
    // The poll may have ended the menu. If its callback opened another one, the check passes and
    // this same loop goes on with it.
    if (!snes_choice_menu_is_open()) break;
    PresentFrozenWithOverlay();
    // Passes count from 0, so the choice falls after the fourth presentation. The count is not
    // restarted for a menu opened by the callback, which is therefore finished after its first
    // presentation.
    if (automatic && passes >= 3) snes_choice_menu_finish(auto_choice);
    SDL_Delay(8);
    passes++;
  }
  OverlayResume();
  host_report_breadcrumb("choice menu CLOSED after %u pumps - guest resuming", passes);
}

void RunSavestateMenuLoop(bool* running) {
  host_report_breadcrumb(
      "save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
  OverlayFreeze();
  u32 passes = 0;
  while (snes_savestate_menu_is_open() && *running) {
    PumpOverlayEvents(running, OverlayStateMenuKey);
    // Ends the loop with the menu closed when the program quits.
    if (!*running) snes_savestate_menu_close();
    OverlaySelftestPadTick(passes);
    snes_savestate_menu_poll_nav(InputHeldButtons(), now_ms());
    PresentFrozenWithOverlay();
    SDL_Delay(8);
    passes++;
  }
  OverlayResume();
  host_report_breadcrumb("save-state browser CLOSED after %u pumps - guest resuming", passes);
}

bool RunFrozenOverlays(u32 guest_input, bool rewind_request, bool state_menu_hotkey, bool* running) {
  if (rewind_request && !snes_rewind_is_open() && !snes_savestate_menu_is_open()) {
    // A successful open returns without looking at the menus. A failed one tells the player why
    // and falls through, so a menu can still open in the same call.
    if (snes_rewind_open()) {
      RunRewindLoop(running);
      return true;
    }
    // Otherwise the key would do nothing the player can see.
    if (!snes_rewind_enabled()) {
      fprintf(stderr,
              "[rewind] rewind is off, so there is nothing to go back to: switch on Rewind on the launcher's Settings "
              "page, or set Enabled = 1 under [Rewind] in config.ini\n");
      HostSay("Rewind is off", 0);
    } else {
      // Right after a start, a load or a reset the strip has no two pictures yet.
      fprintf(stderr,
              "[rewind] nothing to go back to yet: rewind keeps a snapshot every %d frames and opens once it holds "
              "two (it starts again after a load or a reset)\n",
              snes_rewind_interval());
      HostSay("Nothing to rewind to yet", 0);
    }
  }
  snes_savestate_menu_poll_open(guest_input);
  // The hotkey takes the same way in as the pad: the chord is handed to the poll as if its buttons
  // were held.
  if (state_menu_hotkey && !snes_savestate_menu_is_open()) snes_savestate_menu_poll_open(kStateMenuChord);
  // One menu loop runs per call, the save-state menu first; a choice menu open at the same time is
  // left for a later call.
  if (snes_savestate_menu_is_open()) {
    RunSavestateMenuLoop(running);
  } else if (snes_choice_menu_is_open()) {
    RunChoiceMenuLoop(running);
  } else {
    return false;
  }
  // Reached after either menu's loop, whether or not a state was loaded in it.
  GameReset();
  return true;
}
