#include "host/overlays/osd.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/overlay_draw.h"

namespace {

constexpr int kFpsRing = 64;
constexpr int kStatusMax = 63;
constexpr int kToastDefaultMs = 2000;
constexpr int kVolumeMs = 1500;
constexpr int kVolumeW = 60, kVolumeH = 160;
// A toast is wrapped into lines of 31 characters: 16 * 31 + 8 = 504 pixels,
// which at half size leaves the box's 2-pixel margin on both sides of a
// 256-pixel picture. Its letters keep their size however long it is.
constexpr int kToastTextMax = 255;
constexpr int kBoxColumns = 31;
// A line ends short only before a word that did not fit on it, so two lines
// running hold at least 31 characters: the most lines kToastTextMax make.
constexpr int kToastLinesMax = 2 * (kToastTextMax / kBoxColumns + 1) + 1;
constexpr int kBoxMaxW = 16 * kBoxColumns + 8, kBoxMaxH = 18 * (kToastLinesMax + 1) + 6;
// A caption is wrapped whole and shown a page of up to three lines at a
// time, each page for the caption's whole time: a long notice stays
// readable and covers no more of the picture than three lines.
constexpr int kCaptionTextMax = 1023;
// Two lines running hold more than a line's width, a letter at most 6 pixels:
// kCaptionTextMax letters make fewer than 60 lines.
constexpr int kCaptionLinesMax = 128;
constexpr int kCaptionPageLines = 3;
constexpr int kCaptionMaxW = 492;
constexpr int kCaptionPixels = kCaptionMaxW * (16 * kCaptionPageLines + 2);
constexpr int kCaptionQueueMax = 8;

// A caption waiting for the ones before it to end.
struct QueuedCaption {
  char text[kCaptionTextMax + 1];
  int duration_ms, anchor, right_margin;
  int rank;  // OsdNoticeRank
};

struct Osd {
  // Frame-rate meter.
  u8 fps_visible;
  float ring[kFpsRing];
  int ring_pos;
  u8 ring_filled;
  float average;
  u64 last_counter;
  u8 turbo;
  // Status line and toast.
  char status[kStatusMax + 1];
  u8 status_active;
  char toast[kToastTextMax + 1];
  // The toast's lines: where each starts in `toast` and its length.
  u8 toast_start[kToastLinesMax], toast_length[kToastLinesMax];
  int toast_lines;
  u32 toast_until;
  u8 toast_active;
  // Volume indicator.
  int volume;
  u8 volume_shown;  // 0 until the first volume note
  u8 volume_active, volume_redraw;
  u32 volume_until;
  u32 volume_pixels[kVolumeW * kVolumeH];
  // Caption: its lines one after the other, each ending in a NUL, and the
  // page showing.
  int caption_margin, caption_anchor, caption_lines;
  char caption_text[kCaptionTextMax + kCaptionLinesMax + 1];
  u16 caption_line[kCaptionLinesMax];
  int caption_page, caption_duration_ms;
  u32 caption_until;
  u8 caption_active, caption_redraw;
  int caption_w, caption_h;
  u32 caption_pixels[kCaptionPixels];
  // The caption showing is a notice (caption_current) rather than a plain
  // caption; drawn once it has been handed out for a frame.
  u8 caption_notice, caption_drawn;
  QueuedCaption caption_current;
  // Notices waiting, warnings first, and the latest plain caption held back
  // until they have all been shown.
  QueuedCaption caption_queue[kCaptionQueueMax];
  int caption_queued;
  QueuedCaption caption_plain;
  u8 caption_plain_waiting;
  // Status box.
  u32 box_pixels[kBoxMaxW * kBoxMaxH];
  int box_w, box_h;
  u8 box_redraw;
  u8 needs_clear;
  // SDL back end.
  SDL_Texture* texture;
  SDL_Renderer* texture_renderer;
  int texture_w, texture_h;
};

Osd s_osd;

u32 sdl_ticks() { return (u32)SDL_GetTicks(); }
u64 sdl_counter() { return SDL_GetPerformanceCounter(); }
u64 sdl_frequency() { return SDL_GetPerformanceFrequency(); }
OsdClock s_clock = {sdl_ticks, sdl_counter, sdl_frequency};

u32 now_ms() { return s_clock.ticks_ms(); }
// True once `deadline` has been reached.
bool passed(u32 now, u32 deadline) { return (i32)(now - deadline) >= 0; }

void copy_text(char* dst, size_t cap, const char* src) { snprintf(dst, cap, "%s", src); }

void refresh_status() {
  char text[kStatusMax + 1] = "";
  int fps = (int)(snes_osd_fps() + 0.5f);
  if (s_osd.fps_visible && s_osd.turbo) {
    snprintf(text, sizeof text, "%d FPS  TURBO", fps);
  } else if (s_osd.fps_visible) {
    snprintf(text, sizeof text, "%d FPS", fps);
  } else if (s_osd.turbo) {
    copy_text(text, sizeof text, "TURBO");
  }
  if (strcmp(text, s_osd.status) == 0) return;
  bool was_active = s_osd.status_active;
  copy_text(s_osd.status, sizeof s_osd.status, text);
  s_osd.status_active = text[0] != 0;
  s_osd.box_redraw = 1;
  if (was_active && !s_osd.status_active) s_osd.needs_clear = 1;
}

void clear_meter() {
  memset(s_osd.ring, 0, sizeof s_osd.ring);
  s_osd.ring_pos = 0;
  s_osd.ring_filled = 0;
  s_osd.average = 0;
  s_osd.last_counter = 0;
}

void expire_toast(u32 now) {
  if (s_osd.toast_active && passed(now, s_osd.toast_until)) {
    s_osd.toast_active = 0;
    s_osd.toast[0] = 0;
    s_osd.needs_clear = 1;
    s_osd.box_redraw = 1;
  }
}

void expire_volume(u32 now) {
  if (s_osd.volume_active && passed(now, s_osd.volume_until)) {
    s_osd.volume_active = 0;
    s_osd.needs_clear = 1;
  }
}

bool show_caption(const char* text, int duration_ms, int anchor, int right_margin);

QueuedCaption make_queued(const char* text, int duration_ms, int anchor, int right_margin, int rank) {
  QueuedCaption q;
  copy_text(q.text, sizeof q.text, text);
  q.duration_ms = duration_ms;
  q.anchor = anchor;
  q.right_margin = right_margin;
  q.rank = rank;
  return q;
}

bool show_notice(const QueuedCaption& q) {
  if (!show_caption(q.text, q.duration_ms, q.anchor, q.right_margin)) return false;
  s_osd.caption_notice = 1;
  s_osd.caption_current = q;
  return true;
}

// Into the queue after the notices of its rank and before those of a lower
// one (`first_of_rank`: before those of its own rank too, for a notice that
// stepped back and so was there first). A full queue gives the last place
// to a notice ranked above the one holding it.
void queue_notice(const QueuedCaption& q, bool first_of_rank) {
  int at = 0;
  while (at < s_osd.caption_queued &&
         (first_of_rank ? s_osd.caption_queue[at].rank < q.rank : s_osd.caption_queue[at].rank <= q.rank))
    at++;
  if (s_osd.caption_queued == kCaptionQueueMax) {
    if (at == kCaptionQueueMax) return;
    s_osd.caption_queued--;
  }
  memmove(s_osd.caption_queue + at + 1, s_osd.caption_queue + at,
          sizeof(QueuedCaption) * (size_t)(s_osd.caption_queued - at));
  s_osd.caption_queue[at] = q;
  s_osd.caption_queued++;
}

int caption_pages() { return (s_osd.caption_lines + kCaptionPageLines - 1) / kCaptionPageLines; }

void expire_caption(u32 now) {
  if (s_osd.caption_active && passed(now, s_osd.caption_until)) {
    if (s_osd.caption_page + 1 < caption_pages()) {
      // The next page has the caption's whole time from now.
      s_osd.caption_page++;
      s_osd.caption_until = now + (u32)s_osd.caption_duration_ms;
      s_osd.caption_redraw = 1;
      s_osd.needs_clear = 1;
    } else {
      s_osd.caption_active = 0;
      s_osd.needs_clear = 1;
    }
  }
  // The next waiting caption starts its own time when it shows.
  while (!s_osd.caption_active && s_osd.caption_queued > 0) {
    const QueuedCaption next = s_osd.caption_queue[0];
    s_osd.caption_queued--;
    memmove(s_osd.caption_queue, s_osd.caption_queue + 1, sizeof(QueuedCaption) * (size_t)s_osd.caption_queued);
    show_notice(next);
  }
  if (!s_osd.caption_active && s_osd.caption_plain_waiting) {
    s_osd.caption_plain_waiting = 0;
    const QueuedCaption& plain = s_osd.caption_plain;
    show_caption(plain.text, plain.duration_ms, plain.anchor, plain.right_margin);
  }
}

// One text row of the status box: FONT8X8 at scale 2, character i at
// x = 16 i + 4, glyph row y on picture rows 2 (row + y) and the next.
void box_text_row(int row, const char* text, int length) {
  for (int i = 0; i < length && text[i]; i++) {
    const u8* glyph = snes_ovl_font8x8_glyph((unsigned char)text[i]);
    for (int y = 0; y < 8; y++)
      for (int c = 0; c < 8; c++)
        if (glyph[y] >> c & 1)
          snes_ovl_fill_rect(s_osd.box_pixels, s_osd.box_w, s_osd.box_h, 16 * i + 4 + 2 * c, 2 * (row + y), 2, 2,
                             0xFFFFFFFFu);
  }
}

// Breaks `text` into lines that `fit` (how many of the first n characters
// fit in `avail`) allows: at the last space that fits, or without one just
// before the first character that does not (at least one per line). A line
// starts after the spaces at its front and ends before those at its back.
// `line` (start, length) takes each in turn and returns false to stop.
template <class Fit, class Line>
void wrap_text(const char* text, int avail, Fit fit, Line line) {
  const char* p = text;
  for (;;) {
    while (*p == ' ') p++;
    if (!*p) return;
    const int remaining = (int)strlen(p);
    const int n = fit(p, remaining, avail);
    int brk = remaining;
    if (n < remaining) {
      brk = 0;
      for (int j = n; j >= 1; j--)
        if (p[j] == ' ') {
          brk = j;
          break;
        }
      if (brk == 0) brk = std::max(n, 1);
    }
    int length = brk;
    while (length > 0 && p[length - 1] == ' ') length--;
    if (!line((int)(p - text), length)) return;
    p += brk;
  }
}

// FONT8X8 text at scale 2 into any picture.
void text8x8(u32* px, int w, int h, int x, int y, const char* text, u32 colour) {
  for (int i = 0; text[i]; i++) {
    const u8* glyph = snes_ovl_font8x8_glyph((unsigned char)text[i]);
    for (int r = 0; r < 8; r++)
      for (int c = 0; c < 8; c++)
        if (glyph[r] >> c & 1) snes_ovl_fill_rect(px, w, h, x + 16 * i + 2 * c, y + 2 * r, 2, 2, colour);
  }
}

// Width in caption-font pixels of n characters: glyph widths plus one
// between each pair.
int caption_width(const char* text, int n) {
  int w = -1;
  for (int i = 0; i < n; i++) w += snes_ovl_cap_width((unsigned char)text[i]) + 1;
  return n > 0 ? w : 0;
}

// How many of the first n characters fit in `avail` pixels.
int caption_fit(const char* text, int n, int avail) {
  int w = -1;
  for (int i = 0; i < n; i++) {
    w += snes_ovl_cap_width((unsigned char)text[i]) + 1;
    if (w > avail) return i;
  }
  return n;
}

void build_caption() {
  const int first = s_osd.caption_page * kCaptionPageLines;
  const int lines = std::min(kCaptionPageLines, s_osd.caption_lines - first);
  const char* text[kCaptionPageLines];
  int m = 0;
  for (int l = 0; l < lines; l++) {
    text[l] = s_osd.caption_text + s_osd.caption_line[first + l];
    m = std::max(m, caption_width(text[l], (int)strlen(text[l])));
  }
  int w = std::min(2 * m + 8, kCaptionMaxW);
  int h = 16 * lines + 2;
  s_osd.caption_w = w;
  s_osd.caption_h = h;
  std::fill(s_osd.caption_pixels, s_osd.caption_pixels + w * h, 0xB0080808u);
  for (int l = 0; l < lines; l++) {
    const int n = (int)strlen(text[l]);
    int lw = caption_width(text[l], n);
    int s = s_osd.caption_anchor == 1 ? (m - lw) + 2 : (m - lw) / 2 + 2;
    for (int i = 0; i < n; i++) {
      const u8* glyph = snes_ovl_cap_glyph((unsigned char)text[l][i]);
      for (int y = 0; y < 7; y++)
        for (int c = 0; c < 8; c++)
          if (glyph[y] >> c & 1)
            snes_ovl_fill_rect(s_osd.caption_pixels, w, h, 2 * (s + c), 16 * l + 2 + 2 * y, 2, 2, 0xFFD8D8D8u);
      s += snes_ovl_cap_width((unsigned char)text[l][i]) + 1;
    }
  }
  s_osd.caption_redraw = 0;
}

void build_volume() {
  u32* px = s_osd.volume_pixels;
  std::fill(px, px + kVolumeW * kVolumeH, 0xC0202020u);
  snes_ovl_fill_rect(px, kVolumeW, kVolumeH, 22, 4, 16, 128, 0xFF505050u);
  int k = (64 * s_osd.volume + 50) / 100;
  if (k > 0) snes_ovl_fill_rect(px, kVolumeW, kVolumeH, 22, 132 - 2 * k, 16, 2 * k, 0xFFFFFFFFu);
  for (int row : {36, 68, 100}) {
    snes_ovl_fill_rect(px, kVolumeW, kVolumeH, 20, row, 2, 2, 0xFFC0C0C0u);
    snes_ovl_fill_rect(px, kVolumeW, kVolumeH, 38, row, 2, 2, 0xFFC0C0C0u);
  }
  char text[8];
  int len = snprintf(text, sizeof text, "%d%%", s_osd.volume);
  text8x8(px, kVolumeW, kVolumeH, 30 - 8 * len, 138, text, 0xFFFFFFFFu);
  s_osd.volume_redraw = 0;
}

void no_image(const u32** pixels, int* width, int* height) {
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
}

}  // namespace

