// The automation script (--script): a plain-text list of commands that
// press pad buttons for numbers of frames, wait, write work RAM (once, for
// some frames, or on every frame from then on), wait for a RAM value with a
// timeout, switch turbo, load a save slot, reset the console, write state
// dumps and end the run. The main loop ticks it once before every emulated
// frame and ORs the buttons it returns into the controller word. Beside it,
// the overlay self-test pad: a virtual gamepad that opens and closes the
// save-state browser and the rewind filmstrip for unattended checks.
// Main thread only.
#pragma once
#include <SDL3/SDL_joystick.h>

#include "base/types.h"

// Parses the script at `path`, the one ScriptFileRead read when it was
// given that path (else it is read now); problems are reported per line. A
// file that cannot be read leaves no script.
void LoadScript(const char* path);
// Reads the script whole, once, and keeps it for LoadScript: a regular
// file, or a pipe (such as a shell's "<(...)" or a redirected /dev/stdin)
// read until its writer closes it. A folder or a device is refused, and so
// is a script past the read bounds. False with the reason on standard error.
bool ScriptFileRead(const char* path);
// The bounds of that read: the most bytes a script may have, and how long a
// pipe's writer may take to close it. Null restores the defaults (the
// largest file the readers take; 10 seconds). For tests.
struct ScriptReadBounds {
  size_t max_bytes;
  int wait_ms;
};
void ScriptSetReadBounds(const ScriptReadBounds* bounds);
// Runs the script for one frame; the buttons to hold this frame.
u32 TickScript();
// Writes every registered force poke into work RAM.
void ApplyScriptForcePokes();
// 1 once the script asked to end the run (quit, a timed-out until, a bad
// turbo line); ScriptFailed tells which.
int ScriptQuitRequested();
int ScriptFailed();
// Bit 0: a press used player 1, bit 1: player 2.
u32 ScriptControllersUsed();

// An even number (at least 2) of hex digits as bytes, first pair first; null
// when the text is malformed or address + count > 0x20000. Free with free().
u8* ParseHexBytes(u32 address, const char* hex, int* count);
// Button names (b y select start up down left right a x l r), each with an
// optional p1: or p2: prefix, joined by '+', ',' or '|'.
u32 ParseButtonMask(const char* text);

// What the script does to the host; null members fall back to the host's.
// Tests give their own.
struct ScriptServices {
  void (*set_turbo)(int on);
  void (*load_slot)(int slot);
  void (*reset_console)();
  // Writes a state dump called `name`; 0 when every file was written.
  int (*dump)(const char* name);
};
void ScriptSetServices(const ScriptServices* services);

// ---- the overlay self-test pad ----
// Attaches the virtual pad when OVERLAY_SELFTEST_PAD names a start frame.
void OverlaySelftestPadAttach();
// Once per main-loop pass with the frame number.
void OverlaySelftestPadMainTick(u32 frame);
// Once per pass of the save-state-menu and rewind loops.
void OverlaySelftestPadTick(u32 pass);
void SelftestPadReleaseAll();
// The virtual pad's joystick id; 0 when there is none.
SDL_JoystickID OverlaySelftestPadId();
