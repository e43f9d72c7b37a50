/*
 * Turns pad input into a choice among the variants of one selector group and paints that choice
 * over the frame. The filter call rebuilds the group from the registry, finds the buttons that
 * went down since the previous call, moves the highlight or profile, and masks the pad word for
 * the game. A confirmed choice waits in the pending fields until the caller takes it or a sync
 * drops it. Drawing works from the state the last filter call left, so filtering has to come
 * before drawing in a frame.
 */
#include "content/variant_selector.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/overlay_draw.h"
#include "content/variants.h"

namespace {

constexpr u32 kLowButtons = 0xFFF;
// Every button but Select, L and R: hidden while another variant is chosen.
constexpr u32 kGameButtons = 0x3FB;

// Pointers into the registry's own slots, meaningful only below s_group_count. Clearing declared
// variants can move others between slots, so the list is rebuilt rather than kept.
SnesVariant* s_group[kVariantMax];
u32 s_group_count;
int s_highlight;
int s_profile = 1;
int s_visible;
u32 s_prev;
// Consumed buttons that are still held down. A bit drops out once its button is released, which
// hides the rest of a long press from the game and not just its first frame.
u32 s_guard;
u32 s_frame;
int s_switch_pending;
SnesVariant* s_switch_variant;
int s_switch_profile;

// The active variant's selector group in ascending order, ties in registry order.
void build_group() {
  s_group_count = 0;
  SnesVariant* active = snes_variant_active();
  if (!active) return;
  u32 count = snes_variant_count();
  for (u32 i = 0; i < count && s_group_count < kVariantMax; i++) {
    SnesVariant* v = snes_variant_at(i);
    if (std::strcmp(v->decl.selector_group, active->decl.selector_group) != 0) continue;
    u32 at = s_group_count++;
    // Larger orders shift up one place until the new one fits. With 10 and 30 stored, 20 starts at
    // index 2, moves 30 there and lands at index 1. The strict comparison is what keeps ties in
    // registry order.
    while (at > 0 && s_group[at - 1]->decl.selector_order > v->decl.selector_order) {
      s_group[at] = s_group[at - 1];
      at--;
    }
    s_group[at] = v;
  }
}

int active_index() {
  SnesVariant* active = snes_variant_active();
  for (u32 i = 0; i < s_group_count; i++)
    if (s_group[i] == active) return (int)i;
  return -1;
}

bool wram_test_holds(const u8* wram) {
  const SnesVariant* active = snes_variant_active();
  if (!active || !wram || !active->decl.wram_test_on) return false;
  u32 address = active->decl.wram_test_address;
  // The bound is the 128 KiB size of WRAM and is tested before the read, so address 0x20000 makes
  // the test fail instead of reading past the end.
  return address < 0x20000 && wram[address] == active->decl.wram_test_value;
}

void upper(char* text) {
  for (; *text; text++)
    if (*text >= 'a' && *text <= 'z') *text = (char)(*text - 'a' + 'A');
}

int text_width(const char* text, int scale) { return 8 * scale * (int)std::strlen(text); }

}  // namespace

void snes_variant_selector_sync() {
  build_group();
  int a = active_index();
  s_highlight = a >= 0 ? a : 0;
  s_profile = snes_variant_active_profile();
  s_switch_pending = 0;
  s_switch_variant = nullptr;
  s_switch_profile = 0;
  s_guard = 0;
}

u32 snes_variant_selector_filter_input(u32 pad, const u8* wram) {
  s_frame++;
  build_group();
  u32 cur = pad & kLowButtons;
  s_guard &= cur;
  // Holding Left moves one step only, since a button counts just on the call where it goes down.
  // s_prev is updated while the selector is hidden too, so a button already held when it appears
  // does nothing.
  u32 pressed = cur & ~s_prev;
  s_prev = cur;

  int a = active_index();
  if (s_group_count < 2 || !wram_test_holds(wram)) {
    s_visible = 0;
    if (a >= 0) s_highlight = a;
    return pad & ~s_guard;
  }
  s_visible = 1;
  const int n = (int)s_group_count;
  if (s_highlight >= n || s_highlight < 0) s_highlight = 0;
  const int active_profile = snes_variant_active_profile();

  if (pressed & kPadLeft) {
    // Adding n first keeps the remainder from going negative: with n = 3, index 0 gives 2 % 3 = 2.
    s_highlight = (s_highlight + n - 1) % n;
    s_profile = s_highlight == a ? active_profile : 1;
    s_guard |= kPadLeft;
  } else if (pressed & kPadRight) {
    s_highlight = (s_highlight + 1) % n;
    s_profile = s_highlight == a ? active_profile : 1;
    s_guard |= kPadRight;
  } else if (s_highlight != a) {
    if (pressed & kPadUp) {
      // Profiles stay in 1..3 and wrap, so Up turns 1 into 3 and 3 into 2.
      s_profile = s_profile <= 1 ? 3 : s_profile - 1;
      s_guard |= kPadUp;
    } else if (pressed & kPadDown) {
      s_profile = s_profile >= 3 ? 1 : s_profile + 1;
      s_guard |= kPadDown;
    } else if (pressed & (kPadA | kPadStart)) {
      SnesVariant* chosen = s_group[s_highlight];
      // A variant that is not ready cannot be confirmed, but the press is still consumed below.
      if (chosen->ready) {
        s_switch_pending = 1;
        s_switch_variant = chosen;
        s_switch_profile = s_profile;
      }
      s_guard |= pressed & (kPadA | kPadStart);
    } else if (pressed & (kPadB | kPadY | kPadX)) {
      if (a >= 0) s_highlight = a;
      s_profile = active_profile;
      s_guard |= pressed & (kPadB | kPadY | kPadX);
    }
  }

  u32 result = pad & ~s_guard;
  if (s_highlight != a) result &= ~kGameButtons;
  return result;
}