void snes_osd_set_clock(const OsdClock* clock) {
  s_clock.ticks_ms = clock && clock->ticks_ms ? clock->ticks_ms : sdl_ticks;
  s_clock.counter = clock && clock->counter ? clock->counter : sdl_counter;
  s_clock.frequency = clock && clock->frequency ? clock->frequency : sdl_frequency;
}

void snes_osd_clear_all() {
  SDL_Texture* texture = s_osd.texture;
  SDL_Renderer* renderer = s_osd.texture_renderer;
  int tw = s_osd.texture_w, th = s_osd.texture_h;
  memset(&s_osd, 0, sizeof s_osd);  // no temporary: the record holds the pictures
  s_osd.texture = texture;
  s_osd.texture_renderer = renderer;
  s_osd.texture_w = tw;
  s_osd.texture_h = th;
}

void snes_osd_toggle_fps() {
  s_osd.fps_visible = !s_osd.fps_visible;
  if (s_osd.fps_visible) clear_meter();
  refresh_status();
}

void snes_osd_set_fps_visible(int visible) {
  if ((visible != 0) != (s_osd.fps_visible != 0)) snes_osd_toggle_fps();
}

int snes_osd_fps_visible() { return s_osd.fps_visible; }

void snes_osd_note_frame() {
  u64 counter = s_clock.counter();
  u64 freq = s_clock.frequency();
  if (counter != s_osd.last_counter && freq && s_osd.last_counter) {
    float rate = (float)freq / (float)(counter - s_osd.last_counter);
    s_osd.average += (rate - s_osd.ring[s_osd.ring_pos]) / kFpsRing;
    s_osd.ring[s_osd.ring_pos] = rate;
    s_osd.ring_pos = (s_osd.ring_pos + 1) % kFpsRing;
    if (s_osd.ring_pos == 0) s_osd.ring_filled = 1;
  }
  s_osd.last_counter = counter;
  if (s_osd.fps_visible) refresh_status();
}

