// Run-ahead: each displayed frame is run for real, saved as a rollback
// snapshot, followed by up to four speculative frames with the same input
// whose last picture is shown, and then rolled back, so the player sees the
// effect of an input that many frames earlier.
#pragma once
#include "base/types.h"

// The host's frame capture: present 0 renders the current frame and drops the
// picture; present 1 renders it and keeps it for display.
typedef void (*RunaheadCaptureFn)(void* ctx, int present);

void snes_runahead_set_frames(int n);
int snes_runahead_frames();
void snes_runahead_configure();
void snes_runahead_set_capture(RunaheadCaptureFn callback, void* ctx);
bool snes_runahead_active();
void snes_runahead_shutdown();
// 1 when it ran and captured the frame; 0 when the caller must run it itself.
int snes_runahead_run_frame(u32 pads);
// True while the rollback after the speculative frames loads the state of the
// frame just run for real: what the game's mods and music remember of that
// frame still holds, as nothing of theirs ran in the speculative ones.
bool snes_runahead_returning();