int snes_variant_selector_take_switch(SnesVariant** out_variant, int* out_profile) {
  if (!s_switch_pending) return 0;
  if (out_variant) *out_variant = s_switch_variant;
  if (out_profile) *out_profile = s_switch_profile;
  // Dropping the flag makes the next call return 0, with the outputs untouched.
  s_switch_pending = 0;
  return 1;
}

int snes_variant_selector_visible() { return s_visible; }
int snes_variant_selector_highlight_index() { return s_highlight; }
int snes_variant_selector_highlight_profile() { return s_profile; }

void snes_variant_selector_draw(u32* pixels, int pitch, int width, int height) {
  if (width <= 0 || height <= 0 || !pixels || !s_visible) return;
  if (s_highlight < 0 || (u32)s_highlight >= s_group_count) return;
  const int s = width >= 512 ? 2 : 1;
  const int stride = pitch / 4;
  if (stride <= 0) return;
  // The overlay primitives take packed rows: draw the strip the selector
  // covers into packed rows and copy it back through the frame's pitch.
  const int cols = width < stride ? width : stride;
  const int rows = height < 32 * s ? height : 32 * s;
  static std::vector<u32> strip;
  strip.resize((size_t)cols * rows);
  // The frame's pixels are copied in first because the whole strip is copied back, including the
  // rows above and below the box.
  for (int y = 0; y < rows; y++)
    std::memcpy(&strip[(size_t)y * cols], pixels + (size_t)y * stride, (size_t)cols * 4);
  u32* out = strip.data();

  const SnesVariant* v = s_group[s_highlight];
  const SnesVariant* active = snes_variant_active();
  const bool on_active = v == active;
  const int n = (int)s_group_count;

  snes_ovl_fill_rect(out, cols, rows, 0, 4 * s, width, 26 * s, 0xC0101018);

  char title[64];
  std::snprintf(title, sizeof(title), "%s", v->decl.name);
  upper(title);
  // With width 256, scale 1 and a four-letter name, the title is 32 wide and starts at 112; the
  // arrows land at 96 and 152, each 8 pixels clear of it.
  const int title_x = (width - text_width(title, s)) / 2;
  snes_ovl_draw_text(out, cols, rows, title_x, 7 * s, title, on_active ? 0xFF6BE06B : 0xFFF0F0F0, s);
  // On the active variant the arrows blink, 16 filter calls off and 16 on; on another variant they
  // stay lit.
  if (n > 1 && (!on_active || (s_frame / 16) % 2 == 1)) {
    snes_ovl_draw_text(out, cols, rows, title_x - 16 * s, 7 * s, "<", 0xFFFFD24D, s);
    snes_ovl_draw_text(out, cols, rows, title_x + text_width(title, s) + 8 * s, 7 * s, ">", 0xFFFFD24D, s);
  }

  char line[192];
  u32 colour;
  if (on_active) {
    std::snprintf(line, sizeof(line), "PLAYING  PROFILE %d", snes_variant_active_profile());
    colour = 0xFF8A8A96;
  } else if (v->ready) {
    std::snprintf(line, sizeof(line), "PROFILE %d/%d  A: PLAY  B: BACK", s_profile, 3);
    colour = 0xFFF0F0F0;
  } else {
    std::snprintf(line, sizeof(line), "%s", v->status);
    colour = 0xFFFF8A6B;
  }
  upper(line);
  int line_x = (width - text_width(line, s)) / 2;
  // A 40-character status at width 256 and scale 1 would start at -32; clamping keeps its
  // beginning on screen.
  if (line_x < 0) line_x = 0;
  snes_ovl_draw_text(out, cols, rows, line_x, 17 * s, line, colour, s);

  const int dots_x = (width - 6 * s * n) / 2;
  for (int i = 0; i < n; i++)
    snes_ovl_fill_rect(out, cols, rows, dots_x + 6 * s * i, 27 * s, 4 * s, 2 * s,
                       i == s_highlight ? 0xFFFFD24D : 0xFF8A8A96);

  for (int y = 0; y < rows; y++)
    std::memcpy(pixels + (size_t)y * stride, &strip[(size_t)y * cols], (size_t)cols * 4);
}