float snes_osd_fps() {
  if (s_osd.ring_filled) return s_osd.average;
  if (s_osd.ring_pos == 0) return 0;
  return s_osd.average * kFpsRing / s_osd.ring_pos;
}

void snes_osd_set_turbo(int on) {
  u8 v = on ? 1 : 0;
  if (v == s_osd.turbo) return;
  s_osd.turbo = v;
  refresh_status();
}

int snes_osd_turbo() { return s_osd.turbo; }

void snes_osd_push(const char* text, int duration_ms) {
  if (!text || !text[0]) return;
  char whole[kToastTextMax + 1];
  snprintf(whole, sizeof whole, "%s", text);
  u8 start[kToastLinesMax], length[kToastLinesMax];
  int lines = 0;
  wrap_text(
      whole, kBoxColumns, [](const char*, int n, int avail) { return std::min(n, avail); },
      [&](int from, int count) {
        start[lines] = (u8)from;
        length[lines] = (u8)count;
        return ++lines < kToastLinesMax;
      });
  if (lines == 0) return;
  memcpy(s_osd.toast, whole, sizeof whole);
  memcpy(s_osd.toast_start, start, sizeof start);
  memcpy(s_osd.toast_length, length, sizeof length);
  s_osd.toast_lines = lines;
  s_osd.toast_until = now_ms() + (u32)(duration_ms > 0 ? duration_ms : kToastDefaultMs);
  s_osd.toast_active = 1;
  s_osd.box_redraw = 1;
}

