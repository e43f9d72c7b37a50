// Rewind: a ring of recent snapshots, one every few frames, each with a small
// picture of its frame; while the host freezes the game a filmstrip of the
// nearest pictures lets the player step back and resume from one of them.
#pragma once
#include "base/types.h"

constexpr int kRewindPictureWidth = 128;
constexpr int kRewindPictureHeight = 112;
constexpr int kRewindStripWidth = 512;
constexpr int kRewindStripHeight = 176;

void snes_rewind_set_defaults(int enabled, int depth, int interval);
void snes_rewind_configure();
void snes_rewind_shutdown();
bool snes_rewind_enabled();

// Called after every emulated frame and with every presented picture.
void snes_rewind_note_frame();
void snes_rewind_note_framebuffer(const u32* pixels, int width, int height);

bool snes_rewind_open();
bool snes_rewind_is_open();
// Negative: one slot older; zero or positive: one slot newer.
void snes_rewind_step(int direction);
float snes_rewind_selected_seconds();
void snes_rewind_commit();
void snes_rewind_close();
bool snes_rewind_overlay_image(u32** pixels, int* width, int* height);
// Names the keyboard keys of the footer's select (pad A) and back (pad B)
// buttons ("X / RETURN"); null or empty for both shows the pad glyphs alone.
void snes_rewind_set_key_hints(const char* select_keys, const char* back_keys);

// Inspection for the host's status line and for tests.
int snes_rewind_count();
int snes_rewind_depth();
int snes_rewind_interval();
int snes_rewind_selection();
