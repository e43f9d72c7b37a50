// The host commands a key, pad button or trigger ends in: player buttons,
// save and load slots and the host actions (fullscreen, reset, pause, turbo,
// window size, volume, overlays, screenshots, the in-game launcher); and the
// resets that follow a replacement of the machine state.
#pragma once
#include <SDL3/SDL_keycode.h>

#include "base/types.h"

// Services of the presentation, sound and overlay modules that some commands
// use. A null entry is skipped.
struct HostCommandServices {
  void (*change_window_scale)(int delta);
  void (*adjust_volume)(int delta);
  void (*request_screenshot)();
  void (*toggle_fps)();
  // Resets the frame blender and forgets the last blended frame.
  void (*reset_frame_blend)();
  // Draws the dimmed still frame of PauseDimmed through the active back end.
  void (*present_dimmed)();
};
extern HostCommandServices g_command_services;

// Carries out a command pressed or released (numbers as in host/input/keymap.h).
void HandleCommand(int command, bool pressed);
// The slot commands (also the Autosave at exit): save or load slot `slot`
// (0-based, shown to the player from 1) and say on screen how it went; a
// save also writes the slot's thumbnail, a failed one a log line. True when
// the state was written or loaded.
bool HostSaveSlot(int slot);
bool HostLoadSlot(int slot);
// After a load of slot `slot` failed: says on screen and in the log why
// (an empty slot, what stands at its name, the state's version or ROM).
void HostSayLoadFailed(int slot);
// A short line on screen (the OSD's toast), also written to the log so that
// a report shows what the player was told; 0 ms gives the toast's default.
void HostSay(const char* text, int duration_ms);
// After the machine state was replaced: the game's reset hook, the frame
// blender reset and a clock reset.
void GameReset();
// A reset that keeps the battery save, then as GameReset.
void ConsoleReset();
// A key pressed while the rewind view is open.
void RewindKeyDown(SDL_Keycode key);
// Prints the emulated CPU's registers to stderr.
void dump_cpu_state();