void snes_osd_push_slot_saved(int slot) {
  char text[32];
  snprintf(text, sizeof text, "Slot %d saved", slot);
  snes_osd_push(text, kToastDefaultMs);
}

void snes_osd_push_slot_loaded(int slot) {
  char text[32];
  snprintf(text, sizeof text, "Slot %d loaded", slot);
  snes_osd_push(text, kToastDefaultMs);
}

void snes_osd_push_slot_empty(int slot) {
  char text[32];
  snprintf(text, sizeof text, "Slot %d empty", slot);
  snes_osd_push(text, kToastDefaultMs);
}

void snes_osd_note_volume(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (!s_osd.volume_shown || percent != s_osd.volume) s_osd.volume_redraw = 1;
  s_osd.volume = percent;
  s_osd.volume_shown = 1;
  s_osd.volume_active = 1;
  s_osd.volume_until = now_ms() + kVolumeMs;
}

namespace {

// Lays the text out and shows it as a plain caption; false when it holds no
// letter to show.
bool show_caption(const char* text, int duration_ms, int anchor, int right_margin) {
  if (!text || !text[0]) return false;
  if (right_margin < 0) right_margin = 0;
  const int avail = anchor == 1 ? 242 - right_margin : 236;
  char whole[kCaptionTextMax + 1];
  snprintf(whole, sizeof whole, "%s", text);
  // Laid out aside first: a text of spaces keeps the caption showing.
  static char laid[sizeof s_osd.caption_text];
  static u16 starts[kCaptionLinesMax];
  int count = 0, used = 0;
  wrap_text(whole, avail, caption_fit, [&](int start, int length) {
    starts[count++] = (u16)used;
    memcpy(laid + used, whole + start, (size_t)length);
    used += length;
    laid[used++] = 0;
    return count < kCaptionLinesMax;
  });
  if (count == 0) return false;
  memcpy(s_osd.caption_text, laid, (size_t)used);
  memcpy(s_osd.caption_line, starts, sizeof starts[0] * (size_t)count);
  s_osd.caption_lines = count;
  s_osd.caption_page = 0;
  s_osd.caption_anchor = anchor;
  s_osd.caption_margin = right_margin;
  s_osd.caption_duration_ms = duration_ms > 0 ? duration_ms : kToastDefaultMs;
  s_osd.caption_until = now_ms() + (u32)s_osd.caption_duration_ms;
  s_osd.caption_active = 1;
  s_osd.caption_redraw = 1;
  s_osd.caption_notice = 0;
  s_osd.caption_drawn = 0;
  return true;
}

}  // namespace

