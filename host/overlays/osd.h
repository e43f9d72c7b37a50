// The on-screen display: a status box (frame rate, turbo mark, toasts), a
// volume indicator at the right edge and captions at the bottom. Each element is a small ARGB picture rebuilt only when its content
// changes; ComposeOsd blends them into the frame about to be presented.
// Times are milliseconds of the SDL tick clock, compared by signed 32-bit
// difference. Main thread only.
#pragma once
#include "base/types.h"

struct SDL_Renderer;

void snes_osd_toggle_fps();
void snes_osd_set_fps_visible(int visible);
int snes_osd_fps_visible();
// One frame-rate sample; called after every emulated frame.
void snes_osd_note_frame();
float snes_osd_fps();
void snes_osd_set_turbo(int on);
int snes_osd_turbo();

// A toast replacing the current one, wrapped into lines of 31 characters
// (the width of a 256-pixel picture) at its letters' full size; up to 255
// characters are kept. A duration of 0 or less means 2000 ms. Null or empty
// text is ignored.
void snes_osd_push(const char* text, int duration_ms);
void snes_osd_push_slot_saved(int slot);
void snes_osd_push_slot_loaded(int slot);
void snes_osd_push_slot_empty(int slot);
// Shows the volume (clamped to 0-100) for 1500 ms.
void snes_osd_note_volume(int percent);
// Lays the whole text (up to 1023 characters) out in lines of the caption
// font and shows it, three lines at a time: each further page follows with
// the whole duration of its own. Anchor 1 is bottom right (with a right
// margin), anything else bottom centre.
// It replaces a caption of this kind, but a notice (below) showing or waiting
// is read whole first: the caption waits for them, and a later one replaces
// it while it waits (the latest "now playing" is the one still true).
void snes_osd_caption(const char* text, int duration_ms, int anchor, int right_margin);
// What a notice is about: warnings about what plays (a ROM cut short, a
// damaged settings file) are shown before the other notices.
enum OsdNoticeRank { kOsdNoticeWarning = 0, kOsdNoticeNote = 1 };
// A notice that must be read: shown once the current caption and the notices
// waiting before it have ended, each with its whole time. Warnings wait
// before notes; a note not yet drawn steps back for a warning. Up to 8 wait;
// past that a warning takes the place of the last note, anything else is
// dropped.
void snes_osd_caption_after(const char* text, int duration_ms, int anchor, int right_margin,
                            int rank = kOsdNoticeNote);

// The element pictures (ARGB, stride = width); 1 while showing.
int snes_osd_image(const u32** pixels, int* width, int* height);
int snes_osd_volume_image(const u32** pixels, int* width, int* height);
int snes_osd_caption_image(const u32** pixels, int* width, int* height, int* anchor, int* right_margin);

// 1 while an element shows or one has just disappeared and must be erased
// by one more presentation.
int snes_osd_needs_present();
void snes_osd_present_done();

// Draws the status box at (8, 8) through an SDL renderer texture.
void snes_osd_draw_sdl(SDL_Renderer* renderer);

// Blends every showing element into the target; sizes are divided by
// `divisor` (2 over the game picture at its native size).
void ComposeOsd(u32* pixels, int pitch, int width, int height, int divisor);

// The clocks the display reads; null members fall back to SDL's. Tests give
// their own.
struct OsdClock {
  u32 (*ticks_ms)();
  u64 (*counter)();
  u64 (*frequency)();
};
void snes_osd_set_clock(const OsdClock* clock);
// Hides every element and clears the meter and the turbo mark.
void snes_osd_clear_all();

// The lines of the caption page showing (for tests and diagnostics): up to
// `capacity` of them into `lines` ("" past the page's last), the page and the
// number of pages. Returns the page's line count, 0 when none shows.
int snes_osd_caption_page(const char** lines, int capacity, int* page, int* pages);
// The first two of them.
int snes_osd_caption_lines(const char** line0, const char** line1);
