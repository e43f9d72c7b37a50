/*
 * Keeps one modal list picker in a single static record, from the request that opens it to the one
 * call of the opener's callback. Opening copies the texts into the record; key events and a pad
 * poll then move the selection or end the menu. Each change marks the picture stale, and it is
 * redrawn when next asked for. Every ending goes through one function, which closes the record
 * before it calls back.
 */
#include "host/overlays/choice_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/overlay_draw.h"

namespace {

constexpr int kW = 512, kH = 448;
constexpr u32 kPadB = 0x1, kPadY = 0x2, kPadStart = 0x8, kPadUp = 0x10, kPadDown = 0x20, kPadA = 0x100;
constexpr u32 kRepeatDelayMs = 350, kRepeatStepMs = 90;

struct ChoiceMenu {
  u8 open;
  char title[kChoiceMenuTextMax + 1];
  char items[kChoiceMenuItemsMax][kChoiceMenuTextMax + 1];
  int count;
  int selected;
  u8 cancel_allowed;
  snes_choice_menu_fn done;
  void* user;
  u8 redraw;
  u8 primed;
  u32 previous;
  u32 held;  // 0, Up or Down
  u32 held_since, last_repeat;
  u32 pixels[kW * kH];
};

ChoiceMenu s_menu;

// Callback and argument are copied out and the record closed first: snes_choice_menu_open refuses
// while open is set, and a new menu overwrites both fields.
void close_with(int choice) {
  snes_choice_menu_fn done = s_menu.done;
  void* user = s_menu.user;
  s_menu.open = 0;
  s_menu.done = nullptr;
  s_menu.redraw = 1;
  // The callback may open the next menu.
  if (done) done(choice, user);
}

void choose() { close_with(s_menu.selected); }

void cancel() {
  if (s_menu.cancel_allowed) close_with(-1);
}

// Adding the count keeps the sum from going negative: with 5 items, up from item 0 gives (0 + 5 -
// 1) % 5 = 4.
void step(int delta) {
  s_menu.selected = (s_menu.selected + s_menu.count + delta) % s_menu.count;
  s_menu.redraw = 1;
}

void draw() {
  u32* px = s_menu.pixels;
  std::fill(px, px + kW * kH, 0u);
  int l = (int)strlen(s_menu.title);
  for (int i = 0; i < s_menu.count; i++) l = std::max(l, (int)strlen(s_menu.items[i]) + 2);
  // The footer is drawn at scale 1, 8 pixels a character: 31 characters make 248, 15 make 120.
  const int footer_w = s_menu.cancel_allowed ? 248 : 120;
  const int d = std::min(std::max(16 * l, footer_w), 464);
  // Centres a box of d + 32 by 24 * count + 80 pixels: 5 items make it 200 high, so y0 = (368 -
  // 120) / 2 = 124.
  const int x0 = (480 - d) / 2, y0 = (368 - 24 * s_menu.count) / 2;
  snes_ovl_fill_rect(px, kW, kH, x0, y0, d + 32, 24 * s_menu.count + 80, 0xE0101820u);
  snes_ovl_stroke_rect(px, kW, kH, x0, y0, d + 32, 24 * s_menu.count + 80, 0xFF6A7A90u);
  const int title_len = (int)strlen(s_menu.title);
  snes_ovl_draw_text(px, kW, kH, x0 + (d - 16 * title_len + 32) / 2, y0 + 16, s_menu.title, 0xFFFFD24Du, 2);
  int y = y0 + 40;
  for (int i = 0; i < s_menu.count; i++, y += 24) {
    char row[kChoiceMenuTextMax + 3];
    const bool sel = i == s_menu.selected;
    snprintf(row, sizeof row, "%s%s", sel ? "> " : "  ", s_menu.items[i]);
    if (sel) snes_ovl_fill_rect(px, kW, kH, x0 + 4, y, d + 24, 24, 0xFF2C4A78u);
    snes_ovl_draw_text(px, kW, kH, x0 + 16, y + 4, row, sel ? 0xFFFFFFFFu : 0xFFD8D8D8u, 2);
  }
  y += 4;
  const char* footer = s_menu.cancel_allowed ? "A/ENTER: CHOOSE   Y/ESC: CANCEL" : "A/ENTER: CHOOSE";
  snes_ovl_draw_text(px, kW, kH, x0 + (d + 32 - footer_w) / 2, y + 12, footer, 0xFF9AA4B0u, 1);
  s_menu.redraw = 0;
}

}  // namespace