void snes_osd_caption(const char* text, int duration_ms, int anchor, int right_margin) {
  if (!text || !text[0]) return;
  expire_caption(now_ms());
  if ((s_osd.caption_active && s_osd.caption_notice) || s_osd.caption_queued > 0) {
    s_osd.caption_plain = make_queued(text, duration_ms, anchor, right_margin, kOsdNoticeNote);
    s_osd.caption_plain_waiting = 1;
    return;
  }
  show_caption(text, duration_ms, anchor, right_margin);
}

void snes_osd_caption_after(const char* text, int duration_ms, int anchor, int right_margin, int rank) {
  if (!text || !text[0]) return;
  expire_caption(now_ms());
  const QueuedCaption q = make_queued(text, duration_ms, anchor, right_margin, rank);
  if (!s_osd.caption_active) {
    show_notice(q);
    return;
  }
  // A notice nobody has seen yet has lost none of its time: it waits again
  // for one ranked above it.
  if (s_osd.caption_notice && !s_osd.caption_drawn && rank < s_osd.caption_current.rank) {
    const QueuedCaption back = s_osd.caption_current;
    if (show_notice(q)) queue_notice(back, true);
    return;
  }
  queue_notice(q, false);
}

int snes_osd_caption_page(const char** lines, int capacity, int* page, int* pages) {
  expire_caption(now_ms());
  const int first = s_osd.caption_page * kCaptionPageLines;
  const int count = s_osd.caption_active ? std::min(kCaptionPageLines, s_osd.caption_lines - first) : 0;
  for (int l = 0; l < capacity && lines; l++)
    lines[l] = l < count ? s_osd.caption_text + s_osd.caption_line[first + l] : "";
  if (page) *page = count ? s_osd.caption_page : 0;
  if (pages) *pages = count ? caption_pages() : 0;
  return count;
}

