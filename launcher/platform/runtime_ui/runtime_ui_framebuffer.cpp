/*
 * Draws the menu and the toast on the CPU, straight into the caller's 32-bit pixels. Lengths are
 * multiples of S, a whole-number scale taken from the frame height, so the layout is the same at
 * every size. Panels, lines and glyph dots all end in rect, which clips, so layout code may
 * compute positions outside the frame. Drawing the menu also counts down status_frames, so status
 * texts and pending confirmations last for a number of drawn menus, not for a time.
 */
#include "launcher/platform/runtime_ui/runtime_ui_framebuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/platform/window/launcher_theme.h"
#include "launcher/platform/runtime_ui/runtime_ui_internal.h"

namespace {

// The frame height at which one layout unit is one pixel.
constexpr int kDesignHeight = 224;
// Includes the title; further lines are dropped.
constexpr int kToastLinesMax = 8;
const char* const kNavHint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
const char* const kFolderHint = "ENTER OPEN  ESC BACK";

struct Frame {
  uint8_t* base;
  int width, height, pitch;
  // The pitch is in bytes, so the row is found on the byte pointer before the cast.
  uint32_t* row(int y) const { return reinterpret_cast<uint32_t*>(base + size_t(y) * size_t(pitch)); }
};

// x / 255 for x up to 255 * 255.
inline uint32_t div255(uint32_t x) { return (x * 0x8081u) >> 23; }

// Limits each channel to 0..1 and rounds to nearest, so 0.5 becomes 128. The result is always
// opaque.
uint32_t argb(const LauncherColor& c) {
  auto channel = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
  return 0xFF000000u | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// Covers the part of the rectangle inside the frame; alpha 255 writes the
// colour, anything less blends it over what is there. Always opaque.
void rect(const Frame& f, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t colour, int alpha) {
  // Edges are 64-bit so that x + w cannot overflow before clipping. Empty or negative sizes end at
  // the test below.
  const int x0 = int(std::max<int64_t>(x, 0)), x1 = int(std::min<int64_t>(x + w, f.width));
  const int y0 = int(std::max<int64_t>(y, 0)), y1 = int(std::min<int64_t>(y + h, f.height));
  if (x0 >= x1 || y0 >= y1) return;
  alpha = std::clamp(alpha, 0, 255);
  if (alpha == 255) {
    for (int yy = y0; yy < y1; yy++) std::fill(f.row(yy) + x0, f.row(yy) + x1, colour);
    return;
  }
  // The two weights add up to 255, so each channel sum stays within the range div255 accepts. Old
  // 200 under new 100 at alpha 51 gives (200 * 204 + 100 * 51) / 255 = 180.
  const uint32_t a = uint32_t(alpha), keep = 255u - a;
  const uint32_t cr = (colour >> 16 & 0xFF) * a, cg = (colour >> 8 & 0xFF) * a, cb = (colour & 0xFF) * a;
  for (int yy = y0; yy < y1; yy++) {
    uint32_t* p = f.row(yy);
    for (int xx = x0; xx < x1; xx++) {
      const uint32_t old = p[xx];
      p[xx] = 0xFF000000u | div255((old >> 16 & 0xFF) * keep + cr) << 16 |
              div255((old >> 8 & 0xFF) * keep + cg) << 8 | div255((old & 0xFF) * keep + cb);
    }
  }
}

// The border lies inside the rectangle. Corners are painted twice, which does not show because the
// colour is opaque.
void outline(const Frame& f, int x, int y, int w, int h, int t, uint32_t colour) {
  rect(f, x, y, w, t, colour, 255);
  rect(f, x, int64_t(y) + h - t, w, t, colour, 255);
  rect(f, x, y, t, h, colour, 255);
  rect(f, int64_t(x) + w - t, y, t, h, colour, 255);
}

// Every red, green and blue channel times (255 - a) / 255.
void darken(const Frame& f, int a) {
  // `a` must be 0..255, or the subtraction wraps; render_menu caps it.
  const uint32_t keep = 255u - uint32_t(a);
  for (int y = 0; y < f.height; y++) {
    uint32_t* p = f.row(y);
    for (int x = 0; x < f.width; x++) {
      const uint32_t c = p[x];
      p[x] = 0xFF000000u | div255((c >> 16 & 0xFF) * keep) << 16 | div255((c >> 8 & 0xFF) * keep) << 8 |
             div255((c & 0xFF) * keep);
    }
  }
}

// Must count the same bytes that draw_text draws, or right alignment drifts. A character takes 6
// columns including its gap, so "AB" at scale 2 is 24 wide.
int text_width(const char* s, int scale) {
  int n = 0;
  for (; *s; s++) n += uint8_t(*s) < 128;
  return n * 6 * scale;
}

// A character whose five columns would pass `right` ends the text.
void draw_text(const Frame& f, int x, int y, int scale, uint32_t colour, const char* text, int right) {
  for (const char* s = text; *s; s++) {
    const uint8_t ch = uint8_t(*s);
    // Bytes outside ASCII are skipped without taking up room.
    if (ch >= 128) continue;
    if (int64_t(x) + 5 * scale > right) return;
    const uint64_t glyph = runtime_ui_glyph(ch);
    // A glyph holds 5 bits per row with the top row in the lowest bits; within a row, bit 16 is
    // the leftmost column.
    for (int r = 0; r < 7; r++)
      for (int c = 0; c < 5; c++)
        if (glyph >> (5 * r) & (16 >> c)) rect(f, x + c * scale, y + r * scale, scale, scale, colour, 255);
    x += 6 * scale;
  }
}

void draw_text_right(const Frame& f, int right, int left_limit, int y, int scale, uint32_t colour, const char* text) {
  // Text too wide for the space starts at left_limit and loses its end instead of its beginning.
  const int x = std::max(right - text_width(text, scale), left_limit);
  draw_text(f, x, y, scale, colour, text, right);
}

struct Colours {
  uint32_t panel, link, border, text, text_dim, control_hover;
};

Colours colours_of(const RecompRuntimeUi* ui) {
  const LauncherTheme t = launcher_theme_by_name(ui->desc.theme_id);
  return {argb(t.panel), argb(t.link), argb(t.border), argb(t.text), argb(t.text_dim), argb(t.control_hover)};
}

// The value column of an item row: ">" for actions, else the current value.
const char* row_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* buffer, size_t size) {
  // Actions have no value, so the host is not asked for one.
  if (item->kind == kRuntimeUiAction) return ">";
  int32_t value = 0;
  if (!recomp_runtime_ui_current_value(ui, item, &value)) return "?";
  const char* text = runtime_ui_value_text(item, value, buffer, size);
  // "?" stands both for a value the host could not give and for one that matches no choice.
  return text ? text : "?";
}

void render_menu(RecompRuntimeUi* ui, const Frame& f, const Colours& col) {
  // A height of 480 gives scale 2; frames lower than 224 still use 1.
  const int S = std::max(1, f.height / kDesignHeight);
  // Scaled so that the default backdrop_dim of 150/255 darkens by about 130 of 255, and 1 by about
  // 221.
  const int dim = int(std::min(255.f, ui->backdrop_dim * 130.f / 0.5882353f));
  darken(f, dim);

  // At 256 by 224 the panel is 244 wide with 6 pixels on either side; narrower frames keep the
  // margins and shrink the panel.
  const int W = std::min(244 * S, f.width - 12 * S);
  const int x0 = (f.width - W) / 2;
  const int top = 6 * S, bottom = f.height - 6 * S;
  rect(f, x0, top, W, bottom - top, col.panel, int(ui->menu_opacity * 238.f));
  outline(f, x0, top, W, bottom - top, S, col.link);
  const int left = x0 + 8 * S, R = x0 + W - 8 * S;

  // Header: the title, and the folder path (or the subtitle) beside it when
  // both fit on one line, else on a line of its own.
  const char* title = ui->desc.title ? ui->desc.title : "Settings";
  char page_title[512];
  const char* second = ui->desc.subtitle ? ui->desc.subtitle : "";
  if (ui->in_section && ui->folder_path[0]) {
    recomp_runtime_ui_page_title(ui, page_title, sizeof page_title);
    second = page_title;
  }
  draw_text(f, left, 14 * S, S, col.link, title, R);
  // Extra height for a second header line; everything down to the rows shifts by it.
  int move = 0;
  if (second[0]) {
    // The two texts share a line only if at least 4 units remain between them within the padded
    // width.
    if (4 * S + text_width(title, S) + text_width(second, S) > W - 16 * S) move = 10 * S;
    draw_text_right(f, R, left, 14 * S + move, S, col.text_dim, second);
  }
  rect(f, left, 30 * S + move, R - left, S, col.border, 255);

  // Rows, scrolled so that the selection stays visible.
  const int visible = std::max(1, (f.height - 34 * S - (38 * S + move)) / (15 * S));
  const int count = ui->in_section ? recomp_runtime_ui_page_entry_count(ui) : ui->section_count;
  // No scroll position is kept; it follows from the selection. With 10 visible rows and entry 12,
  // first is 3 and the selection is the bottom row.
  const int first = ui->entry >= visible ? ui->entry - visible + 1 : 0;
  const char* hint = kNavHint;
  for (int i = first; i < count && i < first + visible; i++) {
    const int y = 35 * S + move + (i - first) * 15 * S;
    const bool selected = i == ui->entry;
    char name[128];
    const RecompRuntimeUiItem* item = nullptr;
    const char* label = name;
    if (ui->in_section) {
      item = recomp_runtime_ui_page_entry(ui, i, name, sizeof name);
      if (item) label = item->label ? item->label : "";
    } else {
      label = ui->section_names[i];
    }
    // Sections and folders have no item and count as enabled.
    const bool enabled = !item || recomp_runtime_ui_item_enabled(ui, item);
    if (selected) {
      // Drawn before the texts so that the highlight lies beneath them.
      rect(f, x0 + 4 * S, y - 3 * S, W - 8 * S, 15 * S, col.control_hover, 255);
      if (ui->in_section) hint = item ? (item->help && item->help[0] ? item->help : kNavHint) : kFolderHint;
    }
    const uint32_t label_colour = selected && enabled ? col.text : col.text_dim;
    const uint32_t value_colour = selected && enabled ? col.link : col.text_dim;
    if (!item) {
      // Stops short of the ">" at the right edge.
      draw_text(f, left, y, S, label_colour, label, R - 13 * S);
      draw_text(f, R - 5 * S, y, S, selected ? col.link : col.text_dim, ">", R);
      continue;
    }
    char number[16];
    const char* value = row_value(ui, item, number, sizeof number);
    // The value is placed first, and the label gets what is left, ending 8 units before it.
    const int value_x = std::max(R - text_width(value, S), left);
    draw_text(f, left, y, S, label_colour, label, value_x - 8 * S);
    draw_text(f, value_x, y, S, value_colour, value, R);
  }

  // Footer: a hint for the selection, and the status line while it lasts.
  rect(f, left, f.height - 38 * S, R - left, S, col.border, 255);
  draw_text(f, left, f.height - 31 * S, S, col.text_dim, hint, R);
  // When the count reaches 0, a prompt disappears and its confirmation lapses with it.
  if (ui->status_frames > 0) {
    draw_text_right(f, R, left, f.height - 18 * S, S, col.link, ui->status_text);
    ui->status_frames--;
  }
}

void render_toast_argb(const RecompRuntimeUi* ui, const Frame& f, const Colours& col) {
  const int S = std::max(1, f.height / kDesignHeight);
  // The title, then the body's lines (a closing line feed adds none).
  struct Line {
    const char* text;
    int len;
  } lines[kToastLinesMax];
  int n = 0;
  if (ui->toast_title[0]) lines[n++] = {ui->toast_title, int(strlen(ui->toast_title))};
  // An empty line between two line feeds is kept as a blank row.
  for (const char* p = ui->toast_body; *p && n < kToastLinesMax;) {
    const char* end = strchr(p, '\n');
    const int len = end ? int(end - p) : int(strlen(p));
    lines[n++] = {p, len};
    if (!end) break;
    p = end + 1;
  }
  if (n == 0) return;
  // The body's lines are spans without terminators, so each is copied here before it is measured
  // or drawn.
  char text[kRuntimeUiToastBodySize];
  int longest = 0;
  for (int i = 0; i < n; i++) {
    snprintf(text, sizeof text, "%.*s", lines[i].len, lines[i].text);
    longest = std::max(longest, text_width(text, S));
  }
  const int w = std::min(longest + 8 * S, f.width - 2 * S);
  // Two lines at scale 1 give a height of 6 + 18 = 24.
  const int x = (f.width - w) / 2, y = 4 * S, h = 6 * S + 9 * S * n;
  rect(f, x, y, w, h, col.panel, int(ui->menu_opacity * 230.f));
  outline(f, x, y, w, h, S < 3 ? 1 : S / 2, col.link);
  for (int i = 0; i < n; i++) {
    snprintf(text, sizeof text, "%.*s", lines[i].len, lines[i].text);
    // Without a title, the first body line keeps the normal text colour.
    const bool is_title = i == 0 && ui->toast_title[0];
    draw_text(f, x + 4 * S, 8 * S + 9 * S * i, S, is_title ? col.link : col.text, text, x + w - 4 * S);
  }
}

}  // namespace

void recomp_runtime_ui_render_argb8888(RecompRuntimeUi* ui, uint32_t* pixels, int width, int height, int pitch) {
  // The pitch may exceed the row width to allow padding, but a smaller or negative one is refused.
  // The product is 64-bit so a huge width cannot overflow.
  if (!ui || !pixels || width <= 0 || height <= 0 || int64_t(pitch) < 4 * int64_t(width)) return;
  const Frame f{reinterpret_cast<uint8_t*>(pixels), width, height, pitch};
  const Colours col = colours_of(ui);
  if (ui->open) render_menu(ui, f, col);
  // Comes after the menu so that the toast lies on top, and is drawn with the menu closed too.
  if (recomp_runtime_ui_toast_visible(ui)) render_toast_argb(ui, f, col);
}
