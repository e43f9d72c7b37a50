// The dashboard's controller panel: a tab per player, the player's pad
// picture, pad mode, input device and accessory pak, and the way into the
// controller configuration view. Its device list is shared with that view's
// "Input source" combo; the pak kind picker with the configuration view's pak
// section.
#pragma once
#include <cstdint>

#include "launcher/model/bindings/launcher_pad_info.h"
#include "launcher/platform/window/launcher_platform.h"

struct LauncherModel;
struct LauncherTheme;

// The selected player tab, 0-based.
extern int s_player_tab;

// One device of a player's input-source list.
struct ControllerSourceEntry {
  char guid[40];
  char name[64];
  uint32_t pad_id;
  bool connected;
};

// Player tabs: the visible player count, 1..8.
int controller_tab_count(const LauncherModel* m);
// A tab outside 0..count-1 goes back to the first.
int controller_fixed_tab(int tab, int count);
// Player 1's seat in a running netplay match (0-based), or -1 when the
// heading is the plain player number.
int controller_netplay_seat(const LauncherModel* m);
// The pad picture of a player: the profile's analog or digital picture by
// pad mode where it has them, else the default pad.
const LauncherTexture* controller_pad_picture(const LauncherModel* m, int player);
// The pad modes offered to a player (the profile's table, or "Analog" (1) and
// "D-Pad" (2)); 0 when the game offers no per-player mode.
struct ControllerPadMode {
  int id;
  const char* label;
};
int controller_pad_modes(const LauncherModel* m, ControllerPadMode out[8]);
// A built-in mode a keyboard player cannot take: "Analog".
bool controller_pad_mode_disabled(const LauncherModel* m, int player, int mode);
// The gamepads a player may choose (not on "nes"): the PlayStation's
// remembered pads, the player's own pad, then the connected ones; at most
// `capacity` entries, a GUID once, none without a GUID.
int controller_source_entries(const LauncherModel* m, int player, const LauncherPadInfo* pads, int count,
                              ControllerSourceEntry* out, int capacity);
// What the state beside a player's Configure button says: no source, a
// source that plays (the keyboard, or a gamepad that is plugged in), or a
// gamepad that is not (for a SNES game the keyboard plays for it meanwhile).
enum ControllerSourceState {
  kControllerSourceNotAssigned,
  kControllerSourceConnected,
  kControllerSourceKeyboardForNow,
  kControllerSourceNoPad,
};
ControllerSourceState controller_source_state(const LauncherModel* m, int player, const LauncherPadInfo* pads,
                                              int count);
const char* controller_source_state_text(ControllerSourceState state);
// Another visible player already uses the pad with this GUID.
bool controller_source_taken(const LauncherModel* m, int player, const char* guid);

// The items of an open combo: none, keyboard (and mouse), the gamepads.
void draw_source_selectables(LauncherModel* m, int player);
// None or Transfer Pak for a port.
void pak_kind_picker(LauncherModel* m, int port, float width);
void panel_controller_draw(LauncherModel* m, const LauncherTheme* theme);