int snes_osd_caption_lines(const char** line0, const char** line1) {
  const char* lines[2];
  const int count = snes_osd_caption_page(lines, 2, nullptr, nullptr);
  if (line0) *line0 = lines[0];
  if (line1) *line1 = lines[1];
  return count;
}

int snes_osd_image(const u32** pixels, int* width, int* height) {
  expire_toast(now_ms());
  if (!s_osd.toast_active && !s_osd.status_active) {
    no_image(pixels, width, height);
    return 0;
  }
  if (s_osd.box_redraw) {
    int columns = s_osd.status_active ? (int)strlen(s_osd.status) : 0;
    const int toast_lines = s_osd.toast_active ? s_osd.toast_lines : 0;
    for (int l = 0; l < toast_lines; l++) columns = std::max(columns, (int)s_osd.toast_length[l]);
    columns = std::min(columns, kBoxColumns);
    const int lines = s_osd.status_active + toast_lines;
    // Text rows 9 apart from row 2; 4 pixels below the last.
    s_osd.box_w = 16 * columns + 8;
    s_osd.box_h = 18 * lines + 6;
    std::fill(s_osd.box_pixels, s_osd.box_pixels + s_osd.box_w * s_osd.box_h, 0xFF202020u);
    int row = 2;
    if (s_osd.status_active) {
      box_text_row(row, s_osd.status, kBoxColumns);
      row += 9;
    }
    for (int l = 0; l < toast_lines; l++, row += 9)
      box_text_row(row, s_osd.toast + s_osd.toast_start[l], s_osd.toast_length[l]);
    s_osd.box_redraw = 0;
  }
  if (pixels) *pixels = s_osd.box_pixels;
  if (width) *width = s_osd.box_w;
  if (height) *height = s_osd.box_h;
  return 1;
}