int snes_choice_menu_open(const char* title, const char* const* items, int count, int initial, int cancel_allowed,
                          snes_choice_menu_fn done, void* user) {
  if (!done || count <= 0 || !items || s_menu.open) return 0;
  count = std::min(count, (int)kChoiceMenuItemsMax);
  snprintf(s_menu.title, sizeof s_menu.title, "%s", title ? title : "");
  for (int i = 0; i < count; i++) snprintf(s_menu.items[i], sizeof s_menu.items[i], "%s", items[i] ? items[i] : "");
  s_menu.count = count;
  // Tested against the clamped count, so an initial item that was cut off falls back to the first.
  s_menu.selected = initial >= 0 && initial < count ? initial : 0;
  s_menu.cancel_allowed = cancel_allowed ? 1 : 0;
  s_menu.done = done;
  s_menu.user = user;
  s_menu.open = 1;
  s_menu.redraw = 1;
  // The first poll then just records the pad word, so a button still down from the game does not
  // choose at once.
  s_menu.primed = 0;
  s_menu.held = 0;
  return 1;
}

int snes_choice_menu_is_open() { return s_menu.open; }

int snes_choice_menu_selected() { return s_menu.selected; }

void snes_choice_menu_finish(int choice) {
  if (!s_menu.open) return;
  if (choice < 0 && !s_menu.cancel_allowed) return;
  close_with(choice < s_menu.count ? choice : -1);
}

// Repeats are dropped, so a Return key held through one menu does not also choose in the menu its
// callback opens.
void snes_choice_menu_handle_key(int keycode, int repeat) {
  if (!s_menu.open || repeat) return;
  if (keycode == 13 || keycode == 32 || keycode == 0x40000058) {
    choose();
  } else if (keycode == 27) {
    cancel();
  }
}

void snes_choice_menu_poll_nav(u32 pad, u32 now_ms) {
  if (!s_menu.open) return;
  if (!s_menu.primed) {
    s_menu.previous = pad;
    s_menu.primed = 1;
    return;
  }
  const u32 pressed = pad & ~s_menu.previous;
  s_menu.previous = pad;
  if (pressed & kPadUp) step(-1);
  if (pressed & kPadDown) step(+1);
  const u32 held = pad & (kPadUp | kPadDown);
  if (held != kPadUp && held != kPadDown) {
    s_menu.held = 0;
  } else if (held != s_menu.held) {
    s_menu.held = held;
    s_menu.held_since = now_ms;
    s_menu.last_repeat = now_ms;
  } else if (now_ms - s_menu.held_since >= kRepeatDelayMs && now_ms - s_menu.last_repeat >= kRepeatStepMs) {
    step(held == kPadUp ? -1 : +1);
    s_menu.last_repeat = now_ms;
  }
  // Kept last: the callback may open another menu in the same record, which later steps of this
  // poll would disturb. A choice wins over a cancel pressed in the same pass.
  if (pressed & (kPadB | kPadStart | kPadA)) {
    choose();
  } else if (pressed & kPadY) {
    cancel();
  }
}

int snes_choice_menu_overlay_image(const u32** pixels, int* width, int* height) {
  if (!s_menu.open) return 0;
  if (s_menu.redraw) draw();
  if (pixels) *pixels = s_menu.pixels;
  if (width) *width = kW;
  if (height) *height = kH;
  return 1;
}
