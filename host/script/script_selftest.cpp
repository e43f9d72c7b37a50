// The overlay self-test pad: a virtual SDL gamepad that, from a start frame
// S, holds Select+R (opening the save-state browser), then Select+R3
// (opening the rewind filmstrip) 60 frames later, and inside each overlay
// moves once and presses the south button, which closes it. The result is
// printed at S + 120; it does not change the exit status.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host/startup/desktop_host.h"
#include "host/script/script.h"
#include "host/overlays/state_menu.h"
#include "runtime/core/state/rewind.h"

namespace {

enum {
  kButtons = 15,
  kButtonSouth = 0,  // the B role: closes both overlays
  kButtonBack = 4,   // Select
  kButtonRightStick = 8,
  kButtonRightShoulder = 10,
  kButtonDpadDown = 12,
  kButtonDpadLeft = 13,
};

struct SelftestPad {
  u8 enabled;
  u32 start;
  SDL_JoystickID id;
  SDL_Joystick* joystick;
  int phase;  // 0 none, 1 browser, 2 rewind
  u32 opened;
  u8 failed;
  u8 have_frame;
  u32 last_frame;
};

SelftestPad s_pad;

void press(int button, bool down) {
  if (s_pad.joystick) SDL_SetJoystickVirtualButton(s_pad.joystick, button, down);
}

const char* phase_overlay() { return s_pad.phase == 1 ? "save-state browser" : "rewind"; }

}  // namespace

void OverlaySelftestPadAttach() {
  const char* v = HostGetenv("OVERLAY_SELFTEST_PAD");
  if (!v || !v[0]) return;
  char* end;
  long start = strtol(v, &end, 0);
  if (start < 0) return;
  s_pad.enabled = 1;
  s_pad.start = (u32)start;
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = 6;
  desc.nbuttons = kButtons;
  desc.name = "velmora self-test pad";
  s_pad.id = SDL_AttachVirtualJoystick(&desc);
  s_pad.joystick = s_pad.id ? SDL_OpenJoystick(s_pad.id) : nullptr;
  if (!s_pad.joystick) s_pad.failed = 1;
  fprintf(stderr, "[overlay_selftest_pad] virtual gamepad %s\n", s_pad.joystick ? "attached" : "FAILED to attach");
}

SDL_JoystickID OverlaySelftestPadId() { return s_pad.joystick ? s_pad.id : 0; }

void SelftestPadReleaseAll() {
  for (int b = 0; b < kButtons; b++) press(b, false);
}

void OverlaySelftestPadMainTick(u32 frame) {
  if (!s_pad.enabled) return;
  if (s_pad.have_frame && frame == s_pad.last_frame) return;
  s_pad.have_frame = 1;
  s_pad.last_frame = frame;
  if (frame == s_pad.start) {
    fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R on the pad\n", frame);
    s_pad.phase = 1;
    press(kButtonBack, true);
    press(kButtonRightShoulder, true);
  } else if (frame == s_pad.start + 60) {
    fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R3 on the pad\n", frame);
    s_pad.phase = 2;
    press(kButtonBack, true);
    press(kButtonRightStick, true);
  } else if (frame == s_pad.start + 120) {
    if (s_pad.opened != 3) {
      fprintf(stderr, "[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n",
              s_pad.opened == 1 ? "rewind" : "the save-state browser");
      s_pad.failed = 1;
    }
    fprintf(stderr, "[overlay_selftest_pad] %s\n",
            s_pad.failed ? "FAIL" : "ok: browser and rewind both opened and closed from the pad");
    SelftestPadReleaseAll();
  } else if (s_pad.phase == 0 || (s_pad.opened & s_pad.phase)) {
    // The gesture stays held until its overlay has opened: a loaded machine
    // can run several frames between two event pumps, and a press released
    // before the pump that would see it never reaches the gesture check.
    SelftestPadReleaseAll();
  }
}

void OverlaySelftestPadTick(u32 pass) {
  if (!s_pad.enabled || s_pad.phase == 0) return;
  switch (pass) {
    case 0:
      s_pad.opened |= (u32)s_pad.phase;
      break;
    case 2:
      SelftestPadReleaseAll();
      break;
    case 6:
      press(s_pad.phase == 1 ? kButtonDpadDown : kButtonDpadLeft, true);
      break;
    case 9:
      press(s_pad.phase == 1 ? kButtonDpadDown : kButtonDpadLeft, false);
      break;
    case 14:
      press(kButtonSouth, true);
      break;
    case 40:
      fprintf(stderr, "[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n", phase_overlay());
      s_pad.failed = 1;
      if (s_pad.phase == 1) {
        snes_savestate_menu_close();
      } else {
        snes_rewind_close();
      }
      break;
    default:
      break;
  }
}