int snes_osd_volume_image(const u32** pixels, int* width, int* height) {
  expire_volume(now_ms());
  if (!s_osd.volume_active) {
    no_image(pixels, width, height);
    return 0;
  }
  if (s_osd.volume_redraw) build_volume();
  if (pixels) *pixels = s_osd.volume_pixels;
  if (width) *width = kVolumeW;
  if (height) *height = kVolumeH;
  return 1;
}

int snes_osd_caption_image(const u32** pixels, int* width, int* height, int* anchor, int* right_margin) {
  expire_caption(now_ms());
  if (!s_osd.caption_active) {
    no_image(pixels, width, height);
    return 0;
  }
  if (s_osd.caption_redraw) build_caption();
  s_osd.caption_drawn = 1;
  if (pixels) *pixels = s_osd.caption_pixels;
  if (width) *width = s_osd.caption_w;
  if (height) *height = s_osd.caption_h;
  if (anchor) *anchor = s_osd.caption_anchor;
  if (right_margin) *right_margin = s_osd.caption_margin;
  return 1;
}

int snes_osd_needs_present() {
  u32 now = now_ms();
  expire_toast(now);
  expire_volume(now);
  expire_caption(now);
  if (s_osd.toast_active || s_osd.status_active || s_osd.volume_active || s_osd.caption_active) return 1;
  return s_osd.needs_clear;
}

void snes_osd_present_done() { s_osd.needs_clear = 0; }

void snes_osd_draw_sdl(SDL_Renderer* renderer) {
  const u32* px;
  int w, h;
  if (renderer && snes_osd_image(&px, &w, &h)) {
    if (!s_osd.texture || s_osd.texture_renderer != renderer || s_osd.texture_w != w || s_osd.texture_h != h) {
      // A texture of a renderer that was replaced went with it.
      if (s_osd.texture && s_osd.texture_renderer == renderer) SDL_DestroyTexture(s_osd.texture);
      s_osd.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
      s_osd.texture_renderer = renderer;
      s_osd.texture_w = w;
      s_osd.texture_h = h;
      if (s_osd.texture) SDL_SetTextureBlendMode(s_osd.texture, SDL_BLENDMODE_BLEND);
    }
    if (s_osd.texture) {
      SDL_UpdateTexture(s_osd.texture, nullptr, px, w * 4);
      SDL_FRect dst = {8, 8, (float)w, (float)h};
      SDL_RenderTexture(renderer, s_osd.texture, nullptr, &dst);
    }
  }
  s_osd.needs_clear = 0;
}

void ComposeOsd(u32* pixels, int pitch, int width, int height, int divisor) {
  const int d = divisor > 0 ? divisor : 1;
  const u32* px;
  int w, h, anchor, margin;
  // Each element at its own size: a long toast is already wrapped to the
  // width of the narrowest picture, and letters never shrink.
  if (snes_osd_image(&px, &w, &h))
    snes_ovl_blit_panel_rect(pixels, pitch, width, height, px, w, h, 4 / d, 4 / d, w / d, h / d);
  if (snes_osd_volume_image(&px, &w, &h))
    snes_ovl_blit_panel_rect(pixels, pitch, width, height, px, w, h, width - 4 / d - w / d, (height - h / d) / 2,
                             w / d, h / d);
  if (snes_osd_caption_image(&px, &w, &h, &anchor, &margin)) {
    const int u = std::max(width, 256) / 256;
    const int y = height - h / d - 4 * u;
    const int x = anchor == 1 ? width - (margin + 2) * u - w / d : (width - w / d) / 2;
    snes_ovl_blit_panel_rect(pixels, pitch, width, height, px, w, h, x, y, w / d, h / d);
  }
  snes_osd_present_done();
}
